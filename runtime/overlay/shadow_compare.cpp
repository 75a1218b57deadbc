// Shadow comparison (diff mode): how a shard function earns trust. The interpreter performs the call for real; the
// shard then replays it on a private copy of the context with every memory access, cycle and instruction-cache
// effect fed from the interpreted run's recording and the GTE's side tables sandboxed, and the two contexts and
// cycle counts are compared field by field. Also the escape fix-ups the core's non-local jumps call, the thread
// switch refusal, the divergence log and its JSON dumps. Main (guest) thread only.
//
//   1. state, saved runtime values, counters and the divergence log
//   2. one comparison (overlay_loader_shadow_compare)
//   3. escapes and thread switches
//   4. switches, summary and dumps
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "cpu/gte_api.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "cpu_state.h"
#include "overlay/loader_internal.h"
#include "overlay/overlay_api.h"
#include "overlay/overlay_controls.h"
#include "overlay/shadow_compare.h"
#include "psx_contract.h"
#include "psx_helpers.h"
#include "psx_relaxed.h"

namespace ovl {

// ---- 1. State --------------------------------------------------------------------------------------------------------
uint64_t s_shadow_calls = 0, s_shadow_divs = 0, s_shadow_skipped_dev = 0;
uint32_t s_shadow_escapes = 0, s_shadow_escapes_native = 0;
ShadowDivergence s_sdiv[kShadowLogCap];
int s_sdiv_n = 0;

namespace {

uint64_t s_shadow_epoch = 0;
uint8_t s_shadow_scheduler_bail = 0;
// Which replay services the running comparison holds, so an escape ends exactly those.
uint8_t s_sandbox_open = 0, s_cycle_replay_open = 0;

int s_shadow_saved_supp = 0, s_shadow_saved_native_exec = 0, s_shadow_saved_mmio_watch = 0;
int s_shadow_saved_exec_phase = 0, s_shadow_saved_call_bail = 0;
uint32_t s_shadow_saved_debug_func = 0, s_shadow_saved_irq_calls = 0;
uint64_t s_shadow_saved_irq_supp = 0;

uint8_t s_detail_captured = 0;
uint32_t s_detail_addr = 0;
uint32_t s_detail_nat_gpr[32], s_detail_int_gpr[32];
uint32_t s_detail_nat_hi = 0, s_detail_int_hi = 0, s_detail_nat_lo = 0, s_detail_int_lo = 0;

// The native half of the shadow may follow its continuation this far before it counts as lost.
constexpr int kContinuationSteps = 8192;

const char* const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

void restore_common() {
    s_native_exec = s_shadow_saved_native_exec;
    s_suppress_irq = s_shadow_saved_supp;
    g_shadow_mmio_watch = s_shadow_saved_mmio_watch;
    s_in_shadow = 0;
    gate_refold();
}

// The first field that differs, in the order of the kind table; 0 when none.
int first_difference(const CPUState& n, const CPUState& i, ShadowDivergence& d) {
    if (n.pc != i.pc) {
        d.reg_native = n.pc, d.reg_interp = i.pc;
        return 1;
    }
    for (int r = 0; r < 32; r++)
        if (n.gpr[r] != i.gpr[r]) {
            d.index = r, d.reg = r, d.reg_native = n.gpr[r], d.reg_interp = i.gpr[r];
            return 2;
        }
    if (n.hi != i.hi) {
        d.hi = 1, d.reg_native = n.hi, d.reg_interp = i.hi;
        return 3;
    }
    if (n.lo != i.lo) {
        d.lo = 1, d.reg_native = n.lo, d.reg_interp = i.lo;
        return 4;
    }
    const uint32_t* const banks_n[3] = {n.cop0, n.cop2_data, n.cop2_ctrl};
    const uint32_t* const banks_i[3] = {i.cop0, i.cop2_data, i.cop2_ctrl};
    for (int b = 0; b < 3; b++)
        for (int r = 0; r < 32; r++)
            if (banks_n[b][r] != banks_i[b][r]) {
                d.index = r, d.reg_native = banks_n[b][r], d.reg_interp = banks_i[b][r];
                return 5 + b;
            }
    if (n.muldiv_ready_cycle != i.muldiv_ready_cycle) {
        d.reg_native = uint32_t(n.muldiv_ready_cycle), d.reg_interp = uint32_t(i.muldiv_ready_cycle);
        return 8;
    }
    if (n.gte_ready_cycle != i.gte_ready_cycle) {
        d.reg_native = uint32_t(n.gte_ready_cycle), d.reg_interp = uint32_t(i.gte_ready_cycle);
        return 9;
    }
    for (int k = 0; k < 33; k++)
        if (n.load_delay_countdown[k] != i.load_delay_countdown[k]) {
            d.index = k, d.reg_native = n.load_delay_countdown[k], d.reg_interp = i.load_delay_countdown[k];
            return 10;
        }
    const uint32_t small_n[4] = {n.load_delay_index, n.load_delay_armed_reg, n.load_delay_last_reg,
                                 n.load_delay_last_latency};
    const uint32_t small_i[4] = {i.load_delay_index, i.load_delay_armed_reg, i.load_delay_last_reg,
                                 i.load_delay_last_latency};
    for (int k = 0; k < 4; k++)
        if (small_n[k] != small_i[k]) {
            d.reg_native = small_n[k], d.reg_interp = small_i[k];
            return 11 + k;
        }
    return 0;
}

void record_divergence(OverlayCandidate& c, ShadowDivergence& d, const CPUState& n, const CPUState& i) {
    c.diff_passes = 0;
    c.device_touch = 1;
    s_shadow_divs++;
    if (d.kind == 18 || s_shadow_scheduler_bail) {
        if (c.state != 2) {
            if (c.state == 0 && s_valid_count > 0) s_valid_count--;
            c.state = 2;
            loader_log("blacklist shadow scheduler divergence 0x%08X", c.addr);
        }
    }
    if (!s_detail_captured) {
        s_detail_captured = 1;
        s_detail_addr = c.addr;
        memcpy(s_detail_nat_gpr, n.gpr, sizeof s_detail_nat_gpr);
        memcpy(s_detail_int_gpr, i.gpr, sizeof s_detail_int_gpr);
        s_detail_nat_hi = n.hi, s_detail_int_hi = i.hi, s_detail_nat_lo = n.lo, s_detail_int_lo = i.lo;
    }
    if (s_sdiv_n >= kShadowLogCap) return;
    int same = 0;
    for (int k = 0; k < s_sdiv_n; k++) same += s_sdiv[k].addr == c.addr;
    if (same >= kShadowPerAddrCap) return;
    s_sdiv[s_sdiv_n++] = d;
}

// Ends the replay services an escaped comparison still holds and puts every saved value back.
void shadow_escape_cleanup() {
    const bool native_half = s_shadow_cand >= 0;
    if (native_half) {
        s_cand[s_shadow_cand].diff_passes = 0;
        s_cand[s_shadow_cand].device_touch = 1;
    }
    if (s_sandbox_open) gte_replay_side_effects_end();
    if (s_cycle_replay_open) psx_cycle_replay_end();
    s_sandbox_open = s_cycle_replay_open = 0;
    psx_icache_shadow_abort();
    ls_shadow_abort();
    s_shadow_escapes++;
    if (native_half) {
        s_shadow_escapes_native++;
        gte_precision_speculative_end();
    }
    g_shadow_mmio_watch = s_shadow_saved_mmio_watch;
    s_in_shadow = 0;
    s_shadow_cand = -1;
    s_native_exec = s_shadow_saved_native_exec;
    s_suppress_irq = s_shadow_saved_supp;
    gate_refold();
    g_exec_phase = s_shadow_saved_exec_phase;
    g_psx_call_bail = s_shadow_saved_call_bail;
    PSX_RELAXED_STORE(g_debug_current_func_addr, s_shadow_saved_debug_func);
    s_irq_callcount = s_shadow_saved_irq_calls;
    s_irq_suppressed = s_shadow_saved_irq_supp;
}

// One step of the native half's continuation, taken as the caller's own dispatcher frame (return address ra, the
// stack pointer of the call) would take it. A resume point inside the compared function runs on natively (the range
// path). A call or jump out goes through the dispatcher with the return address it left in r31, so the frame it
// opens holds the stack pointer of that call and ends when the callee comes back; a frame opened with the caller's
// return address would hold the callee's stack pointer, never meet it again there, and run on into the caller's code.
// A callee that came back to code outside the compared function's ranges (pc is r31: what follows the call was
// compiled as a function of its own) is the compared frame going on, not a call: it is dispatched in that frame.
// False when nothing could take the step; pc is then put back for the caller's dispatcher.
bool follow_native_continuation(const OverlayCandidate& c, CPUState* native, uint32_t ra) {
    const uint32_t at = native->pc;
    const bool inside =
        (at & 0xE0000000u) == c.segment && (at & 0x1FFFFFFFu) != c.addr && cand_holds(c, at & 0x1FFFFFFFu);
    native->pc = 0;
    const int phase = g_exec_phase;
    g_exec_phase = 3;
    bool ok = true;
    if (inside || at == native->gpr[31]) {
        ok = dirty_ram_dispatch(native, at, ra) != 0;
        if (!ok) native->pc = at;
    } else {
        const uint32_t back = native->gpr[31];
        psx_dispatch_call(native, at, back);
        if (!g_psx_call_bail && native->pc == 0) native->pc = back;  // the frame ended: the callee came back
    }
    g_exec_phase = phase;
    return ok;
}

void flush_escaping_shard() {
    if (void (*const flush)(void) = g_overlay_flush_pending_cycles) flush();
    g_overlay_flush_pending_cycles = nullptr;
    psx_store_slow_mark(PSX_STORE_SLOW_SHARD_CLOCK, 0);
}

using Out = JsonOut;

}  // namespace

void shadow_test_reset() {
    s_shadow_calls = s_shadow_divs = s_shadow_skipped_dev = 0;
    s_shadow_escapes = s_shadow_escapes_native = 0;
    s_sdiv_n = 0;
    s_detail_captured = 0;
    s_detail_addr = 0;
    s_shadow_scheduler_bail = 0;
}

}  // namespace ovl

