/* The title dispatch glue's algorithms over one title module's tables: the entry lookup, the code-change gate and
 * running compiled title code. Header-only so that the runtime's glue (over the installed module) and a module of
 * its own share one copy; compiles as C. Neighbours are reached through PSX_DISPATCH_CALL (psx_dispatch_frame.h).
 * Emulation thread only; lookups are two array reads and a compare, only the code-range test may walk memory. */
#ifndef TOVRIK_PSX_GAME_GLUE_H
#define TOVRIK_PSX_GAME_GLUE_H

#include <stddef.h>
#include <stdint.h>

#include "psx_contract.h"
#include "psx_game_dispatch.h"

#ifndef PSX_DISPATCH_CALL
#define PSX_DISPATCH_CALL(name) name
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* (Code-change tracking over a module's ranges, dirty_ram_text_native_ok_ranges: psx_contract.h.) */

static inline int psx_game_glue_in_text(const PsxGameModule* g, uint32_t address) {
    /* 16-byte granularity: the last step covers a few bytes past the text's end. */
    return g && (address & 0x1FFFFFF0u) - g->text_start < ((g->text_size + 15u) & ~15u);
}

/* The dispatch entry at exactly this KSEG0 address, or null. KUSEG and KSEG1 aliases are not entries: they reach
 * the interpreter or the segment-miss ledger instead. The index has one entry past the text (a resume point). */
static inline const PsxGameDispatchEntry* psx_game_glue_entry(const PsxGameModule* g, uint32_t address) {
    if (!g || (address & 3)) return NULL;
    uint32_t off = (address & 0x1FFFFFFFu) - g->text_start;
    if (off > g->text_size) return NULL;
    uint32_t i = g->dispatch_index[off >> 2];
    if (i == 0 || i > g->dispatch_count) return NULL;
    const PsxGameDispatchEntry* e = &g->dispatch[i - 1];
    return e->guest_addr == address ? e : NULL;
}

/* The entry's code ranges, or null when it has none (never native) or they lie outside the module's table. */
static inline const PsxCodeRange* psx_game_glue_ranges(const PsxGameModule* g, const PsxGameDispatchEntry* e) {
    if (e->range_count == 0 || e->first_range >= g->code_range_count ||
        e->range_count > g->code_range_count - e->first_range)
        return NULL;
    return g->code_ranges + e->first_range;
}

/* The entry's code unchanged from address on: a resume point does not depend on the bytes before it. */
static inline int psx_game_glue_code_ok_from(const PsxGameModule* g, const PsxGameDispatchEntry* e,
                                             uint32_t address) {
    const PsxCodeRange* r = psx_game_glue_ranges(g, e);
    if (!r) return 0;
    if (e->range_count == 1 && address != r->start && address - r->start < r->length) {
        PsxCodeRange tail;
        tail.start = address;
        tail.length = r->start + r->length - address;
        return PSX_DISPATCH_CALL(dirty_ram_text_native_ok_ranges_from)(&tail, 1);
    }
    return PSX_DISPATCH_CALL(dirty_ram_text_native_ok_ranges_from)(r, e->range_count);
}

static inline int psx_game_glue_native_ok(const PsxGameModule* g, uint32_t address) {
    const PsxGameDispatchEntry* e = psx_game_glue_entry(g, address);
    return e && psx_game_glue_code_ok_from(g, e, address);
}

static inline int psx_game_glue_native_ok_full(const PsxGameModule* g, uint32_t address) {
    const PsxGameDispatchEntry* e = psx_game_glue_entry(g, address);
    const PsxCodeRange* r = e ? psx_game_glue_ranges(g, e) : NULL;
    return r && PSX_DISPATCH_CALL(dirty_ram_text_native_ok_ranges)(r, e->range_count);
}

/* The entry at address when its code is unchanged from there on, or null: the check psx_game_glue_dispatch makes. */
static inline const PsxGameDispatchEntry* psx_game_glue_native_entry(const PsxGameModule* g, uint32_t address) {
    const PsxGameDispatchEntry* e = psx_game_glue_entry(g, address);
    return e && psx_game_glue_code_ok_from(g, e, address) ? e : NULL;
}

/* Runs an entry psx_game_glue_native_entry gave for address, with nothing able to change code in between: a
 * caller that must act between the check and the run checks once instead of twice. */
static inline int psx_game_glue_run(CPUState* ctx, const PsxGameDispatchEntry* e, uint32_t address) {
    PSX_DISPATCH_CALL(psx_check_interrupts_dispatch_entry)(ctx, address);
    ctx->pc = e->resume_pc;
    if (PSX_DISPATCH_CALL(psx_vsync_query_hle_try)(ctx, address)) return 1;
    e->fn(ctx);
    return 1;
}

static inline int psx_game_glue_dispatch(const PsxGameModule* g, CPUState* ctx, uint32_t address) {
    const PsxGameDispatchEntry* e = psx_game_glue_native_entry(g, address);
    return e ? psx_game_glue_run(ctx, e, address) : 0;
}

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_GAME_GLUE_H */
