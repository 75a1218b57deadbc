// The [netplay] table of game.toml: disc requirements of a session and the shared-screen local viewport.
// Called by load_game_config on the main thread, right after the identity block.
#include "config/config_read.h"
#include "config/game_sections.h"

#include <fmt/format.h>

#include <cstdint>
#include <set>
#include <stdexcept>

namespace TovrikV4 {

// At most 16 rewritten width loads: the widescreen engine keeps a fixed table of that size.
static constexpr size_t kMaxViewportWidthSites = 16;

static bool is_sha256_hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

static std::runtime_error netplay_error(const std::string& text) { return std::runtime_error("[netplay] " + text); }

void read_game_netplay(const GameTomlSource& src, GameConfig& cfg) {
  const toml::value* np = cfg_table(src.root, "netplay");
  if (!np) return;
  const toml::value& t = *np;

  cfg.netplay_content_negotiation = cfg_bool(t, "content_negotiation", false);
  cfg.netplay_require_cue = cfg_bool(t, "require_cue", false);
  // A disc holds 1..99 tracks and 0 asks for any; a negative count or one that only fits after narrowing to 32
  // bits is a mistake, which would otherwise switch the check off or check the wrong number.
  const int64_t tracks = cfg_int(t, "required_tracks", 0);
  if (tracks < 0 || tracks > 99)
    throw netplay_error(fmt::format("required_tracks out of range (0..99): {}", tracks));
  cfg.netplay_required_tracks = static_cast<int32_t>(tracks);
  // Present means checked: an explicit 0 is a real requirement.
  cfg.netplay_check_leadout = cfg_has(t, "required_leadout_lba");
  const int64_t leadout = cfg_int(t, "required_leadout_lba", 0);
  if (leadout < 0 || leadout > int64_t(UINT32_MAX))
    throw netplay_error(fmt::format("required_leadout_lba out of range (0..4294967295): {}", leadout));
  cfg.netplay_required_leadout_lba = static_cast<uint32_t>(leadout);
  // A TOC fingerprint is a SHA-256 in hex; any other text can never match a disc.
  cfg.netplay_required_disc_fp = ascii_lower(cfg_string(t, "required_disc_fp"));
  if (!cfg.netplay_required_disc_fp.empty() && !is_sha256_hex(cfg.netplay_required_disc_fp))
    throw netplay_error(fmt::format("required_disc_fp requires 64 hexadecimal characters, got '{}'",
                                    cfg.netplay_required_disc_fp));
  for (std::string& fp : cfg_string_list(t, "required_disc_fps")) {
    fp = ascii_lower(std::move(fp));
    // Empty entries stand for discs without a fingerprint of their own.
    if (!fp.empty() && !is_sha256_hex(fp))
      throw netplay_error(fmt::format("required_disc_fps requires 64 hexadecimal characters per entry, got '{}'", fp));
    cfg.netplay_required_disc_fps.push_back(std::move(fp));
  }

  cfg.netplay_local_viewport = ascii_lower(cfg_string(t, "local_viewport"));
  if (!cfg.netplay_local_viewport.empty() && cfg.netplay_local_viewport != "vertical_split")
    throw netplay_error(fmt::format("local_viewport must be \"vertical_split\", got '{}'", cfg.netplay_local_viewport));
  const bool viewport_on = !cfg.netplay_local_viewport.empty();

  cfg.netplay_local_viewport_aspect = ascii_lower(cfg_string(t, "local_viewport_aspect"));
  const std::string& aspect = cfg.netplay_local_viewport_aspect;
  if (!aspect.empty()) {
    if (aspect != "16:9" && aspect != "21:9" && aspect != "fixed" && aspect != "adaptive")
      throw netplay_error(fmt::format(
          "local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '{}'", aspect));
    if (!viewport_on) throw netplay_error("local_viewport_aspect requires local_viewport");
  }

  cfg.netplay_local_viewport_width_sites =
      cfg_hex_list(t, "local_viewport_width_sites", "netplay.local_viewport_width_sites");

  if (cfg_has(t, "local_viewport_renderer")) {
    cfg.netplay_local_viewport_renderer = ascii_lower(cfg_require_string(t, "local_viewport_renderer"));
    const std::string& r = cfg.netplay_local_viewport_renderer;
    if (r != "projection" && r != "native_wide")
      throw netplay_error(fmt::format("local_viewport_renderer must be \"native_wide\" or \"projection\", got '{}'", r));
    if (!viewport_on) throw netplay_error("local_viewport_renderer requires local_viewport");
  }

  const std::vector<uint32_t>& sites = cfg.netplay_local_viewport_width_sites;
  if (!sites.empty()) {
    if (cfg.netplay_local_viewport_renderer != "projection")
      throw netplay_error("local_viewport_width_sites requires projection renderer");
    if (sites.size() > kMaxViewportWidthSites)
      throw netplay_error("local_viewport_width_sites supports at most 16 sites");
    std::set<uint32_t> seen;
    for (uint32_t site : sites) {
      const uint32_t word = site & 0x1FFFFFFCu;
      if ((site & 3u) != 0 || word >= 0x800000u)
        throw netplay_error("local_viewport_width_sites requires aligned main RAM addresses");
      if (!seen.insert(word).second) throw netplay_error("duplicate local_viewport_width_sites address");
    }
  }

  const bool has_addr = cfg_has(t, "local_viewport_state_addr");
  const bool has_values = cfg_has(t, "local_viewport_state_values");
  if (has_addr != has_values)
    throw netplay_error("local_viewport_state_addr and local_viewport_state_values must be set together");
  if (has_addr) {
    if (!viewport_on) throw netplay_error("local_viewport_state_addr requires local_viewport");
    cfg.netplay_local_viewport_state_addr =
        cfg_require_hex(t, "local_viewport_state_addr", "netplay.local_viewport_state_addr");
    cfg.netplay_local_viewport_state_values =
        cfg_hex_list(t, "local_viewport_state_values", "netplay.local_viewport_state_values");
    if (cfg.netplay_local_viewport_state_values.empty())
      throw netplay_error("local_viewport_state_values must not be empty");
  }
}

}  // namespace TovrikV4
