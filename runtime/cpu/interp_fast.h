// The interpreter's per-instruction duties (coverage bitmaps, instruction cache, step charge with the load-use
// countdowns) and its plain ALU forms, inline for the instruction loops that run them without a call. Emulation
// thread only.
#pragma once
#include <stdint.h>

#include <cstring>
#include <initializer_list>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/interp_internal.h"
#include "cpu/interp_ws.h"
#include "cpu/lockstep_api.h"
#include "cpu/pgxp_api.h"
#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_helpers.h"
#include "psx_pgxp_operands.h"
#include "psx_relaxed.h"

// The PGXP hooks cost one test of the switch here instead of a call per instruction when PGXP is off.
// TOVRIK_INTERP_NO_PGXP_HOOKS compiles them out (arguments still type-checked, never evaluated) for the benchmark
// copy that measures that cost; no shipped build defines it.
#ifdef TOVRIK_INTERP_NO_PGXP_HOOKS
#define PGXP_ALU(...) ((void)sizeof((psx_pgxp_alu(__VA_ARGS__), 0)))
#define PGXP_LOAD(...) ((void)sizeof((psx_pgxp_load(__VA_ARGS__), 0)))
#define PGXP_STORE(...) ((void)sizeof((psx_pgxp_store(__VA_ARGS__), 0)))
#define PGXP_MULDIV(...) ((void)sizeof((psx_pgxp_muldiv(__VA_ARGS__), 0)))
#define PGXP_COP2(...) ((void)sizeof((psx_pgxp_cop2(__VA_ARGS__), 0)))
#define PGXP_ALU_RULE(ctx, word, result, rs_value, rt_value) \
    ((void)sizeof((interp_fast::pgxp_alu_by_rule(ctx, word, result, rs_value, rt_value), 0)))
#else
#define PGXP_ALU(...) (g_pgxp_active ? psx_pgxp_alu(__VA_ARGS__) : (void)0)
#define PGXP_LOAD(...) (g_pgxp_active ? psx_pgxp_load(__VA_ARGS__) : (void)0)
#define PGXP_STORE(...) (g_pgxp_active ? psx_pgxp_store(__VA_ARGS__) : (void)0)
#define PGXP_MULDIV(...) (g_pgxp_active ? psx_pgxp_muldiv(__VA_ARGS__) : (void)0)
#define PGXP_COP2(...) (g_pgxp_active ? psx_pgxp_cop2(__VA_ARGS__) : (void)0)
// The ALU hook with its operands chosen by the rule every executor shares (computed only while PGXP is on).
#define PGXP_ALU_RULE(ctx, word, result, rs_value, rt_value) \
    (g_pgxp_active ? interp_fast::pgxp_alu_by_rule(ctx, word, result, rs_value, rt_value) : (void)0)
#endif

