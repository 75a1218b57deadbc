// The R3000A interpreter: one instruction at a time with the cycle model of compiled code (step charge with the
// load-use countdowns, timed loads, instruction cache), the load delay slot where guest code depends on it (the
// kernel area and the ROM), address errors raised in the guest, and calls treated as chances to go back to native
// code. Emulation thread only.
#define PSX_HELPERS_INLINE 1
#include "psx_helpers.h"

#include <cstring>

#include "core/code_tracking.h"
#include "core/machine_hook_calls.h"
#include "core/machine_overlay_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "cpu/gte_api.h"
#include "cpu/interp_api.h"
#include "cpu/interp_fast.h"
#include "cpu/interp_internal.h"
#include "cpu/interp_ws.h"
#include "cpu/lockstep_api.h"
#include "cpu/pgxp_api.h"
#include "cpu_state.h"
#include "host/host_values.h"
#include "psx_contract.h"
#include "psx_game_dispatch.h"
#include "psx_mod_sites.h"
#include "psx_relaxed.h"

using namespace interp_fast;

extern "C" {

// A refusal returns 0, just as a sequential step does, so this flag is what tells the two apart.
// In this file refuse sets it, and run_delay_slot clears it around the slot instruction and then
// merges the earlier value back in.
uint8_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0, g_unsupported_insn = 0;
const char* g_unsupported_reason = nullptr;
uint64_t g_dirty_ram_aborts = 0;
// While nonzero, call_protocol doesn't enter native code: it leaves the callee's address in
// ctx->pc so that the callee is interpreted as well.
int g_precise_mode = 0;

// callret_begin picks the entry with g_callret_seq & 63, so the array size and that mask belong
// together. Once 64 calls are recorded, the next one overwrites the oldest.
CallRetRecord g_callret_ring[64];
uint64_t g_callret_seq = 0;
// Half-open range of call addresses to record; equal bounds, as at start-up, turn recording off.
// The bounds are compared with the call PC as it stands, segment bits included, so a range given
// as physical addresses doesn't match code running at 0x80010000.
uint32_t g_callret_lo = 0, g_callret_hi = 0;

}  // extern "C"

