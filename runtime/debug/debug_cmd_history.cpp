// The frame history commands: the extent of the per-frame machine-state history, one frame in full, a range of
// frames in short or as a compact time series, the first frame whose check failed, memory bytes of a frame from
// its snapshot windows, and the four windows themselves. Nothing in the runtime records frames, so the history
// reads as empty unless a test records it. Main (guest) thread, inside debug_server_poll.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"

namespace {

// A range request answers fewer than this many frames: 0 to 198 passes, 0 to 199 is refused.
constexpr int32_t kMaxSpan = 200;
constexpr size_t kFrameReplyBytes = 8192;
// Room for 200 rows of 256 bytes plus the frame around them, 51456 bytes in all. read_span admits
// at most 199 rows, so a wider row or span needs this changed too.
constexpr size_t kRangeReplyBytes = kMaxSpan * 256 + 256;
constexpr size_t kSeriesReplyBytes = kMaxSpan * 320 + 256;
// Each snapshot window in a record must hold at least this many bytes, because cmd_read_frame_ram
// indexes up to the last of them.
constexpr uint32_t kWindowBytes = 128;

// Frames are numbered from 0 and the newest kFrameHistory of them are kept: five frames past a
// full history, the oldest is 5. The comparison keeps the unsigned subtraction from wrapping while
// the history is still filling.
uint64_t history_oldest() { return s_history_count > kFrameHistory ? s_history_count - kFrameHistory : 0; }

// The upper bound is exclusive, so no frame passes while the count is 0.
bool in_buffer(uint64_t f) { return f >= history_oldest() && f < s_history_count; }

// The record of frame `f` when the history holds it and the slot still carries that frame, else null.
const DebugFrameRecord* matching_record(uint64_t f) {
  if (!s_frame_history || !in_buffer(f)) return nullptr;
  const DebugFrameRecord& r = s_frame_history[f % kFrameHistory];
  // The record stores 32 bits of the frame number, so the comparison is cut to the same width. A
  // slot that was skipped or still carries an earlier frame fails here.
  return r.frame == uint32_t(f) ? &r : nullptr;
}

// "start" and "end" of a range request; false with the reply sent when they are refused.
bool read_span(int32_t id, const char* line, bool start_required, int32_t* start, int32_t* end) {
  int has_start = 0, has_end = 0;
  *start = debug_json_int(line, "start", 0, &has_start);
  *end = debug_json_int(line, "end", 0, &has_end);
  // The end must be present in every request. A start may be missing when the caller allows it,
  // and then counts from frame 0.
  if ((start_required && !has_start) || !has_end || *start < 0 || *end < 0) {
    debug_server_send_error(id, "missing start/end");
    return false;
  }
  // The 64-bit sum keeps an end of 2147483647 from overflowing when 1 is added. An end before the
  // start passes, for example 10 to 5 gives -4, and the caller's loop then produces an empty list.
  if (int64_t(*end) - int64_t(*start) + 1 >= kMaxSpan) {
    debug_server_send_error(id, "max 200 frames per request");
    return false;
  }
  return true;
}

}  // namespace

// An empty history reports oldest and newest as 0, the same as a history holding only frame 0;
// "count" tells the two apart.
void cmd_history(int32_t id, const char*) {
  const uint64_t count = s_history_count;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                        (unsigned long long)count, (unsigned long long)history_oldest(),
                        (unsigned long long)(count ? count - 1 : 0));
}

void cmd_get_frame(int32_t id, const char* line) {
  int found = 0;
  const int32_t f = debug_json_int(line, "frame", -1, &found);
  if (!found || f < 0) return debug_server_send_error(id, "missing frame");
  // Tested apart from matching_record so that the client can tell a frame outside the kept range
  // from one whose slot carries another number.
  if (!s_frame_history || !in_buffer(uint64_t(f))) return debug_server_send_error(id, "frame not in buffer");
  const DebugFrameRecord* r = matching_record(uint64_t(f));
  if (!r) return debug_server_send_error(id, "frame record mismatch");
  char* buf = static_cast<char*>(std::malloc(kFrameReplyBytes));
  if (!buf) return debug_server_send_error(id, "alloc failed");
  // The name is copied into a buffer one byte longer and terminated there, because the fixed field
  // may be filled to its last byte.
  char func[sizeof r->last_func + 1];
  std::memcpy(func, r->last_func, sizeof r->last_func);
  func[sizeof r->last_func] = 0;
  char last_func[sizeof func * 6];
  debug_json_escape(func, last_func, sizeof last_func);
  int n = std::snprintf(
      buf, kFrameReplyBytes,
      "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
      "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
      "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%04X\","
      "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
      "\"last_func\":\"%s\",\"gpr\":",
      id, r->frame, r->verify, int(r->diff_count), r->sr, r->cause, r->epc, r->i_stat, r->i_mask, r->disp_x, r->disp_y,
      r->disp_w, r->disp_h, r->disp_disabled, r->pad, r->sio_stat, r->sio_ctrl, r->dispatch_count,
      (unsigned long long)r->total_dispatches, last_func);
  // A failed format returns a negative number, which must not become a huge offset. From here on
  // pos marks where the register array and then the closing brace go.
  size_t pos = n > 0 ? size_t(n) : 0;
  append_word_array(buf, kFrameReplyBytes, &pos, r->gpr, 32);
  std::snprintf(buf + pos, kFrameReplyBytes - pos, "}");
  debug_server_send_line(buf);
  std::free(buf);
}

