// The mod runtime's session: the one RuntimeMods record (package manager, committed and last plans, disc indexes,
// the disc identity the plan was checked against, lifecycle flags), start-up for a game, the commit of the player's
// selection into the session plan and its installation, and the plan's identities (fingerprints, save-state scope).
// Main (guest) thread, no lock; a launcher commit may run on a launcher worker thread while nothing else of the mod
// runtime runs.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/code_tracking.h"
#include "modpkg/mod_package_manager.h"
#include "modpkg/mod_resolution.h"
#include "mods/mod_hooks.h"
#include "mods/mod_registry.h"
#include "recomp_launcher_mod_provider.h"

struct CPUState;

// (The plan's boot-entry gate, g_mod_boot_plan_pending, is the machine's: core/machine_hooks.h.)

namespace TovrikV4 {

struct RuntimeMods {
  struct DiscExtent {
    uint32_t first_sector = 0;
    uint32_t sector_count = 0;
    const uint8_t* data = nullptr;  // plugin-owned
  };
  struct DerivedDiscPatch {
    uint64_t position = 0;  // user-data space
    std::vector<uint8_t> bytes;
  };
  struct AudioTrack {
    uint32_t first_sector = 0;
    uint32_t sector_count = 0;
    uint32_t source_sector = 0;
    const int16_t* pcm = nullptr;
  };

  std::vector<DiscExtent> disc_extents;
  std::vector<DerivedDiscPatch> file_patches;
  std::vector<std::vector<uint8_t>> file_images;
  std::vector<AudioTrack> audio_tracks;
  uint32_t extent_base = 0;
  bool activating = false;
  ModPackageManager manager;
  ModResolution plan;       // in force while `initialized` and plan.ok
  ModResolution last_plan;  // the last plan offered to installation, whatever came of it
  std::map<uint32_t, std::vector<uint64_t>> raw_write_index;
  std::map<uint32_t, std::vector<uint64_t>> user_write_index;
  std::map<uint32_t, std::vector<uint64_t>> raw_overlay_index;
  std::map<uint32_t, std::vector<uint64_t>> user_overlay_index;
  std::string game_id;
  std::string last_error;
  std::string startup_disc_sha256;  // empty when the start-up disc could not be hashed
  std::string source_disc_sha256;   // of source_disc_path, measured by a commit
  std::filesystem::path source_disc_path;
  std::filesystem::path derived_disc_path;  // mounted instead of the player's image when not empty
  uint32_t boot_entry = 0;                  // physical
  bool initialized = false;
  bool plan_verified = false;
  bool boot_applied = false;
  bool disc_patches_enabled = false;
  bool disc_overlay_disabled = false;
  bool netplay_view_plan = false;
  const ModResolution::Plugin* current_plugin = nullptr;
  CPUState* current_cpu = nullptr;
  bool finish_requested = false;
};

// The session record, built empty on first use and kept until process exit.
RuntimeMods& runtime_mods();

// Publishes whether the boot entry is still awaited (g_mod_boot_plan_pending), after every change of
// initialized or boot_applied, so that a dispatch with nothing to apply makes no call.
inline void mod_boot_pending_sync(const RuntimeMods& m) {
  g_mod_boot_plan_pending = m.initialized && !m.boot_applied;
  g_psx_title_path_gen++;
}

// Progress of a launcher commit: a fraction (-1 unknown, 1 done) and a message; false cancels.
using ModPrepareProgress = std::function<bool(float, const std::string&)>;

// ---- File-level state beside the record ----

using ModProgressHook = void (*)();
using ModMountedDiscPath = const char* (*)();
using ModMountedDiscIndex = int (*)();
extern ModProgressHook g_progress_hook;
extern ModMountedDiscPath g_mounted_disc_path;
extern ModMountedDiscIndex g_mounted_disc_index;
extern bool netplay_lobby_view;
extern bool netplay_content_negotiation_enabled;
extern std::optional<ModPackageManager> offline_manager_before_netplay;
// PCM callbacks of the active plugins, with the plugin that registered each (filled by plugin activation).
extern std::vector<std::pair<PsxModPcmCallback, const ModResolution::Plugin*>> pcm_hooks;
// The sorted hook tables of the active plugins (filled by plugin activation); their sizes are published in the
// three counts the dispatchers test.
std::vector<ActiveFunctionEntryHook>& active_function_entry_hooks();
std::vector<ActiveFunctionEntryHook>& active_guest_functions();
std::vector<ActiveInstructionHook>& active_instruction_hooks();
// Option values changed live in this session, by live_option_key (mods/mod_live_options.h).
std::map<std::string, std::string>& live_option_values();

// ---- Small accessors and setters ----

const std::filesystem::path& mod_runtime_root();
std::filesystem::path mod_runtime_effective_disc_path();
void mod_runtime_set_progress_hook(ModProgressHook hook);
void mod_runtime_set_mounted_disc_resolver(ModMountedDiscPath path, ModMountedDiscIndex index);
void mod_runtime_set_netplay_lobby_view(bool on);
void mod_runtime_set_netplay_content_negotiation(bool on);
bool mod_runtime_netplay_content_negotiation();
void mod_runtime_set_session_plan_fp(const std::string& fp);
std::string mod_runtime_session_plan_fp();  // by value, as the host front end declares it
// The launcher's one provider table (its quick-toggle entry stored each time it is handed out) and the flag in it
// that leaves features marked hidden out of the launcher's lists.
const RecompLauncherCModProvider* mod_runtime_launcher_provider();
void mod_runtime_set_hide_hidden_features(bool on);

// ---- Start-up ----

// Resets the session for `game_id`, scans `mods_root` and loads its selection (false with the manager's message),
// migrates legacy settings, brings preset options in line, gives "psx.hd-textures" packs their default folders and
// hashes `disc_image` (a failed hash does not fail start-up).
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t boot_entry,
                            const std::filesystem::path& disc_image, std::string* error);
