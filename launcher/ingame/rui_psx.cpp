// The PS1 in-game menu provider, "zavezu-da" (rui_psx.h): attach and detach over the host's PsxMenuHost, the menu's
// callbacks mapped onto the host's slots, SDL keys and pad buttons turned into menu input, and the ImGui context
// and OpenGL 3 back end it draws with. Every entry point takes the provider mutex; the host calls them from its main
// thread, and draw from the presenting thread.
//
// Contents: state; items; menu callbacks; attach and detach; events; drawing; the table.
#include "rui_psx.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "platform/plat_time.h"
#include "recomp_launcher.h"
#include "recomp_runtime_ui_imgui.h"

namespace rui_psx {
namespace {

// ---- State (all guarded by lock()) ----------------------------------------------------------------------------------
RecompRuntimeUi* g_ui = nullptr;
const PsxMenuHost* g_host = nullptr;
PsxHostVideoSettings g_video = {};
int32_t g_restart = 0;           // restart bits the host returned for changes made while the menu was open
bool g_paused = false;           // the provider paused the game
bool g_pause_in_menu = true;
int32_t g_disc = 1;              // the disc chosen in the Disc section
int32_t g_mounted = 0;           // the disc in the drive when the menu opened
int32_t g_renderers = 2;         // renderer choices
bool g_vsync_overridden = false; // an enabled mod feature forces vsync: the VSync row is disabled
char g_subtitle[96] = "";
char g_status[160] = "";         // the video notice: why a change does not apply at once
uint32_t g_pad_held = 0;         // gamepad buttons held, bit = SDL button number mod 32
ImGuiContext* g_ctx = nullptr;
bool g_gl_ready = false;         // the OpenGL 3 back end is initialised in g_ctx
SDL_GLContext g_gl_context = nullptr;  // the OpenGL context it was initialised in
uint64_t g_last_ns = 0;          // performance-counter value of the last drawn frame

// ---- Items ----------------------------------------------------------------------------------------------------------
const char* const kRenderers[] = {"Software", "OpenGL", "Vulkan"};
const int kRendererValues[] = {0, 1, 2};
const char* const kVsync[] = {"Off", "On", "Adaptive", "VRR"};
const int kVsyncValues[] = {0, 1, -1, 2};

// The provider's own items, behind the standard ones; attach sets the counts and maxima.
RecompRuntimeUiItem g_extra[6] = {
    {"graphics.renderer", "Graphics", "Renderer", "Applies with a restart when the menu closes.",
     RECOMP_RUNTIME_UI_CHOICE, 0, 1, 1, kRenderers, 2, kRendererValues},
    {"graphics.render_thread", "Graphics", "Render thread",
     "Use a second CPU thread for OpenGL; restarts when this menu closes.", RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1,
     nullptr, 0, nullptr},
    {"graphics.present_thread", "Graphics", "Present thread",
     "Present OpenGL frames on another thread. Requires Render thread; restarts when this menu closes.",
     RECOMP_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"graphics.vsync", "Graphics", "VSync", "Driver synchronization and variable-refresh presentation.",
     RECOMP_RUNTIME_UI_CHOICE, 0, 2, 1, kVsync, 3, kVsyncValues},
    {"media.disc", "Disc", "Selected disc", "Choose a disc, then Insert disc and resume.", RECOMP_RUNTIME_UI_RANGE, 1,
     1, 1, nullptr, 0, nullptr},
    {"media.insert", "Disc", "Insert disc and resume", "Change the disc while the game keeps running.",
     RECOMP_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};
RecompRuntimeUiItem& item_renderer = g_extra[0];
RecompRuntimeUiItem& item_vsync = g_extra[3];
RecompRuntimeUiItem& item_disc = g_extra[4];

bool is(const RecompRuntimeUiItem* it, const char* id) { return it && it->id && std::strcmp(it->id, id) == 0; }

int discs() { return g_host && g_host->disc_count ? g_host->disc_count() : 0; }

// The subtitle: the mounted disc of a multi-disc game, then the video notice while one stands. The notice does not
// fit the status line, which the model also rewrites with "Saved" right after a stored value.
void compose_subtitle() {
  char disc[32] = "";
  if (discs() >= 2) std::snprintf(disc, sizeof disc, "Mounted: Disc %d", g_mounted);
  std::snprintf(g_subtitle, sizeof g_subtitle, "%s%s%.57s", disc, disc[0] && g_status[0] ? "  \xC2\xB7  " : "",
                g_status);
}

void video_changed() {
  if (!g_host->video_apply) return;
  const int r = g_host->video_apply(&g_video);
  if (r < 0) {
    std::snprintf(g_status, sizeof g_status, "Applies after the match");
  } else {
    g_restart = r & 7;
    if (g_restart) std::snprintf(g_status, sizeof g_status, "Applies with a quick restart when you close the menu");
  }
  compose_subtitle();
}

// ---- Menu callbacks (run with lock() held, inside the model's calls) ------------------------------------------------
int cb_get(void*, const RecompRuntimeUiItem* it, int* out) {
  if (is(it, "display.fullscreen")) *out = g_video.fullscreen;
  else if (is(it, "graphics.renderer")) *out = g_video.renderer;
  else if (is(it, "graphics.render_thread")) *out = g_video.render_thread;
  else if (is(it, "graphics.present_thread")) *out = g_video.present_thread;
  else if (is(it, "graphics.vsync")) *out = g_video.vsync;
  else if (is(it, "system.pause_in_menu")) *out = g_pause_in_menu ? 1 : 0;
  else if (is(it, "media.disc")) *out = g_disc;
  else return 0;
  return 1;
}

// The game is held exactly while "Pause in menu" is on and the menu is open.
void follow_pause_setting() {
  if (!g_host || !g_host->set_paused) return;
  const bool want = g_pause_in_menu && recomp_runtime_ui_is_open(g_ui);
  if (want && !g_paused) {
    g_paused = g_host->set_paused(1) != 0;
  } else if (!want && g_paused) {
    g_host->set_paused(0);
    g_paused = false;
  }
}

int cb_set(void*, const RecompRuntimeUiItem* it, int value) {
  if (!g_host) return 0;
  if (is(it, "display.fullscreen")) {
    g_video.fullscreen = value;
  } else if (is(it, "graphics.renderer")) {
    if (value < 0 || value >= g_renderers) return 0;
    g_video.renderer = value;
  } else if (is(it, "graphics.render_thread")) {
    g_video.render_thread = value != 0;
  } else if (is(it, "graphics.present_thread")) {
    g_video.present_thread = value != 0;
  } else if (is(it, "graphics.vsync")) {
    g_video.vsync = value;
  } else if (is(it, "system.pause_in_menu")) {
    g_pause_in_menu = value != 0;
    follow_pause_setting();
    return 1;
  } else if (is(it, "media.disc")) {
    if (value < 1 || value > discs()) return 0;
    g_disc = value;
    return 1;
  } else {
    return 0;
  }
  video_changed();
  return 1;
}

// Actions answer 0, so the model never shows "Done": each one's effect is the answer.
int cb_action(void*, const RecompRuntimeUiItem* it) {
  if (!g_host) return 0;
  if (is(it, "system.resume")) {
    recomp_runtime_ui_close(g_ui);
  } else if (is(it, "system.return_to_launcher") || is(it, "system.quit")) {
    // Closing first: a quick restart the close would ask for gives way to the exit.
    recomp_runtime_ui_close(g_ui);
    if (g_host->request_exit) g_host->request_exit(is(it, "system.quit") ? 0 : 1);
  } else if (is(it, "media.insert")) {
    const int r = g_host->disc_insert ? g_host->disc_insert(g_disc) : -1;
    if (r == 0)
      recomp_runtime_ui_close(g_ui);
    else
      recomp_runtime_ui_set_status(g_ui, r == 3 ? "Disc changes are unavailable in this game mode."
                                                : "That disc could not be inserted.");
  }
  return 0;
}

int cb_enabled(void*, const RecompRuntimeUiItem* it) {
  if (!it || !it->id) return 1;
  if (is(it, "graphics.render_thread")) return g_video.renderer == 1;
  if (is(it, "graphics.present_thread")) return g_video.renderer == 1 && g_video.render_thread;
  if (is(it, "graphics.vsync")) return !g_vsync_overridden;
  if (std::strncmp(it->id, "media.", 6) == 0)
    return g_host && discs() >= 2 && !(g_host->netplay_active && g_host->netplay_active());
  return 1;
}

void cb_visibility(void*, int open) {
  if (!g_host) return;
  if (open) {
    recomp_runtime_ui_enter_section(g_ui, 0);
    recomp_runtime_ui_leave_section(g_ui);
    if (g_host->video_get) g_host->video_get(&g_video);
    g_restart = 0;
    g_status[0] = 0;
    g_mounted = g_host->disc_mounted ? g_host->disc_mounted() : 0;
    g_disc = g_mounted >= 1 ? g_mounted : 1;
    compose_subtitle();
    if (g_pause_in_menu && g_host->set_paused) {
      g_paused = g_host->set_paused(1) != 0;
      if (!g_paused) recomp_runtime_ui_set_status(g_ui, "Online: the game keeps running");
    }
    return;
  }
  if (g_paused && g_host->set_paused) g_host->set_paused(0);
  g_paused = false;
  if (g_restart) {
    g_restart = 0;
    if (g_host->request_exit) g_host->request_exit(2);
  }
  // Opening composes the subtitle afresh.
  g_status[0] = 0;
}

// ---- Attach and detach ----------------------------------------------------------------------------------------------
void destroy_menu() {
  RecompRuntimeUi* ui = g_ui;
  if (!ui) return;
  recomp_runtime_ui_close(ui);
  g_ui = nullptr;
  recomp_runtime_ui_destroy(ui);
}

int attach(void*, void*, void*, const PsxMenuHost* host) {
  std::lock_guard<std::mutex> guard(lock());
  if (!host || host->version != PSX_MENU_HOST_VERSION) return 0;
  if (host->multi_disc_only && !(host->disc_count && host->disc_count() >= 2)) return 0;
  g_host = host;
  destroy_menu();
  const int n_discs = discs();
  item_disc.max = n_discs >= 1 ? n_discs : 1;

  // The game information names the renderer choices and offers variable refresh; the record stays ours.
  static RecompLauncherCGameInfo info;
  info = RecompLauncherCGameInfo{};
  const char* const* renderer_labels = kRenderers;
  int renderers = 2, vsync_choices = 3;
  if (host->launcher_game_info) {
    host->launcher_game_info(&info);
    if (info.renderer_count >= 1 && info.renderer_count <= 3) renderers = info.renderer_count;
    if (info.renderer_labels) renderer_labels = info.renderer_labels;
    vsync_choices = info.vrr_offered ? 4 : 3;
  }
  g_renderers = renderers;
  item_renderer.choice_labels = renderer_labels;
  item_renderer.choice_count = size_t(renderers);
  item_renderer.max = renderers - 1;
  item_vsync.choice_count = size_t(vsync_choices);
  item_vsync.max = vsync_choices - 1;

  g_vsync_overridden = false;
  const RecompLauncherCModProvider* mods = host->launcher_game_info ? info.mods : nullptr;
  if (mods && mods->feature_count && mods->feature_get) {
    const int count = mods->feature_count(mods->user);
    for (int i = 0; i < count && !g_vsync_overridden; ++i) {
      static RecompLauncherCModFeature feature;
      feature = RecompLauncherCModFeature{};
      if (mods->feature_get(mods->user, i, &feature) && feature.enabled && feature.vsync_forced_off)
        g_vsync_overridden = true;
    }
  }

  g_pad_held = 0;
  g_subtitle[0] = g_status[0] = 0;
  RecompRuntimeUiStandard standard{};
  RecompRuntimeUiDesc& d = standard.base;
  d.title = "Game menu";
  d.subtitle = g_subtitle;
  d.get_value = cb_get;
  d.set_value = cb_set;
  d.action = cb_action;
  d.enabled = cb_enabled;
  d.visibility = cb_visibility;
  d.theme = "psx";
  d.accept_label = "Enter / Cross";
  d.back_label = "Esc / Circle";
  // Fullscreen; Resume game, Pause in menu, Return to launcher, Quit game.
  standard.item_mask = (1ull << 0) | (1ull << 12) | (1ull << 17) | (1ull << 18) | (1ull << 20);
  standard.extra_items = g_extra;
  standard.extra_count = n_discs >= 2 ? 6 : 4;
  g_ui = recomp_runtime_ui_create_standard(&standard);
  if (!g_ui) {
    g_host = nullptr;
    return 0;
  }
  return 1;
}

// ---- Events ---------------------------------------------------------------------------------------------------------
constexpr uint32_t kPadBack = SDL_CONTROLLER_BUTTON_BACK, kPadLeftStick = SDL_CONTROLLER_BUTTON_LEFTSTICK;
constexpr uint32_t kChord = (1u << kPadBack) | (1u << kPadLeftStick);

int pad_code(uint8_t button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return RECOMP_RUNTIME_UI_INPUT_ACCEPT;
    case SDL_CONTROLLER_BUTTON_B: return RECOMP_RUNTIME_UI_INPUT_BACK;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return RECOMP_RUNTIME_UI_INPUT_UP;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return RECOMP_RUNTIME_UI_INPUT_DOWN;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return RECOMP_RUNTIME_UI_INPUT_LEFT;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return RECOMP_RUNTIME_UI_INPUT_RIGHT;
    default: return -1;
  }
}

int key_code(SDL_Keycode key) {
  switch (key) {
    case SDLK_UP: return RECOMP_RUNTIME_UI_INPUT_UP;
    case SDLK_DOWN: return RECOMP_RUNTIME_UI_INPUT_DOWN;
    case SDLK_LEFT: return RECOMP_RUNTIME_UI_INPUT_LEFT;
    case SDLK_RIGHT: return RECOMP_RUNTIME_UI_INPUT_RIGHT;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE: return RECOMP_RUNTIME_UI_INPUT_ACCEPT;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE: return RECOMP_RUNTIME_UI_INPUT_BACK;
    default: return -1;
  }
}

int event_locked(const SDL_Event& e) {
  const bool open = recomp_runtime_ui_is_open(g_ui) != 0;
  switch (e.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const uint32_t bit = 1u << (e.cbutton.button % 32);
      const bool chord_before = (g_pad_held & kChord) == kChord;
      if (e.type == SDL_CONTROLLERBUTTONDOWN)
        g_pad_held |= bit;
      else
        g_pad_held &= ~bit;
      if (e.type != SDL_CONTROLLERBUTTONDOWN) return open;
      if (!chord_before && (g_pad_held & kChord) == kChord) {
        input(RECOMP_RUNTIME_UI_INPUT_MENU);
        return 1;
      }
      if (!open) return 0;
      const int code = pad_code(e.cbutton.button);
      if (code >= 0) recomp_runtime_ui_handle_input(g_ui, code, 1, 0);
      return 1;
    }
    case SDL_KEYDOWN: {
      const SDL_Keycode key = e.key.keysym.sym;
      // The toggles act on the first press only: a held key would open and close the menu at the repeat rate.
      if ((key == SDLK_F10 || (key == SDLK_l && (e.key.keysym.mod & KMOD_CTRL))) && !e.key.repeat) {
        input(RECOMP_RUNTIME_UI_INPUT_MENU);
        return 1;
      }
      if (!open) return 0;
      const int code = key_code(key);
      if (code >= 0) recomp_runtime_ui_handle_input(g_ui, code, 1, e.key.repeat ? 1 : 0);
      return 1;
    }
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERAXISMOTION:
      return open;
    default:
      return 0;
  }
}

// ---- Drawing --------------------------------------------------------------------------------------------------------
// Shuts the OpenGL 3 back end down in g_ctx (current). Its objects belong to the context it was initialised in: when
// another context is current on this thread, none is made current for the shutdown, so that context's objects of
// the same names are left alone (ours go with their own context).
void shutdown_backend() {
  SDL_GLContext current = SDL_GL_GetCurrentContext();
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  const bool foreign = current && current != g_gl_context;
  if (foreign) SDL_GL_MakeCurrent(window, nullptr);
  ImGui_ImplOpenGL3_Shutdown();
  if (foreign) SDL_GL_MakeCurrent(window, current);
}

// ---- The table ------------------------------------------------------------------------------------------------------
int table_event(void*, const void* event) { return sdl_event(static_cast<const SDL_Event*>(event)); }

int table_is_open(void*) {
  std::lock_guard<std::mutex> guard(lock());
  return g_ui && recomp_runtime_ui_is_open(g_ui);
}

void table_set_open(void*, int open) {
  std::lock_guard<std::mutex> guard(lock());
  if (!g_ui) return;
  if (open)
    recomp_runtime_ui_open(g_ui);
  else
    recomp_runtime_ui_close(g_ui);
}

void table_draw(void*, int width, int height) { draw(width, height); }

void table_detach(void*) {
  release_gl();
  std::lock_guard<std::mutex> guard(lock());
  destroy_menu();
  g_host = nullptr;
}

const PsxMenuProvider g_provider = {PSX_MENU_PROVIDER_VERSION, "zavezu-da", nullptr,    attach,       table_event,
                                    table_is_open,             table_set_open, table_draw, table_detach};

}  // namespace

