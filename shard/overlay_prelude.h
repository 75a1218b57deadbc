/* The names generated code in an overlay shard may use, all defined by the shard prelude (overlay_prelude.c)
 * that every shard carries: the shard's copy of the runtime's service table, its pending-cycle accumulator, the
 * four rebindable data pointers, one thunk per runtime service, the cycle charges, the widescreen cull helpers,
 * and what generated bodies call in place of the thunks: the resolved table and the steps of the interpreter's cycle
 * model. A shard imports nothing from the program; it reaches the
 * runtime only through the table overlay_init copied. Compiles as C; guest thread only (inside native calls).
 *
 * Build: gcc -fvisibility=hidden (only the four exports and the func_ bodies, marked PSX_SHARD_EXPORT, are
 * visible), linked -Wl,--no-undefined; tcc -shared -Wl,-Bsymbolic (the shard's own names bind to itself first,
 * so a program that exports the runtime's names never captures a thunk). PSX_OVERLAY_PAIR_ID is defined by the
 * compiler run for each build. */
#ifndef TOVRIK_OVERLAY_PRELUDE_H
#define TOVRIK_OVERLAY_PRELUDE_H

#include <stdbool.h>
#include <stdint.h>

#include "cpu_state.h"
#include "psx_overlay_abi.h"
#include "psx_relaxed.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_SHARD_EXPORT __attribute__((visibility("default")))

/* Everything below is the shard's own: hidden, so that references bind inside the shard without the GOT. */
#if defined(__GNUC__) && !defined(__TINYC__)
#pragma GCC visibility push(hidden)
#endif

/* ---- Shard data --------------------------------------------------------------------------------------------------- */
extern PsxOverlayCallbacks g_cbs;         /* the runtime's table, copied by overlay_init; all null before */
extern uint32_t s_pending_cycles;         /* cycles charged here and not yet reported through slot 3 */
extern int* g_psx_call_bail_p;            /* the runtime's bail flag (slot 9), else a dummy cell */
extern uint64_t* g_psx_bail_first_p;      /* slot 10, else a dummy cell */
extern uint64_t* g_psx_bail_resolved_p;   /* slot 11, else a dummy cell */
extern uint32_t* g_psx_last_store_pc_p;   /* where a store records its guest PC: slot 46, else a local cell */

/* ---- Cycles ------------------------------------------------------------------------------------------------------- */
/* Both add n to s_pending_cycles; only a 32-bit overflow reports the old sum through slot 3 first. */
void psx_cpu_charge(uint32_t n);
void psx_advance_cycles(uint32_t n);

/* What every flush thunk does first: the pending cycles go out through slot 3 (dropped when it is null). */
static inline void psx_shard_flush(void) {
    const uint32_t p = s_pending_cycles;
    s_pending_cycles = 0;
    if (p && g_cbs.cpu_charge) g_cbs.cpu_charge(p);
}

/* ---- What generated bodies call ------------------------------------------------------------------------------------
 * The table as bodies use it: g_cbs with every null slot a body calls replaced, at overlay_init, by the prelude's
 * own fallback for it (the thunk's, less its flush), so a body calls a slot without testing it or going through a
 * thunk; likewise slot 43's five hooks, a missing one doing nothing. Bodies report their cycles themselves, before
 * each call that may observe the clock, exactly where the thunks would flush. */
extern PsxOverlayCallbacks g_shard_svc;
extern PsxOverlayPgxpHooks g_shard_pgxp;

/* The runtime's view (psx_overlay_abi.h) when slot 43's record carries one, else the prelude's stand-in, whose
 * switches are all on and whose tests all fail, so that a body calls every service as the table alone allows. */
extern const PsxOverlayShardView* g_shard_view;

/* Reports n cycles a body holds in its own accumulator, after whatever is pending, as a flush thunk would. */
static inline void psx_shard_report(uint32_t n) {
    uint32_t p = s_pending_cycles;
    s_pending_cycles = 0;
    if (p + n < p) {  /* the sum would wrap 32 bits: what was pending goes out on its own first */
        g_shard_svc.cpu_charge(p);
        p = 0;
    }
    if (p + n) g_shard_svc.cpu_charge(p + n);
}

/* A body's steps, as macros so that a compiler that inlines nothing (tcc) still makes no call. `acc`, `ctx`, `view`,
 * `sw` and `ldq` are the body's locals.
 *   PSX_SHARD_SYNC: the cycles held so far are reported (before a service that may observe the clock);
 *   PSX_SHARD_STEP: the interpreter's step for an instruction that is not a timed load: the countdown of the
 *     register the step consults, else one cycle;
 *   PSX_SHARD_CLEAR: the countdown of a register the instruction names is cleared;
 *   PSX_SHARD_ARM: after the step and the clearing of the countdowns of the registers the instruction names, the
 *     previous load is armed;
 *   PSX_SHARD_ARM_NONE: the same where the previous load is known to be "no register" (the instruction before armed
 *     it), so only its countdown and the armed register change. */
