// The render-pass statistics, and the dump commands of render passes and stereo pairs: a client arms the renderer
// to write the next images as PNG files into a folder. The folder passes the folder rule for client-named paths first (the working folder, others
// only with the command-line opt-in) and must exist: the renderer writes its fixed names into it and makes none.
// Main (guest) thread, inside debug_server_poll.
#include <string>

#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "present/render_pass_gl.h"
#include "present/render_pass_internal.h"
#include "present/stereo.h"

namespace {

constexpr char kNoFolder[] = "dump folder does not exist";

// Reads `path` (at most 399 characters) and applies the folder rule to the folder itself; null with the error sent.
bool dump_folder(int32_t id, const char* line, char* folder, int size) {
  char path[512];
  if (!json_get_str(line, "path", path, sizeof path)) {
    debug_server_send_error(id, "missing path");
    return false;
  }
  const std::string s = path;
  if (s.empty() || s.size() > 399) {
    debug_server_send_error(id, "path must be 1..399 characters");
    return false;
  }
  // A trailing separator makes the rule look at the folder as the place a file would go.
  const std::string probe = s.back() == '/' ? s : s + "/";
  const char* err = nullptr;
  if (!debug_path_allowed(probe.c_str(), kNoFolder, &err, nullptr)) {
    debug_server_send_error(id, err);
    return false;
  }
  std::snprintf(folder, size_t(size), "%s", path);
  return true;
}

}  // namespace

void cmd_stereo_dump(int32_t id, const char* line) {
  char folder[400];
  if (!dump_folder(id, line, folder, sizeof folder)) return;
  const int32_t count = debug_json_int(line, "count", 1, nullptr);
  if (count < 1 || count > 100) {
    debug_server_send_error(id, "count must be 1..100");
    return;
  }
  gl_renderer_stereo_dump_arm(folder, count);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void cmd_render_pass_dump(int32_t id, const char* line) {
  char folder[400];
  if (!dump_folder(id, line, folder, sizeof folder)) return;
  const int32_t count = debug_json_int(line, "count", 1, nullptr);
  gl_renderer_pass_dump_arm(folder, count);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void cmd_render_pass_stats(int32_t id, const char*) {
  static char body[16384];  // the reply runs to a few kilobytes with an escaped abort detail
  if (render_pass_stats_json(body, sizeof body) < 0) {
    debug_server_send_error(id, "statistics too long");
    return;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, body);
}
