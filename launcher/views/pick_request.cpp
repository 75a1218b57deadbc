// Pick requests: every path a page asks for goes through ui_pick, which asks the launcher core's desktop dialog
// and falls back to the built-in browser when no desktop dialog can run. Main thread, inside the frame loop.
#include "pick_request.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtin_picker.h"
#include "launcher_bios.h"
#include "launcher_picker.h"

// Turns a request for a path into an answer through its callback. The helpers further down fill a
// PickRequest and, apart from rom_pick_request, hand it to ui_pick, which tries the desktop dialog
// first. A dialog result of 1 or 0 is answered before ui_pick returns; any other result, or having
// no dialog, moves the whole request to the built-in browser. A path from the dialog lives in the
// shared g_pick_buf, so the next dialog overwrites it.
char g_pick_buf[512];
bool g_native_picker_failed = false;

namespace {

bool is_regular_file(const char* path) {
  struct stat st;
  return path && *path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

const char* or_null(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

// Copies the texts, so the request does not depend on the caller's array when the browser answers
// in a later frame. A null list or a count of 0 or less gives an empty result.
std::vector<std::string> non_null(const char* const* list, int count) {
  std::vector<std::string> out;
  for (int i = 0; list && i < count; ++i)
    if (list[i]) out.emplace_back(list[i]);
  return out;
}

void call(PickRequest& req, const char* path) {
  if (req.on_done) req.on_done(path);
}

}  // namespace

void ui_pick(LauncherModel* m, PickRequest req) {
  if (!launcher_native_file_picker_available()) {
    open_builtin_picker(m, std::move(req));
    return;
  }
  // These pointers borrow from req.patterns, so req must not be moved until the dialog call has
  // returned.
  std::vector<const char*> patterns;
  for (const std::string& p : req.patterns) patterns.push_back(p.c_str());
  const char* title = or_null(req.title);
  const char* label = or_null(req.filter_label);
  const int count = int(patterns.size());
  // Stays -1 for an unknown kind, which then goes to the browser just as a dialog error does.
  int r = -1;
  switch (req.kind) {
    case 2: r = launcher_try_pick_folder_in(title, or_null(req.start_path), g_pick_buf, sizeof g_pick_buf); break;
    case 1: r = launcher_try_pick_save_file(title, patterns.data(), count, label, g_pick_buf, sizeof g_pick_buf); break;
    case 0: r = launcher_try_pick_file(title, patterns.data(), count, label, g_pick_buf, sizeof g_pick_buf); break;
    default: break;
  }
  if (r == 1) {
    // The dialog cuts its answer to the buffer, and a cut path names some other file: an answer that reaches the
    // last byte cannot be told from a cut one.
    const size_t n = std::strlen(g_pick_buf);
    // With the 512-byte buffer a length of 510 passes and 511 is refused.
    if (n >= sizeof g_pick_buf - 1) {
      std::fprintf(stderr, "[rui] the chosen path is %zu bytes or longer; paths of at most %zu bytes can be used\n",
                   n, sizeof g_pick_buf - 2);
      call(req, nullptr);
      return;
    }
    call(req, g_pick_buf);
    return;
  }
  if (r == 0) {
    call(req, nullptr);
    return;
  }
  // A desktop without a dialog returned earlier and leaves this flag alone.
  g_native_picker_failed = true;
  open_builtin_picker(m, std::move(req));
}

void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* filter_label,
                  std::function<void(const char*)> on_done) {
  PickRequest req;
  req.kind = 0;
  req.title = title ? title : "";
  req.patterns = std::move(patterns);
  req.filter_label = filter_label ? filter_label : "";
  req.on_done = std::move(on_done);
  ui_pick(m, std::move(req));
}

void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> on_done) {
  PickRequest req;
  req.kind = 2;
  req.title = title ? title : "";
  req.on_done = std::move(on_done);
  ui_pick(m, std::move(req));
}

PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* filter_label, bool embedded) {
  PickRequest req;
  req.kind = 0;
  req.title = title && *title ? title : "Select game file";
  req.patterns = non_null(patterns, count);
  req.filter_label = filter_label ? filter_label : "";
  const char* hint = std::getenv("RECOMP_DISC_HINT");
  // A rom_path that is empty, gone or a folder falls through to the hint; when both fail,
  // start_path stays empty.
  if (m && is_regular_file(m->rom_path))
    req.start_path = m->rom_path;
  else if (is_regular_file(hint))
    req.start_path = hint;
  req.embedded = embedded;
  return req;
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* filter_label, bool embedded) {
  PickRequest req = rom_pick_request(m, title, patterns, count, filter_label, embedded);
  // The callback keeps the bare model pointer and may run frames later, so the model must outlive
  // the request. A cancel leaves the disc as it was.
  req.on_done = [m](const char* path) {
    if (path) launcher_model_set_rom(m, path);
  };
  ui_pick(m, std::move(req));
}

void request_bios_picker(LauncherModel* m, const char* title, bool embedded) {
  PickRequest req;
  req.kind = 0;
  req.title = title && *title ? title : "Select BIOS file";
  if (m && m->bios_patterns && m->bios_pattern_count > 0) {
    req.patterns = non_null(m->bios_patterns, m->bios_pattern_count);
    req.filter_label = m->bios_filter_label ? m->bios_filter_label : "BIOS image";
  } else {
    req.patterns = {"*.bin", "*.rom"};
    req.filter_label = "BIOS image (.bin .rom)";
  }
  // Unlike the game image, the BIOS path is passed on without a test that the file exists.
  if (m && m->settings.bios_path[0]) req.start_path = m->settings.bios_path;
  req.embedded = embedded;
  req.on_done = [m](const char* path) {
    if (path) launcher_model_request_bios_path(m, path);
  };
  ui_pick(m, std::move(req));
}
