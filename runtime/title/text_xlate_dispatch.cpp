// The translation's dispatch hook: every 512th call the in-place passes (labels, messages, separators) over guest
// RAM; on every call the argument registers scanned for Shift-JIS messages, captured for the diagnostics and
// replaced by their translation written below the stack pointer. Guest (main) thread, called by the dispatcher.
// The hot path allocates nothing: the scan and the translation use fixed buffers; only a new capture record grows
// g_inv.
#include <cstring>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "psx_contract.h"
#include "psx_helpers.h"
#include "title/text_xlate.h"
#include "title/text_xlate_state.h"

namespace TovrikV4::title::xlate {
namespace {

constexpr size_t kScanMax = 512;          // bytes of a message, its terminator included
constexpr size_t kCaptureBytes = 96;
constexpr size_t kCaptureMax = 60000;     // distinct strings recorded
constexpr uint32_t kScratchBelowSp = 0x900;
// Each further replacement of one dispatch goes this much lower, so two replaced registers keep their own texts:
// room for the longest output and its terminator, kept 8-aligned.
constexpr uint32_t kScratchStep = 0x210;
constexpr uint32_t kScratchGuard = 516;   // a scratch area, never scanned again
constexpr uint32_t kLowestSp = 0x80001000u;
constexpr uint32_t kPassEvery = 512;

uint32_t s_scratch_ring[32];
std::atomic<uint32_t> s_scratch_pos{0};

bool lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool counted(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }
bool start_byte(uint8_t b) { return counted(b) || lead(b); }

void put_code(uint8_t* out, size_t* n, uint16_t code, bool le) {
  out[(*n)++] = uint8_t(le ? code : code >> 8);
  out[(*n)++] = uint8_t(le ? code >> 8 : code);
}

struct Candidate {
  uint8_t bytes[kScanMax];
  size_t len = 0;
  uint32_t term = kTermNul;
  bool low_control = false;  // a byte below 0x20 other than 0x0A and 0x10 outside character pairs
};

// The message at g, when there is one.
bool scan(const uint8_t* ram, uint32_t g, Candidate& c) {
  if (!in_ram(g) || !start_byte(ram_read(ram, g))) return false;
  for (const uint32_t e : s_scratch_ring)
    if (e && g - e < kScratchGuard) return false;
  uint32_t pairs = 0, chars = 0;
  c.len = 0;
  c.term = kTermNul;
  c.low_control = false;
  for (;;) {
    if (c.len >= kScanMax) return false;  // no terminator within 512 bytes
    const uint32_t a = g + uint32_t(c.len);
    if (!in_ram(a)) break;  // the end of RAM ends it like a 0 byte
    const uint8_t b = ram_read(ram, a);
    if (b == 0) break;
    const uint8_t next = ram_read(ram, a + 1);
    if (b == 0xFF && next == 0xFF) {
      c.term = kTermFfff;
      break;
    }
    if (lead(b) && trail(next)) {
      if (c.len + 2 > kScanMax) return false;
      c.bytes[c.len++] = b;
      c.bytes[c.len++] = next;
      ++pairs;
      ++chars;
      continue;
    }
    c.bytes[c.len++] = b;
    if (counted(b)) ++chars;
    if (b < 0x20 && b != 0x0A && b != 0x10) c.low_control = true;
  }
  return pairs >= 2 || chars >= 3;
}

bool looks_japanese(const Candidate& c) {
  uint32_t dbl = 0, common = 0, kana = 0;
  for (size_t i = 0; i + 1 < c.len;) {
    const uint8_t b0 = c.bytes[i], b1 = c.bytes[i + 1];
    if (!(lead(b0) && trail(b1))) {
      ++i;
      continue;
    }
    ++dbl;
    if (b0 == 0x81 || b0 == 0x82 || b0 == 0x83 || (b0 >= 0x88 && b0 <= 0x9F) || (b0 >= 0xE0 && b0 <= 0xEA)) ++common;
    if (b0 == 0x83 || (b0 == 0x82 && b1 >= 0x4F)) ++kana;
    i += 2;
  }
  return dbl >= 1 && kana >= 2 && 5 * common >= 4 * dbl && 4 * size_t(common) >= c.len;
}

void capture(const uint8_t* ram, const Candidate& c, uint64_t key, uint32_t g, uint32_t pc, uint32_t ra) {
  const bool boundary = !in_ram(g - 1) || ram_read(ram, g - 1) == 0 ||
                        (ram_read(ram, g - 2) == 0xFF && ram_read(ram, g - 1) == 0xFF);
  if (!boundary || c.len < 4 || !looks_japanese(c)) return;
  std::lock_guard<std::mutex> lock(g_mtx);
  const auto it = g_inv.find(key);
  if (it != g_inv.end()) {
    CapturedString& s = it->second;
    ++s.count;
    s.addr = g;
    s.pc = pc;
    s.ra = ra;
    return;
  }
  if (g_inv.size() >= kCaptureMax) return;
  CapturedString s;
  s.bytes_len = uint8_t(c.len < kCaptureBytes ? c.len : kCaptureBytes);
  std::memcpy(s.bytes, c.bytes, s.bytes_len);
  s.len = uint16_t(c.len);
  s.addr = g;
  s.pc = pc;
  s.ra = ra;
  s.frame = uint32_t(s_frame_count);
  s.count = 1;
  s.term = c.term;
  s.xl = g_table.count(key) != 0;
  g_inv.emplace(key, s);
}

// Points the register at the translation, written at the `k`-th scratch area of this dispatch; true when written.
bool replace(uint8_t* ram, CPUState* ctx, int reg, const Candidate& c, uint64_t key, uint32_t k) {
  uint8_t out[kScanMax];
  int n;
  uint32_t kind;
  {
    std::lock_guard<std::mutex> lock(g_mtx);
    const auto it = g_table.find(key);
    if (it == g_table.end()) return false;
    if (c.term != kTermFfff && !g_allow_nul && c.low_control) return false;
    kind = it->second.term == kTermNone || it->second.term == kTermFfff ? it->second.term : c.term;
    n = sj_transcode(it->second.text, kind, g_le, out, sizeof out);
  }
  if (n <= 0) return false;
  const uint32_t sp = ctx->gpr[29];
  const uint32_t d = (sp & 0xFFFFFFF8u) - kScratchBelowSp - kScratchStep * k;
  if (sp < kLowestSp + kScratchStep * k || !span_in_ram(d, uint64_t(n) + 2)) return false;
  for (int i = 0; i < n; ++i) ram_write(ram, d + uint32_t(i), out[i]);
  if (kind == kTermFfff) {
    ram_write(ram, d + uint32_t(n), 0xFF);
    ram_write(ram, d + uint32_t(n) + 1, 0xFF);
  } else {
    ram_write(ram, d + uint32_t(n), 0);
  }
  s_scratch_ring[s_scratch_pos.fetch_add(1) % 32] = d;
  ctx->gpr[reg] = d;
  g_hits.fetch_add(1);
  return true;
}

bool ram_equals(const uint8_t* ram, uint32_t a, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i)
    if (ram_read(ram, a + uint32_t(i)) != bytes[i]) return false;
  return true;
}

void write_bytes(uint8_t* ram, uint32_t a, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) ram_write(ram, a + uint32_t(i), bytes[i]);
}

