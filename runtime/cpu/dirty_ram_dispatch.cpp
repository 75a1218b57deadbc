// The dirty-RAM dispatcher: runs what the BIOS table does not cover. Native code first (compiled title functions
// whose bytes are unchanged, overlay shards, plugins); only what none of them can run is interpreted, and the
// interpreter hands back to native code at the first boundary that leaves changed memory. Also the interpreter's
// pending load, the call routines between interpreted and compiled code under the bail protocol, the interrupt
// pumps of interpreted code and the bounded span runner. Emulation thread only. Guest exceptions may leave these
// functions by a non-local jump: they keep no owning objects on their frames.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios_hle.h"
#include "core/code_tracking.h"
#include "core/idle_skip.h"
#include "core/machine_hook_calls.h"
#include "core/machine_hooks.h"
#include "core/machine_overlay_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "core/traps.h"
#include "cpu/fntrace_quiet.h"
#include "cpu/interp_api.h"
#include "cpu/interp_fast.h"
#include "cpu/interp_internal.h"
#include "cpu/lockstep_api.h"
#include "cpu/title_verdicts.h"
#include "cpu_state.h"
#include "host/host_values.h"
#include "platform/plat_thread.h"
#include "psx_contract.h"
#include "psx_mod_sites.h"
#include "psx_safe_point.h"
#include "psx_bios_dispatch.h"
#include "psx_game_dispatch.h"
#include "psx_game_glue.h"
#include "psx_relaxed.h"

extern "C" {

int s_ld_pend_armed = 0, s_ld_pend_age = 0;
uint32_t s_ld_pend_rt = 0, s_ld_pend_val = 0;

int g_dirty_interp_active = 0;
int g_exec_phase = 0;
int g_mixed_depth = 0;
uint32_t g_dirty_safe_resume_pc = 0;
int g_cosim_dirty_pump_site = 0;
uint32_t g_dirty_interp_chain_target = 0;
uint32_t g_nl_exit_code = 0;
uint32_t g_async_rfe_resume_pc = 0;

DirtyRamPcRecord g_dirty_ram_pc_table[262144];

uint64_t g_dirty_ram_insns_run = 0, g_dirty_ram_blocks_run = 0, g_dirty_ram_native_handoffs = 0,
         g_dirty_window_dispatches = 0, g_dirty_ram_guard_yields = 0, g_dirty_ram_unsupported_midblock = 0;
uint32_t g_dirty_ram_last_unsupported_entry = 0, g_dirty_ram_last_unsupported_entry_ra = 0,
         g_dirty_ram_last_unsupported_entry_sp = 0, g_dirty_ram_last_unsupported_pc = 0,
         g_dirty_ram_last_unsupported_insn = 0;
uint64_t g_dirty_ram_last_unsupported_insns = 0;
const char* g_dirty_ram_last_unsupported_reason = nullptr;
uint64_t g_pczero_count = 0;
int g_pczero_latched = 0, g_pczero_in_exc = 0, g_pczero_async_rfe = 0, g_pczero_dirty_safe = 0;
uint32_t g_pczero_addr = 0, g_pczero_ra = 0;
// Requests to resume at g_async_rfe_resume_pc (counted where it is set; nothing sets it yet).
uint64_t g_async_rfe_set_count = 0;
uint64_t g_sentinel_reach_dirty = 0, g_async_rfe_fire_count = 0, g_dirty_pump_count = 0, g_dirty_pump_max_gap_insns = 0;

}  // extern "C"

static_assert(sizeof(DirtyRamPcRecord) == 48, "the statistics table holds 48-byte records");

using namespace interp_fast;

