// The small runtime entry points around native overlay execution: the interpreter's way into native code (one call
// unit per call), the five service-table slots the loader fills itself (dispatch from shard code, the two interrupt
// safe points behind their gate, the cycle sink, the bad-entry report), the self-modification guard guest stores
// call, and the native call stack's accessors. Main (guest) thread only: shard code calls the slots synchronously,
// at every block end and every charge flush, so the gate tests the cheap flags first and the delivery test last.
#include <stdlib.h>

#include "core/idle_skip.h"
#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "cpu_state.h"
#include "overlay/loader_internal.h"
#include "overlay/overlay_api.h"
#include "overlay/overlay_controls.h"
#include "psx_contract.h"
#include "psx_exceptions.h"
#include "psx_helpers.h"
#include "psx_safe_point.h"
#include "psx_relaxed.h"

extern "C" {

uint32_t g_native_bad_entry = 0;

}  // extern "C"

namespace ovl {

int s_suppress_irq = 0;
uint32_t s_irq_ratelimit = 0, s_irq_callcount = 0;
uint8_t s_irq_suppress_cdrom_only = 0, s_irq_defer_cdrom = 0;
uint32_t s_irq_budget_cycles = 0;
uint64_t s_irq_last_check_cycle = ~0ull;
uint64_t s_irq_suppressed = 0;
uint32_t s_selfmod = 0, s_last_write_pc = 0, s_last_write_addr = 0, s_last_write_size = 0;
uint32_t g_gate_slow = 0;
uint64_t s_ci_skip_none = 0;

}  // namespace ovl

namespace {

using namespace ovl;

uint32_t s_bad_entry_owner = 0, s_bad_entry_pc = 0;
uint64_t s_bad_entry_count = 0;
uint64_t s_ci_skip_unit = 0, s_ci_skip_supp = 0, s_ci_skip_sr = 0, s_ci_skip_deliv = 0, s_ci_enter = 0;
int s_unit_defer = -1, s_unit_irq_defer = -1;  // -1 until the environment was read
// The CD-ROM bit hidden for a deferred delivery; a delivery that leaves by a non-local jump never comes back to
// set it again, so the next gate does.
uint8_t s_cdrom_bit_hidden = 0;

int unit_irq_defer_enabled() {
    if (s_unit_irq_defer < 0) {
        const char* e = getenv("PSX_OVERLAY_UNIT_IRQ_DEFER");
        s_unit_irq_defer = e && (e[0] == '1' || e[0] == 'y' || e[0] == 'Y');
    }
    return s_unit_irq_defer;
}

inline void restore_hidden_cdrom_bit() {
    if (s_cdrom_bit_hidden) {
        s_cdrom_bit_hidden = 0;
        i_stat |= 4u;
        gate_refold();
    }
}

// Shard code meets the gate at every branch: with no switch of the gate on and nothing pending, the test that
// decides is the one that finds nothing to deliver. True when it did (and counted it).
inline bool gate_quiet() {
    if ((s_cdrom_bit_hidden | s_irq_suppress_cdrom_only | s_in_shadow) || g_call_unit_depth > 0 ||
        (s_suppress_irq | s_irq_budget_cycles) || (i_stat & i_mask) != 0)
        return false;
    s_ci_skip_none++;
    return true;
}

// The gate of slots 1 and 2: true when the check runs. The first test that applies decides.
bool gate_allows(CPUState* ctx) {
    restore_hidden_cdrom_bit();
    if (g_call_unit_depth > 0 && unit_irq_defer_enabled()) {
        s_ci_skip_unit++;
        return false;
    }
    bool suppressed = s_in_shadow != 0;
    if (!suppressed && s_suppress_irq) suppressed = s_irq_ratelimit == 0 || ++s_irq_callcount % s_irq_ratelimit != 0;
    if (!suppressed && s_irq_suppress_cdrom_only) suppressed = (i_stat & i_mask) == 4u;
    if (!suppressed && s_irq_budget_cycles) {
        const uint64_t now = psx_get_cycle_count();
        if (s_irq_last_check_cycle != ~0ull && now - s_irq_last_check_cycle < s_irq_budget_cycles)
            suppressed = true;
        else
            s_irq_last_check_cycle = now;
    }
    if (suppressed) {
        s_irq_suppressed++;
        s_ci_skip_supp++;
        return false;
    }
    if ((i_stat & i_mask) == 0) {
        s_ci_skip_none++;
        return false;
    }
    const uint32_t sr = ctx->cop0[12];
    if (!(sr & 1u) || !(sr & 0x400u)) {
        s_ci_skip_sr++;
        return false;
    }
    if (!psx_interrupt_delivery_needed(ctx)) {
        s_ci_skip_deliv++;
        return false;
    }
    s_ci_enter++;
    return true;
}

inline bool hide_cdrom_bit() {
    if (!s_irq_defer_cdrom || !(i_stat & 4u)) return false;
    i_stat &= ~4u;
    s_cdrom_bit_hidden = 1;
    gate_refold();
    return true;
}

// A branch back inside the running function, or a return to its caller, is a check the idle-loop detector must
// not take for the guest waiting.
bool internal_resume(CPUState* ctx, uint32_t resume_pc) {
    if (resume_pc == ctx->gpr[31]) return true;
    if (s_active_depth <= 0) return false;
    const OverlayCandidate& c = s_cand[s_active_stack[s_active_depth - 1]];
    return (resume_pc & 0xE0000000u) == c.segment && cand_holds(c, resume_pc & 0x1FFFFFFFu);
}

__attribute__((noinline)) void ci_gated(CPUState* ctx) {
    if (!gate_allows(ctx)) return;
    const bool hidden = hide_cdrom_bit();
    psx_check_interrupts(ctx);
    if (hidden) restore_hidden_cdrom_bit();
}

__attribute__((noinline)) void ci_at_gated(CPUState* ctx, uint32_t resume_pc) {
    if (!gate_allows(ctx)) return;
    const bool internal = internal_resume(ctx, resume_pc);
    if (internal) g_idle_note_suppress++;
    const bool hidden = hide_cdrom_bit();
    psx_check_interrupts_at(ctx, resume_pc);
    if (hidden) restore_hidden_cdrom_bit();
    if (internal) g_idle_note_suppress--;
}

__attribute__((noinline)) void cpu_charge_rest(uint32_t cycles) {
    if (g_psx_gcs_recip_q16 != PSX_GCS_UNITY) {
        const uint64_t t = uint64_t(cycles) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
        g_psx_gcs_frac = uint32_t(t & 0xFFFF);
        cycles = uint32_t(t >> 16);
        if (cycles == 0) return;
    }
    ovl::charge_unscaled(cycles);
}

}  // namespace

