// The [widescreen.cull] table of game.toml: the instruction sites at which the widescreen engine widens the
// title's own cull tests, checked instruction by instruction. The sxy folds and the aspect cone have their own
// file. Called by load_game_config on the main thread, after the top-level [widescreen] keys.
#include "config/config_read.h"
#include "config/game_sections.h"
#include "config/game_ws_cull_parts.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>

namespace TovrikV4 {

// The widescreen engine's fixed site tables hold 256 entries each.
static constexpr size_t kMaxMaskedRejectSites = 256;
// The size checks use these constants, but their error texts spell out 256, so a changed limit
// needs its message changed too.
static constexpr size_t kMaxPackedXSites = 256;

static uint32_t op_of(uint32_t w) { return w >> 26; }
static uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
static uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
static uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
// SLT or SLTU (funct 0x2A/0x2B under SPECIAL); shift amount and registers are free.
static bool is_slt_or_sltu(uint32_t w) { return (w & 0xFC00003Eu) == 0x2Au; }

// The mask test leaves out opcode bit 28, the one bit in which opcodes 1 and 5 differ, so one
// comparison covers both branches. 0x14400005 (BNE $2,$zero) and 0x04400005 (BLTZ $2) both reduce
// to 0x04000000, while BGEZ has rt 1 and fails. rs must not be $zero because neither branch could
// then ever be taken.
static void read_masked_reject(const toml::value& t, GameConfig& cfg) {
  std::set<uint32_t> seen;
  for (const toml::value* e : cfg_table_array(t, "masked_reject")) {
    WidescreenMaskedRejectSite s;
    s.address = cfg_require_hex(*e, "address", "widescreen.cull.masked_reject.address");
    s.expected = cfg_require_hex(*e, "expected", "widescreen.cull.masked_reject.expected");
    s.reject_mask = cfg_require_hex(*e, "reject_mask", "widescreen.cull.masked_reject.reject_mask");
    // BLTZ rs (REGIMM, rt 0) or BNE rs,$zero (op 5, rt 0).
    if ((s.address & 3u) != 0 || (s.expected & 0xEC1F0000u) != 0x04000000u || rs_of(s.expected) == 0 ||
        s.reject_mask == 0)
      throw std::runtime_error("masked_reject needs aligned BNE reg,zero or BLTZ reg and nonzero reject_mask");
    if (!seen.insert(phys_addr(s.address)).second) throw std::runtime_error("duplicate masked_reject address");
    cfg.ws_cull_masked_reject.push_back(s);
    // Checked after the push, so the 256th entry is accepted and the 257th throws.
    if (cfg.ws_cull_masked_reject.size() > kMaxMaskedRejectSites)
      throw std::runtime_error("masked_reject supports at most 256 sites");
  }
}

// Takes the register form of SLTU alone, unlike read_keep and read_scale, which also accept SLT.
static void read_packed_x(const toml::value& t, GameConfig& cfg) {
  std::set<uint32_t> seen;
  for (const toml::value* e : cfg_table_array(t, "packed_x")) {
    WidescreenPackedXSite s;
    s.address = cfg_require_hex(*e, "address", "widescreen.cull.packed_x.address");
    s.expected = cfg_require_hex(*e, "expected", "widescreen.cull.packed_x.expected");
    // The mask keeps the opcode, shift amount and function bits. 0x0064102B (SLTU $2,$3,$4)
    // reduces to 0x2B and passes; the SLT word 0x0064102A reduces to 0x2A and fails.
    if ((s.address & 3u) != 0 || (s.expected & 0xFC0007FFu) != 0x2Bu || rd_of(s.expected) == 0 ||
        rs_of(s.expected) == 0 || rt_of(s.expected) == 0)
      throw std::runtime_error("packed_x needs aligned SLTU rd,rs,rt with nonzero registers");
    if (!seen.insert(phys_addr(s.address)).second) throw std::runtime_error("duplicate packed_x address");
    cfg.ws_cull_packed_x.push_back(s);
    if (cfg.ws_cull_packed_x.size() > kMaxPackedXSites) throw std::runtime_error("packed_x supports at most 256 sites");
  }
}

// Each entry pairs one set-on-less-than instruction with a fixed result. Both register and
// immediate forms are allowed, as each of them writes a single 0 or 1 to its destination.
static void read_keep(const toml::value& t, const std::string& path, GameConfig& cfg) {
  std::set<uint32_t> seen;
  for (const toml::value* e : cfg_table_array(t, "keep")) {
    WidescreenCullKeepSite s;
    s.address = cfg_require_hex(*e, "address", "widescreen.cull.keep.address");
    s.expected = cfg_require_hex(*e, "expected", "widescreen.cull.keep.expected");
    const int64_t result = cfg_require_int(*e, "result");
    const uint32_t op = op_of(s.expected);
    if (op != 0x0A && op != 0x0B && !is_slt_or_sltu(s.expected))
      throw std::runtime_error(fmt::format("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", path));
    // The cast folds both bounds into one comparison: -1 becomes the largest 64-bit value and is
    // refused along with 2 and above.
    if (static_cast<uint64_t>(result) > 1)
      throw std::runtime_error(fmt::format("{}: [[widescreen.cull.keep]] result must be 0 or 1", path));
    s.result = static_cast<uint32_t>(result);
    if (!seen.insert(phys_addr(s.address)).second)
      throw std::runtime_error(fmt::format("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", path, s.address));
    cfg.ws_cull_keep.push_back(s);
  }
}

// Besides the site, each entry names which of the two compared registers is meant, stored as 0 for
// rs and 1 for rt, and a half extent.
static void read_scale(const toml::value& t, const std::string& path, GameConfig& cfg) {
  std::set<uint32_t> seen;
  for (const toml::value* e : cfg_table_array(t, "scale")) {
    WidescreenCullScaleSite s;
    s.address = cfg_require_hex(*e, "address", "widescreen.cull.scale.address");
    s.expected = cfg_require_hex(*e, "expected", "widescreen.cull.scale.expected");
    const std::string operand = cfg_require_string(*e, "operand");
    if (operand == "rs")
      s.operand = 0;
    else if (operand == "rt")
      s.operand = 1;
    else
      throw std::runtime_error(fmt::format("{}: [[widescreen.cull.scale]] operand must be rs or rt", path));
    const int64_t half = cfg_require_int(*e, "half_extent");
    // The range is tested before the cast to 32 bits, so an oversized value cannot wrap into
    // 1..1024.
    if (half < 1 || half > 1024)
      throw std::runtime_error(fmt::format("{}: [[widescreen.cull.scale]] half_extent must be 1..1024", path));
    s.half_extent = static_cast<uint32_t>(half);
    // The immediate forms are refused here: in SLTI and SLTIU the rt field is the destination, so
    // "rt" would not name a compared value.
    if (!is_slt_or_sltu(s.expected))
      throw std::runtime_error(fmt::format("{}: [[widescreen.cull.scale]] expected must be SLT/SLTU", path));
    if (!seen.insert(phys_addr(s.address)).second)
      throw std::runtime_error(
          fmt::format("{}: duplicate [[widescreen.cull.scale]] address 0x{:08X}", path, s.address));
    cfg.ws_cull_scale.push_back(s);
  }
}

// Accepts instructions that load a small positive constant. 0x24040100 has op 9, rs 0 and
// immediate 256, so it passes.
static void read_angle(const toml::value& t, const std::string& path, GameConfig& cfg) {
  std::set<uint32_t> seen;
  for (const toml::value* e : cfg_table_array(t, "angle")) {
    WidescreenAngleSite s;
    s.address = cfg_require_hex(*e, "address", "widescreen.cull.angle.address");
    s.expected = cfg_require_hex(*e, "expected", "widescreen.cull.angle.expected");
    const uint32_t op = op_of(s.expected), imm = s.expected & 0xFFFFu;
    // imm is taken unsigned, so a negative immediate such as 0xFFFF reads as 65535 and falls
    // outside the range.
    if ((op != 0x08 && op != 0x09) || rs_of(s.expected) != 0 || imm < 1 || imm > 1023)
      throw std::runtime_error(fmt::format(
          "{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]", path));
    if ((s.address & 3u) != 0)
      throw std::runtime_error(fmt::format("{}: cull-angle address 0x{:08X} is not instruction-aligned", path, s.address));
    if (!seen.insert(phys_addr(s.address)).second)
      throw std::runtime_error(fmt::format("{}: duplicate cull-angle address 0x{:08X}", path, s.address));
    cfg.ws_cull_angle.push_back(s);
  }
}

// Reads the plain address lists first, then the entry tables with their own checks, and last the
// pixel guards and screen immediates. The lists in cfg are appended to, so calling this twice on
// the same cfg would repeat their entries.
void read_game_widescreen_cull(const GameTomlSource& src, GameConfig& cfg) {
  const toml::value* ws = cfg_table(src.root, "widescreen");
  if (!ws) return;
  const toml::value* cull = cfg_table(*ws, "cull");
  if (!cull) return;
  const toml::value& t = *cull;
  const std::string& path = src.path_text;

  // Pairs a TOML key with the GameConfig member that receives it, so a further plain list needs
  // one more row and no new code. The pointer to member is bound to cfg in the loop below.
  struct PlainList {
    const char* key;
    std::vector<uint32_t> GameConfig::*list;
  };
  static const PlainList kPlainLists[] = {
      {"bias_sites", &GameConfig::ws_cull_bias_sites},
      {"bias_lower_sites", &GameConfig::ws_cull_bias_lower_sites},
      {"range_sites", &GameConfig::ws_cull_range_sites},
      {"a1_sites", &GameConfig::ws_cull_a1_sites},
      {"screen_x_sites", &GameConfig::ws_cull_screen_x_sites},
      {"slti_sites", &GameConfig::ws_cull_slti_sites},
      {"slti_lower_sites", &GameConfig::ws_cull_slti_lower_sites},
      {"bltz_sites", &GameConfig::ws_cull_bltz_sites},
      {"negsub_sites", &GameConfig::ws_cull_negsub_sites},
      {"vxrange_sites", &GameConfig::ws_cull_vxrange_sites},
      {"depth_sites", &GameConfig::ws_cull_depth_sites},
      {"plane_nx_sites", &GameConfig::ws_cull_plane_nx_sites},
      {"xclip_load_sites", &GameConfig::ws_cull_xclip_load_sites},
      {"nclip_keep_sites", &GameConfig::ws_cull_nclip_keep_sites},
      {"nclip_exact_sites", &GameConfig::ws_cull_nclip_exact_sites},
      {"branch_keep_sites", &GameConfig::ws_cull_branch_keep_sites},
      {"bgez_sites", &GameConfig::ws_cull_bgez_sites},
      {"clip_edge_x_load_sites", &GameConfig::ws_cull_clip_edge_x_load_sites},
  };
  for (const PlainList& l : kPlainLists)
    read_cull_site_list(t, l.key, cfg.*l.list);

  // An absent key leaves the width already in cfg; a present one must lie in 1..1024.
  if (cfg_has(t, "clip_edge_width")) {
    const int64_t w = cfg_require_int(t, "clip_edge_width");
    if (w < 1 || w > 1024)
      throw std::runtime_error(fmt::format("{}: [widescreen.cull] clip_edge_width must be 1..1024", path));
    cfg.ws_cull_clip_edge_width = static_cast<uint32_t>(w);
  }

  read_masked_reject(t, cfg);
  read_packed_x(t, cfg);
  read_keep(t, path, cfg);
  // One set serves the whole loop, because an address may not be shared between two sxy entries
  // either. parse_sxy_cull_site adds each entry's AND and branch addresses to it.
  std::set<uint32_t> sxy_used;
  for (const toml::value* e : cfg_table_array(t, "sxy")) {
    cfg.ws_cull_sxy.push_back(parse_sxy_cull_site(*e, path, sxy_used));
    if (cfg.ws_cull_sxy.size() > kMaxSxyCullSites)
      throw std::runtime_error(fmt::format("{}: [[widescreen.cull.sxy]] supports at most 64 sites", path));
  }
  read_scale(t, path, cfg);
  read_angle(t, path, cfg);
  // Uses cfg_find and passes on the value it finds; read_aspect_cone then checks the keys inside.
  if (const toml::value* cone = cfg_find(t, "aspect_cone")) read_aspect_cone(*cone, path, cfg);

  const int64_t guard = cfg_int(t, "guard_pixels", 0);
  // A negative guard turns into a huge unsigned value, so this one test also enforces the lower
  // bound.
  if (static_cast<uint64_t>(guard) > 256)
    throw std::runtime_error(fmt::format("{}: [widescreen.cull] guard_pixels must be in [0, 256]", path));
  cfg.ws_cull_guard_pixels = static_cast<uint32_t>(guard);
  const int64_t activation = cfg_int(t, "activation_guard_pixels", 0);
  if (static_cast<uint64_t>(activation) > 256)
    throw std::runtime_error(fmt::format("{}: [widescreen.cull] activation_guard_pixels must be in [0, 256]", path));
  cfg.ws_cull_activation_guard_pixels = static_cast<uint32_t>(activation);

  // A present list replaces the default immediates, an empty one included.
  if (cfg_has(t, "screen_w_imms")) {
    // read_cull_site_list appends, so without this clear the default immediates would stay in
    // front of the title's own.
    cfg.ws_screen_w_imms.clear();
    read_cull_site_list(t, "screen_w_imms", cfg.ws_screen_w_imms);
  }
  if (cfg_has(t, "screen_h_imms")) {
    cfg.ws_screen_h_imms.clear();
    read_cull_site_list(t, "screen_h_imms", cfg.ws_screen_h_imms);
  }
  cfg.ws_auto_screen_x = cfg_bool(t, "auto_screen_x", false);
  cfg.ws_auto_backdrop = cfg_bool(t, "auto_backdrop", false);
}

void read_cull_site_list(const toml::value& table, const std::string& key, std::vector<uint32_t>& list) {
  cfg_append_hex_list(table, key, "widescreen.cull." + key, list);
}

}  // namespace TovrikV4
