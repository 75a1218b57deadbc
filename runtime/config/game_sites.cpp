// The closing tables of game.toml: [[draw_distance.clamp]] register caps, the [quality] refusal and the
// [[mod_immediate.sites]] swappable immediates; with the instruction checks the mod runtime shares.
// Called by load_game_config on the main thread, after the runtime block.
#include "config/config_read.h"
#include "config/game_sections.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>
#include <utility>

namespace TovrikV4 {

// Decodes MIPS instruction words to decide whether a configured site can be used, and loads two
// lists of such sites into cfg. Each entry is built as a local record, checked, and appended only
// once it passes, so a throw leaves the earlier entries in place but not the bad one. The checks
// judge the expected word written in the file and do not look at guest memory. An absent table is
// skipped.
bool draw_distance_clamp_reads(uint32_t word, uint32_t reg) {
  if (reg < 1 || reg > 31) return false;
  // For 0x28420140 this gives op 0x0A (SLTI), rs 2 and rt 2, so the next line answers true for reg
  // 2. In these immediate forms rt is the destination and does not count as a read.
  const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, funct = word & 0x3F;
  if (op >= 0x08 && op <= 0x0E) return rs == reg;  // ADDI..XORI; LUI reads no register
  if (op != 0) return false;
  switch (funct) {
    // Constant shifts take their amount from the word itself, leaving rt as the one source. A NOP
    // (word 0) is SLL with rt 0, which cannot match because reg is at least 1.
    case 0x00: case 0x02: case 0x03:  // SLL, SRL, SRA
      return rt == reg;
    case 0x04: case 0x06: case 0x07:  // SLLV, SRLV, SRAV
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:  // ADD..NOR
    case 0x2A: case 0x2B:  // SLT, SLTU
      return rs == reg || rt == reg;
    // JR and MULT also read registers, but are not among the accepted ALU forms.
    default:
      return false;
  }
}

// Returns the first problem found, or an empty string when the site is acceptable. The text
// carries no path or address; the reader below adds them.
std::string mod_immediate_site_error(const ModImmediateSite& site) {
  if (site.address & 3u) return "address is not instruction-aligned";
  // Both tests are needed: 0xC0010000 passes the mask and is caught by the upper bound, while
  // 0x80800000 is caught by the mask.
  if ((site.address & 0x1F800000u) != 0 || site.address >= 0xC0000000u) return "address is not main RAM";
  const uint32_t op = site.expected >> 26;
  // LUI counts here, unlike in the clamp check, because what matters is that the word has a 16-bit
  // immediate, not that it reads a register.
  const bool alu = op >= 0x08 && op <= 0x0F;  // ADDI..LUI
  const bool mem = (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B);  // LB..LWR, SB..SW
  if (!alu && !mem) return "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)";
  if (site.group >= 64) return "group must be 0..63";
  if (site.values.empty()) return "values must list at least one immediate";
  if (site.values.size() > 15) return "at most 15 values";
  return {};
}

static void read_draw_distance(const GameTomlSource& src, GameConfig& cfg) {
  const toml::value* dd = cfg_table(src.root, "draw_distance");
  if (!dd) return;
  const std::string& path = src.path_text;
  std::set<uint32_t> seen;
  for (const toml::value* e : cfg_table_array(*dd, "clamp")) {
    DrawDistanceClampSite s;
    s.address = cfg_require_hex(*e, "address", "draw_distance.clamp.address");
    s.expected = cfg_require_hex(*e, "expected", "draw_distance.clamp.expected");
    // Both numbers stay 64-bit until their ranges are checked; narrowing first would turn a reg of
    // 4294967297 into 1.
    const int64_t reg = cfg_require_int(*e, "reg");
    const int64_t max = cfg_require_int(*e, "max");
    if (s.address & 3u)
      throw std::runtime_error(
          fmt::format("{}: draw-distance clamp address 0x{:08X} is not instruction-aligned", path, s.address));
    // Dropping the top three bits makes aliases collide: 0x80012340 and 0xA0012340 both become
    // 0x00012340.
    if (!seen.insert(s.address & 0x1FFFFFFCu).second)
      throw std::runtime_error(fmt::format("{}: duplicate draw-distance clamp address 0x{:08X}", path, s.address));
    if (reg < 1 || reg > 31)
      throw std::runtime_error(fmt::format("{}: draw-distance clamp at 0x{:08X}: reg must be 1..31", path, s.address));
    // The cap is signed, so 0x80000000 written as a positive number (2147483648) is refused while
    // -2147483648 is accepted.
    if (max < INT32_MIN || max > INT32_MAX)
      throw std::runtime_error(
          fmt::format("{}: draw-distance clamp at 0x{:08X}: max is not a signed 32-bit value", path, s.address));
    s.reg = static_cast<uint32_t>(reg);
    s.max = static_cast<int32_t>(max);
    if (!draw_distance_clamp_reads(s.expected, s.reg))
      throw std::runtime_error(
          fmt::format("{}: draw-distance clamp at 0x{:08X}: expected 0x{:08X} must be an ALU instruction that reads reg {}",
                      path, s.address, s.expected, s.reg));
    cfg.draw_distance_clamps.push_back(s);
  }
}

static void read_mod_immediates(const GameTomlSource& src, GameConfig& cfg) {
  const toml::value* mi = cfg_table(src.root, "mod_immediate");
  if (!mi) return;
  const std::string& path = src.path_text;
  // Keyed by address and expected word together, so one address may appear again with a different
  // expected word, which the clamp list does not allow.
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (const toml::value* e : cfg_table_array(*mi, "sites")) {
    ModImmediateSite s;
    s.address = cfg_require_hex(*e, "address", "mod_immediate.sites.address");
    s.expected = cfg_require_hex(*e, "expected", "mod_immediate.sites.expected");
    // A group beyond 32 bits must not wrap into 0..63: it is held as an out-of-range group and refused below.
    const int64_t group = cfg_require_int(*e, "group");
    s.group = group < 0 || group > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(group);
    for (const toml::value& v : cfg_require(*e, "values").as_array()) {
      const int64_t imm = static_cast<int64_t>(v.as_integer());
      if (imm < -32768 || imm > 65535)
        throw std::runtime_error(
            fmt::format("{}: mod_immediate site 0x{:08X}: value {} does not fit 16 bits", path, s.address, imm));
      // Signed and unsigned spellings share one bit pattern: -1 and 65535 are both stored as
      // 0xFFFF.
      s.values.push_back(static_cast<uint16_t>(imm & 0xFFFF));
    }
    // Runs after the values are gathered because it also checks their count, from 1 to 15.
    const std::string problem = mod_immediate_site_error(s);
    if (!problem.empty())
      throw std::runtime_error(fmt::format("{}: mod_immediate site 0x{:08X}: {}", path, s.address, problem));
    if (!seen.insert({phys_addr(s.address), s.expected}).second)
      throw std::runtime_error(fmt::format("{}: duplicate mod_immediate site 0x{:08X}", path, s.address));
    cfg.mod_immediate_sites.push_back(std::move(s));
  }
}

void read_game_closing_tables(const GameTomlSource& src, GameConfig& cfg) {
  read_draw_distance(src, cfg);
  // Presence of the key is enough, so even an empty [quality] table stops the load.
  if (cfg_has(src.root, "quality"))
    throw std::runtime_error(fmt::format(
        "{}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the title's [video] "
        "keys are its only look, and players adjust it through the built-in CRT Filter and Image Filtering mods, "
        "docs/config_schema.md)",
        src.path_text));
  read_mod_immediates(src, cfg);
}

}  // namespace TovrikV4
