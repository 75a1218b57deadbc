// Precise interrupt slices: a compiled block that an interrupt could interrupt while it runs is interpreted
// instead, the interrupt is taken at the exact instruction where it becomes deliverable, and interpretation goes on
// to an address where compiled code can resume. Off unless PSX_PRECISE_SLICE starts with "1". Emulation thread.
#include <cstdlib>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/interp_internal.h"
#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_game_dispatch.h"
#include "psx_relaxed.h"
#include "psx_view_slow.h"

extern "C" {

// Set from the environment by psx_precise_slice_init_from_env; while it is 0, psx_slice_block_impl
// returns 0 before reading anything else.
int g_psx_precise_slice = 0;
uint64_t g_slice_fired = 0, g_slice_irq_taken = 0;
int g_slice_entry_deliverable = 0;
uint32_t g_slice_last_block = 0, g_slice_last_first_pc = 0, g_slice_last_first_insn = 0;
// deliver() fills these four before it calls psx_check_interrupts, so they show the state that led
// to the interrupt rather than what the check left behind.
uint32_t g_slice_last_committed = 0, g_slice_last_istat = 0, g_slice_last_imask = 0, g_slice_last_sr = 0;
// Reasons: 1 a resumable address was reached, 2 an unsupported instruction, 3 g_psx_call_bail was
// set, 4 the pass limit. The iteration count leaves out the pass that broke off, so a slice that
// ends with reason 1 on its first instruction reports 0.
uint32_t g_slice_exit_pc = 0, g_slice_exit_reason = 0, g_slice_exit_iter = 0, g_slice_exit_want = 0;
int g_slice_exit_dispatchable = 0, g_slice_exit_dirty = 0, g_slice_exit_in_text = 0;

}  // extern "C"

namespace {

constexpr uint32_t kSliceLimit = 200000;
constexpr int kSliceSite = 7;

// -1 means not read yet: read_tuning fills it on the first slice attempt, and
// psx_precise_slice_env_reset puts -1 back to force a new read.
int s_slice_always = -1;
int s_slice_margin = -1;

void read_tuning() {
    if (s_slice_always < 0) {
        const char* e = std::getenv("PSX_PRECISE_ALWAYS");
        s_slice_always = (e && e[0] == '1') ? 1 : 0;
    }
    if (s_slice_margin < 0) {
        const char* e = std::getenv("PSX_PRECISE_MARGIN");
        int v = e ? std::atoi(e) : 0;
        s_slice_margin = v > 0 ? v : 0;
    }
}

// Hardware interrupts need i_stat & i_mask and status bit 0x400; software ones need the same 0x300
// bit in status and cause. Both need the enable bit 0. With sr 0x401 a pending i_stat bit
// delivers; with sr 0x101 it does not, but cause 0x100 does, even with i_stat 0.
bool deliverable_now(const CPUState* ctx) {
    uint32_t sr = ctx->cop0[12], soft = sr & ctx->cop0[13] & 0x300u;
    if (!((i_stat & i_mask) || soft)) return false;
    if (psx_get_in_exception() || !(sr & 1u)) return false;
    return (sr & 0x400u) || soft;
}

// Inside unmodified title text, dispatch can enter at function entries alone, so an address in the
// middle of a function there must go on being interpreted.
bool resumable(uint32_t p) {
    return !psx_game_address_in_text(p) || dirty_ram_is_dirty(p) || psx_game_is_function_entry(p);
}

// Takes the pending interrupt with p as the resume address; returns where control goes next.
uint32_t deliver(CPUState* ctx, uint32_t p, bool count_async) {
    g_slice_last_committed = p;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = ctx->cop0[12];
    ctx->pc = p;
    uint32_t saved_resume = g_dirty_safe_resume_pc;
    int saved_site = g_cosim_dirty_pump_site;
    g_dirty_safe_resume_pc = p;
    g_cosim_dirty_pump_site = kSliceSite;
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = saved_resume;
    g_cosim_dirty_pump_site = saved_site;
    // A pc of 0 after the check names no place to go on, so control returns to p, the instruction
    // that was about to run.
    if (ctx->pc == 0) {
        ctx->pc = p;
        if (count_async) g_async_rfe_fire_count++;
    }
    g_slice_irq_taken++;
    return ctx->pc;
}

}  // namespace

