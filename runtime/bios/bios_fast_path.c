/* The BIOS's disc-read routine at 0xBFC03A78 (seek, read, then poll the kernel's events) written by hand: fixed
 * charges instead of per-block ones, and a poll that jumps to the next observable event when the kernel's B0 path is
 * the standard one. It keeps the generated body's contract exactly (resume switch on pc, calls through the A0/B0
 * vectors by returning with pc set, the same register, stack and PGXP effects), so execution can pass between the
 * two at any resume point; every case it does not take runs the generated body, psx_lle_OpenBIOS_func_1FC03A78.
 * Compiled into the BIOS module beside the generated sources. Emulation thread only. */
#define PSX_HELPERS_INLINE 1
#include <stdint.h>

#include "core/psx_devices.h"
#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_exceptions.h"
#include "psx_helpers.h"
#include "psx_pgxp_operands.h"

void psx_lle_OpenBIOS_func_1FC03A78(CPUState* ctx);

/* The routine and its kernel addresses belong to the one ROM whose CRC-32 is 0x9C1E9108. The generated dispatch file
 * of that ROM defines this name (every module defines the name of its own CRC), so the routine links beside that
 * ROM's module and fails to link beside any other. */
extern const uint32_t OpenBIOS_rom_crc32_9C1E9108;
__attribute__((used)) static const uint32_t* const s_rom_guard = &OpenBIOS_rom_crc32_9C1E9108;
void OpenBIOS_func_1FC03A78(CPUState* ctx);

enum { R_ZERO = 0, R_V0 = 2, R_A0 = 4, R_A1 = 5, R_A2 = 6, R_T1 = 9, R_S0 = 16, R_S1, R_S2, R_S3, R_S4, R_S5, R_S6,
       R_S7, R_SP = 29, R_RA = 31 };

/* A fresh entry at or above this first sector would overflow the BCD position; the generated body handles it. */
#define FP_MAX_SECTOR 0x7FFFFF6Au
#define FP_CHARGE 32u
#define FP_MAX_IDLE 0x4000u
#define FP_RETRIES 99999u

