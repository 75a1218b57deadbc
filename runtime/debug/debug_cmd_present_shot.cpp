// The present-shot commands: a client stages the next presented frame as a PNG file (the presenter writes it
// later, through the host's mailbox) and then reads the mailbox's sequence number and last result. The path passes
// the folder rule for client-named files here, before the mailbox: the writer takes paths as given. A staged shot
// keeps the next present from being skipped, so an unchanged display is still shot. Main (guest)
// thread, inside debug_server_poll; the mailbox has its own lock.
#include <cstring>

#include "debug/debug_host_hook_calls.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "present/present_entries.h"

namespace {
const char kUnavailable[] = "present_shot unavailable (headless, or the Vulkan backend which has no present readback)";
}  // namespace

void cmd_present_shot(int32_t id, const char* line) {
  // Read wider than the mailbox's slot, so a path it cannot hold whole is refused there rather than cut here.
  char path[1024];
  if (!json_get_str(line, "path", path, sizeof path)) std::strcpy(path, "psx_present_shot.png");
  const char* err = nullptr;
  bool folder_missing = false;
  if (!debug_path_allowed(path, kUnavailable, &err, &folder_missing)) {
    debug_server_send_error(id, err);
    return;
  }
  const uint32_t seq = present_shot_seq();
  if (!present_shot_request(path)) {
    debug_server_send_error(id, kUnavailable);
    return;
  }
  gl_renderer_present_force_next();
  char echoed[1100];
  debug_json_escape(path, echoed, sizeof echoed);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"staged\":true,\"seq\":%d}", id, echoed, int(seq));
}

void cmd_present_shot_seq(int32_t id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%d,\"wrote\":%d}", id, int(present_shot_seq()),
                        present_shot_ok());
}
