// VSync-query acceleration: the title's VSync(-1) routine (read the vblank counter) run natively with the timing of
// its own instructions, optionally jumping ahead to the next event while the CD-ROM loads. Called by the title
// dispatcher before it dispatches; emulation thread only.
#include <cstdio>

#include "cdrom_spu/cdrom.h"
#include "core/code_tracking.h"
#include "core/idle_skip.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_relaxed.h"

namespace {

constexpr uint32_t kGpustatAddr = 0x1F801814u;
constexpr uint32_t kTimer1ValueAddr = 0x1F801110u;
// A jump ahead shorter than this is not worth leaving the routine's own polling for.
constexpr uint32_t kMinHorizon = 65;
constexpr uint32_t kNoReg = PSX_LOAD_DELAY_NO_REG;
enum : uint32_t { kV0 = 2, kV1 = 3, kS0 = 16, kS1 = 17, kSp = 29, kRa = 31 };

struct SiteList {
    uint32_t pc[PSX_VSYNC_HORIZON_MAX_SITES];
    uint32_t count;
    bool has(uint32_t v) const {
        for (uint32_t i = 0; i < count; ++i)
            if (pc[i] == v) return true;
        return false;
    }
    void add(uint32_t v) {
        if (v == 0 || has(v) || count >= PSX_VSYNC_HORIZON_MAX_SITES) return;
        pc[count++] = v;
    }
};

uint32_t s_cfg_counter = 0, s_cfg_gpustat_ptr = 0, s_cfg_timer1_ptr = 0, s_cfg_timer1_cache = 0;
int s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any = 0;
SiteList s_sites{}, s_extra_sites{};
struct Stats {
    uint64_t calls, handled, fallback_mode, fallback_diagnostic, fallback_layout;
    uint64_t horizon_hits, horizon_cycles, extra_hits, extra_cycles;
} s_stats{};

// A word the routine reads, without timing or side effects.
uint32_t peek(uint32_t addr) {
    uint32_t v = 0;
    return psx_peek_word(addr, &v) ? v : 0u;
}

// While the drive is loading, the routine is polled in a tight loop until the next event; skip straight to it.
void event_horizon(const CPUState* ctx) {
    if (!s_horizon_enabled || !cdrom_load_in_progress()) return;
    const uint32_t ra = ctx->gpr[kRa];
    int kind = 0;
    if (s_horizon_any || s_sites.has(ra))
        kind = 1;
    else if (s_extra_horizon_enabled && s_extra_sites.has(ra))
        kind = 2;
    if (!kind) return;
    uint32_t g = cycles_to_next_event();
    if (g < kMinHorizon) {
        const uint32_t cd = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (cd >= kMinHorizon && cd <= 0xFFFFFFFEu) g = cd;
    }
    if (g < kMinHorizon || g > PSX_IDLE_SKIP_MAX_CYCLES) return;
    psx_advance_cycles(g);
    if (kind == 1) {
        s_stats.horizon_hits++;
        s_stats.horizon_cycles += g;
    } else {
        s_stats.extra_hits++;
        s_stats.extra_cycles += g;
    }
}

// The routine's visible effects in its own order. It runs two straight stretches, offsets 0-68 (through the
// branch at 64 and its delay slot) and 304-340; every instruction costs one cycle and every load is charged by the
// load-use model as the compiled routine's loads are.
void run_routine(CPUState* ctx, uint32_t f, uint32_t counter, uint32_t gpustat_ptr, uint32_t t1_ptr,
                 uint32_t t1_cache) {
    const uint32_t ra = ctx->gpr[kRa];
    psx_icache_fetch(ctx, f);
    const uint32_t gpustat_reg = psx_cyc_load_word(ctx, gpustat_ptr, kV0, 0);
    const uint32_t t1_reg = psx_cyc_load_word(ctx, t1_ptr, kV1, 0);
    ctx->gpr[kV0] = gpustat_reg;
    ctx->gpr[kV1] = t1_reg;
    psx_icache_fetch(ctx, f + 16);
    const uint32_t sp = ctx->gpr[kSp] - 32u;
    ctx->gpr[kSp] = sp;
    PSX_RELAXED_STORE(g_debug_last_store_pc, f + 20);
    ctx->write_word(sp + 24, ctx->gpr[kRa]);
    PSX_RELAXED_STORE(g_debug_last_store_pc, f + 24);
    ctx->write_word(sp + 20, ctx->gpr[kS1]);
    PSX_RELAXED_STORE(g_debug_last_store_pc, f + 28);
    ctx->write_word(sp + 16, ctx->gpr[kS0]);
    psx_icache_fetch(ctx, f + 32);
    psx_cyc_load_word_timing_only(ctx, gpustat_reg, kNoReg, 0);
    psx_cyc_load_word_timing_only(ctx, t1_reg, kNoReg, 0);
    psx_icache_fetch(ctx, f + 48);
    ctx->gpr[kV1] = psx_cyc_load_word(ctx, t1_cache, kV1, 0);
    ctx->gpr[kV0] = 0u - ctx->gpr[kV1];
    psx_icache_fetch(ctx, f + 64);
    psx_advance_cycles(12);  // the stretch's instructions other than its five loads
    psx_check_interrupts_at(ctx, f + 64);
    psx_icache_fetch(ctx, f + 304);
    psx_check_interrupts_at(ctx, f + 304);
    ctx->gpr[kV0] = psx_cyc_load_word(ctx, counter, kV0, 0);
    psx_icache_fetch(ctx, f + 320);
    ctx->gpr[kRa] = psx_cyc_load_word(ctx, sp + 24, kRa, 0);
    ctx->gpr[kS1] = psx_cyc_load_word(ctx, sp + 20, kS1, 0);
    ctx->gpr[kS0] = psx_cyc_load_word(ctx, sp + 16, kS0, 0);
    ctx->gpr[kSp] = sp + 32u;
    psx_advance_cycles(5);  // the second stretch's instructions other than its four loads
    psx_check_interrupts_at(ctx, ra);
}

}  // namespace

