/* Title dispatch glue over the installed title module: called by the BIOS and dirty-RAM dispatchers, by generated
 * code before direct title-to-title transfers and by shards through the service table. Without an installed module
 * no address is title code. Emulation thread only. */
#include <stddef.h>

#include "psx_game_glue.h"

static const PsxGameModule* s_game = NULL;

void psx_game_module_install(const PsxGameModule* module) { s_game = module; }
const PsxGameModule* psx_game_module_installed(void) { return s_game; }

int psx_game_address_in_text(uint32_t address) { return psx_game_glue_in_text(s_game, address); }
int psx_game_is_function_entry(uint32_t address) { return psx_game_glue_entry(s_game, address) != NULL; }
int psx_game_text_native_ok(uint32_t address) { return psx_game_glue_native_ok(s_game, address); }
int psx_game_text_native_ok_full(uint32_t address) { return psx_game_glue_native_ok_full(s_game, address); }
int psx_dispatch_game_compiled(CPUState* ctx, uint32_t address) { return psx_game_glue_dispatch(s_game, ctx, address); }
const PsxGameDispatchEntry* psx_game_text_native_entry(uint32_t address) {
    return psx_game_glue_native_entry(s_game, address);
}
int psx_dispatch_game_entry(CPUState* ctx, const PsxGameDispatchEntry* entry, uint32_t address) {
    return psx_game_glue_run(ctx, entry, address);
}
