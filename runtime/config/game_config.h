// The title description game.toml as one value record, and its loader. load_game_config is called once by the
// front end before the launcher; the front end copies the fields it needs into the other subsystems and drops the
// record. Main thread; the loader touches no shared state.
//
// Contents: site records of the widescreen, code-generation and mod tables; GameConfig; load_game_config;
// the draw-distance and mod-immediate instruction checks.
#pragma once
#include "config/runtime_config.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TovrikV4 {

// One [[recompiler.patch]]: the instruction word `expected` at guest `address` becomes `replacement`.
struct RecompilerPatch {
  std::string id;
  uint32_t address = 0;  // as written: KUSEG, KSEG0 or KSEG1
  uint32_t expected = 0;
  uint32_t replacement = 0;
  std::string note;
};

// One [[widescreen.signed_x_bound]]: an instruction that loads a signed screen edge.
struct WidescreenSignedBoundSite {
  uint32_t address = 0;
  uint32_t expected = 0;
};

// [[widescreen.cull.masked_reject]]: BNE rs,$zero / BLTZ rs taken exactly when rs & reject_mask is non-zero.
struct WidescreenMaskedRejectSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t reject_mask = 0;
};

// [[widescreen.cull.packed_x]]: SLTU over packed 16:16 coordinates whose x range is widened.
struct WidescreenPackedXSite {
  uint32_t address = 0;
  uint32_t expected = 0;
};

// [[widescreen.cull.keep]]: a set-less-than whose result is forced to `result` (0 or 1).
struct WidescreenCullKeepSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t result = 0;
};

// [[widescreen.cull.scale]]: SLT/SLTU whose operand (0 rs, 1 rt) is scaled for the margin.
struct WidescreenCullScaleSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t operand = 0;
  uint32_t half_extent = 0;  // 1..1024
};

// [[widescreen.cull.angle]]: ADDI/ADDIU rt,$zero,imm loading a Q12 field-of-view angle.
struct WidescreenAngleSite {
  uint32_t address = 0;
  uint32_t expected = 0;
};

// [[widescreen.cull.sxy]]: an AND fold over the vertices' packed screen XY words and the BEQ/BNE that tests it.
struct WidescreenSxyCullSite {
  uint32_t kind = 0;  // vertex count: 3 "tri", 4 "quad"
  std::vector<uint32_t> fold_addresses;  // ascending, `kind` entries
  std::vector<uint32_t> fold_expected;
  std::vector<uint32_t> vertex_regs;  // 1..31, in fold order
  uint32_t consumer_address = 0;
  uint32_t consumer_expected = 0;
};

// [[widescreen.cull.aspect_cone.sites]]: a signed cosine-threshold compare replaced by the aspect-widened cone.
struct WidescreenAspectConeSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  int32_t cosine_threshold = 0;  // 1..1023
  uint32_t object_reg = 0, x_reg = 0, z_reg = 0, y_reg = 0;  // 0..31
  bool queue_guard = true;
};

// [widescreen.cull.aspect_cone]: where the camera forward vector and the render queues live in guest memory.
struct WidescreenAspectConeConfig {
  uint32_t forward_addr = 0;
  std::array<uint32_t, 3> forward_offsets{0, 2, 4};  // byte offsets of X, Z, Y
  uint32_t object_type_offset = 0;
  uint32_t object_reg = 0, x_reg = 0, z_reg = 0, y_reg = 0;
  uint32_t hysteresis_pixels = 0;
  uint32_t queue_reserve = 0;
  std::array<uint32_t, 3> queue_count_addrs{};
  std::array<uint32_t, 3> queue_capacities{};
  std::array<uint32_t, 3> queue_type_masks{};
};

// [widescreen.bg2d]: the title's scrolling 2D background layers and their tile-column rings.
struct WidescreenBg2dConfig {
  uint32_t count_site = 0, startcol_site = 0, startx_site = 0, stream_left_site = 0, stream_right_site = 0,
           bufbase_site = 0, cap_site = 0;
  uint32_t layer_base = 0x800971F8;
  uint32_t ring_base = 0x800A21B8;
  uint32_t map_size_addr = 0x800CD338;
  uint32_t layer_stride_addr = 0x8008EC10;
  uint32_t ring_cols = 64;  // a power of two
  uint32_t layer_count = 3;
  uint32_t layer_struct_stride = 84;
  uint32_t init_func = 0;
  uint32_t packet_cap = 1000;
};

