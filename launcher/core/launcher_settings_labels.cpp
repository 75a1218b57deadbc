// The texts of the settings rows, read every frame: fixed names from tables, numbers formatted into one static
// buffer per label function, the mod feature that keeps vsync off, and the enumeration of a cycle's labels for the
// views' choice lists (on a static copy of the model). UI thread only: the buffers are shared by all callers.
//
// Index: name tables | labels | internal resolution | mod features | enumeration
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_settings.h"
#include "launcher_util.h"

using namespace launcher_core;

namespace {

// ---- Name tables --------------------------------------------------------------------------------------------------

const char* const kAspectLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
// Fallback names for a profile that brings none. The length 4 is repeated as the fallback count in
// launcher_model_screen_kind_count and as the clamp to 3 in launcher_model_screen_kind_name, so
// the three change together.
const char* const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
const char* const kFullscreenLabels[3] = {"Off", "Borderless", "Exclusive"};

// A stored depth outside this list is shown as 50, so a new depth has to be added here before its
// label can appear.
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15, 30};

template <size_t N>
bool listed(int32_t v, const int32_t (&list)[N]) {
  // The array is taken by reference so that N comes from the table itself; adding an entry needs
  // no change here.
  return std::find(list, list + N, v) != list + N;
}

// One entry of a borrowed list, the index clamped into it; "" for a null entry.
const char* entry(const char* const* list, int32_t count, int32_t i) {
  // With a count of 3, index 7 gives entry 2 and index -1 gives entry 0. The count must be at
  // least 1, because std::clamp needs its lower bound not to exceed its upper one.
  return or_empty(list[std::clamp(i, 0, count - 1)]);
}

}  // namespace

