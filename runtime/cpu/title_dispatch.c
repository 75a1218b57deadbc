/* Title dispatch glue over the generated title module's tables: the entry lookup, the code-change gate and
 * running compiled title code. Called by the BIOS and dirty-RAM dispatchers, by generated code before direct
 * title-to-title transfers and by shards through the service table. Emulation thread only. */
#include <stddef.h>

#include "core/code_tracking.h"
#include "psx_game_dispatch.h"

static const PsxGameModule* s_game = NULL;

void psx_game_module_install(const PsxGameModule* module) { s_game = module; }
const PsxGameModule* psx_game_module_installed(void) { return s_game; }

int psx_game_address_in_text(uint32_t address) {
    const PsxGameModule* g = s_game;
    /* 16-byte granularity: the last step covers a few bytes past the text's end. */
    return g && (address & 0x1FFFFFF0u) - g->text_start < ((g->text_size + 15u) & ~15u);
}

/* The dispatch entry at exactly this KSEG0 address, or null. KUSEG and KSEG1 aliases are not entries: they reach
 * the interpreter or the segment-miss ledger instead. */
static const PsxGameDispatchEntry* game_entry(uint32_t address) {
    const PsxGameModule* g = s_game;
    if (!g || (address & 3)) return NULL;
    uint32_t off = (address & 0x1FFFFFFFu) - g->text_start;
    if (off > g->text_size) return NULL;
    uint32_t i = g->dispatch_index[off >> 2];
    if (i == 0 || i > g->dispatch_count) return NULL;
    const PsxGameDispatchEntry* e = &g->dispatch[i - 1];
    return e->guest_addr == address ? e : NULL;
}

/* The entry's code unchanged from address on: a resume point does not depend on the bytes before it. */
static int game_code_ok_from(const PsxGameDispatchEntry* e, uint32_t address) {
    const PsxGameModule* g = s_game;
    if (e->range_count == 0 || e->first_range >= g->code_range_count ||
        e->range_count > g->code_range_count - e->first_range)
        return 0;
    const PsxCodeRange* r = g->code_ranges + e->first_range;
    if (e->range_count == 1 && address - r->start < r->length) {
        PsxCodeRange tail = {address, r->start + r->length - address};
        return dirty_ram_text_native_ok_ranges_from(&tail, 1);
    }
    return dirty_ram_text_native_ok_ranges_from(r, e->range_count);
}

int psx_game_is_function_entry(uint32_t address) { return game_entry(address) != NULL; }

int psx_game_text_native_ok(uint32_t address) {
    const PsxGameDispatchEntry* e = game_entry(address);
    return e && game_code_ok_from(e, address);
}

int psx_game_text_native_ok_full(uint32_t address) {
    const PsxGameDispatchEntry* e = game_entry(address);
    const PsxGameModule* g = s_game;
    if (!e || e->range_count == 0 || e->first_range >= g->code_range_count ||
        e->range_count > g->code_range_count - e->first_range)
        return 0;
    return dirty_ram_text_native_ok_ranges(g->code_ranges + e->first_range, e->range_count);
}

int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address) {
    const PsxGameDispatchEntry* e = game_entry(address);
    if (!e || !game_code_ok_from(e, address)) return 0;
    psx_check_interrupts_dispatch_entry(ctx, address);
    ctx->pc = e->resume_pc;
    if (psx_vsync_query_hle_try(ctx, address)) return 1;
    e->fn(ctx);
    return 1;
}
