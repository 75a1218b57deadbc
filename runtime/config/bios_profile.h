// BIOS profile files: one TOML file describing a console BIOS image for the code generator (identity and layout,
// generator inputs, call vectors, aliases, ROM-to-RAM copies, install slots, the high-level-emulation anchors).
// Read by tools and tests; the running program takes these values from its generated BIOS backends. Main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TovrikV4 {

// A BIOS call vector that dispatches through a function table (the A0/B0/C0 style entries).
struct BiosVectorTable {
  uint32_t ram_addr = 0;
  int32_t index_reg = 0;  // CPU register holding the function index
  uint32_t table_rom_addr = 0;
  int32_t table_count = 0;
  uint32_t table_ram_addr = 0;  // where the table lives once copied; 0 when given nowhere
};

// Calls to `ram_addr` dispatch as `target_key`.
struct BiosAlias {
  uint32_t ram_addr = 0;
  uint32_t target_key = 0;
};

// A ROM range the BIOS copies into RAM.
struct BiosAddrCopy {
  std::string name;
  uint32_t rom_lo = 0;
  uint32_t rom_hi = 0;
  uint32_t ram_lo = 0;
  uint32_t runtime_base = 0;
  bool dispatch_ram = false;  // code of the range is dispatched by its RAM address (else by its ROM address)
  bool kernel_bless = false;  // the kernel copy whose compiled bodies may run while RAM still equals ROM
};

// A RAM slot into which the BIOS installs code at run time.
struct BiosInstallSlot {
  uint32_t ram_addr = 0;
  uint32_t len = 16;   // bytes
  int32_t resume = 0;  // how control continues after the slot: 0 "jalr", 1 "fallthrough", 2 "none"
};

struct BiosProfile {
  std::filesystem::path profile_path;  // absolute
  std::filesystem::path project_root;
  std::string name;
  std::string id;
  std::filesystem::path rom_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;  // load_address when not given
  uint32_t text_size = 0;
  std::string sha256;
  bool redistributable = false;
  std::filesystem::path seeds;
  std::filesystem::path out_dir;  // "generated" below the project root when not given
  bool strict = true;
  std::string out_stem;  // the image's file name without ".bin"/".exe" when not given
  std::vector<BiosVectorTable> vectors;
  std::vector<BiosAlias> aliases;
  std::vector<BiosAddrCopy> copies;
  std::vector<BiosInstallSlot> install_slots;
  uint32_t shell_entry_phys = 0;   // non-zero enables the boot skip
  uint32_t deliver_event_ret = 0;  // non-zero enables the kernel-call tier of BIOS high-level emulation
};

// Reads the profile at `path` (relative paths against the current directory). Throws std::runtime_error with a
// one-line message beginning with the profile's absolute path (or "config file not found: <path>"); the TOML
// library's type and not-found errors pass through, and its syntax errors come back as
// "TOML syntax error in <path>: <library text>" (also for a file that is not valid UTF-8 or nests deeper than 64
// levels); any other exception of the library comes back as std::runtime_error "<path>: <text>". A profile with a
// root key `runtime` is refused, and so are a vector's index_reg outside 0..31 or table_count outside 0..131072, a
// copy whose rom_lo lies above its rom_hi and an install slot of length 0.
BiosProfile load_bios_config(const std::filesystem::path& path);

}  // namespace TovrikV4