std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

RecompRuntimeUi* model() { return g_ui; }

void input(int code) {
  if (!g_ui) return;
  if (code == RECOMP_RUNTIME_UI_INPUT_MENU) {
    if (recomp_runtime_ui_is_open(g_ui))
      recomp_runtime_ui_close(g_ui);
    else
      recomp_runtime_ui_open(g_ui);
    return;
  }
  recomp_runtime_ui_handle_input(g_ui, code, 1, 0);
}

int sdl_event(const SDL_Event* event) {
  std::lock_guard<std::mutex> guard(lock());
  if (!event || !g_ui) return 0;
  return event_locked(*event);
}

void draw(int width, int height) {
  std::lock_guard<std::mutex> guard(lock());
  // The closed menu costs one lock and this test on every presented frame.
  if (!g_ui || !recomp_runtime_ui_is_open(g_ui) || width <= 0 || height <= 0) return;
  ImGuiContext* caller = ImGui::GetCurrentContext();
  if (!g_ctx) {
    g_ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(g_ctx);
    ImGui::GetIO().IniFilename = nullptr;
  }
  ImGui::SetCurrentContext(g_ctx);
  if (!g_gl_ready) {
    if (!ImGui_ImplOpenGL3_Init("#version 330")) {
      ImGui::SetCurrentContext(caller);
      return;
    }
    g_gl_ready = true;
    g_gl_context = SDL_GL_GetCurrentContext();
  }
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(width), float(height));
  io.DisplayFramebufferScale = ImVec2(1, 1);
  io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);  // the provider feeds no pointer
  const uint64_t now = plat_perf_counter();
  io.DeltaTime = g_last_ns && now > g_last_ns ? float(double(now - g_last_ns) / double(plat_perf_frequency()))
                                              : 1.0f / 60.0f;
  g_last_ns = now;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  recomp_runtime_ui_render_imgui(g_ui);
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  ImGui::SetCurrentContext(caller);
}

void release_gl() {
  std::lock_guard<std::mutex> guard(lock());
  if (!g_ctx) return;
  ImGuiContext* caller = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(g_ctx);
  if (g_gl_ready) shutdown_backend();
  ImGui::DestroyContext(g_ctx);
  ImGui::SetCurrentContext(caller == g_ctx ? nullptr : caller);
  g_ctx = nullptr;
  g_gl_ready = false;
  g_gl_context = nullptr;
  g_last_ns = 0;
}

}  // namespace rui_psx

extern "C" const PsxMenuProvider* recomp_ui_psx_menu_provider(void) { return &rui_psx::g_provider; }

extern "C" void recomp_ui_psx_menu_input(int code) {
  std::lock_guard<std::mutex> guard(rui_psx::lock());
  rui_psx::input(code);
}
