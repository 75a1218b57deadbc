// Code-change tracking: dirty pages, the text image guard against the title's executable, kernel-body bless against
// the BIOS ROM, and the overlay page watch with its executed/dispatched word bitmaps.
// Fed by the bus on every RAM store, by DMA and host writes; asked by the dispatchers. Emulation thread.
//
// Sections: state and switches | page ranges | dirty test and marks | text guard | kernel bless | overlay watch |
//           restores and resets | diagnostics | arming at start-up
#include "core/code_tracking.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/machine_overlay_calls.h"
#include "core/psx_memory.h"
#include "platform/plat_env.h"

// ---- State and switches ----------------------------------------------------------------------------------------------
extern "C" {
uint32_t dirty_ram_bitmap[64];
uint32_t g_dirty_ram_code_gen = 1;
uint32_t g_dirty_ram_exec_page_bitmap[64];
uint8_t g_dirty_ram_exec_pc_bitmap[0x40000];
uint8_t g_dirty_ram_dispatch_pc_bitmap[0x40000];
uint8_t g_dirty_ram_dispatch_seg_bitmap[3][0x40000];
uint32_t g_text_image_lo = 0;
uint32_t g_overlay_region_floor = 0x98000;
uint64_t g_text_native_blocked = 0, g_text_exact_mismatches = 0;
uint32_t g_text_diverged_pages = 0;
uint64_t kbless_verifies = 0, kbless_mismatches = 0, kbless_native_hits = 0, kbless_invalidations = 0,
         kbless_patch_skips = 0;
uint32_t overlay_page_gen[2048];
uint32_t g_overlay_watch_bitmap[64];
uint32_t g_text_guard_lo = 0, g_text_guard_hi = 0;
uint32_t g_text_guard_quiet[(8u << 20) >> 6 >> 5];
uint8_t g_text_guard_plain[(8u << 20) >> 6];
uint64_t g_psx_title_path_gen = 0;
uint64_t g_code_check_gen = 1;  // 64 bits: a CD transfer moves it once a word, and it must never come round
uint32_t g_code_check_compares = 0;
uint32_t g_code_check_words[4];
}

// Every writer of an input of the code check moves the generation (see code_tracking.h).
static inline void code_check_changed() { g_code_check_gen++; }

static const uint8_t* s_text_ref = nullptr;
static uint32_t s_text_lo = 0, s_text_hi = 0;
static uint32_t s_text_modified[64], s_text_diverged[64];
// The 64-byte lines of the text that a differing write (or a restore, or a changed reference) touched: a range of
// a modified page whose lines are all clear still equals its reference, so it needs no compare. Set wherever
// s_text_modified is set, cleared with it.
constexpr uint32_t kTextLineShift = 6;  // the quiet lines' size too (psx_text_guard.h)
static uint32_t s_text_lines[(8u << 20) >> kTextLineShift >> 5];
static_assert(sizeof g_text_guard_quiet == sizeof s_text_lines, "the quiet lines are the touched lines' size");
static TextExactMismatch s_last_mismatch;
static int s_kbless_enabled = -1;
static uint32_t s_kb_lo = 0, s_kb_span = 0, s_kb_rom_off = 0;
static const PsxBiosKernelPatchRange* s_kb_pr = nullptr;
static uint32_t s_kb_pr_n = 0;
static uint8_t s_kbless_state[4096];

static int s_force_interp = -1, s_shellwin_interp = -1, s_patch_ranges_on = -1;
// The BIOS ROM counts as changed code: a kernel run without compiled bodies interprets it in place.
static int s_rom_interpreted = 0;
// The title EXE image read by arm_text_image_guard; the registered reference points into it.
static std::vector<uint8_t> s_armed_image;

static int force_interp() {
    if (s_force_interp < 0) s_force_interp = plat_env_set_not_zero("PSX_FORCE_INTERP");
    return s_force_interp;
}
static int shellwin_interp() {
    if (s_shellwin_interp < 0) s_shellwin_interp = plat_env_set_not_zero("PSX_SHELLWIN_INTERP");
    return s_shellwin_interp;
}
static int patch_ranges_on() {
    if (s_patch_ranges_on < 0) s_patch_ranges_on = plat_env_on_unless_zero("PSX_KERNEL_PATCH_RANGES");
    return s_patch_ranges_on;
}

