// A BIOS module against the same ROM compiled in: modules our builder made at build time (gcc, and tcc when the
// machine has it) are loaded beside this program's built-in backend, the linked flavour of the same test ROM, and
// every call ends alike through both: registers, HI/LO, the stored result, the calls through the table, the
// multiply/divide ready cycle and the guest cycles, at cycle scale 1 and 2. The module reaches the runtime through
// the service table and its callback table only, so this also shows that its charges land where the linked code's
// do and that its safe points pass the loader's gate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/modules/bios_module.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu_state.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"

namespace {

constexpr uint32_t kData = 0x80100000u, kReturn = 0x80001000u, kStack = 0x801FF000u;

struct CallEnd {
  CPUState after;
  uint32_t result[2];
  uint64_t cycles, static_hits, muldiv_ready;  // muldiv_ready relative to the call's start, 0 when untouched
  uint32_t frac;
};

class BiosModuleCycles : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    memory_init(REAL_ROM);
    psx_cycles_reset_for_boot();
    psx_cpu_state_init(&ctx);
    // The kernel copy in RAM, as the ROM's start-up would leave it.
    std::memcpy(g_psx_ram + 0x500, memory_get_bios_ptr() + 0x200, 0x40);
    // The A0 vector as a kernel installs it: lui t0, 0; addiu t0, t0, 0x500; jr t0; nop (into the kernel copy).
    const uint32_t vector[4] = {0x3C080000u, 0x25080500u, 0x01000008u, 0};
    std::memcpy(g_psx_ram + 0xA0, vector, sizeof vector);
  }
  void TearDown() override {
    psx_bios_active = nullptr;
    psx_guest_cycle_scale_set(1);
  }

  CallEnd call(const PsxBiosBackend* b, uint32_t target, uint32_t a1) {
    EXPECT_EQ(psx_bios_activate(b), 1);
    const CPUState saved = ctx;
    const uint32_t data[2] = {20, 7};
    std::memcpy(g_psx_ram + (kData & 0x1FFFFF), data, sizeof data);
    ctx.gpr[4] = kData;
    ctx.gpr[5] = a1;
    ctx.gpr[29] = kStack;
    ctx.gpr[31] = kReturn;
    g_psx_gcs_frac = 0;
    psx_icache_reset();  // the vector's fetches would hit on the second run
    const uint64_t c0 = psx_get_cycle_count(), h0 = g_dispatch_static_hits;
    psx_dispatch_call(&ctx, target, kReturn);
    CallEnd r{ctx, {}, psx_get_cycle_count() - c0, g_dispatch_static_hits - h0,
          ctx.muldiv_ready_cycle == saved.muldiv_ready_cycle ? 0 : ctx.muldiv_ready_cycle - c0, g_psx_gcs_frac};
    std::memcpy(r.result, g_psx_ram + (kData & 0x1FFFFF), sizeof r.result);
    ctx = saved;
    return r;
  }

  CPUState ctx{};
};

TEST_P(BiosModuleCycles, EveryCallEndsAsThroughTheRomCompiledIn) {
  ASSERT_EQ(psx_bios_bundled(), &OpenBIOS_psx_bios_backend) << "the ROM compiled in is the built-in backend";
  char err[512] = "";
  const PsxBiosBackend* module = psx_bios_module_load(GetParam(), err, sizeof err);
  ASSERT_NE(module, nullptr) << err;
  ASSERT_NE(module, &OpenBIOS_psx_bios_backend);
  EXPECT_EQ(module->image->builtin, 0u);
  EXPECT_EQ(module->image->crc32, OpenBIOS_psx_bios_backend.image->crc32) << "the same ROM";

  struct Case {
    const char* name;
    uint32_t target, a1;
  } cases[] = {
      {"a counted loop, a multiply and a store", 0xBFC00100u, 3},
      {"a call into the RAM kernel copy", 0xBFC000C0u, 9},
      {"a call returning through its continuation", 0xBFC00000u, 5},
      {"a call through the A0 vector into the kernel copy", 0x000000A0u, 9},
  };
  for (uint32_t scale : {1u, 2u}) {
    psx_guest_cycle_scale_set(scale);
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + " at scale " + std::to_string(scale);
      const CallEnd m = call(module, c.target, c.a1);
      const CallEnd b = call(&OpenBIOS_psx_bios_backend, c.target, c.a1);
      for (int r = 1; r < 32; ++r) EXPECT_EQ(m.after.gpr[r], b.after.gpr[r]) << what << ": r" << r;
      EXPECT_EQ(m.after.hi, b.after.hi) << what;
      EXPECT_EQ(m.after.lo, b.after.lo) << what;
      EXPECT_EQ(m.after.pc, b.after.pc) << what;
      EXPECT_EQ(std::memcmp(m.result, b.result, sizeof m.result), 0) << what;
      EXPECT_EQ(m.static_hits, b.static_hits) << what << ": calls through the table";
      EXPECT_EQ(m.muldiv_ready, b.muldiv_ready) << what;
      EXPECT_EQ(m.cycles, b.cycles) << what << ": guest cycles";
      EXPECT_EQ(m.frac, b.frac) << what << ": the cycle scale's carry";
      EXPECT_GT(m.cycles, 0u) << what;
    }
  }
  EXPECT_EQ(g_psx_call_bail, 0);
  EXPECT_EQ(g_psx_dispatch_depth, 0);
}

std::vector<const char*> modules() {
  std::vector<const char*> v{MODULE_GCC};
#ifdef MODULE_TCC
  v.push_back(MODULE_TCC);
#endif
  return v;
}

INSTANTIATE_TEST_SUITE_P(Compilers, BiosModuleCycles, ::testing::ValuesIn(modules()), [](const auto& info) {
  return std::string(info.param).find("_tcc") != std::string::npos ? std::string("tcc") : std::string("gcc");
});

}  // namespace
