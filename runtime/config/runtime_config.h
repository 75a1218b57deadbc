// The runtime block of game.toml: the title's defaults for the running program (languages, debug port, BIOS and
// overlay switches, cycle scale, video, launcher, audio, controller). Read by the game.toml loader into
// GameConfig::runtime; the front end copies what it uses and settings.toml overrides single values. Main thread.
//
// Contents: RuntimeConfig and its element records; the internal-resolution presets; parse_runtime_block;
// toml_number and parse_aspect_ratio, which the settings reader shares.
#pragma once
#include <toml.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TovrikV4 {

// The runtime block's values. A `has_` member records that its key was present (or, where noted, non-empty);
// values without one are applied unconditionally, or through a sentinel the front end treats as absent
// (`fullscreen` -1, `window_width` 0, `internal_resolution` 0).
struct RuntimeConfig {
  // One selectable interface language of [localization] languages.
  struct LanguageOption {
    std::string code;
    std::string label;  // the code when the file gives none
  };
  // One CD-ROM warm route: reaching `arm_lba` pre-reads `lbas` at up to `instant_max_per_frame` sectors a frame.
  struct WarmCdRoute {
    uint32_t arm_lba = 0;            // 0..0x7FFFFFFF
    std::vector<uint32_t> lbas;      // 1..64 entries, each 0..0x7FFFFFFF
    uint32_t instant_max_per_frame = 32;  // 1..4096
  };
  // A RAM predicate gating the guest cycle scale: active while (word at addr, `size` bytes) & mask == value.
  struct GuestCycleScaleGatePred {
    uint32_t addr = 0;  // aligned main-RAM address, any segment
    uint32_t size = 4;  // 1, 2 or 4
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t value = 0;
  };

  // [localization], [runtime]
  bool has_debug_port = false;
  uint16_t debug_port = 0;  // the front end uses 4370 without the key
  std::string language = "en";
  std::vector<LanguageOption> languages;
  bool has_window_title = false;
  std::string window_title;
  bool has_controller = false;
  std::string controller;  // "digital" or "dualshock"; stored only
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;  // resolved against the project root
  bool has_disc_speed = false;
  std::string disc_speed;
  bool has_instant_max_per_frame = false;
  uint32_t instant_max_per_frame = 0;
  std::vector<WarmCdRoute> warm_cd_routes;  // the deprecated single route first
  bool fast_boot = false;
  bool openbios = true;
  bool bios_hle = true;
  bool bios_hle_keep_intro = false;
  bool hide_hidden_mod_features = false;
  bool hle_scheduler = true;
  bool overlay_cache = false;
  bool overlay_capture_history = false;
  std::string overlay_capture_persist_dir;  // project-relative, never leaving the project
  bool turbo_loads = false;  // deprecated: only the presence flags are used
  bool has_turbo_loads = false;
  bool offer_turbo_loads = false;
  bool has_offer_turbo_loads = false;
  bool turbo_audio_sink = false;
  bool idle_skip = false;
  bool idle_skip_store_counters = false;
  std::vector<uint32_t> idle_skip_store_counter_sites;
  bool has_overlay_autocompile_cmd = false;  // set only for a non-empty value
  std::string overlay_autocompile_cmd;
  bool has_overlay_autocompile_cmd_tcc = false;  // set only for a non-empty value
  std::string overlay_autocompile_cmd_tcc;
  std::string overlay_backend;
  bool has_overlay_region_floor = false;
  uint32_t overlay_region_floor = 0;  // as written, segment bits included
  std::vector<uint32_t> overlay_native_block;

  // [velloq_timing]
  bool has_velloq_timing = false;
  std::string velloq_mode = "stock";
  int32_t velloq_extra_early = 0;  // 0..60
  int32_t velloq_extra_late = 0;   // 0..60

