// The translation's VRAM glyph patches (after every CPU-to-VRAM upload) and its diagnostics, the body of the debug
// command "xlate": statistics, the label and patch lists, the captured strings as a translators' worklist and the
// reload. Guest (main) thread: the GPU's upload commit and the debug server call in; both take g_mtx.
#include <cstdarg>
#include <cstdio>

#include "gpu/gpu_backend.h"
#include "title/text_xlate.h"
#include "title/text_xlate_state.h"

namespace TovrikV4::title::xlate {
namespace {

// A reply that never writes past its buffer: text that does not fit is dropped whole, the NUL always kept.
struct Reply {
  // The caller owns this buffer; size counts the byte for the NUL and has to be at least 1.
  char* buf;
  size_t size;
  // Index of the closing NUL. It stays below size, so left() is at least 1 and counts the NUL's
  // byte.
  size_t pos = 0;
  size_t left() const { return size - pos; }
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    // The result is the length the whole text needs without its NUL, so text that exactly equals
    // the room does not fit. With 10 bytes left, 9 characters go in and 10 are dropped; pos then
    // stays put and the NUL goes back over the partial copy.
    const int n = std::vsnprintf(buf + pos, size - pos, fmt, ap);
    va_end(ap);
    if (n > 0 && size_t(n) < size - pos)
      pos += size_t(n);
    else
      buf[pos] = 0;
  }
  // `text` as the inside of a JSON string.
  void add_escaped(const std::string& text) {
    for (const unsigned char c : text) {
      if (c == '"' || c == '\\')
        add("\\%c", c);
      else if (c < 0x20)
        add("\\u%04x", c);
      else
        add("%c", c);
    }
  }
};

const char* flag(bool b) { return b ? "true" : "false"; }

void stats(Reply& r) {
  size_t labels_done = 0, inplace_done = 0;
  unsigned long long applied = 0;
  for (const GlyphLabel& l : g_glyph_labels) labels_done += l.done;
  for (const MsgInplace& m : g_msg_inplace) inplace_done += m.done;
  for (const VramPatch& p : g_vram_patches) applied += p.applied;
  r.add("{\"lang\":\"");
  r.add_escaped(g_lang);
  r.add("\",\"apply\":%s,\"capture\":%s,\"table_entries\":%zu,\"distinct_captured\":%zu,\"calls\":%llu,\"hits\":%llu,"
        "\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d,\"vram_patches\":%zu,\"vram_applied\":%llu,"
        "\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d}",
        flag(g_apply_armed), flag(g_capture_on), g_table.size(), g_inv.size(), (unsigned long long)g_calls.load(),
        (unsigned long long)g_hits.load(), g_glyph_labels.size(), labels_done, g_glyph_pending.load(),
        g_vram_patches.size(), applied, g_msg_inplace.size(), inplace_done, g_msg_inplace_pending.load());
}

void glyphs(Reply& r) {
  r.add("[");
  bool first = true;
  for (const GlyphLabel& l : g_glyph_labels) {
    // Checked before an entry is begun, so a list too long for the buffer ends early at an entry
    // boundary.
    if (r.left() < 256) break;
    r.add("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":\"", first ? "" : ",", l.addr, l.width, flag(l.done));
    r.add_escaped(l.text);
    r.add("\"}");
    first = false;
  }
  r.add("]");
}

void vpatches(Reply& r) {
  // Forced, so the zero rectangle is not looked at. It runs before the listing, whose applied
  // counts therefore include this pass.
  const int now = g_apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
  r.add("{\"applied_now\":%d,\"patches\":[", now);
  bool first = true;
  for (const VramPatch& p : g_vram_patches) {
    // An entry takes at most 97 characters with its comma, so 160 leaves room for it and the
    // closing brackets.
    if (r.left() < 160) break;
    r.add("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x, p.y, p.w, p.h,
          (unsigned long long)p.applied);
    first = false;
  }
  r.add("]}");
}

void reload(Reply& r) {
  try {
    // Runs under the g_mtx that text_xlate_debug_json holds. An exception is turned into a reply
    // here rather than leaving through the extern "C" entry; both replies give the table's size as
    // it stands afterwards.
    load_tables_locked();
    r.add("{\"reloaded\":true,\"entries\":%zu}", g_table.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[xlate] reload failed: %s\n", e.what());
    r.add("{\"reloaded\":false,\"error\":\"");
    r.add_escaped(e.what());
    r.add("\",\"entries\":%zu}", g_table.size());
  }
}

void captured(Reply& r, bool todo_only) {
  r.add("[");
  bool first = true;
  for (const auto& [key, s] : g_inv) {
    // Skipped before the room check, so strings with xl set use up none of the reply in the
    // worklist.
    if (todo_only && s.xl) continue;
    if (r.left() < 512) break;
    r.add("%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\",\"len\":%u,\"count\":%llu,"
          "\"term\":\"%s\",\"xl\":%s,\"hex\":\"",
          first ? "" : ",", (unsigned long long)key, s.addr, s.pc, s.ra, unsigned(s.len), (unsigned long long)s.count,
          s.term == kTermFfff ? "ffff" : "nul", flag(s.xl));
    // Two digits a byte, cut short when the buffer is nearly full. The 512-byte check above means
    // size is well over 4 here, so the subtraction cannot wrap.
    for (size_t i = 0; i < s.bytes_len && r.pos < r.size - 4; ++i) r.add("%02x", s.bytes[i]);
    r.add("\"}");
    first = false;
  }
  r.add("]");
}

}  // namespace

// The caller holds g_mtx. Returns how many patches this call wrote; force drops the position test
// but not the comparison with src.
int vram_patches_apply_locked(int x, int y, int w, int h, bool force) {
  int written = 0;
  for (VramPatch& p : g_vram_patches) {
    // A patch has to lie wholly inside the upload: with x 640 and w 64 the upload ends at 704, so
    // a patch at 690 of width 16 ends at 706 and is passed over. The sums are 64-bit so that large
    // coordinates cannot overflow.
    if (!force && (p.x < x || p.y < y || int64_t(p.x) + p.w > int64_t(x) + w || int64_t(p.y) + p.h > int64_t(y) + h))
      continue;
    bool matches = true;
    for (int32_t row = 0; row < p.h && matches; ++row)
      for (int32_t col = 0; col < p.w; ++col)
        if (gr_vram_read(p.x + col, p.y + row) != p.src[size_t(row) * size_t(p.w) + size_t(col)]) {
          matches = false;
          break;
        }
    // Nothing is written until the whole rectangle has matched. Once patched, the area holds dst,
    // so another pass leaves it alone unless dst equals src.
    if (!matches) continue;
    for (int32_t row = 0; row < p.h; ++row)
      for (int32_t col = 0; col < p.w; ++col) gr_vram_write(p.x + col, p.y + row, p.dst[size_t(row) * size_t(p.w) + size_t(col)]);
    ++p.applied;
    ++written;
  }
  return written;
}

}  // namespace TovrikV4::title::xlate

using namespace TovrikV4::title::xlate;

extern "C" void text_xlate_vram_upload(int x, int y, int w, int h) {
  // Tested ahead of the lock, so an upload with nothing to patch does not take the mutex.
  if (g_vram_patch_n <= 0 || !g_apply_armed) return;
  std::lock_guard<std::mutex> lock(g_mtx);
  vram_patches_apply_locked(x, y, w, h, false);
}

// Returns the reply's length without its NUL, or 0 when there is no buffer to write to. A null sub
// means "stats", and a name not matched below gives the full captured list.
extern "C" int text_xlate_debug_json(const char* sub, char* buf, int32_t size) {
  if (!buf || size < 1) return 0;
  std::lock_guard<std::mutex> lock(g_mtx);
  Reply r{buf, size_t(size)};
  buf[0] = 0;
  const std::string_view s = sub ? sub : "stats";
  if (s == "stats")
    stats(r);
  else if (s == "glyph")
    glyphs(r);
  else if (s == "vpatch")
    vpatches(r);
  else if (s == "reload")
    reload(r);
  else
    captured(r, s == "todo");
  return int(r.pos);
}
