// A guest machine at its boot state for the interpreter and dispatcher tests: zero BIOS, 2 MiB RAM, every RAM
// page above the kernel area counted as changed (so code placed there is interpreted), a CPU context wired to the
// bus, and small MIPS encoders to write test code. Test thread only.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/interp_neighbours.h"
#include "psx_game_dispatch.h"
#include "support/guest_machine.h"

namespace mips {
enum Reg : uint32_t { zero = 0, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7, s0, s1, s2, s3,
                      s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra };
constexpr uint32_t R(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t NOP = 0;
constexpr uint32_t ADDU(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x21, rs, rt, rd); }
constexpr uint32_t ADD(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x20, rs, rt, rd); }
constexpr uint32_t DIV(uint32_t rs, uint32_t rt) { return R(0x1A, rs, rt, 0); }
constexpr uint32_t JR(uint32_t rs) { return R(0x08, rs, 0, 0); }
constexpr uint32_t JALR(uint32_t rd, uint32_t rs) { return R(0x09, rs, 0, rd); }
constexpr uint32_t ADDIU(uint32_t rt, uint32_t rs, int32_t imm) { return I(0x09, rs, rt, uint32_t(imm)); }
constexpr uint32_t LUI(uint32_t rt, uint32_t imm) { return I(0x0F, 0, rt, imm); }
constexpr uint32_t ORI(uint32_t rt, uint32_t rs, uint32_t imm) { return I(0x0D, rs, rt, imm); }
constexpr uint32_t LB(uint32_t rt, int32_t off, uint32_t base) { return I(0x20, base, rt, uint32_t(off)); }
constexpr uint32_t LW(uint32_t rt, int32_t off, uint32_t base) { return I(0x23, base, rt, uint32_t(off)); }
constexpr uint32_t LWL(uint32_t rt, int32_t off, uint32_t base) { return I(0x22, base, rt, uint32_t(off)); }
constexpr uint32_t SH(uint32_t rt, int32_t off, uint32_t base) { return I(0x29, base, rt, uint32_t(off)); }
constexpr uint32_t SW(uint32_t rt, int32_t off, uint32_t base) { return I(0x2B, base, rt, uint32_t(off)); }
constexpr uint32_t BEQ(uint32_t rs, uint32_t rt, int32_t words) { return I(0x04, rs, rt, uint32_t(words)); }
constexpr uint32_t BNE(uint32_t rs, uint32_t rt, int32_t words) { return I(0x05, rs, rt, uint32_t(words)); }
constexpr uint32_t BLTZAL(uint32_t rs, int32_t words) { return I(0x01, rs, 0x10, uint32_t(words)); }
constexpr uint32_t J(uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t JAL(uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t MTC0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t MFC0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (rt << 16) | (rd << 11); }
}  // namespace mips

class InterpTest : public ::testing::Test {
 public:
  CPUState ctx{};

  void SetUp() override {
    for (const char* v : {"PSX_RECURSION_LIMIT", "PSX_DIRTY_ENTRY_POLL", "PSX_MIXED_OWNER", "PSX_MIXED_STACK_KB",
                          "PSX_PRECISE_SLICE", "PSX_PRECISE_MARGIN", "PSX_PRECISE_ALWAYS", "PSX_FNTRACE_ARM",
                          "PSX_FNTRACE_ALL", "PSX_LOAD_DELAY", "PSX_ICACHE", "PSX_FORCE_INTERP"})
      unsetenv(v);
    psx_ram_reset_size_request();
    dirty_ram_env_reset();
    tovrik_load_zero_bios();
    psx_load_timing_env_reset();
    psx_cycles_reset_for_boot();
    psx_guest_cycle_scale_set(1);
    psx_icache_reset();
    timers_init();
    interrupts_init();
    dma_init();
    g_text_image_lo = 0;
    g_overlay_region_floor = 0x10000;
    psx_cpu_state_init(&ctx);
    memory_set_sr_ptr(&ctx.cop0[12]);
    psx_irq_set_cause_ptr(&ctx.cop0[13]);
    dirty_ram_dispatch_env_reset();
    dirty_ram_ld_delay_discard();
    dirty_ram_span_set(0, 0);
    psx_precise_slice_env_reset();
    g_psx_precise_slice = 0;
    g_precise_mode = 0;
    g_unsupported_seen = 0;
    g_unsupported_reason = nullptr;
    g_psx_call_bail = 0;
    g_psx_dispatch_depth = 0;
    g_psx_in_exception = 0;
    g_dirty_interp_chain_target = 0;
    psx_game_module_install(nullptr);
  }

  void TearDown() override {
    psx_game_module_install(nullptr);
    memory_set_sr_ptr(nullptr);
    psx_irq_set_cause_ptr(nullptr);
  }

  // Raw RAM words (no store hooks) at a guest address.
  void put(uint32_t addr, std::initializer_list<uint32_t> words) {
    uint32_t m = addr & 0x1FFFFFFFu & g_psx_ram_mask;
    for (uint32_t w : words) {
      std::memcpy(g_psx_ram + m, &w, 4);
      m += 4;
    }
  }
  uint32_t ram_word(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFFFFu & g_psx_ram_mask), 4);
    return v;
  }

  // One instruction at pc through the interpreter; returns the PC that follows it.
  uint32_t step(uint32_t pc) {
    uint32_t next = pc + 4;
    int r = exec_one_fetched(&ctx, pc, fetch_word(pc), &next);
    return r ? ctx.pc : next;
  }
  uint32_t run(uint32_t pc, int n) {
    while (n--) pc = step(pc);
    return pc;
  }
};