namespace {


constexpr const char* kReasonRegimm = "REGIMM rt";
constexpr const char* kReasonCop0 = "COP0 op";
constexpr const char* kReasonCop2 = "COP2 op";
constexpr const char* kReasonDelaySlot = "control-transfer in delay slot";

// Touches only the diagnostic globals, no guest register or PC. The constant 0 lets a caller write
// "return refuse(...)". The reason is kept as a pointer, so it has to be a string that outlives
// the call, such as the literals above.
__attribute__((noinline, cold)) int refuse(uint32_t pc, uint32_t word, const char* reason) {
    g_dirty_ram_aborts++;
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = word;
    g_unsupported_reason = reason;
    return 0;
}

// cop0[8] is BadVaddr and is filled before the exception is raised, so that the guest handler
// finds the faulting address there. Callers here pass code 4 for loads and jump targets and code 5
// for stores.
__attribute__((noinline, cold)) int address_error(CPUState* ctx, uint32_t pc, uint32_t address, uint32_t code) {
    ctx->cop0[8] = address;
    psx_guest_exception(ctx, code, pc);
    return 1;
}

// The branch whose delay slot is running (run_delay_slot), so that an exception raised there names the branch, with
// Cause's branch-delay bit set, as the console does (address errors keep the faulting instruction's own PC).
uint32_t s_slot_branch_pc = 1;  // no word address
// For a branch at 0x80010000 the slot is 0x80010004, and only that PC matches. The idle value 1
// gives 5, which no word-aligned PC can equal.
inline bool in_delay_slot(uint32_t pc) { return s_slot_branch_pc + 4 == pc; }

// The primary opcodes MIPS I leaves unassigned (every one the switch below has no case for): the R3000A raises the
// reserved-instruction exception for them.
__attribute__((noinline, cold)) int reserved_opcode(CPUState* ctx, uint32_t pc) {
    // Code 10 is the reserved-instruction exception and bit 31 of Cause is the branch-delay flag.
    // In a slot the exception PC is the branch, so a handler that returns there runs the branch
    // again; resuming at the slot itself would lose the jump.
    const bool slot = in_delay_slot(pc);
    psx_guest_exception(ctx, 10, slot ? s_slot_branch_pc : pc);
    if (slot) ctx->cop0[13] |= 0x80000000u;
    return 1;
}

// LWCz, SWCz and every COP1/COP3 form: the coprocessor-unusable exception while SR makes the coprocessor unusable,
// else nothing (no coprocessor 1 or 3 is attached, and coprocessor 0 has nothing to load or store).
__attribute__((noinline, cold)) int coprocessor(CPUState* ctx, uint32_t pc, uint32_t cop) {
    const bool slot = in_delay_slot(pc);
    return psx_coprocessor_unusable(ctx, cop, slot ? s_slot_branch_pc : pc, slot ? 1 : 0);
}

// Serves stores as well as loads. The 16-bit offset is sign-extended and the sum wraps: base
// 0x80010000 with offset 0xFFFC gives 0x8000FFFC. The address comes from the patched word, while
// the mod hook is handed the unpatched one.
inline uint32_t load_address(CPUState* ctx, uint32_t pc, uint32_t unpatched, uint32_t base, uint32_t word) {
    uint32_t a = base + uint32_t(int32_t(int16_t(word & 0xFFFF)));
    if (g_psx_mod_instruction_hooks) a = psx_mod_memory_address(ctx, pc, unpatched, a);
    return a;
}

// The MTC0 rule for SR and Cause: a software interrupt that this write unmasks is taken before the next
// instruction. 1 when control went elsewhere.
__attribute__((noinline)) int mtc0_unmask_check(CPUState* ctx, uint32_t pc) {
    // Bits 8 and 9 are the two software interrupts, as masks in SR and as requests in Cause; bit 0
    // of SR is the global enable. SR 0x101 with Cause 0x100 passes the test, while SR 0x100
    // doesn't, because interrupts are off.
    uint32_t sr = ctx->cop0[12], cause = ctx->cop0[13];
    if (!((sr & cause & 0x300u) && (sr & 1u))) return 0;
    // The MTC0 itself is complete, so the interrupted program has to resume at the instruction
    // after it. The resume PC is valid only during this check and is cleared straight after.
    g_dirty_safe_resume_pc = pc + 4;
    ctx->pc = pc + 4;
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = 0;
    // ctx->pc was preset to pc + 4, so an unchanged value means that execution carries on
    // sequentially, whether nothing was taken or a handler ran and came back here.
    return ctx->pc != pc + 4 ? 1 : 0;
}

// Runs the delay slot of a branch or jump through the full instruction path (the pending load advances there).
// Returns -1 when refused, else exec_one_fetched's result.
inline int run_delay_slot(CPUState* ctx, uint32_t slot_pc, uint32_t w) {
    // The comma discards the 0 from refuse and yields -1, which callers test for. What gets
    // recorded is the branch's address and word, not the slot's.
    if (is_control_transfer(w)) return refuse(slot_pc - 4, fetch_word(slot_pc - 4), kReasonDelaySlot), -1;
    // The flag is cleared first so that a refusal by the slot instruction can be told from an
    // earlier one; the OR below keeps the earlier one from being lost.
    uint8_t before = g_unsupported_seen;
    g_unsupported_seen = 0;
    uint32_t dummy;
    const uint32_t outer = s_slot_branch_pc;
    // The slot's PC minus 4 is the branch, which is what in_delay_slot compares against. The outer
    // value is put back afterwards, so that it stays right if the slot's work enters this function
    // again.
    s_slot_branch_pc = slot_pc - 4;
    int r = exec_one_fetched(ctx, slot_pc, w, &dummy);
    s_slot_branch_pc = outer;
    bool refused = g_unsupported_seen != 0;
    // Counts the slot instruction alone, and only when it ran; the branch isn't counted here.
    if (!refused) PSX_RELAXED_ADD(g_dirty_ram_insns_run, 1);
    g_unsupported_seen |= before;
    return refused ? -1 : r;
}

int exec_one_full(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next);


// The call protocol of JAL and JALR through ra: try native code for the callee, and come back here when it
// returns where this call expects.
__attribute__((noinline)) int call_protocol(CPUState* ctx, uint32_t pc, uint32_t target, uint32_t* next, bool jalr,
                                            bool link_is_ra) {
    // Both values are taken before the callee can change any register. The delay slot has already
    // run, so sp includes an adjustment made there, and pc + 8 is the instruction after the slot.
    uint32_t s = ctx->gpr[29], r = pc + 8;
    // Only JALR calls are recorded. The -1 used for JAL makes callret_end return without doing
    // anything.
    int slot = jalr ? callret_begin(ctx, pc, target) : -1;
    uint32_t span_lo, span_hi, phys_pc = pc & 0x1FFFFFFFu;
    dirty_ram_span_get(&span_lo, &span_hi);
    // The span is compared with the physical PC, so the same code matches through any segment.
    // Bounds with lo >= hi mean that no span is being run.
    bool in_span = span_lo < span_hi && phys_pc >= span_lo && phys_pc < span_hi;
    // Closes the call record on each way out, so every return below goes through it. The low byte
    // of the code names the exit taken.
    auto finish = [&](uint32_t code, int res) {
        callret_end(slot, ctx, code);
        return res;
    };
    // In these cases the callee has to be interpreted too, so no native code is tried: the target
    // goes into ctx->pc and the result reports a control transfer. A JALR that links through a
    // register other than ra falls here because the return checks below are made for calls through
    // ra.
    if (g_ls_replay_active || g_precise_mode || in_span || (jalr && !link_is_ra)) {
        ctx->pc = target;
        return finish(jalr && !link_is_ra ? 14 : 1, 1);
    }
    // Zero marks "returned normally". A nonzero ctx->pc after the native attempt means that the
    // callee left control somewhere else, and that address must be followed instead of the code
    // after the call.
    ctx->pc = 0;
    if (interp_enter_compiled(ctx, target)) {
        // The order of these tests matters: a pending bail comes first, then a PC left by the
        // callee, then the check of return address and stack pointer. Only when all three pass may
        // execution go on behind the call, with *next filled by dirty_ram_finish_call_return.
        if (g_psx_call_bail) return finish(2, 1);
        if (ctx->pc != 0) return finish(3, 1);
        if (psx_call_contract(ctx, r, s)) return finish(4, 1);
        int f = dirty_ram_finish_call_return(ctx, r, next);
        // The finishing result is packed above the low byte: 5 means that the call returned and
        // execution goes on at *next, 261 (5 + 256) that it ended in a transfer.
        return finish(5 + 256u * uint32_t(f), f ? 1 : 0);
    }
    // Cleared again so that the test of ctx->pc below judges only this second attempt.
    ctx->pc = 0;
    if (overlay_loader_call_native(ctx, target)) {
        if (g_psx_call_bail) return finish(7, 1);
        if (ctx->pc != 0) return finish(8, 1);
        if (psx_call_contract(ctx, r, s)) return finish(9, 1);
        int f = dirty_ram_finish_call_return(ctx, r, next);
        return finish(10 + 256u * uint32_t(f), f ? 1 : 0);
    }
    // A JAL target must also hold a word that looks like an instruction, while a JALR target is
    // taken without that test. The mask drops the segment bits and the two lowest address bits
    // before the fetch.
    if (is_local_dirty_target(target) &&
        (jalr || dirty_ram_word_looks_decodable(fetch_word(target & 0x1FFFFFFCu)))) {
        ctx->pc = target;
        return finish(14, 1);
    }
    // The last resort, for a target that neither native path took and that isn't dirty RAM to
    // interpret here. The exit code comes from g_nl_exit_code; 13 becomes 269 when the result is
    // nonzero.
    int f = dispatch_nonlocal_call(ctx, target, r, next);
    uint32_t code = g_nl_exit_code;
    if (code == 13 && f) code += 256;
    return finish(code, f ? 1 : 0);
}

}  // namespace