#define PSX_SHARD_SYNC()              \
    do {                              \
        if (acc) {                    \
            psx_shard_report(acc);    \
            acc = 0;                  \
        }                             \
    } while (0)
#define PSX_SHARD_STEP()                                                              \
    do {                                                                              \
        uint8_t* const cd_ = &ctx->load_delay_countdown[ctx->load_delay_index];       \
        if (*cd_)                                                                     \
            --*cd_;                                                                   \
        else                                                                          \
            acc++;                                                                    \
    } while (0)
#define PSX_SHARD_CLEAR(r) (ctx->load_delay_countdown[r] = 0)
#define PSX_SHARD_ARM()                                                                               \
    do {                                                                                              \
        const uint32_t r_ = ctx->load_delay_last_reg;                                                 \
        const uint8_t lat_ = (uint8_t)ctx->load_delay_last_latency;                                   \
        /* Mostly no load is in flight and "no register" is armed already: the arm would store the same. */ \
        if (r_ != PSX_LOAD_DELAY_NO_REG || ctx->load_delay_armed_reg != PSX_LOAD_DELAY_NO_REG ||      \
            ctx->load_delay_countdown[PSX_LOAD_DELAY_NO_REG] != lat_) {                                \
            ctx->load_delay_countdown[r_] = lat_;                                                     \
            ctx->load_delay_armed_reg = (uint8_t)r_;                                                  \
            ctx->load_delay_index |= (uint8_t)(r_ & 0x1F);                                            \
            ctx->load_delay_last_reg = PSX_LOAD_DELAY_NO_REG;                                         \
        }                                                                                             \
    } while (0)
#define PSX_SHARD_ARM_NONE()                                                                              \
    do {                                                                                                  \
        ctx->load_delay_countdown[PSX_LOAD_DELAY_NO_REG] = (uint8_t)ctx->load_delay_last_latency;         \
        ctx->load_delay_armed_reg = PSX_LOAD_DELAY_NO_REG;                                                \
    } while (0)

#if defined(__GNUC__) && !defined(__TINYC__)
#define PSX_SHARD_ALWAYS_INLINE __attribute__((always_inline))
#else
#define PSX_SHARD_ALWAYS_INLINE
#endif

/* No load is in flight: every countdown of a register is 0 and "no register" is armed with the current latency, so
 * the step of an instruction that is not a timed load charges one cycle and changes nothing else. A body keeps this
 * in `ldq` while it holds: only a timed load, or a service that arms one, ends it. */
static inline PSX_SHARD_ALWAYS_INLINE int psx_shard_ld_quiet(const CPUState* ctx) {
    const uint8_t* const cd = ctx->load_delay_countdown;
    uint64_t q0, q1, q2, q3;
#if defined(__TINYC__)
    /* tcc has no memcpy builtin, and no aliasing rules to break. */
    q0 = ((const uint64_t*)cd)[0], q1 = ((const uint64_t*)cd)[1], q2 = ((const uint64_t*)cd)[2],
    q3 = ((const uint64_t*)cd)[3];
#else
    __builtin_memcpy(&q0, cd, 8);
    __builtin_memcpy(&q1, cd + 8, 8);
    __builtin_memcpy(&q2, cd + 16, 8);
    __builtin_memcpy(&q3, cd + 24, 8);
#endif
    return (q0 | q1 | q2 | q3) == 0 && ctx->load_delay_last_reg == PSX_LOAD_DELAY_NO_REG &&
           ctx->load_delay_armed_reg == PSX_LOAD_DELAY_NO_REG &&
           cd[PSX_LOAD_DELAY_NO_REG] == (uint8_t)ctx->load_delay_last_latency;
}

/* The switches a body reads once, at its entry: while one is off the body makes no call for it. */
#define PSX_SHARD_SW_PGXP 1u
#define PSX_SHARD_SW_SLICE 2u
#define PSX_SHARD_SWITCHES()                                   \
    ((*g_shard_view->pgxp_active ? PSX_SHARD_SW_PGXP : 0u) | \
     (*g_shard_view->precise_slice ? PSX_SHARD_SW_SLICE : 0u))
#define PSX_SHARD_PGXP (sw & PSX_SHARD_SW_PGXP)
#define PSX_SHARD_SLICE (sw & PSX_SHARD_SW_SLICE)

