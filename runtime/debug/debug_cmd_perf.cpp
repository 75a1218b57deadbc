// The debug server's `perf` command: the present cadence of the video telemetry over a window, with an optional
// reset of its intervals. Main (guest) thread, from the server's poll.
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "host/video_telemetry.h"

void cmd_perf(int32_t id, const char* line) {
  const int32_t window_ms = debug_json_int(line, "window_ms", 0, nullptr);
  const int32_t reset = debug_json_int(line, "reset", 0, nullptr);
  char members[512];
  psx_video_telemetry_cadence_json(window_ms, reset, members, int(sizeof members));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}
