// The code-generation tables of game.toml: [recompiler] with its [[recompiler.patch]] entries, the game-side
// [video] switch, [data_shards] and the guest function and site lists that change generated code.
// Called by load_game_config on the main thread, after [netplay].
#include "config/config_read.h"
#include "config/game_sections.h"
#include "platform/plat_file.h"

#include <fmt/format.h>

#include <set>
#include <stdexcept>

namespace TovrikV4 {

// Fills the code-generation part of cfg in two passes over the parsed root. The first pass insists
// on a [recompiler] table, resolves its paths against cfg.project_root, which must therefore be
// set beforehand, and appends the checked patches. The second pass reads the lists and
// dereferences the same table without a null test, so it relies on the first having run and not
// thrown. A refused value ends the load by exception, leaving whatever was already stored in cfg.
void read_game_recompiler(const GameTomlSource& src, GameConfig& cfg) {
  const toml::value* rc = cfg_table(src.root, "recompiler");
  if (!rc) throw std::runtime_error(fmt::format("{}: missing [recompiler] block", src.path_text));
  const toml::value& t = *rc;

  if (!cfg_has(t, "seeds")) throw std::runtime_error(fmt::format("{}: [recompiler] missing 'seeds' field", src.path_text));
  cfg.recompiler_seeds = cfg_resolve(cfg.project_root, cfg_require_string(t, "seeds"));
  // Both BIOS paths are optional: an absent key leaves the field as cfg already had it.
  if (cfg_has(t, "bios_thunks")) cfg.recompiler_bios_thunks = cfg_resolve(cfg.project_root, cfg_require_string(t, "bios_thunks"));
  if (cfg_has(t, "bios_config")) cfg.recompiler_bios_config = cfg_resolve(cfg.project_root, cfg_require_string(t, "bios_config"));
  cfg.recompiler_out_dir = cfg_resolve(cfg.project_root, cfg_string(t, "out_dir", "generated"));
  cfg.recompiler_strict = cfg_bool(t, "strict", true);
  cfg.recompiler_discovery = cfg_string(t, "discovery", "whole-image");
  if (cfg.recompiler_discovery != "whole-image" && cfg.recompiler_discovery != "reachable")
    throw std::runtime_error(
        fmt::format("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", src.path_text));
  // The fallback takes just the file name of the executable text, so "disc/GAME.EXE" hands
  // "GAME.EXE" to derive_out_stem.
  if (cfg_has(t, "out_stem"))
    cfg.recompiler_out_stem = cfg_require_string(t, "out_stem");
  else
    cfg.recompiler_out_stem = derive_out_stem(plat_path_to_utf8(plat_path_from_utf8(src.exe_text).filename()));

  // Ids and physical addresses are tracked separately, since two differently named patches could
  // still hit one word. 0x80010000 and 0xA0010000 both name physical 0x00010000, so the second is
  // refused.
  std::set<std::string> seen_ids;
  std::set<uint32_t> seen_phys;
  for (const toml::value* entry : cfg_table_array(t, "patch")) {
    const toml::value& e = *entry;
    RecompilerPatch p;
    p.id = cfg_require_string(e, "id");
    p.address = cfg_require_hex(e, "address", "recompiler.patch.address");
    p.expected = cfg_require_hex(e, "expected", "recompiler.patch.expected");
    p.replacement = cfg_require_hex(e, "replacement", "recompiler.patch.replacement");
    p.note = cfg_string(e, "note");
    // Tested before the later checks, whose messages identify the patch by its id.
    if (p.id.empty()) throw std::runtime_error("recompiler.patch.id must not be empty");
    if ((p.address & 3u) != 0)
      throw std::runtime_error(fmt::format("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned",
                                           src.path_text, p.id, p.address));
    if (!seen_ids.insert(p.id).second)
      throw std::runtime_error(fmt::format("{}: duplicate [[recompiler.patch]] id '{}'", src.path_text, p.id));
    if (!seen_phys.insert(phys_addr(p.address)).second)
      throw std::runtime_error(
          fmt::format("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)",
                      src.path_text, phys_addr(p.address)));
    cfg.recompiler_patches.push_back(std::move(p));
  }
}

void read_game_codegen_lists(const GameTomlSource& src, GameConfig& cfg) {
  // Without a [video] table the field keeps its earlier value; with the table but no key it
  // becomes false.
  if (const toml::value* video = cfg_table(src.root, "video"))
    cfg.video_offer_vulkan = cfg_bool(*video, "offer_vulkan", false);
  if (const toml::value* shards = cfg_table(src.root, "data_shards"))
    cfg.data_shard_funcs = cfg_hex_list(*shards, "funcs", "data_shards.funcs");

  const toml::value& t = *cfg_table(src.root, "recompiler");
  cfg.mod_instruction_sites = cfg_hex_list(t, "mod_instruction_sites", "recompiler.mod_instruction_sites");
  // The mask leaves out bits 29 to 31, so cached and uncached aliases both pass. 0x807FFFFC is the
  // last word accepted in its segment; 0x80800000 sets bit 23 and is refused.
  for (uint32_t site : cfg.mod_instruction_sites)
    // Word-aligned, below KSEG2, and inside the first 8 MiB of physical memory (main RAM).
    if (site > 0xBFFFFFFFu || (site & 0x1F800003u) != 0)
      throw std::runtime_error("mod instruction site must be aligned main RAM");
  cfg.mod_function_entry_funcs = cfg_hex_list(t, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs");
  cfg.hot_funcs = cfg_hex_list(t, "hot_funcs", "recompiler.hot_funcs");
  cfg.load_charge_batch = cfg_bool(t, "load_charge_batch", false);
  cfg.load_charge_batch_funcs = cfg_hex_list(t, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs");
  // Has to follow the hot_funcs read above, because it copies that list. A non-empty list of its
  // own wins, and with the switch off nothing is copied.
  if (cfg.load_charge_batch && cfg.load_charge_batch_funcs.empty()) cfg.load_charge_batch_funcs = cfg.hot_funcs;
}

}  // namespace TovrikV4