// The title's text image learns what was written over it, so the write is not taken for changed code. The span
// lies inside RAM (the callers check it).
void bless(const uint8_t* ram, uint32_t a, uint32_t len) {
  dirty_ram_text_bless(a & 0x1FFFFFFFu, ram + ((a & 0x7FFFFFu) & g_psx_ram_mask), len);
}

// The load refused labels outside RAM, but RAM may have shrunk since (a reload in 8 MiB mode, then a session of
// 2 MiB): the span is checked again here, so the write never wraps to the start of RAM.
void glyph_pass_locked(uint8_t* ram) {
  int32_t pending = 0;
  for (GlyphLabel& l : g_glyph_labels) {
    if (l.done || l.text.empty() || l.width == 0) continue;
    if (!span_in_ram(l.addr, l.width) || l.src.size() > l.width || l.out.size() > l.width ||
        !ram_equals(ram, l.addr, l.src) || l.out.empty()) {
      ++pending;
      continue;
    }
    write_bytes(ram, l.addr, l.out);
    bless(ram, l.addr, uint32_t(l.out.size()));
    l.done = true;
  }
  g_glyph_pending = pending;
}

void inplace_pass_locked(uint8_t* ram) {
  int32_t pending = 0;
  for (MsgInplace& m : g_msg_inplace) {
    if (m.done || m.text.empty() || m.src.empty()) continue;
    if (!span_in_ram(m.ram_addr, m.src.size()) || !ram_equals(ram, m.ram_addr, m.src)) {
      ++pending;
      continue;
    }
    m.done = true;
    if (m.out.empty()) continue;
    write_bytes(ram, m.ram_addr, m.out);
    // The terminator goes right after the text, which may be the first byte past the source: written, and
    // blessed, only where it lies in RAM.
    const uint32_t end = m.ram_addr + uint32_t(m.out.size());
    if (m.term == kTermNul && span_in_ram(end, 1)) {
      ram_write(ram, end, 0);
    } else if (m.term == kTermFfff && span_in_ram(end, 2)) {
      ram_write(ram, end, 0xFF);
      ram_write(ram, end + 1, 0xFF);
    }
    uint32_t blessed = uint32_t(m.out.size()) + 2;
    while (blessed > m.out.size() && !span_in_ram(m.ram_addr, blessed)) --blessed;
    bless(ram, m.ram_addr, blessed);
  }
  g_msg_inplace_pending = pending;
}

}  // namespace

