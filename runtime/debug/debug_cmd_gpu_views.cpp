// What the GPU front end and the GTE keep about their recent work (per-opcode counters, the GP0 capture ring,
// the upload and readback histories, a one-shot capture of Gouraud-shaded quads, the GTE registers and rings),
// and three views: guest memory words through the guest bus, a rectangle of VRAM, and the registered
// guest-function overrides. Only the quad capture's armed flag changes. Main (guest) thread, inside
// debug_server_poll.
#include <cstdlib>
#include <cstring>

#include "core/psx_memory.h"
#include "cpu/gte_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "gpu/ws_engine.h"
#include "mods/psx_mod_plugin.h"

namespace {

// A count key: below 2 is 1, above `cap` is `cap`, not a number is the default.
int32_t clamped(const char* line, const char* key, int32_t def, int32_t cap) {
  // A count of 0 or -5 gives 1, and 70000 against a cap of 65536 gives 65536. The result is at
  // least 1, so callers can convert it to size_t and size buffers from it directly.
  const int32_t v = debug_json_int(line, key, def, nullptr);
  return v < 2 ? 1 : v > cap ? cap : v;
}

// The text goes into the JSON string unescaped, so it must hold no quote or backslash; the callers
// pass fixed words.
void send_oom(int32_t id, const char* text) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}

// One GP0 capture record as the front end's ring hands it out.
struct Gp0CaptureRecord {
  // The ring's dump call fills an array of these, so field order and sizes must match what it
  // writes: 100 bytes a record. `words` can be larger than the 12 entries `w` holds, and a zero
  // entry ends the list in `bld`.
  uint32_t seq, src, pc, func, ra;
  uint8_t op, words;
  uint16_t ot;
  uint32_t w[12];
  uint32_t bld[6];
  uint32_t csp;
};

// The shaded-quad capture's record: x, y of each vertex in turn, then the four 24-bit colours.
struct ShadedQuad {
  // The capture is read by casting its raw base pointer to this type, so the layout has to stay as
  // the front end stores it: eight coordinates, then four colours, 48 bytes.
  int32_t xy[8];
  uint32_t colour[4];
};

}  // namespace

// ---- GPU ---------------------------------------------------------------------------------------------------------
void cmd_gpu_opcodes(int32_t id, const char*) {
  // Opcodes with a zero count are left out. The widest item, a comma, a quoted opcode and a
  // ten-digit count, takes 18 characters, so 256 of them would need 4608 and the loop must be able
  // to stop early.
  char buf[4096];
  size_t n = size_t(std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id));
  bool first = true;
  for (uint32_t op = 0; op < 256; ++op) {
    const uint32_t c = gpu_get_opcode_count(op);
    if (!c) continue;
    char item[32];
    // The item is formatted on its own first, so that it enters the reply whole or not at all.
    const int k = std::snprintf(item, sizeof item, "%s\"0x%02X\":%u", first ? "" : ",", op, c);
    if (n + size_t(k) + 3 > sizeof buf) break;  // room for the closing "}}"
    std::memcpy(buf + n, item, size_t(k));
    n += size_t(k);
    // The comma cannot depend on op, because the first opcode listed is often not opcode 0.
    first = false;
  }
  // The third byte is the string's terminator, which the copied items do not bring along.
  std::memcpy(buf + n, "}}", 3);
  debug_server_send_line(buf);
}

void cmd_gpu_ring_stats(int32_t id, const char*) {
  uint32_t oldest = 0, newest = 0;
  gpu_gp0_ring_frame_span(&oldest, &newest);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
                        "\"newest_frame\":%u}",
                        id, (unsigned long long)gpu_gp0_ring_total(), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(),
                        oldest, newest);
}