  // [video], with [launcher] and [timing] where the front end's video settings keep them
  uint32_t supersampling = 1;
  uint32_t depth24_trailing_margin = 8;
  int32_t internal_resolution = 0;  // 0 not given; > 0 output lines; -(100 + k) k x native; -1 display; -2 auto
  bool dynamic_resolution = false;
  int32_t dynamic_resolution_min = 720;
  uint32_t resolution_reference_lines = 240;
  uint32_t match_display_max_lines = 0;
  uint32_t supersample_disable_at_lines = 0;
  uint32_t window_width = 0;  // 0 not given
  bool antialiasing = true;
  int32_t antialiasing_mode = 0;
  float bloom = 0.0f;
  std::filesystem::path post_shader;
  int32_t supersample_x1000 = 1000;
  int32_t texture_filtering = 0;
  int32_t fmv_filter = 0;
  int32_t renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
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
  bool launcher_layout_tabs = false;       // false: the classic layout
  bool launcher_window_maximized = false;  // false: the saved window placement
  bool present_every_vblank = false;
  bool texture_window_batching = false;
  bool render_thread = false;
  bool frame_generation = false;
  int32_t frame_generation_method = 0;
  uint32_t guest_cycle_scale = 1;  // 1..64
  bool guest_cycle_scale_gated = false;
  bool guest_cycle_scale_batch = false;
  std::vector<GuestCycleScaleGatePred> guest_cycle_scale_gates;  // at most 8
  bool present_thread = false;
  bool low_latency_input = true;
  int32_t vsync = 1;  // 0 immediate, 1 vsync, 2 VRR, -1 adaptive
  int32_t fullscreen = -1;  // -1 not given; 0 off, 1 borderless, 2 exclusive
  bool frame_interpolation = false;
  int32_t frame_interpolation_fps = 0;  // 0: the display's rate
  bool offer_frame_interpolation = true;
  int32_t crt_filter = 0;
  bool scanlines = false;
  double scanline_strength = 0.5;  // 0.0..1.0
  bool auto_skip_fmv = false;
  bool offer_skip_fmv = true;
  uint32_t fmv_skip_total_table = 0;
  uint32_t fmv_skip_movie_id = 0;
  uint32_t fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  int32_t fmv_skip_no_xa_hold = 4;  // vblanks, 4..3600
  int32_t aspect_w = 4;
  int32_t aspect_h = 3;

  // [audio], [controller]
  uint32_t audio_buffer_ms = 180;
  bool spu_hq = false;
  bool has_pad_modes = false;
  int32_t p1_pad_mode = 1;  // 1 analog, 2 digital
  int32_t p2_pad_mode = 1;
  bool has_p1_device = false;  // set only for a non-empty device
  bool has_p2_device = false;
  std::string p1_device;
  std::string p2_device;
  bool lock_mode = false;
  bool lock_device = false;
  bool has_deadzone = false;
  uint32_t deadzone = 0;  // stick units 0..32767
  bool has_multitap_port = false;
  uint32_t multitap_port = 1;
  std::string direct_shortcut;  // "rewind", "save_state_menu", "fast_forward", "fast_forward_toggle" or empty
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

// One internal-resolution preset: a value > 0 is a number of output lines, -(100 + k) is k times native,
// -1 matches the display and -2 is automatic (dynamic resolution).
struct PsxIrPreset {
  const char* key;    // lower-case, as game.toml and the launcher write it
  const char* label;  // shown by the launcher
  int32_t value;
};
inline constexpr int k_psx_ir_preset_count = 41;
extern const PsxIrPreset k_psx_ir_presets[k_psx_ir_preset_count];

// Reads the runtime block ([localization], [runtime], [velloq_timing], [timing], [video], [launcher], [audio],
// [controller], in that order) from the parsed game.toml `root`, resolving relative paths against `project_root`.
// Throws std::runtime_error with a one-line message (no file path) at the first refused value; the TOML library's
// type and not-found errors pass through. Writes one warning line to standard error for the deprecated single
// warm route.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root);

// The number at `key` of `table`, written as a TOML float or integer. An absent key throws std::out_of_range and
// any other type the library's type error.
double toml_number(const toml::value& table, const std::string& key);

// Parses "W:H" (decimal parts around the first ':', each consumed whole; both 1..99; no narrower than 4:3 and no
// wider than 32:9) into `w` and `h`. Returns false and leaves both untouched for anything else.
bool parse_aspect_ratio(const std::string& text, int32_t& w, int32_t& h);

}  // namespace TovrikV4
