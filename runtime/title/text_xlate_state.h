// The translation module's state and helpers, shared by its three files (tables, dispatch, VRAM and diagnostics)
// and by their tests: the tables with the one mutex that guards them, the capture record, guest RAM access through
// the host copy, the key hash and the hexadecimal and Shift-JIS conversions. Guest (main) thread unless noted.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "psx_helpers.h"  // g_psx_ram_mask

namespace TovrikV4::title::xlate {

enum Term : uint32_t { kTermNone = 0, kTermNul = 1, kTermFfff = 2 };

struct TableEntry {
  std::string text;  // UTF-8, as written in the table
  uint32_t term = kTermNul;
};
// The bytes an in-place record or a label writes depend on its text alone, so they are made when the tables load
// (`out`) and the passes at dispatch only compare and copy.
struct MsgInplace {
  uint32_t ram_addr = 0;
  std::vector<uint8_t> src;
  std::string text;
  uint32_t term = kTermNul;
  bool done = false;
  std::vector<uint8_t> out;  // inplace_output: without the terminator
};
struct GlyphLabel {
  uint32_t addr = 0;
  uint32_t width = 0;  // bytes available at addr
  std::vector<uint8_t> src;
  std::string text;
  bool done = false;
  std::vector<uint8_t> out;  // glyph_output
};
struct VramPatch {
  int32_t x = 0, y = 0, w = 0, h = 0;
  std::vector<uint16_t> src, dst;  // w x h pixels, row by row
  uint64_t applied = 0;
};
struct NulSep {
  uint32_t addr = 0;
  bool done = false;
};
// A string the capture saw in a dispatch's argument register.
struct CapturedString {
  uint8_t bytes[96];
  uint8_t bytes_len = 0;
  uint16_t len = 0;  // full length
  uint32_t addr = 0, pc = 0, ra = 0;
  uint32_t frame = 0;  // host frame when first seen
  uint64_t count = 0;
  uint32_t term = kTermNul;
  bool xl = false;  // g_table holds its key
};

// ---- State (tables under g_mtx; the flags and counters also read without it) -----------------------------------
extern std::mutex g_mtx;
extern std::string g_lang, g_dir;
extern std::unordered_map<uint64_t, TableEntry> g_table;
extern std::vector<MsgInplace> g_msg_inplace;
extern std::vector<GlyphLabel> g_glyph_labels;
extern std::vector<VramPatch> g_vram_patches;
extern std::vector<NulSep> g_msg_seps;
extern std::unordered_map<uint64_t, CapturedString> g_inv;
extern std::atomic<int32_t> g_glyph_pending, g_msg_inplace_pending, g_msg_sep_pending, g_vram_patch_n;
extern std::atomic<bool> g_capture_on, g_apply_armed;
extern std::atomic<uint64_t> g_calls, g_hits;
// Read once by text_xlate_init: PSX_XLATE_ALLOW_NUL and PSX_XLATE_LE begin with '1'.
extern bool g_allow_nul, g_le;

// Rebuilds every table from the folder; the caller holds g_mtx. On success the tables are replaced whole (done
// flags and applied counts reset, captured strings kept with xl refreshed) and the "[xlate] loaded ..." line is
// printed; on failure it throws (message beginning with the file's path) and leaves the tables as they were. A
// label, in-place message or separator whose bytes do not lie inside guest RAM as it is now is refused with the
// line "[xlate] <file>: [[<array>]] <number> refused: <why>" and the load goes on.
void load_tables_locked();
// The separator pass over the host copy of RAM; the caller holds g_mtx.
void msg_seps_patch_locked(uint8_t* ram);
// The VRAM patches inside (x, y, w, h), or all with `force`, whose pixels show `src`: replaced; the count written.
// The caller holds g_mtx.
int vram_patches_apply_locked(int x, int y, int w, int h, bool force);
// The replacement switch as the last load left it; g_text_xlate_dispatch_watch follows both flags.
void update_watch();

// ---- Helpers --------------------------------------------------------------------------------------------------
// 64-bit FNV-1a with the offset basis 0x14650FB0739D0383: the key of g_table and g_inv.
uint64_t xlate_hash(const uint8_t* bytes, size_t n);
// Pairs of hexadecimal digits, high digit first, no separators; a final odd digit is ignored; any other character
// makes the result empty.
std::vector<uint8_t> hex_to_bytes(std::string_view text);
// hex_to_bytes taken two bytes at a time, low byte first; empty for an odd or empty byte count.
std::vector<uint16_t> hex_to_halfwords(std::string_view text);
// The full-width Shift-JIS code of an ASCII character (0x8140, the full-width space, for everything unmapped).
uint16_t fw_sjis_for_ascii(uint32_t ch);
// The next code point of UTF-8 text from `*at` (advanced): malformed bytes and cut sequences give U+0020.
uint32_t utf8_next(std::string_view text, size_t* at);
// U+FF01-U+FF5E to ASCII, U+3000 and everything from 0x7F up to U+0020.
uint32_t normalise(uint32_t cp);
// The dispatch form of a translation for a message ended as `term` (kTermFfff or not): full-width codes, high byte
// first unless `le`; a line feed becomes FE FF before a 0xFF 0xFF end and is dropped before a 0 byte, a carriage
// return 10 FC, a form feed 30 FC. The length written into `out` (at most `cap`), or -1 when it would be longer.
int sj_transcode(std::string_view text, uint32_t term, bool le, uint8_t* out, size_t cap);
// What a label writes in `width` bytes: codes low byte first up to an even length, padded with full-width spaces.
std::vector<uint8_t> glyph_output(std::string_view text, uint32_t width);
// What an in-place record writes over a source of `src_len` bytes: codes low byte first (line feed FE FF), cut to
// the source, padded with full-width spaces unless `term` is kTermNone.
std::vector<uint8_t> inplace_output(std::string_view text, size_t src_len, uint32_t term);

// ---- Guest RAM (the host copy, never the bus) ------------------------------------------------------------------
// Main RAM when the physical part is below 8 MiB.
inline bool in_ram(uint32_t a) { return (a & 0x1F800000u) == 0; }
// 0 outside RAM.
inline uint8_t ram_read(const uint8_t* ram, uint32_t a) { return in_ram(a) ? ram[(a & 0x7FFFFFu) & g_psx_ram_mask] : 0; }
// Dropped outside RAM.
inline void ram_write(uint8_t* ram, uint32_t a, uint8_t v) {
  if (in_ram(a)) ram[(a & 0x7FFFFFu) & g_psx_ram_mask] = v;
}
// The `len` bytes from `a` lie in main RAM as it is now (g_psx_ram_mask + 1 bytes, mirrored over the 8 MiB
// window) without running past its end, where ram_write would wrap to its start; the sum is 64-bit, so a length
// near 4 GiB cannot wrap it either. An empty span needs only its address in RAM.
inline bool span_in_ram(uint32_t a, uint64_t len) {
  return in_ram(a) && ((a & 0x7FFFFFu) & g_psx_ram_mask) + len <= uint64_t(g_psx_ram_mask) + 1;
}

}  // namespace TovrikV4::title::xlate
