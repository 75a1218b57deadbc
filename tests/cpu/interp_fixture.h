// A guest machine at its boot state for the interpreter and dispatcher tests: zero BIOS, 2 MiB RAM, every RAM
// page above the kernel area counted as changed (so code placed there is interpreted), a CPU context wired to the
// bus, and the small MIPS encoders (support/mips_asm.h) to write test code. Test thread only.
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
#include "psx_contract.h"
#include "psx_game_dispatch.h"
#include "support/guest_machine.h"
#include "support/mips_asm.h"
#include "psx_safe_point_slow.h"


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
    code_check_words_take();
    psx_cpu_state_init(&ctx);
    memory_set_sr_ptr(&ctx.cop0[12]);
    psx_irq_set_cause_ptr(&ctx.cop0[13]);
    dirty_ram_dispatch_env_reset();
    dirty_ram_ld_delay_discard();
    dirty_ram_span_set(0, 0);
    psx_precise_slice_env_reset();
    g_psx_precise_slice = 0;
    psx_view_slow_mark(PSX_VIEW_SLOW_SLICE, g_psx_precise_slice != 0);
    g_precise_mode = 0;
    g_unsupported_seen = 0;
    g_unsupported_reason = nullptr;
    g_psx_call_bail = 0;
    g_psx_dispatch_depth = 0;
    g_psx_in_exception = 0;
    psx_safe_point_slow_refold();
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
