// The mods page's shared pieces: the features list's item and the mod option widgets the mods page, the home page,
// Quick Mods, the audio buffer row and the lobby draw. Option values travel as text of at most 127 characters; the
// provider parses and validates them. Main thread, inside the frame loop.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "launcher_model.h"
#include "recomp_launcher_mod_provider.h"

// One row of the features list: the provider's index of the feature, then its record as the provider filled it.
struct ModFeatureListItem {
  int32_t index;
  RecompLauncherCModFeature feature;
};
static_assert(sizeof(ModFeatureListItem) == 4424, "features list item layout");

// `value` clamped to `min`..`max` (`min` wins when it lies above `max`), then moved down onto the grid of `step`
// starting at `min`; a step below 2 counts as 1. Exact over the whole 64-bit range.
int64_t mod_option_snap(int64_t value, int64_t min, int64_t max, int64_t step);

// The integer an option's value text shows: base 10, `min` when the text is not wholly a number, then clamped as
// mod_option_snap clamps (no snapping: a provider's off-grid value is shown as it is).
int64_t mod_option_shown_integer(const char* value, int64_t min, int64_t max);

// What a choice option's closed combo shows: the label of the first choice whose value is the option's (its value
// when the label is empty), else the option's value itself.
void mod_option_choice_preview(const RecompLauncherCModProvider* p, const RecompLauncherCModFeature& feature,
                               const RecompLauncherCModOption& option, char* out, size_t out_size);

// A choice of an option by its index into a record cleared first; false when the provider has none there.
using ModChoiceAt = std::function<bool(int index, RecompLauncherCModChoice* out)>;
// A choice option's row: its label, then a combo of the choices `choice_at` gives, previewing the current one's
// label (its value when the label is empty, the option's value when no choice matches). True, with the chosen
// value in `buf`, in the frame the player picks one.
bool draw_mod_choice_option(const RecompLauncherCModOption& option, const ModChoiceAt& choice_at, char* buf,
                            size_t buf_size);

// One option of a feature as a row (label, control at x = 260), handed to the provider as soon as the player
// changes it; a refusal leaves the provider's text in the model's mod_status.
void draw_mod_feature_option(LauncherModel* m, const RecompLauncherCModFeature& feature,
                             const RecompLauncherCModOption& option);
// A decimal option's text field: true, with the typed text in `buf`, only in the frame the player ends an edit.
bool draw_mod_text_option(const RecompLauncherCModOption& option, char* buf, size_t buf_size);
// An integer option's field with its step buttons: true, with the committed value in `buf`, when the player ends
// typing or presses a step button. `audio_buffer` marks the low-latency audio feature's buffer option.
bool draw_mod_integer_option(const RecompLauncherCModOption& option, char* buf, size_t buf_size, bool audio_buffer);

// ---- The mods page's pieces (mods_page.cpp) ----

#include <string>
#include <vector>

#include "launcher_theme.h"

// The provider's last error into mod_status, or "The mod operation failed." when it has none to give.
void mod_note_error(LauncherModel* m);
// The package search: `query` inside name, id, author and description, A-Z folded to a-z; an empty query matches.
bool mod_text_matches(const char* query, const RecompLauncherCModPackage& pkg);
// "by: " and the author text with each link's label, where it occurs, drawn as its link; web addresses only open.
void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links, int32_t count,
                               const LauncherTheme& th);
// The provider's feature `index` as the features lists take it: a record cleared, filled, its texts ended inside
// their arrays; false when the provider has none there or conceals it.
bool mod_listed_feature_at(const RecompLauncherCModProvider* p, int index, RecompLauncherCModFeature& out);
// Option `index` of feature `f` as the provider fills it, into a record cleared first, its texts ended inside their
// arrays (false when the provider has none).
bool mod_feature_option_at(const RecompLauncherCModProvider* p, const RecompLauncherCModFeature& f, int index,
                           RecompLauncherCModOption& out);
// Choice `index` of `option`, the same way (false when the provider has no choice entry or none there).
bool mod_feature_choice_at(const RecompLauncherCModProvider* p, const RecompLauncherCModFeature& feature,
                           const RecompLauncherCModOption& option, int index, RecompLauncherCModChoice* out);
// The features list's order: group, name, package id, feature id, by unsigned bytes.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
// Switches one feature through the provider (a refusal leaves its text in mod_status); switching on asks at once
// for the feature's first required file without a path.
void change_mod_feature(LauncherModel* m, const RecompLauncherCModFeature& feature, bool enable);
// Every enabled feature the provider does not conceal switched off, or, when one is refused, none.
void disable_all_mod_features(LauncherModel* m);
// The feature's diagnostic line and the provider's validation messages for it.
void draw_mod_feature_diagnostics(const RecompLauncherCModProvider* p, const LauncherTheme& th,
                                  const RecompLauncherCModFeature& feature);
// A resource is picked as a folder when its format is exactly "directory" or "folder".
bool mod_resource_is_directory(const RecompLauncherCModResource& resource);
// A resource's comma-separated patterns, each piece as it stands, empty pieces dropped.
std::vector<std::string> mod_resource_patterns(const char* list);
// One pick of a resource's path, stored by the provider; `on_done` (may be empty) gets the path or null and
// whether the provider took it.
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const RecompLauncherCModResource& resource,
                               std::function<void(const char*, bool)> on_done);
// Asks for the first required resource from index `first` on that has no path; each stored answer asks for the
// next, a cancel names the file still missing.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int first);