// [[draw_distance.clamp]]: register `reg` is capped at `max` (signed minimum) before the instruction runs.
struct DrawDistanceClampSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t reg = 0;  // 1..31
  int32_t max = 0;
};

// [[mod_immediate.sites]]: an I-type instruction whose immediate a selector group swaps for values[k-1].
struct ModImmediateSite {
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t group = 0;  // 0..63
  std::vector<uint16_t> values;  // 1..15 entries
};

// The whole title description. Lists keep file order; addresses are kept as written.
struct GameConfig {
  std::filesystem::path config_path;  // absolute path of the file read
  std::filesystem::path project_root;
  std::string name;
  std::string id;  // the title's boot serial
  std::string region;
  int32_t players = 1;
  std::filesystem::path exe_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  uint32_t stack_base = 0;
  std::vector<std::filesystem::path> discs;
  std::vector<std::string> disc_serials;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  std::string disc_sha1;  // lower-case
  std::vector<std::string> required_disc_sha256;  // 64 lower-case hex digits each
  std::vector<std::string> required_disc_fps;

  bool netplay_require_cue = false;
  int32_t netplay_required_tracks = 0;
  bool netplay_check_leadout = false;
  uint32_t netplay_required_leadout_lba = 0;
  std::string netplay_required_disc_fp;
  std::vector<std::string> netplay_required_disc_fps;
  std::string netplay_local_viewport;
  std::string netplay_local_viewport_aspect;
  std::string netplay_local_viewport_renderer;
  std::vector<uint32_t> netplay_local_viewport_width_sites;
  uint32_t netplay_local_viewport_state_addr = 0;
  std::vector<uint32_t> netplay_local_viewport_state_values;
  bool netplay_content_negotiation = false;

  std::filesystem::path recompiler_seeds;
  std::filesystem::path recompiler_bios_thunks;
  std::filesystem::path recompiler_bios_config;
  std::filesystem::path recompiler_out_dir;
  bool recompiler_strict = true;
  std::string recompiler_discovery = "whole-image";
  std::string recompiler_out_stem;
  std::vector<RecompilerPatch> recompiler_patches;

  RuntimeConfig runtime;

  std::vector<uint32_t> ws_sprite_tag_funcs;
  uint32_t ws_sprite_anchor_addr = 0;
  bool ws_hud_sprt_squash = false;
  bool ws_auto_ui_squash = false;
  uint8_t ws_auto_ui_anchor = 0;  // 0 edges, 1 in place
  uint8_t ws_auto_ui_size = 0;    // 0 original, 1 proportional
  std::vector<uint32_t> data_shard_funcs;
  std::vector<uint32_t> mod_function_entry_funcs;
  std::vector<uint32_t> mod_instruction_sites;
  std::vector<uint32_t> hot_funcs;
  bool load_charge_batch = false;
  std::vector<uint32_t> load_charge_batch_funcs;
  uint32_t vsync_query_func = 0;
  uint32_t vsync_query_counter_addr = 0;
  uint32_t vsync_query_gpustat_ptr_addr = 0;
  uint32_t vsync_query_timer1_ptr_addr = 0;
  uint32_t vsync_query_timer1_cache_addr = 0;
  std::vector<uint32_t> vsync_event_horizon_sites;
  std::vector<uint32_t> vsync_event_horizon_extra_sites;
  bool vsync_event_horizon_any = false;

