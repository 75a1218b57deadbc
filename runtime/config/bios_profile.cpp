// The BIOS profile reader. Called by tools and tests on the main thread; keeps no state.
#include "config/bios_profile.h"

#include "config/config_helpers.h"
#include "config/config_read.h"
#include "disc/bios_lookup.h"
#include "platform/plat_file.h"

#include <fmt/format.h>

#include <stdexcept>

namespace fs = std::filesystem;

namespace TovrikV4 {

// A profile is a few kilobytes; the bound keeps a mistaken path (the ROM itself) from being parsed.
static constexpr size_t kMaxProfileBytes = 4u << 20;

// A table of 4-byte entries cannot hold more words than the 512 KiB ROM it is read from.
static constexpr int64_t kMaxVectorTableCount = (512 * 1024) / 4;

// Builds one entry of p.vectors. ram_addr is read first because both range errors below name the
// entry by it.
static BiosVectorTable read_vector(const toml::value& e, const std::string& path_text) {
  BiosVectorTable v;
  v.ram_addr = cfg_require_hex(e, "ram_addr", "bios_vectors.ram_addr");
  // Both were once narrowed to their low 32 bits, so 4294967295 became register -1 and counts wrapped.
  const int64_t reg = cfg_require_int(e, "index_reg");
  // The test runs on the full 64-bit value, so the cast that follows cannot change it. 0..31 are
  // the indices of the 32 MIPS general registers.
  if (reg < 0 || reg > 31)
    throw std::runtime_error(
        fmt::format("{}: bios_vectors 0x{:08X}: index_reg must be 0..31, got {}", path_text, v.ram_addr, reg));
  v.index_reg = static_cast<int32_t>(reg);
  v.table_rom_addr = cfg_require_hex(e, "table_rom_addr", "bios_vectors.table_rom_addr");
  const int64_t count = cfg_require_int(e, "table_count");
  // The limit works out to 524288 / 4 = 131072 and is itself accepted, as is 0, so an empty table
  // passes. Anything in that range fits the int32_t field.
  if (count < 0 || count > kMaxVectorTableCount)
    throw std::runtime_error(fmt::format("{}: bios_vectors 0x{:08X}: table_count must be 0..{}, got {}", path_text,
                                         v.ram_addr, kMaxVectorTableCount, count));
  v.table_count = static_cast<int32_t>(count);
  // Optional, unlike table_rom_addr: an entry without the key gets 0.
  v.table_ram_addr = cfg_hex(e, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
  return v;
}

static BiosAddrCopy read_copy(const toml::value& e, const std::string& path_text) {
  BiosAddrCopy c;
  c.name = cfg_require_string(e, "name");
  c.rom_lo = cfg_require_hex(e, "rom_lo", "address_model.copy.rom_lo");
  c.rom_hi = cfg_require_hex(e, "rom_hi", "address_model.copy.rom_hi");
  c.ram_lo = cfg_require_hex(e, "ram_lo", "address_model.copy.ram_lo");
  c.runtime_base = cfg_require_hex(e, "runtime_base", "address_model.copy.runtime_base");
  // Equal bounds pass; only a reversed pair is refused, such as rom_lo 0x1FC10000 with rom_hi
  // 0x1FC0FFFF.
  if (c.rom_lo > c.rom_hi)
    throw std::runtime_error(fmt::format("{}: address_model.copy '{}': rom_lo 0x{:08X} lies above rom_hi 0x{:08X}",
                                         path_text, c.name, c.rom_lo, c.rom_hi));
  const std::string key = cfg_require_string(e, "dispatch_key");
  // The match is exact, so "RAM" is refused too. Because every other spelling throws here, a false
  // dispatch_ram can only mean "rom".
  if (key != "ram" && key != "rom")
    throw std::runtime_error(fmt::format(
        "{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", path_text, c.name, key));
  c.dispatch_ram = key == "ram";
  c.kernel_bless = cfg_bool(e, "kernel_bless", false);
  return c;
}

static BiosInstallSlot read_slot(const toml::value& e, const std::string& path_text) {
  BiosInstallSlot s;
  s.ram_addr = cfg_require_hex(e, "ram_addr", "install_slots.ram_addr");
  // An omitted len means 16 bytes, the room of four MIPS instructions. Only a written 0 can reach
  // the error below.
  s.len = cfg_hex(e, "len", "install_slots.len", 16);
  if (s.len == 0)
    throw std::runtime_error(fmt::format("{}: install_slots 0x{:08X}: len must not be 0", path_text, s.ram_addr));
  // The text is stored as a number: jalr 0, fallthrough 1, none 2. Leaving the key out is the same
  // as writing "jalr", and an unknown word throws instead of falling back to it.
  const std::string resume = cfg_string(e, "resume", "jalr");
  if (resume == "jalr")
    s.resume = 0;
  else if (resume == "fallthrough")
    s.resume = 1;
  else if (resume == "none")
    s.resume = 2;
  else
    throw std::runtime_error(
        fmt::format("{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got '{}'",
                    path_text, s.ram_addr, resume));
  return s;
}

// Needs p.project_root already set, since seeds and out_dir are resolved against it. The tables
// are appended to p's vectors in file order, so p must start out empty.
static void read_recompiler(const toml::value& rc, const std::string& path_text, const std::string& image_text,
                            BiosProfile& p) {
  if (!cfg_has(rc, "seeds")) throw std::runtime_error(fmt::format("{}: [recompiler] missing 'seeds' field", path_text));
  p.seeds = cfg_resolve(p.project_root, cfg_require_string(rc, "seeds"));
  p.out_dir = cfg_resolve(p.project_root, cfg_string(rc, "out_dir", "generated"));
  p.strict = cfg_bool(rc, "strict", true);
  // A written out_stem is taken as it stands. Otherwise the stem comes from the last path
  // component of the image text in the profile: "bios/abc.bin" hands "abc.bin" to derive_out_stem.
  // The path that resolve_bios_rom returns plays no part, so the output name does not depend on
  // it.
  if (cfg_has(rc, "out_stem"))
    p.out_stem = cfg_require_string(rc, "out_stem");
  else
    p.out_stem = derive_out_stem(plat_path_to_utf8(plat_path_from_utf8(image_text).filename()));

  for (const toml::value* e : cfg_table_array(rc, "bios_vectors")) p.vectors.push_back(read_vector(*e, path_text));
  for (const toml::value* e : cfg_table_array(rc, "bios_aliases"))
    p.aliases.push_back({cfg_require_hex(*e, "ram_addr", "bios_aliases.ram_addr"),
                         cfg_require_hex(*e, "target_key", "bios_aliases.target_key")});
  // The block is optional, and its mask is only compared, never stored. 0x1FFFFFFF clears the top
  // three address bits, so 0xBFC00000 and 0x9FC00000 both become 0x1FC00000.
  if (const toml::value* am = cfg_table(rc, "address_model")) {
    // The generator masks addresses with exactly this value; a profile that says otherwise describes another model.
    if (cfg_has(*am, "normalize_mask") &&
        cfg_require_hex(*am, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu)
      throw std::runtime_error(fmt::format("{}: address_model.normalize_mask must be 0x1FFFFFFF", path_text));
    for (const toml::value* e : cfg_table_array(*am, "copy")) p.copies.push_back(read_copy(*e, path_text));
  }
  for (const toml::value* e : cfg_table_array(rc, "install_slots")) p.install_slots.push_back(read_slot(*e, path_text));
  // With the block present, a key left out gives 0. Without the block, both fields keep the values
  // BiosProfile starts with.
  if (const toml::value* ex = cfg_table(rc, "runtime_exports")) {
    p.shell_entry_phys = cfg_hex(*ex, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
    p.deliver_event_ret = cfg_hex(*ex, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
  }
}

// Everything read from the parsed profile, in the order of its tables.
static void read_document(const toml::value& root, const std::string& path_text, BiosProfile& p) {
  // Refused before any field is filled in, so runtime options placed here are reported and not
  // silently ignored.
  if (cfg_has(root, "runtime"))
    throw std::runtime_error(fmt::format(
        "{}: a BIOS profile has no [runtime] block — it describes an image, not a preference. Runtime options "
        "belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
        "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
        "kernel-call HLE tier.)",
        path_text));

  // [game] is looked at only when there is no [program]; the two are never merged.
  const toml::value* prog = cfg_table(root, "program");
  if (!prog) prog = cfg_table(root, "game");
  if (!prog) throw std::runtime_error(fmt::format("{}: missing [program] (or [game]) block", path_text));
  p.name = cfg_require_string(*prog, "name");
  p.id = cfg_string(*prog, "id");
  std::string image_text;
  // rom wins when both keys are present. The text is kept as written because read_recompiler may
  // derive the output stem from it.
  if (cfg_has(*prog, "rom"))
    image_text = cfg_require_string(*prog, "rom");
  else if (cfg_has(*prog, "exe"))
    image_text = cfg_require_string(*prog, "exe");
  else
    throw std::runtime_error(fmt::format("{}: [program] missing 'rom' or 'exe' field", path_text));
  p.rom_path = resolve_bios_rom(cfg_resolve(p.project_root, image_text));
  p.load_address = cfg_require_hex(*prog, "load_address", "program.load_address");
  // load_address must be read before this line, as it is the default entry point: 0xBFC00000 with
  // no entry_pc starts at 0xBFC00000.
  p.entry_pc = cfg_hex(*prog, "entry_pc", "program.entry_pc", p.load_address);
  p.text_size = cfg_require_hex(*prog, "text_size", "program.text_size");
  if (const toml::value* image = cfg_table(*prog, "image")) {
    p.sha256 = cfg_string(*image, "sha256");
    p.redistributable = cfg_bool(*image, "redistributable", false);
  }

  const toml::value* rc = cfg_table(root, "recompiler");
  if (!rc) throw std::runtime_error(fmt::format("{}: missing [recompiler] block", path_text));
  read_recompiler(*rc, path_text, image_text, p);
}

// The order matters: the absolute path leads to the project root, and read_document resolves the
// profile's relative paths against that root.
BiosProfile load_bios_config(const fs::path& path) {
  BiosProfile p;
  p.profile_path = host_path_is_absolute(path) ? path : fs::absolute(path);
  const std::string path_text = plat_path_to_utf8(p.profile_path);
  p.project_root = find_project_root(p.profile_path);
  const toml::value root = cfg_parse_file(p.profile_path, path_text, kMaxProfileBytes, "config file not found");

  // The field helpers are mostly called without the profile's path, so the guard around them is
  // given it. The lambda fills p by reference.
  cfg_guard(path_text, [&] { read_document(root, path_text, p); });
  return p;
}

}  // namespace TovrikV4