namespace {

constexpr uint32_t kSentinel = 0x80000048u;
constexpr uint64_t kInstructionGuard = 1000000;
constexpr uint64_t kPumpGap = 4096;
constexpr const char* kRecursionMessage =
    "dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + dirty_block cycle for the "
    "recursing PC)";

uint64_t s_last_dirty_irq_pump_insns = 0;
uint32_t s_interp_entry_poll = 0;
uint32_t s_span_lo = 0, s_span_hi = 0;
DirtyRamSpanFailure s_span_failure{};
int s_recursion_tripped = 0;

// Environment, read once.
int s_recursion_limit = -1;
// The depth past which the recursion guard acts: the limit until it trips, then none. Written with both.
int s_recursion_ceiling = -1;
inline void recursion_ceiling_take() { s_recursion_ceiling = s_recursion_tripped ? INT_MAX : s_recursion_limit; }
int s_entry_poll_on = -1;
int s_mixed_owner_on = -1;
long s_mixed_stack_kb = -1;

void read_env() {
    if (s_recursion_limit >= 0) return;
    const char* e = std::getenv("PSX_RECURSION_LIMIT");
    if (e && *e) {
        int v = std::atoi(e);
        s_recursion_limit = v < 33 ? 32 : v;
    } else {
        s_recursion_limit = 256;
    }
    recursion_ceiling_take();
    e = std::getenv("PSX_DIRTY_ENTRY_POLL");
    s_entry_poll_on = (e && e[0] == '0') ? 0 : 1;
    e = std::getenv("PSX_MIXED_OWNER");
    s_mixed_owner_on = (e && e[0] == '0') ? 0 : 1;
    e = std::getenv("PSX_MIXED_STACK_KB");
    if (e && *e) {
        long v = std::atol(e);
        s_mixed_stack_kb = v < 65 ? 64 : v;
    } else {
        s_mixed_stack_kb = 700;
    }
}

inline bool in_span(uint32_t phys) { return s_span_lo < s_span_hi && phys >= s_span_lo && phys < s_span_hi; }

// The compiled title body the native entry below last ran, with what the calling frame's next dispatch would
// meet: its depth and expected return address, the deferral count before the run and the module whose table the
// frame searches (null when no frame of this runtime called: a module library's frame, a dispatch from elsewhere;
// fn is null after the interpreter's hand-off). Not put back after a run (that costs every dispatch more than it
// gives): a body that ran something nested through a deeper frame or the interpreter meanwhile finds another body,
// depth or null here and leaves through the dispatcher once, which enters it afresh. Nothing else can match: the
// same body at the same depth and deferral is only entered through here again. fn is written for every run, the
// rest only for a body whose entries say it reads the record (PsxGameDispatchEntry::reads_run): the others never
// compare more than fn.
struct TitleRun {
    int depth;  // 32 bytes in all: psx_title_call holds fn's copy on the stack in two vector moves
    PsxGuestFn fn;
    int defer;
    uint32_t ret;
    const PsxBiosDispatchModule* module;
};
TitleRun s_title_run{};

// Title calls run on the host stack above their caller (psx_title_call): the levels now open.
int s_call_nesting = 0;
constexpr int kCallNestingFree = 16;

inline uint32_t ram_masked(uint32_t phys) { return phys < 0x800000u ? (phys & g_psx_ram_mask) : phys; }

inline bool in_window(uint32_t target) {
    uint32_t p = target & 0x1FFFFFFFu;
    return p < 0x10000u || p >= g_overlay_region_floor || dirty_ram_is_dirty(target);
}

DirtyRamPcRecord* pc_table_find(uint32_t phys, uint32_t target) {
    if (phys == 0) return nullptr;
    uint32_t h = target * 0x379B1u;
    for (uint32_t i = 0; i < 128; i++) {
        DirtyRamPcRecord* r = &g_dirty_ram_pc_table[(h + i) & 0x3FFFFu];
        if (r->entry == phys) return r;
        if (r->entry == 0) {
            r->entry = phys;
            return r;
        }
    }
    return nullptr;
}

void mark_dispatch_bitmaps(uint32_t phys, uint32_t target) {
    if ((phys >> 7) >= 0x10000u) return;
    uint32_t bit = 1u << ((target >> 2) & 31);
    reinterpret_cast<uint32_t*>(g_dirty_ram_dispatch_pc_bitmap)[phys >> 7] |= bit;
    int plane = (target >> 28) == 0x0 ? 0 : (target >> 28) == 0x8 ? 1 : (target >> 28) == 0xA ? 2 : -1;
    if (plane >= 0) reinterpret_cast<uint32_t*>(g_dirty_ram_dispatch_seg_bitmap[plane])[phys >> 7] |= bit;
}

inline void note_pump_gap() {
    uint64_t gap = g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns;
    if (gap > g_dirty_pump_max_gap_insns) PSX_RELAXED_STORE(g_dirty_pump_max_gap_insns, gap);
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    PSX_RELAXED_ADD(g_dirty_pump_count, 1);
}

// The safe point at pc on behalf of interpreted code; 1 when a bail is set or an interrupt redirected control.
inline __attribute__((always_inline)) int pump(CPUState* ctx, uint32_t pc, int site) {
    note_pump_gap();
    if (!psx_inl_interrupts_checked_at_current_cycle(pc)) {
        uint32_t saved_resume = g_dirty_safe_resume_pc;
        int saved_site = g_cosim_dirty_pump_site;
        g_dirty_safe_resume_pc = pc;
        g_cosim_dirty_pump_site = site;
        ctx->pc = pc;
        psx_inl_check_interrupts(ctx);
        g_dirty_safe_resume_pc = saved_resume;
        g_cosim_dirty_pump_site = saved_site;
    } else {
        ctx->pc = pc;
    }
    if (g_psx_call_bail) return 1;
    uint32_t c = ctx->pc;
    if (pc != 0 && c == 0) {
        ctx->pc = pc;
        g_async_rfe_fire_count++;
        return 0;
    }
    if (c != 0 && ((c ^ pc) & 0x1FFFFFFFu)) return 1;
    ctx->pc = pc;
    return 0;
}

// The safe point's fast decision for the state at hand, without counting: 0 when the full check must run, 1 when
// nothing is pending, 2 when SR masks what is. Plain ALU forms and branches change none of its inputs.
inline int safe_point_quiet(const CPUState* ctx) {
    const uint32_t slow = psx_inl_safe_point_slow();
    if ((slow & ~PSX_SAFE_POINT_SLOW_IDLE_SKIP) != 0) return 0;
    if ((i_stat & i_mask & 0x7FFu) == 0)
        return ((ctx->cop0[13] & ctx->cop0[12] & 0x300u) | (slow & PSX_SAFE_POINT_SLOW_IDLE_SKIP)) ? 0 : 1;
    return (ctx->cop0[12] & 0x401u) == 0x401u ? 0 : 2;
}

enum FastRunStop : int {
    kFastRunGeneral = 0,  // the instruction at pc has not run: the full path takes it
    kFastRunAfter = 1,    // word/next/r describe an instruction that ran: the full path's steps after it follow
    kFastRunEnd = 2,      // the run ends here, as the full path would have ended it
    kFastRunAgain = 3,    // a call was made: a new stretch starts at pc, switches tested afresh
};

// Words a fast stretch has fetched, covered and found in the instruction cache, valid for that stretch only (its
// generation): within one, nothing writes the cache tags or a word of an executed page (a stretch's stores keep
// off them), and coverage only grows, so they stay as found.
struct KnownWord {
    uint32_t pc, word, gen, unused;
};
KnownWord s_known[64];
uint32_t s_known_gen = 0;

// LB, LBU, LH, LHU, LW, LWL, LWR, SB, SH and SW: the loads and stores a stretch runs when they reach plain RAM.
inline bool is_fast_mem(uint32_t w) {
    const uint32_t k = (w >> 26) - 0x20u;  // a bit for each of them, from LB
    return k < 12 && ((0xB7Fu >> k) & 1);
}

// The word at a (aligned, in RAM) with the checks and duties of its fetch done, a plain ALU form (or, unless
// slot, a fast branch, load or store): false when the full path must take it.
inline __attribute__((always_inline)) bool fast_fetch(uint32_t a, uint32_t& w, uint32_t gen, bool icache_on,
                                                      const uint8_t* ram, uint32_t ram_mask, bool slot) {
    KnownWord& k = s_known[(a >> 2) & 63];
    if (__builtin_expect(k.pc == a && k.gen == gen, 1)) {
        w = k.word;
        return !slot || is_fast_alu(w);
    }
    // (A word kept here passed these, and its successor is in RAM too.) Not from a mirror: coverage marks no page
    // there, so a stretch's store could rewrite a kept word.
    if ((a & 3) || (a & 0x1FFFFFFFu) > g_psx_ram_size - 8) return false;
    if (icache_on && g_psx_icache_tv[(a & 0xFFCu) >> 2] != a) return false;
    std::memcpy(&w, ram + ((a & 0x1FFFFFFFu) & ram_mask), 4);
    if (!is_fast_alu(w) && (slot || !(is_fast_branch(w) || is_fast_mem(w)))) return false;
    note_coverage(a);
    k = KnownWord{a, w, gen, 0};
    return true;
}

// Whether a stretch step's cycle is plain: nothing batched and no load's countdowns in flight. Only the stretch's
// own count lags behind the globals, so this and stretch_due read them.
inline __attribute__((always_inline)) bool stretch_plain(const CPUState* ctx) {
    return g_psx_cyc_batch == 0 && load_delay_quiet(ctx);
}

// The service cycle less the batched cycles: a step's charge must stay below it.
inline __attribute__((always_inline)) uint64_t stretch_due() {
    const uint64_t service = psx_next_service_cycle;
    return service > g_psx_cyc_batch ? service - g_psx_cyc_batch : 0;
}

// The stretch's one test of its count before a step: the service while plain, else 0 (so that the steps that are
// not plain take the other path).
inline __attribute__((always_inline)) uint64_t stretch_gate(const CPUState* ctx) {
    return stretch_plain(ctx) ? psx_next_service_cycle : 0;
}

// The n-cycle step the gate sent aside may run: not plain, and its charge short of the service.
inline __attribute__((always_inline)) bool stretch_room(const CPUState* ctx, uint64_t cyc, uint32_t n) {
    return !stretch_plain(ctx) && cyc + n < stretch_due();
}

// step_charge's own step on the global count, for a stretch step that is not plain (nothing is due within it);
// out of line, so that the plain steps keep their registers. Returns the count.
__attribute__((noinline)) uint64_t stretch_step_loaded(CPUState* ctx, uint32_t w, uint64_t cyc) {
    PSX_RELAXED_STORE(psx_cycle_count, cyc);
    step_charge(ctx, w);
    return psx_cycle_count;
}

// One step of the stretch, on the stretch's count while plain.
inline __attribute__((always_inline)) uint64_t stretch_step(CPUState* ctx, uint32_t w, uint64_t cyc) {
    return stretch_plain(ctx) ? cyc + 1 : stretch_step_loaded(ctx, w, cyc);
}

struct StretchMem {
    uint64_t cyc;
    bool ok;
};

// A load or store (is_fast_mem) the full path would run in RAM, run with its duties; not ok, with nothing done,
// when the full path must take it; loaded when the stretch's gate found the step not plain. Out of line, so that
// the plain steps keep their registers. (Flattened, it makes fewer instructions but runs slower.)
__attribute__((noinline)) StretchMem stretch_mem(CPUState* ctx, uint32_t pc, uint32_t w, uint64_t cyc, bool loaded) {
    const uint8_t* const ram = g_psx_ram;
    uint32_t* const gpr = ctx->gpr;
    const uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
    const uint32_t addr = gpr[rs] + uint32_t(int32_t(int16_t(w & 0xFFFF)));
    if (op >= 0x28) {
        // A store the bus would take as plain RAM, outside executed code and needing no text guard note; anything
        // else (a code page's change note among it) is the full path's.
        const uint32_t width = op == 0x2B ? 4 : op == 0x29 ? 2 : 1;
        const PsxWriteFn fn = op == 0x2B ? ctx->write_word : op == 0x29 ? ctx->write_half : ctx->write_byte;
        const PsxWriteFn bus = op == 0x2B ? psx_write_word : op == 0x29 ? psx_write_half : psx_write_byte;
        if ((addr & (width - 1)) || fn != bus) return {cyc, false};
        const int64_t m = psx_inl_ram_store_offset(addr, width);
        if (m < 0 || psx_text_guard_wants_note(uint32_t(m), width)) return {cyc, false};
        cyc = loaded ? stretch_step_loaded(ctx, w, cyc) : cyc + 1;  // services nothing: the offset stands
        PSX_RELAXED_STORE(g_debug_last_store_pc, pc);
        // psx_inl_store's RAM write, its offset known.
        g_guest_store_count++;
        psx_inl_ram_put(m, gpr[rt], width);
        return {cyc, true};
    }
    // A timed RAM load, away from the low 64K whose loads keep the architectural delay slot, with nothing due in
    // its cycles.
    if ((pc & 0x1FFF0000u) == 0 || g_psx_load_delay < 0 || cyc + 8 >= stretch_due()) return {cyc, false};
    if (op == 0x20 || op == 0x24) {
        // psx_cyc_load_byte where it reads nothing but RAM and adds no poll-proof wait: the load timing's stall
        // step and arming, then the access, charged at once (the batch with it).
        const uint32_t p = addr & 0x1FFFFFFFu;
        if (addr > 0xBFFFFFFFu || p > 0x7FFFFFu ||
            (uint32_t(g_ls_mode) | uint32_t(g_ds_recording) | uint32_t(g_ram_read_watch_active) |
             uint32_t(g_dma_exec_depth)) != 0 ||
            psx_cyc_poll_proof_wait() != 0)
            return {cyc, false};
        PSX_RELAXED_STORE(psx_cycle_count, cyc);
        if (g_psx_load_delay != 0) {
            uint8_t* const cd = ctx->load_delay_countdown;
            if (cd[ctx->load_delay_index])
                cd[ctx->load_delay_index]--;
            else
                psx_inl_cyc_charge(1);
            psx_inl_clear_countdowns(ctx, 1u << rs);
            uint32_t last = ctx->load_delay_last_reg;
            if (last == rt) last = 0;
            cd[last] = uint8_t(ctx->load_delay_last_latency);
            ctx->load_delay_armed_reg = uint8_t(last);
            cd[ctx->load_delay_index | (last & 0x1F)] = 0;
            ctx->load_delay_index = 0;
            ctx->load_delay_last_latency = 5;  // the access's 2 and RAM's 3
            psx_inl_advance_cycles(ctx->load_delay_armed_reg & 0x20 ? 7u : 5u);
            ctx->load_delay_last_reg = uint8_t(rt);
        }
        uint32_t v = ram[p & g_psx_ram_mask];
        if (op == 0x20) v = uint32_t(int32_t(int8_t(v)));
        gpr[rt] = v;
        gpr[0] = 0;
        return {psx_cycle_count, true};
    }
    // LWL and LWR load their aligned word as LW does (psx_lwl, psx_lwr) and merge it into the old register.
    const bool merge = op == 0x22 || op == 0x26;
    const uint32_t width = op == 0x21 || op == 0x25 ? 2 : 4;
    const uint32_t at = merge ? addr & ~3u : addr;
    if (at & (width - 1)) return {cyc, false};
    const uint32_t old = gpr[rt];
    PSX_RELAXED_STORE(psx_cycle_count, cyc);
    const int64_t m = psx_inl_timed_ram_load(ctx, at, width, rt, 1u << rs);
    if (m < 0) return {cyc, false};  // it checks before it changes anything: the slow load is the full path's
    uint32_t v;
    if (width == 4) {
        std::memcpy(&v, ram + m, 4);
        if (merge) v = op == 0x22 ? psx_inl_lwl_merge(v, addr, old) : psx_inl_lwr_merge(v, addr, old);
    } else {
        uint16_t h;
        std::memcpy(&h, ram + m, 2);
        v = op == 0x21 ? uint32_t(int32_t(int16_t(h))) : h;
    }
    gpr[rt] = v;
    gpr[0] = 0;
    return {psx_cycle_count, true};
}

// The common stretch of interpreted code, run without the full path's per-instruction tests: plain ALU forms, RAM
// loads and stores (is_fast_mem), and J/JR/BEQ..BGTZ with a plain delay slot, while every switch that only a call
// can change allows it. Nothing in a stretch calls out (but the pure dirty-page test and its own steps), so the
// switches are tested once on entry; each instruction first checks what it must (RAM fetch, instruction-cache hit,
// no device service due in its cycles) and is left to the full path otherwise. Every duty and count is the full
// path's: coverage, cycles, the safe point's counters at taken branches, the chained-call tests, the instruction
// counts and the guard.
//
// passed is a taken-branch target whose chained-call tests (dirty page, function replacement, overlay entry) found
// nothing since the last instruction of the full path; the caller keeps it from one stretch to the next and forgets
// it whenever the full path runs an instruction. Those tests call out, so a stretch ends after making them.
inline __attribute__((always_inline)) int fast_run(CPUState* ctx, uint32_t& pc, uint32_t R, uint32_t ok_page,
                                                   uint64_t insns0, uint32_t& word, uint32_t& next, int& r,
                                                   uint32_t& passed) {
    // The cheap refusal first: most instructions the full path must take are of no form a stretch runs.
    {
        const uint32_t p = pc & 0x1FFFFFFFu;
        if ((pc & 3) || p > 0x7FFFF8u) return kFastRunGeneral;
        uint32_t w;
        std::memcpy(&w, g_psx_ram + (p & g_psx_ram_mask & ~3u), 4);
        if (!is_fast_alu(w) && !is_fast_branch(w) && !is_fast_mem(w)) return kFastRunGeneral;
    }
    if (!(fast_path_open() && charge_plain_but_batch()) ||
        (uint32_t(g_pgxp_active) | uint32_t(g_psx_icache_active < 0) | uint32_t(g_psx_call_bail) |
         uint32_t(g_rfe_escape_pending) | g_psx_mod_function_entry_hooks | uint32_t(g_unsupported_seen)) != 0 ||
        g_psx_func_override_hook)
        return kFastRunGeneral;
    const int quiet = safe_point_quiet(ctx);
    if (!quiet) return kFastRunGeneral;
    const uint32_t gen = ++s_known_gen;
    if (gen == 0) {
        std::memset(s_known, 0, sizeof s_known);
        s_known_gen = 1;
        return kFastRunGeneral;
    }
    const bool icache_on = g_psx_icache_active > 0;
    const uint8_t* const ram = g_psx_ram;
    const uint32_t ram_mask = g_psx_ram_mask & ~3u;
    uint32_t* const gpr = ctx->gpr;
    // The counts live here during the stretch and go back before every call and every return. While a load's
    // countdowns or batched cycles are in flight (not plain) the steps are step_charge's own, on the global count,
    // and the gate sends every step there.
    uint64_t cyc = psx_cycle_count, insns = g_dirty_ram_insns_run;
    uint64_t gate = stretch_gate(ctx);
#define FAST_SYNC()                                         \
    (PSX_RELAXED_STORE(psx_cycle_count, cyc), PSX_RELAXED_STORE(g_dirty_ram_insns_run, insns))
    for (;;) {
        uint32_t w;
        // Coverage is noted before the instruction's cycle: the full path does the same, and nothing reads it
        // in between.
        if (!fast_fetch(pc, w, gen, icache_on, ram, ram_mask, false)) return FAST_SYNC(), kFastRunGeneral;
        const bool loaded = cyc + 1 >= gate;
        if (__builtin_expect(loaded, 0) && !stretch_room(ctx, cyc, 1)) return FAST_SYNC(), kFastRunGeneral;
#define FAST_SEQUENTIAL()                                                                                  \
    word = w;                                                                                              \
    next = pc + 4;                                                                                         \
    r = 0;                                                                                                 \
    if ((next == R && R != 0) || (next & 0x1FFFFFFFu) < 0x10000u || (next >> 12) != ok_page ||             \
        insns + 1 - insns0 >= kInstructionGuard)                                                           \
        return FAST_SYNC(), kFastRunAfter;                                                                 \
    insns++;                                                                                               \
    pc = next;                                                                                             \
    continue
#define FAST_ALU()                                         \
    uint32_t dst, a, b;                                    \
    const uint32_t v = fast_alu_value(gpr, w, &dst, &a, &b); \
    gpr[dst] = v;                                          \
    gpr[0] = 0
        if (__builtin_expect(loaded, 0)) {
            if (is_fast_alu(w)) {
                cyc = stretch_step_loaded(ctx, w, cyc);
                gate = stretch_gate(ctx);
                FAST_ALU();
                FAST_SEQUENTIAL();
            }
        } else if (is_fast_alu(w)) {
            cyc++;
            FAST_ALU();
            FAST_SEQUENTIAL();
        }
#undef FAST_ALU
        if (int32_t(w) < 0) {  // fetched, so is_fast_mem: only loads and stores have the top opcode bit
            const StretchMem c = stretch_mem(ctx, pc, w, cyc, loaded);
            cyc = c.cyc;
            gate = stretch_gate(ctx);
            if (!c.ok) return FAST_SYNC(), kFastRunGeneral;
            FAST_SEQUENTIAL();
        }
#undef FAST_SEQUENTIAL
        const uint32_t slot_pc = pc + 4;
        const bool branch_loaded = cyc + 2 >= gate;
        if (__builtin_expect(branch_loaded, 0) && !stretch_room(ctx, cyc, 2)) return FAST_SYNC(), kFastRunGeneral;
        const uint32_t op = w >> 26;
        uint32_t target;
        bool taken = true;
        if (op == 0x02) {
            target = (slot_pc & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        } else if (op == 0x00) {  // JR
            target = gpr[(w >> 21) & 31];
            if (target & 3) return FAST_SYNC(), kFastRunGeneral;
        } else {
            const int32_t a = int32_t(gpr[(w >> 21) & 31]), b = int32_t(gpr[(w >> 16) & 31]);
            taken = op == 0x04 ? a == b : op == 0x05 ? a != b : op == 0x06 ? a <= 0 : a > 0;
            target = slot_pc + (uint32_t(int32_t(int16_t(w & 0xFFFF))) << 2);
        }
        // The slot is fetched (and its coverage noted) only once the branch is known to run it.
        uint32_t ds;
        if (!fast_fetch(slot_pc, ds, gen, icache_on, ram, ram_mask, true)) return FAST_SYNC(), kFastRunGeneral;
        if (__builtin_expect(!branch_loaded, 1)) {
            cyc += 2;
        } else {
            cyc = stretch_step(ctx, w, cyc);
            cyc = stretch_step(ctx, ds, cyc);
            gate = stretch_gate(ctx);
        }
        uint32_t dst, a, b;
        const uint32_t v = fast_alu_value(gpr, ds, &dst, &a, &b);
        gpr[dst] = v;
        gpr[0] = 0;
        insns++;
        const uint32_t t = taken ? target : pc + 8;
        ctx->pc = t;
        word = w;
        next = slot_pc;
        r = 1;
        // What the full path does after a taken branch, decided before any of it is done.
        const uint64_t n = insns + 1 - insns0;
        const bool checked =
            s_last_interrupt_check_cycle == cyc && ((s_last_interrupt_check_pc ^ t) & 0x1FFFFFFFu) == 0;
        if (t == 0 || t == R || (t & 0x1FFFFFFFu) < 0x10000u || n >= kInstructionGuard || (n & 4095u) == 0 ||
            ((n - 1) & 4095u) == 0 ||
            (!checked && s_fast_polls_left == 1))
            return FAST_SYNC(), kFastRunAfter;
        if (t != passed && (t >> 12) != ok_page && !dirty_ram_is_dirty(t)) return FAST_SYNC(), kFastRunAfter;
        insns++;
        // The safe point (pump) with its fast check known to pass.
        {
            const uint64_t gap = insns - s_last_dirty_irq_pump_insns;
            if (gap > g_dirty_pump_max_gap_insns) PSX_RELAXED_STORE(g_dirty_pump_max_gap_insns, gap);
            s_last_dirty_irq_pump_insns = insns;
            PSX_RELAXED_ADD(g_dirty_pump_count, 1);
        }
        if (!checked) {
            if (quiet == 2) s_irq_path_fast_sr++;
            --s_fast_polls_left;  // never its last: that check takes the full path above
        }
        pc = t;
        if (t != passed) {
            FAST_SYNC();
            if (psx_mod_try_function_replacement(ctx, t)) return kFastRunEnd;
            if (overlay_loader_is_candidate(t & 0x1FFFFFFFu)) {
                g_overlay_dispatch_frame_ret = R;
                if (overlay_loader_dispatch(ctx, t)) {
                    g_dirty_ram_native_handoffs++;
                    return kFastRunEnd;
                }
                return kFastRunAgain;
            }
            passed = t;
            return kFastRunAgain;
        }
    }
#undef FAST_SYNC
}

void print_unsupported_once() {
    std::fprintf(stderr,
                 "dirty-RAM interpreter: unsupported instruction 0x%08X at 0x%08X (%s) after %llu instructions from "
                 "entry 0x%08X (ra 0x%08X, sp 0x%08X); the run ended there\n",
                 g_dirty_ram_last_unsupported_insn, g_dirty_ram_last_unsupported_pc,
                 g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "?",
                 (unsigned long long)g_dirty_ram_last_unsupported_insns, g_dirty_ram_last_unsupported_entry,
                 g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry_sp);
}

// A run from target that met an instruction the interpreter refuses after running others: recorded, said once,
// and ended with no continuation.
void end_on_unsupported(CPUState* ctx, uint32_t target, uint64_t insns0) {
    g_dirty_ram_unsupported_midblock++;
    g_dirty_ram_last_unsupported_entry = target;
    g_dirty_ram_last_unsupported_entry_ra = ctx->gpr[31];
    g_dirty_ram_last_unsupported_entry_sp = ctx->gpr[29];
    g_dirty_ram_last_unsupported_insns = g_dirty_ram_insns_run - insns0;
    g_dirty_ram_last_unsupported_pc = g_unsupported_pc;
    g_dirty_ram_last_unsupported_insn = g_unsupported_insn;
    g_dirty_ram_last_unsupported_reason = g_unsupported_reason;
    if (g_psx_dispatch_depth <= 1) print_unsupported_once();
    ctx->pc = 0;
}

inline bool fetch_reads_io(uint32_t pc) { return pc < 0xC0000000u && psx_fetch_reads_io(pc & 0x1FFFFFFFu); }

// Code in the SPU's and the DMA controller's registers: every word fetched through the bus (so the fetch syncs the
// devices and counts as any read does) and interpreted, nothing of it compiled, captured or kept, since the words
// are whatever the registers read back at that moment. The run leaves where the code leaves the registers (falling
// out of them, a transfer, an exception's vector) or returns to R, with the safe point at every transfer. 0 when
// its first word is refused.
int run_io_code(CPUState* ctx, uint32_t target, uint32_t R) {
    const uint64_t insns0 = g_dirty_ram_insns_run;
    g_unsupported_seen = 0;
    uint32_t pc = target;
    for (;;) {
        uint32_t next = pc + 4;
        const uint32_t word = interp_fetch(pc);
        const int r = exec_one_fetched(ctx, pc, word, &next);
        if (g_unsupported_seen) {
            if (g_dirty_ram_insns_run == insns0) return 0;
            end_on_unsupported(ctx, target, insns0);
            break;
        }
        PSX_RELAXED_ADD(g_dirty_ram_insns_run, 1);
        if (r) {
            if (g_psx_call_bail) break;
            if (g_rfe_escape_pending) psx_rfe_escape_check(ctx);
            const uint32_t t = ctx->pc;
            if (t == 0 || pump(ctx, t, 1)) break;
            next = t;
        }
        ctx->pc = next;
        if (next == R || !fetch_reads_io(next) || g_dirty_ram_insns_run - insns0 >= kInstructionGuard) break;
        pc = next;
    }
    PSX_RELAXED_ADD(g_dirty_ram_blocks_run, 1);
    dirty_ram_ld_delay_flush(ctx);
    return 1;
}

// JAL, or JALR with ra as its link.
inline bool links_ra(uint32_t w) {
    return (w >> 26) == 3 || ((w >> 26) == 0 && (w & 0x3F) == 0x09 && ((w >> 11) & 31) == 31);
}

// Such code called by compiled title code (ra links a JAL or JALR just before a compiled resume point, and no frame
// expects ra yet): run in a frame of its own that expects ra, as the interpreter runs every call, so that what ends
// the callee there (a jump to address 0, a word the interpreter refuses) comes back to the caller as it does
// interpreted instead of ending the frame the compiled caller runs in.
int run_io_call(CPUState* ctx, uint32_t target, uint32_t R) {
    const uint32_t ra = ctx->gpr[31];
    uint32_t call = 0;
    if (ra == R || (ra & 3) || !psx_peek_word(ra - 8, &call) || !links_ra(call) || !psx_game_text_native_ok(ra))
        return run_io_code(ctx, target, R);
    uint32_t next;
    if (!dispatch_nonlocal_call(ctx, target, ra, &next)) ctx->pc = next;
    return 1;
}

inline bool is_jal_or_jalr(uint32_t w) { return (w >> 26) == 3 || ((w >> 26) == 0 && (w & 0x3F) == 0x09); }

inline int segment_of(uint32_t a) { return a < 0x80000000u ? 0 : a < 0xA0000000u ? 1 : a < 0xC0000000u ? 2 : 3; }

inline bool span_region_ok(uint32_t phys_lo, uint32_t phys_hi) {
    if (phys_hi <= PSX_RAM_MAX_BYTES) return true;
    return phys_lo >= 0x1FC00000u && phys_hi <= 0x1FC00000u + PSX_BIOS_ROM_BYTES;
}

}  // namespace

extern "C" {

int dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
int psx_exec_phase(void) { return g_exec_phase; }

void dirty_ram_ld_delay_flush(CPUState* ctx) {
    if (!s_ld_pend_armed) return;
    s_ld_pend_armed = 0;
    s_ld_pend_age = 0;
    if (s_ld_pend_rt) ctx->gpr[s_ld_pend_rt & 31] = s_ld_pend_val;
    ctx->gpr[0] = 0;
}

void dirty_ram_ld_delay_discard(void) { s_ld_pend_armed = s_ld_pend_age = 0, s_ld_pend_rt = s_ld_pend_val = 0; }

void dirty_ram_ld_delay_save(DirtyRamLdDelay* out) {
    if (!out) return;
    *out = DirtyRamLdDelay{s_ld_pend_rt, s_ld_pend_val, uint32_t(s_ld_pend_age), uint32_t(s_ld_pend_armed)};
}

void dirty_ram_ld_delay_restore(const DirtyRamLdDelay* in) {
    if (!in) return;
    s_ld_pend_rt = in->rt & 31;
    s_ld_pend_val = in->value;
    s_ld_pend_age = in->age ? 1 : 0;
    s_ld_pend_armed = in->armed ? 1 : 0;
}

void dirty_ram_irq_ambient_resync_after_restore(void) {
    s_last_dirty_irq_pump_insns = g_dirty_ram_insns_run;
    s_interp_entry_poll = 0;
}

void dirty_ram_span_get(uint32_t* lo, uint32_t* hi) {
    if (lo) *lo = s_span_lo;
    if (hi) *hi = s_span_hi;
}

void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
    s_span_lo = lo;
    s_span_hi = hi;
    g_psx_title_path_gen++;
}

void dirty_ram_span_last_failure(DirtyRamSpanFailure* out) {
    if (out) *out = s_span_failure;
}

void dirty_ram_dispatch_env_reset(void) {
    s_recursion_limit = -1;
    s_recursion_tripped = 0;
    recursion_ceiling_take();
}

uint64_t dirty_ram_host_stack_in_use(void) { return plat_stack_depth(); }

int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, int site) { return pump(ctx, pc, site); }

