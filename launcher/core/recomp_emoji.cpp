// Emoji text (see recomp_emoji.h): the lenient UTF-8 reader, the code-point sets, one emoji element and the
// joined sequence, and rendering, which takes flags from the flag sheet and has no colour-emoji back end on this
// platform. Called by the launcher's lobby views on the UI thread.
#include "recomp_emoji.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Range {
  uint32_t lo, hi;
};

// Shown as emoji by default.
constexpr Range kEmojiDefault[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Shown as text by default: emoji only when U+FE0F follows.
constexpr Range kTextDefault[] = {
    {0xA9, 0xA9},       {0xAE, 0xAE},       {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2697},   {0x2699, 0x2699},   {0x269B, 0x269C},
    {0x26A0, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},
    {0x26E9, 0x26F1},   {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},
    {0x270C, 0x270D},   {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},
    {0x271D, 0x271D},   {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},
    {0x2763, 0x2764},   {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},
    {0x303D, 0x303D},   {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F},
    {0x1F202, 0x1F202}, {0x1F237, 0x1F237},
};

constexpr uint32_t kVariation16 = 0xFE0F, kKeycap = 0x20E3, kJoiner = 0x200D, kCancelTag = 0xE007F;

template <size_t N>
bool in(const Range (&set)[N], uint32_t cp) {
  for (const Range& r : set)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

bool regional_indicator(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool tag(uint32_t cp) { return cp >= 0xE0020 && cp <= 0xE007E; }
bool keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }

// One code point, leniently: overlong forms, surrogates and values above U+10FFFF pass; a stray continuation byte,
// a truncated or broken sequence and bytes F8-FF read as U+FFFD of one byte. 0 bytes only for an empty input.
size_t utf8_decode(const uint8_t* s, size_t n, uint32_t* cp) {
  *cp = 0;
  if (n == 0) return 0;
  const uint8_t b = s[0];
  size_t len = 0;
  uint32_t v = 0;
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  if ((b & 0xE0) == 0xC0) len = 2, v = b & 0x1F;
  else if ((b & 0xF0) == 0xE0) len = 3, v = b & 0x0F;
  else if ((b & 0xF8) == 0xF0) len = 4, v = b & 0x07;
  if (len == 0 || n < len) {
    *cp = 0xFFFD;
    return 1;
  }
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      *cp = 0xFFFD;
      return 1;
    }
    v = v << 6 | (s[i] & 0x3F);
  }
  *cp = v;
  return len;
}

// Reads code points at a cursor over the remaining bytes.
struct Cursor {
  const uint8_t* s;
  size_t n, at = 0;
  // The code point at the cursor without taking it (0 bytes at the end).
  size_t peek(uint32_t* cp) const { return utf8_decode(s + at, n - at, cp); }
  bool take_if(bool (*pred)(uint32_t)) {
    uint32_t cp;
    const size_t len = peek(&cp);
    if (len == 0 || !pred(cp)) return false;
    at += len;
    return true;
  }
  bool take(uint32_t want) {
    uint32_t cp;
    const size_t len = peek(&cp);
    if (len == 0 || cp != want) return false;
    at += len;
    return true;
  }
};

// Byte length of one emoji element at the start of `s`, 0 when none begins there.
size_t scan_element(const uint8_t* s, size_t n) {
  Cursor c{s, n};
  uint32_t b;
  const size_t first = c.peek(&b);
  if (first == 0) return 0;
  c.at = first;
  if (regional_indicator(b)) {
    c.take_if(regional_indicator);  // a pair is a flag; a single indicator stands alone
    return c.at;
  }
  if (keycap_base(b)) {
    c.take(kVariation16);
    return c.take(kKeycap) ? c.at : 0;  // plain digits are never emoji
  }
  if (in(kEmojiDefault, b)) {
    c.take(kVariation16);
    if (!skin_tone(b)) c.take_if(skin_tone);
    // A tag run (subdivision flags) belongs to the element only when the cancel tag ends it.
    Cursor t = c;
    if (t.take_if(tag)) {
      while (t.take_if(tag)) {
      }
      if (t.take(kCancelTag)) c = t;
    }
    return c.at;
  }
  if (in(kTextDefault, b)) {
    if (!c.take(kVariation16)) return 0;
    c.take_if(skin_tone);
    return c.at;
  }
  return 0;
}

}  // namespace

extern "C" {

int recomp_emoji_scan(const char* text, size_t length, size_t start, size_t* out_offset, size_t* out_length) {
  if (!text || !out_offset || !out_length) return 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  for (size_t at = start; at < length;) {
    size_t len = scan_element(s + at, length - at);
    if (len == 0) {
      uint32_t cp;
      at += utf8_decode(s + at, length - at, &cp);  // at least one byte: at < length
      continue;
    }
    // Joined elements (families, professions) form one sequence; a joiner with nothing after it does not belong.
    for (;;) {
      Cursor c{s + at, length - at, len};
      if (!c.take(kJoiner)) break;
      const size_t next = scan_element(s + at + c.at, length - at - c.at);
      if (next == 0) break;
      len = c.at + next;
    }
    *out_offset = at;
    *out_length = len;
    return 1;
  }
  return 0;
}

int recomp_emoji_render(const char* text, size_t length, int size, RecompEmojiBitmap* out) {
  if (!text || length == 0 || size <= 0 || !out) return 0;
  *out = RecompEmojiBitmap{};
  char a = 0, b = 0;
  if (recomp_emoji_flags_code(text, length, &a, &b) && recomp_emoji_flags_has(a, b))
    return recomp_emoji_flags_render(a, b, size, out);
  return 0;  // everything else needs the colour-emoji back end, which this platform lacks
}

void recomp_emoji_free(RecompEmojiBitmap* bitmap) {
  if (!bitmap) return;
  std::free(bitmap->pixels);
  *bitmap = RecompEmojiBitmap{};
}

// The probe of a colour-emoji renderer finds none here (no system colour-font renderer), every time.
const char* recomp_emoji_backend_name(void) { return "none"; }

int recomp_emoji_backend_available(void) { return 0; }

int recomp_emoji_render_freetype(const char*, size_t, int, RecompEmojiBitmap* out) {
  if (out) *out = RecompEmojiBitmap{};
  return 0;
}

const char* recomp_emoji_freetype_name(void) { return "none"; }

}  // extern "C"