/* ---- Instruction words the BIOS code uses, for the PGXP reports ------------------------------------------------- */
static uint32_t op_i(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
static uint32_t op_or(uint32_t rd, uint32_t rs, uint32_t rt) { return (rs << 21) | (rt << 16) | (rd << 11) | 0x25u; }

static void report_alu(CPUState* ctx, uint32_t word, uint32_t result, uint32_t rs_value, uint32_t rt_value) {
    if (!g_pgxp_active) return;
    uint32_t a = 0, b = 0;
    psx_pgxp_alu_operands(word, rs_value, rt_value, result, &a, &b);
    psx_pgxp_alu(ctx, word, result, a, b);
}

/* gpr[r] = value as the LUI/ORI pair the BIOS writes for it. */
static void constant(CPUState* ctx, uint32_t r, uint32_t value) {
    const uint32_t hi = value & 0xFFFF0000u;
    ctx->gpr[r] = hi;
    report_alu(ctx, op_i(0x0F, 0, r, value >> 16), hi, 0, 0);
    ctx->gpr[r] = value;
    report_alu(ctx, op_i(0x0D, r, r, value), value, hi, 0);
}

/* rd = rs (OR rd, rs, $zero). */
static void move(CPUState* ctx, uint32_t rd, uint32_t rs) {
    const uint32_t v = ctx->gpr[rs];
    ctx->gpr[rd] = v;
    report_alu(ctx, op_or(rd, rs, R_ZERO), v, v, 0);
}

/* rt = rs + imm (ADDIU). */
static void addiu(CPUState* ctx, uint32_t rt, uint32_t rs, int32_t imm) {
    const uint32_t a = ctx->gpr[rs], v = a + (uint32_t)imm;
    ctx->gpr[rt] = v;
    report_alu(ctx, op_i(0x09, rs, rt, (uint32_t)imm), v, a, 0);
}

static uint32_t load_word(CPUState* ctx, uint32_t rt, uint32_t base, int32_t off) {
    const uint32_t addr = ctx->gpr[base] + (uint32_t)off;
    const uint32_t v = ctx->read_word(addr);
    ctx->gpr[rt] = v;
    if (g_pgxp_active) psx_pgxp_load(ctx, op_i(0x23, base, rt, (uint32_t)off), addr, v);
    return v;
}

static void store_word(CPUState* ctx, uint32_t rt, uint32_t base, int32_t off) {
    const uint32_t addr = ctx->gpr[base] + (uint32_t)off, v = ctx->gpr[rt];
    if (g_pgxp_active) psx_pgxp_store(ctx, op_i(0x2B, base, rt, (uint32_t)off), addr, v);
    ctx->write_word(addr, v);
}

static void store_byte(CPUState* ctx, uint32_t base, int32_t off, uint32_t v) {
    const uint32_t addr = ctx->gpr[base] + (uint32_t)off;
    if (g_pgxp_active) psx_pgxp_store(ctx, op_i(0x28, base, R_ZERO, (uint32_t)off), addr, v);
    ctx->write_byte(addr, v);
}

/* ---- The routine's calls and exits ------------------------------------------------------------------------------ */

/* A call of vector function f: the dispatcher runs it and resumes this routine at `resume`. */
static void call(CPUState* ctx, uint32_t vector, uint32_t f, uint32_t resume) {
    constant(ctx, R_T1, f);
    constant(ctx, R_RA, resume);
    ctx->pc = vector;
}

static void error(CPUState* ctx, int32_t code, uint32_t resume) {
    constant(ctx, R_A0, 0x44);
    constant(ctx, R_A1, (uint32_t)code);
    call(ctx, 0xA0, 0xA1, resume);
}

static void test(CPUState* ctx, uint32_t handle_addr, uint32_t resume) {
    load_word(ctx, R_A0, R_ZERO, (int32_t)handle_addr);
    call(ctx, 0xB0, 0x0B, resume);
}

/* The B0 call path is the kernel's standard one, so a poll of an event can only change at an observable event. */
static int standard_b0_path(CPUState* ctx) {
    static const uint32_t k_dispatcher[8] = {0x3C080000u, 0x250849CCu, 0x00095080u, 0x01485020u,
                                             0x8D4A0000u, 0x240800B0u, 0x01400008u, 0u};
    if (ctx->read_word(0xB0) != 0x24082AA0u || ctx->read_word(0xB4) != 0x01000008u || ctx->read_word(0xB8) != 0u ||
        (ctx->read_word(0x49F8) & 0x1FFFFFFFu) != 0x1FC0574Cu)
        return 0;
    for (uint32_t i = 0; i < 8; ++i)
        if (ctx->read_word(0x2AA0 + 4 * i) != k_dispatcher[i]) return 0;
    return 1;
}

static void wait(CPUState* ctx, uint32_t resume) {
    ctx->pc = resume;
    if (!psx_interrupt_delivery_needed(ctx)) {
        uint32_t cost = FP_CHARGE;
        if (standard_b0_path(ctx)) {
            const uint32_t e = psx_idle_cycles_to_next_observable_event();
            cost = e == 0 ? 1u : (e < FP_MAX_IDLE ? e : FP_MAX_IDLE);
        }
        psx_advance_cycles(cost);
    }
    psx_check_interrupts_at(ctx, resume);
}

static uint32_t finish(CPUState* ctx, uint32_t value) {
    load_word(ctx, R_RA, R_SP, 60);
    if (value == ctx->gpr[R_S0])
        move(ctx, R_V0, R_S0);
    else
        constant(ctx, R_V0, value);
    for (uint32_t i = 0; i < 8; ++i) load_word(ctx, R_S0 + i, R_SP, (int32_t)(28 + 4 * i));
    addiu(ctx, R_SP, R_SP, 64);
    ctx->pc = ctx->gpr[R_RA];
    return ctx->gpr[R_RA];
}

static uint32_t bcd(uint32_t v) { return (v + 6 * (v / 10)) & 0xFFu; }

static void enter(CPUState* ctx) {
    store_word(ctx, R_RA, R_SP, -4);
    for (uint32_t i = 0; i < 8; ++i) store_word(ctx, R_S0 + i, R_SP, -36 + 4 * (int32_t)i);
    store_word(ctx, R_A2, R_SP, 8);
    const uint32_t h = ctx->gpr[R_A1] + 150;
    store_byte(ctx, R_SP, -48, bcd(h / 4500));
    store_byte(ctx, R_SP, -47, bcd((h % 4500) / 75));
    store_byte(ctx, R_SP, -46, bcd(h % 75));
    addiu(ctx, R_SP, R_SP, -64);
    move(ctx, R_S0, R_A0);
    constant(ctx, R_S2, 10);
    constant(ctx, R_S3, 0xA0);
    constant(ctx, R_S4, 0x10000);
}

void OpenBIOS_func_1FC03A78(CPUState* ctx) {
    psx_cpu_charge(FP_CHARGE);
    uint32_t at = ctx->pc & 0x1FFFFFFFu;
    if (at == 0 || at == 0x1FC03A78u) {
        if (ctx->gpr[R_A1] >= FP_MAX_SECTOR) {
            psx_lle_OpenBIOS_func_1FC03A78(ctx);
            return;
        }
        enter(ctx);
        at = 0x1FC03B68u;
    }
    const uint32_t v0 = ctx->gpr[R_V0];
    for (;;) {
        switch (at) {
        case 0x1FC03B68u:
            constant(ctx, R_S1, FP_RETRIES);
            at = 0x1FC03B70u;
            continue;
        case 0x1FC03B70u: /* seek */
            addiu(ctx, R_A0, R_SP, 16);
            call(ctx, 0xA0, 0x78, 0xBFC03B78u);
            return;
        case 0x1FC03B78u:
            if (v0 == 0) {
                constant(ctx, R_S1, ctx->gpr[R_S1] - 1);
                if (ctx->gpr[R_S1] != 0) {
                    at = 0x1FC03B70u;
                    continue;
                }
                error(ctx, 11, 0xBFC03C38u);
                return;
            }
            constant(ctx, R_S1, 0xB0);
            constant(ctx, R_S5, 0);
            constant(ctx, R_S6, 0);
            at = 0x1FC03B90u;
            continue;
        case 0x1FC03B90u:
            test(ctx, 0x4BE0, 0xBFC03B9Cu);
            return;
        case 0x1FC03B9Cu:
            if (v0 == 0) {
                test(ctx, 0x4BD4, 0xBFC03C78u);
                return;
            }
            constant(ctx, R_S1, FP_RETRIES);
            constant(ctx, R_S6, 0xA0);
            at = 0x1FC03BB4u;
            continue;
        case 0x1FC03BB4u: /* read */
            move(ctx, R_A0, R_S0);
            load_word(ctx, R_A1, R_SP, 72);
            constant(ctx, R_A2, 0x80);
            call(ctx, 0xA0, 0x7E, 0xBFC03BC4u);
            return;
        case 0x1FC03BC4u:
            if (v0 == 0) {
                constant(ctx, R_S1, ctx->gpr[R_S1] - 1);
                if (ctx->gpr[R_S1] != 0) {
                    at = 0x1FC03BB4u;
                    continue;
                }
                error(ctx, 12, 0xBFC03CB0u);
                return;
            }
            constant(ctx, R_S1, 0xB0);
            constant(ctx, R_S6, 0);
            constant(ctx, R_S7, 0);
            at = 0x1FC03BDCu;
            continue;
        case 0x1FC03BDCu:
            test(ctx, 0x4BE0, 0xBFC03BE8u);
            return;
        case 0x1FC03BE8u:
            if (v0 != 0)
                finish(ctx, ctx->gpr[R_S0]);
            else
                test(ctx, 0x4BD4, 0xBFC03BFCu);
            return;
        case 0x1FC03BFCu:
            if (v0 == 0) {
                test(ctx, 0x4BD8, 0xBFC03C10u);
                return;
            }
            constant(ctx, R_S2, ctx->gpr[R_S2] - 1);
            error(ctx, 22, 0xBFC03CD0u);
            return;
        case 0x1FC03C10u:
            if (v0 != 0)
                error(ctx, 23, 0xBFC03C90u);
            else
                wait(ctx, 0xBFC03BDCu);
            return;
        case 0x1FC03C78u:
            if (v0 != 0)
                error(ctx, 12, 0xBFC03C90u);
            else
                wait(ctx, 0xBFC03B90u);
            return;
        case 0x1FC03CD0u:
            if (ctx->gpr[R_S2] == 0) {
                error(ctx, 12, 0xBFC03CE4u);
                return;
            }
            constant(ctx, R_S1, FP_RETRIES);
            at = 0x1FC03B70u;
            continue;
        case 0x1FC03C38u:
        case 0x1FC03C90u:
        case 0x1FC03CB0u:
        case 0x1FC03CE4u:
            finish(ctx, 0xFFFFFFFFu);
            return;
        default:
            psx_lle_OpenBIOS_func_1FC03A78(ctx);
            return;
        }
    }
}
