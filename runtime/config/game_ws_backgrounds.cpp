// The [widescreen.bg2d], [widescreen.backdrop] and [widescreen.dome] tables of game.toml: the title's scrolling
// 2D background layers, backdrop x stores and sky-dome projection calls that a wider picture must extend.
// Called by load_game_config on the main thread, after [widescreen.cull].
#include "config/config_read.h"
#include "config/game_sections.h"

#include <fmt/format.h>

#include <stdexcept>

namespace TovrikV4 {

static uint32_t read_bg2d_hex(const toml::value& t, const std::string& key) {
  return cfg_hex(t, key, "widescreen.bg2d." + key, 0);
}

// Absent: the caller's default, untested. Present: 1..0xFFFFFFFF.
static uint32_t read_bg2d_positive(const toml::value& t, const std::string& key, uint32_t fallback) {
  if (!cfg_has(t, key)) return fallback;
  const int64_t v = cfg_require_int(t, key);
  if (v < 1 || v > 0xFFFFFFFFll)
    throw std::runtime_error(fmt::format("widescreen.bg2d.{} must be a positive 32-bit integer", key));
  return static_cast<uint32_t>(v);
}

static void read_bg2d(const toml::value& t, WidescreenBg2dConfig& b) {
  b.count_site = read_bg2d_hex(t, "count_site");
  b.startcol_site = read_bg2d_hex(t, "startcol_site");
  b.startx_site = read_bg2d_hex(t, "startx_site");
  b.stream_left_site = read_bg2d_hex(t, "stream_left_site");
  b.stream_right_site = read_bg2d_hex(t, "stream_right_site");
  b.bufbase_site = read_bg2d_hex(t, "bufbase_site");
  b.cap_site = read_bg2d_hex(t, "cap_site");
  // Present addresses replace their defaults, an explicit zero included.
  b.layer_base = cfg_hex(t, "layer_base", "widescreen.bg2d.layer_base", b.layer_base);
  b.ring_base = cfg_hex(t, "ring_base", "widescreen.bg2d.ring_base", b.ring_base);
  b.map_size_addr = cfg_hex(t, "map_size_addr", "widescreen.bg2d.map_size_addr", b.map_size_addr);
  b.layer_stride_addr = cfg_hex(t, "layer_stride_addr", "widescreen.bg2d.layer_stride_addr", b.layer_stride_addr);
  b.ring_cols = read_bg2d_positive(t, "ring_cols", 64);
  b.layer_count = read_bg2d_positive(t, "layer_count", 3);
  b.layer_struct_stride = read_bg2d_positive(t, "layer_struct_stride", 84);
  b.packet_cap = read_bg2d_positive(t, "packet_cap", 1000);
  // The engine indexes the ring with a mask.
  if (b.ring_cols & (b.ring_cols - 1)) throw std::runtime_error("widescreen.bg2d.ring_cols must be a power of two");
  b.init_func = read_bg2d_hex(t, "init_func");
}

void read_game_widescreen_backgrounds(const GameTomlSource& src, GameConfig& cfg) {
  const toml::value* ws = cfg_table(src.root, "widescreen");
  if (!ws) return;
  if (const toml::value* bg = cfg_table(*ws, "bg2d")) read_bg2d(*bg, cfg.ws_bg2d);
  if (const toml::value* bd = cfg_table(*ws, "backdrop")) {
    cfg_append_hex_list(*bd, "x_sites", "widescreen.backdrop.x_sites", cfg.ws_backdrop_x_sites);
    cfg_append_hex_list(*bd, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs", cfg.ws_backdrop_unsquash_funcs);
  }
  if (const toml::value* dome = cfg_table(*ws, "dome"))
    cfg_append_hex_list(*dome, "call_sites", "widescreen.dome.call_sites", cfg.ws_dome_call_sites);
}

}  // namespace TovrikV4