int dirty_ram_finish_call_return(CPUState* ctx, uint32_t return_address, uint32_t* out) {
    uint32_t caller_pc = ctx->pc;
    if (pump(ctx, return_address, 5)) return 1;
    ctx->pc = caller_pc;
    if (out) *out = return_address;
    return 0;
}

int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t return_address, uint32_t* out) {
    ctx->pc = 0;
    int phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, target, return_address);
    g_exec_phase = phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    if (ctx->pc != 0) {
        g_nl_exit_code = 12;
        return 1;
    }
    g_nl_exit_code = 13;
    if (pump(ctx, return_address, 5)) return 1;
    ctx->pc = 0;
    if (out) *out = return_address;
    return 0;
}

int psx_call_contract(CPUState* ctx, uint32_t return_address, uint32_t stack_pointer) {
    if (g_psx_call_bail) {
        if (ctx->pc == return_address && ctx->gpr[29] == stack_pointer) {
            PSX_RELAXED_ADD(g_psx_bail_resolved, 1);
            g_psx_call_bail = 0;
            ctx->pc = 0;
            return 0;
        }
        return 1;
    }
    if (ctx->gpr[29] == stack_pointer && ctx->gpr[31] == return_address) return 0;
    g_psx_call_bail = 1;
    PSX_RELAXED_ADD(g_psx_bail_first, 1);
    psx_bail_record(return_address, stack_pointer, ctx->gpr[31], ctx->gpr[29]);
    ctx->pc = ctx->gpr[31];
    return 1;
}