void cmd_gpu_frame_dump(int32_t id, const char* line) {
  // The default of -1 makes a missing frame and a negative one fail in the same way.
  const int32_t frame = debug_json_int(line, "frame", -1, nullptr);
  if (frame < 0) return debug_server_send_error(id, "missing frame");
  const int32_t count = clamped(line, "count", 8192, 65536);
  // The records go on the heap, as the largest count needs 65536 x 100 bytes. Each exit after this
  // point has to free them.
  Gp0CaptureRecord* recs = static_cast<Gp0CaptureRecord*>(std::calloc(size_t(count), sizeof(Gp0CaptureRecord)));
  if (!recs) return send_oom(id, "alloc failed");
  int n = gpu_gp0_ring_dump_frame(uint32_t(frame), recs, count);
  // The result is held between 0 and the size of the array before it is used as a loop bound and
  // in the reply's size.
  if (n < 0) n = 0;
  if (n > count) n = count;
  // A record at its widest, with twelve `w` words and six `bld` words, takes 392 characters, so
  // 400 a record covers it. The extra 256 bytes take the header and the closing brackets.
  const size_t budget = size_t(n) * 400;
  DebugText t(budget + 256);
  if (!t.ok()) {
    std::free(recs);
    return send_oom(id, "alloc failed");
  }
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id, uint32_t(frame), n,
        gpu_gp0_ring_max_words());
  for (int i = 0; i < n && t.len < budget; ++i) {
    const Gp0CaptureRecord& r = recs[i];
    t.add("%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"w\":[",
          i ? "," : "", r.seq, r.op, r.words, r.src, r.ot, r.pc, r.func, r.ra);
    // "n" reports the full word count, while the list ends at the 12 words stored: a record of 20
    // words shows "n":20 and 12 values.
    const int words = r.words < 12 ? r.words : 12;
    for (int k = 0; k < words && t.len < budget + 224; ++k) t.add("%s\"0x%08X\"", k ? "," : "", r.w[k]);
    t.add("]");
    if (r.op == 0x80) {
      t.add(",\"csp\":\"0x%08X\",\"bld\":[", r.csp);
      // The first zero ends the list, so A, B, 0, C prints only A and B.
      for (int k = 0; k < 6 && r.bld[k] && t.len < budget + 224; ++k) t.add("%s\"0x%08X\"", k ? "," : "", r.bld[k]);
      t.add("]");
    }
    t.add("}");
  }
  t.add("]}");
  std::free(recs);
  debug_server_send_line(t.buf);
}