extern "C" {

int overlay_unit_defer_enabled(void) {
    if (s_unit_defer < 0) {
        const char* e = getenv("PSX_OVERLAY_UNIT_DEFER");
        s_unit_defer = !(e && (e[0] == '0' || e[0] == 'n' || e[0] == 'N'));
    }
    return s_unit_defer;
}

int overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

int overlay_loader_call_native(CPUState* ctx, uint32_t addr) {
    if (s_active.load(std::memory_order_relaxed) != 1 || !s_native_exec) return 0;
    const uint32_t seg = addr & 0xE0000000u, phys = addr & 0x1FFFFFFFu;
    if (seg != 0 && seg != 0x80000000u && seg != 0xA0000000u) return 0;
    bool known = false;
    for (int c = idx_find(phys); c >= 0 && !known; c = s_cand[c].next) known = s_cand[c].segment == seg;
    for (int li = s_lazy_entry_head[addr_hash16(addr)]; li >= 0 && !known; li = s_lazy_man[li].addr_next)
        known = s_lazy_man[li].fn.entry == addr;
    if (!known) return 0;
    const bool fp = overlay_fp_enabled();
    OverlayRegsSnapshot snap;
    if (fp) overlay_regs_snap(&snap, ctx);
    const int depth = g_call_unit_depth;
    if (overlay_unit_defer_enabled()) g_call_unit_depth++;
    const int r = overlay_loader_dispatch(ctx, addr);
    g_call_unit_depth = depth;
    if (fp && r == 1) overlay_fp_log(phys, &snap, ctx, 1);
    return r;
}

int overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address) {
    dirty_ram_xprobe_call_note(ctx, target, return_address, 0);
    const int phase = g_exec_phase;
    g_exec_phase = 3;  // a dispatch from shard code
    psx_dispatch_call(ctx, target, return_address);
    g_exec_phase = phase;
    dirty_ram_xprobe_call_note(ctx, target, return_address, 1);
    return 0;
}

void overlay_ci_wrapper(CPUState* ctx) {
    if (!gate_quiet()) ci_gated(ctx);
}

void overlay_ci_at_wrapper(CPUState* ctx, uint32_t resume_pc) {
    if (!gate_quiet()) ci_at_gated(ctx, resume_pc);
}