static inline bool bit_test(const uint32_t* bm, uint32_t page) { return (bm[page >> 5] >> (page & 31)) & 1; }
static inline void bit_set(uint32_t* bm, uint32_t page) { bm[page >> 5] |= 1u << (page & 31); }
static inline void bit_clear(uint32_t* bm, uint32_t page) { bm[page >> 5] &= ~(1u << (page & 31)); }

// ---- Plain store lines --------------------------------------------------------------------------------------------------
// The plain lines of one page (psx_text_guard.h), bit n for its line n, from the truths they summarise.
static inline __attribute__((always_inline)) uint64_t plain_page_bits(uint32_t page) {
    if (page < (PSX_STORE_KERNEL_END >> 12) || bit_test(g_dirty_ram_exec_page_bitmap, page) ||
        bit_test(g_overlay_watch_bitmap, page))
        return 0;
    uint64_t bits = ~0ull;
    if (page == (PSX_STORE_NOTED_WORD >> 12)) bits &= ~(1ull << ((PSX_STORE_NOTED_WORD >> 6) & 63));
    // The page's lines that overlap the text image, [first, end), are plain only where quiet.
    const uint32_t base = page << 6;
    const uint32_t first = std::max(g_text_guard_lo >> 6, base), end = std::min((g_text_guard_hi + 63) >> 6, base + 64);
    if (first < end) {
        const uint64_t upto = end - base == 64 ? ~0ull : (1ull << (end - base)) - 1;
        const uint64_t in = upto & ~((1ull << (first - base)) - 1);
        const uint64_t quiet = g_text_guard_quiet[page * 2] | uint64_t(g_text_guard_quiet[page * 2 + 1]) << 32;
        bits &= ~in | quiet;
    }
    return bits;
}

// Eight plain bits as eight bytes of 0 or 1, bit n to byte n (little-endian, as the table is read).
struct PlainSpread {
    uint64_t of[256];
    constexpr PlainSpread() : of() {
        for (uint32_t b = 0; b < 256; b++)
            for (uint32_t n = 0; n < 8; n++) of[b] |= uint64_t((b >> n) & 1) << (8 * n);
    }
};
static constexpr PlainSpread kPlainSpread;
static_assert(std::endian::native == std::endian::little, "the plain bytes are spread for a little-endian host");

static inline __attribute__((always_inline)) void plain_page_refresh(uint32_t page) {
    const uint64_t bits = plain_page_bits(page);
    uint8_t* const line = g_text_guard_plain + (page << 6);
    if (bits + 1 <= 1) {  // wholly barred or wholly plain, as most pages are: one fill
        std::memset(line, int(bits & 1), 64);
        return;
    }
    for (uint32_t n = 0; n < 8; n++) std::memcpy(line + 8 * n, &kPlainSpread.of[(bits >> (8 * n)) & 0xFF], 8);
}

extern "C" void code_tracking_plain_refresh_pages(uint32_t first, uint32_t last) {
    for (uint32_t p = first; p <= std::min<uint32_t>(last, 2047); p++) plain_page_refresh(p);
}

extern "C" void code_tracking_plain_rebuild(void) { code_tracking_plain_refresh_pages(0, 2047); }

// Before any registration or reset: nothing executed, watched or guarded, so every line but the barred ones.
[[maybe_unused]] static const bool s_text_guard_plain_ready = (code_tracking_plain_rebuild(), true);

// ---- Touched text lines ---------------------------------------------------------------------------------------------
static void text_lines_set(uint32_t addr, uint32_t len) {
    if (len == 0) return;
    const uint32_t last = std::min<uint32_t>((addr + len - 1) >> kTextLineShift, sizeof s_text_lines * 8 - 1);
    for (uint32_t l = addr >> kTextLineShift; l <= last; l++) bit_set(s_text_lines, l);
}
// Whether any line of [addr, addr + len) was touched; len > 0.
static bool text_lines_touched(uint32_t addr, uint32_t len) {
    const uint32_t last = std::min<uint32_t>((addr + len - 1) >> kTextLineShift, sizeof s_text_lines * 8 - 1);
    for (uint32_t l = addr >> kTextLineShift; l <= last; l++)
        if (bit_test(s_text_lines, l)) return true;
    return false;
}

