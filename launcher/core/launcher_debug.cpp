// The launcher's scripted automation (see launcher_debug.h): loading VTQ_SCRIPT, one command per step, the injected
// SDL input and the PNG screenshot of the drawable. The frame loop of the views calls it. Main thread.
#include "launcher_debug.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher_jobs.h"
#include "launcher_players.h"
#include "launcher_sdl.h"
#include "launcher_util.h"
// The screenshot's encoder, private to this file (tests that write pictures compile their own copy).
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// Holds one script and feeds it to the frame loop a command at a time. The text is copied into
// this buffer, cut in place, and pointed into by g_cmds, so the buffer must stay unchanged while
// the script runs. Both step functions go through step_impl, which counts down a wait, checks for
// the end, and hands the next command to run_command. Clicks, keys, text and gamepad commands only
// queue SDL events, so their effect shows in a later step, while view changes and captures act on
// the model directly.
char g_script[LAUNCHER_SCRIPT_MAX_CHARS + 1];
const char* g_cmds[LAUNCHER_SCRIPT_MAX_COMMANDS];
int g_cmd_count = 0;
int g_cmd_index = 0;
int g_wait_frames = 0;
bool g_active = false;
// The last "text:" command; SDL2 copies the text into its event, the buffer keeps what was typed for the log.
char s_text[256];

