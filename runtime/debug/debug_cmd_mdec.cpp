// MDEC and movie-playback commands: the MDEC's registers and decode progress, its event listing by sequence, the
// combined movie report (skip settings, decode counters, XA streaming, CD-ROM data interrupts, the pad) and the event
// clear. Main (guest) thread, inside debug_server_poll.
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "core/psx_sched.h"
#include "debug/debug_host_hook_calls.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "input/sio.h"

// The decoder hands out copies: a state snapshot, which both the register report and the movie
// report use, and a range of events for the trace. The trace first limits the requested range to
// what the 4096-event history can still hold, copies the events into a temporary array, and sizes
// the reply by the number it actually got. The movie report adds the skip configuration and
// figures from the CD-ROM and pad code, so one request shows the whole playback chain.
void cmd_mdec_state(int32_t id, const char*) {
  MdecDebugState m{};
  mdec_debug_get_state(&m);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
      "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
      "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
      "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
      "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
      id, m.command, m.expected_halfwords, m.input_count, m.output_size, m.output_pos, m.output_depth, m.output_signed,
      m.output_bit15, m.busy, m.input_full, m.enable_dma_in, m.enable_dma_out, m.last_status, m.decode_macroblocks,
      m.decode_blocks, m.decode_stop_reason, m.decode_input_pos, m.decode_input_end, m.dma_in_words, m.dma_out_words,
      m.dma_read_underflows, (unsigned long long)mdec_debug_get_event_total());
}

void cmd_mdec_trace(int32_t id, const char* line) {
  const uint64_t total = mdec_debug_get_event_total();
  // The history keeps 4096 events, so with total = 5000 the oldest one left is 904.
  const uint64_t oldest = total > 4096 ? total - 4096 : 0;
  char v[64];
  // Without seq_lo the listing starts 256 events before the end, at 4744 for total = 5000, or at 0
  // when there are fewer. Base 0 accepts decimal and 0x numbers.
  uint64_t lo = json_get_str(line, "seq_lo", v, sizeof v) ? std::strtoull(v, nullptr, 0) : (total > 256 ? total - 256 : 0);
  // A start that has already left the history is moved up to the oldest event, and the reply
  // prints the adjusted value.
  if (lo < oldest) lo = oldest;
  uint64_t hi = json_get_str(line, "seq_hi", v, sizeof v) ? std::strtoull(v, nullptr, 0) : total;
  if (hi > total) hi = total;
  int32_t count = debug_json_int(line, "count", 256, nullptr);
  // At least one event is requested even for a zero or negative count, so the array below is never
  // empty.
  count = count < 2 ? 1 : count > 4096 ? 4096 : count;
  MdecDebugEvent* ev = static_cast<MdecDebugEvent*>(std::calloc(size_t(count), sizeof(MdecDebugEvent)));
  if (!ev) {
    debug_server_send_error(id, "oom");
    return;
  }
  // c is the number of events copied, which may be less than count; the reply buffer and the loop
  // go by c.
  const uint32_t c = mdec_debug_copy_events(lo, hi, ev, uint32_t(count));
  DebugText t(size_t(c) * 384 + 256);
  if (!t.ok()) {
    // The event array is owned here and has to be released on this exit as well as after
    // formatting.
    std::free(ev);
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
        (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)lo, (unsigned long long)hi);
  // This decoder's event record holds sequence, kind and value only; the other fields of the listing print 0.
  static const char* const kinds[] = {"unknown",     "reset",       "ctrl_write",    "cmd_begin",
                                      "cmd_done",    "decode_done", "dma_in_start",  "dma_in_end",
                                      "dma_out_start", "dma_out_end", "output_drained", "read_underflow"};
  // Stopping 128 bytes under c * 384 keeps 384 bytes free for the last entry and the closing text.
  // For c = 0 the subtraction wraps, but k < c ends the loop before the bound is looked at.
  for (uint32_t k = 0; k < c && t.len < size_t(c) * 384 - 128; ++k) {
    const MdecDebugEvent& e = ev[k];
    // The table has names for kinds 0 to 11; the test keeps a higher kind from indexing past its
    // end.
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\",\"input_count\":%u,"
          "\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,\"blocks\":%u,"
          "\"stop_reason\":%u,\"underruns\":%u}",
          k ? "," : "", (unsigned long long)e.seq, 0u, e.kind <= 11 ? kinds[e.kind] : "unknown", e.value, 0u, 0u, 0u,
          0u, 0u, 0u, 0u, 0u, 0u);
  }
  t.add("],\"emitted\":%u}", c);
  // The events are already formatted into t, so the array can go before the reply is sent.
  std::free(ev);
  debug_server_send_line(t.buf);
}

void cmd_fmv_state(int32_t id, const char*) {
  int auto_skip = 0, total_table = 0, movie_id = 0, no_xa_hold = 0;
  // The path stays null if the configuration call sets none; the escape call below then gets
  // "(null)" as its substitute text.
  const char* path = nullptr;
  debug_get_fmv_config(&auto_skip, &total_table, &movie_id, &no_xa_hold, &path);
  char esc[1024];
  debug_json_escape(path, esc, sizeof esc, "(null)");
  MdecDebugState m{};
  mdec_debug_get_state(&m);
  // The table address and movie id are held as int and cast for the hex format, so -1 prints as
  // 0xFFFFFFFF. The pad value is cut to its low 16 bits to fit four hex digits.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
      "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
      "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,\"cd_dataready_fires\":%llu,"
      "\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
      id, esc, auto_skip, no_xa_hold, uint32_t(total_table), uint32_t(movie_id), mdec_get_decode_count(),
      m.decode_macroblocks, m.dma_out_words, cdrom_xa_stream_active(),
      (unsigned long long)cdrom_get_dataready_fires(), (unsigned long long)g_cdrom_deliver_count,
      unsigned(sio_get_pad_buttons() & 0xFFFFu));
}

void cmd_mdec_trace_clear(int32_t id, const char*) {
  mdec_debug_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