// A differing store into the text, its first and last line: the page marked modified, the lines touched. The
// generation moves only when a bit is new.
static __attribute__((noinline)) void text_guard_mark(uint32_t addr, uint32_t first, uint32_t last) {
    const uint32_t page = addr >> 12;
    if (!bit_test(s_text_modified, page) || !bit_test(s_text_lines, first) || !bit_test(s_text_lines, last))
        code_check_changed();
    bit_set(s_text_modified, page);
    bit_set(s_text_lines, first);
    bit_set(s_text_lines, last);
    bit_set(g_text_guard_quiet, first);
    bit_set(g_text_guard_quiet, last);
    // Only these two lines' quiet bits changed, so only their plain bytes can.
    const uint64_t bits = plain_page_bits(first >> 6);
    g_text_guard_plain[first] = uint8_t((bits >> (first & 63)) & 1);
    g_text_guard_plain[last] = uint8_t(((last >> 6 == first >> 6 ? bits : plain_page_bits(last >> 6)) >> (last & 63)) & 1);
}

// ---- Page ranges ------------------------------------------------------------------------------------------------------
// The pages [first, last] of a range clipped to live RAM; false when nothing is affected.
static bool page_range(uint32_t start, uint32_t length, uint32_t* first, uint32_t* last) {
    if (length == 0 || start >= g_psx_ram_size) return false;
    uint64_t end = uint64_t(start) + length - 1;
    if (end >= g_psx_ram_size) end = g_psx_ram_size - 1;
    *first = start >> 12;
    *last = uint32_t(end >> 12);
    return true;
}

// ---- Kernel bless helpers ------------------------------------------------------------------------------------------------
static bool kernel_window_touched(uint32_t start, uint32_t length) {
    if (s_kb_span == 0 || length == 0) return false;
    uint64_t a = start, b = uint64_t(start) + length;
    return a < uint64_t(s_kb_lo) + s_kb_span && b > s_kb_lo;
}

static void kbless_invalidate_all() {
    uint64_t n = std::min<uint64_t>(psx_bios_kernel_body_count, 4096);
    for (uint64_t i = 0; i < n; i++)
        if (s_kbless_state[i]) {
            s_kbless_state[i] = 0;
            kbless_invalidations++;
        }
}

// The dirty test (dirty_ram_is_dirty). Every dispatch makes it: with both switches read and off (the usual case)
// one word decides that neither applies.
// The environment switches, read on first use: out of line so the usual test saves no registers.
static __attribute__((noinline, cold)) int forced_interp_test(uint32_t m) {
    if (force_interp() && m > 0xFFFF) return 1;
    return shellwin_interp() && m >= 0x30000 && m < 0x5B000;
}

// kSwitches: whether the environment switches can apply; the caller that found both read and off passes false.
template <bool kSwitches = true>
static inline __attribute__((always_inline)) int dirty_test(uint32_t addr) {
    uint32_t p = addr & 0x1FFFFFFFu;
    uint32_t m = p < 0x800000u ? (p & g_psx_ram_mask) : p;
    if (m >= g_psx_ram_size) return s_rom_interpreted && (m & 0x1FF80000u) == PSX_BIOS_ROM_BASE;
    if (kSwitches && __builtin_expect((s_force_interp | s_shellwin_interp) != 0, 0) &&
        forced_interp_test(m))  // on, or not read yet
        return 1;
    // The floor never reaches into the kernel area, whatever the front end stored.
    if (m >= (g_overlay_region_floor < 0x10000 ? 0x10000u : g_overlay_region_floor)) return 1;
    if (m >= 0x10000 && m < g_text_image_lo) return 1;
    return bit_test(dirty_ram_bitmap, m >> 12);
}

// One code range from the page `page` on, where the page test found something to look at: 1 = the range still
// equals the reference, 0 = it changed (recorded).
static __attribute__((noinline)) int text_range_ok_from_page(uint32_t p, uint32_t len, uint32_t page) {
    for (; page <= (p + len - 1) >> 12; page++) {
        if (!dirty_test(page << 12) && (!bit_test(s_text_modified, page) || !text_lines_touched(p, len))) continue;
        g_code_check_compares++;
        const uint8_t* live = g_psx_ram + p;
        const uint8_t* ref = s_text_ref + (p - s_text_lo);
        const uint8_t* diff = std::mismatch(live, live + len, ref).first;
        if (diff == live + len) return 1;  // the whole range still equals the reference
        uint32_t i = uint32_t(diff - live);
        g_text_exact_mismatches++;
        s_last_mismatch = {p, len, p + i, live[i], ref[i]};
        g_text_native_blocked++;
        return 0;
    }
    return 1;
}

