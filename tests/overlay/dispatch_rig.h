// The guest machine for the dispatch tests: the overlay test window and its data in RAM (2 or 8 MiB), a BIOS
// backend whose dispatcher hands every address to the real dirty-RAM dispatcher (which asks the loader first), a
// context wired to the bus, and guest calls made the way the dispatcher makes them, following the continuation
// until the call returns. Calls are compared with the same calls interpreted. Test thread only.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "loader_fixture.h"
#include "overlay/overlay_api.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"
#include "psx_dispatch_frame.h"
#include "psx_game_dispatch.h"
#include "support/mips_asm.h"

constexpr uint32_t kReturn = 0x80001000u, kStack = 0x801FF000u;
constexpr uint32_t kCrcData = 0x80120000u, kCrcTable = 0x80130000u, kCrcOut = 0x80134000u, kCrcLen = 600;
constexpr uint32_t kWords = 0x80140000u, kHalves = 0x80150000u, kWordCount = 300, kHalfCount = 97;

// No object with a destructor lives in these frames: an exception delivery may leave them by longjmp.
inline void rig_backend_dispatch_call(CPUState* c, uint32_t target, uint32_t ret) {
  uint32_t pc = target;
  for (int i = 0; i < 1000000; i++) {
    if (!dirty_ram_dispatch(c, pc, ret)) break;
    pc = c->pc;
    if (!pc || pc == ret) break;
  }
}
inline void rig_backend_dispatch(CPUState* c, uint32_t target) { rig_backend_dispatch_call(c, target, 0); }

// A call as a BIOS backend's dispatcher frame makes it: it ends only when control comes back to `ret` with the
// stack pointer of the call (another activation of the same return address keeps it dispatching), and a bail
// unwinds through it.
inline void rig_framed_dispatch_call(CPUState* c, uint32_t target, uint32_t ret) {
  PsxDispatchFrame f;
  psx_dispatch_frame_enter(&f, c, ret);
  for (int i = 0; i < 100000; i++) {
    if (!dirty_ram_dispatch(c, target, ret)) break;  // nothing here runs it: the caller gets it back
    const int act = psx_dispatch_frame_after(&f, c, &target);
    if (act == PSX_FRAME_DISPATCH) continue;
    if (act == PSX_FRAME_END) return psx_dispatch_frame_end(&f, c);
    break;
  }
  psx_dispatch_frame_leave(&f);
}

inline const PsxBiosImage* rig_image() {
  static const PsxBiosImage image = {0, 0, 0, 0, 0, PSX_BIOS_ROM_BYTES, 0, 0, "", "overlay-dispatch-test", 0};
  return &image;
}

inline const PsxBiosBackend* rig_backend() {
  static const PsxBiosBackend backend = {rig_image(), rig_backend_dispatch, rig_backend_dispatch_call, nullptr, 0,
                                         nullptr, 0, 0};
  return &backend;
}

inline const PsxBiosBackend* rig_framed_backend() {
  static const PsxBiosBackend backend = {rig_image(), rig_backend_dispatch, rig_framed_dispatch_call, nullptr, 0,
                                         nullptr, 0, 0};
  return &backend;
}

struct Outcome {
  CPUState ctx;
  std::vector<uint8_t> ram;
  uint64_t cycles;
};

struct Rig {
  CPUState ctx{};
  CacheTree tree;

  // The machine from power-on with the window and the data in RAM; `ram_8mb` for the 8 MiB mode.
  void boot(bool ram_8mb = false) {
    unsetenv("PSX_LOAD_DELAY");
    unsetenv("PSX_ICACHE");
    psx_mod_set_main_ram_8mb(ram_8mb ? 1 : 0);
    boot_with_window();
    psx_ram_reset_size_request();
    psx_load_timing_env_reset();
    psx_guest_cycle_scale_set(1);
    g_psx_gcs_frac = 0;
    psx_icache_reset();
    g_text_image_lo = 0;
    g_overlay_region_floor = 0x10000;
    code_check_words_take();
    psx_cpu_state_init(&ctx);
    memory_set_sr_ptr(&ctx.cop0[12]);
    psx_irq_set_cause_ptr(&ctx.cop0[13]);
    dirty_ram_dispatch_env_reset();
    dirty_ram_ld_delay_discard();
    g_psx_precise_slice = 0;
    psx_view_slow_mark(PSX_VIEW_SLOW_SLICE, g_psx_precise_slice != 0);
    g_precise_mode = 0;
    g_unsupported_seen = 0;
    g_psx_call_bail = 0;
    g_native_bad_entry = 0;
    psx_game_module_install(nullptr);
    psx_bios_activate(rig_backend());
    uint32_t seed = 12345;
    auto lcg = [&] { return seed = seed * 1103515245u + 12345u; };
    for (uint32_t i = 0; i < kCrcLen; ++i) g_psx_ram[(kCrcData & 0x1FFFFF) + i] = uint8_t(lcg() >> 24);
    for (uint32_t i = 0; i < kWordCount; ++i) {
      const uint32_t w = uint32_t(int32_t(lcg()) >> (i & 7));
      std::memcpy(g_psx_ram + (kWords & 0x1FFFFF) + 4 * i, &w, 4);
    }
    for (uint32_t i = 0; i < kHalfCount; ++i) {
      const uint16_t h = uint16_t(lcg() >> 13);
      std::memcpy(g_psx_ram + (kHalves & 0x1FFFFF) + 2 * i, &h, 2);
    }
  }