namespace interp_fast {

inline void pgxp_alu_by_rule(CPUState* ctx, uint32_t word, uint32_t result, uint32_t rs_value, uint32_t rt_value) {
    uint32_t a, b;
    psx_pgxp_alu_operands(word, rs_value, rt_value, result, &a, &b);
    psx_pgxp_alu(ctx, word, result, a, b);
}

enum : uint32_t { kRoleRs = 1, kRoleRt = 2, kRoleRd = 4, kRoleRa = 8 };

// Registers each instruction names, as role bits, by primary opcode and by SPECIAL function.
inline constexpr uint8_t kPrimaryRoles[64] = {
    0, uint8_t(kRoleRs), uint8_t(kRoleRa), uint8_t(kRoleRa),  // SPECIAL (table below), REGIMM, J, JAL
    kRoleRs | kRoleRt, kRoleRs | kRoleRt, kRoleRs,     kRoleRs,  // BEQ BNE BLEZ BGTZ
    kRoleRs | kRoleRt, kRoleRs | kRoleRt, kRoleRs | kRoleRt, kRoleRs | kRoleRt,  // ADDI ADDIU SLTI SLTIU
    kRoleRs | kRoleRt, kRoleRs | kRoleRt, kRoleRs | kRoleRt, kRoleRt,            // ANDI ORI XORI LUI
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    kRoleRs, kRoleRs, kRoleRs, kRoleRs, kRoleRs, kRoleRs, kRoleRs, 0,  // loads
    kRoleRs | kRoleRt, kRoleRs | kRoleRt, kRoleRs | kRoleRt, kRoleRs | kRoleRt, 0, 0, kRoleRs | kRoleRt, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

constexpr uint8_t special_roles(uint32_t f) {
    switch (f) {
        case 0x00: case 0x02: case 0x03: return kRoleRt | kRoleRd;
        case 0x04: case 0x06: case 0x07: return kRoleRs | kRoleRt | kRoleRd;
        case 0x08: case 0x09: return kRoleRs | kRoleRd;
        case 0x10: case 0x12: return kRoleRd;
        case 0x11: case 0x13: return kRoleRs;
        case 0x18: case 0x19: case 0x1A: case 0x1B: return kRoleRs | kRoleRt;
        default:
            if ((f >= 0x20 && f <= 0x27) || f == 0x2A || f == 0x2B) return kRoleRs | kRoleRt | kRoleRd;
            return 0;
    }
}

struct SpecialRoleTable {
    uint8_t v[64];
    constexpr SpecialRoleTable() : v() {
        for (uint32_t f = 0; f < 64; f++) v[f] = special_roles(f);
    }
};
inline constexpr SpecialRoleTable kSpecialRoles;

// The executed-word and executed-page coverage bitmaps.
inline __attribute__((always_inline)) void note_coverage(uint32_t pc) {
    uint32_t p = pc & 0x1FFFFFFFu;
    if (!(pc & 3) && p < g_psx_ram_size) {
        uint32_t* bm = reinterpret_cast<uint32_t*>(g_dirty_ram_exec_pc_bitmap);
        uint32_t wi = p >> 7, bit = 1u << ((pc >> 2) & 31);
        if (!(bm[wi] & bit)) {
            bm[wi] |= bit;
            code_tracking_exec_page_set(p >> 12);
        }
    }
}

// During a replay the cache itself decides: only the shadow comparison's replay of a recorded cache state charges.
inline __attribute__((always_inline)) void icache_fetch(CPUState* ctx, uint32_t pc) {
    int ic = g_psx_icache_active;
    if (ic < 0)
        psx_icache_fetch(ctx, pc);
    else if (ic > 0 && g_psx_icache_tv[(pc & 0xFFCu) >> 2] != pc)
        psx_icache_fetch_miss(ctx, pc);
}

// Clears the load-use countdowns of the registers the instruction names (never slot 0, which the timed-load model
// uses for a load whose destination is its own source).
__attribute__((noinline)) inline void clear_named_countdowns_in_flight(CPUState* ctx, uint32_t word) {
    uint32_t op = word >> 26, roles;
    if (op == 0)
        roles = kSpecialRoles.v[word & 0x3F];
    else if (op == 1)
        roles = kRoleRs | ((((word >> 16) & 0x1E) == 0x10) ? uint32_t(kRoleRa) : 0u);
    else
        roles = kPrimaryRoles[op];
    // Without branches: a role the instruction lacks clears slot 0, which is put back afterwards.
    uint8_t* cd = ctx->load_delay_countdown;
    const uint8_t slot0 = cd[0];
    cd[(roles & kRoleRs) ? (word >> 21) & 31 : 0] = 0;
    cd[(roles & kRoleRt) ? (word >> 16) & 31 : 0] = 0;
    cd[(roles & kRoleRd) ? (word >> 11) & 31 : 0] = 0;
    cd[(roles & kRoleRa) ? 31 : 0] = 0;
    cd[0] = slot0;
}

// Mostly no load is in flight: with slots 1-31 all zero, clearing any of them changes nothing.
inline __attribute__((always_inline)) void clear_named_countdowns(CPUState* ctx, uint32_t word) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "slot 0 is the low byte of the first word");
    uint64_t q0, q1, q2, q3;
    std::memcpy(&q0, ctx->load_delay_countdown, 8);
    std::memcpy(&q1, ctx->load_delay_countdown + 8, 8);
    std::memcpy(&q2, ctx->load_delay_countdown + 16, 8);
    std::memcpy(&q3, ctx->load_delay_countdown + 24, 8);
    if (((q0 & ~uint64_t(0xFF)) | q1 | q2 | q3) == 0) return;
    clear_named_countdowns_in_flight(ctx, word);
}

