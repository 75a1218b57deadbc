// CD-ROM inspection commands: CD audio mixing, the controller snapshot, the last delivered sector, the sector,
// command and register-trace rings with their clears; and the loading diagnostics: the CD-ROM DMA read log, the
// instant-loading divisor and read bursts, the timing statistics, interrupt overwrites, the turbo-load switches
// and the loading-transition log. Main (guest) thread, inside debug_server_poll; they only read, apart from the
// ring clears, the divisor and the two turbo switches.
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/audio_host.h"
#include "cdrom_spu/cdrom.h"
#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "host/host_values.h"
#include "host/video_telemetry.h"

namespace {

// These must equal the sizes of the rings in the CD-ROM module, because the dump commands look a
// record up at its sequence number modulo the size. With another size they would look in the wrong
// slots.
constexpr uint64_t kTraceRing = 65536, kCommandRing = 8192, kSectorRing = 8192;

// Zero and negative requests give 1, and callers depend on that: cmd_cdrom_trace_dump computes
// count * 640 - 384 unsigned, which would wrap to a huge limit for a count of 0.
int32_t clamp_count(int32_t v, int32_t hi) { return v < 2 ? 1 : v > hi ? hi : v; }

// Inclusive at both ends, with a negative bound leaving its side open: lo 100 and hi -1 accept
// frame 100 and later ones. The sign is tested before the cast, since -1 as unsigned would be
// 4294967295.
bool frame_in(uint32_t frame, int32_t lo, int32_t hi) {
  return !(lo >= 0 && frame < uint32_t(lo)) && !(hi >= 0 && frame > uint32_t(hi));
}

// All or nothing: if the digits and the terminator do not fit, the text stays as it was instead of
// being cut short. 128 bytes need 257 characters of room. The digits bypass DebugText::add, so
// this function keeps t.len and the terminator right for the next add.
void add_hex(DebugText& t, const uint8_t* bytes, uint32_t n) {
  static const char hexd[] = "0123456789abcdef";
  if (!t.buf || t.len + size_t(n) * 2 + 1 > t.cap) return;
  for (uint32_t k = 0; k < n; ++k) {
    t.buf[t.len++] = hexd[bytes[k] >> 4];
    t.buf[t.len++] = hexd[bytes[k] & 15];
  }
  t.buf[t.len] = 0;
}

const char* command_kind(char k) { return k == 'C' ? "exec" : k == 'Q' ? "queued" : "unknown"; }

// The case of the letter matters: 'S' is a sector and 's' a skipped one, 'F' a fired interrupt and
// 'f' a masked one, while 'D' and 'd' are unrelated, DMA and a CD-DA sector.
const char* trace_kind(char k) {
  switch (k) {
  case 'R': return "read";
  case 'W': return "write";
  case 'C': return "cmd";
  case 'D': return "dma";
  case 'I': return "set_irq";
  case 'F': return "fire_irq";
  case 'f': return "irq_masked";
  case 'P': return "int1_lost";
  case 'N': return "init";
  case 'O': return "overwrite";
  case 'S': return "sector";
  case 's': return "sector_skip";
  case 'A': return "xa_audio";
  case 'a': return "xa_skip";
  case 'd': return "cdda_sector";
  case 'X': return "xa_unsupported";
  default: return "unknown";
  }
}

// Leaves the entries list open. The caller appends its records and must then close the list and
// the object, which the dump commands do together with the emitted count.
void send_ring_head(DebugText& t, int32_t id, DebugRingWindow w) {
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)w.total,
        (unsigned long long)w.oldest);
}

}  // namespace

// ---- CD-ROM controller ---------------------------------------------------------------------------------------------
void cmd_cd_audio_state(int32_t id, const char*) {
  uint8_t vol[4] = {0, 0, 0, 0}, file = 0, channel = 0, coding = 0;
  int32_t active = 0;
  cdrom_audio_debug(vol, &file, &channel, &coding, &active);
  // Stereo and rate are decoded from the coding byte: bit 0 means stereo, and bit 2 or 3 set means
  // 18900 Hz instead of 37800. Coding 0x05 gives stereo at 18900, 0x00 gives mono at 37800.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"vol_ll\":%u,\"vol_lr\":%u,\"vol_rl\":%u,\"vol_rr\":%u,\"xa_active\":%d,\"xa_file\":%u,"
      "\"xa_channel\":%u,\"xa_coding\":\"0x%02X\",\"xa_stereo\":%d,\"xa_rate\":%d}",
      id, vol[0], vol[1], vol[2], vol[3], int(active), file, channel, coding, coding & 1, (coding & 0x0C) ? 18900 : 37800);
}

