/* Title dispatch glue over the installed title module: called by the BIOS and dirty-RAM dispatchers, by generated
 * code before direct title-to-title transfers and by shards through the service table. Without an installed module
 * no address is title code. Emulation thread only. */
#include <stddef.h>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "cpu/title_verdicts.h"
#include "psx_game_glue.h"

static const PsxGameModule* s_game = NULL;

void psx_game_module_install(const PsxGameModule* module) {
    s_game = module;
    g_code_check_gen++;  /* the kept verdicts name the old module's entries */
}
const PsxGameModule* psx_game_module_installed(void) { return s_game; }

/* The last yes of the code check per address (direct-mapped): most dispatches go to an address checked before with
 * nothing changed since, and then the answer is the one kept. Only a yes made without comparing bytes is kept,
 * with the generation it was made at; a no is always asked afresh (it may note the block). */
PsxNativeVerdict g_psx_native_verdicts[PSX_NATIVE_VERDICTS];

static __attribute__((noinline)) const PsxGameDispatchEntry* native_entry_asked(uint32_t address,
                                                                               PsxNativeVerdict* slot) {
    if (!psx_code_check_words_same()) code_check_words_take();
    const uint64_t gen = g_code_check_gen;
    const uint32_t compares = g_code_check_compares;
    const PsxGameDispatchEntry* e = psx_game_glue_native_entry(s_game, address);
    if (e && gen == g_code_check_gen && compares == g_code_check_compares) {
        slot->address = address;
        slot->gen = gen;
        slot->entry = e;
        slot->next_module = NULL;
        slot->next_gen = 0; /* no title path yes: no generation it could stand on */
    }
    return e;
}

int psx_game_address_in_text(uint32_t address) { return psx_game_glue_in_text(s_game, address); }
int psx_game_is_function_entry(uint32_t address) { return psx_game_glue_entry(s_game, address) != NULL; }
int psx_game_text_native_ok(uint32_t address) { return psx_game_text_native_entry(address) != NULL; }
int psx_game_text_native_ok_full(uint32_t address) { return psx_game_glue_native_ok_full(s_game, address); }
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address) {
    const PsxGameDispatchEntry* e = psx_game_text_native_entry(address);
    return e ? psx_game_glue_run(ctx, e, address) : 0;
}
const PsxGameDispatchEntry* psx_game_text_native_entry(uint32_t address) {
    if (!s_game) return NULL;
    PsxNativeVerdict* slot = &g_psx_native_verdicts[(address >> 2) & (PSX_NATIVE_VERDICTS - 1)];
    if (slot->address == address && slot->gen == g_code_check_gen && psx_code_check_words_same()) {
#ifndef NDEBUG
        if (psx_game_glue_native_entry(s_game, address) != slot->entry) __builtin_trap();
#endif
        return slot->entry;
    }
    return native_entry_asked(address, slot);
}
int psx_dispatch_game_entry(CPUState* ctx, const PsxGameDispatchEntry* entry, uint32_t address) {
    return psx_game_glue_run(ctx, entry, address);
}