// The writable folder "cache" beside the mods root, probed once per root; empty when it cannot be written.
std::filesystem::path mod_runtime_game_cache_root();
// Empties the active hook tables and pcm_hooks, removes the SPU PCM overlay and publishes zero counts.
void clear_function_entry_hooks();
void reset_live_option_overrides();
// Empties what the plan's plugins added: the hook tables, appended disc data and file replacements, and the
// function replacements.
void clear_plugin_session_data(RuntimeMods& m);
// Empties what a plan put into the session: hook tables, appended disc data, function replacements, both plans,
// live option values, the sector indexes, the derived disc and the plan's flags (`plan_verified` left as it is).
void reset_session_plan(RuntimeMods& m);
// Sets every preset option to the first choice whose preset sets all match the current features, else "custom".
void sync_presets();

// ---- Commit and installation ----

// False with "Preparation canceled." (when `error` is given) when this thread's launcher callback declines.
bool preparation_continues(float progress, const char* message, std::string* error);
// The disc is checked against the title's lists, measured (once per image for local commits), prepared, resolved and
// installed. True without installing anything before start-up. `local`: the player's own commit (saves the
// selection); false for commits on behalf of netplay.
bool mod_runtime_commit(const std::filesystem::path& disc_image, std::string* error, bool local);
// A local commit that reports to `progress` (on this thread only).
bool mod_runtime_prepare_for_launcher(const std::filesystem::path& disc_image, std::string* error,
                                      const ModPrepareProgress& progress);
bool mod_runtime_prepare_resources(const std::filesystem::path& disc_image, std::string* error);
bool mod_runtime_try_prepare_cached(const std::filesystem::path& disc_image);
bool prepare_resources(const std::filesystem::path& disc_image, std::string* error, bool check_disc);
// The folder media preparers write into: "imports" in the per-game cache, else $XDG_CACHE_HOME (else
// $HOME/.cache) / "tovrik/imports", created with mode 0700.
std::filesystem::path mod_imports_folder();
// Verifies what `plan` depends on (stock overlay ranges, the derived disc), saves the selection when `local`, and
// makes it the session plan. On failure the previous plan stays and `*error` says why.
bool install_plan(ModResolution plan, bool local, bool netplay_checks, std::string* error);

// ---- Identity ----

// The content SHA-256 of the image, counted as "startup.disc_hash" and timed as "disc_hash". `shared`: the digest
// start-up already made of the same unchanged file stands (disc_content_sha256_shared), else the file is read.
bool measured_disc_digest(const std::filesystem::path& disc_image, std::string& digest, std::string* error,
                          bool shared = false);
const std::string& mod_runtime_fingerprint();
// The fingerprint of the current selection for `disc_image` when every resource is content-verified, else empty.
std::string mod_runtime_plan_fingerprint_portable(const std::filesystem::path& disc_image, std::string* error);
std::string mod_runtime_plan_fingerprint_portable();
bool netplay_resources_verified(const ModResolution& plan, std::string* error);
bool mod_runtime_verify_session_plan_fp(std::string* error);
ModPackageManager title_loading_selection();
// Empty (shared) or 64 hexadecimal digits; false with the reason.
bool mod_runtime_savestate_scope(std::string& scope, std::string* error);

// ---- Neighbours the installation calls (their own code replaces these defaults) ----

// Derived-disc decoding and the texture check are in mods/mod_derived_disc.h, the disc index and the boot entry in
// mods/mod_plan_apply.h.
// The title's netplay profile: the id of the plugin that loads the title, empty without a profile.
std::string netplay_profile_loading_plugin();
std::string netplay_profile_loading_package();
bool psx_mod_netplay_loading_feature(const std::string& package, const std::string& feature);

}  // namespace TovrikV4