int interp_enter_compiled(CPUState* ctx, uint32_t target) {
    read_env();
    if (target == 0x8001A954u) site_count(&g_site_interp);
    const PsxGameDispatchEntry* entry = psx_game_text_native_entry(target);
    if (!entry) return 0;
    if (s_mixed_owner_on && dirty_ram_host_stack_in_use() > uint64_t(s_mixed_stack_kb) * 1024u) {
        // Too deep: let the dispatcher frames unwind to the outermost one, which goes on at target.
        ctx->pc = target;
        g_psx_call_bail = 1;
        return 1;
    }
    g_mixed_depth++;
    ls_func_enter(target, 1);
    int phase = g_exec_phase;
    g_exec_phase = 3;
    s_title_run.fn = nullptr;  // its exits go back to the interpreter, whose stop does more than the frame's loop
    int ran = psx_dispatch_game_entry(ctx, entry, target);
    g_exec_phase = phase;
    ls_func_exit(target, ctx, ran);
    g_mixed_depth--;
    return ran;
}

/* What runs between a compiled body's exit with ctx->pc = X and the moment compiled code for X runs, when the body
 * was entered by the native entry of dirty_ram_dispatch from a frame (the order of the dispatcher's own code):
 *   the body's L_exit: the deferral count down, the batch flushed when it reaches 0;
 *   psx_game_glue_run returns 1, the session's count of compiled dispatches (its link wrap) adds one;
 *   dirty_ram_dispatch: phase back to 1, ls_func_exit (the armed call's finish), g_mixed_depth down, the
 *     interpreter-active flag and phase put back;
 *   the frame (psx_bios_dispatch_frame): psx_rfe_escape_check (a pending RFE escape longjmps), then
 *     psx_dispatch_frame_after: a bail unwinds or flattens, pc 0 ends the frame (or starts a bail), pc equal to the
 *     frame's return address ends it when the stack pointer agrees, any other pc dispatches again;
 *   psx_bios_dispatch_once(X): fntrace_record (the dispatch tail ring, the low-vector freeze of the instruction log,
 *     the armed function trace; the mods' boot wait, the text translation and parity traces, the bail ledger, the
 *     stack domain and the title's start mark when watched), ctx->pc = 0, the plugin guest functions, the BIOS HLE
 *     hook, the call vectors, the function override hook, then title text: the shell's RAM copy goes to the title
 *     dispatcher when the title has started or its code is unchanged, dirty text goes there, anything else first
 *     asks the BIOS table (a hit runs the BIOS body) and goes there on a miss;
 *   dirty_ram_dispatch(X): the recursion guard, the title's start mark, two site counters, the exception sentinel,
 *     a span in progress (interpreted), the plugin entry hooks and replacements, then the entry lookup and its code
 *     check; g_mixed_depth up, ls_func_enter (arming the function lockstep), phase 3;
 *   psx_game_glue_run: the entry safe point psx_check_interrupts_dispatch_entry (skipped when the exit's own safe
 *     point checked this address at this cycle), ctx->pc = the resume point, the vsync query HLE (which may run the
 *     routine instead), then the body: the deferral count up, the block view opened, the resume switch to X.
 * Here every switch that could act is read first, in none of whose words a step before it can write: any one on,
 * or X not a resume point of fn itself, and nothing is done. Otherwise the steps that still act are made in their
 * order: the dispatch tail note, the count, ctx->pc = 0, the entry safe point, ctx->pc = X; the caller then counts
 * the deferral up, reopens its view and takes its resume switch. */
