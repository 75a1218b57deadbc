// Code-change tracking: RAM page dirty bits, the text image guard, kernel-body bless and the overlay page watch.
// Fed by the bus on every RAM store and by DMA and host range writes; asked by the dispatchers. Emulation thread.
#pragma once
#include <stdint.h>
#include <string.h>

#include "psx_contract.h"
#include "psx_text_guard.h"

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t dirty_ram_bitmap[64];
extern uint32_t g_dirty_ram_code_gen;
extern uint8_t g_dirty_ram_exec_pc_bitmap[0x40000];
extern uint8_t g_dirty_ram_dispatch_pc_bitmap[0x40000];
extern uint8_t g_dirty_ram_dispatch_seg_bitmap[3][0x40000];
extern uint32_t g_text_image_lo, g_overlay_region_floor;
extern uint64_t g_text_native_blocked, g_text_exact_mismatches;
extern uint32_t g_text_diverged_pages;
extern uint64_t kbless_verifies, kbless_mismatches, kbless_native_hits, kbless_invalidations, kbless_patch_skips;
extern uint32_t overlay_page_gen[2048];
// The code-check generation: moved by every change to what the title's code check reads here (dirty bits, the
// text image, its modified pages and touched lines, the environment switches, boot resets and restores, the ROM
// switch, reference updates), by the title module's install, and by code_check_words_take when the overlay floor,
// the image's first byte or the RAM size or mask changed: every writer of those four (tests too) calls it after its
// writes, as the title path's kept yes compares them no more. A check that answered yes without comparing bytes
// answers the same while it stands still. Emulation thread.
extern uint64_t g_code_check_gen;
// Moved by every writer of a switch the title's direct calls and continued jumps ask about (the plugin guest
// functions, entry hooks and replacements, the HLE and override hooks, the function lockstep's window and arming,
// an interpreted span, the vsync query HLE function): their kept yes (cpu/title_verdicts.h) holds while it stands
// still. Code that writes one of those words directly (tests) moves it too.
extern uint64_t g_psx_title_path_gen;
// Byte compares made by the code check: a yes found by comparing bytes is not kept (a later store that sets no new
// tracking bit can change the bytes).
extern uint32_t g_code_check_compares;
// The four words as they were when the generation last moved for them.
extern uint32_t g_code_check_words[4];
// Takes the four words as they are now, moving the generation when one changed: their writers' duty.
void code_check_words_take(void);


void dirty_ram_mark_executable_range(uint32_t start, uint32_t length);
void dirty_ram_mark_kernel_write(uint32_t phys_addr);
void overlay_watch_note_write(uint32_t addr, uint32_t width);

// A RAM page's stores no longer plain (g_text_guard_plain): a page is 64 of its bytes.
static inline __attribute__((always_inline)) void code_tracking_plain_bar_page(uint32_t page) {
    memset(g_text_guard_plain + (page << 6), 0, 64);
}
// Marks a RAM page executed, its stores barred.
static inline __attribute__((always_inline)) void code_tracking_exec_page_set(uint32_t page) {
    const uint32_t bit = 1u << (page & 31);
    if (g_dirty_ram_exec_page_bitmap[page >> 5] & bit) return;
    g_dirty_ram_exec_page_bitmap[page >> 5] |= bit;
    code_tracking_plain_bar_page(page);
}
// g_text_guard_plain again for pages [first, last] after executed or watched bits there were cleared, or for all
// of RAM after a writer cleared them wholesale.
void code_tracking_plain_refresh_pages(uint32_t first, uint32_t last);
void code_tracking_plain_rebuild(void);

// The code-change notes of one RAM store at physical m (m below 8 MiB). The common store touches neither the kernel
// area, a line of the text image that is not quiet yet, nor an executed or watched page, and pays only these tests.
// Emulation thread.
static inline void code_tracking_note_store(uint32_t m, uint32_t value, uint32_t width) {
    if (m <= 0xFFFF) dirty_ram_mark_kernel_write(m);
    if (psx_text_guard_wants_note(m, width)) text_guard_note_write(m, value, width);
    uint32_t page = m >> 12;
    if (((g_dirty_ram_exec_page_bitmap[page >> 5] | g_overlay_watch_bitmap[page >> 5]) >> (page & 31)) & 1)
        overlay_watch_note_write(m, width);
}
void dirty_ram_register_text_image(uint32_t lo, const uint8_t* data, uint32_t size);
int dirty_ram_text_image_registered(void);
void dirty_ram_text_bless(uint32_t addr, const uint8_t* src, uint32_t len);
void dirty_ram_clear_image_baseline(void);
void psx_kernel_bless_note_range(uint32_t start, uint32_t length);
struct PsxBiosKernelPatchRange;
int psx_kernel_patch_cmp(const struct PsxBiosKernelPatchRange* ranges, uint32_t count, const uint8_t* ram,
                         const uint8_t* rom, uint32_t kernel_ram_start, uint32_t rom_offset, uint32_t start,
                         uint32_t end, uint64_t* skips);
int psx_kernel_patch_ends_at(const struct PsxBiosKernelPatchRange* ranges, uint32_t count, uint32_t addr);
int psx_kernel_patch_range_ends_at(uint32_t addr);
void overlay_watch_set_range(uint32_t start, uint32_t length);
void overlay_watch_clear_range(uint32_t start, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t start, uint32_t length);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n);
void dirty_ram_text_guard_resync_after_restore(void);
void overlay_watch_invalidate_after_ram_restore(void);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);
// Also turns the ROM switch below off.
void dirty_ram_reset_for_boot(void);
// While on, every BIOS ROM address counts as dirty, so the dirty-RAM dispatcher interprets ROM code in place (the
// kernel run without its compiled bodies). Off at boot.
void dirty_ram_set_rom_interpreted(int on);
// Forgets the cached environment switches (read again on next use).
void dirty_ram_env_reset(void);
// Registers the title's text image from its executable (the bytes after the 2048-byte header, at most 8 MiB);
// prints the start-up line. 1 when armed.
int arm_text_image_guard(const char* exe_path, uint32_t load_address, const char* disc_path);

uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t i);
uint32_t dirty_ram_get_bitmap_word_count(void);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
typedef struct TextExactMismatch {
    uint32_t range_lo, range_len, mismatch, live, ref;
} TextExactMismatch;
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, TextExactMismatch* last);
void psx_kernel_bless_stats(uint64_t out[8]);

#ifdef __cplusplus
}
#endif