void cmd_cdrom_state(int32_t id, const char*) {
  CdromDebugSnapshot s{};
  // The whole reply is built from this one copy, so its values belong to the same moment.
  cdrom_debug_snapshot(&s);
  // Several keys differ from the fields behind them: sector_available is fifo_unread, the pending
  // delay is pending_cycles_left and the pending phase is pending_armed. read_hold_cycles and
  // read_hold_events are constant 0. When adding a key, keep the argument list in the order of the
  // format.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
      "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,"
      "\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%d,"
      "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%llu,"
      "\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,"
      "\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,\"ring_dropped\":%llu,"
      "\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],"
      "\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
      "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"i_stat\":\"0x%08X\"}",
      id, (unsigned long long)s.trace_seq, int(s.has_disc), s.index_reg, s.stat_reg, s.request_reg, s.irq_enable,
      s.irq_flag, s.mode_reg, s.param_count, s.response_read, s.response_count, int(s.fifo_unread), s.fifo_position,
      s.fifo_size, s.reading, s.read_min, s.read_sec, s.read_sect, s.read_cmd, s.read_delay, 0ull, 0ull,
      (unsigned long long)s.int1_pended, (unsigned long long)s.int1_lost, unsigned(s.pending_dataready),
      (unsigned long long)s.accel_consumer_waits, (unsigned long long)s.accel_consumer_wait_cycles,
      (unsigned long long)s.ring_starvations, (unsigned long long)s.ring_dropped, s.filter_file, s.filter_channel,
      s.cd_muted, s.seek_min, s.seek_sec, s.seek_sect, s.pending_command, s.pending_active,
      int(s.pending_cycles_left), s.pending_armed, s.last_sector_lba, s.last_sector_size, s.last_sector_frame,
      s.last_sector_mode, s.last_sector_have_raw, s.i_stat);
}

void cmd_cdrom_sector_dump(int32_t id, const char* line) {
  int32_t offset = debug_json_int(line, "offset", 0, nullptr);
  if (offset < 0) offset = 0;
  int32_t len = debug_json_int(line, "len", 128, nullptr);
  // The upper limit is the size of the bytes array below, so the copy has room for the longest
  // request; change the two together.
  len = len < 1 ? 1 : len > 2340 ? 2340 : len;
  uint8_t bytes[2340];
  CdromLastSectorInfo info{};
  // n is the number of bytes actually copied. The reply gives n as len, not the length asked for,
  // so it agrees with the hex text.
  const uint32_t n = cdrom_debug_copy_last_sector(uint32_t(offset), uint32_t(len), bytes, &info);
  // Two digits a byte, plus 512 for the text around them. If this were too small, add_hex would
  // leave the bytes out without an error.
  DebugText t(size_t(n) * 2 + 512);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,"
        "\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%u,\"hex\":\"",
        id, info.fifo_unread ? 1 : 0, info.fifo_position, info.fifo_size, info.last_sector_lba, info.last_sector_size,
        info.last_sector_frame, info.last_sector_mode, info.last_sector_have_raw, offset, n);
  add_hex(t, bytes, n);
  t.add("\"}");
  debug_server_send_line(t.buf);
}