void cmd_a0_history(int32_t id, const char*) {
  DebugText t(65536);
  if (!t.ok()) return send_oom(id, "OOM");
  const uint32_t count = gpu_get_a0_count();
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, int(count));
  // Stopping at 65036 leaves 500 bytes, enough for one more record of at most 425 characters and
  // the closing brackets. "count" is written before the list, so it can be higher than the number
  // of records shown.
  for (uint32_t i = 0; i < count && t.len < 65036; ++i) {
    int x = 0, y = 0, w = 0, h = 0;
    uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, frame = 0;
    uint32_t stk[10] = {};
    // Three calls with the same index fill different parts of one entry. The locals are zeroed
    // anew on each pass, so no value carries over from the previous entry.
    gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
    gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
    gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
    t.add("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,"
          "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
          i ? "," : "", int(i), x, y, w, h, fw0, fw1, int(words), func, sp, ra, s1, s2, a0, a1, frame);
    for (int k = 0; k < 10; ++k) t.add("%s\"0x%08X\"", k ? "," : "", stk[k]);
    t.add("]}");
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_c0_history(int32_t id, const char*) {
  DebugText t(65536);
  if (!t.ok()) return send_oom(id, "oom");
  const uint32_t count = gpu_get_c0_count();
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, int(count),
        (unsigned long long)gpu_get_c0_total());
  // A record here takes at most 215 characters, so the 300 bytes left at the limit hold a last one
  // and the closing brackets.
  for (uint32_t i = 0; i < count && t.len < 65236; ++i) {
    int x = 0, y = 0, w = 0, h = 0;
    uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, reads = 0;
    gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
    t.add("%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
          "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
          i ? "," : "", int(i), gpu_get_c0_frame(i), x, y, w, h, func, sp, s1, fw0, fw1, int(reads));
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_capture_quads(int32_t id, const char*) {
  // This only arms the capture and replies at once; the quads are fetched later with
  // cmd_get_quads.
  gpu_arm_shaded_quad_capture();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Reading disarms the capture but keeps its records: a second read gives the same list.
void cmd_get_quads(int32_t id, const char*) {
  const void* base = nullptr;
  int n = gpu_get_shaded_quad_capture(&base);
  // A null base or a negative count becomes an empty list, so the pointer below is not read in
  // that case.
  if (!base || n < 0) n = 0;
  const ShadedQuad* q = static_cast<const ShadedQuad*>(base);
  char buf[8192];
  DebugText t(0);
  // DebugText is used here for its formatting alone: its own block is freed and the stack array
  // put in its place.
  std::free(t.buf);
  t.buf = buf, t.cap = sizeof buf, t.len = 0;
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, n);
  // The 256 bytes kept back hold one more quad, at most 162 characters, and the closing brackets.
  for (int i = 0; i < n && t.len < 7936; ++i)
    t.add("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}", i ? "," : "",
          q[i].xy[0], q[i].xy[1], q[i].xy[2], q[i].xy[3], q[i].xy[4], q[i].xy[5], q[i].xy[6], q[i].xy[7],
          q[i].colour[0], q[i].colour[1], q[i].colour[2], q[i].colour[3]);
  t.add("]}");
  debug_server_send_line(buf);
  // The pointer is cleared so that t does not free the stack array when it goes out of scope.
  t.buf = nullptr;
}

// ---- GTE ---------------------------------------------------------------------------------------------------------
void cmd_gte_state(int32_t id, const char*) {
  if (!s_cpu) return debug_server_send_error(id, "no cpu");
  char buf[2048];
  // pos is the write position shared by the steps that follow: append_word_array moves it through
  // the pointer, and the snprintf calls continue from there. The 32 control words come before the
  // 32 data words.
  size_t pos = size_t(std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":", id,
                                    (unsigned long long)gte_get_exec_count()));
  append_word_array(buf, sizeof buf, &pos, s_cpu->cop2_ctrl, 32);
  pos += size_t(std::snprintf(buf + pos, sizeof buf - pos, ",\"gte_data\":"));
  append_word_array(buf, sizeof buf, &pos, s_cpu->cop2_data, 32);
  std::snprintf(buf + pos, sizeof buf - pos, "}");
  debug_server_send_line(buf);
}

// The GTE rings write their own entries (none in this system) into a buffer the command sizes from its count.
template <class Fill>
static void gte_ring_reply(int32_t id, size_t per_entry, int32_t count, Fill fill) {
  // The ring's writer fills `entries`, and `fill` then wraps that text into the reply, which gets
  // 256 more bytes for the header. At 64 entries of 720 bytes that is 46336 and 46592 bytes.
  char* entries = static_cast<char*>(std::malloc(size_t(count) * per_entry + 256));
  DebugText t(size_t(count) * per_entry + 512);
  if (!entries || !t.ok()) {
    // Either allocation may be the one that failed; free accepts a null pointer.
    std::free(entries);
    return send_oom(id, "oom");
  }
  // An empty string to begin with lets the reply show an empty list if the writer puts nothing in.
  entries[0] = 0;
  fill(t, entries, uint32_t(size_t(count) * per_entry + 256));
  std::free(entries);
  debug_server_send_line(t.buf);
}

// The keys both GTE ring dumps take: newest first unless "newest" is 0, and an "offset" of at least 0 (echoed by
// the interpolation dump). "frame" is accepted; the rings keep no frame to filter by.
namespace {
struct GteRingArgs {
  int newest;
  int32_t offset;
};
GteRingArgs gte_ring_args(const char* line) {
  int found = 0;
  const int32_t newest = debug_json_int(line, "newest", 1, &found);
  const int32_t offset = debug_json_int(line, "offset", 0, nullptr);
  // Only an explicit 0 turns newest-first off: a missing key or a 5 gives 1. An offset of -3
  // becomes 0.
  return {found && newest == 0 ? 0 : 1, offset < 0 ? 0 : offset};
}
}  // namespace

void cmd_gte_ring_dump(int32_t id, const char* line) {
  const int32_t count = clamped(line, "count", 64, 4096);
  const GteRingArgs a = gte_ring_args(line);
  // The byte allowance per entry belongs to the ring's own format, so it has to grow if that
  // writer's entries get longer. The lambda can capture by reference because it runs before
  // gte_ring_reply returns.
  gte_ring_reply(id, 720, count, [&](DebugText& t, char* e, uint32_t size) {
    const int n = gte_rtp_ring_dump_json(e, size, uint32_t(count), a.newest);
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
          (unsigned long long)gte_rtp_ring_total(), n, e);
  });
}

void cmd_gte_intpl_dump(int32_t id, const char* line) {
  const int32_t count = clamped(line, "count", 64, 512);
  const GteRingArgs a = gte_ring_args(line);
  gte_ring_reply(id, 420, count, [&](DebugText& t, char* e, uint32_t size) {
    const int n = gte_intpl_ring_dump_json(e, size, uint32_t(count), a.newest);
    t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
          (unsigned long long)gte_intpl_ring_total(), n, a.offset, e);
  });
}

