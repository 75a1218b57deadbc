// Dialogs through zenity (see plat_dialog.h), started with plat_process_start. Any thread.
#include "platform/plat_dialog.h"

#include <algorithm>
#include <cstdlib>

#include "platform/plat_process.h"

namespace {

// Only the bytes a to z change, whatever the locale, so the bytes of multi-byte UTF-8 characters
// in a pattern pass through untouched.
std::string ascii_upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A variable that is set but empty counts as unset.
bool env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

bool plat_dialog_available() {
  return (env_nonempty("DISPLAY") || env_nonempty("WAYLAND_DISPLAY")) && !plat_find_program("zenity").empty();
}

std::string zenity_filter(const std::string& label, const std::string& patterns) {
  std::vector<std::string> globs;
  size_t at = 0;
  // For "*.bin;*.cue" (11 characters) `at` goes 0, 6, 12: the last pattern ends at the string's
  // size, and the step past it ends the loop.
  while (at <= patterns.size()) {
    size_t end = patterns.find(';', at);
    if (end == std::string::npos) end = patterns.size();
    std::string g = patterns.substr(at, end - at);
    at = end + 1;
    if (g.empty()) continue;
    if (g == "*.*") g.resize(1);  // "*": every name
    // "*.bin" adds "*.bin" and "*.BIN"; "*" equals its upper-case form, so the search keeps one.
    for (const std::string& v : {g, ascii_upper(g)})
      if (std::find(globs.begin(), globs.end(), v) == globs.end()) globs.push_back(v);
  }
  std::string joined;
  for (const std::string& g : globs) joined += (joined.empty() ? "" : " ") + g;
  return "--file-filter=" + label + " | " + joined;
}

PlatDialogAnswer plat_dialog_run(const std::vector<std::string>& args, std::string* answer) {
  std::vector<std::string> argv = {"zenity"};
  argv.insert(argv.end(), args.begin(), args.end());
  PlatSpawnOptions opt;
  opt.capture_stderr = false;
  opt.stdin_null = true;
  PlatProcess* p = plat_process_start(argv, opt, nullptr);
  if (!p) return PLAT_DIALOG_MISSING;
  std::string out;
  char buf[4096];
  // Output is read to its end before the wait, since a child blocked on a full pipe would never
  // exit.
  for (int n; (n = plat_process_read(p, buf, sizeof buf, -1)) > 0;) out.append(buf, size_t(n));
  const uint32_t status = plat_process_wait(p, -1);
  plat_process_free(p);
  if (status == 1) return PLAT_DIALOG_CANCELLED;
  if (status != 0) return PLAT_DIALOG_FAILED;
  // Without a newline, find gives npos and substr keeps the whole output.
  std::string line = out.substr(0, out.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return PLAT_DIALOG_CANCELLED;
  if (answer) *answer = line;
  return PLAT_DIALOG_CHOSEN;
}

void plat_dialog_warning(const std::string& title, const std::string& text) {
  // The result is dropped: a confirmed warning prints no answer, so it would come back as
  // PLAT_DIALOG_CANCELLED.
  plat_dialog_run({"--warning", "--no-markup", "--title=" + title, "--text=" + text}, nullptr);
}