// step_charge outside the common case: a cycle scale, a pending batch, a fast-forward limit or conservative
// stepping. Out of line, so that the common case keeps its registers.
__attribute__((noinline)) inline void step_charge_other() {
    if (g_ls_replay_active) {
        // Counted only while a cycle replay runs (the native half of a shadow comparison calling interpreted code),
        // so that half takes the cycles the interpreted half took.
        if (g_psx_gcs_recip_q16 == PSX_GCS_UNITY)
            psx_advance_cycles_slow(1);
        else
            psx_inl_cpu_charge(1);
        return;
    }
    if (g_psx_gcs_recip_q16 == PSX_GCS_UNITY) {
        if (!g_event_step_conservative && g_psx_cycle_fast_limit && psx_cycle_count + 1 <= g_psx_cycle_fast_limit) {
            PSX_RELAXED_ADD(psx_cycle_count, 1);
        } else if (g_event_step_conservative) {
            psx_inl_advance_cycles(1);
        } else {
            uint32_t b = g_psx_cyc_batch;
            if (b) {
                PSX_RELAXED_STORE(g_psx_cyc_batch, 0);
                g_psx_cyc_batch_limit = 0;
                if (b == 0xFFFFFFFFu) {
                    PSX_RELAXED_ADD(psx_cycle_count, b);
                    psx_inl_service_check();
                    b = 0;
                }
            }
            PSX_RELAXED_ADD(psx_cycle_count, uint64_t(b) + 1);
            psx_inl_service_check();
        }
    } else {
        psx_inl_cpu_charge(1);
    }
}

// Gives the step's registers their countdowns cleared and arms the previous load's, after the step's cycle.
inline __attribute__((always_inline)) void step_arm(CPUState* ctx, uint32_t word) {
    clear_named_countdowns(ctx, word);
    uint32_t r = ctx->load_delay_last_reg;
    if (r == PSX_LOAD_DELAY_NO_REG && ctx->load_delay_armed_reg == PSX_LOAD_DELAY_NO_REG &&
        ctx->load_delay_countdown[PSX_LOAD_DELAY_NO_REG] == (uint8_t)ctx->load_delay_last_latency)
        return;  // no load in flight: arming "no register" again would store the same values
    ctx->load_delay_countdown[r] = (uint8_t)ctx->load_delay_last_latency;
    ctx->load_delay_armed_reg = (uint8_t)r;
    ctx->load_delay_index |= (uint8_t)(r & 0x1F);
    ctx->load_delay_last_reg = PSX_LOAD_DELAY_NO_REG;
}

// One guest cycle for an instruction that is not a load, with the countdown model of compiled code.
inline __attribute__((always_inline)) void step_charge(CPUState* ctx, uint32_t word) {
    uint8_t i = ctx->load_delay_index;
    if (ctx->load_delay_countdown[i]) {
        ctx->load_delay_countdown[i]--;
    } else if (((g_psx_gcs_recip_q16 ^ PSX_GCS_UNITY) | g_psx_cyc_batch | uint32_t(g_ls_replay_active) |
                uint32_t(g_event_step_conservative) | uint32_t(g_psx_cycle_fast_limit != 0)) == 0) {
        // The common case: scale 1, nothing batched, no stepping mode.
        PSX_RELAXED_ADD(psx_cycle_count, 1);
        if (__builtin_expect(psx_cycle_count >= psx_next_service_cycle, 0) && !psx_in_device_service)
            psx_devices_service_to_now();
    } else {
        step_charge_other();
    }
    step_arm(ctx, word);
}