extern "C" {

// ---- Dirty test and marks -------------------------------------------------------------------------------------------------
// With both switches read and off the test calls nothing, so it keeps no frame.
static __attribute__((noinline)) int dirty_test_out_of_line(uint32_t addr) { return dirty_test(addr); }
int dirty_ram_is_dirty(uint32_t addr) {
    if (__builtin_expect((s_force_interp | s_shellwin_interp) != 0, 0)) return dirty_test_out_of_line(addr);
    return dirty_test<false>(addr);
}

void dirty_ram_mark_executable_range(uint32_t start, uint32_t length) {
    uint32_t first, last;
    if (!page_range(start, length, &first, &last)) return;
    if (s_kbless_enabled == 1 && kernel_window_touched(start, length) && psx_bios_kernel_body_count >= 1 &&
        psx_bios_kernel_body_count <= 4096)
        kbless_invalidate_all();
    for (uint32_t p = first; p <= last; p++) bit_set(dirty_ram_bitmap, p);
    g_dirty_ram_code_gen++;
    code_check_changed();
}

void dirty_ram_mark_kernel_write(uint32_t m) {
    if (m > 0xFFFF) return;
    uint32_t page = m >> 12;
    if (!bit_test(dirty_ram_bitmap, page)) {
        bit_set(dirty_ram_bitmap, page);
        g_dirty_ram_code_gen++;
        code_check_changed();
    }
    if (s_kbless_enabled == 1 && m - s_kb_lo < s_kb_span) {
        uint64_t n = std::min<uint64_t>(psx_bios_kernel_body_count, 4096);
        for (uint64_t i = 0; i < n; i++) {
            const PsxBiosKernelBody& b = psx_bios_kernel_bodies[i];
            if (m >= b.start && m < b.end && s_kbless_state[i]) {
                s_kbless_state[i] = 0;
                kbless_invalidations++;
            }
        }
    }
}

// ---- Text guard -----------------------------------------------------------------------------------------------------------
void text_guard_note_write(uint32_t addr, uint32_t value, uint32_t width) {
    if (!s_text_ref || addr < s_text_lo || uint64_t(addr) + width > s_text_hi) return;
    const uint8_t* ref = s_text_ref + (addr - s_text_lo);
    for (uint32_t i = 0; i < width; i++)
        if (ref[i] != uint8_t(value >> (8 * i))) {
            text_guard_mark(addr, addr >> kTextLineShift, (addr + width - 1) >> kTextLineShift);
            return;
        }
}

void dirty_ram_register_text_image(uint32_t lo, const uint8_t* data, uint32_t size) {
    if (!data || size == 0 || lo >= g_psx_ram_size) return;
    s_text_ref = data;
    s_text_lo = lo;
    s_text_hi = lo + std::min(size, g_psx_ram_size - lo);
    g_text_guard_lo = s_text_lo;
    g_text_guard_hi = s_text_hi;
    std::memset(s_text_modified, 0, sizeof s_text_modified);
    std::memset(s_text_lines, 0, sizeof s_text_lines);
    std::memset(g_text_guard_quiet, 0, sizeof g_text_guard_quiet);
    code_tracking_plain_rebuild();
    std::memset(s_text_diverged, 0, sizeof s_text_diverged);
    g_text_native_blocked = 0;
    g_text_diverged_pages = 0;
    g_text_exact_mismatches = 0;
    s_last_mismatch = {};
    code_check_changed();
}

int dirty_ram_text_image_registered(void) { return s_text_ref != nullptr; }

int dirty_ram_text_native_ok(uint32_t pos) {
    if (force_interp() && pos > 0xFFFF) return 0;
    if (!s_text_ref || pos < s_text_lo || pos >= s_text_hi) return 1 - dirty_ram_is_dirty(pos);
    uint32_t page = pos >> 12;
    if (bit_test(s_text_diverged, page)) {
        g_text_native_blocked++;
        return 0;
    }
    uint32_t n = std::min<uint32_t>(256, s_text_hi - pos);
    if (!dirty_ram_is_dirty(pos) && (!bit_test(s_text_modified, page) || !text_lines_touched(pos, n))) return 1;
    if (std::memcmp(g_psx_ram + pos, s_text_ref + (pos - s_text_lo), n) == 0) return 1;
    bit_set(s_text_diverged, page);
    g_text_diverged_pages++;
    g_text_native_blocked++;
    return 0;
}

// The whole walk over the ranges from the first one on, each page asked the dirty test: where the quick test
// below cannot answer for a range.
static __attribute__((noinline)) int text_ranges_ok_walk(const PsxCodeRange* ranges, uint32_t count) {
    for (uint32_t r = 0; r < count; r++) {
        uint32_t p = ranges[r].start & 0x1FFFFFFFu, len = ranges[r].length;
        if (len == 0 || p < s_text_lo || p >= s_text_hi || s_text_hi - p < len) {
            g_text_native_blocked++;
            return 0;
        }
        for (uint32_t page = p >> 12, last = (p + len - 1) >> 12; page <= last; page++) {
            if (!dirty_test(page << 12) && !bit_test(s_text_modified, page)) continue;
            if (!text_range_ok_from_page(p, len, page)) return 0;
            break;
        }
    }
    return 1;
}

// The full test: the switches, then each range's bounds and pages, asking the dirty test of each page.
static __attribute__((noinline)) int text_ranges_ok_full(const PsxCodeRange* ranges, uint32_t count) {
    if (count == 0 || !ranges || !s_text_ref || force_interp()) return 0;
    return text_ranges_ok_walk(ranges, count);
}

// Every dispatch into title code asks for one range, so that case answers in a few words where it can: the
// switches read and off, the range inside the text, its pages in one bitmap word, under the overlay floor (so under the kernel's end too), at or
// above the image's first byte and in RAM reached without aliasing; then each page's dirty test is its dirty bit,
// and a range none of whose pages is dirty or modified is one the walk passes over. Anything else: the full test.
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count) {
    if (__builtin_expect(count == 1 && ranges && s_text_ref && (s_force_interp | s_shellwin_interp) == 0, 1)) {
        const uint32_t p = ranges->start & 0x1FFFFFFFu, len = ranges->length;
        const uint32_t first = p >> 12, last = (p + len - 1) >> 12, hi_addr = last << 12;
        const uint32_t mask = g_psx_ram_mask, floor = g_overlay_region_floor;
        const bool plain = len != 0 && p >= s_text_lo && p < s_text_hi && s_text_hi - p >= len &&
                           ((first ^ last) >> 5) == 0 && hi_addr < floor &&
                           hi_addr < g_psx_ram_size && hi_addr <= mask && (mask & (mask + 1)) == 0 &&
                           (first << 12) >= g_text_image_lo;
        if (plain) {
            const uint32_t bits = (~0u << (first & 31)) & (~0u >> (31 - (last & 31)));
            if ((dirty_ram_bitmap[first >> 5] & bits) == 0) {
                // No page dirty: the walk would look from the first modified page, which this does from the first.
                if ((s_text_modified[first >> 5] & bits) == 0) return 1;
                return text_range_ok_from_page(p, len, first);
            }
        }
        return text_ranges_ok_walk(ranges, 1);  // the switches are read and off
    }
    return text_ranges_ok_full(ranges, count);
}