/* Measurement aids: the overlay benchmark builds stripped copies of a shard with these defined, each leaving out one
 * of a body's remaining costs and the exactness it buys, to weigh that cost; no shard of the program is ever built
 * with them. PSX_SHARD_AID_NO_FETCH: no word misses the cache; PSX_SHARD_AID_NO_SAFE_POINTS: every safe point is
 * quiet; PSX_SHARD_AID_NO_STEPS: no load is ever in flight. */
#ifdef PSX_SHARD_AID_NO_FETCH
#define PSX_SHARD_FETCH_MISS(pc) 0
#else
/* A fetch of word pc the instruction cache may miss; a hit changes nothing in any mode of the cache. */
#define PSX_SHARD_FETCH_MISS(pc) (g_shard_tags[((pc) & 0xFFCu) >> 2] != (pc))
#endif
#ifdef PSX_SHARD_AID_NO_STEPS
#define PSX_SHARD_LDQ 1
#else
/* The body's knowledge that no load is in flight (`ldq`, psx_shard_ld_quiet). */
#define PSX_SHARD_LDQ ldq
#endif

/* What bodies keep of the view between two calls (nothing else on the guest thread changes any of it): the cycles a
 * body may hold before a device is due (0 while the charge is not plain: a cycle scale, stepping, a replay, a batch
 * or an account open), as a safe point sees them (0 as well while the gate has a switch on or an interrupt is
 * pending), as a RAM load sees them (0 while loads are shut or the timed-load model is not on) and as a byte load
 * sees them (0 as well until the poll wait is known to be 0); and RAM with its mask. Taken at every body's entry and
 * after every call (psx_shard_open; a body called in between takes them afresh too). Shard-wide, so that a body
 * holds none of them in its registers. */
extern uint32_t g_shard_budget, g_shard_lbudget, g_shard_bbudget, g_shard_ram_mask;
extern const uint8_t* g_shard_ram;
extern const uint32_t* g_shard_tags;   /* the view's cache tags */
extern uint64_t* g_shard_quiet_checks; /* the view's count of quiet checks */
#define PSX_SHARD_BUDGET_MAX 0x40000000u
void psx_shard_open(void);
#define PSX_SHARD_OPEN() psx_shard_open()

/* A safe point that could do nothing: the gate has no switch on and nothing is pending, and no device is due, so
 * neither the cycles held nor the check need to reach the runtime yet. Counted as the gate counts it. */
#ifdef PSX_SHARD_AID_NO_SAFE_POINTS
#define PSX_SHARD_QUIET() 1
#else
#define PSX_SHARD_QUIET() (acc < g_shard_budget && (++*g_shard_quiet_checks, 1))
#endif

/* A timed load from RAM made here as the interpreter makes it (the stall step, rs's countdown cleared, the previous
 * load armed, RAM's latency), its cycles added to *acc_p, when no slot is needed: the address in RAM and no device
 * deadline within the body's cycles and the load's own (`budget`, the view's for the width, says the rest). 1 with
 * the value in *out (zero-extended), or 0 with nothing done. */
static inline PSX_SHARD_ALWAYS_INLINE int psx_shard_ram_load(CPUState* ctx, uint32_t budget, uint32_t* acc_p,
                                                             uint32_t addr, uint32_t width, uint32_t dest, uint32_t rs,
                                                             uint32_t* out) {
    const uint32_t acc = *acc_p, p = addr & 0x1FFFFFFFu, mask = g_shard_ram_mask, m = p & mask;
    if (acc + 8u >= budget || addr > 0xBFFFFFFFu || p >= 0x800000u || m > mask - (width - 1)) return 0;
    uint8_t* const cd = ctx->load_delay_countdown;
    uint32_t n = 0;
    if (cd[ctx->load_delay_index])
        cd[ctx->load_delay_index]--;
    else
        n = 1;
    if (rs) cd[rs] = 0;
    uint32_t r = ctx->load_delay_last_reg;
    if (r == dest) r = 0;
    cd[r] = (uint8_t)ctx->load_delay_last_latency;
    ctx->load_delay_armed_reg = (uint8_t)r;
    cd[(r & 0x1Fu) | ctx->load_delay_index] = 0;
    ctx->load_delay_index = 0;
    ctx->load_delay_last_latency = 5;
    n += r == PSX_LOAD_DELAY_NO_REG ? 7u : 5u;
    ctx->load_delay_last_reg = (uint8_t)dest;
    *acc_p = acc + n;
    const uint8_t* const ram = g_shard_ram + m;
    if (width == 4)
        *out = (uint32_t)ram[0] | (uint32_t)ram[1] << 8 | (uint32_t)ram[2] << 16 | (uint32_t)ram[3] << 24;
    else if (width == 2)
        *out = (uint32_t)ram[0] | (uint32_t)ram[1] << 8;
    else
        *out = ram[0];
    return 1;
}