  void args_crc() {
    ctx.gpr[4] = kCrcData, ctx.gpr[5] = kCrcLen, ctx.gpr[6] = kCrcTable, ctx.gpr[7] = kCrcOut;
  }
  void args_sort() {
    ctx.gpr[4] = kWords, ctx.gpr[5] = kWordCount, ctx.gpr[6] = kHalves, ctx.gpr[7] = kHalfCount;
  }

  // One guest call of `entry` as a dispatcher makes it: 1 when it came back to kReturn.
  bool call(uint32_t entry) {
    ctx.gpr[29] = kStack;
    ctx.gpr[31] = kReturn;
    ctx.pc = 0;
    rig_backend_dispatch_call(&ctx, entry, kReturn);
    return ctx.pc == kReturn;
  }

  // One guest call of `entry` through the active backend's call, as compiled title code makes it, returning to
  // `ret`: 1 when the frame ended there normally.
  bool call_through_backend(uint32_t entry, uint32_t ret) {
    ctx.gpr[29] = kStack;
    ctx.gpr[31] = ret;
    ctx.pc = 0;
    psx_dispatch_call(&ctx, entry, ret);
    return ctx.pc == 0 && !g_psx_call_bail;
  }

  Outcome outcome() {
    psx_cyc_batch_flush();
    return {ctx, std::vector<uint8_t>(g_psx_ram, g_psx_ram + g_psx_ram_size), psx_get_cycle_count()};
  }

  uint32_t ram_word(uint32_t addr) const {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFF), 4);
    return v;
  }
  void put(uint32_t addr, std::initializer_list<uint32_t> words) {
    uint32_t m = addr & 0x1FFFFFFFu & g_psx_ram_mask;
    for (uint32_t w : words) {
      std::memcpy(g_psx_ram + m, &w, 4);
      m += 4;
    }
  }
};

inline void expect_same(const Outcome& n, const Outcome& i, const std::string& what) {
  for (int r = 0; r < 32; ++r) EXPECT_EQ(n.ctx.gpr[r], i.ctx.gpr[r]) << what << ": r" << r;
  EXPECT_EQ(n.ctx.hi, i.ctx.hi) << what;
  EXPECT_EQ(n.ctx.lo, i.ctx.lo) << what;
  EXPECT_TRUE(n.ram == i.ram) << what << ": RAM differs";
  EXPECT_EQ(n.cycles, i.cycles) << what << ": guest cycles";
  EXPECT_EQ(n.ctx.muldiv_ready_cycle, i.ctx.muldiv_ready_cycle) << what;
  EXPECT_EQ(std::memcmp(n.ctx.load_delay_countdown, i.ctx.load_delay_countdown, 33), 0) << what << ": countdowns";
  EXPECT_EQ(n.ctx.load_delay_armed_reg, i.ctx.load_delay_armed_reg) << what;
  EXPECT_EQ(n.ctx.load_delay_last_reg, i.ctx.load_delay_last_reg) << what;
}

// The counters of native dispatch, read together.
struct Counters {
  uint64_t native, interp, stale;
  uint32_t invalidations, revalidations;
  uint32_t rehashes;
  uint64_t fastpath;
  static Counters now() {
    Counters c{};
    overlay_loader_get_counters(nullptr, &c.invalidations, nullptr, &c.native, &c.interp, &c.stale, nullptr, nullptr,
                                nullptr, nullptr, &c.revalidations);
    overlay_loader_get_reload_debug(nullptr, nullptr, nullptr, nullptr, nullptr, &c.rehashes, nullptr, nullptr);
    c.fastpath = overlay_loader_gen_fastpath();
    return c;
  }
};
