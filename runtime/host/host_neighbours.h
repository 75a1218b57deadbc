// What start-up needs of subsystems that are not built yet: the netplay start configuration, the mod runtime and
// its plugin audit, the launcher's boot timing, in-game translation, the OpenGL renderer's
// switches and the title glue's code-generation forwarding. Their weak
// stand-ins in host_neighbours.cpp say what is true without them; each owner's real definition replaces its
// stand-in, and the owner moves the declarations into its own header. Main thread, during start-up.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// ---- Netplay start configuration (savestates and netplay session) ------------------------------------------------
struct PsxNetplayConfig {
  int32_t enabled;
  int32_t slot;
  int32_t host_spectates;
  int32_t slots;
  int32_t input_player;  // -1: follow the seat
  int32_t delay;
  int32_t prediction;
  int32_t force_turn;
  int32_t transport;  // 0 automatic, 1 ICE, 2 LAN
  int32_t mode;       // 0 delay, 1 rollback
  int32_t guest_memcard;
  uint32_t session_id;
  char bind[64];
  char peer[64];
};

extern "C" {
// Zeroes the record, then 2 slots, input player -1, delay 2, prediction 4, session 1, bind "0.0.0.0:7777".
void psx_netplay_config_defaults(PsxNetplayConfig* config);
// Applies the netplay environment variables to the record.
void psx_netplay_apply_env(PsxNetplayConfig* config);

// ---- Launcher core, pause stack -------------------------------------------------------------------------------------
void launcher_boot_timing_mark(const char* name);
void psx_host_pause_set_refuse_probe(bool (*probe)(void));

// ---- Title glue: a set-up build without generated code hands the run to the product build (ends the process) -----
void psx_game_codegen_forward_if_built(int argc, char** argv);

// ---- Title features, OpenGL renderer -----------------------------------------------------------------------------
void text_xlate_init(const char* folder, const char* default_language);
void gl_renderer_set_texture_window_batching(int on);
void gl_renderer_set_wide_fast(int on);

// ---- Mod runtime: guest-code sites, the netplay profile, game options --------------------------------------------
typedef struct PSXDrawDistanceClampSite {
  uint32_t address, expected, reg;
  int32_t maximum;
} PSXDrawDistanceClampSite;
typedef struct PSXModImmediateSite {
  uint32_t address, expected, slot, variant_count;
  uint16_t values[15];
} PSXModImmediateSite;
void psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count);
void psx_mod_immediate_set_sites(const PSXModImmediateSite* sites, int count);

typedef struct PSXModNetplayProfile {
  const char* simulation_plugin;
  const char* version;
  int32_t rollback_supported, savestates_supported, netplay_fast_boot;
  uint32_t aspect_mask;
  const char* renderer_plugin;
  uint32_t (*state_digest)(void);
  int32_t requires_texture_banks;
  const char *settings_package, *settings_feature, *renderer_option, *renderer_option_value;
  const char *loading_package, *loading_feature, *loading_plugin;
} PSXModNetplayProfile;
const PSXModNetplayProfile* psx_mod_netplay_profile(void);

// Arms persistence of `count` guest RAM options saved in `path`; returns the number of fields armed, or a negative
// value when this build has no option store.
int game_options_configure(const char* path, const uint32_t* addresses, const uint8_t* sizes,
                           const char* const* names, const float* minimums, const int32_t* maximums, int count);
}

namespace TovrikV4 {
struct ModPluginAudit {
  std::vector<std::string> undeclared;  // registered ids no manifest declares, ascending
  std::vector<std::string> declared;    // ids the manifests declare, ascending, unique
  std::vector<std::string> errors;
  size_t manifests = 0;                 // manifests read
};
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path>& roots);
std::vector<std::string> mod_registered_plugin_ids();
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t boot_entry,
                            const std::filesystem::path& disc, std::string* error);
void mod_runtime_set_netplay_content_negotiation(bool on);
void mod_runtime_set_hide_hidden_features(bool on);
}  // namespace TovrikV4