extern "C" {

const char* psx_precise_slice_init_from_env(void) {
    const char* e = std::getenv("PSX_PRECISE_SLICE");
    g_psx_precise_slice = (e && e[0] == '1') ? 1 : 0;
    psx_view_slow_mark(PSX_VIEW_SLOW_SLICE, g_psx_precise_slice);
    return e;
}

void psx_precise_slice_env_reset(void) {
    s_slice_always = -1;
    s_slice_margin = -1;
}

// Returns 0 when the block is declined, with ctx->pc not written here, so the caller runs it as
// usual. Returns 1 when the slice ran; ctx->pc then says where to continue.
int psx_slice_block_impl(CPUState* ctx, uint32_t block, uint32_t count, int force) {
    // The slice sets g_precise_mode itself, so a call made from inside a running slice is declined
    // here.
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception()) return 0;
    read_tuning();
    uint32_t c = cycles_to_next_event();
    bool deliverable = deliverable_now(ctx);
    if (!s_slice_always && !deliverable && !force) {
        // Summed in 64 bits because a large count plus the margin could wrap in 32. With count 20
        // and margin 5 the window is 25: an event 25 cycles away starts a slice, one 26 away does
        // not.
        uint64_t window = uint64_t(count) + uint64_t(s_slice_margin);
        if (window > 0xFFFFFFFFu) window = 0xFFFFFFFFu;
        if (c > window) return 0;
    }

    g_slice_entry_deliverable = deliverable ? 1 : 0;
    g_slice_fired++;
    ctx->pc = block;
    const int saved_precise = g_precise_mode, saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    g_slice_last_block = block;
    g_slice_last_first_pc = block;
    g_slice_last_first_insn = fetch_word(block);
    g_slice_exit_pc = 0;
    g_slice_exit_reason = 0;
    g_slice_exit_iter = 0;
    g_slice_exit_want = 0;

    uint32_t p = block, i = 0, reason = 0;
    bool taken = false;
    for (;;) {
        // Catches an interrupt that is already deliverable before the block's first instruction.
        // The taken flag limits a slice to one delivery.
        if (!taken && deliverable_now(ctx)) {
            p = deliver(ctx, p, true);
            taken = true;
            if (resumable(p)) {
                reason = 1;
                break;
            }
        }
        g_unsupported_seen = 0;
        uint32_t word = interp_fetch(p), next = p + 4;
        int r = exec_one_fetched(ctx, p, word, &next);
        if (g_unsupported_seen) {
            // Nothing of the refused instruction ran: stop on it so that dispatch meets and reports it.
            reason = 2;
            break;
        }
        PSX_RELAXED_ADD(g_dirty_ram_insns_run, 1);
        // A nonzero r means the instruction left its destination in ctx->pc; otherwise next holds
        // it, preset to p + 4.
        p = r ? ctx->pc : next;
        bool delivered = false;
        if (!taken && deliverable_now(ctx)) {
            p = deliver(ctx, p, false);
            taken = true;
            delivered = true;
        }
        ctx->pc = p;
        if (g_psx_call_bail) {
            reason = 3;
            break;
        }
        // A resumable address alone does not end the slice: in modified RAM each address may
        // qualify, and straight-line code would stop after one instruction. It takes a delivered
        // interrupt or a control transfer as well.
        if ((taken || r || delivered) && resumable(p)) {
            reason = 1;
            break;
        }
        // Bounds a loop that never meets a resumable address. p may then be one where compiled
        // code cannot resume, which g_slice_exit_want records as 0.
        if (++i >= kSliceLimit) {
            reason = 4;
            break;
        }
    }

    ctx->pc = p;
    dirty_ram_ld_delay_flush(ctx);  // compiled code that resumes here knows no pending load
    g_slice_exit_pc = p;
    g_slice_exit_reason = reason;
    g_slice_exit_iter = i;
    g_slice_exit_want = resumable(p) ? 1 : 0;
    g_slice_exit_dispatchable = psx_game_is_function_entry(p);
    g_slice_exit_dirty = dirty_ram_is_dirty(p);
    g_slice_exit_in_text = psx_game_address_in_text(p);
    g_precise_mode = saved_precise;
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

}  // extern "C"
