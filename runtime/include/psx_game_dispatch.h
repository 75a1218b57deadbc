/* Title dispatch glue: whether compiled title code may run at a guest address, and running it. The generated title
 * module provides its tables as a PsxGameModule and installs it before main; the runtime answers every question
 * over the installed tables (none installed: no address is title code). Shared with generated code; compiles as
 * C. Emulation thread only; the tables are read-only. */
#ifndef TOVRIK_PSX_GAME_DISPATCH_H
#define TOVRIK_PSX_GAME_DISPATCH_H

#include <stdint.h>

#include "psx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The generated tables of one title module. */
typedef struct PsxGameModule {
    uint32_t text_start;                /* physical address of the text segment's first word */
    uint32_t text_size;                 /* bytes */
    const uint16_t* dispatch_index;     /* text_size / 4 + 1 entries: 0, or 1 + index into dispatch */
    const PsxGameDispatchEntry* dispatch;
    uint32_t dispatch_count;
    const PsxCodeRange* code_ranges;
    uint32_t code_range_count;
} PsxGameModule;

/* Installs the title's tables (null removes them). The generated module calls it from a static constructor. */
void psx_game_module_install(const PsxGameModule* module);
const PsxGameModule* psx_game_module_installed(void);

/* (Whether an address lies in the text, psx_game_address_in_text, and whether it is a dispatch entry whose code is
 * unchanged, psx_game_text_native_ok: psx_contract.h.) The latter, checking the entry's whole code ranges. */
int psx_game_text_native_ok_full(uint32_t address);
/* 1 when the address is exactly a dispatch entry (function entry or resume point), with no code check. */
int psx_game_is_function_entry(uint32_t address);
/* Runs compiled title code at the address when allowed: 1 = ran (or was short-cut), 0 = not allowed. */
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address);
/* The two halves of psx_dispatch_game_compiled, for a caller with work between them that cannot change code: the
 * entry when the address may run compiled (null = not allowed), then running that entry (always 1). */
const PsxGameDispatchEntry* psx_game_text_native_entry(uint32_t address);
int psx_dispatch_game_entry(CPUState* ctx, const PsxGameDispatchEntry* entry, uint32_t address);

/* A compiled body fn about to leave with ctx->pc = a block of its own (a jump table's JR, a return into a recursive
 * caller), its exit's deferral and flush already made: 1 when every duty the dispatcher loop would perform before
 * running that block is done (ctx->pc then holds the block, which fn runs through its resume switch), 2 when they
 * were and called nothing out (only the safe point's count and idle skip's note moved, so fn's block view holds), 0
 * when none was and fn must return for the dispatcher to take the address as before. */
int psx_title_continue(CPUState* ctx, PsxGuestFn fn);
/* A compiled body fn about to leave by a JAL with ctx->pc = the entry of callee, its exit's deferral and flush
 * made: 1 when callee ran in place of the loop's dispatch and fn may go on at ctx->pc as psx_title_continue
 * agreed, 0 when fn must return for the dispatcher to take ctx->pc (callee's entry when it did not run). */
int psx_title_call(CPUState* ctx, PsxGuestFn fn, PsxGuestFn callee);
/* Calls run so (each also counted in g_psx_title_continues, the dispatch it replaces). */
extern uint64_t g_psx_title_calls;
/* Blocks run so (each one dispatch of compiled title code, counted where the dispatches are counted). */
extern uint64_t g_psx_title_continues;

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_GAME_DISPATCH_H */