extern "C" {

uint32_t fetch_word(uint32_t address) { return interp_fetch(address); }

// The two lowest address bits are dropped, so an unaligned address reads the word that contains
// it: 0x1F801076 reads 0x1F801074.
__attribute__((noinline, cold)) uint32_t interp_fetch_io(uint32_t address) { return psx_read_word(address & ~3u); }

// A plausibility test on the bits alone, used before trusting a JAL target. Zero-filled memory
// passes, since word 0 is SLL with every field zero, the usual NOP. A 0 doesn't prove that the
// executor would refuse the word: COP1 and COP3 opcodes give 0 here, yet exec_one_fetched_inner
// has cases for them.
int dirty_ram_word_looks_decodable(uint32_t word) {
    if (word == 0xFFFFFFFFu || word == 0xFFFFFFFDu) return 0;
    uint32_t op = word >> 26;
    if (op > 0x3A) return 0;
    if (op == 0) {
        uint32_t f = word & 0x3F;
        // The accepted functions are the ones that the SPECIAL switch in exec_one_fetched_inner
        // has cases for; keep the two in step when adding one.
        return (f == 0x00 || (f >= 0x02 && f <= 0x04) || (f >= 0x06 && f <= 0x09) || f == 0x0C || f == 0x0D ||
                (f >= 0x10 && f <= 0x13) || (f >= 0x18 && f <= 0x1B) || (f >= 0x20 && f <= 0x27) || f == 0x2A ||
                f == 0x2B)
                   ? 1
                   : 0;
    }
    if (op == 1) {
        uint32_t rt = (word >> 16) & 31;
        // BLTZ, BGEZ, BLTZAL and BGEZAL, the same four that the executor accepts.
        return (rt == 0x00 || rt == 0x01 || rt == 0x10 || rt == 0x11) ? 1 : 0;
    }
    if ((op >= 0x02 && op <= 0x10) || op == 0x12 || (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) ||
        op == 0x2E || op == 0x30 || op == 0x32 || op == 0x38 || op == 0x3A)
        return 1;
    return 0;
}

int is_local_dirty_target(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFFu;
    // RAM mirrors below 8 MB are folded before the 64 KB test, so a mirror of the kernel area is
    // excluded like the area itself. With a 2 MB mask, 0x80208000 folds to 0x8000 and fails, while
    // 0x80210000 folds to 0x10000 and goes on to the dirty test.
    uint32_t m = p < 0x800000u ? (p & g_psx_ram_mask) : p;
    return m >= 0x10000u && dirty_ram_is_dirty(address) ? 1 : 0;
}

int callret_armed(void) { return g_callret_hi > g_callret_lo ? 1 : 0; }

int callret_begin(CPUState* ctx, uint32_t call_pc, uint32_t target) {
    // -1 means "not recorded"; callers pass it on to callret_end unchanged.
    if (!(g_callret_lo < g_callret_hi && call_pc >= g_callret_lo && call_pc < g_callret_hi)) return -1;
    int slot = int(g_callret_seq & 63);
    g_callret_seq++;
    CallRetRecord& r = g_callret_ring[slot];
    r = CallRetRecord{};
    r.cycle = psx_cycle_count;
    r.frame = uint32_t(s_frame_count);
    r.call_pc = call_pc;
    r.target = target;
    r.sp = ctx->gpr[29];
    r.ra = ctx->gpr[31];
    r.s0 = ctx->gpr[16];
    r.s3 = ctx->gpr[19];
    r.static_hits_delta = 0;
    // The delta fields hold the counters' starting values until callret_end subtracts them. A call
    // left by a non-local jump never gets there, so its record keeps the raw counts.
    r.interp_blocks_delta = g_dirty_ram_blocks_run;
    r.freeze_count_delta = g_insn_freeze_count;
    return slot;
}

void callret_end(int slot, CPUState* ctx, uint32_t exit_code) {
    if (slot < 0 || slot > 63) return;
    CallRetRecord& r = g_callret_ring[slot];
    r.exit_code = exit_code;
    r.pc_after = ctx->pc;
    r.ra_after = ctx->gpr[31];
    r.sp_after = ctx->gpr[29];
    r.s0_after = ctx->gpr[16];
    r.s3_after = ctx->gpr[19];
    r.v0_after = ctx->gpr[2];
    r.bail = uint32_t(g_psx_call_bail);
    r.rfe_escape_pending = uint32_t(g_rfe_escape_pending);
    r.escape_reason = 0;
    r.in_exception = uint32_t(psx_get_in_exception());
    // Turns the stored starting value into the number of blocks interpreted during the call; the
    // next line does the same for the freeze counter.
    r.interp_blocks_delta = g_dirty_ram_blocks_run - r.interp_blocks_delta;
    r.freeze_count_delta = g_insn_freeze_count - r.freeze_count_delta;
    r.last_bios_fn = g_debug_current_func_addr;
}

int exec_delay_slot(CPUState* ctx, uint32_t pc) { return run_delay_slot(ctx, pc, fetch_word(pc)); }

int exec_delay_slot_word(CPUState* ctx, uint32_t pc, uint32_t word) { return run_delay_slot(ctx, pc, word); }

int exec_refuse_delay_slot(uint32_t pc, uint32_t word) { return refuse(pc, word, kReasonDelaySlot); }

int exec_address_error(CPUState* ctx, uint32_t pc, uint32_t address, uint32_t code) {
    return address_error(ctx, pc, address, code);
}

int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next) {
    // The widescreen rewrites and the backdrop rewrite live on the full path only. The full path is a separate
    // function so that its frame and saved registers stay out of this one, which runs most instructions.
    if (fast_path_open()) {
        // A nonzero return means that the instruction was executed and *next is set, which is
        // always a sequential step. Branches take the second test because they need a result of
        // their own.
        if (exec_fast_alu(ctx, pc, word, next)) return 0;
        if (is_fast_branch(word)) return exec_fast_branch(ctx, pc, word, next);
    }
    return exec_one_full(ctx, pc, word, next);
}