void msg_seps_patch_locked(uint8_t* ram) {
  int32_t pending = 0;
  for (NulSep& s : g_msg_seps) {
    if (s.done) continue;
    if (span_in_ram(s.addr, 2) && ram_read(ram, s.addr) == 0x40 && ram_read(ram, s.addr + 1) == 0x81) {
      ram_write(ram, s.addr, 0xFF);
      ram_write(ram, s.addr + 1, 0xFF);
      bless(ram, s.addr, 2);
      s.done = true;
    } else {
      ++pending;
    }
  }
  g_msg_sep_pending = pending;
}

namespace {

// The full-width code of every ASCII character (0x8140, the full-width space, where the font has none).
struct FullWidth {
  uint16_t code[128];
  constexpr FullWidth() : code() {
    for (uint32_t c = 0; c < 128; ++c) code[c] = 0x8140;
    for (uint32_t c = 0x30; c <= 0x39; ++c) code[c] = uint16_t(c + 0x821F);
    for (uint32_t c = 0x41; c <= 0x5A; ++c) code[c] = uint16_t(c + 0x821F);
    for (uint32_t c = 0x61; c <= 0x7A; ++c) code[c] = uint16_t(c + 0x8220);
    const uint16_t marks[][2] = {{0x21, 0x8149}, {0x22, 0x8168}, {0x24, 0x8190}, {0x25, 0x8193}, {0x26, 0x8195},
                                 {0x27, 0x8166}, {0x28, 0x8169}, {0x29, 0x816A}, {0x2A, 0x8196}, {0x2B, 0x817B},
                                 {0x2C, 0x8143}, {0x2D, 0x817C}, {0x2E, 0x8144}, {0x2F, 0x815E}, {0x3A, 0x8146},
                                 {0x3B, 0x8147}, {0x3C, 0x8183}, {0x3D, 0x8181}, {0x3E, 0x8184}, {0x3F, 0x8148},
                                 {0x40, 0x8197}, {0x5B, 0x816D}, {0x5D, 0x816E}, {0x5F, 0x8151}};
    for (const auto& m : marks) code[m[0]] = m[1];
    code[0x7F] = 0x8140;
  }
};
constexpr FullWidth kFullWidth;

}  // namespace

uint16_t fw_sjis_for_ascii(uint32_t ch) { return ch < 0x7F ? kFullWidth.code[ch] : 0x8140; }