void cmd_cdrom_sector_history(int32_t id, const char* line) {
  const int32_t count = clamp_count(debug_json_int(line, "count", 64, nullptr), 8192);
  char lba_text[32];
  // Whether the key was given is kept apart from its value, so that LBA 0 can be asked for.
  // Without the key, sectors are listed whatever their LBA.
  const bool by_lba = json_get_str(line, "lba", lba_text, sizeof lba_text) != nullptr;
  // Read as hexadecimal, although the reply prints lba in decimal: a request for 150 selects the
  // sector shown as 336.
  const int32_t lba = by_lba ? int32_t(std::strtol(lba_text, nullptr, 16)) : 0;
  const CdromSectorRecord* ring = nullptr;
  // The getter returns the running total and sets ring; debug_ring_window turns the total and the
  // ring size into the range of sequence numbers still held.
  const DebugRingWindow w = debug_ring_window(cdrom_debug_get_sector_history(&ring), kSectorRing);
  // Reserves 760 bytes a record. The listing gets size - 760 as its limit, so one more record's
  // share is free when the text reaches it. For 64 records the two values are 48896 and 48136.
  const size_t size = size_t(count) * 760 + 256;
  DebugText t(size);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  send_ring_head(t, id, w);
  const int emitted =
      debug_ring_list(t, w.oldest, w.total, true, size - 760, uint64_t(count), [&](uint64_t seq, const char* sep) {
        const CdromSectorRecord& r = ring[seq % kSectorRing];
        // A slot whose stored number differs from the one looked up does not hold the wanted
        // record and is skipped.
        if (r.seq != seq || (by_lba && r.lba != lba)) return false;
        // At most 128 bytes are printed, and bytes_len gives this number rather than captured, so
        // it matches the hex text: 128 bytes, 256 digits.
        const uint32_t kept = r.captured < 128 ? r.captured : 128;
        t.add("%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
              "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
              "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
              "\"bytes_len\":%u,\"hex\":\"",
              sep, (unsigned long long)r.seq, r.lba, r.size, r.frame, r.mode_reg, r.have_raw, r.raw_mode,
              r.subheader[0], r.subheader[1], r.subheader[2], r.subheader[3], r.delivered, r.xa_decoded, r.xa_audio,
              kept);
        add_hex(t, r.bytes, kept);
        t.add("\"}");
        return true;
      });
  t.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(t.buf);
}

void cmd_cdrom_sector_history_clear(int32_t id, const char*) {
  cdrom_debug_clear_sector_history();
  send_ok(id);
}