extern "C" {

// ---- Labels -------------------------------------------------------------------------------------------------------

const char* launcher_model_scale_label(const LauncherModel* m) {
  // Five digits, the "x" and the terminator take 7 of the 8 bytes. The next call overwrites the
  // text, so a caller that keeps it needs a copy.
  static char buf[8];
  // Stored scales are 1..6; the bound only keeps a corrupt value inside the buffer.
  std::snprintf(buf, sizeof buf, "%dx", m ? std::clamp(m->settings.window_scale, 1, 99999) : 1);
  return buf;
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
  // Sharp is tested first and therefore wins when both filter flags are set.
  if (m && m->settings.sharp_filter) return "Sharp fractional";
  if (m && m->settings.linear_filter) return "Linear";
  return "Nearest";
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
  if (!m) return kAspectLabels[0];
  // The model's own list replaces the built-in names entirely, and its length, not 3, then bounds
  // the index.
  if (m->aspect_labels) return entry(m->aspect_labels, m->aspect_count, m->settings.aspect);
  return kAspectLabels[std::clamp(m->settings.aspect, 0, 2)];
}

const char* launcher_model_view_mode_label(const LauncherModel* m) {
  if (!m) return "Native";
  // The stored adaptive flag counts only while the mode is offered; a flag left set otherwise
  // falls through to the aspect or the fixed names.
  if (m->adaptive_view_offered && m->settings.adaptive_view) return "Adaptive";
  if (m->aspect_labels || m->aspect_mask) return launcher_model_aspect_label(m);
  return m->settings.widescreen_fixed ? "16:9 fixed" : "Native";
}

int launcher_model_aspect_offered(const LauncherModel* m, int32_t kind) {
  if (!m) return 0;
  // Kind 0 is offered whatever the mask says. For 1 and 2 the bit of the same number decides: a
  // mask of 4 offers kind 2 but not kind 1. Other kinds are answered before the shift, so it is
  // never made with a negative or oversized amount.
  if (kind == 0) return 1;
  return kind == 1 || kind == 2 ? int((m->aspect_mask >> kind) & 1u) : 0;
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
  if (!m || !m->display_layout_labels) return "Default";
  return entry(m->display_layout_labels, m->display_layout_count, m->settings.display_layout);
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
  static char buf[16];
  // Zero stands for the default and shows 8; other values are clamped, so 20 shows 16 and -3 shows
  // 1.
  const int32_t cells = !m || m->settings.ws_cells == 0 ? 8 : std::clamp(m->settings.ws_cells, 1, 16);
  std::snprintf(buf, sizeof buf, "%d cells", cells);
  return buf;
}

const char* launcher_model_freq_label(const LauncherModel* m) {
  static char buf[16];
  std::snprintf(buf, sizeof buf, "%d Hz", m ? m->settings.audio_rate : 0);
  return buf;
}

const char* launcher_model_window_size_label(const LauncherModel* m) {
  static char buf[32];
  // A width that is zero or negative counts as not set and is shown as 960.
  const int32_t width = m && m->settings.window_width > 0 ? m->settings.window_width : 960;
  const int32_t aspect = m ? m->settings.aspect : 0;
  const int64_t w = width;
  // Computed in 64 bits because the width times 9 can exceed 32. The division drops the fraction:
  // 960 gives 720 at 4:3, 540 at 16:9 and 411 at 21:9 (8640 / 21). An aspect above 2 is treated as
  // 21:9, a negative one as 4:3.
  const int64_t height = aspect >= 2 ? w * 9 / 21 : aspect == 1 ? w * 9 / 16 : w * 3 / 4;
  // The two escaped bytes are the UTF-8 multiplication sign.
  std::snprintf(buf, sizeof buf, "%d \xC3\x97 %lld", width, static_cast<long long>(height));
  return buf;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
  static char buf[24];
  const int32_t factor = m ? m->settings.supersampling : 1;
  // Limits the shown factor to 1..4: 0 reads "1x" and 6 reads "4x". The setting itself is not
  // changed.
  std::snprintf(buf, sizeof buf, "%dx", factor <= 1 ? 1 : std::min(factor, 4));
  return buf;
}

const char* launcher_model_aa_label(const LauncherModel* m) {
  switch (m ? m->settings.antialiasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // A nonzero value that is not a listed sample count, such as 1, still reads as switched on.
    default: return "On";
  }
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
  if (!m) return "Nearest";
  if (m->texture_filter_labels) {
    // The setting holds a value, not an index, so the parallel value array is searched for it; a
    // value that is not found shows the first label.
    for (int32_t i = 0; i < m->texture_filter_count; ++i)
      if (m->texture_filter_values[i] == m->settings.texture_filter) return or_empty(m->texture_filter_labels[i]);
    return or_empty(m->texture_filter_labels[0]);
  }
  return m->settings.texture_filter ? "Bilinear" : "Nearest";
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
  switch (m ? m->settings.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
  }
}

int32_t launcher_model_screen_kind_count(const LauncherModel* m) {
  const LauncherConsoleProfile* p = m ? m->profile : nullptr;
  // The same test as in launcher_model_screen_kind_name. Both must agree, or a view counting up to
  // this number would ask for names from the other list.
  return p && p->screen_kind_names && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
}

const char* launcher_model_screen_kind_name(const LauncherModel* m, int32_t i) {
  const LauncherConsoleProfile* p = m ? m->profile : nullptr;
  if (p && p->screen_kind_names && p->screen_kind_count > 0) return entry(p->screen_kind_names, p->screen_kind_count, i);
  return kScreenKindNames[std::clamp(i, 0, 3)];
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
  return launcher_model_screen_kind_name(m, m ? m->settings.screen_kind : 0);
}

int32_t launcher_model_scanline_strength_pct(const LauncherModel* m) {
  const int32_t v = m ? m->settings.scanline_strength : 0;
  // An out-of-range strength falls back to 50 instead of being clamped: 0 and 120 both give 50,
  // while 1 and 100 stay.
  return v >= 1 && v <= 100 ? v : 50;
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
  static char buf[24];
  const int32_t fps = m ? m->settings.interp_fps : 0;
  if (fps == 0) return "Display refresh";
  std::snprintf(buf, sizeof buf, "%d fps", fps);
  return buf;
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
  static char buf[16];
  const int32_t v = m ? m->settings.rewind_depth : 0;
  // Zero, used for a null model, is not in the list either and so also shows 50.
  std::snprintf(buf, sizeof buf, "%d", listed(v, kRewindDepths) ? v : 50);
  return buf;
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
  static char buf[16];
  const int32_t v = m ? m->settings.rewind_interval : 0;
  std::snprintf(buf, sizeof buf, "%d", listed(v, kRewindIntervals) ? v : 15);
  return buf;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
  // Only 2, 3 and 4 have names of their own; 0 and 1 both read "On", as does a null model.
  switch (m ? m->settings.vsync : 1) {
    case 2: return "Off";
    case 3: return "Adaptive";
    case 4: return "VRR";
    default: return "On";
  }
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
  return kFullscreenLabels[std::clamp(m ? m->settings.fullscreen : 0, 0, 2)];
}

const char* launcher_model_language_label(const LauncherModel* m) {
  if (!m || !m->language_labels) return "";
  return entry(m->language_labels, m->language_count, m->settings.language);
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
  static char buf[8];
  // Only the first entry of the deadzone array is shown, limited to 0..50 percent.
  std::snprintf(buf, sizeof buf, "%d%%", m ? std::clamp(m->settings.deadzone_pct[0], 0, 50) : 0);
  return buf;
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
  // A chosen device is returned as a pointer into the model, not as a copy, so the text changes
  // with the setting.
  return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

// ---- Internal resolution -------------------------------------------------------------------------------------------

int launcher_model_internal_resolution_offered(const LauncherModel* m) {
  // The other internal resolution functions go through this test, directly or by the count, and
  // then use the two arrays without checking them again.
  return m && m->internal_resolution_offered && m->resolution_labels && m->resolution_values &&
                 m->resolution_count > 0
             ? 1
             : 0;
}

int32_t launcher_model_internal_resolution_count(const LauncherModel* m) {
  return launcher_model_internal_resolution_offered(m) ? m->resolution_count : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* m, int32_t i) {
  // The count is 0 for a null model or when nothing is offered, so every index is turned away here
  // before the model is read.
  if (i < 0 || i >= launcher_model_internal_resolution_count(m)) return "";
  return or_empty(m->resolution_labels[i]);
}

int32_t launcher_model_internal_resolution_index(const LauncherModel* m) {
  for (int32_t i = 0; i < launcher_model_internal_resolution_count(m); ++i)
    if (m->resolution_values[i] == m->settings.internal_resolution) return i;
  // No listed value matches; launcher_model_internal_resolution_label passes the -1 on and gets ""
  // back.
  return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* m) {
  return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

const char* launcher_model_internal_resolution_note(const LauncherModel* m) {
  return launcher_model_internal_resolution_offered(m) ? m->resolution_note : nullptr;
}

// ---- Mod features ---------------------------------------------------------------------------------------------------

const char* launcher_model_vsync_forced_off_by(const LauncherModel* m) {
  // The feature record is a local of the loop, so its name has to be copied here to outlive the
  // return.
  static char name[128];
  const RecompLauncherCModProvider* p = m ? m->mods : nullptr;
  if (!p || !p->feature_count || !p->feature_get) return nullptr;
  const int count = p->feature_count(p->user);
  for (int i = 0; i < count; ++i) {
    RecompLauncherCModFeature f;
    // Cleared on each pass so that nothing from the previous feature can be taken for this one's.
    std::memset(&f, 0, sizeof f);
    if (!p->feature_get(p->user, i, &f) || !f.enabled || !f.vsync_forced_off) continue;
    // The provider cuts its texts, but a record is read no further than its own fields.
    f.name[sizeof f.name - 1] = f.package_id[sizeof f.package_id - 1] = '\0';
    // The first enabled feature in the provider's order is named, by its package id when its name
    // is empty.
    std::snprintf(name, sizeof name, "%s", f.name[0] ? f.name : f.package_id);
    return name;
  }
  return nullptr;
}

// ---- Enumeration ----------------------------------------------------------------------------------------------------

int launcher_model_each_cycle_label(const LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label,
                                    LauncherLabelSink sink, void* user) {
  enum { kMaxLabels = 64, kLabelBytes = 64 };
  static LauncherModel scratch;
  static char seen[kMaxLabels][kLabelBytes];
  if (!m || !cycle || !label || !sink) return 0;
  // The cycling is done on this copy, so the user's settings stay as they are. The copy is
  // shallow: the lists it points to are still the model's, and a cycle function may change only
  // fields of the record itself.
  std::memcpy(&scratch, m, sizeof scratch);
  for (int i = 0; i < kMaxLabels; ++i) {
    // The label may lie in a static buffer that the next label call overwrites, which is why it is
    // copied into `seen` before the cycle moves on.
    const char* text = or_empty(label(&scratch));
    // Compares with every earlier label, not just the first, so a cycle that returns to a middle
    // value also ends. For the labels Off, 2x, 4x, 8x, Off the sink gets four texts and the result
    // is 4.
    for (int j = 0; j < i; ++j)
      if (std::strncmp(seen[j], text, kLabelBytes - 1) == 0) return i;
    copy_text(seen[i], text);
    sink(seen[i], user);
    cycle(&scratch);
  }
  // Reached when 64 different labels came without a repeat; it keeps an endless cycle from hanging
  // the UI.
  return kMaxLabels;
}

}  // extern "C"