int exec_one_fetched_open(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next) {
    // The gate isn't tested again here, so nothing that could close it may run between the
    // caller's test and this call.
    if (is_fast_branch(word)) return exec_fast_branch(ctx, pc, word, next);
    return exec_one_full(ctx, pc, word, next);
}

}  // extern "C"

namespace {

__attribute__((noinline)) int exec_one_full(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next) {
    uint32_t* gpr = ctx->gpr;
    // A load in the kernel area or ROM becomes visible one instruction late. After the load, age
    // is 0; the next instruction raises it to 1 and still sees the old register; the one after
    // that commits the value here, before it executes. This has to precede all register reads
    // below.
    if (s_ld_pend_armed) {
        if (s_ld_pend_age) {
            if (s_ld_pend_rt) gpr[s_ld_pend_rt] = s_ld_pend_val;
            s_ld_pend_armed = 0;
            s_ld_pend_age = 0;
            gpr[0] = 0;
        } else if ((word & 0xEC000000u) == 0x88000000u && ((word >> 16) & 31) == s_ld_pend_rt) {
            // LWL/LWR in the delay slot of a load to the same register merge into the fresh value.
            if (s_ld_pend_rt) gpr[s_ld_pend_rt] = s_ld_pend_val;
            // The mask in the test ignores bit 28, the only opcode bit in which LWL (0x22) and LWR
            // (0x26) differ. Once the first value is committed, the merged result becomes a new
            // pending load below.
            s_ld_pend_armed = 0;
        } else {
            s_ld_pend_age = 1;
        }
    }
    // Kept because mod address hooks receive the original word, while all decoding below uses the
    // patched one.
    uint32_t unpatched = word;
    const bool mods = (g_psx_mod_instruction_hooks | uint32_t(g_psx_mod_immediate_live) |
                       uint32_t(g_psx_draw_distance_clamp_live)) != 0;
    if (mods) {
        if (g_psx_mod_instruction_hooks) psx_mod_instruction(ctx, pc, word);
        if (g_psx_mod_immediate_live) word = psx_mod_immediate_patch(pc, word);
    }

    uint32_t op = word >> 26;
    uint32_t rt = (word >> 16) & 31;
    // Applies to the first 64 KB of RAM and the 512 KB ROM through any segment: PCs 0x80001234 and
    // 0xBFC00180 qualify, 0x80010000 doesn't. Elsewhere a loaded value is visible at once.
    // Register 0 is left out because a load to it has no effect.
    bool delayed = op >= 0x20 && op <= 0x26 && rt != 0 &&
                   ((pc & 0x1FFF0000u) == 0 || (pc & 0x1FF80000u) == 0x1FC00000u);
    // Taken before execution so that the delay logic can put the old value back after the load has
    // written the new one.
    uint32_t old = gpr[rt];

    if (mods && g_psx_draw_distance_clamp_live) {
        const PSXDrawDistanceClampSite* s = psx_draw_distance_clamp_find(pc, word);
        if (s && s->reg < 32 && psx_game_address_in_text(pc)) {
            // The comparison is signed and caps only from above, so negative and smaller values
            // pass unchanged.
            if (int32_t(gpr[s->reg]) > s->max) gpr[s->reg] = uint32_t(s->max);
            gpr[0] = 0;
            // The clamp may have changed rt itself; the earlier copy would undo it when the delay
            // logic restores the register.
            old = gpr[rt];
        }
    }

    int r = exec_one_fetched_inner(ctx, pc, word, next, unpatched);

    if (delayed) {
        uint32_t fresh = gpr[rt];
        bool same_pending = s_ld_pend_armed && s_ld_pend_rt == rt;
        // An unchanged register normally leaves nothing to hide. The exception is an older load
        // pending for the same register: with 5 in it, 7 pending and a second load that reads 5,
        // skipping this would let the stale 7 land afterwards.
        if (fresh != old || same_pending) {
            // An older load still in flight lands in its own register first; one to this register is superseded.
            if (s_ld_pend_armed && s_ld_pend_rt != rt && s_ld_pend_rt != 0) gpr[s_ld_pend_rt] = s_ld_pend_val;
            // The register shows its old value again while the loaded one waits in the pending
            // slot, with age 0 so that exactly one instruction runs before it lands.
            gpr[rt] = old;
            s_ld_pend_armed = 1;
            s_ld_pend_age = 0;
            s_ld_pend_rt = rt;
            s_ld_pend_val = fresh;
        }
        gpr[0] = 0;
    }
    return r;
}

}  // namespace

