/* The kept verdicts of the title's code check (title_dispatch.c), readable inline: the hot dispatch paths answer a
 * kept yes without a call. Emulation thread only. Compiles as C. */
#ifndef TOVRIK_CPU_TITLE_VERDICTS_H
#define TOVRIK_CPU_TITLE_VERDICTS_H

#include <stdint.h>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "psx_game_dispatch.h"

/* The last yes per address (direct-mapped): the generation it was made at, and its entry (null in a slot never
 * written). On top of it, the title path's yes for the address (dirty_ram_dispatch.cpp): every switch off and the
 * address one the loop hands to the title dispatcher when the frame searches next_module's table, as it stood at
 * next_gen, the sum of g_psx_title_path_gen and g_code_check_gen then (next_module null and next_gen 0: none; both
 * cleared whenever the slot is written afresh), with the body a JR may go on in there (resume_fn: entry's when the
 * address is its resume point) and the one a JAL may enter there (entry_fn: entry's when it is a function entry),
 * else null, so that a kept yes is told a JR's or a JAL's without reading the entry (both read only under a yes). */
/* A slot fills a cache line of its own: the index scales by a shift, and a kept yes reads one line. */
typedef struct __attribute__((aligned(64))) PsxNativeVerdict {
    uint64_t gen;
    const PsxGameDispatchEntry* entry;
    uint32_t address;
    const void* next_module;
    uint64_t next_gen;
    PsxGuestFn resume_fn, entry_fn;
} PsxNativeVerdict;
#define PSX_NATIVE_VERDICTS 512
extern PsxNativeVerdict g_psx_native_verdicts[PSX_NATIVE_VERDICTS];

/* The four compared words still as the generation last took them. */
static inline int psx_code_check_words_same(void) {
    return ((g_overlay_region_floor ^ g_code_check_words[0]) | (g_text_image_lo ^ g_code_check_words[1]) |
            (g_psx_ram_size ^ g_code_check_words[2]) | (g_psx_ram_mask ^ g_code_check_words[3])) == 0;
}

/* psx_game_text_native_entry, a kept yes answered here. (A slot is written only with an entry, under the module
 * installed then; an install moves the generation.) */
static inline const PsxGameDispatchEntry* psx_game_text_native_entry_inl(uint32_t address) {
    const PsxNativeVerdict* slot = &g_psx_native_verdicts[(address >> 2) & (PSX_NATIVE_VERDICTS - 1)];
    if (slot->address == address && slot->gen == g_code_check_gen && slot->entry && psx_code_check_words_same())
        return slot->entry;
    return psx_game_text_native_entry(address);
}

#endif
