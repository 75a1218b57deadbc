// Load timing: the access cost of guest reads by region, the load-use countdowns, the timed-load slow paths and
// the exported charge entry points psx_advance_cycles and psx_cpu_charge.
// Called by generated code, the interpreter and the VSync-query acceleration. Emulation thread.
#include <cstdlib>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/lockstep_api.h"
#include "cpu_state.h"
#include "platform/plat_env.h"
#include "psx_helpers.h"
#include "psx_relaxed.h"

extern "C" {
// A timed load steps the countdown left by earlier loads, arms one from the last remembered
// latency, then charges its own access and remembers its latency and register for the next. The
// time is charged before the data is read, so a device register is read at the advanced cycle
// count. The per-load state lives in CPUState; the settings here are read from the environment
// once and use -1 for not read yet.
int g_psx_load_delay = -1;
}
static int s_mw = -1;        // PSX_MMIO_WAIT
static int64_t s_pp = -1;    // PSX_POLL_PROOF

extern "C" {

void psx_advance_cycles(uint32_t n) { psx_inl_advance_cycles(n); }
void psx_cpu_charge(uint32_t n) { psx_inl_cpu_charge(n); }

int psx_load_delay_enabled(void) {
    if (g_psx_load_delay < 0) g_psx_load_delay = plat_env_on_unless_zero("PSX_LOAD_DELAY");
    return g_psx_load_delay;
}

int psx_mmio_read_wait(void) {
    if (s_mw < 0) s_mw = plat_env_on_unless_zero("PSX_MMIO_WAIT");
    return s_mw;
}

// The settings are cached, so a changed environment variable takes effect only after this call.
void psx_load_timing_env_reset(void) {
    g_psx_load_delay = -1;
    s_mw = -1;
    s_pp = -1;
}

}  // extern "C"

static int64_t poll_proof_cycles() {
    if (s_pp < 0) {
        const char* e = std::getenv("PSX_POLL_PROOF");
        long v = (e && *e) ? std::strtol(e, nullptr, 10) : 0;
        // Unset, unreadable and negative values all become 0, which also ends the -1 state.
        s_pp = v > 0 ? v : 0;
    }
    return s_pp;
}

// Extra wait cycles of a read by physical region (RAM, device registers, everything else free).
static uint32_t region_extra(uint32_t p, uint32_t width) {
    // Covers 8 MiB, and is charged even when the device register wait is switched off.
    if (p <= 0x7FFFFFu) return 3;
    if (p < 0x1F801000u || p > 0x1F802FFFu || !psx_mmio_read_wait()) return 0;
    if (p >= 0x1F801C00u && p <= 0x1F801FFFu) return width == 4 ? 36 : 16;
    // Six cycles for each byte: 6 for a byte read, 24 for a word.
    if (p >= 0x1F801800u && p <= 0x1F80180Fu) return 6 * width;
    if ((p >= 0x1F801810u && p <= 0x1F801817u) || (p >= 0x1F801820u && p <= 0x1F801827u) ||
        (p >= 0x1F801040u && p <= 0x1F80105Fu) || (p >= 0x1F801070u && p <= 0x1F801077u) ||
        (p >= 0x1F801080u && p <= 0x1F8010FFu) || (p >= 0x1F801000u && p <= 0x1F801023u) ||
        (p >= 0x1F801100u && p <= 0x1F80113Fu))
        return 1;
    return 0;
}

// One instruction's cycle is either absorbed by the running countdown or charged: a countdown of 5
// makes five steps free and the sixth costs 1.
static inline void stall_step(CPUState* ctx) {
    uint8_t i = ctx->load_delay_index;
    if (ctx->load_delay_countdown[i])
        ctx->load_delay_countdown[i]--;
    else
        psx_inl_cyc_charge(1);
}

