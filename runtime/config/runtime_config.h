// The runtime block of game.toml: the title's defaults for the running program (languages, debug port, BIOS and
// overlay switches, cycle scale, video, launcher, audio, controller). Read by the game.toml loader into
// GameConfig::runtime; the front end copies what it uses and settings.toml, the environment and the command line
// may override single values there. Main thread.
#pragma once
#include <toml.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TovrikV4 {

// Members named has_* record that their key was present (or, where noted, non-empty); the others cannot be told
// from their default, or use a sentinel default the front end treats as "not given" (fullscreen -1, window_width 0,
// internal_resolution 0).
struct RuntimeConfig {
  struct LanguageOption {
    std::string code;
    std::string label;
  };
  struct WarmCdRoute {
    uint32_t arm_lba = 0;               // 0..0x7FFFFFFF
    std::vector<uint32_t> lbas;         // 1..64 entries, each 0..0x7FFFFFFF
    uint32_t instant_max_per_frame = 32;  // 1..4096
  };
  struct GuestCycleScaleGatePred {
    uint32_t addr = 0;  // aligned main-RAM address
    uint32_t size = 4;  // 1, 2 or 4
    uint32_t mask = 0xFFFFFFFF;
    uint32_t value = 0;
  };

  // [localization], [runtime]
  bool has_debug_port = false;
  uint16_t debug_port = 0;
  std::string language = "en";
  std::vector<LanguageOption> languages;
  bool has_window_title = false;
  std::string window_title;
  bool has_controller = false;
  std::string controller;  // "digital" or "dualshock"
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_disc_speed = false;
  std::string disc_speed;
  bool has_instant_max_per_frame = false;
  uint32_t instant_max_per_frame = 0;
  std::vector<WarmCdRoute> warm_cd_routes;
  bool fast_boot = false;
  bool openbios = true;
  bool bios_hle = true;
  bool bios_hle_keep_intro = false;
  bool hide_hidden_mod_features = false;
  bool hle_scheduler = true;
  bool overlay_cache = false;
  bool overlay_capture_history = false;
  std::string overlay_capture_persist_dir;  // project-relative, never leaving the project
  bool turbo_loads = false;
  bool has_turbo_loads = false;
  bool offer_turbo_loads = false;
  bool has_offer_turbo_loads = false;
  bool turbo_audio_sink = false;
  bool idle_skip = false;
  bool idle_skip_store_counters = false;
  std::vector<uint32_t> idle_skip_store_counter_sites;
  bool has_overlay_autocompile_cmd = false;  // the value is non-empty
  std::string overlay_autocompile_cmd;
  bool has_overlay_autocompile_cmd_tcc = false;  // the value is non-empty
  std::string overlay_autocompile_cmd_tcc;
  std::string overlay_backend;
  bool has_overlay_region_floor = false;
  uint32_t overlay_region_floor = 0;  // as written, KSEG prefix included
  std::vector<uint32_t> overlay_native_block;
  // [velloq_timing]
  bool has_velloq_timing = false;
  std::string velloq_mode = "stock";
  int32_t velloq_extra_early = 0;
  int32_t velloq_extra_late = 0;
  // [video], with [launcher] and [timing] members where the front end expects them
  uint32_t supersampling = 1;
  uint32_t depth24_trailing_margin = 8;
  int32_t internal_resolution = 0;  // lines when positive, -(100 + k) for k times native, -1 display, -2 auto
  bool dynamic_resolution = false;
  int32_t dynamic_resolution_min = 720;
  uint32_t resolution_reference_lines = 240;
  uint32_t match_display_max_lines = 0;
  uint32_t supersample_disable_at_lines = 0;
  uint32_t window_width = 0;
  bool antialiasing = true;
  int32_t antialiasing_mode = 0;
  float bloom = 0.0f;
  std::filesystem::path post_shader;
  int32_t supersample_x1000 = 1000;
  int32_t texture_filtering = 0;
  int32_t fmv_filter = 0;
  int32_t renderer = 1;  // 0 software, 1 opengl, 2 vulkan
  bool geometry_correction = false;
  bool perspective_texturing = false;
  bool pgxp_cpu_mode = false;
  double pgxp_tolerance = 0.5;
  bool has_pgxp_tolerance = false;
  bool pgxp_position_fallback = true;
  bool has_pgxp_position_fallback = false;
  bool pgxp_preserve_projection = false;
  bool pgxp_depth_buffer = false;
  bool fmv_chroma_smoothing = false;
  int32_t texture_lod = 0;
  int32_t anisotropic_filtering = 1;
  bool accurate_blending = true;
  int32_t dithering = 1;
  bool pgxp_color_correction = false;
  int32_t pgxp_seam = 0;
  double pgxp_depth_threshold = 4096.0;
  bool pgxp_mod_only = false;
  bool offer_vulkan = false;
  bool offer_render_pipeline = true;
  bool quick_controls = false;
  bool launcher_layout_tabs = false;
  bool launcher_window_maximized = false;
  bool present_every_vblank = false;
  bool texture_window_batching = false;
  bool render_thread = false;
  bool frame_generation = false;
  int32_t frame_generation_method = 0;
  uint32_t guest_cycle_scale = 1;
  bool guest_cycle_scale_gated = false;
  bool guest_cycle_scale_batch = false;
  std::vector<GuestCycleScaleGatePred> guest_cycle_scale_gates;  // at most 8
  bool present_thread = false;
  bool low_latency_input = true;
  int32_t vsync = 1;
  int32_t fullscreen = -1;
  bool frame_interpolation = false;
  int32_t frame_interpolation_fps = 0;
  bool offer_frame_interpolation = true;
  int32_t crt_filter = 0;
  bool scanlines = false;
  double scanline_strength = 0.5;
  bool auto_skip_fmv = false;
  bool offer_skip_fmv = true;
  uint32_t fmv_skip_total_table = 0;
  uint32_t fmv_skip_movie_id = 0;
  uint32_t fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  int32_t fmv_skip_no_xa_hold = 4;
  int32_t aspect_w = 4;
  int32_t aspect_h = 3;
  // [audio], [controller]
  uint32_t audio_buffer_ms = 180;
  bool spu_hq = false;
  bool has_pad_modes = false;
  int32_t p1_pad_mode = 1;  // 1 analog, 2 digital
  int32_t p2_pad_mode = 1;
  bool has_p1_device = false;  // p1_device is non-empty
  bool has_p2_device = false;
  std::string p1_device;
  std::string p2_device;
  bool lock_mode = false;
  bool lock_device = false;
  bool has_deadzone = false;
  uint32_t deadzone = 0;
  bool has_multitap_port = false;
  uint32_t multitap_port = 1;
  std::string direct_shortcut;
  std::string direct_shortcut_button;
  bool jogcon_force_feedback = false;
  bool jogcon_force_feedback_invert = false;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool has_multitap = false;
  bool multitap = true;
  bool legacy_pad_config = false;
  bool has_anti_deadzone = false;
  uint32_t anti_deadzone = 0;
};

// Reads the runtime block from the parsed game.toml `root`, resolving relative paths against `project_root`.
// Throws std::runtime_error with a one-line message (no file path) on the first refused value; the TOML library's
// type and missing-key errors pass through. Writes one deprecation line to standard error for the old single
// [runtime.warm_cd_route].
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root);

// A number key written as a TOML float or integer, as a double. Any other type throws the library's type error.
double toml_number(const toml::value& table, const std::string& key);

// "W:H" with W and H in 1..99, no narrower than 4:3 and no wider than 32:9. False (and nothing written) otherwise.
bool parse_aspect_ratio(const std::string& text, int* w, int* h);

// The internal-resolution presets shared with the front end: key (lower-case), label, value.
struct InternalResolutionPreset {
  const char* key;
  const char* label;
  int32_t value;
};
extern const InternalResolutionPreset k_psx_ir_presets[41];

}  // namespace TovrikV4