/* ---- Thunks: the runtime's services by their own names ------------------------------------------------------------
 * Those that may observe the guest clock first report the pending cycles (as overlay_flush_cycles does); a null
 * slot gives the fallback the prelude documents. */
void psx_dispatch_call(CPUState* ctx, uint32_t target); /* the return address is the context's r31 */
void psx_check_interrupts(CPUState* ctx);
void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc);
void gte_execute(CPUState* ctx, uint32_t command);
int psx_syscall(CPUState* ctx, uint32_t code);
void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t phys_key);
void debug_server_log_call_entry(CPUState* ctx, uint32_t target, uint32_t return_address, uint32_t sp);
void psx_restore_state_escape(void);
void psx_native_bad_entry(CPUState* ctx, uint32_t owner_entry, uint32_t pc);
uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask);
uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask);
uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask);
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr);
void psx_icache_fetch(CPUState* ctx, uint32_t pc);
void psx_muldiv_set(CPUState* ctx, uint32_t latency);
void psx_muldiv_stall(CPUState* ctx);
uint32_t psx_mult_latency_s(uint32_t rs);
uint32_t psx_mult_latency_u(uint32_t rs);
void psx_gte_stall(CPUState* ctx);
void psx_gte_read(CPUState* ctx, uint32_t rt);
int psx_slice_block(CPUState* ctx, uint32_t block_addr, uint32_t insn_count, int force);
uint32_t gte_read_data(CPUState* ctx, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg);
void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);
void psx_rfe_mark_escape(void);
int32_t psx_ws_backdrop_x(int32_t x);
int32_t psx_ws_x_margin(void);
void psx_ws_sprite_tag(CPUState* ctx);
int32_t psx_ws_backdrop_value(int32_t a, int right, int32_t k);
int32_t psx_ws_player_x_bound(int32_t a);
void gte_precision_store_word(uint32_t address, uint32_t reg);
int32_t psx_ws_depth_bound(int32_t a);
int32_t psx_ws_plane_nx(int32_t a);
int32_t psx_ws_xclip_bound(int32_t a);
int32_t psx_ws_cull_keep_result(int32_t unwidened, int32_t forced);
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t unwidened, uint32_t object, int32_t x, int32_t z, int32_t y);
int32_t psx_ws_angle_widen(int32_t angle);
int psx_game_text_native_ok(uint32_t address);
int32_t psx_ws_screen_x_bound(int32_t a);
int psx_mod_function_entry(CPUState* ctx, uint32_t addr);
int32_t psx_ws_masked_reject(uint32_t value, uint32_t mask);
bool psx_ws_nclip_branch(uint32_t pc, uint32_t word, int32_t value, bool taken);
int32_t psx_ws_cull_scale(int32_t a, int32_t half_extent);
int gte_nclip_exact_sign(int32_t nclip, uint32_t call_site);
void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t instruction);
uint32_t psx_mod_memory_address(CPUState* ctx, uint32_t pc, uint32_t instruction, uint32_t address);
uint32_t psx_mod_immediate_select(uint32_t site);
int psx_mod_try_function_replacement(CPUState* ctx, uint32_t addr);
/* PGXP, through slot 43's record; nothing when the slot or the entry is null. */
void psx_pgxp_load(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value);
void psx_pgxp_alu(CPUState* ctx, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_muldiv(CPUState* ctx, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
void psx_pgxp_cop2(CPUState* ctx, uint32_t instruction, uint32_t value, uint32_t address);

/* ---- Widescreen cull helpers: the runtime's widened compares, computed here from one fetch of the margin -------- */
int32_t psx_ws_cull_sltiu(int32_t a, int32_t b);
int32_t psx_ws_cull_sltu_band(int32_t a, int32_t b);
int32_t psx_ws_cull_slti(int32_t a, int32_t b);
int32_t psx_ws_cull_slti_lower(int32_t a, uint32_t b);
int32_t psx_ws_cull_bltz(int32_t a);
int32_t psx_ws_cull_bgez(int32_t a);
int32_t psx_ws_cull_bltz_hi(int32_t a);
int32_t psx_ws_cull_vxrange(int32_t a, uint32_t b);
int32_t psx_ws_clip_edge_x(int32_t x, int32_t edge);
int32_t psx_ws_cull_lui_hi(uint32_t imm);
int32_t psx_ws_cull_sxy_and(int32_t a, int32_t b);

#if defined(__GNUC__) && !defined(__TINYC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_OVERLAY_PRELUDE_H */