// The load-delay state in which step_charge of a non-load instruction charges its one cycle and changes nothing
// else: no countdown running, nothing armed, "no register" armed already with the current latency.
inline __attribute__((always_inline)) bool load_delay_quiet(const CPUState* ctx) {
    uint64_t q0, q1, q2, q3;
    std::memcpy(&q0, ctx->load_delay_countdown, 8);
    std::memcpy(&q1, ctx->load_delay_countdown + 8, 8);
    std::memcpy(&q2, ctx->load_delay_countdown + 16, 8);
    std::memcpy(&q3, ctx->load_delay_countdown + 24, 8);
    return ((q0 & ~uint64_t(0xFF)) | q1 | q2 | q3) == 0 && ctx->load_delay_countdown[ctx->load_delay_index] == 0 &&
           ctx->load_delay_last_reg == PSX_LOAD_DELAY_NO_REG && ctx->load_delay_armed_reg == PSX_LOAD_DELAY_NO_REG &&
           ctx->load_delay_countdown[PSX_LOAD_DELAY_NO_REG] == (uint8_t)ctx->load_delay_last_latency;
}

// step_charge's common case holds but for a batch of load cycles (scale 1, no stepping mode), and no caller-owned
// accumulator stands in for part of the count.
inline __attribute__((always_inline)) bool charge_plain_but_batch() {
    return ((g_psx_gcs_recip_q16 ^ PSX_GCS_UNITY) | uint32_t(g_ls_replay_active) |
            uint32_t(g_event_step_conservative) | uint32_t(g_psx_cycle_fast_limit != 0) |
            uint32_t(g_psx_cyc_local_acc != nullptr)) == 0;
}

// The plain ALU forms (no memory, HI/LO, coprocessor or control flow) with every duty of the full path; they are
// most of what runs, and here they skip the load-delay and mod bookkeeping that cannot concern them.
struct FastSpecialTable {
    bool v[64];
    constexpr FastSpecialTable() : v() {
        for (uint32_t f : {0x00u, 0x02u, 0x03u, 0x04u, 0x06u, 0x07u, 0x20u, 0x21u, 0x22u, 0x23u, 0x24u, 0x25u, 0x26u,
                           0x27u, 0x2Au, 0x2Bu})
            v[f] = true;
    }
};
inline constexpr FastSpecialTable kFastSpecial;

inline __attribute__((always_inline)) bool is_fast_alu(uint32_t word) {
    const uint32_t op = word >> 26;
    return (op >= 0x08 && op <= 0x0F) || (op == 0 && kFastSpecial.v[word & 0x3F]);
}

// The result of a plain ALU form and the register it goes to; the operands are read before anything is written.
inline __attribute__((always_inline)) uint32_t fast_alu_value(const uint32_t* gpr, uint32_t word, uint32_t* dst,
                                                              uint32_t* rs_value, uint32_t* rt_value) {
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
    const uint32_t a = gpr[rs], b = gpr[rt];
    const uint32_t imm = word & 0xFFFF, simm = uint32_t(int32_t(int16_t(imm)));
    *rs_value = a;
    *rt_value = b;
    *dst = rt;
    switch (op) {
        case 0x08: case 0x09: return a + simm;
        case 0x0A: return int32_t(a) < int32_t(simm) ? 1 : 0;
        case 0x0B: return a < simm ? 1 : 0;
        case 0x0C: return a & imm;
        case 0x0D: return a | imm;
        case 0x0E: return a ^ imm;
        case 0x0F: return imm << 16;
        default: break;
    }
    const uint32_t sa = (word >> 6) & 31;
    *dst = (word >> 11) & 31;
    switch (word & 0x3F) {
        case 0x00: return b << sa;
        case 0x02: return b >> sa;
        case 0x03: return uint32_t(int32_t(b) >> sa);
        case 0x04: return b << (a & 31);
        case 0x06: return b >> (a & 31);
        case 0x07: return uint32_t(int32_t(b) >> (a & 31));
        case 0x20: case 0x21: return a + b;
        case 0x22: case 0x23: return a - b;
        case 0x24: return a & b;
        case 0x25: return a | b;
        case 0x26: return a ^ b;
        case 0x27: return ~(a | b);
        case 0x2A: return int32_t(a) < int32_t(b) ? 1 : 0;
        default: return a < b ? 1 : 0;  // SLTU
    }
}

