// Netplay mod plans: the feature text a host offers per package, the clear that leaves a vanilla session, the
// title-profile commit built from the title's netplay profile alone, and the own-view plans that keep one player's
// view-only features. In this build the netplay layer never starts a session, so the launcher provider and the
// tests reach these commits. Main thread.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_resolution.h"
#include "mods/psx_mod_plugin.h"
#include "state/lobby.h"

namespace TovrikV4 {

// ---- Feature text: items "feature[=option~value+option~value]" separated by "," (no escaping, exact) ----

// Splits one item at its first "=": the feature name and the option list (empty without "=").
void feat_token_split(std::string_view item, std::string& name, std::string& options);
// Whether some item of `text` names `feature`.
bool feat_csv_wants(std::string_view text, std::string_view feature);
// Sets in `manager` the option values of the first item naming `feature` that carries options. False with
// "<package>/<feature>: malformed option in netplay mod plan", the manager's message, or
// "<package>/<feature>: unsupported netplay option <option>"; values set before a failure stay set.
bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const char* text, std::string* error);
// The same walk over any option setter (option, value, message out): false from it without a message gives the
// "unsupported netplay option" text.
using FeatOptionSetter = std::function<bool(const std::string&, const std::string&, std::string*)>;
bool feat_csv_apply_with(const FeatOptionSetter& set, const std::string& package, const std::string& feature,
                         const char* text, std::string* error);

// ---- Clear and title-profile commit ----

// Drops every mod effect (the player's selection stays) and prints the vanilla line; true always.
bool mod_runtime_clear_for_netplay(std::string* error);
// The netplay plan of a title with a netplay profile (vanilla and true without one).
bool mod_runtime_commit_netplay(const std::filesystem::path& disc_image, std::string* error);
// Fills `plan`'s selection of the profile's settings package (from the offer's values over the defaults, or the
// player's own values without an offer) and its settings fingerprint; empty without a settings feature.
bool prepare_profile_settings(const PSXModNetplayProfile& profile, const PsxLobbyMatchCaps* offer, ModResolution& plan,
                              std::string& fingerprint, std::string* error);
bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps* offer, std::string& fingerprint,
                                              std::string* error);
// The lobby's agreed offer, or null when it holds none.
const PsxLobbyMatchCaps* netplay_offer();
// A fixed-size text of the offer: up to its first NUL or its size.
std::string bounded_text(const char* text, size_t size);

// ---- Own-view features ----

// Keys "<package>/<feature>" (ascending) whose plugins all have a netplay mode and that patch nothing.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& plan);
// Commits a plan of the player's own-view features (only host-only ones with `host_only_filter`); every failure
// leaves a vanilla session.
void commit_netplay_own_features(const std::filesystem::path& disc_image, std::string* error, bool host_only_filter);
bool mod_runtime_commit_netplay_view(const std::filesystem::path& disc_image, std::string* error);
bool mod_runtime_feature_host_only(const std::string& package, const std::string& feature);
bool mod_runtime_netplay_input_active();
bool mod_runtime_netplay_view_active();

// ---- Host-offer and direct commits, end of netplay ----

// The host's offered packages made local (vanilla own-view plan of host-only features for an empty offer; the direct
// commit without an offer); true only when the result resolves to the host's fingerprint.
bool mod_runtime_commit_for_netplay(const std::filesystem::path& disc_image, std::string* error);
// The same for a given match record (the lobby's, or null for none).
bool commit_for_offer(const PsxLobbyMatchCaps* offer, const std::filesystem::path& disc_image, std::string* error);
// The player's own selection for a LAN session; its portable fingerprint becomes the session plan fingerprint.
bool mod_runtime_commit_for_direct_netplay(const std::filesystem::path& disc_image, std::string* error);
// Back to the player's own selection (vanilla session, `last_plan` a preview of the player's plan).
void mod_runtime_end_netplay();

}  // namespace TovrikV4