void cmd_cdrom_command_history(int32_t id, const char* line) {
  const int32_t count = clamp_count(debug_json_int(line, "count", 128, nullptr), 8192);
  const int32_t frame_lo = debug_json_int(line, "frame_lo", -1, nullptr);
  const int32_t frame_hi = debug_json_int(line, "frame_hi", -1, nullptr);
  const CdromCommandRecord* ring = nullptr;
  const DebugRingWindow w = debug_ring_window(cdrom_debug_get_command_history(&ring), kCommandRing);
  const size_t size = size_t(count) * 800 + 256;
  DebugText t(size);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  send_ring_head(t, id, w);
  // The whole window from the oldest record on is offered, so the frame filter can reach each
  // record still held and not just the latest count of them.
  const int emitted =
      debug_ring_list(t, w.oldest, w.total, true, size - 800, uint64_t(count), [&](uint64_t seq, const char* sep) {
        const CdromCommandRecord& r = ring[seq % kCommandRing];
        if (r.seq != seq || !frame_in(r.frame, frame_lo, frame_hi)) return false;
        t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
              "\"params\":[",
              sep, (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame, command_kind(r.kind), r.command,
              r.param_count);
        // param_count is printed as recorded, but the loop stops at 16 to stay within the bytes
        // read from params, so a larger count comes with 16 values.
        for (uint32_t k = 0; k < r.param_count && k < 16; ++k) t.add("%s\"0x%02X\"", k ? "," : "", r.params[k]);
        t.add("],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
              "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
              "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
              "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":[",
              r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.seek[0], r.seek[1], r.seek[2],
              r.read_msf[0], r.read_msf[1], r.read_msf[2], r.read_cmd, r.reading, r.pending_command, r.pending_active,
              r.queued_command, r.queued, r.func_addr, r.last_store_pc, r.i_stat);
        // The reply has no key for the response length; the length of this list, at most 16, is
        // what tells it.
        for (uint32_t k = 0; k < r.response_count && k < 16; ++k) t.add("%s\"0x%02X\"", k ? "," : "", r.response[k]);
        t.add("]}");
        return true;
      });
  t.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(t.buf);
}

void cmd_cdrom_command_history_clear(int32_t id, const char*) {
  cdrom_debug_clear_command_history();
  send_ok(id);
}

void cmd_cdrom_trace_dump(int32_t id, const char* line) {
  const int32_t count = clamp_count(debug_json_int(line, "count", 256, nullptr), 65536);
  const int32_t frame_lo = debug_json_int(line, "frame_lo", -1, nullptr);
  const int32_t frame_hi = debug_json_int(line, "frame_hi", -1, nullptr);
  const CdromTraceRecord* ring = nullptr;
  const DebugRingWindow w = debug_ring_window(cdrom_debug_get_trace(&ring), kTraceRing);
  // The limit passed below, count * 640 - 384, is this size less 640, one record's share. For 256
  // records the two values are 164096 and 163456; change both expressions together.
  DebugText t(size_t(count) * 640 + 256);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  send_ring_head(t, id, w);
  // Unlike in the sector and command histories, the start is derived from count before the filter
  // runs. The frame bounds therefore choose only among records from that start on, and reaching an
  // older frame can take a larger count.
  const int emitted =
      debug_ring_list(t, debug_ring_newest_first(w, uint64_t(count)), w.total, false, size_t(count) * 640 - 384,
                      uint64_t(count), [&](uint64_t seq, const char* sep) {
                        const CdromTraceRecord& r = ring[seq % kTraceRing];
                        if (r.seq != seq || !frame_in(r.frame, frame_lo, frame_hi)) return false;
                        t.add("%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,"
                              "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,"
                              "\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\","
                              "\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,"
                              "\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,\"sector_size\":%d,"
                              "\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
                              "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                              sep, (unsigned long long)r.seq, trace_kind(r.kind), r.a, r.b, r.width, r.func_addr,
                              r.last_store_pc, r.frame, r.i_stat, r.index_reg, r.stat_reg, r.request_reg,
                              r.irq_enable, r.irq_flag, r.mode_reg, r.param_count, r.response_read, r.response_count,
                              r.fifo_unread, r.fifo_position, r.fifo_size, r.pending_command, r.pending_active,
                              int(r.pending_cycles_left), r.reading, r.read_cmd, r.read_delay);
                        return true;
                      });
  t.add("],\"emitted\":%d}", emitted);
  debug_server_send_line(t.buf);
}

void cmd_cdrom_trace_clear(int32_t id, const char*) {
  cdrom_debug_clear_trace();
  send_ok(id);
}

// ---- Loading diagnostics and turbo loads ------------------------------------------------------------------------------
void cmd_cd_read_log(int32_t id, const char* line) {
  const int32_t tail = debug_json_int(line, "tail", 256, nullptr);
  const int32_t lba_lo = debug_json_int(line, "lba_lo", -1, nullptr);
  const int32_t lba_hi = debug_json_int(line, "lba_hi", -1, nullptr);
  const int32_t max_entries = debug_json_int(line, "max_entries", 65536, nullptr);
  const uint32_t total = cd_dma_log_get_total();
  // A negative tail becomes a huge unsigned number and so asks for the whole log, up to the cap
  // below: total 100 with tail -1 gives 100. A tail of 0 gives an empty list. k does not exceed
  // total, so total - k cannot wrap.
  uint32_t k = total < uint32_t(tail) ? total : uint32_t(tail);
  if (k > 65536) k = 65536;
  // The reply goes out in pieces, so no buffer has to be reserved for it. count is the number of
  // log positions examined; the filters and max_entries can leave fewer entries.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, int(k));
  int32_t written = 0;
  for (uint32_t i = total - k; i < total; ++i) {
    // Starts at -1 so that a position the getter leaves untouched is passed over by the sign test
    // below.
    int32_t lba = -1;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(i, &lba, &dest, &size);
    if (lba < 0) continue;
    // Tested before an entry is sent, so a max_entries of 0 or less yields an empty list.
    if (written >= max_entries) break;
    // Both bounds are inclusive, and the default -1 opens either side: lba_lo then lies below each
    // lba that gets here, and lba_hi cast to unsigned becomes 4294967295.
    if (lba < lba_lo || uint32_t(lba) > uint32_t(lba_hi)) continue;
    debug_server_send_fmt("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", written ? "," : "", lba, dest, size);
    ++written;
  }
  debug_server_send_line("]}\n");
}

void cmd_cdrom_instant_rate(int32_t id, const char* line) {
  const int32_t n = debug_json_int(line, "n", 0, nullptr);
  // Without a positive n the command is a plain query. The reply reads the value back through the
  // getter, so it shows what is in force and not what was asked for.
  if (n > 0) cdrom_set_instant_rate(n);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_get_instant_rate());
}