int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(ranges, count);
}

void dirty_ram_text_bless(uint32_t addr, const uint8_t* src, uint32_t len) {
    if (!s_text_ref || !src || len == 0) return;
    uint64_t a = std::max<uint64_t>(addr, s_text_lo), b = std::min<uint64_t>(uint64_t(addr) + len, s_text_hi);
    if (a >= b) return;
    // The reference belongs to the image this module registered or to the caller; it is updated in place.
    uint8_t* ref = const_cast<uint8_t*>(s_text_ref) + (a - s_text_lo);
    const uint8_t* from = src + (a - addr);
    if (std::memcmp(ref, from, size_t(b - a)) == 0) return;
    std::memcpy(ref, from, size_t(b - a));
    text_lines_set(uint32_t(a), uint32_t(b - a));  // the live bytes may now differ from the new reference
    code_check_changed();
    for (uint64_t page = a >> 12; page <= (b - 1) >> 12; page++) bit_clear(s_text_diverged, uint32_t(page));
}

void dirty_ram_clear_image_baseline(void) {
    if (g_overlay_region_floor <= 0x10000) return;
    uint32_t from = std::max<uint32_t>(g_text_image_lo, 0x10000);
    uint32_t to = std::min(g_overlay_region_floor, g_psx_ram_size);
    for (uint32_t page = from >> 12; from < to && page <= (to - 1) >> 12; page++) bit_clear(dirty_ram_bitmap, page);
    code_check_changed();
}

