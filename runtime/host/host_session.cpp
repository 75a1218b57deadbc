// Phases G and H of start-up: the run's choices, the video configuration and the devices and window (G), then the
// guest's run to its end (H). Main thread.
#include "debug/crash_trace.h"
#include "host/host_frame.h"
#include "host/host_frontend2.h"
#include "host/host_session.h"
#include "host/host_startup.h"
#include "host/host_video.h"
#include "state/savestate.h"

#include <cinttypes>
#include <cstdio>

namespace {
uint64_t s_frames_limit = 0;
std::string s_screenshot_path;
std::vector<std::pair<uint64_t, int>> s_save_state_at;
}  // namespace

uint64_t host_frames_limit() { return s_frames_limit; }
const std::string& host_screenshot_path() { return s_screenshot_path; }

void host_frame_savestate_requests(uint64_t frame) {
  for (const auto& [at, slot] : s_save_state_at)
    if (at == frame && !savestate_request_save(slot))
      std::fprintf(stderr, "tovrik: --save-state-at %" PRIu64 ":%d could not be queued\n", at, slot);
}

int host_session_start(HostStartup& ctx) {
  s_frames_limit = ctx.frames;
  s_screenshot_path = ctx.screenshot_path;
  s_save_state_at = ctx.save_state_at;
  // From here on the render and present threads may run: a signal's exit must be made on this thread.
  psx_crash_trace_set_soft_exit_hook(host_soft_exit_ask);
  int rc = host_run_choice(ctx);
  if (rc == kHostContinue) rc = host_video_start(ctx);
  if (rc == kHostContinue) rc = host_devices_start(ctx);
  return rc;
}

int host_session_run(HostStartup& ctx) { return host_guest_run(ctx); }
