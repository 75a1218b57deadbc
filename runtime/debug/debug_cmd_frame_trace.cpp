// The frame trace's export and the stereo pairs' report: `frame_trace` embeds the JSON or Chrome export of the ring,
// `stereo_stats` joins the pair statistics, the shed policy's figures, the renderer's published pair and the
// capture records kept since a dump was last armed. Main (guest) thread, inside debug_server_poll.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "debug/frame_trace.h"
#include "present/stereo.h"
#include "psx_mod_render.h"

// The export runs twice with the same record limit: the call with a null buffer yields the text's
// length, and the second call writes into a block of that length plus the terminator. Both failure
// paths return before there is a block to free.
void cmd_frame_trace(int32_t id, const char* line) {
  const int32_t max = debug_json_int(line, "max", 240, nullptr);
  char format[16];
  if (!json_get_str(line, "format", format, sizeof format)) std::strcpy(format, "json");
  // The match is exact and case-sensitive, so a missing or different word gets the plain JSON
  // export, while the reply echoes the word as it was asked for.
  const bool chrome = std::strcmp(format, "chrome") == 0;
  // A negative max would turn into a huge unsigned count, so -5 is passed on as 0; the reply still
  // shows -5.
  const uint32_t records = max <= 0 ? 0 : uint32_t(max);
  auto exporter = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
  const int len = exporter(nullptr, 0, records);
  if (len <= 0) {
    debug_server_send_error(id, "frame trace export failed");
    return;
  }
  char* text = static_cast<char*>(std::malloc(size_t(len) + 1));
  if (!text) {
    debug_server_send_error(id, "out of memory");
    return;
  }
  exporter(text, len + 1, records);
  char fmt_text[40];
  // The word comes from the request and lands inside a quoted JSON string, so a quote in it has to
  // be escaped first.
  debug_json_escape(format, fmt_text, sizeof fmt_text);
  // The trace is JSON already and goes in without quotes. The block may be freed only after this
  // call has read it.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,"
                        "\"missing\":%llu,\"format\":\"%s\",\"max\":%d,\"trace\":%s}",
                        id, psx_frame_trace_enabled(), psx_frame_trace_capacity(),
                        (unsigned long long)psx_frame_trace_committed(), (unsigned long long)psx_frame_trace_dropped(),
                        (unsigned long long)psx_frame_trace_missing(), fmt_text, max, text);
  std::free(text);
}

void cmd_stereo_stats(int32_t id, const char*) {
  // The records and the text built from them sit in static storage, not on the stack, so this
  // command must not run on two threads at once.
  static StereoCaptureRecord recs[100];
  const int n = gl_renderer_stereo_capture_records(recs, 100);
  // The capture array on its own: a record that would take it to 32766 bytes fails the whole reply.
  static char captures[32768];
  size_t len = 0;
  captures[len++] = '[';
  for (int i = 0; i < n; ++i) {
    const StereoCaptureRecord& r = recs[i];
    const int w = std::snprintf(captures + len, sizeof captures - len,
                                "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,"
                                "\"right_eye\":1,\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
                                i ? "," : "", (unsigned long long)r.pair_id, (unsigned long long)r.guest_cycle,
                                r.width, r.height, r.view[0][0], r.view[0][1], r.view[0][2], r.view[1][0],
                                r.view[1][1], r.view[1][2]);
    // snprintf returns the length it wanted even when it cut the text, so this test must come
    // before len moves. The largest len that passes is 32765: the bracket then takes index 32765
    // and the terminator 32766, within the 32768 bytes.
    if (w < 0 || len + size_t(w) >= 32766) {
      debug_server_send_error(id, "capture metadata response overflow");
      return;
    }
    len += size_t(w);
  }
  // With no records the loop is skipped and this completes an empty array.
  captures[len++] = ']';
  captures[len] = 0;

  RenderStereoStats s;
  render_stereo_get_stats(&s);
  StereoDiag d;
  gl_renderer_stereo_diag(&d);
  char failure[256], failed_reason[256];
  debug_json_escape(s.last_failure, failure, sizeof failure);
  debug_json_escape(s.last_failed_reason, failed_reason, sizeof failed_reason);
  // The arguments must follow the format in order and type, hence the casts for %llu. The eye
  // hashes go out as hex strings because many JSON readers hold numbers as doubles, which lose
  // digits above 2^53.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
      "\"status\":%u,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%llu],"
      "\"eye_hashes\":[\"%016llx\",\"%016llx\"],\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,"
      "\"last_failure\":\"%s\",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,\"last_failed_reason\":\"%s\","
      "\"retained_pair_id\":%llu,\"shedding\":%d,\"shed_streak\":%llu,\"shed_streak_ms\":%u,"
      "\"shed_streak_max\":%llu,\"stale_frames\":%llu,\"budget_resets\":%llu,\"budget_ms\":%.3f,"
      "\"budget_source\":%u,\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,\"checkpoint_ram_bytes\":%llu,"
      "\"last_pair_age_ms\":%llu,\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,\"published\":{\"valid\":%u,"
      "\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"staged_mask\":%u,\"mode\":%u,"
      "\"presents\":%llu},\"captures\":%s}",
      id, (unsigned long long)s.attempts, (unsigned long long)s.pairs, (unsigned long long)s.refused,
      (unsigned long long)s.failed, (unsigned long long)s.shed, unsigned(psx_mod_render_stereo_status()),
      (unsigned long long)s.last_pair_id, (unsigned long long)s.last_guest_cycle,
      (unsigned long long)s.eye_cycles[0], (unsigned long long)s.eye_cycles[1],
      (unsigned long long)s.eye_hashes[0], (unsigned long long)s.eye_hashes[1], s.eye_view[0][0], s.eye_view[0][1],
      s.eye_view[0][2], s.eye_view[1][0], s.eye_view[1][1], s.eye_view[1][2], s.last_eye, failure,
      (unsigned long long)s.last_failed_attempt, s.last_failed_eye, failed_reason,
      (unsigned long long)s.retained_pair_id, s.shedding, (unsigned long long)s.shed_streak, s.shed_streak_ms,
      (unsigned long long)s.shed_streak_max, (unsigned long long)s.stale_frames,
      (unsigned long long)s.budget_resets, s.budget_ms, s.budget_source, (unsigned long long)s.checkpoint_saves,
      (unsigned long long)s.checkpoint_reuses, (unsigned long long)s.checkpoint_ram_bytes,
      (unsigned long long)s.last_pair_age_ms, s.last_pair_ms, s.avg_pair_ms, d.valid,
      (unsigned long long)d.pair_id, (unsigned long long)d.guest_cycle, d.width, d.height, d.staged_mask, d.mode,
      (unsigned long long)d.presents, captures);
}