// The generation a kept title path yes stands on: the switches' and the code check's together. Both only ever move
// up (every writer increments them), so their sum stands still exactly while neither moves.
static inline uint64_t title_kept_gen() { return g_psx_title_path_gen + g_code_check_gen; }

// What the title path asks of x under a frame searching m's table, past the run record and the words that change
// while bodies run: every switch that could act off, x title text the loop would hand to the title dispatcher's
// native entry. That entry (its code checked), or null. A yes found with nothing moving meanwhile (the switches'
// generation, the code check's verdict kept, no table hit on dirty text) and the tail note's quiet words off is kept
// in x's verdict slot.
static __attribute__((noinline)) const PsxGameDispatchEntry* title_next_asked(const PsxBiosDispatchModule* m,
                                                                              uint32_t x, PsxNativeVerdict* slot) {
    const uint64_t path_gen = g_psx_title_path_gen;
    // The switches, one branch for all (they are nearly always off): the runners before the title path, the plugin
    // entry hooks and replacements, the function lockstep.
    if ((uint32_t(g_psx_mod_guest_functions) | g_psx_mod_function_entry_hooks | uint32_t(g_ls_func_active) |
         g_ls_func_window_hi | uint32_t(uintptr_t(g_psx_func_override_hook) != 0)) != 0)
        return nullptr;
    // The once: the address title text outside the shell's copy, and the table either not asked (dirty text) or
    // missing it. (A resume point lies in the title's text at its KSEG0 address: the text test holds once the entry
    // lookup below found one.)
    const uint32_t P = x & 0x1FFFFFFFu;
    if ((x & 0x1FFFFFEFu) == 0xA0u || P == 0xC0u) return nullptr;
    if (P - m->shell_ram_start < m->shell_size) return nullptr;
    // The BIOS HLE hook, on whenever event HLE or boot skip is (a player's default), acts at the vectors and the
    // shell's entry alone: at any other title address the loop would find it declining, so it refuses no more.
    if (psx_bios_hle_may_take(P)) return nullptr;
    // (An empty table finds nothing: its key is not worth making.) A hit on dirty text holds only while it is dirty.
    // Nor is a yes at the low vectors kept: the kept tail note leaves out their freeze of the instruction log.
    bool keep = P >= 0x40u;
    if (m->count != 0 && psx_bios_dispatch_find(m, psx_bios_dispatch_key(m, P)) >= 0) {
        if (!dirty_ram_is_dirty(P)) return nullptr;
        keep = false;
    }
    // The title dispatcher up to the run.
    if (x == 0x80046264u || x == 0x8001A954u || x == kSentinel || in_span(P)) return nullptr;
    if (g_psx_mod_replacement_count != 0 || g_psx_vsync_query_hle_func == x) return nullptr;
    // The native entry's lookup and code check (a kept verdict when nothing changed since the last one).
    const PsxGameDispatchEntry* e = psx_game_text_native_entry_inl(x);
    if (e && keep && path_gen == g_psx_title_path_gen && slot->address == x && slot->entry == e &&
        slot->gen == g_code_check_gen && fntrace_path_quiet_words() == 0) {
        slot->next_module = m;
        slot->next_gen = title_kept_gen();
        slot->resume_fn = e->resume_pc == x ? e->fn : nullptr;
        slot->entry_fn = e->resume_pc == 0 ? e->fn : nullptr;
    }
    return e;
}

// fn's run record current for the next body but for its module: the frame's bail and escape off, the frame's loop
// going on at x (not the frame's return), the recursion guard quiet.
// (title_run_goes_past_fn: all of it but the body's own test.)
static inline __attribute__((always_inline)) bool title_run_goes_past_fn(const TitleRun& run, uint32_t x) {
    return run.depth == g_psx_dispatch_depth && run.defer == g_psx_cyc_bb_defer &&
           (uint32_t(g_psx_call_bail) | uint32_t(g_rfe_escape_pending)) == 0 && x != run.ret &&
           g_psx_dispatch_depth <= s_recursion_ceiling;
}
static inline __attribute__((always_inline)) bool title_run_goes_on(const TitleRun& run, PsxGuestFn fn, uint32_t x) {
    return run.fn == fn && title_run_goes_past_fn(run, x);
}

// The same with a frame's module to search: that module, or null.
static inline __attribute__((always_inline)) const PsxBiosDispatchModule* title_run_current(const TitleRun& run,
                                                                                            PsxGuestFn fn, uint32_t x) {
    return run.module && title_run_goes_on(run, fn, x) ? run.module : nullptr;
}