inline __attribute__((always_inline)) bool exec_fast_alu(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next) {
    if (!is_fast_alu(word)) return false;
    note_coverage(pc);
    *next = pc + 4;
    icache_fetch(ctx, pc);
    step_charge(ctx, word);
    uint32_t* gpr = ctx->gpr;
    uint32_t dst, a, b;
    const uint32_t v = fast_alu_value(gpr, word, &dst, &a, &b);
    gpr[dst] = v;
    PGXP_ALU_RULE(ctx, word, v, a, b);
    gpr[0] = 0;
    return true;
}

// No pending load, no mods, no widescreen or backdrop rewrite: the plain forms below may run.
inline __attribute__((always_inline)) bool fast_path_open() {
    return !(s_ld_pend_armed | g_psx_mod_instruction_hooks | uint32_t(g_psx_mod_immediate_live) |
             uint32_t(g_psx_draw_distance_clamp_live)) &&
           !ws_interp_any_live();
}

inline bool is_control_transfer(uint32_t w) {
    uint32_t op = w >> 26;
    if (op >= 1 && op <= 7) return true;
    return op == 0 && ((w & 0x3F) == 0x08 || (w & 0x3F) == 0x09);
}

// J, JR and the conditional branches BEQ..BGTZ.
inline bool is_fast_branch(uint32_t word) {
    const uint32_t op = word >> 26;
    return (op >= 0x04 && op <= 0x07) || op == 0x02 || (op == 0 && (word & 0x3F) == 0x08);
}

// J, JR and the conditional branches BEQ..BGTZ with no pending load and no mods: exec_one_fetched_inner's steps for
// them without the full path's prologue (the same duties in the same order; the delay slot takes the usual path).
inline __attribute__((always_inline)) int exec_fast_branch(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next) {
    uint32_t* gpr = ctx->gpr;
    note_coverage(pc);
    *next = pc + 4;
    icache_fetch(ctx, pc);
    step_charge(ctx, word);
    const uint32_t op = word >> 26;
    uint32_t target;
    bool taken = true;
    if (op == 0x02) {
        target = ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
    } else if (op == 0x00) {  // JR
        target = gpr[(word >> 21) & 31];
        if (target & 3) {
            exec_address_error(ctx, pc, target, 4);
            gpr[0] = 0;
            return 1;
        }
    } else {
        const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31;
        int32_t a = int32_t(gpr[rs]), b = int32_t(gpr[rt]);
        taken = op == 0x04 ? a == b : op == 0x05 ? a != b : op == 0x06 ? a <= 0 : a > 0;
        if (ws_interp_rewrites_live()) taken = ws_rewrite_branch(pc, word, uint32_t(a), taken) != 0;
        target = pc + 4 + (uint32_t(int32_t(int16_t(word & 0xFFFF))) << 2);
    }
    uint32_t ds_word = interp_fetch(pc + 4);
    if (is_control_transfer(ds_word)) return exec_refuse_delay_slot(pc, word);
    if (fast_path_open()) {
        // exec_delay_slot_word with exec_one_fetched's fast form in place (the step above may have changed the
        // switches).
        uint8_t before = g_unsupported_seen;
        g_unsupported_seen = 0;
        uint32_t dummy;
        if (exec_fast_alu(ctx, pc + 4, ds_word, &dummy)) {
            const bool refused = g_unsupported_seen != 0;  // by whatever the step's device service ran
            g_unsupported_seen |= before;
            if (refused) return 0;
            PSX_RELAXED_ADD(g_dirty_ram_insns_run, 1);
            ctx->pc = taken ? target : pc + 8;
            gpr[0] = 0;
            return 1;
        }
        g_unsupported_seen = before;
    }
    int ds = exec_delay_slot_word(ctx, pc + 4, ds_word);
    if (ds < 0) return 0;
    if (ds == 1) return 1;
    ctx->pc = taken ? target : pc + 8;
    gpr[0] = 0;
    return 1;
}

}  // namespace interp_fast
