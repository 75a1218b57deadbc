// The launcher entry (recomp_launcher.h, launcher_entry.h): the host's one door to the launcher (the picker
// self-test, the netplay hand-off, or the window, model, bindings and the views' frame loop), the remembered window
// size, the hand-off's status file, the SDL switch and the boot timing shared with the host. Main thread.
//
// Contents: boot timing; hand-off status; netplay hand-off; window size file; the entry.
#include "launcher_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "launcher_binds.h"
#include "launcher_ini.h"
#include "launcher_jobs.h"
#include "launcher_picker.h"
#include "launcher_settings_file.h"
#include "launcher_util.h"
#include "recomp_launcher.h"

using launcher_core::copy_text;

namespace {

// ---- Boot timing ---------------------------------------------------------------------------------------------------

int s_on = -1;  // -1 undecided, 0 off, 1 on
double s_t0 = 0.0, s_prev = 0.0;

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

bool timing_wanted() {
  const char* v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
  // The first variable decides whenever it says anything at all, "0" included.
  if (!v || !*v) v = std::getenv("VTQ_BOOT_TIMING");
  return v && *v && *v != '0';
}

// ---- Netplay hand-off ----------------------------------------------------------------------------------------------

constexpr long kLaunchRecordMax = 4L << 20;  // 4 MiB: a launch record is a few hundred bytes of text

struct Handoff {
  std::string path;
  char message[512] = "";
};

int handoff_fail(const Handoff& h) {
  std::fprintf(stderr, "netplay handoff: %s\n", h.message);
  handoff_status(h.path.c_str(), 0, h.message);
  return 1;
}

// The launch record's whole text, or an empty pointer with the reason in `h.message`.
std::unique_ptr<char[]> read_record(Handoff& h) {
  const char* path = h.path.c_str();
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::snprintf(h.message, sizeof h.message, "cannot read the launch record %s", path);
    return nullptr;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size <= 0 || size > kLaunchRecordMax) {
    std::fclose(f);
    std::snprintf(h.message, sizeof h.message, "the launch record %s is empty or too large", path);
    return nullptr;
  }
  std::rewind(f);
  std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(size) + 1]);
  const bool read = text && std::fread(text.get(), 1, size_t(size), f) == size_t(size);
  std::fclose(f);
  if (!read) {
    std::snprintf(h.message, sizeof h.message, "cannot read the launch record %s", path);
    return nullptr;
  }
  text[size_t(size)] = '\0';
  return text;
}

int netplay_handoff(const char* value, RecompLauncherCSettings* settings, const RecompLauncherCGameInfo* info,
                    const char* disc_path, char* out_path, size_t out_size) {
  Handoff h;
  char path[1024];
  copy_text(path, value);
  h.path = path;
  // The record is for this process only: a game it starts must not take the hand-off again.
  setenv("RECOMP_NETPLAY_LAUNCH", "", 1);

  const RecompLauncherCNetplayCallbacks* np = info ? info->netplay : nullptr;
  if (!np || !np->parse_launch_record || !np->fill_launch) {
    copy_text(h.message, "this build of the game cannot start a match it did not negotiate itself; update the game");
    return handoff_fail(h);
  }
  std::unique_ptr<char[]> text = read_record(h);
  if (!text) return handoff_fail(h);
  if (np->parse_launch_record(np->user_data, text.get(), h.message, sizeof h.message) != 0) {
    if (!h.message[0]) copy_text(h.message, "the game refused the launch record");
    return handoff_fail(h);
  }
  text.reset();
  RecompLauncherCNetplayLaunch launch{};
  if (!np->fill_launch(np->user_data, &launch) || !launch.active) {
    const char* why = np->last_error ? np->last_error(np->user_data) : nullptr;
    const bool said = why && *why;
    std::snprintf(h.message, sizeof h.message, "the game could not settle the match%s%s", said ? ": " : "",
                  said ? why : "");
    return handoff_fail(h);
  }
  const char* disc = disc_path ? disc_path : "";
  const RecompLauncherCModProvider* mods = info->mods;
  if (mods && mods->commit_netplay && !mods->commit_netplay(mods->user, disc)) {
    copy_text(h.message, "the game's mods could not be cleared for the match");
    return handoff_fail(h);
  }
  if (np->accept_launch) np->accept_launch(np->user_data);
  if (settings) settings->netplay_launch = launch;
  if (out_path && out_size) copy_text(out_path, out_size, disc);
  std::fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", path, launch.session_id, launch.local_slot);
  handoff_status(path, 1, nullptr);
  return 0;
}

// ---- Window size file ----------------------------------------------------------------------------------------------

constexpr char kWindowFile[] = "launcher-window.ini";