// x's verdict slot when it holds the title path's kept yes for a frame searching m (the tail note's quiet words are
// then off too), else null. Neither m nor x need be tested first: a kept yes is made only for a module and for an
// address a frame's loop goes on at (never 0), and a slot without one never holds a generation that stands (its
// next_gen is 0, and the sum is at least 1).
// (The slot's byte offset straight from x: bits 2 and up of x scaled by the 64-byte slot are x shifted by 4.)
static_assert(sizeof(PsxNativeVerdict) == 64, "a slot's byte offset is x << 4");
static inline PsxNativeVerdict* title_slot(uint32_t x) {
    char* base;
    FNTRACE_FRESH_ADDRESS(base, g_psx_native_verdicts);
    return reinterpret_cast<PsxNativeVerdict*>(base + ((x << 4) & ((PSX_NATIVE_VERDICTS - 1) * 64u)));
}
static inline __attribute__((always_inline)) bool title_kept(const PsxNativeVerdict* slot,
                                                             const PsxBiosDispatchModule* m, uint32_t x) {
    const bool kept = slot->address == x && slot->next_module == m && slot->next_gen == title_kept_gen();
#ifndef NDEBUG
    if (kept && !psx_code_check_words_same()) __builtin_trap();  // a writer of the four words that took nothing
#endif
    return kept;
}

// What a JR of fn and a JAL of fn both ask before the next body runs without the loop, on the full path: the run
// record current, then the kept answer or title_next_asked's (*kept: the answer was the kept one).
static inline __attribute__((always_inline)) const PsxGameDispatchEntry* title_next_entry(const TitleRun& run,
                                                                                          PsxGuestFn fn, uint32_t x,
                                                                                          bool* kept) {
    const PsxBiosDispatchModule* const m = title_run_current(run, fn, x);
    if (!m || x == 0) return nullptr;
    PsxNativeVerdict* const slot = title_slot(x);
    *kept = title_kept(slot, m, x);
    return *kept ? slot->entry : title_next_asked(m, x, slot);
}

// The entry safe point psx_check_interrupts_dispatch_entry at x (psx_inl_check_interrupts_at, skipped when the
// last check ran at this cycle for x) as far as it stays inline: true when complete, else *fast tells what is left
// to title_entry_checked_out (2: the fast check's due host polls, 3: idle skip's note alone, 0: the full check).
// (The quiet test first: with no batch or account open the current cycle is psx_cycle_count alone.)
static inline __attribute__((always_inline)) bool title_entry_fast(CPUState* ctx, uint32_t x, int* fast) {
    *fast = 0;
    if (PSX_SAFE_POINT_RARE(psx_inl_safe_point_not_quiet())) {
        if (psx_inl_interrupts_checked_at_current_cycle(x)) return true;
        // Idle skip the only switch and nothing pending (every entry while idle skip is on): the check is the
        // detector's note, whose quick form calls nothing out.
        if (psx_inl_safe_point_idle_only() && !psx_inl_safe_point_pending(ctx)) *fast = 3;
        return false;
    }
    if (psx_inl_interrupts_checked_at_current_cycle(x)) return true;
    *fast = psx_inl_safe_point_fast_irq(ctx);
    return *fast == 1;
}
// Out of line: the halves that call out would make the hot paths keep registers across a call. 0 when the check
// only noted and counted (nothing a block view holds moved, no guest code ran), else 1.
static __attribute__((noinline)) int title_entry_checked_out(CPUState* ctx, uint32_t x, int fast) {
    if (fast == 3) return psx_safe_point_idle_edge(ctx, x);
    if (fast == 2)
        psx_safe_point_fast_polls_at(ctx, x);
    else
        psx_check_interrupts_at(ctx, x);
    return 1;
}

// One count more in a counter of the title path, its single writer this thread: on x86-64 one add to memory, the
// same whole-word load and store as the relaxed pair (a sampler on another thread sees the old count or the new),
// in one instruction where the pair takes three.
static inline __attribute__((always_inline)) void title_count(uint64_t& counter) {
#if defined(__x86_64__)
    asm volatile("addq $1, %0" : "+m"(counter));
#else
    PSX_RELAXED_ADD(counter, 1);
#endif
}

// The loop's steps that still act before the body for x runs: the dispatch tail note (last, as it notes the
// dispatch when it may: 0 when a watcher wants the loop; kept: title_next_entry's kept answer), the count,
// ctx->pc = 0 and the entry safe point. 1 when done inline, 2 when the safe point called out.
static inline __attribute__((always_inline)) int title_next_duties(CPUState* ctx, uint32_t x, bool kept) {
    if (!(kept ? fntrace_record_kept_inl(ctx, x) : fntrace_record_quiet_inl(ctx, x))) return 0;
    title_count(g_psx_title_continues);
    ctx->pc = 0;
    int fast;
    if (__builtin_expect(title_entry_fast(ctx, x, &fast), 1)) return 1;
    return title_entry_checked_out(ctx, x, fast) ? 2 : 1;
}

// psx_title_continue past a kept answer's absence: the full path.
static __attribute__((noinline)) int title_continue_asked(CPUState* ctx, PsxGuestFn fn) {
    const uint32_t x = ctx->pc;
    bool kept;
    const PsxGameDispatchEntry* e = title_next_entry(s_title_run, fn, x, &kept);
    if (!e || e->fn != fn || e->resume_pc != x) return 0;
    if (!title_next_duties(ctx, x, kept)) return 0;
    ctx->pc = x;
    return 1;
}

// psx_title_continue's ctx->pc = 0 and entry safe point past title_entry_fast, then ctx->pc = x: a tail call, so that
// the kept path keeps no register across a call. psx_title_continue's answer: 2 when the check called nothing out.
static __attribute__((noinline)) int title_continue_checked_out(CPUState* ctx, uint32_t x, int fast) {
    ctx->pc = 0;
    const int out = title_entry_checked_out(ctx, x, fast);
    ctx->pc = x;
    return out ? 1 : 2;
}

// psx_title_continue; fn_known: the run record's body is known to be fn (its test then goes without changing the
// answer).
static inline __attribute__((always_inline)) int title_continue(CPUState* ctx, PsxGuestFn fn, bool fn_known) {
    const uint32_t x = ctx->pc;
    // A kept answer whose entry is not fn's resume point at x is refused on the full path, which finds it kept too.
    const PsxNativeVerdict* const slot = title_slot(x);
    const bool goes_on = fn_known ? title_run_goes_past_fn(s_title_run, x) : title_run_goes_on(s_title_run, fn, x);
    if (__builtin_expect(!(goes_on && title_kept(slot, s_title_run.module, x) && slot->resume_fn == fn), 0))
        return title_continue_asked(ctx, fn);
    // title_next_duties, with the safe point's halves that call out left to a tail call.
    if (!fntrace_record_kept_inl(ctx, x)) return 0;
    title_count(g_psx_title_continues);
    // (ctx->pc = 0 left to the call-out: nothing inline reads it before it is x again.)
    int fast;
    if (PSX_SAFE_POINT_RARE(!title_entry_fast(ctx, x, &fast))) return title_continue_checked_out(ctx, x, fast);
    return 2;  // nothing called out: fn's block view holds
}
int psx_title_continue(CPUState* ctx, PsxGuestFn fn) { return title_continue(ctx, fn, false); }

// psx_title_call past its duties (done: title_next_duties' answer), with fn's record run held on the stack.
static inline __attribute__((always_inline)) int title_call_run(CPUState* ctx, PsxGuestFn fn, PsxGuestFn callee,
                                                                TitleRun& run, int duties) {
    title_count(g_psx_title_calls);
    // The resume point of a fresh entry (the duties left ctx->pc 0 unless their safe point called out).
    if (__builtin_expect(duties == 2, 0)) ctx->pc = 0;
    const uint32_t back = ctx->gpr[31];
    // callee's record: fn's but for the body and the deferral. Nothing up to here writes it but a safe point that
    // called out (which may have run guest code through the dispatcher).
    if (__builtin_expect(duties == 2, 0)) s_title_run = run;
    s_title_run.fn = callee;
    s_title_run.defer = g_psx_cyc_bb_defer;
    s_call_nesting++;
    callee(ctx);
    s_call_nesting--;
    s_title_run = run;
    // Anything but the return the call set up leaves at once: the levels below would only ask again. (The record
    // put back is fn's: its body was tested before the call.)
    return ctx->pc == back && title_continue(ctx, fn, true);
}

// psx_title_call past a kept answer's absence: the full path.
static __attribute__((noinline)) int title_call_asked(CPUState* ctx, PsxGuestFn fn, PsxGuestFn callee) {
    TitleRun run = s_title_run;
    asm("" : "+m"(run));
    const uint32_t x = ctx->pc;
    bool kept;
    const PsxGameDispatchEntry* e = title_next_entry(run, fn, x, &kept);
    if (!e || e->fn != callee || e->resume_pc != 0) return 0;
    const int duties = title_next_duties(ctx, x, kept);
    if (!duties) return 0;
    return title_call_run(ctx, fn, callee, run, duties);
}