// ---- Kernel bless ----------------------------------------------------------------------------------------------------------
int psx_kernel_patch_cmp(const PsxBiosKernelPatchRange* ranges, uint32_t count, const uint8_t* ram, const uint8_t* rom,
                         uint32_t kernel_ram_start, uint32_t rom_offset, uint32_t start, uint32_t end, uint64_t* skips) {
    if (start >= end) return 0;
    auto differs = [&](uint32_t from, uint32_t to) {
        return from < to && std::memcmp(ram + from, rom + rom_offset + (from - kernel_ram_start), to - from) != 0;
    };
    uint32_t pos = start;
    for (uint32_t i = 0; ranges && i < count; i++) {
        const PsxBiosKernelPatchRange& r = ranges[i];
        if (pos >= r.end) continue;
        if (r.start >= end) break;
        if (pos < r.start && differs(pos, r.start)) return 1;
        if (skips) (*skips)++;
        pos = std::min(r.end, end);
    }
    return differs(pos, end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const PsxBiosKernelPatchRange* ranges, uint32_t count, uint32_t addr) {
    for (uint32_t i = 0; ranges && i < count; i++)
        if (ranges[i].end == addr) return 1;
    return 0;
}

int psx_kernel_patch_range_ends_at(uint32_t addr) { return psx_kernel_patch_ends_at(s_kb_pr, s_kb_pr_n, addr); }

int psx_kernel_bless_dispatchable(uint32_t addr) {
    if (s_kbless_enabled < 0) {
        s_kbless_enabled = plat_env_on_unless_zero("PSX_KERNEL_BLESS") && psx_bios_kernel_body_count <= 4096;
        s_kb_lo = psx_bios_image.kernel_ram_start;
        s_kb_span = psx_bios_image.kernel_ram_end - psx_bios_image.kernel_ram_start;
        s_kb_rom_off = psx_bios_image.kernel_rom_offset;
        bool use_pr = psx_bios_kernel_patch_ranges && patch_ranges_on();
        s_kb_pr = use_pr ? psx_bios_kernel_patch_ranges : nullptr;
        s_kb_pr_n = use_pr ? uint32_t(psx_bios_kernel_patch_range_count) : 0;
        if (psx_bios_image.kernel_ram_end <= psx_bios_image.kernel_ram_start) {
            s_kbless_enabled = 0;
            s_kb_span = 0;
            return 0;
        }
        if (uint64_t(s_kb_rom_off) + s_kb_span > PSX_BIOS_ROM_BYTES) {
            std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
                         s_kb_rom_off, s_kb_span, unsigned(PSX_BIOS_ROM_BYTES));
            std::exit(1);
        }
    }
    if (!s_kbless_enabled || addr - s_kb_lo >= s_kb_span) return 0;
    const PsxBiosKernelBody* bodies = psx_bios_kernel_bodies;
    uint64_t n = std::min<uint64_t>(psx_bios_kernel_body_count, 4096);
    if (!bodies || n == 0) return 0;
    const PsxBiosKernelBody* it =
        std::lower_bound(bodies, bodies + n, addr, [](const PsxBiosKernelBody& b, uint32_t a) { return b.entry < a; });
    if (it == bodies + n || it->entry != addr) return 0;
    uint8_t& st = s_kbless_state[it - bodies];
    if (st == 2) return 0;
    if (st == 0) {
        kbless_verifies++;
        uint32_t start = std::max(it->start, s_kb_lo), end = std::min<uint64_t>(it->end, uint64_t(s_kb_lo) + s_kb_span);
        if (end > g_psx_ram_size) end = g_psx_ram_size;
        if (psx_kernel_patch_cmp(s_kb_pr, s_kb_pr_n, g_psx_ram, memory_get_bios_ptr(), s_kb_lo, s_kb_rom_off, start,
                                 end, &kbless_patch_skips)) {
            st = 2;
            kbless_mismatches++;
            return 0;
        }
        st = 1;
    }
    kbless_native_hits++;
    return 1;
}

void psx_kernel_bless_note_range(uint32_t start, uint32_t length) {
    if (length == 0 || s_kbless_enabled != 1) return;
    if (kernel_window_touched(start, length) && psx_bios_kernel_body_count >= 1 && psx_bios_kernel_body_count <= 4096)
        kbless_invalidate_all();
}