void cmd_gte_frame_stats(int32_t id, const char* line) {
  const int32_t frames = clamped(line, "frames", 120, 512);
  // With at most 512 frames at 96 bytes, the entry buffer stays below 50 KB.
  gte_ring_reply(id, 96, frames, [&](DebugText& t, char* e, uint32_t size) {
    const int n = gte_fstat_dump_json(e, size, uint32_t(frames));
    t.add("{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, n, e);
  });
}

void cmd_gte_latch_dump(int32_t id, const char* line) {
  const int32_t count = clamped(line, "count", 64, 256);
  gte_ring_reply(id, 720, count, [&](DebugText& t, char* e, uint32_t size) {
    const int n = gte_latch_dump_json(e, size, uint32_t(count));
    t.add("{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
          (unsigned long long)gte_latch_total(), n, e);
  });
}

// ---- Guest memory, VRAM, function overrides ----------------------------------------------------------------------
void cmd_mem_words(int32_t id, const char* line) {
  char v[32];
  if (!json_get_str(line, "addr", v, sizeof v)) return debug_server_send_error(id, "missing addr");
  const char* p = v;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  // The address is read as hex with or without the prefix, so "80010000" and "0x80010000" are the
  // same. Text without a hex digit gives address 0.
  const uint32_t addr = uint32_t(std::strtoul(p, nullptr, 16));
  const int32_t count = clamped(line, "count", 16, 256);
  DebugText t(size_t(count) * 32 + 256);
  if (!t.ok()) return debug_server_send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
  // Each word adds at most 13 characters and has 32 reserved, so the full count fits. The address
  // steps by 4 in unsigned arithmetic and wraps to 0 past the top.
  for (int32_t i = 0; i < count && t.cap - t.len >= 32; ++i)
    t.add("%s\"0x%08X\"", i ? "," : "", psx_read_word(addr + 4u * uint32_t(i)));
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_vram_peek(int32_t id, const char* line) {
  const int32_t x = debug_json_int(line, "x", 0, nullptr), y = debug_json_int(line, "y", 0, nullptr);
  const int32_t w = clamped(line, "w", 8, 128), h = clamped(line, "h", 1, 128);
  // Four hex digits a pixel plus the terminator: the largest rectangle, 128 x 128, needs 65537
  // bytes.
  char* hex = static_cast<char*>(std::malloc(size_t(w) * size_t(h) * 4 + 1));
  if (!hex) return debug_server_send_error(id, "alloc failed");
  size_t n = 0;
  for (int32_t r = 0; r < h; ++r)
    for (int32_t c = 0; c < w; ++c) {
      // x and y are taken from the request without limits, so the sums are made in 64 bits, where
      // a value near the top of int32_t cannot overflow.
      const int64_t px = int64_t(x) + c, py = int64_t(y) + r;
      // Pixels outside the 1024 x 512 area read as 0000, which keeps the rows at full width: with
      // x 1020 and w 8, the last four pixels of each row are zeros.
      const uint16_t v = px >= 0 && px < 1024 && py >= 0 && py < 512 ? gpu_vram_peek(uint32_t(px), uint32_t(py)) : 0;
      // The size of 5 covers four digits and a terminator, which the next pixel overwrites.
      std::snprintf(hex + n, 5, "%04x", v);
      n += 4;
    }
  hex[n] = 0;
  // The hex text has no row separators: pixel (c, r) starts at (r * w + c) * 4, so with w 8,
  // column 2 of row 1 starts at character 40.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w, h,
                        hex);
  std::free(hex);
}

void cmd_func_override(int32_t id, const char*) {
  DebugText t(16384);
  if (!t.ok()) return debug_server_send_error(id, "oom");
  const int count = func_override_count();
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"overrides\":[", id, count);
  for (int i = 0; i < count; ++i) {
    char name[64] = {}, esc[400];
    uint32_t addr = 0;
    uint64_t calls = 0, misses = 0;
    int32_t guarded = 0, credit = 0;
    // A failed lookup ends the list, which can then be shorter than "count".
    if (!func_override_get_ex(i, name, sizeof name, &addr, &calls, &misses, &guarded, &credit)) break;
    debug_json_escape(name, esc, sizeof esc);
    char item[640], credit_text[16];
    // A negative credit is shown as the word "self". The quotes are part of credit_text, so the
    // item's format can insert a number or a string in the same place.
    if (credit < 0)
      std::snprintf(credit_text, sizeof credit_text, "\"self\"");
    else
      std::snprintf(credit_text, sizeof credit_text, "%d", credit);
    const int k = std::snprintf(item, sizeof item,
                                "%s{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,"
                                "\"guarded\":%d,\"credit\":%s}",
                                i ? "," : "", esc, addr, (unsigned long long)calls, (unsigned long long)misses,
                                guarded, credit_text);
    // An item that would reach 16128 ends the list before it is added, so the reply stays valid
    // JSON with 256 bytes left for the closing brackets.
    if (t.len + size_t(k) >= 16128) break;
    // The item goes through "%s" because an override's name may hold a percent sign, which must
    // not be read as a format.
    t.add("%s", item);
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}