bool starts(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The commands a step without a model may run: they touch only the window, the event queue and the script.
bool model_free(const char* c) {
  return starts(c, "size:") || starts(c, "click:") || starts(c, "key:") || starts(c, "text:") || starts(c, "wait:") ||
         starts(c, "shot:") || std::strcmp(c, "quit") == 0;
}

struct ViewName {
  const char* name;
  uint32_t view;
};
constexpr ViewName kViews[] = {{"dashboard", 0}, {"settings", 1},     {"controller", 2},
                               {"assist_tools", 5}, {"credits", 6}, {"mods", 4},
                               {"netplay_mode", 8}, {"netplay", 3},  {"lobby", 7}};

// A name not in the table changes nothing and prints nothing, yet the command counts as run.
void run_view(LauncherModel* m, const char* name) {
  for (const ViewName& v : kViews) {
    if (std::strcmp(name, v.name) != 0) continue;
    if (v.view == 3) m->lobby_search_open = 0;  // the netplay page opens on its main panel
    launcher_model_set_view(m, v.view);
    return;
  }
}

// The argument is "id:path", split at the first colon, so the path may contain further colons. The
// feature is the one chosen by the last selection in the model.
void run_resource_import(LauncherModel* m, const char* arg) {
  const char* colon = std::strchr(arg, ':');
  // At most 95 characters, which leaves room for the terminator in the 96-byte id.
  if (!colon || colon - arg > 95) return;
  const RecompLauncherCModProvider* mods = m->mods;
  if (!mods || !mods->feature_get) return;
  char id[96];
  std::memcpy(id, arg, size_t(colon - arg));
  id[colon - arg] = '\0';
  RecompLauncherCModFeature f{};
  if (!mods->feature_get(mods->user, m->mod_feature_sel, &f)) return;
  launcher_model_import_mod_resource(m, f.package_id, f.id, id, colon + 1);
}

// Runs command `c`; true for quit. `m` is null in a pending step, which runs only model-free commands.
bool run_command(LauncherPlatform* p, LauncherModel* m, const char* c) {
  if (m) {
    if (starts(c, "view:")) return run_view(m, c + 5), false;
    if (starts(c, "mod-select:")) return m->mod_feature_sel = std::atoi(c + 11), false;
    if (starts(c, "resource-import:")) return run_resource_import(m, c + 16), false;
    if (std::strcmp(c, "wait-ready") == 0) {
      // step_impl has already moved the index on, so stepping back makes the same command come up
      // again: 5 became 6 and returns to 5.
      if (m->job_running) --g_cmd_index;  // tried again at the next step
      return false;
    }
    // Clamped to the eight player tabs: "player:9" selects 7, and text without a number selects 0.
    if (starts(c, "player:")) return m->player = std::clamp(std::atoi(c + 7), 0, 7), false;
    if (starts(c, "capbtn:")) return launcher_model_begin_capture(m, std::atoi(c + 7)), false;
    if (starts(c, "cappad:")) return launcher_model_begin_pad_capture(m, std::atoi(c + 7)), false;
    if (starts(c, "padbutton:")) return synth_pad_button(unsigned(std::atoi(c + 10))), false;
    if (starts(c, "padaxis:")) {
      int a = 0, v = 0;
      if (std::sscanf(c + 8, "%d,%d", &a, &v) == 2) synth_pad_axis(unsigned(a), v);
      return false;
    }
    if (starts(c, "caphk:")) return launcher_model_begin_hk_capture(m, std::atoi(c + 6)), false;
  }
  if (starts(c, "size:")) {
    int w = 0, h = 0;
    if (std::sscanf(c + 5, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
      lsdl_set_window_size(p->window, w, h);
      launcher_platform_refresh_metrics(p);
    }
    return false;
  }
  if (starts(c, "click:")) {
    float x = 0, y = 0;
    if (std::sscanf(c + 6, "%f,%f", &x, &y) == 2) synth_click(p, x, y);
    return false;
  }
  if (starts(c, "key:")) {
    const char* name = c + 4;
    // A key code of 0 stands for a name that was not recognised; it is logged and the script goes
    // on.
    const int32_t key = std::strcmp(name, "escape") == 0 ? 27 : lsdl_key_from_name(name);
    if (key)
      synth_key(p, key);
    else
      std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return false;
  }
  if (starts(c, "text:")) {
    launcher_core::copy_text(s_text, c + 5);
    lsdl_push_text(p ? p->window : nullptr, s_text);
    return false;
  }
  // After "wait:3" the next three steps only count down, and the following command runs in the
  // fourth. Zero or a negative number waits for nothing.
  if (starts(c, "wait:")) return g_wait_frames = std::atoi(c + 5), false;
  if (starts(c, "shot:")) {
    // Uses the size in pixels because the image is read straight from the GL buffer.
    if (p) launcher_capture_png(c + 5, p->pixel_width, p->pixel_height);
    return false;
  }
  if (std::strcmp(c, "quit") == 0) return true;
  std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
  return false;
}

bool step_impl(LauncherPlatform* p, LauncherModel* m) {
  // Once the model has an exit request, the script stops where it is.
  if (!g_active || (m && m->launch_action != 0)) return false;
  if (g_wait_frames > 0) {
    --g_wait_frames;
    return false;
  }
  // Checked before a command is fetched, so the end is reported one step after the last command,
  // which leaves its queued input a frame to take effect. The index stays put, so a further call
  // answers true again.
  if (g_cmd_index >= g_cmd_count) return true;
  const char* c = g_cmds[g_cmd_index];
  // The index is not advanced, so the command waits for the first step that has a model.
  if (!m && !model_free(c)) return false;
  ++g_cmd_index;
  return run_command(p, m, c);
}

// Appends each block the encoder delivers, so the picture is complete however many calls it makes.
void write_png(void* context, void* data, int size) {
  static_cast<std::vector<uint8_t>*>(context)->insert(static_cast<std::vector<uint8_t>*>(context)->end(),
                                                       static_cast<uint8_t*>(data),
                                                       static_cast<uint8_t*>(data) + size);
}

}  // namespace

extern "C" {

void launcher_debug_init(void) {
  const char* v = lsdl_getenv("VTQ_SCRIPT");
  if (!v || !*v) return;
  // A private copy is needed because strtok writes terminators into the text it splits.
  launcher_core::copy_text(g_script, v);
  g_cmd_count = 0;
  // A launcher opened a second time in one process runs its script from the start.
  g_cmd_index = 0;
  g_wait_frames = 0;
  for (char* c = std::strtok(g_script, ";"); c && g_cmd_count < LAUNCHER_SCRIPT_MAX_COMMANDS;
       c = std::strtok(nullptr, ";")) {
    while (*c == ' ') ++c;
    // "view:mods; ;quit" gives two commands, as the blank one is dropped. Trailing spaces are
    // kept, so "quit " would not match quit.
    if (*c) g_cmds[g_cmd_count++] = c;
  }
  g_active = g_cmd_count > 0;
  if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

bool launcher_debug_active(void) { return g_active; }
int launcher_debug_command_count(void) { return g_cmd_count; }
int launcher_debug_command_index(void) { return g_cmd_index; }

bool launcher_debug_step(LauncherPlatform* p, LauncherModel* m) {
  if (!m) return false;
  if (!step_impl(p, m)) return false;
  // Turns the script's end into the model's quit request, which also makes later steps return at
  // once.
  m->launch_action = 2;
  return true;
}

// The end is only reported through the result, since there is no model to mark.
bool launcher_debug_step_pending(LauncherPlatform* p) { return step_impl(p, nullptr); }

bool launcher_capture_png(const char* path, int width, int height) {
  if (width <= 0 || height <= 0 || !path) return false;
  std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
  // Rows must come without padding, because the code below finds a pixel from width and index
  // alone.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  const size_t stride = size_t(width) * 3;
  // Drops alpha in place. Going forward is required: the target i * 3 never passes the source i *
  // 4, so unread pixels survive. memmove is needed because early pixels overlap, as pixel 1 moves
  // from bytes 4-6 to 3-5.
  for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) std::memmove(&px[i * 3], &px[i * 4], 3);
  px.resize(stride * size_t(height));
  // GL's first row is the bottom one.
  std::vector<uint8_t> row(stride);
  // Swaps rows from the outside in; with an odd height the middle row is already in place.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::memcpy(row.data(), &px[size_t(top) * stride], stride);
    std::memcpy(&px[size_t(top) * stride], &px[size_t(bottom) * stride], stride);
    std::memcpy(&px[size_t(bottom) * stride], row.data(), stride);
  }
  std::vector<uint8_t> png;
  bool ok = stbi_write_png_to_func(write_png, &png, width, height, 3, px.data(), int(stride)) != 0;
  if (ok) {
    // The file is opened only after encoding succeeded, so a failed encode leaves an existing
    // picture untouched.
    FILE* f = std::fopen(path, "wb");
    ok = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Closing flushes buffered data, so a full disk may show up only here and must count as a
    // failed shot.
    if (f && std::fclose(f) != 0) ok = false;
  }
  if (ok)
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  else
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
  return ok;
}

void synth_pad_button(unsigned button) {
  // Tested before the cast to eight bits, where 256 would turn into button 0. A negative number in
  // the script arrives as a huge unsigned value and is refused too.
  if (button >= 32) return;
  lsdl_push_pad_button(uint8_t(button));
}

void synth_pad_axis(unsigned axis, int value) {
  if (axis >= 6 || value < -32768 || value > 32767) return;
  lsdl_push_pad_axis(uint8_t(axis), int16_t(value));
}

void synth_click(LauncherPlatform* p, float x, float y) { lsdl_push_click(p ? p->window : nullptr, x, y); }

void synth_key(LauncherPlatform* p, int32_t keycode) { lsdl_push_key(p ? p->window : nullptr, keycode); }

}  // extern "C"