  std::vector<uint32_t> ws_cull_bias_sites;
  std::vector<uint32_t> ws_cull_bias_lower_sites;
  std::vector<uint32_t> ws_cull_range_sites;
  std::vector<uint32_t> ws_cull_a1_sites;
  std::vector<uint32_t> ws_cull_screen_x_sites;
  std::vector<uint32_t> ws_cull_slti_sites;
  std::vector<uint32_t> ws_cull_slti_lower_sites;
  std::vector<uint32_t> ws_cull_bltz_sites;
  std::vector<uint32_t> ws_cull_negsub_sites;
  std::vector<uint32_t> ws_cull_vxrange_sites;
  std::vector<uint32_t> ws_cull_depth_sites;
  std::vector<uint32_t> ws_cull_plane_nx_sites;
  std::vector<uint32_t> ws_cull_xclip_load_sites;
  std::vector<uint32_t> ws_cull_nclip_keep_sites;
  std::vector<uint32_t> ws_cull_nclip_exact_sites;
  std::vector<uint32_t> ws_cull_branch_keep_sites;
  std::vector<WidescreenCullKeepSite> ws_cull_keep;
  std::vector<WidescreenSxyCullSite> ws_cull_sxy;
  std::vector<WidescreenCullScaleSite> ws_cull_scale;
  std::vector<WidescreenAngleSite> ws_cull_angle;
  std::vector<WidescreenAspectConeSite> ws_aspect_cone_sites;
  WidescreenAspectConeConfig ws_aspect_cone;
  uint32_t ws_cull_guard_pixels = 0;
  uint32_t ws_cull_activation_guard_pixels = 0;
  std::vector<uint32_t> ws_screen_w_imms{0x140, 0x141};
  std::vector<uint32_t> ws_screen_h_imms{0xE0, 0xF1};
  std::vector<uint32_t> ws_backdrop_x_sites;
  std::vector<uint32_t> ws_backdrop_unsquash_funcs;
  std::vector<uint32_t> ws_dome_call_sites;
  bool ws_auto_screen_x = false;
  bool ws_auto_backdrop = false;
  bool ws_full_2d = false;
  bool ws_gte_game_mode = false;
  bool ws_precise_nclip = false;
  uint32_t ws_gameplay_state_addr = 0;
  std::vector<uint32_t> ws_gameplay_state_values;
  bool ws_native_wide = true;
  bool ws_nw_hud_corners = false;
  uint32_t ws_nw_left_hud_packet_lo = 0;
  uint32_t ws_nw_left_hud_packet_hi = 0;
  bool ws_nw_backdrop = false;
  bool ws_clear_reveal = false;
  bool ws_nw_flat_backdrop = false;
  bool ws_nw_phase_backdrop = false;
  bool ws_nw_textured_edges = false;
  int32_t ws_nw_textured_edge_scale = 0;  // 0, or percent in 100..400
  bool ws_nw_full_mirror = false;
  std::vector<WidescreenSignedBoundSite> ws_signed_x_bounds;
  bool ws_offer = true;
  bool video_offer_vulkan = false;
  bool ws_adaptive_view = false;
  bool ws_offer_ultrawide = false;
  WidescreenBg2dConfig ws_bg2d;
  std::vector<uint32_t> ws_cull_bgez_sites;
  std::vector<uint32_t> ws_cull_clip_edge_x_load_sites;
  uint32_t ws_cull_clip_edge_width = 0;
  std::vector<WidescreenMaskedRejectSite> ws_cull_masked_reject;
  std::vector<DrawDistanceClampSite> draw_distance_clamps;
  std::vector<ModImmediateSite> mod_immediate_sites;
  std::vector<WidescreenPackedXSite> ws_cull_packed_x;
};

// Reads the game.toml at `path` (relative paths are taken against the current directory) into a complete record.
// Throws std::runtime_error with a one-line message for every refused value; the TOML library's type and
// not-found errors (toml::type_error, std::out_of_range) pass through unchanged, and its syntax errors are rethrown
// as "TOML syntax error in <path>: <library text>", as is a file that is not valid UTF-8 or nests deeper than 64
// levels ("... not valid UTF-8 at byte N", "... nested deeper than 64 levels"). Any other exception of the library
// comes back as std::runtime_error "<path>: <text>". Nothing is returned when it throws.
GameConfig load_game_config(const std::filesystem::path& path);

// True when instruction `word` is an ALU instruction that reads general register `reg` (1..31): the immediate
// ALU ops but LUI by rs; shifts by rt; variable shifts and register ALU ops by rs or rt.
bool draw_distance_clamp_reads(uint32_t word, uint32_t reg);

// The first problem of one mod-immediate site as a short text, or an empty text when the site is valid.
std::string mod_immediate_site_error(const ModImmediateSite& site);

}  // namespace TovrikV4