extern "C" {

int exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next, uint32_t unpatched) {
    uint32_t* gpr = ctx->gpr;
    note_coverage(pc);
    *next = pc + 4;
    uint32_t op = word >> 26;
    uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    uint32_t cop0_pre = 0;
    if (op == 0x10) cop0_pre = ctx->cop0[rd];  // read before the step can service devices
    icache_fetch(ctx, pc);
    bool is_load = op >= 0x20 && op <= 0x26;
    // Loads 0x20 to 0x26 aren't charged here: their helpers do the timing, given the target
    // register and a mask with the base register's bit set.
    if (!is_load) step_charge(ctx, word);

    uint32_t imm = word & 0xFFFF;
    uint32_t simm = uint32_t(int32_t(int16_t(imm)));
    int result = 0;

    switch (op) {
        case 0x00: {
            uint32_t f = word & 0x3F, sa = (word >> 6) & 31;
            uint32_t a = gpr[rs], b = gpr[rt], v;
            switch (f) {
                // rd isn't tested for 0 here or in the cases below. A write to gpr[0] is undone at
                // the end of the function, so word 0 works as a NOP.
                case 0x00: v = b << sa; gpr[rd] = v; PGXP_ALU(ctx, word, v, b, sa); break;
                case 0x02: v = b >> sa; gpr[rd] = v; PGXP_ALU(ctx, word, v, b, sa); break;
                case 0x03: v = uint32_t(int32_t(b) >> sa); gpr[rd] = v; PGXP_ALU(ctx, word, v, b, sa); break;
                // Variable shifts use only the low five bits of rs, so a count of 33 shifts by 1.
                // In C++ a shift by 32 or more would be undefined.
                case 0x04: v = b << (a & 31); gpr[rd] = v; PGXP_ALU(ctx, word, v, b, a); break;
                case 0x06: v = b >> (a & 31); gpr[rd] = v; PGXP_ALU(ctx, word, v, b, a); break;
                case 0x07: v = uint32_t(int32_t(b) >> (a & 31)); gpr[rd] = v; PGXP_ALU(ctx, word, v, b, a); break;
                case 0x08:
                case 0x09: {
                    // The target was read before the link register is written and before the slot
                    // runs, so neither a JALR with rs equal to rd nor a slot that changes rs can
                    // redirect the jump.
                    uint32_t target = a;
                    if (target & 3) {
                        result = address_error(ctx, pc, target, 4);
                        break;
                    }
                    uint32_t ds_word = interp_fetch(pc + 4);
                    // Checked before the link register is written, so a refused jump leaves the
                    // guest registers as they were.
                    if (is_control_transfer(ds_word)) return refuse(pc, word, kReasonDelaySlot);
                    // The link is written before the slot, which can therefore read or overwrite
                    // it. Register 0 is cleared at once because rd may be 0 and the slot must
                    // still read zero.
                    if (f == 0x09) {
                        gpr[rd] = pc + 8;
                        gpr[0] = 0;
                    }
                    int ds = run_delay_slot(ctx, pc + 4, ds_word);
                    // A refused slot returns 0 with g_unsupported_seen set. A result of 1 means
                    // that the slot sent control elsewhere and ctx->pc already says where; the
                    // jump must then not overwrite it.
                    if (ds < 0) return 0;
                    if (ds == 1) return 1;
                    if (f == 0x08) {
                        ctx->pc = target;
                        result = 1;
                    } else {
                        result = call_protocol(ctx, pc, target, next, true, rd == 31);
                    }
                    break;
                }
                case 0x0C:
                    ctx->pc = pc;
                    // 1: the kernel's handler ran in a dispatch of its own, which carried guest control on from
                    // the handler's return; pc is where it left off (0 once that dispatch ended), never the next
                    // instruction, as for compiled code.
                    result = psx_syscall(ctx, (word >> 6) & 0xFFFFF) || ctx->pc != 0 ? 1 : 0;
                    break;
                case 0x0D:
                    // ctx->pc names the BREAK itself while it is handled. The step always counts
                    // as a control transfer, so *next isn't used.
                    ctx->pc = pc;
                    psx_break(ctx, (word >> 6) & 0xFFFFF);
                    result = 1;
                    break;
                // MFHI and MFLO first wait for a multiply or divide still in progress; the latency
                // set by the cases below is what they wait for.
                case 0x10: psx_inl_muldiv_stall(ctx); v = ctx->hi; gpr[rd] = v; PGXP_ALU(ctx, word, v, v, 0); break;
                case 0x12: psx_inl_muldiv_stall(ctx); v = ctx->lo; gpr[rd] = v; PGXP_ALU(ctx, word, v, v, 0); break;
                case 0x11: ctx->hi = a; PGXP_ALU(ctx, word, a, a, 0); break;
                case 0x13: ctx->lo = a; PGXP_ALU(ctx, word, a, a, 0); break;
                case 0x18: {
                    // Both operands are sign-extended to 64 bits first: 0xFFFFFFFF times 2 gives
                    // HI 0xFFFFFFFF and LO 0xFFFFFFFE, while the unsigned form below gives HI 1
                    // with the same LO.
                    uint64_t m = uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b)));
                    ctx->hi = uint32_t(m >> 32);
                    ctx->lo = uint32_t(m);
                    PGXP_MULDIV(ctx, word, ctx->hi, ctx->lo, a, b);
                    // The latency depends on the value in rs alone, so swapping the operands can
                    // change the timing but not the product.
                    psx_inl_muldiv_set(ctx, psx_inl_mult_latency_s(a));
                    break;
                }
                case 0x19: {
                    uint64_t m = uint64_t(a) * uint64_t(b);
                    ctx->hi = uint32_t(m >> 32);
                    ctx->lo = uint32_t(m);
                    PGXP_MULDIV(ctx, word, ctx->hi, ctx->lo, a, b);
                    psx_inl_muldiv_set(ctx, psx_inl_mult_latency_u(a));
                    break;
                }
                case 0x1A: {
                    int32_t n = int32_t(a), d = int32_t(b);
                    // Division by zero raises nothing on this CPU: HI gets the dividend and LO
                    // gets 1 for a negative dividend, else 0xFFFFFFFF.
                    if (d == 0) {
                        ctx->lo = n < 0 ? 1u : 0xFFFFFFFFu;
                        ctx->hi = a;
                    } else if (a == 0x80000000u && d == -1) {
                        // The one quotient that doesn't fit in 32 bits. It needs its own branch
                        // because the C++ division would be undefined and can trap on the host.
                        ctx->lo = 0x80000000u;
                        ctx->hi = 0;
                    } else {
                        // C++ truncates toward zero as the MIPS divide does: -7 / 2 gives LO -3
                        // and HI -1.
                        ctx->lo = uint32_t(n / d);
                        ctx->hi = uint32_t(n % d);
                    }
                    PGXP_MULDIV(ctx, word, ctx->hi, ctx->lo, a, b);
                    psx_inl_muldiv_set(ctx, 37);
                    break;
                }
                case 0x1B:
                    if (b == 0) {
                        ctx->lo = 0xFFFFFFFFu;
                        ctx->hi = a;
                    } else {
                        ctx->lo = a / b;
                        ctx->hi = a % b;
                    }
                    PGXP_MULDIV(ctx, word, ctx->hi, ctx->lo, a, b);
                    psx_inl_muldiv_set(ctx, 37);
                    break;
                case 0x20: v = a + b; gpr[rd] = v; PGXP_ALU(ctx, word, v, a, b); break;
                case 0x21:
                    // The automatic backdrop rewrite completes ADDU/OR at a backdrop site itself (no PGXP report).
                    if (ws_interp_backdrop_live() && ws_backdrop_rewrite(ctx, pc, word)) break;
                    v = a + b; gpr[rd] = v; PGXP_ALU(ctx, word, v, a, b); break;
                // The widescreen rewrite comes before the register write, so the register and the
                // PGXP report both get the adjusted value. The other rewritten operations keep the
                // same order.
                case 0x22: case 0x23: v = a - b; if (ws_interp_rewrites_live()) v = ws_rewrite_special(ctx, pc, word, v); gpr[rd] = v; PGXP_ALU(ctx, word, v, a, b); break;
                case 0x24: v = a & b; if (ws_interp_rewrites_live()) v = ws_rewrite_special(ctx, pc, word, v); gpr[rd] = v; PGXP_ALU(ctx, word, v, a, b); break;
                case 0x25:
                    if (ws_interp_backdrop_live() && ws_backdrop_rewrite(ctx, pc, word)) break;
                    v = a | b; gpr[rd] = v; PGXP_ALU(ctx, word, v, a, b); break;
                case 0x26: v = a ^ b; gpr[rd] = v; PGXP_ALU(ctx, word, v, a, b); break;
                case 0x27: v = ~(a | b); gpr[rd] = v; PGXP_ALU(ctx, word, v, a, b); break;
                case 0x2A: v = int32_t(a) < int32_t(b) ? 1 : 0; if (ws_interp_rewrites_live()) v = ws_rewrite_special(ctx, pc, word, v); gpr[rd] = v; PGXP_ALU(ctx, word, v, 0, 0); break;
                case 0x2B: v = a < b ? 1 : 0; if (ws_interp_rewrites_live()) v = ws_rewrite_special(ctx, pc, word, v); gpr[rd] = v; PGXP_ALU(ctx, word, v, 0, 0); break;
                default: break;  // undefined SPECIAL functions do nothing
            }
            break;
        }
        case 0x01: {
            uint32_t kind = rt;
            if (kind != 0x00 && kind != 0x01 && kind != 0x10 && kind != 0x11) return refuse(pc, word, kReasonRegimm);
            // Bit 0 of rt chooses the condition and bit 4 the link: 0x11 is BGEZAL, greater or
            // equal with link. The condition is settled before ra is written, so a linking branch
            // that tests ra sees its old value.
            bool taken = (kind & 1) ? int32_t(gpr[rs]) >= 0 : int32_t(gpr[rs]) < 0;
            if (ws_interp_rewrites_live()) taken = ws_rewrite_branch(pc, word, gpr[rs], taken) != 0;
            uint32_t ds_word = interp_fetch(pc + 4);
            if (is_control_transfer(ds_word)) return refuse(pc, word, kReasonDelaySlot);
            // The link is written whether or not the branch is taken.
            if (kind & 0x10) gpr[31] = pc + 8;
            int ds = run_delay_slot(ctx, pc + 4, ds_word);
            if (ds < 0) return 0;
            if (ds == 1) return 1;
            // The offset counts words from the slot, not from the branch. At 0x80010000 an
            // immediate of 0xFFFF adds -4 to 0x80010004 and so branches to itself.
            uint32_t target = pc + 4 + (simm << 2);
            ctx->pc = taken ? target : pc + 8;
            // A branch that isn't taken reports 1 too: its slot has already run, so execution has
            // to continue at pc + 8, while *next holds pc + 4 and would run the slot twice.
            result = 1;
            break;
        }
        case 0x02:
        case 0x03: {
            // The top four bits come from the slot's address, so the jump stays in the current 256
            // MB region. Word 0x0C004000 executed in the 0x80000000 region goes to 0x80010000.
            uint32_t target = ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
            uint32_t ds_word = interp_fetch(pc + 4);
            if (is_control_transfer(ds_word)) return refuse(pc, word, kReasonDelaySlot);
            if (op == 0x03) gpr[31] = pc + 8;
            int ds = run_delay_slot(ctx, pc + 4, ds_word);
            if (ds < 0) return 0;
            if (ds == 1) return 1;
            if (op == 0x03) return call_protocol(ctx, pc, target, next, false, true);
            ctx->pc = target;
            result = 1;
            break;
        }
        case 0x04: case 0x05: case 0x06: case 0x07: {
            // Both operands are read before the slot runs, so a slot that overwrites one of them
            // can't change the decision.
            int32_t a = int32_t(gpr[rs]), b = int32_t(gpr[rt]);
            bool taken = op == 0x04 ? a == b : op == 0x05 ? a != b : op == 0x06 ? a <= 0 : a > 0;
            if (ws_interp_rewrites_live()) taken = ws_rewrite_branch(pc, word, uint32_t(a), taken) != 0;
            uint32_t ds_word = interp_fetch(pc + 4);
            if (is_control_transfer(ds_word)) return refuse(pc, word, kReasonDelaySlot);
            int ds = run_delay_slot(ctx, pc + 4, ds_word);
            if (ds < 0) return 0;
            if (ds == 1) return 1;
            ctx->pc = taken ? pc + 4 + (simm << 2) : pc + 8;
            result = 1;
            break;
        }
        case 0x08: case 0x09: {
            if (ws_interp_backdrop_live() && ws_backdrop_rewrite(ctx, pc, word)) break;  // as for ADDU/OR
            uint32_t a = gpr[rs], v = a + simm; if (ws_interp_rewrites_live()) v = ws_rewrite_immediate(ctx, pc, word, v); gpr[rt] = v; PGXP_ALU(ctx, word, v, a, simm); break; }
        case 0x0A: { uint32_t v = int32_t(gpr[rs]) < int32_t(simm) ? 1 : 0; if (ws_interp_rewrites_live()) v = ws_rewrite_immediate(ctx, pc, word, v); gpr[rt] = v; PGXP_ALU(ctx, word, v, 0, 0); break; }
        // The immediate is sign-extended and then compared unsigned: 0xFFFF becomes 0xFFFFFFFF,
        // which every other value is below.
        case 0x0B: { uint32_t v = gpr[rs] < simm ? 1 : 0; if (ws_interp_rewrites_live()) v = ws_rewrite_immediate(ctx, pc, word, v); gpr[rt] = v; PGXP_ALU(ctx, word, v, 0, 0); break; }
        // Logical immediates are zero-extended, unlike those of ADDI and SLTI: ANDI with 0xFFFF
        // keeps the low half and clears the upper one.
        case 0x0C: { uint32_t a = gpr[rs], v = a & imm; gpr[rt] = v; PGXP_ALU(ctx, word, v, a, imm); break; }
        case 0x0D: { uint32_t a = gpr[rs], v = a | imm; if (ws_interp_rewrites_live()) v = ws_rewrite_immediate(ctx, pc, word, v); gpr[rt] = v; PGXP_ALU(ctx, word, v, a, imm); break; }
        case 0x0E: { uint32_t a = gpr[rs], v = a ^ imm; gpr[rt] = v; PGXP_ALU(ctx, word, v, a, imm); break; }
        case 0x0F: { uint32_t v = imm << 16; if (ws_interp_rewrites_live()) v = ws_rewrite_immediate(ctx, pc, word, v); gpr[rt] = v; PGXP_ALU(ctx, word, v, 0, 0); break; }
        case 0x10: {
            if (rs == 0 || rs == 2) {  // MFC0, CFC0
                gpr[rt] = cop0_pre;
                ctx->load_delay_last_reg = uint8_t(rt);
                ctx->load_delay_last_latency = 0;
            } else if (rs == 4 || rs == 6) {  // MTC0, CTC0
                uint32_t v = gpr[rt];
                // Only the two software interrupt bits of Cause can be written; writing 0xFFFFFFFF
                // sets bits 8 and 9 and leaves the rest as it was.
                if (rd == 13)
                    ctx->cop0[13] = (ctx->cop0[13] & ~0x300u) | (v & 0x300u);
                else
                    ctx->cop0[rd] = v;
                // This has to come before the interrupt check, which can run a guest handler whose
                // stores depend on the new SR.
                if (rd == 12) psx_store_slow_sr_written();
                if (rd == 12 || rd == 13) result = mtc0_unmask_check(ctx, pc);
            } else if (rs == 0x10 && (word & 0x3F) == 0x10) {  // RFE
                uint32_t sr = ctx->cop0[12];
                // RFE pops the stack of mode and interrupt-enable pairs: bits 2 to 5 move to bits
                // 0 to 3, and bits 4 and 5 stay. SR 0x404 becomes 0x401, which turns interrupts
                // back on.
                ctx->cop0[12] = (sr & 0xFFFFFFF0u) | ((sr >> 2) & 0xFu);
                psx_rfe_mark_escape();
            } else if (rs >= 0x10) {
                // Every other COP0 operation (CO set): the console's COP0 has no TLB and does nothing, raising
                // nothing.
            } else {
                return refuse(pc, word, kReasonCop0);
            }
            break;
        }
        case 0x11: case 0x13:  // COP1, COP3
        case 0x30: case 0x31: case 0x33: case 0x38: case 0x39: case 0x3B:  // LWC0/1/3, SWC0/1/3
            // The low two opcode bits are the coprocessor number in all these groups: 0x13, 0x33
            // and 0x3B give 3, 0x30 and 0x38 give 0.
            result = coprocessor(ctx, pc, op & 3u);
            break;
        case 0x12: {
            if (rs >= 0x10) {
                gte_execute(ctx, word & 0x1FFFFFFu);
            } else if (rs == 0 || rs == 2) {
                psx_gte_read(ctx, rt);
                uint32_t v = rs == 0 ? gte_read_data(ctx, rd) : gte_read_ctrl(ctx, rd);
                gpr[rt] = v;
                PGXP_COP2(ctx, word, v, 0);
            } else if (rs == 4 || rs == 6) {
                // The wait for the GTE comes before the register write, so its cycles are charged
                // before the transfer takes effect.
                psx_gte_stall(ctx);
                uint32_t v = gpr[rt];
                if (rs == 4)
                    gte_write_data(ctx, rd, v);
                else
                    gte_write_ctrl(ctx, rd, v);
                PGXP_COP2(ctx, word, v, 0);
            } else {
                return refuse(pc, word, kReasonCop2);
            }
            break;
        }
        case 0x20: case 0x24: {  // LB, LBU
            uint32_t a = load_address(ctx, pc, unpatched, gpr[rs], word);
            uint32_t v = psx_cyc_load_byte(ctx, a, rt, 1u << rs) & 0xFFu;
            if (op == 0x20) v = uint32_t(int32_t(int8_t(v)));
            gpr[rt] = v;
            PGXP_LOAD(ctx, word, a, v);
            break;
        }
        case 0x21: case 0x25: {  // LH, LHU
            uint32_t a = load_address(ctx, pc, unpatched, gpr[rs], word);
            // Tested before any memory access, so a misaligned load reads no device and leaves the
            // target register alone.
            if (a & 1) {
                result = address_error(ctx, pc, a, 4);
                break;
            }
            uint32_t v = psx_cyc_load_half(ctx, a, rt, 1u << rs) & 0xFFFFu;
            if (op == 0x21) v = uint32_t(int32_t(int16_t(v)));
            if (ws_interp_rewrites_live()) v = ws_rewrite_load(pc, word, v);
            gpr[rt] = v;
            PGXP_LOAD(ctx, word, a, v);
            break;
        }
        case 0x23: {  // LW
            uint32_t a = load_address(ctx, pc, unpatched, gpr[rs], word);
            if (a & 3) {
                result = address_error(ctx, pc, a, 4);
                break;
            }
            uint32_t v = psx_cyc_load_word(ctx, a, rt, 1u << rs);
            if (ws_interp_rewrites_live()) v = ws_rewrite_load(pc, word, v);
            gpr[rt] = v;
            PGXP_LOAD(ctx, word, a, v);
            break;
        }
        case 0x22: case 0x26: {  // LWL, LWR
            uint32_t a = load_address(ctx, pc, unpatched, gpr[rs], word);
            // The unaligned loads replace only some bytes, so the current register value goes in
            // to supply the rest. They accept any alignment and therefore have no address check.
            uint32_t v = op == 0x22 ? psx_lwl(ctx, a, gpr[rt], rt, 1u << rs) : psx_lwr(ctx, a, gpr[rt], rt, 1u << rs);
            gpr[rt] = v;
            PGXP_LOAD(ctx, word, a, v);
            break;
        }
        case 0x28: case 0x29: case 0x2B: {  // SB, SH, SW
            uint32_t a = load_address(ctx, pc, unpatched, gpr[rs], word);
            uint32_t v = gpr[rt];
            if (op == 0x29 && ws_interp_rewrites_live()) v = ws_rewrite_sh(pc, v);
            // A misaligned store raises code 5 before anything is written. SB has no alignment
            // rule and never gets here.
            if ((op == 0x29 && (a & 1)) || (op == 0x2B && (a & 3))) {
                result = address_error(ctx, pc, a, 5);
                break;
            }
            // Recorded before the write, so that whatever the write sets off can find the
            // instruction responsible.
            PSX_RELAXED_STORE(g_debug_last_store_pc, pc);
            if (op == 0x28)
                ctx->write_byte(a, v & 0xFFu);
            else if (op == 0x29)
                ctx->write_half(a, v & 0xFFFFu);
            else
                ctx->write_word(a, v);
            PGXP_STORE(ctx, word, a, v);
            break;
        }
        case 0x2A: case 0x2E: {  // SWL, SWR
            uint32_t a = load_address(ctx, pc, unpatched, gpr[rs], word);
            uint32_t v = gpr[rt];
            PSX_RELAXED_STORE(g_debug_last_store_pc, pc);
            // SWL and SWR store part of a register at any alignment, so there is no address check
            // here as there is for SH and SW.
            if (op == 0x2A)
                psx_swl(ctx, a, v);
            else
                psx_swr(ctx, a, v);
            PGXP_STORE(ctx, word, a, v);
            break;
        }
        case 0x32: {  // LWC2
            uint32_t a = load_address(ctx, pc, unpatched, gpr[rs], word);
            psx_gte_stall(ctx);
            uint32_t v = psx_cyc_lwc2_read(ctx, a);
            gte_write_data(ctx, rt, v);
            PGXP_COP2(ctx, word, v, a);
            break;
        }
        case 0x3A: {  // SWC2
            uint32_t a = load_address(ctx, pc, unpatched, gpr[rs], word);
            psx_gte_stall(ctx);
            PSX_RELAXED_STORE(g_debug_last_store_pc, pc);
            uint32_t v = gte_read_data(ctx, rt);
            ctx->write_word(a, v);
            gte_precision_store_word(a, rt);
            PGXP_COP2(ctx, word, v, a);
            break;
        }
        default:
            return reserved_opcode(ctx, pc);
    }
    // Undoes any write to register 0 by the cases above, which don't test for it.
    gpr[0] = 0;
    return result;
}

// This and the functions below are stubs that touch no state. All answer 0 except
// interp_break_add, whose -1 reports that no breakpoint was added.
int interp_init(void) { return 0; }
int interp_step(void) { return 0; }
int interp_run(void) { return 0; }
int interp_hit_breakpoint(void) { return 0; }
int interp_break_add(void) { return -1; }
int interp_break_remove(void) { return 0; }
int interp_break_clear_all(void) { return 0; }
int interp_trace_enable(void) { return 0; }
int interp_trace_count(void) { return 0; }
int interp_trace_get(void) { return 0; }

}  // extern "C"