// ---- Overlay watch -------------------------------------------------------------------------------------------------------------
void overlay_watch_set_range(uint32_t start, uint32_t length) {
    uint32_t first, last;
    if (!page_range(start, length, &first, &last)) return;
    for (uint32_t p = first; p <= last; p++) {
        bit_set(g_overlay_watch_bitmap, p);
        code_tracking_plain_bar_page(p);
    }
}

void overlay_watch_clear_range(uint32_t start, uint32_t length) {
    uint32_t first, last;
    if (!page_range(start, length, &first, &last)) return;
    for (uint32_t p = first; p <= last; p++) bit_clear(g_overlay_watch_bitmap, p);
    code_tracking_plain_refresh_pages(first, last);
}

uint32_t overlay_watch_pagegen_sum(uint32_t start, uint32_t length) {
    uint32_t first, last, sum = 0;
    if (!page_range(start, length, &first, &last)) return 0;
    for (uint32_t p = first; p <= last; p++) sum += overlay_page_gen[p];
    return sum;
}

void overlay_watch_note_write(uint32_t addr, uint32_t width) {
    (void)width;
    if (addr >= g_psx_ram_size) return;
    uint32_t page = addr >> 12;
    // Executed code overwritten (a loader copying an overlay over another): the capture keeps what ran there first,
    // and clears the run of pages itself.
    if (bit_test(g_dirty_ram_exec_page_bitmap, page)) overlay_capture_before_code_store(addr);
    if (bit_test(g_dirty_ram_exec_page_bitmap, page)) {
        size_t off = size_t(page) * 128;
        std::memset(g_dirty_ram_exec_pc_bitmap + off, 0, 128);
        std::memset(g_dirty_ram_dispatch_pc_bitmap + off, 0, 128);
        for (auto& plane : g_dirty_ram_dispatch_seg_bitmap) std::memset(plane + off, 0, 128);
        bit_clear(g_dirty_ram_exec_page_bitmap, page);
        plain_page_refresh(page);  // inline: the interpreter comes here for its own data too
    }
    if (bit_test(g_overlay_watch_bitmap, page)) {
        overlay_page_gen[page]++;
        overlay_loader_note_code_write();
        overlay_loader_active_write_check(addr, width);
    }
}

// ---- Restores and resets -----------------------------------------------------------------------------------------------------------
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n) {
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    if (words) std::memcpy(dirty_ram_bitmap, words, std::min<uint32_t>(n, 64) * 4);
    g_dirty_ram_code_gen++;
    code_check_changed();
}

void dirty_ram_text_guard_resync_after_restore(void) {
    std::memset(s_text_modified, 0, sizeof s_text_modified);
    std::memset(s_text_lines, 0, sizeof s_text_lines);
    std::memset(g_text_guard_quiet, 0, sizeof g_text_guard_quiet);
    code_tracking_plain_rebuild();
    std::memset(s_text_diverged, 0, sizeof s_text_diverged);
    g_text_diverged_pages = 0;
    code_check_changed();
    if (!s_text_ref) return;
    uint32_t hi = std::min(s_text_hi, g_psx_ram_size);
    for (uint32_t page = s_text_lo >> 12; s_text_lo < hi && page <= (hi - 1) >> 12; page++) {
        uint32_t a = std::max(page << 12, s_text_lo), b = std::min((page + 1) << 12, hi);
        if (std::memcmp(g_psx_ram + a, s_text_ref + (a - s_text_lo), b - a) != 0) {
            bit_set(s_text_modified, page);
            text_lines_set(a, b - a);
        }
    }
}

void overlay_watch_invalidate_after_ram_restore(void) {
    for (uint32_t& g : overlay_page_gen) g++;
    overlay_loader_note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    std::memset(s_kbless_state, 0, sizeof s_kbless_state);
    overlay_loader_resync_validation_after_restore();
}

void psx_kernel_bless_resync_after_restore(void) { std::memset(s_kbless_state, 0, sizeof s_kbless_state); }

void psx_kernel_bless_reset_for_boot(void) {
    s_kbless_enabled = -1;
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    s_kb_pr = nullptr;
    s_kb_pr_n = 0;
    std::memset(s_kbless_state, 0, sizeof s_kbless_state);
}

