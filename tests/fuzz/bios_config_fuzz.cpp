// BIOS profiles: the bytes become a profile file and are loaded; the loader may refuse only with the error kinds
// it documents, and a profile it accepts holds only values in their ranges.
#include "config/bios_profile.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = fuzz::scratch() / "bios.toml";
  fuzz::write_file(path, data, size);
  fuzz::expect_documented_errors("load_bios_config", [&] {
    const TovrikV4::BiosProfile p = TovrikV4::load_bios_config(path);
    for (const auto& v : p.vectors)
      if (v.index_reg < 0 || v.index_reg > 31 || v.table_count < 0) fuzz::fail("vector range", "accepted");
    for (const auto& c : p.copies)
      if (c.rom_lo > c.rom_hi) fuzz::fail("copy range", "accepted");
    for (const auto& s : p.install_slots)
      if (s.len == 0) fuzz::fail("install slot length", "accepted");
  });
  return 0;
}
