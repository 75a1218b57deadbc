/* The generated-code contract: every runtime symbol that generated guest functions (title, BIOS, overlay shards)
 * and the interpreter reference, with the names, argument orders and meanings they are emitted against. Included
 * from C (generated modules, shards) and C++. Emulation thread only; nothing here locks.
 *
 * Index: 1 function and record types  2 contract globals  3 bail protocol  4 clock, timing and the GTE  5 traps
 *        6 interrupt safe points  7 dispatch entry points  8 neighbours the dispatchers call */
#ifndef TOVRIK_PSX_CONTRACT_H
#define TOVRIK_PSX_CONTRACT_H

#include <stdint.h>

#include "cpu_state.h"
#include "psx_helpers.h"
#include "psx_poll_skip.h"
#include "psx_safe_point.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- 1 Function and record types ------------------------------------------------------------------------------- */
/* PsxGuestFn (cpu_state.h): every compiled guest function, continuation stub and entry wrapper.
 * An alias body: one compiled body with several entry addresses; its wrappers pass the entry they stand for. */
typedef void (*PsxAliasBodyFn)(CPUState* ctx, uint32_t entry);

/* One record of a BIOS module's dispatch table, sorted by ascending key (a canonical physical address). */
typedef struct PsxBiosDispatchEntry {
    uint32_t key;
    uint32_t reserved; /* 0 */
    PsxGuestFn fn;
} PsxBiosDispatchEntry;

/* The guest code a compiled title function was built from. */
typedef struct PsxCodeRange {
    uint32_t start;  /* KSEG0 address */
    uint32_t length; /* bytes */
} PsxCodeRange;

/* One record of the title's dispatch table, in ascending address order. */
typedef struct PsxGameDispatchEntry {
    uint32_t guest_addr;  /* KSEG0 address of the function entry or resume point */
    uint32_t resume_pc;   /* 0 for a function entry; guest_addr for a resume point */
    uint32_t first_range; /* first record in the code ranges */
    uint32_t range_count; /* 0 = never native */
    PsxGuestFn fn;        /* the compiled body that contains the address */
    uint32_t reads_run;   /* 1 when fn reads the dispatcher's run record (psx_title_continue): it is then written */
} PsxGameDispatchEntry;

/* The guest exception sentinel: EPC given to a handler when no resumable PC is known. */
#define PSX_EXCEPTION_SENTINEL 0x80000048u

/* ---- 2 Contract globals (defined by the runtime; plain integers) ------------------------------------------------- */
extern uint32_t g_psx_last_fn_entry;   /* guest entry of the compiled function last entered (diagnostics) */
extern uint32_t g_psx_last_block;      /* guest address of the compiled block last entered (cycle profile) */
extern uint32_t g_debug_last_store_pc; /* guest PC of the last store executed by compiled code */
extern int g_psx_cps_mode;             /* 1 when a generated module was compiled in continuation style */
/* (The precise-slice switch, g_psx_precise_slice, is the inline helpers': psx_helpers.h.) */

/* ---- 3 Bail protocol ------------------------------------------------------------------------------------------- */
extern int g_psx_call_bail;      /* a bail is unwinding the dispatcher frames */
extern int g_psx_dispatch_depth; /* nesting of dispatcher frames */
extern uint64_t g_psx_bail_first, g_psx_bail_resolved, g_psx_bail_flattened;

/* Records one call-contract violation in the bail ledger (site = the frame's expected return and stack). */
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);

/* ---- 4 Clock, timing, PGXP and the GTE (the helper family is in psx_helpers.h) ----------------------------------- */
/* Per-block precise slice check; non-zero = leave the function now (pc has been set). */
int psx_slice_block_impl(CPUState* ctx, uint32_t block_addr, uint32_t insn_count, int force);
uint32_t psx_mult_latency_s(uint32_t rs);
uint32_t psx_mult_latency_u(uint32_t rs);
void psx_muldiv_set(CPUState* ctx, uint32_t latency);
void psx_muldiv_stall(CPUState* ctx);
void psx_gte_stall(CPUState* ctx);
void psx_gte_read(CPUState* ctx, uint32_t rt);
void psx_icache_fetch(CPUState* ctx, uint32_t addr);
void psx_pgxp_alu(CPUState* ctx, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b);
void psx_pgxp_load(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value);
void psx_pgxp_store(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value);
void psx_pgxp_muldiv(CPUState* ctx, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
void psx_pgxp_cop2(CPUState* ctx, uint32_t instruction, uint32_t value, uint32_t address);
/* The GTE (runtime/cpu): one COP2 command (the low 25 bits of the instruction) with its latency charged to the guest
 * clock (an unknown operation prints "GTE: unknown command 0x%08X" on standard error and ends the process with status
 * 1 through the standard exit, exit handlers run); MFC2/SWC2 and CFC2 reads in canonical form, which never change
 * state; MTC2/LWC2 and CTC2 writes, which re-canonicalise the register file, then apply the register's move rule. */
void gte_execute(CPUState* ctx, uint32_t command);
uint32_t gte_read_data(CPUState* ctx, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg);
void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);
void gte_precision_store_word(uint32_t address, uint32_t reg);
/* Mod instruction hooks of a configured site, before the instruction. */
void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t instruction);