void dirty_ram_reset_for_boot(void) {
    std::memset(dirty_ram_bitmap, 0, sizeof dirty_ram_bitmap);
    std::memset(s_text_modified, 0, sizeof s_text_modified);
    std::memset(s_text_lines, 0, sizeof s_text_lines);
    std::memset(g_text_guard_quiet, 0, sizeof g_text_guard_quiet);
    std::memset(s_text_diverged, 0, sizeof s_text_diverged);
    std::memset(g_overlay_watch_bitmap, 0, sizeof g_overlay_watch_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    code_tracking_plain_rebuild();
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    std::memset(overlay_page_gen, 0, sizeof overlay_page_gen);
    g_text_diverged_pages = 0;
    s_rom_interpreted = 0;
    g_dirty_ram_code_gen++;
    code_check_changed();
    // Shards the loader bound before boot (BIOS-resident ones) keep guarding their ranges: it watches them again
    // and rehashes each at its next use, as after a restore.
    overlay_loader_resync_validation_after_restore();
}

void dirty_ram_set_rom_interpreted(int on) {
    s_rom_interpreted = on ? 1 : 0;
    g_dirty_ram_code_gen++;
    code_check_changed();
}

void dirty_ram_env_reset(void) {
    s_force_interp = s_shellwin_interp = s_patch_ranges_on = -1;
    s_kbless_enabled = -1;
    code_check_changed();
}

void code_check_words_take(void) {
    const uint32_t now[4] = {g_overlay_region_floor, g_text_image_lo, g_psx_ram_size, g_psx_ram_mask};
    if (std::memcmp(now, g_code_check_words, sizeof now) == 0) return;
    std::memcpy(g_code_check_words, now, sizeof now);
    code_check_changed();
}

// ---- Diagnostics ---------------------------------------------------------------------------------------------------------------------
uint32_t dirty_ram_get_bitmap(void) { return dirty_ram_bitmap[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t i) { return i < 64 ? dirty_ram_bitmap[i] : 0; }
uint32_t dirty_ram_get_bitmap_word_count(void) { return ((g_psx_ram_size >> 12) + 31) >> 5; }
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i) { return i < 64 ? s_text_modified[i] : 0; }
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i) { return i < 64 ? s_text_diverged[i] : 0; }
uint64_t dirty_ram_text_native_blocked(void) { return g_text_native_blocked; }
uint32_t dirty_ram_text_diverged_pages(void) { return g_text_diverged_pages; }

void dirty_ram_text_exact_mismatch_stats(uint64_t* count, TextExactMismatch* last) {
    if (count) *count = g_text_exact_mismatches;
    if (last) *last = s_last_mismatch;
}

void psx_kernel_bless_stats(uint64_t out[8]) {
    uint64_t n = std::min<uint64_t>(psx_bios_kernel_body_count, 4096), ok = 0, bad = 0;
    for (uint64_t i = 0; i < n; i++) {
        ok += s_kbless_state[i] == 1;
        bad += s_kbless_state[i] == 2;
    }
    out[0] = psx_bios_kernel_body_count;
    out[1] = ok;
    out[2] = bad;
    out[3] = kbless_native_hits;
    out[4] = kbless_verifies;
    out[5] = kbless_invalidations;
    out[6] = s_kb_pr_n;
    out[7] = kbless_patch_skips;
}

// ---- Arming at start-up ---------------------------------------------------------------------------------------------------------------
int arm_text_image_guard(const char* exe_path, uint32_t load_address, const char* disc_path) {
    (void)disc_path;  // the disc boot file joins when disc images can be opened here
    if (exe_path && *exe_path) {
        FILE* f = std::fopen(exe_path, "rb");
        struct stat st;
        if (f && fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 2048) {
            // Never more than one RAM's worth of image, whatever the file's size.
            uint64_t body = std::min<uint64_t>(uint64_t(st.st_size) - 2048, PSX_RAM_MAX_BYTES);
            std::vector<uint8_t> image(body);
            bool ok = std::fseek(f, 2048, SEEK_SET) == 0 && std::fread(image.data(), 1, image.size(), f) == image.size();
            std::fclose(f);
            if (ok) {
                s_armed_image.swap(image);
                dirty_ram_register_text_image(load_address & 0x1FFFFFFFu, s_armed_image.data(),
                                              uint32_t(s_armed_image.size()));
                std::printf("tovrik: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                            uint32_t(load_address + s_armed_image.size()));
                std::fflush(stdout);
                return 1;
            }
        } else if (f) {
            std::fclose(f);
        }
    }
    std::printf("tovrik: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text dispatch "
                "will be conservative\n");
    std::fflush(stdout);
    return 0;
}

}  // extern "C"