using namespace ovl;

extern "C" {

// ---- 2. One comparison ------------------------------------------------------------------------------------------------
int overlay_loader_shadow_compare(CPUState* ctx, int candidate, uint32_t addr, uint32_t frame_ret) {
    if (psx_get_in_exception()) {
        s_diffgate_interp++;
        return 0;
    }
    OverlayCandidate& c = s_cand[candidate];
    s_in_shadow = 1;
    s_shadow_epoch = psx_exception_setjmp_epoch();
    s_shadow_saved_supp = s_suppress_irq;
    s_shadow_saved_native_exec = s_native_exec;
    s_shadow_saved_mmio_watch = g_shadow_mmio_watch;
    s_shadow_saved_exec_phase = g_exec_phase;
    s_shadow_saved_call_bail = g_psx_call_bail;
    s_shadow_saved_debug_func = g_debug_current_func_addr;
    s_shadow_saved_irq_calls = s_irq_callcount;
    s_shadow_saved_irq_supp = s_irq_suppressed;
    s_suppress_irq = 1;
    gate_refold();
    s_native_exec = 0;
    g_shadow_mmio_watch = 1;
    s_shadow_scheduler_bail = 0;
    s_sandbox_open = s_cycle_replay_open = 0;

    // Both halves start from the same clock: cycles batched before the call belong to neither.
    psx_cyc_batch_flush();
    const CPUState input = *ctx;
    // Where a half's call ends: at its r31; for an entry at the point a call came back to (r31 still holds it: what
    // follows the call was compiled as a function of its own), whose return address is on the stack, where control
    // leaves its code other than by a call of its own (one whose return address lies in it), each half dispatching
    // in the frame the call runs in.
    const bool resumed = input.gpr[31] == addr;
    const uint32_t ra = resumed ? frame_ret : input.gpr[31];
    const uint64_t start = psx_get_cycle_count();
    auto holds = [&](uint32_t a) { return (a & 0xE0000000u) == c.segment && cand_holds(c, a & 0x1FFFFFFFu); };
    auto goes_on = [&](const CPUState& s) { return resumed ? holds(s.pc) || holds(s.gpr[31]) : s.pc != ra; };

    const int ic_rec = psx_icache_shadow_record_begin();
    const int ls_rec = ic_rec ? ls_shadow_record_begin() : 0;
    // The interpreter hands back mid-function at its own safe points; the half is the whole call, as the native one.
    dirty_ram_dispatch(ctx, addr, ra);
    for (int steps = 0; ctx->pc && !g_psx_call_bail && goes_on(*ctx) && steps < kContinuationSteps; steps++) {
        const uint32_t at = ctx->pc;
        ctx->pc = 0;
        if (!dirty_ram_dispatch(ctx, at, ra)) {
            ctx->pc = at;  // not interpretable here: the caller's dispatcher gets its continuation back
            break;
        }
    }
    uint32_t trace_ops = 0, saw_exception = 0;
    int recorded = 0;
    if (ic_rec && ls_rec) recorded = ls_shadow_record_end(&trace_ops, &saw_exception);
    else if (ls_rec) ls_shadow_abort();
    s_shadow_calls++;
    psx_cyc_batch_flush();
    const CPUState interp = *ctx;
    const uint64_t interp_end = psx_get_cycle_count();

    if (!ic_rec || !ls_rec || !recorded || saw_exception) {
        s_shadow_skipped_dev++;
        psx_icache_shadow_abort();
        restore_common();
        return 1;
    }

    CPUState native = input;
    const int ls_rep = ls_shadow_replay_begin();
    const int ic_rep = ls_rep ? psx_icache_shadow_replay_begin() : 0;
    s_cycle_replay_open = uint8_t(ic_rep ? psx_cycle_replay_begin(start) : 0);
    s_sandbox_open = uint8_t(s_cycle_replay_open ? gte_replay_side_effects_begin() : 0);
    const uint32_t saved_debug = g_debug_current_func_addr, saved_calls = s_irq_callcount;
    const uint64_t saved_supp = s_irq_suppressed;
    const int saved_bail = g_psx_call_bail;
    const bool performed = s_sandbox_open != 0;
    uint64_t native_end = start;
    if (performed) {
        s_shadow_cand = candidate;
        run_candidate_fn(candidate, &native);
        for (int steps = 0; native.pc && !g_psx_call_bail && goes_on(native) && steps < kContinuationSteps;
             steps++) {
            if (!follow_native_continuation(c, &native, ra)) break;
        }
        s_shadow_cand = -1;
        gte_replay_side_effects_end();
        s_sandbox_open = 0;
        psx_cyc_batch_flush();
        native_end = psx_cycle_replay_end();
        s_cycle_replay_open = 0;
    } else if (s_cycle_replay_open) {
        psx_cycle_replay_end();
        s_cycle_replay_open = 0;
    }
    if (ic_rep) psx_icache_shadow_replay_end();
    ShadowDivergence d{};
    d.seq = s_shadow_calls;
    d.addr = c.addr;
    d.index = -1;
    d.reg = -1;
    d.ram_off = -1;
    d.trace_ops = trace_ops;
    d.cycle_interp = int64_t(interp_end - start);
    d.cycle_native = int64_t(native_end - start);
    int replayed = 0;
    if (ls_rep) {
        uint32_t kind = 0;
        replayed = ls_shadow_replay_end(&d.replay_ops, &kind, &d.trace_pc, &d.trace_addr, &d.trace_expected,
                                        &d.trace_actual);
        d.trace_kind = int32_t(kind);
    }
    psx_icache_shadow_abort();
    PSX_RELAXED_STORE(g_debug_current_func_addr, saved_debug);
    s_irq_callcount = saved_calls;
    s_irq_suppressed = saved_supp;
    g_psx_call_bail = saved_bail;

    int kind = 0;
    if (!performed || !replayed) {
        kind = 16;
    } else {
        kind = first_difference(native, interp, d);
        if (!kind && native_end != interp_end) {
            d.reg_native = uint32_t(native_end - start), d.reg_interp = uint32_t(interp_end - start);
            kind = 15;
        }
        if (!kind && s_shadow_scheduler_bail) kind = 18;
    }
    if (!kind) {
        if (c.diff_passes < kShadowPassesToTrust) c.diff_passes++;
    } else {
        d.kind = uint32_t(kind);
        record_divergence(c, d, native, interp);
    }
    restore_common();
    return 1;
}

// ---- 3. Escapes and thread switches ---------------------------------------------------------------------------------
int psx_overlay_shadow_diff_active(void) { return s_in_shadow; }

int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!s_in_shadow || s_shadow_cand < 0) return 0;
    s_shadow_scheduler_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
    flush_escaping_shard();
    if (s_in_shadow && epoch <= s_shadow_epoch) shadow_escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
    flush_escaping_shard();
    if (s_in_shadow) shadow_escape_cleanup();
}