/* ---- 5 Traps (the trap PC is ctx->pc, which the caller sets to the instruction's address first) ------------------ */
/* SYSCALL: 0 = continue after the instruction, 1 = return to the dispatcher, which continues at ctx->pc. */
int psx_syscall(CPUState* ctx, uint32_t code);
/* BREAK, arithmetic overflow and address errors stop the emulation with a report; they do not return normally. */
void psx_break(CPUState* ctx, uint32_t code);
void psx_arith_overflow(CPUState* ctx);
void psx_unaligned_access(CPUState* ctx, uint32_t address, uint32_t pc);
/* A synchronous exception the console raises at `epc` (ExcCode `code`: 4/5 address error, 6 bus error on an
 * instruction fetch, 10 reserved instruction): Cause's ExcCode set and its branch-delay bit cleared, the SR
 * mode/enable stack pushed, EPC = epc, and ctx->pc = the exception vector (0xBFC00180 while SR's BEV is set, else
 * 0x80000080), where the caller continues. An address error's BadVaddr is the caller's. Never fails. */
void psx_guest_exception(CPUState* ctx, uint32_t code, uint32_t epc);
/* An instruction of coprocessor `cop` (0, 1 or 3: LWCz, SWCz, or any COP1/COP3 form) at `epc`: when SR makes the
 * coprocessor unusable (its CU bit clear; coprocessor 0 only in user mode), raises the coprocessor-unusable
 * exception (ExcCode 11, Cause's CE field = cop, its branch-delay bit = branch_delay) as psx_guest_exception does
 * and returns 1; else 0, and the instruction does nothing more (no coprocessor 1 or 3 is attached, and coprocessor
 * 0 takes no loads or stores). */
int psx_coprocessor_unusable(CPUState* ctx, uint32_t cop, uint32_t epc, int branch_delay);
/* An address without compiled code: follows a recognised jump stub by setting ctx->pc, raises the console's bus
 * error for an instruction fetch from the scratchpad or an I/O port (ctx->pc = the vector), leaves ctx->pc 0 when
 * survivable, else stops. The caller continues at ctx->pc. */
void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t phys_key);
/* Writes the message to "psx_crash.txt" and ends the emulation. */
void trap_crash(const char* message);

/* ---- 6 Interrupt safe points and exception return ----------------------------------------------------------------- */
/* (The safe point, psx_check_interrupts, and its form with a resume PC, psx_check_interrupts_at: psx_safe_point.h.)
 * The safe point with pc armed as the resume PC, skipped when a check already ran at this cycle for this PC. */
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
void psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* ctx);
/* Unwinds the innermost delivered exception; does not return. */
void psx_exception_longjmp(void);
/* Why the resume PC was last cleared: 0 fiber entry, 1 ChangeThread to itself, 2 fiber ChangeThread returned,
 * 3 critical section, 4 dispatch to an address without compiled code. */
extern int g_pc0_reason;

/* ---- 7 Dispatch entry points -------------------------------------------------------------------------------------- */
/* Run guest code at target through the active BIOS backend; nothing without one. The call form returns when guest
 * control comes back to return_addr with the stack pointer it had, or bailed. */
void psx_dispatch(CPUState* ctx, uint32_t target);
void psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t return_addr);
/* The dirty-RAM dispatcher: title code, overlays, plugin hooks and the interpreter. 1 = handled (ctx->pc holds
 * the continuation), 0 = nothing could run there. */
int dirty_ram_dispatch(CPUState* ctx, uint32_t target, uint32_t return_addr);
/* Title glue (psx_game_dispatch.h has the rest): 1 when the address is exactly a dispatch entry reached through
 * KSEG0 and its code is unchanged from the address on, so compiled title code may run there; generated code calls
 * it before direct title-to-title transfers. */
int psx_game_text_native_ok(uint32_t address);

/* ---- 8 Neighbours the dispatchers call -------------------------------------------------------------------------- */
extern int g_psx_mod_guest_functions;  /* active plugin guest functions */
/* A plugin's replacement of the guest function at target: 1 = ran it and set pc = ra. */
int psx_mod_dispatch_guest_function(CPUState* ctx, uint32_t target);
/* BIOS high-level emulation hook, null when off: non-zero = handled the call at physical address. */
typedef int (*PsxBiosHleHook)(CPUState* ctx, uint32_t phys);
extern PsxBiosHleHook g_psx_bios_hle_hook;
extern PsxBiosHleHook g_psx_func_override_hook; /* same form, after the vectors: the mod runtime's overrides
                                                   (func_override_install) or the guest session's launch */
/* Code that writes one of the hook words below directly moves g_psx_title_path_gen too (core/code_tracking.h). */
extern uint32_t g_debug_current_func_addr;      /* key of the BIOS function last entered through the table */
extern uint64_t g_dispatch_static_hits;         /* calls through the BIOS table */
extern uint64_t s_frame_count;
void fntrace_record(CPUState* ctx, uint32_t target);
int fntrace_is_game_started(void);
void debug_server_trace_dispatch(uint32_t key);
void debug_server_log_probe(void);
void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind);
int dirty_ram_is_dirty(uint32_t addr);
int dirty_ram_text_native_ok(uint32_t pos);
/* Code-change tracking for the title glue: 1 when every range still equals the bytes its code was compiled from. */
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count);
int psx_kernel_bless_dispatchable(uint32_t addr);
/* 1 when the address lies in the title's text, any segment, in 16-byte steps (the last step runs past the text's
 * end). */
int psx_game_address_in_text(uint32_t address);
int psx_get_in_exception(void);
/* VSync-query acceleration: 1 when it handled the call at target without running it (pc = the caller's return
 * address). */
int psx_vsync_query_hle_try(CPUState* ctx, uint32_t target);

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_CONTRACT_H */