void cmd_frame_range(int32_t id, const char* line) {
  DebugText t(kRangeReplyBytes);
  if (!t.ok()) return debug_server_send_error(id, "alloc failed");
  int32_t start = 0, end = 0;
  if (!read_span(id, line, true, &start, &end)) return;
  t.add("{\"id\":%d,\"ok\":true,\"frames\":[", id);
  // The 64-bit counter can step past an end of 2147483647 and leave the loop; a 32-bit one would
  // overflow.
  for (int64_t f = start; f <= end; ++f) {
    const char* sep = f > start ? "," : "";
    // A frame without a record still gets a row, so row k stands for frame start + k and the comma
    // can depend on the position alone.
    if (const DebugFrameRecord* r = matching_record(uint64_t(f)))
      t.add("%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", sep, r->frame,
            r->verify, r->sr, r->i_stat, r->pad);
    else
      t.add("%s{\"frame\":%d,\"available\":false}", sep, int32_t(f));
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

// Differs from cmd_frame_range in that "start" may be left out, and a frame without a record is a
// bare null. Clients can therefore plot by position.
void cmd_frame_timeseries(int32_t id, const char* line) {
  DebugText t(kSeriesReplyBytes);
  if (!t.ok()) return debug_server_send_error(id, "alloc failed");
  int32_t start = 0, end = 0;
  if (!read_span(id, line, false, &start, &end)) return;
  t.add("{\"id\":%d,\"ok\":true,\"ts\":[", id);
  for (int64_t f = start; f <= end; ++f) {
    const char* sep = f > start ? "," : "";
    if (const DebugFrameRecord* r = matching_record(uint64_t(f)))
      t.add("%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\",\"dc\":%u}",
            sep, r->frame, r->verify, r->sr, r->i_stat, r->i_mask, r->pad, r->dispatch_count);
    else
      t.add("%snull", sep);
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_first_failure(int32_t id, const char*) {
  // Walks from oldest to newest, so the first hit is the earliest failure still kept. A history
  // that was not allocated ends the loop at once and gives the same answer as one without
  // failures.
  for (uint64_t f = history_oldest(); s_frame_history && f < s_history_count; ++f) {
    const DebugFrameRecord* r = matching_record(f);
    // Only 0 counts as a failure; other verify values and frames without a matching record are
    // passed over.
    if (r && r->verify == 0) {
      debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                            int(r->diff_count));
      return;
    }
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void cmd_read_frame_ram(int32_t id, const char* line) {
  int found = 0;
  const int32_t f = debug_json_int(line, "frame", -1, &found);
  if (!found || f < 0) return debug_server_send_error(id, "missing frame");
  if (!s_frame_history) return debug_server_send_error(id, "ring buffer not allocated");
  uint32_t addr = 0;
  if (!debug_json_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
  if (!in_buffer(uint64_t(f))) return debug_server_send_error(id, "frame not in buffer");
  int32_t len = debug_json_int(line, "len", 1, nullptr);
  // Zero and negative lengths are read as a request for one byte.
  if (len < 2) len = 1;
  if (len > int32_t(kWindowBytes)) len = int32_t(kWindowBytes);
  // The slot's record is read whatever frame it carries now: a tool asks for the bytes it knows are there.
  const DebugFrameRecord& r = s_frame_history[uint64_t(f) % kFrameHistory];
  // The first window that holds the whole range answers. Two adjoining windows are not joined, so
  // a range crossing from one into the other is refused.
  for (int k = 0; k < 4; ++k) {
    const uint32_t base = r.snapshot_addr[k];
    // Base 0 marks an unused window. With base 0x1000, addr 0x1070 and len 16 end exactly at
    // 0x1080 and fit, while len 17 does not. The 64-bit sums keep an address near the top of the
    // 32-bit range from wrapping into a window.
    if (!base || base > addr || uint64_t(addr) + uint64_t(len) > uint64_t(base) + kWindowBytes) continue;
    char hex[kWindowBytes * 2 + 1];
    // Each call writes two digits and a terminator, which the next call overwrites; hence the one
    // extra byte in hex.
    for (int32_t i = 0; i < len; ++i) std::snprintf(hex + i * 2, 3, "%02x", r.snapshot[k][addr - base + uint32_t(i)]);
    hex[len * 2] = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}", id, f,
                          addr, len, hex);
    return;
  }
  debug_server_send_error(id, "address not in any snapshot region for this frame");
}

// Changes the window settings only. Records carry their own window addresses, so
// cmd_read_frame_ram still finds the old windows in frames recorded before.
void cmd_set_snapshot(int32_t id, const char* line) {
  int found = 0;
  const int32_t slot = debug_json_int(line, "slot", -1, &found);
  if (!found || slot < 0 || slot > 3) return debug_server_send_error(id, "invalid slot (0-3)");
  uint32_t addr = 0;
  if (!debug_json_hex(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
  s_snapshot_addrs[slot] = addr;
  // Address 0 switches the slot off, in line with the reader's treatment of base 0 as unused.
  s_snapshot_active[slot] = addr != 0 ? 1 : 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void cmd_get_snapshots(int32_t id, const char*) {
  // Four rows of about 42 characters and the text around them stay well below 512.
  DebugText t(512);
  if (!t.ok()) return debug_server_send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"snapshots\":[", id);
  for (int k = 0; k < 4; ++k)
    t.add("%s{\"slot\":%d,\"addr\":\"0x%08X\",\"active\":%d}", k ? "," : "", k, s_snapshot_addrs[k],
          int(s_snapshot_active[k]));
  t.add("]}");
  debug_server_send_line(t.buf);
}
