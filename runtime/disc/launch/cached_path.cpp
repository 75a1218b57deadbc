// Cached-path files, the upward search, the start-up file picker (zenity from an argument vector) and the mounted
// path of a chosen disc. Main thread; find_upward also on the launcher's job thread.
#include "disc/launch/cached_path.h"

#include "config/config_helpers.h"
#include "disc/cue_sheet.h"
#include "host/host_values.h"
#include "mods/mod_runtime.h"
#include "platform/plat_file.h"
#include "platform/plat_dialog.h"
#include "platform/plat_side_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// Two pairs of label and patterns. The written final \0 ends the last pattern, and the NUL that
// ends every string literal then forms the empty text at which split_multi_sz stops.
const char kBiosPickerFilter[] = "PlayStation BIOS (*.bin)\0*.bin\0All Files (*.*)\0*.*\0";
const char kDiscPickerFilter[] =
    "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0*.cue;*.bin;*.img;*.iso;*.car;*.chd\0"
    "All Files (*.*)\0*.*\0";

namespace {

// Building a path or std::string from a null pointer, or printing one with %s, is undefined, so
// optional C strings pass through here first.
const char* text_or_empty(const char* s) { return s ? s : ""; }

// The texts of a multi-string, up to its empty terminator.
std::vector<std::string> split_multi_sz(const char* list) {
  std::vector<std::string> out;
  // strlen + 1 steps over each text and its NUL: "a\0b\0\0" gives "a" and "b", then p rests on the
  // empty text and the loop ends. A null list gives no texts.
  for (const char* p = list; p && *p; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}

void print_refusal(const std::string& title, const char* option) {
  std::fprintf(stderr,
               "tovrik: headless \xE2\x80\x94 cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   "
               "(or set it in game.toml).\n",
               title.c_str(), text_or_empty(option));
  std::fflush(stderr);
}

}  // namespace

// Reader and writer both build the name here, so they agree on the file for the same argv0.
fs::path sidecar_cfg_path(const char* argv0, const char* file_name) {
  return exe_dir_from_argv(text_or_empty(argv0)) / text_or_empty(file_name);
}

fs::path read_cached_path(const char* argv0, const char* file_name) {
  const fs::path file = sidecar_cfg_path(argv0, file_name);
  std::string line, why;
  const PlatSideFile got = plat_side_file_first_line(file, kPlatSideFileLineMax, &line, &why);
  if (got == PlatSideFile::Refused) plat_side_file_tell("tovrik: ", file, why, "read as if it were missing");
  // Leaves for a refused file too, which has been reported just above, so callers see it as they
  // see a missing one.
  if (got != PlatSideFile::Line) return {};
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // Must come before the anchoring, which joins a relative text to the executable's folder and
  // would hide that nothing was stored.
  if (line.empty()) return {};
  return anchor_on_exe_dir(text_or_empty(argv0), plat_path_from_utf8(line));
}

void write_cached_path(const char* argv0, const char* file_name, const fs::path& path) {
  const fs::path file = sidecar_cfg_path(argv0, file_name);
  std::string why;
  // Checked before the stream exists, because opening with trunc would already empty the file.
  if (!plat_side_file_writable(file, &why)) return plat_side_file_tell("tovrik: ", file, why, "not written");
  std::ofstream out(file, std::ios::trunc);
  if (!out) return;
  std::string text = plat_path_to_utf8(TovrikV4::relative_to_folder(path, exe_dir_from_argv(text_or_empty(argv0))));
  std::replace(text.begin(), text.end(), '\\', '/');
  out << text << '\n';
}

// With start "/opt/game/bin" and relative "bios/x.bin" found under /opt/game, the first probe
// fails, the second succeeds and "/opt/game" is returned.
fs::path find_upward(fs::path start, const fs::path& relative) {
  std::error_code ec;
  if (!TovrikV4::host_path_is_absolute(start)) {
    fs::path a = fs::absolute(start, ec);
    start = ec ? fs::current_path(ec) : a;
    // ec belongs to the last call made: current_path clears the failure of absolute when it
    // succeeds, so this leaves only when both failed.
    if (ec) return {};
  }
  if (!start.has_filename() && start.has_relative_path()) start = start.parent_path();  // "/a/b/" is "/a/b"
  if (!fs::is_directory(start, ec)) start = start.parent_path();
  for (;;) {
    if (fs::exists(start / relative, ec)) return start;
    fs::path parent = start.parent_path();
    // The root is its own parent; without this test the loop would never end there.
    if (parent.empty() || parent == start) return {};
    start = parent;
  }
}

bool pick_runtime_file(const std::string& title, const char* filters, fs::path& out, const char* option) {
  if (g_headless || g_hidden_window) {
    print_refusal(title, option);
    return false;
  }
  // Each element reaches the program as one argument, so spaces or quotes in the title need no
  // escaping.
  std::vector<std::string> args = {"--file-selection", "--title=" + title};
  const std::vector<std::string> parts = split_multi_sz(filters);
  // Steps by pairs: four texts give i = 0 and 2. A last label without patterns is dropped.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) args.push_back(zenity_filter(parts[i], parts[i + 1]));
  std::string line;
  const PlatDialogAnswer a = plat_dialog_run(args, &line);
  if (a == PLAT_DIALOG_MISSING) {
    // No picker program (and no built-in browser): the same way out as a run without a window.
    print_refusal(title, option);
    return false;
  }
  if (a != PLAT_DIALOG_CHOSEN) return false;
  const fs::path chosen = plat_path_from_utf8(line);
  std::error_code ec;
  // Follows links, and turns down a folder or a name that does not exist before `out` is touched.
  if (!fs::is_regular_file(chosen, ec)) return false;
  out = chosen;
  return true;
}

fs::path normalize_disc_path_for_launch(const fs::path& path) { return TovrikV4::resolve_disc_path(path).mount_path; }

namespace {
std::mutex s_mounted_lock;
std::string s_mounted_disc;  // what session_disc_path last returned

// Returns its own parameter rather than the shared string, so nothing reads s_mounted_disc outside
// the lock.
std::string remember_mounted(std::string text) {
  std::lock_guard<std::mutex> hold(s_mounted_lock);
  s_mounted_disc = text;
  return text;
}
}  // namespace

std::string session_disc_path(const fs::path& path) {
  const fs::path effective = TovrikV4::mod_runtime_effective_disc_path();
  // Both exits go through remember_mounted, so session_mounted_disc_path reports the substitute
  // when there is one, not the stock image.
  if (effective.empty()) return remember_mounted(plat_path_to_utf8(path));
  std::printf("tovrik: stock disc remains %s; mounting private mod cache %s\n", plat_path_to_utf8(path).c_str(),
              plat_path_to_utf8(effective).c_str());
  std::fflush(stdout);
  return remember_mounted(plat_path_to_utf8(effective));
}

std::string session_mounted_disc_path() {
  std::lock_guard<std::mutex> hold(s_mounted_lock);
  // The copy is made before the lock is released, so the caller holds a text that a later
  // session_disc_path cannot change.
  return s_mounted_disc;
}