// ---- 4. Summary and dumps ---------------------------------------------------------------------------------------------
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* addr) {
    if (calls) *calls = s_shadow_calls;
    if (divergences) *divergences = s_shadow_divs;
    if (addr) *addr = s_detail_captured ? s_detail_addr : 0;
}

void overlay_loader_get_shadow_counters(uint64_t* skipped_device, uint32_t* escapes, uint32_t* escapes_native) {
    if (skipped_device) *skipped_device = s_shadow_skipped_dev;
    if (escapes) *escapes = s_shadow_escapes;
    if (escapes_native) *escapes_native = s_shadow_escapes_native;
}

int overlay_loader_dump_shadow(char* buf, int size) {
    Out o{buf, size};
    o.put("{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
          "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,\"escapes_native\":%u,"
          "\"records\":[",
          s_diff_mode, (unsigned long long)s_shadow_calls, (unsigned long long)s_shadow_divs,
          (unsigned long long)s_shadow_skipped_dev, (unsigned long long)s_diffgate_interp, s_in_shadow, s_native_exec,
          s_shadow_escapes, s_shadow_escapes_native);
    for (int k = 0; k < s_sdiv_n && o.room_for(200); k++) {
        const ShadowDivergence& d = s_sdiv[k];
        o.put("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%u,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
              "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
              "\"ram_interp\":\"0x%08X\",\"cycle_native\":%lld,\"cycle_interp\":%lld,\"trace_ops\":%u,"
              "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
              "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
              k ? "," : "", (unsigned long long)d.seq, d.addr, d.kind, d.index, d.reg, d.reg_native, d.reg_interp, d.hi,
              d.lo, (long long)d.ram_off, d.ram_native, d.ram_interp, (long long)d.cycle_native,
              (long long)d.cycle_interp, d.trace_ops, d.replay_ops, d.trace_kind, d.trace_pc, d.trace_addr,
              d.trace_expected, d.trace_actual);
    }
    o.put("]}");
    return o.len;
}

int overlay_loader_dump_shadow_detail(char* buf, int size) {
    Out o{buf, size};
    o.put("{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_detail_captured, s_detail_addr);
    bool first = true;
    for (int r = 0; r < 32; r++) {
        if (s_detail_nat_gpr[r] == s_detail_int_gpr[r]) continue;
        o.put("%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}", first ? "" : ",", r,
              kRegNames[r], s_detail_nat_gpr[r], s_detail_int_gpr[r]);
        first = false;
    }
    o.put("],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}}",
          s_detail_nat_hi, s_detail_int_hi, s_detail_nat_lo, s_detail_int_lo);
    return o.len;
}

}  // extern "C"
