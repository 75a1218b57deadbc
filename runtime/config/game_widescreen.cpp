// The [load_accel.vsync_query] table and the top-level [widescreen] keys of game.toml: the title's VSync-query
// routine and the widescreen engine's sprite, HUD, gameplay-gate, native-wide and signed screen-bound settings.
// Called by load_game_config on the main thread, after the code-generation tables.
#include "config/config_read.h"
#include "config/game_sections.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>

namespace TovrikV4 {

// Copies two separate groups of game.toml settings into GameConfig and throws std::runtime_error
// when keys contradict each other. Each entry point returns before touching cfg when its table is
// absent, so whatever cfg already holds stands. Keys that only make sense together are counted or
// paired first and read afterwards. The widescreen reader hands its table to read_signed_x_bounds
// for the per-instruction entries. Values are stored as they are read, so a throw partway through
// leaves cfg partly filled.
void read_game_load_accel(const GameTomlSource& src, GameConfig& cfg) {
  const toml::value* accel = cfg_table(src.root, "load_accel");
  if (!accel) return;
  const toml::value* vq = cfg_table(*accel, "vsync_query");
  if (!vq) return;
  const toml::value& t = *vq;

  // The order here must match that of fields below, because one index walks both arrays. A sixth
  // address would also need the two literal 5s and the error text changed.
  static const char* const kAddrKeys[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                          "timer1_cache_addr"};
  int present = 0;
  for (const char* k : kAddrKeys) present += cfg_has(t, k) ? 1 : 0;
  // All or nothing: with func and counter_addr alone, present is 2 and the load fails; 0 and 5 are
  // the accepted counts.
  if (present != 0 && present != 5)
    throw std::runtime_error(fmt::format(
        "{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
        "must be set together",
        src.path_text));
  // Without the routine's addresses the event-horizon keys describe nothing and are not read at all.
  if (present == 0) return;
  uint32_t* const fields[] = {&cfg.vsync_query_func, &cfg.vsync_query_counter_addr, &cfg.vsync_query_gpustat_ptr_addr,
                              &cfg.vsync_query_timer1_ptr_addr, &cfg.vsync_query_timer1_cache_addr};
  for (int i = 0; i < 5; ++i)
    *fields[i] = cfg_require_hex(t, kAddrKeys[i], std::string("load_accel.vsync_query.") + kAddrKeys[i]);
  cfg.vsync_event_horizon_sites =
      cfg_hex_list(t, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites");
  cfg.vsync_event_horizon_extra_sites =
      cfg_hex_list(t, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites");
  cfg.vsync_event_horizon_any = cfg_bool(t, "event_horizon_any", false);
}

// Accepts sites whose expected word loads a constant. For example 0x24020140 splits into op 9
// (ADDIU), rs 0, rt 2 and immediate 0x140, so it loads 320 into register 2 and passes.
static void read_signed_x_bounds(const toml::value& t, const std::string& path, GameConfig& cfg) {
  std::set<uint32_t> seen;
  for (const toml::value* entry : cfg_table_array(t, "signed_x_bound")) {
    WidescreenSignedBoundSite s;
    s.address = cfg_require_hex(*entry, "address", "widescreen.signed_x_bound.address");
    s.expected = cfg_require_hex(*entry, "expected", "widescreen.signed_x_bound.expected");
    const uint32_t op = s.expected >> 26, rs = (s.expected >> 21) & 31, rt = (s.expected >> 16) & 31;
    if (op != 0x09 && op != 0x0D && op != 0x0F)
      throw std::runtime_error(fmt::format("{}: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI", path));
    // LUI has no source register, so the operand checks apply to ADDIU and ORI alone. With
    // rs=$zero those two yield their own immediate, whatever the other registers hold.
    if (op != 0x0F) {
      if (rs != 0)
        throw std::runtime_error(
            fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero", path));
      if (rt == 0)
        throw std::runtime_error(
            fmt::format("{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero", path));
      // The test is on the raw low half, so negative edges pass: an ADDIU immediate of 0xFEC0 is
      // -320, while 0x0000 is refused.
      if ((s.expected & 0xFFFFu) == 0)
        throw std::runtime_error(fmt::format(
            "{}: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge", path));
    }
    // Duplicates are compared by phys_addr, not by the text of the key, so two addresses that it
    // maps to one value clash. The message shows the address as it was written.
    if (!seen.insert(phys_addr(s.address)).second)
      throw std::runtime_error(
          fmt::format("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", path, s.address));
    cfg.ws_signed_x_bounds.push_back(s);
  }
}

// The cfg_bool lines assign on every call, using the default given here for a missing key. The
// fields under a cfg_has test keep their earlier value instead.
void read_game_widescreen(const GameTomlSource& src, GameConfig& cfg) {
  const toml::value* ws = cfg_table(src.root, "widescreen");
  if (!ws) return;
  const toml::value& t = *ws;
  const std::string& path = src.path_text;
  // Only builds the exception; each caller writes the throw itself, which keeps the exits visible
  // at the place of the test.
  auto fail = [&](const std::string& detail) { return std::runtime_error(path + ": [widescreen] " + detail); };

  cfg.ws_sprite_tag_funcs = cfg_hex_list(t, "sprite_tag_funcs", "widescreen.sprite_tag_funcs");
  cfg.ws_sprite_anchor_addr = cfg_hex(t, "sprite_anchor_addr", "widescreen.sprite_anchor_addr", 0);
  // Zero stands for "not set", so an explicit zero anchor fails in the same way as a missing one.
  // An anchor without any tag functions is accepted.
  if (!cfg.ws_sprite_tag_funcs.empty() && cfg.ws_sprite_anchor_addr == 0)
    throw fail("sprite_tag_funcs requires sprite_anchor_addr");
  cfg.ws_hud_sprt_squash = cfg_bool(t, "hud_sprt_squash", false);
  cfg.ws_auto_ui_squash = cfg_bool(t, "auto_ui_squash", false);

  if (cfg_has(t, "auto_ui_anchor")) {
    const std::string v = cfg_require_string(t, "auto_ui_anchor");
    if (v == "edges")
      cfg.ws_auto_ui_anchor = 0;
    else if (v == "in_place")
      cfg.ws_auto_ui_anchor = 1;
    else
      throw fail(fmt::format("auto_ui_anchor must be \"edges\" or \"in_place\", got \"{}\"", v));
  }
  if (cfg_has(t, "auto_ui_size")) {
    const std::string v = cfg_require_string(t, "auto_ui_size");
    if (v == "original")
      cfg.ws_auto_ui_size = 0;
    else if (v == "proportional")
      cfg.ws_auto_ui_size = 1;
    else
      throw fail(fmt::format("auto_ui_size must be \"original\" or \"proportional\", got \"{}\"", v));
  }

  cfg.ws_full_2d = cfg_bool(t, "full_2d", false);
  cfg.ws_gte_game_mode = cfg_bool(t, "gte_game_mode", false);
  cfg.ws_precise_nclip = cfg_bool(t, "precise_nclip", false);

  const bool has_state_addr = cfg_has(t, "gameplay_state_addr"), has_state_values = cfg_has(t, "gameplay_state_values");
  // Past this test both flags are equal, so checking has_state_addr alone is enough to read both
  // keys.
  if (has_state_addr != has_state_values)
    throw fail("gameplay_state_addr and gameplay_state_values must be set together");
  if (has_state_addr) {
    cfg.ws_gameplay_state_addr = cfg_require_hex(t, "gameplay_state_addr", "widescreen.gameplay_state_addr");
    cfg.ws_gameplay_state_values = cfg_hex_list(t, "gameplay_state_values", "widescreen.gameplay_state_values");
    if (cfg.ws_gameplay_state_values.empty()) throw fail("gameplay_state_values must not be empty");
  }

  // native_wide and offer are the two switches in this function that default to true.
  cfg.ws_native_wide = cfg_bool(t, "native_wide", true);
  cfg.ws_nw_hud_corners = cfg_bool(t, "nw_hud_corners", false);

  const bool has_lo = cfg_has(t, "nw_left_hud_packet_lo"), has_hi = cfg_has(t, "nw_left_hud_packet_hi");
  if (has_lo != has_hi) throw fail("nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together");
  if (has_lo) {
    cfg.ws_nw_left_hud_packet_lo = cfg_require_hex(t, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
    cfg.ws_nw_left_hud_packet_hi = cfg_require_hex(t, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
    // Equal bounds count as empty: lo 0x1000 with hi 0x1000 is refused.
    if (cfg.ws_nw_left_hud_packet_lo >= cfg.ws_nw_left_hud_packet_hi)
      throw fail("nw_left_hud_packet range is empty or reversed");
  }

  cfg.ws_nw_backdrop = cfg_bool(t, "nw_backdrop", false);
  cfg.ws_clear_reveal = cfg_bool(t, "clear_reveal", false);
  cfg.ws_nw_flat_backdrop = cfg_bool(t, "nw_flat_backdrop", false);
  cfg.ws_nw_phase_backdrop = cfg_bool(t, "nw_phase_backdrop", false);
  cfg.ws_nw_textured_edges = cfg_bool(t, "nw_textured_edges", false);
  const int64_t edge_scale = cfg_int(t, "nw_textured_edge_scale", 0);
  // Tested on the 64-bit value before the cast, since 4294967396 would otherwise narrow to 100 and
  // pass. Zero is allowed apart from the range, so 0 and 150 pass while 50 fails.
  if (edge_scale != 0 && (edge_scale < 100 || edge_scale > 400))
    throw fail("nw_textured_edge_scale must be 0 or in [100, 400]");
  cfg.ws_nw_textured_edge_scale = static_cast<int32_t>(edge_scale);
  cfg.ws_nw_full_mirror = cfg_bool(t, "nw_full_mirror", false);

  read_signed_x_bounds(t, path, cfg);

  cfg.ws_offer = cfg_bool(t, "offer", true);
  cfg.ws_offer_ultrawide = cfg_bool(t, "offer_ultrawide", false);
  cfg.ws_adaptive_view = cfg_bool(t, "adaptive_view", false);
}

}  // namespace TovrikV4