void cmd_cd_overwrite(int32_t id, const char*) {
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u},"
      "\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
      id, g_cd_overwrite_count, unsigned(g_cd_overwrite_first_prev), unsigned(g_cd_overwrite_first_new),
      g_cd_overwrite_first_frame, unsigned(g_cd_overwrite_last_prev), unsigned(g_cd_overwrite_last_new),
      g_cd_overwrite_last_frame);
}

void cmd_cdrom_bursts(int32_t id, const char* line) {
  // 128 is the length of the array below; the clamp keeps the count handed to cdrom_get_bursts
  // within it.
  const int32_t count = clamp_count(debug_json_int(line, "count", 32, nullptr), 128);
  CdromBurst bursts[128];
  const uint32_t n = cdrom_get_bursts(bursts, uint32_t(count));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                        cdrom_get_burst_total(), cdrom_get_instant_rate());
  for (uint32_t k = 0; k < n; ++k) {
    const CdromBurst& b = bursts[k];
    // frames counts both ends, so a burst from frame 100 to 104 lasts 5. ms is the difference of
    // two ticks, so a burst within a single tick shows 0 ms but 1 frame.
    debug_server_send_fmt("%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,"
                          "\"rate\":%u,\"divisor\":%u}",
                          k ? "," : "", b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
                          (unsigned long long)(b.last_tick_ms - b.first_tick_ms), b.sectors, b.rate, b.divisor);
  }
  debug_server_send_line("]}\n");
}

void cmd_cdrom_timing(int32_t id, const char* line) {
  // The reset comes before the statistics are read, so the reply already shows them after it. A
  // value other than 1 does not reset.
  if (debug_json_int(line, "reset", 0, nullptr) == 1) cdrom_timing_reset();
  char members[2048];
  if (!cdrom_timing_stats_json(members, sizeof members)) members[0] = 0;
  // members is spliced into the object as it is, so cdrom_timing_stats_json has to write bare key
  // and value pairs without outer braces.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, members);
}

void cmd_turbo_loads(int32_t id, const char* line) {
  const int32_t n = debug_json_int(line, "n", -1, nullptr);
  // Only 0 and 1 change the switch. The default -1, like other numbers, leaves it alone, so a
  // request without n is a query.
  if (n == 0 || n == 1) g_turbo_loads_enabled = uint8_t(n);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}\n", id,
      int(g_turbo_loads_enabled), cdrom_load_in_progress(), fntrace_is_game_started(),
      (unsigned long long)g_turbo_loads_frames);
}

void cmd_turbo_audio_sink(int32_t id, const char* line) {
  const int32_t n = debug_json_int(line, "n", -1, nullptr);
  // Follows the same convention as cmd_turbo_loads. enabled is the switch set here; active is a
  // separate state that this command just reports.
  if (n == 0 || n == 1) g_turbo_audio_sink_enabled = uint8_t(n);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                        int(g_turbo_audio_sink_enabled), int(g_turbo_audio_sink_active),
                        (unsigned long long)g_turbo_audio_sink_frames);
}

void cmd_load_transitions(int32_t id, const char* line) {
  const int32_t count = clamp_count(debug_json_int(line, "count", 128, nullptr), 512);
  const uint64_t total = load_transition_total();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (unsigned long long)total);
  // Limited to total so that the start of the loop cannot wrap: total 1000 with count 128 covers
  // 872 to 999, and total 5 covers 0 to 4.
  const uint64_t n = total < uint64_t(count) ? total : uint64_t(count);
  int written = 0;
  for (uint64_t seq = total - n; seq < total; ++seq) {
    DebugLoadTransition r{};
    // Numbers the log cannot supply are skipped. The comma depends on written and not on seq, so
    // skipping the first edge does not leave a leading comma.
    if (!load_transition_get(seq, &r)) continue;
    debug_server_send_fmt("%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,"
                          "\"load_run\":%u}",
                          written ? "," : "", (unsigned long long)seq, r.frame, r.host_ms, r.read, r.load, r.turbo,
                          unsigned(r.load_run));
    ++written;
  }
  // Closes the list and the object opened by the first send, and is needed even when no edge was
  // written.
  debug_server_send_line("]}\n");
}