/* A compiled body fn leaving by a JAL with ctx->pc = the entry of callee, its exit's deferral and flush made: what
 * the loop would do before callee runs (the same list as for psx_title_continue, for a fresh entry: resume point 0,
 * and the body itself writes the last-entry record), then callee runs here, on the host stack above fn, under the
 * run record the native entry would write for it (fn's put back after). Its return is then taken like a JR of fn:
 * psx_title_continue decides whether fn goes on at ctx->pc. 0: fn returns, and the loop takes ctx->pc, which is
 * callee's entry when nothing was done. A longjmp from callee unwinds fn with it, as the loop's frame would have
 * unwound callee alone: fn's own run was counted here first, as the loop counts it when fn returns. */
__attribute__((flatten)) int psx_title_call(CPUState* ctx, PsxGuestFn fn, PsxGuestFn callee) {
    // fn's record, held on the stack across callee: in registers it took all the callee-saved ones and spilled.
    TitleRun run = s_title_run;
    asm("" : "+m"(run));
    const uint32_t x = ctx->pc;
    // The nesting's limit: each level holds fn's frame on the host stack, where the loop holds none. Past a few
    // levels the stack in use is kept to half the mixed-owner limit, so the "too deep" test of interp_enter_compiled
    // meets the nested frames only after a callee's own descent of at least the other half. (A longjmp leaves the
    // count high: the stack test then answers for it.)
    if (s_call_nesting >= kCallNestingFree && dirty_ram_host_stack_in_use() > uint64_t(s_mixed_stack_kb) * 512u)
        return 0;
    // A kept answer that is not callee's entry is refused on the full path, which finds it kept too.
    const PsxNativeVerdict* const slot = title_slot(x);
    const bool kept = title_run_goes_on(run, fn, x) && title_kept(slot, run.module, x) && slot->entry_fn == callee;
    if (__builtin_expect(!kept, 0)) return title_call_asked(ctx, fn, callee);
    const int duties = title_next_duties(ctx, x, true);
    if (!duties) return 0;
    return title_call_run(ctx, fn, callee, run, duties);
}

int dirty_ram_dispatch(CPUState* ctx, uint32_t target, uint32_t R) {
    const PsxBiosDispatchModule* const from_frame = g_psx_dispatch_title_module;
    g_psx_dispatch_title_module = nullptr;
    read_env();
    const uint32_t P = target & 0x1FFFFFFFu;
    const uint32_t M = ram_masked(P);

    if (g_psx_dispatch_depth > s_recursion_ceiling) {
        s_recursion_tripped = 1;
        recursion_ceiling_take();
        psx_fatal_halt(kRecursionMessage);
    }
    fntrace_maybe_mark_game_started(ctx, target);
    if (target == 0x80046264u) site_count(&g_site_dd264);
    if (target == 0x8001A954u) site_count(&g_site_dd954);

    const int saved_active = g_dirty_interp_active, saved_phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
#define DIRTY_LEAVE(value)                      \
    do {                                        \
        g_dirty_interp_active = saved_active;   \
        g_exec_phase = saved_phase;             \
        return (value);                         \
    } while (0)

    if (target == kSentinel) {
        int in_exc = psx_get_in_exception();
        g_sentinel_reach_dirty++;
        if (!in_exc) g_sentinel_reach_traps++;
        uint32_t async_pc = g_async_rfe_resume_pc;
        g_async_rfe_resume_pc = 0;
        ctx->pc = 0;
        if (in_exc) {
            g_dirty_interp_active = saved_active;
            g_exec_phase = saved_phase;
            psx_exception_longjmp();
        } else if (async_pc) {
            g_sentinel_reach_async++;
            g_async_rfe_fire_count++;
            ctx->pc = async_pc;
        }
        DIRTY_LEAVE(1);
    }

    if (fetch_reads_io(target)) DIRTY_LEAVE(run_io_call(ctx, target, R));

    const bool span_entry = in_span(P);
    OverlayRegsSnapshot snap;
    bool fp_pending = false;
    if (!span_entry) {
        // Plugin hooks and replacements take the call before any code runs there, compiled title code included.
        if ((g_psx_mod_function_entry_hooks && psx_mod_function_entry(ctx, target)) ||
            psx_mod_try_function_replacement(ctx, target))
            DIRTY_LEAVE(1);
        // Checked once: nothing up to the run can change code.
        if (const PsxGameDispatchEntry* entry = psx_game_text_native_entry(target)) {
            g_mixed_depth++;
            ls_func_enter(target, 1);
            g_exec_phase = 3;
            // The rest of the record only matters to a body that reads it (whose check compares fn first).
            s_title_run.fn = entry->fn;
            if (entry->reads_run) {
                s_title_run.depth = g_psx_dispatch_depth;
                s_title_run.defer = g_psx_cyc_bb_defer;
                s_title_run.ret = R;
                s_title_run.module = from_frame;
            }
            int ran = psx_dispatch_game_entry(ctx, entry, target);
            g_exec_phase = 1;
            ls_func_exit(target, ctx, ran);
            g_mixed_depth--;
            if (ran) DIRTY_LEAVE(1);
        }
        if (psx_game_address_in_text(target))
            psx_segment_miss_note(target, psx_game_is_function_entry, ctx->gpr[31], ctx->gpr[29],
                                  uint32_t(s_frame_count));
        if (overlay_fp_enabled()) {
            if (in_window(target) && overlay_loader_is_candidate(P)) {
                overlay_regs_snap(&snap, ctx);
                dispatch_diag_freeze_count(P);
                g_overlay_dispatch_frame_ret = R;
                if (overlay_loader_dispatch(ctx, target)) {
                    overlay_fp_log(target, &snap, ctx, 1);
                    DIRTY_LEAVE(1);
                }
                fp_pending = true;
            }
        } else {
            if (overlay_loader_is_candidate(P)) dispatch_diag_freeze_count(P);
            g_overlay_dispatch_frame_ret = R;
            if (overlay_loader_dispatch(ctx, target)) DIRTY_LEAVE(1);
        }
    }

    const bool text = span_entry || psx_game_address_in_text(target);
    if (!text && !dirty_ram_is_dirty(target)) {
        bool accept = M < g_psx_ram_size && (M >= g_overlay_region_floor || (M >= 0x10000u && M < g_text_image_lo)) &&
                      dirty_ram_word_looks_decodable(fetch_word(target));
        if (!accept) {
            if (fp_pending) overlay_fp_log(target, &snap, ctx, 0);
            DIRTY_LEAVE(0);
        }
        dirty_ram_mark_executable_range(M, 4);
    }

    DirtyRamPcRecord* rec = nullptr;
    if (!span_entry) {
        if (in_window(target)) g_dirty_window_dispatches++;
        g_unsupported_seen = 0;
        rec = pc_table_find(P, target);
        if (rec) rec->dispatches++;
        mark_dispatch_bitmaps(P, target);
        if (target != g_dirty_interp_chain_target && rec) {
            rec->fresh_entries++;
            rec->resident = uint8_t(psx_overlay_resident_crc_at(target, &rec->resident_crc));
            rec->last_ra = ctx->gpr[31];
        }
    }
    g_unsupported_seen = 0;

    if (s_entry_poll_on) {
        s_interp_entry_poll++;
        bool deliverable = (i_stat & i_mask) && !psx_get_in_exception() && (ctx->cop0[12] & 0x401u) == 0x401u;
        if (deliverable || (s_interp_entry_poll & 63u) == 0) {
            ctx->pc = target;
            psx_check_interrupts_at(ctx, target);
            if (ctx->pc != 0 && ctx->pc != target) {
                PSX_RELAXED_ADD(g_dirty_ram_blocks_run, 1);
                g_dirty_interp_chain_target = ctx->pc;
                dirty_ram_ld_delay_flush(ctx);
                if (fp_pending) overlay_fp_log(target, &snap, ctx, 0);
                DIRTY_LEAVE(1);
            }
        }
    }

    // ---- Interpretation --------------------------------------------------------------------------------------
    const bool low = span_entry || M < 0x10000u;
    const bool may_native = !span_entry && psx_game_address_in_text(target);
    const uint64_t insns0 = g_dirty_ram_insns_run;
    uint32_t pc = target;
    uint32_t ok_page = 0xFFFFFFFFu;  // last page known to keep interpretation going sequentially
    uint32_t passed = 1;             // see fast_run (never an aligned target)
    for (;;) {
        uint32_t word, next;
        int r;
        if (!low && !may_native) {
            const int stop = fast_run(ctx, pc, R, ok_page, insns0, word, next, r, passed);
            if (stop == kFastRunEnd) break;
            if (stop == kFastRunAgain) continue;
            passed = 1;
            if (stop == kFastRunAfter) goto after_instruction;
        }
        passed = 1;
        word = interp_fetch(pc);
        next = pc + 4;
        // exec_one_fetched's own first step, here without the call: most instructions are plain ALU forms.
        if (fast_path_open()) {
            if (exec_fast_alu(ctx, pc, word, &next))
                r = 0;
            else if (is_fast_branch(word))
                r = exec_fast_branch(ctx, pc, word, &next);
            else
                r = exec_one_fetched_open(ctx, pc, word, &next);
        } else
            r = exec_one_fetched(ctx, pc, word, &next);
    after_instruction:
        if (g_unsupported_seen) {
            if (g_dirty_ram_insns_run == insns0) {
                if (fp_pending) overlay_fp_log(target, &snap, ctx, 0);
                DIRTY_LEAVE(0);
            }
            end_on_unsupported(ctx, target, insns0);
            break;
        }
        PSX_RELAXED_ADD(g_dirty_ram_insns_run, 1);

        if ((word & 0xFFE0F000u) == 0x40806000u && r == 0) {
            uint32_t sr = ctx->cop0[12], cause = ctx->cop0[13];
            if ((sr & cause & 0x300u) && (sr & 1u)) {
                uint32_t resume = next ? next : pc + 4;
                ctx->pc = resume;
                g_dirty_safe_resume_pc = resume;
                dirty_ram_ld_delay_flush(ctx);
                psx_check_interrupts(ctx);
                g_dirty_safe_resume_pc = 0;
                if (ctx->pc != resume) {
                    if (ctx->pc == 0) ctx->pc = resume;
                    else
                        break;
                }
            }
        }

        if (r) {
            uint32_t t = ctx->pc;
            if (g_psx_call_bail) break;
            if (g_rfe_escape_pending) psx_rfe_escape_check(ctx);
            if (ctx->pc == 0) break;
            t = ctx->pc;
            if (pump(ctx, t, 1)) break;
            if (t == R || low || (t & 0x1FFFFFFFu) < 0x10000u || ((t >> 12) != ok_page && !dirty_ram_is_dirty(t))) {
                ctx->pc = t;
                break;
            }
            // A chained call meets the hooks, replacements and overrides of a call through the dispatch entry
            // before any code runs there, so an interpreted caller sees what a compiled one does.
            if ((g_psx_mod_function_entry_hooks && psx_mod_function_entry(ctx, t)) ||
                psx_mod_try_function_replacement(ctx, t))
                break;
            if (g_psx_func_override_hook && g_psx_func_override_hook(ctx, t & 0x1FFFFFFFu)) {
                ctx->pc = ctx->gpr[31];
                break;
            }
            if (overlay_loader_is_candidate(t & 0x1FFFFFFFu)) {
                g_overlay_dispatch_frame_ret = R;
                if (overlay_loader_dispatch(ctx, t)) {
                    g_dirty_ram_native_handoffs++;
                    break;
                }
            }
            if (may_native && interp_enter_compiled(ctx, t)) {
                g_dirty_ram_native_handoffs++;
                break;
            }
            pc = t;
            uint64_t n = g_dirty_ram_insns_run - insns0;
            if ((n & 4095u) == 0 || ((n - 1) & 4095u) == 0) {
                debug_server_poll();
                debug_server_wait_if_paused();
            }
        } else {
            if (may_native && psx_game_text_native_ok_full(next) && interp_enter_compiled(ctx, next)) {
                g_dirty_ram_native_handoffs++;
                break;
            }
            if (R != 0 && next == R) {
                if (pump(ctx, R, 2)) break;
                ctx->pc = R;
                break;
            }
            if (!s_ld_pend_armed && (next & 0x1FFFFFFFu) < 0x10000u && psx_kernel_patch_range_ends_at(next) &&
                psx_kernel_bless_dispatchable(next)) {
                ctx->pc = next;
                g_dirty_ram_native_handoffs++;
                break;
            }
            uint32_t page = next >> 12;
            if (page != ok_page) {
                uint32_t np = next & 0x1FFFFFFFu;
                bool keep = in_span(np) || dirty_ram_is_dirty(next) ||
                            (psx_game_address_in_text(next) && !psx_game_text_native_ok(next));
                if (!keep) {
                    if (!pump(ctx, next, 3)) ctx->pc = next;
                    break;
                }
                // Only pages that are dirty as a whole stay good for the rest of the run; text pages are asked
                // again, their native state is per function.
                if (dirty_ram_is_dirty(next)) ok_page = page;
            }
            pc = next;
        }

        if (g_dirty_ram_insns_run - insns0 >= kInstructionGuard) {
            g_dirty_ram_last_unsupported_entry = target;
            g_dirty_ram_last_unsupported_entry_ra = ctx->gpr[31];
            g_dirty_ram_last_unsupported_entry_sp = ctx->gpr[29];
            g_dirty_ram_last_unsupported_insns = g_dirty_ram_insns_run - insns0;
            g_dirty_ram_last_unsupported_pc = pc;
            g_dirty_ram_last_unsupported_insn = fetch_word(pc);
            g_dirty_ram_last_unsupported_reason = "instruction guard";
            g_dirty_ram_guard_yields++;
            ctx->pc = pc;
            if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= kPumpGap) {
                if (pump(ctx, pc, 4)) {
                    // an interrupt took control; pc already holds where it went
                } else {
                    ctx->pc = pc;
                }
            }
            break;
        }
    }

    // Every stop of the run.
    PSX_RELAXED_ADD(g_dirty_ram_blocks_run, 1);
    if (rec) rec->insns += g_dirty_ram_insns_run - insns0;
    g_dirty_interp_chain_target = ctx->pc;
    dirty_ram_ld_delay_flush(ctx);

    if (fp_pending) overlay_fp_log(target, &snap, ctx, 0);
    if (ctx->pc == 0) {
        g_pczero_count++;
        if (!g_pczero_latched) {
            g_pczero_latched = 1;
            g_pczero_addr = target;
            g_pczero_ra = ctx->gpr[31];
            g_pczero_in_exc = psx_get_in_exception();
            g_pczero_async_rfe = 0;
            g_pczero_dirty_safe = int(g_dirty_safe_resume_pc != 0);
        }
    }
    if (g_dirty_ram_insns_run - s_last_dirty_irq_pump_insns >= kPumpGap) {
        uint32_t before = ctx->pc;
        pump(ctx, before, 6);
        if (ctx->pc == 0 && before != 0) {
            ctx->pc = before;
            g_async_rfe_fire_count++;
        }
    }
    DIRTY_LEAVE(1);