// The inline charge of generated code, repeated here so that a shard's flush costs no general cycle call.
void overlay_cpu_charge(uint32_t cycles) {
    // The common case, as charge_unscaled takes it: scale 1, nothing batched, no replay or stepping mode.
    if (cycles && ((g_psx_gcs_recip_q16 ^ PSX_GCS_UNITY) | g_psx_cyc_batch | uint32_t(g_ls_replay_active) |
                   uint32_t(g_event_step_conservative)) == 0) {
        const uint64_t now = psx_cycle_count + cycles;
        PSX_RELAXED_STORE(psx_cycle_count, now);
        if (now >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
        return;
    }
    cpu_charge_rest(cycles);
}

void psx_native_bad_entry(CPUState*, uint32_t owner_entry, uint32_t pc) {
    g_native_bad_entry = 1;
    s_bad_entry_owner = owner_entry;
    s_bad_entry_pc = pc;
    s_bad_entry_count++;
}

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count) {
    if (owner) *owner = s_bad_entry_owner;
    if (pc) *pc = s_bad_entry_pc;
    if (count) *count = s_bad_entry_count;
}

int overlay_loader_active_write_check(uint32_t addr, uint32_t size) {
    const uint32_t p = addr & 0x1FFFFFFFu, e = p + size;
    int refused = 0;
    for (int i = 0; i < s_active_depth; i++) {
        OverlayCandidate& c = s_cand[s_active_stack[i]];
        if (c.state == 2) continue;
        bool hit = false;
        for (int r = 0; r < c.range_count && !hit; r++) hit = c.range_start[r] < e && p < c.range_start[r] + c.range_len[r];
        if (!hit) continue;
        s_selfmod++;
        // Only a candidate that counted as valid leaves the valid count.
        if (c.state == 0 && s_valid_count > 0) s_valid_count--;
        c.state = 2;
        s_last_write_pc = g_debug_last_store_pc;
        s_last_write_addr = addr;
        s_last_write_size = size;
        loader_log("blacklist self-mod entry 0x%08X (write 0x%08X)", c.addr, addr);
        refused++;
    }
    return refused;
}

int overlay_loader_set_irq_suppress(int on, uint32_t rate) {
    s_suppress_irq = on != 0;
    s_irq_ratelimit = rate;
    s_irq_callcount = 0;
    s_irq_suppressed = 0;
    gate_refold();
    return s_suppress_irq;
}

void overlay_loader_get_irq_suppress(int32_t* on, uint32_t* rate, uint64_t* suppressed) {
    if (on) *on = s_suppress_irq;
    if (rate) *rate = s_irq_ratelimit;
    if (suppressed) *suppressed = s_irq_suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* supp, uint64_t* none, uint64_t* sr, uint64_t* deliv,
                                     uint64_t* enter) {
    if (unit) *unit = s_ci_skip_unit;
    if (supp) *supp = s_ci_skip_supp;
    if (none) *none = s_ci_skip_none;
    if (sr) *sr = s_ci_skip_sr;
    if (deliv) *deliv = s_ci_skip_deliv;
    if (enter) *enter = s_ci_enter;
}

void overlay_loader_native_nesting(uint32_t* depth, int32_t* in_progress) {
    if (depth) *depth = uint32_t(s_active_depth);
    if (in_progress) *in_progress = int32_t(s_native_inprogress);
}

void overlay_loader_set_native_nesting(uint32_t depth, uint32_t in_progress) {
    if (depth <= uint32_t(kActiveStack)) s_active_depth = int32_t(depth);
    s_native_inprogress = in_progress;
}

uint32_t overlay_loader_native_inprogress(void) { return s_native_inprogress; }
uint32_t overlay_loader_get_inprogress(void) { return s_native_inprogress; }

}  // extern "C"

namespace ovl {
void gate_refold() {
    g_gate_slow = uint32_t(s_cdrom_bit_hidden | s_irq_suppress_cdrom_only | s_in_shadow) | uint32_t(s_suppress_irq) |
                  uint32_t(s_irq_budget_cycles != 0) | uint32_t(unit_irq_defer_enabled());
}

void charge_unscaled(uint32_t cycles) {
    if (const uint32_t b = g_psx_cyc_batch) {
        PSX_RELAXED_STORE(g_psx_cyc_batch, 0);
        g_psx_cyc_batch_limit = 0;
        if (b + cycles < b) {
            PSX_RELAXED_ADD(psx_cycle_count, b);
            psx_inl_service_check();
        } else {
            cycles += b;
        }
    }
    if (cycles == 0) return;
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_advance_cycles_slow(cycles);
        return;
    }
    PSX_RELAXED_ADD(psx_cycle_count, cycles);
    psx_inl_service_check();
}
}  // namespace ovl