extern "C" {

void psx_cyc_readmem(CPUState* ctx, uint32_t p, uint32_t width, uint32_t base, uint32_t dest_reg) {
    if (!psx_load_delay_enabled()) return;
    // A new access ends the running countdown and its unused cycles are lost. If the index was 0,
    // that includes the one psx_cyc_load_timing has just armed.
    ctx->load_delay_countdown[ctx->load_delay_index] = 0;
    ctx->load_delay_index = 0;
    // The 1 KiB scratchpad costs nothing and leaves no latency behind for the next load.
    if ((p & 0x1FFFFC00u) == 0x1F800000u) {
        ctx->load_delay_last_latency = 0;
        ctx->load_delay_last_reg = uint8_t(dest_reg);
        return;
    }
    uint32_t latency = base + region_extra(p, width);
    ctx->load_delay_last_latency = latency;
    // The two extra cycles are charged but not remembered. A RAM word with base 2 has latency 5;
    // with bit 0x20 set it costs 7, before scaling, and 5 stays recorded.
    uint32_t charge = (ctx->load_delay_armed_reg & 0x20) ? latency + 2 : latency;
    charge = psx_gcs_scale(charge);
    if (charge) psx_inl_advance_cycles(charge);
    ctx->load_delay_last_reg = uint8_t(dest_reg);
    int64_t pp = poll_proof_cycles();
    if (p <= 0x7FFFFFu && pp > 0 && !g_ls_replay_active) {
        uint32_t n = uint32_t(pp);
        if (g_psx_gcs_recip_q16 != PSX_GCS_UNITY) {
            // The counter may be bumped directly only if the sum does not wrap and stays within
            // the fast limit; otherwise the full advance has to run.
            psx_inl_cpu_charge(n);
        } else if (!g_event_step_conservative && g_psx_cycle_fast_limit && psx_cycle_count + n >= psx_cycle_count &&
                   psx_cycle_count + n <= g_psx_cycle_fast_limit) {
            PSX_RELAXED_ADD(psx_cycle_count, n);
        } else {
            psx_inl_advance_cycles(n);
        }
    }
}

void psx_cyc_load_timing(CPUState* ctx, uint32_t addr, uint32_t width, uint32_t dest_reg, uint32_t clear_mask) {
    if (!psx_load_delay_enabled()) return;
    stall_step(ctx);
    psx_inl_clear_countdowns(ctx, clear_mask);
    uint32_t r = ctx->load_delay_last_reg;
    // Loading the same register again replaces the pending value, so its latency goes to slot 0
    // instead.
    if (r == dest_reg) r = 0;
    ctx->load_delay_countdown[r] = uint8_t(ctx->load_delay_last_latency);
    ctx->load_delay_armed_reg = uint8_t(r);
    ctx->load_delay_index |= uint8_t(r & 0x1F);
    ctx->load_delay_last_reg = PSX_LOAD_DELAY_NO_REG;
    psx_cyc_readmem(ctx, addr & 0x1FFFFFFFu, width, 2, dest_reg);
}

uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask) {
    psx_cyc_load_timing(ctx, addr, 4, dest_reg, clear_mask);
    return psx_read_word(addr);
}

uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask) {
    psx_cyc_load_timing(ctx, addr, 2, dest_reg, clear_mask);
    return psx_read_half(addr);
}

void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask) {
    psx_cyc_load_timing(ctx, addr, 4, dest_reg, clear_mask);
}

int64_t psx_cyc_poll_proof_wait(void) { return poll_proof_cycles(); }

// The cell holds -1 until the setting is first read and again after a reset, so a reader must not
// take a negative value for a cycle count.
const int64_t* psx_cyc_poll_proof_cell(void) { return &s_pp; }

uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask) {
    psx_cyc_load_timing(ctx, addr, 1, dest_reg, clear_mask);
    if (g_ls_mode || g_ls_replay_active) return psx_read_byte(addr);
    uint32_t p = addr & 0x1FFFFFFFu;
    // The address limit matters because masking would turn 0xC0000010 into RAM offset 0x10.
    // Watches, recording and DMA execution need the bus path.
    if (addr <= 0xBFFFFFFFu && !g_ds_recording && !g_ram_read_watch_active && !g_dma_exec_depth && p <= 0x7FFFFFu)
        return g_psx_ram[p & g_psx_ram_mask];
    return psx_read_byte(addr);
}

uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr) {
    uint32_t p = addr & 0x1FFFFFFFu;
    // Base 1 instead of 2, so a RAM word has latency 4, and no CPU register is named as the
    // destination.
    psx_cyc_readmem(ctx, p, 4, 1, PSX_LOAD_DELAY_NO_REG);
    if (g_ls_mode || g_ls_replay_active) return psx_read_word(addr);
    if (addr <= 0xBFFFFFFFu && !g_dma_exec_depth && p <= 0x7FFFFFu && !g_ram_read_watch_active && !g_ds_recording) {
        uint32_t m = p & g_psx_ram_mask;
        // Keeps the four-byte copy inside RAM: with a mask of 0x1FFFFF the last start is 0x1FFFFC.
        if (m <= g_psx_ram_mask - 3) {
            uint32_t v;
            __builtin_memcpy(&v, g_psx_ram + m, 4);
            return v;
        }
    }
    return psx_read_word(addr);
}

}  // extern "C"