// Read inline by the title's direct calls (psx_vsync_query_hle_function; core/idle_skip.h).
uint32_t g_psx_vsync_query_hle_func = 0;

extern "C" {

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
    g_psx_vsync_query_hle_func = func;
    g_psx_title_path_gen++;
    s_cfg_counter = counter_addr;
    s_cfg_gpustat_ptr = gpustat_ptr_addr;
    s_cfg_timer1_ptr = timer1_ptr_addr;
    s_cfg_timer1_cache = timer1_cache_addr;
}

uint32_t psx_vsync_query_hle_function(void) { return g_psx_vsync_query_hle_func; }

int psx_vsync_query_hle_try(CPUState* ctx, uint32_t target) {
    if (g_psx_vsync_query_hle_func == 0 || target != g_psx_vsync_query_hle_func) return 0;
    return psx_vsync_query_hle_enter(ctx, target, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr,
                                     s_cfg_timer1_cache);
}

int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                              uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
    s_stats.calls++;
    if (!s_enabled || ctx->gpr[4] != 0xFFFFFFFFu) {
        s_stats.fallback_mode++;
        return 0;
    }
    if (g_precise_mode) {
        s_stats.fallback_diagnostic++;
        return 0;
    }
    // The routine keeps pointers to the two registers; any other layout is not the routine this was written for.
    if (peek(gpustat_ptr_addr) != kGpustatAddr || peek(timer1_ptr_addr) != kTimer1ValueAddr) {
        s_stats.fallback_layout++;
        return 0;
    }
    s_stats.handled++;
    const uint32_t ra = ctx->gpr[kRa];
    event_horizon(ctx);
    run_routine(ctx, func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, timer1_cache_addr);
    ctx->pc = ra;
    return 1;
}

void psx_vsync_query_hle_set_enabled(int on) { s_enabled = on ? 1 : 0; }
void psx_vsync_query_hle_set_horizon_enabled(int on) { s_horizon_enabled = on ? 1 : 0; }
void psx_vsync_query_hle_set_extra_horizon_enabled(int on) { s_extra_horizon_enabled = on ? 1 : 0; }
void psx_vsync_query_hle_set_horizon_any(int on) { s_horizon_any = on ? 1 : 0; }
void psx_vsync_query_hle_add_event_horizon_site(uint32_t pc) { s_sites.add(pc); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t pc) { s_extra_sites.add(pc); }

void psx_vsync_query_hle_stats_json(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    std::snprintf(buffer, size,
                  "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                  "\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,"
                  "\"fallback_layout\":%llu,\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,"
                  "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
                  s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any,
                  (unsigned long long)s_stats.calls, (unsigned long long)s_stats.handled,
                  (unsigned long long)s_stats.fallback_mode, (unsigned long long)s_stats.fallback_diagnostic,
                  (unsigned long long)s_stats.fallback_layout, s_sites.count,
                  (unsigned long long)s_stats.horizon_hits, (unsigned long long)s_stats.horizon_cycles,
                  s_extra_sites.count, (unsigned long long)s_stats.extra_hits,
                  (unsigned long long)s_stats.extra_cycles);
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    if (hits) *hits = s_stats.horizon_hits + s_stats.extra_hits;
    if (cycles) *cycles = s_stats.horizon_cycles + s_stats.extra_cycles;
}

void psx_vsync_query_hle_reset(void) {
    psx_vsync_query_hle_configure(0, 0, 0, 0, 0);
    s_enabled = s_horizon_enabled = s_extra_horizon_enabled = 1;
    s_horizon_any = 0;
    s_sites = SiteList{};
    s_extra_sites = SiteList{};
    s_stats = Stats{};
}

}  // extern "C"