// launcher-window.ini beside the configuration file; false when there is none or its folder is too long for the
// 1024 characters of the path.
bool window_file_path(const RecompLauncherCGameInfo* info, std::string* out) {
  if (!info || !info->config_path || !*info->config_path) return false;
  const std::string config = info->config_path;
  const size_t sep = config.find_last_of("/\\");
  const size_t dir_len = sep == std::string::npos ? 0 : sep + 1;
  if (dir_len > 1024 - sizeof kWindowFile) return false;
  *out = config.substr(0, dir_len) + kWindowFile;
  return true;
}

void write_window_size(const std::string& path, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n", width, height);
  std::fclose(f);
}

bool in_window_range(int v) { return v >= LAUNCHER_WINDOW_MIN && v <= LAUNCHER_WINDOW_MAX; }

}  // namespace

extern "C" {

void launcher_boot_timing_mark(const char* name) {
  if (s_on < 0) {
    s_on = timing_wanted() ? 1 : 0;
    if (s_on) s_t0 = s_prev = now_ms();
  }
  if (!s_on) return;
  const double t = now_ms();
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", t - s_prev, t - s_t0,
               name && *name ? name : "?");
  s_prev = t;
  std::fflush(stderr);
}

void handoff_status(const char* record_path, int ok, const char* why) {
  if (!record_path || !*record_path) return;
  char name[1100];
  const int n = std::snprintf(name, sizeof name, "%s.status", record_path);
  if (n < 0 || size_t(n) >= sizeof name) return;
  FILE* f = std::fopen(name, "wb");
  if (!f) return;
  if (ok) {
    std::fputs("{\"ok\":true}\n", f);
  } else {
    std::fputs("{\"ok\":false,\"why\":\"", f);
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(why ? why : ""); *c; ++c) {
      if (*c == '\\' || *c == '"') std::fputc('\\', f);
      std::fputc(*c < 0x21 ? ' ' : *c, f);
    }
    std::fputs("\"}\n", f);
  }
  std::fclose(f);
}

void recomp_launcher_set_preserve_sdl(int preserve) { launcher_platform_set_quit_sdl(preserve ? 0 : 1); }

int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* settings, RecompLauncherCGameInfo* info,
                               const char* /*reserved*/, const char* disc_path, char* out_path, size_t out_size) {
  recomp_launcher_set_relaunch_exe(nullptr);
  if (launcher_file_picker_selftest()) return 2;
  const char* launch = std::getenv("RECOMP_NETPLAY_LAUNCH");
  if (launch && *launch) return netplay_handoff(launch, settings, info, disc_path, out_path, out_size);
  launcher_boot_timing_mark("rui:run_window:enter");

  int width = LAUNCHER_WINDOW_DEFAULT_W, height = LAUNCHER_WINDOW_DEFAULT_H;
  std::string size_file;
  const bool have_size_file = window_file_path(info, &size_file);
  if (have_size_file) launcher_window_size_read(size_file.c_str(), &width, &height);

  LauncherPlatform p{};
  if (!launcher_platform_open(&p, title ? title : "Launcher", width, height)) return 2;
  // The settings file is read into a copy: until the commit the caller's record stays as it came, so a run that
  // ends without one (no views, a regional hand-off) hands nothing half-changed back.
  RecompLauncherCSettings start{};
  if (settings) start = *settings;
  if (info) {
    launcher_platform_set_icon(&p, info->icon_path);
    if (info->window_maximized) launcher_platform_maximize(&p);
    if (!info->game_running) launcher_settings_load(&start, info);
  }
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), settings ? &start : nullptr, info, disc_path);
  m->settings_file_supported = uint8_t(launcher_settings_supported(info));
  launcher_binds_load(m.get(), info ? info->config_path : nullptr, info ? info->keybinds_path : nullptr);
  const RecompLauncherCSettings snapshot = m->settings;
  launcher_boot_timing_mark("rui:model+binds_ready");
  const LauncherTheme theme = launcher_theme_by_name(info ? info->platform_id : nullptr);

  const int w = g_launcher_frame_loop ? g_launcher_frame_loop(&p, m.get(), &theme) : -1;
  // No job thread, nor a child process it started, outlives the launcher.
  lm_prep_join(m.get());
  if (have_size_file && in_window_range(p.logical_width) && in_window_range(p.logical_height))
    write_window_size(size_file, p.logical_width, p.logical_height);
  launcher_platform_close(&p);
  launcher_boot_timing_mark("rui:platform_closed");

  if (m->regional_handoff) return 4;
  launcher_model_commit(m.get(), settings);
  launcher_settings_save(&m->settings, &snapshot, info);
  if (w != 1 && w != 3) {
    if (settings) settings->netplay_launch = RecompLauncherCNetplayLaunch{};
    return 1;
  }
  if (out_path && out_size) {
    const char* chosen = launcher_model_effective_rom_path(m.get());
    copy_text(out_path, out_size, chosen && *chosen ? chosen : disc_path ? disc_path : "");
  }
  if (w == 1) return 0;
  if (m->build_output[0]) recomp_launcher_set_relaunch_exe(m->build_output);
  return 3;
}

}  // extern "C"
