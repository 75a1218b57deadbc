// Host utilities: atomic file replacement, command-line quoting and the restart of the program, the window icon's
// path, game-mode detection and the per-frame hook list. Called by the front end, the launcher bridge and plugins.
// Main thread.
#include "host/host_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "host/host_startup.h"
#include "host/host_state.h"
#include "input/memcard.h"
#include "platform/plat_file.h"

namespace fs = std::filesystem;

namespace psx {
bool atomic_write_file(const fs::path& path, std::string_view bytes, std::string* error) {
  auto fail = [&](const char* message) {
    if (error) *error = message;
    return false;
  };
  if (path.filename().empty()) return fail("destination has no filename");
  std::string why;
  PlatReplaceStage stage = PlatReplaceStage::None;
  if (plat_atomic_replace(path, bytes.data(), bytes.size(), &why, &stage)) return true;
  return fail(stage == PlatReplaceStage::Rename ? "atomic replace failed" : "temporary write failed");
}
}  // namespace psx

extern "C" {

size_t psx_win_cmdline_quote(const char* arg, char* dst, size_t cap) {
  if (!arg) arg = "";
  std::string out;
  if (*arg && !std::strpbrk(arg, " \t\n\v\"")) {
    out = arg;
  } else {
    out.push_back('"');
    for (const char* p = arg;;) {
      size_t backslashes = 0;
      while (*p == '\\') ++backslashes, ++p;
      if (!*p) {
        // The closing quote follows: every backslash before it is doubled so that none escapes it.
        out.append(2 * backslashes, '\\');
        break;
      }
      if (*p == '"') {
        out.append(2 * backslashes + 1, '\\');
      } else {
        out.append(backslashes, '\\');
      }
      out.push_back(*p++);
    }
    out.push_back('"');
  }
  if (dst && cap > 0) {
    size_t n = out.size() < cap - 1 ? out.size() : cap - 1;
    std::memcpy(dst, out.data(), n);
    dst[n] = '\0';
  }
  return out.size();
}

char* psx_win_cmdline_join(int argc, char** argv) {
  std::string joined;
  for (int i = 0; i < argc && argv; ++i) {
    if (i) joined.push_back(' ');
    size_t n = psx_win_cmdline_quote(argv[i], nullptr, 0);
    size_t at = joined.size();
    joined.resize(at + n + 1);
    psx_win_cmdline_quote(argv[i], &joined[at], n + 1);
    joined.resize(at + n);
  }
  char* out = static_cast<char*>(std::malloc(joined.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, joined.c_str(), joined.size() + 1);
  return out;
}

void psx_relaunch_self(int argc, char** argv) {
  if (!argv || argc <= 0) {
    argc = g_main_argc;
    argv = g_main_argv;
  }
  if (!argv || argc <= 0) return;
  memcard_release_all();  // the new image takes the cards up at once
  std::fflush(nullptr);
  // The vector keeps its terminating null: main's argv always has one, and a caller's vector is copied with one.
  std::vector<char*> args(argv, argv + argc);
  args.push_back(nullptr);
  ::execv("/proc/self/exe", args.data());
}

const char* psx_window_icon_path(const char* argv0) {
  static const std::string cached = [&] {
    const fs::path base = exe_dir_from_argv(argv0);
    for (const fs::path& p : {base / "assets" / "tovrik.png", base / "tovrik.png",
                              base / ".." / "assets" / "tovrik.png"}) {
      std::error_code ec;
      if (fs::is_regular_file(p, ec)) return p.string();
    }
    return std::string();
  }();
  return cached.c_str();
}

int psx_game_mode_detect(const PsxGameModeInput* in, const char** reason) {
  auto answer = [&](int on, const char* why) {
    if (reason) *reason = why;
    return on;
  };
  if (!in) return answer(0, "no environment");
  if (in->cli >= 0) return answer(in->cli ? 1 : 0, in->cli ? "--game-mode" : "--no-game-mode");
  if (in->psx_game_mode && *in->psx_game_mode)
    return answer(std::strcmp(in->psx_game_mode, "0") != 0, "PSX_GAME_MODE");
  if ((in->xdg_current_desktop && std::strstr(in->xdg_current_desktop, "gamescope")) ||
      (in->gamescope_wayland_display && *in->gamescope_wayland_display))
    return answer(1, "gamescope session");
  if (in->steam_gamepad_ui && !std::strcmp(in->steam_gamepad_ui, "1")) return answer(1, "Steam gamepad session");
  return answer(0, "desktop");
}

void mod_register_frame_hook(void (*hook)(void)) {
  if (hook) mod_frame_hooks().push_back(hook);
}

}  // extern "C"

std::vector<void (*)(void)>& mod_frame_hooks() {
  static std::vector<void (*)(void)> hooks;
  return hooks;
}
