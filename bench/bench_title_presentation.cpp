// What the title's keeper-numbers plugin costs a guest vblank: the mod runtime's vblank entry with only
// "gorsk.keeper-numbers" active, a match in progress and all 22 player records active, each with its number block,
// its id in the team table and its squad entry (the last of the side's 22, so every lookup walks the whole table).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/psx_memory.h"
#include "mods/mod_runtime.h"
#include "support/guest_machine.h"

extern "C" {
void mod_runtime_activate_plugins(void);
void mod_runtime_on_vblank(void);
}

namespace {

// The title's words the plugin reads: the match state, the player records, the slots' number blocks, the team
// tables and the squads of both sides.
void lay_out_match() {
  psx_write_word(0x80084BC0u, 0xFFFFFFFFu);
  for (uint32_t slot = 0; slot < 22; ++slot) {
    const uint32_t side = slot < 11 ? 0 : 1, k = slot < 11 ? slot : slot - 11;
    const uint32_t rec = 0x800738ECu + 1140u * slot;
    psx_write_byte(rec, 1);
    psx_write_byte(rec + 16, side);
    psx_write_byte(rec + 17, slot);
    psx_write_word(0x800116BCu + 4u * slot, 0x80102000u + 128u * slot);
    const uint16_t id = uint16_t(0x100 + slot);
    psx_write_half((side ? 0x80082BB2u : 0x800824F2u) + 108u * k, id);
    const uint32_t squad = side ? 0x80014DB0u : 0x800149E8u;
    for (uint32_t j = 0; j < 22; ++j) psx_write_half(squad + 44u * j + 2, uint16_t(0x7000 + j));
  }
  // Each side's players at the end of its squad, shirts 1 to 11 and 12 to 22 (one and two digits).
  for (uint32_t slot = 0; slot < 22; ++slot) {
    const uint32_t side = slot < 11 ? 0 : 1, j = 11 + (slot < 11 ? slot : slot - 11);
    const uint32_t squad = side ? 0x80014DB0u : 0x800149E8u;
    psx_write_half(squad + 44u * j + 2, uint16_t(0x100 + slot));
    psx_write_byte(squad + 44u * j + 4, slot + 1);
  }
}

void BM_KeeperNumbers22Players(benchmark::State& state) {
  tovrik_boot_guest_machine();
  TovrikV4::RuntimeMods& m = TovrikV4::runtime_mods();
  m.initialized = true;
  m.plan = TovrikV4::ModResolution{};
  m.plan.ok = true;
  TovrikV4::ModResolution::Plugin p;
  p.id = "gorsk.keeper-numbers";
  m.plan.plugins.push_back(p);
  mod_runtime_activate_plugins();
  lay_out_match();
  for (auto _ : state) mod_runtime_on_vblank();
  // The last slot's first coordinate: shirt 22 on the other side, tens 2 at u 64, rows 96-143.
  if (psx_read_half(0x80102000u + 128u * 21 + 24) != 0x8F40u) state.SkipWithError("the numbers were not written");
  m.plan = TovrikV4::ModResolution{};
  mod_runtime_activate_plugins();
}
BENCHMARK(BM_KeeperNumbers22Players)->Unit(benchmark::kMicrosecond);

}  // namespace