uint32_t utf8_next(std::string_view t, size_t* at) {
  const size_t i = *at;
  const auto b = [&](size_t k) { return uint32_t(uint8_t(t[i + k])); };
  const uint32_t b0 = b(0);
  if (b0 < 0x80) {
    *at = i + 1;
    return b0;
  }
  if (b0 >= 0xC0 && b0 <= 0xDF && t.size() - i >= 2) {
    *at = i + 2;
    return (b0 & 0x1F) << 6 | (b(1) & 0x3F);
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && t.size() - i >= 3) {
    *at = i + 3;
    return (b0 & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  }
  *at = i + 1;
  return 0x20;
}

uint32_t normalise(uint32_t cp) {
  if (cp >= 0xFF01 && cp <= 0xFF5E) cp -= 0xFEE0;
  if (cp == 0x3000) cp = 0x20;
  return cp >= 0x7F ? 0x20 : cp;
}

int sj_transcode(std::string_view text, uint32_t term, bool le, uint8_t* out, size_t cap) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    const uint32_t cp = utf8_next(text, &at);
    if (cp == 0x0A && term != kTermFfff) continue;
    if (n + 2 > cap) return -1;
    if (cp == 0x0A) {
      out[n++] = 0xFE;
      out[n++] = 0xFF;
    } else if (cp == 0x0D) {
      out[n++] = 0x10;
      out[n++] = 0xFC;
    } else if (cp == 0x0C) {
      out[n++] = 0x30;
      out[n++] = 0xFC;
    } else {
      put_code(out, &n, fw_sjis_for_ascii(normalise(cp)), le);
    }
  }
  return int(n);
}

std::vector<uint8_t> glyph_output(std::string_view text, uint32_t width) {
  const size_t limit = width & ~1u;
  std::vector<uint8_t> out;
  uint8_t unit[2];
  for (size_t at = 0; at < text.size();) {
    const uint32_t cp = utf8_next(text, &at);
    if (out.size() + 2 > limit) break;
    size_t n = 0;
    put_code(unit, &n, fw_sjis_for_ascii(normalise(cp)), true);
    out.insert(out.end(), unit, unit + 2);
  }
  while (out.size() + 2 <= limit) out.insert(out.end(), {0x40, 0x81});
  return out;
}

std::vector<uint8_t> inplace_output(std::string_view text, size_t src_len, uint32_t term) {
  std::vector<uint8_t> out;
  uint8_t unit[2];
  // Every code is two bytes, so keeping the codes that fit the source is cutting the whole output to it; stopping
  // there costs a long text nothing.
  for (size_t at = 0; at < text.size() && out.size() + 2 <= src_len;) {
    const uint32_t cp = utf8_next(text, &at);
    size_t n = 0;
    if (cp == 0x0D) {
      unit[0] = 0x10, unit[1] = 0xFC;
    } else if (cp == 0x0C) {
      unit[0] = 0x30, unit[1] = 0xFC;
    } else if (cp == 0x0A) {
      unit[0] = 0xFE, unit[1] = 0xFF;
    } else {
      put_code(unit, &n, fw_sjis_for_ascii(normalise(cp)), true);
    }
    out.insert(out.end(), unit, unit + 2);
  }
  if (!out.empty() && term != kTermNone)
    while (out.size() + 2 <= src_len) out.insert(out.end(), {0x40, 0x81});
  return out;
}

}  // namespace TovrikV4::title::xlate

using namespace TovrikV4::title::xlate;

extern "C" void text_xlate_on_dispatch(CPUState* ctx, uint32_t target) {
  const bool capturing = g_capture_on.load(std::memory_order_relaxed);
  const bool applying = g_apply_armed.load(std::memory_order_relaxed);
  if (!capturing && !applying) return;
  uint8_t* ram = memory_get_ram_ptr();
  if (!ram) return;
  const uint64_t n = g_calls.fetch_add(1);
  if (applying && n % kPassEvery == 0) {
    if (g_glyph_pending > 0) {
      std::lock_guard<std::mutex> lock(g_mtx);
      glyph_pass_locked(ram);
    }
    if (g_msg_inplace_pending > 0) {
      std::lock_guard<std::mutex> lock(g_mtx);
      inplace_pass_locked(ram);
    }
    if (g_msg_sep_pending > 0) {
      std::lock_guard<std::mutex> lock(g_mtx);
      msg_seps_patch_locked(ram);
    }
  }
  Candidate c;
  uint32_t replaced = 0;
  for (int reg = 4; reg <= 7; ++reg) {
    const uint32_t g = ctx->gpr[reg];
    if (!scan(ram, g, c)) continue;
    const uint64_t key = xlate_hash(c.bytes, c.len);
    if (capturing) capture(ram, c, key, g, target, ctx->gpr[31]);
    if (applying && replace(ram, ctx, reg, c, key, replaced)) ++replaced;
  }
}