#undef DIRTY_LEAVE
}

int dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t end, uint64_t budget) {
    const uint32_t ps = start & 0x1FFFFFFFu, pe = end & 0x1FFFFFFFu;
    auto fail = [&](uint32_t reason, uint32_t pc, uint32_t ra, uint32_t after, uint64_t n) {
        s_span_failure = DirtyRamSpanFailure{reason, pc, start, end, ra, after, n};
        return 0;
    };
    if (!ctx || s_span_lo < s_span_hi || segment_of(start) != segment_of(end) || segment_of(start) == 3 ||
        ((start | end) & 3) || !span_region_ok(ps < pe ? ps : pe, ps < pe ? pe : ps))
        return fail(6, start, 0, 0, 0);
    if (start == end) return 1;
    if (!(ps < pe)) return fail(6, start, 0, 0, 0);

    s_span_lo = ps;
    s_span_hi = pe;
    g_psx_title_path_gen++;
    ctx->pc = start;
    const uint32_t ra0 = ctx->gpr[31];
    (void)ra0;
    const uint64_t insns0 = g_dirty_ram_insns_run;
    uint32_t pc = start;
    int ok = 0;
    for (;;) {
        uint64_t n = g_dirty_ram_insns_run - insns0;
        if (pc == 0) {
            fail(1, pc, ctx->gpr[31], 0, n);
            break;
        }
        if (g_psx_call_bail) {
            fail(3, pc, ctx->gpr[31], 0, n);
            break;
        }
        if (in_span(pc & 0x1FFFFFFFu)) {
            if (n > budget) {
                fail(4, pc, ctx->gpr[31], 0, n);
                break;
            }
            if (!dirty_ram_dispatch(ctx, pc, end)) {
                fail(5, pc, ctx->gpr[31], 0, n);
                break;
            }
            pc = ctx->pc;
        } else {
            uint32_t ra = ctx->gpr[31], site = ra - 8;
            if (!(in_span(site & 0x1FFFFFFFu) && (ra == end || in_span(ra & 0x1FFFFFFFu)) &&
                  is_jal_or_jalr(fetch_word(site)))) {
                fail(2, pc, ra, 0, n);
                break;
            }
            ctx->pc = 0;
            psx_dispatch_call(ctx, pc, ra);
            if (g_psx_call_bail) {
                fail(3, pc, ra, ctx->pc, n);
                break;
            }
            if (ctx->pc != 0 && ctx->pc != ra) {
                fail(7, pc, ra, ctx->pc, n);
                break;
            }
            pc = ra;
            ctx->pc = ra;
        }
        if (pc == end) {
            ok = 1;
            break;
        }
    }
    s_span_lo = s_span_hi = 0;
    g_psx_title_path_gen++;
    dirty_ram_ld_delay_flush(ctx);
    return ok;
}

}  // extern "C"
