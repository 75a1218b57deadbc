// The in-game menu tests' host: a PsxMenuHost (version 2) whose fourteen slots answer from fields a case sets and
// record every call with the thread it came on, under a lock of their own (the provider may call them from the
// drawing thread too); a mod provider table with a list of features; and the real SDL2 event records the host
// would hand over. Test thread, and the drawing thread of the thread case.
#pragma once
#include <SDL.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recomp_launcher.h"
#include "rui_psx.h"

namespace ingame_test {

struct Call {
  std::string text;  // e.g. "set_paused(1)"
  std::thread::id thread;
};

struct RecordingHost {
  // Answers.
  int pause_answer = 1, netplay = 0, apply_answer = 0, discs = 1, mounted = 1, insert_answer = 0;
  PsxHostVideoSettings video = {0, 0, 1, 1, 1, 1, 0, 1000, 1};  // OpenGL, render thread on, vsync on
  bool game_info = true;
  int32_t renderer_count = 2, vrr_offered = 0;
  const char* const* renderer_labels = nullptr;
  const RecompLauncherCModProvider* mods = nullptr;
  // What the provider asked.
  std::vector<Call> calls;
  PsxHostVideoSettings applied = {};
  PsxMenuHost table = {};
  std::mutex mu;

  RecordingHost();
  ~RecordingHost();
  void note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back({text, std::this_thread::get_id()});
  }
  // The calls so far as texts, then forgets them.
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.text);
    calls.clear();
    return out;
  }
  bool called(const std::string& text) {
    std::lock_guard<std::mutex> lock(mu);
    for (const Call& c : calls)
      if (c.text == text) return true;
    return false;
  }
};

inline RecordingHost* g_rec = nullptr;

inline int h_set_paused(int p) {
  g_rec->note("set_paused(" + std::to_string(p) + ")");
  return p ? g_rec->pause_answer : 1;
}
inline int h_netplay_active(void) {
  g_rec->note("netplay_active");
  return g_rec->netplay;
}
inline void h_video_get(PsxHostVideoSettings* out) {
  g_rec->note("video_get");
  if (out) *out = g_rec->video;
}
inline int h_video_apply(const PsxHostVideoSettings* s) {
  g_rec->note("video_apply");
  if (s) g_rec->applied = *s;
  return g_rec->apply_answer;
}
inline int h_mod_set(const char*, const char*, const char*, const char*) { return g_rec->note("mod_set"), 0; }
inline int h_reload_bindings(void) { return g_rec->note("reload_bindings"), 0; }
inline int h_request_exit(int kind) {
  g_rec->note("request_exit(" + std::to_string(kind) + ")");
  return kind + 1;
}
inline int h_disc_count(void) {
  g_rec->note("disc_count");
  return g_rec->discs;
}
inline int h_disc_mounted(void) {
  g_rec->note("disc_mounted");
  return g_rec->mounted;
}
inline const char* h_disc_path(int) { return g_rec->note("disc_path"), nullptr; }
inline int h_disc_insert(int disc) {
  g_rec->note("disc_insert(" + std::to_string(disc) + ")");
  return g_rec->insert_answer;
}
inline void h_launcher_game_info(RecompLauncherCGameInfo* info) {
  g_rec->note("launcher_game_info");
  info->renderer_count = g_rec->renderer_count;
  info->renderer_labels = g_rec->renderer_labels;
  info->vrr_offered = g_rec->vrr_offered;
  info->mods = g_rec->mods;
}
inline void h_launcher_settings_get(RecompLauncherCSettings*) { g_rec->note("launcher_settings_get"); }
inline int h_launcher_settings_apply(const RecompLauncherCSettings*) {
  return g_rec->note("launcher_settings_apply"), 0;
}

inline RecordingHost::RecordingHost() {
  g_rec = this;
  table = {PSX_MENU_HOST_VERSION, h_set_paused,         h_netplay_active, h_video_get,
           h_video_apply,         h_mod_set,            h_reload_bindings, h_request_exit,
           h_disc_count,          h_disc_mounted,       h_disc_path,       h_disc_insert,
           h_launcher_game_info,  h_launcher_settings_get, h_launcher_settings_apply,
           "/nonexistent/assets", 0};
}
inline RecordingHost::~RecordingHost() { g_rec = nullptr; }

// ---- A mod provider with a list of features ------------------------------------------------------------------------
struct FakeFeature {
  uint32_t enabled, vsync_forced_off;
};
inline std::vector<FakeFeature> g_features;
inline int m_feature_count(void*) { return int(g_features.size()); }
inline int m_feature_get(void*, int i, RecompLauncherCModFeature* out) {
  if (i < 0 || size_t(i) >= g_features.size()) return 0;
  std::snprintf(out->id, sizeof out->id, "feature%d", i);
  out->enabled = g_features[size_t(i)].enabled;
  out->vsync_forced_off = g_features[size_t(i)].vsync_forced_off;
  return 1;
}
inline const RecompLauncherCModProvider* fake_mods() {
  static RecompLauncherCModProvider p = [] {
    RecompLauncherCModProvider t{};
    t.feature_count = m_feature_count;
    t.feature_get = m_feature_get;
    return t;
  }();
  return &p;
}

// ---- The provider as the host drives it -----------------------------------------------------------------------------
inline const PsxMenuProvider& provider() { return *recomp_ui_psx_menu_provider(); }
inline int attach(RecordingHost& h) { return provider().attach(provider().user, nullptr, nullptr, &h.table); }
inline void detach() { provider().detach(provider().user); }
inline int is_open() { return provider().is_open(provider().user); }
inline void set_open(int open) { provider().set_open(provider().user, open); }
inline int offer(const SDL_Event& e) { return provider().event(provider().user, &e); }

inline SDL_Event key(Uint32 type, SDL_Keycode sym, int repeat = 0, Uint16 mod = KMOD_NONE) {
  SDL_Event e{};
  e.type = type;
  e.key.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = Uint8(repeat);
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  e.key.keysym.mod = mod;
  return e;
}
inline SDL_Event down(SDL_Keycode sym, int repeat = 0, Uint16 mod = KMOD_NONE) {
  return key(SDL_KEYDOWN, sym, repeat, mod);
}
inline SDL_Event pad(Uint32 type, Uint8 button) {
  SDL_Event e{};
  e.type = type;
  e.cbutton.type = type;
  e.cbutton.button = button;
  e.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
  return e;
}
inline SDL_Event of_type(Uint32 type) {
  SDL_Event e{};
  e.type = type;
  return e;
}

// The menu model (the provider's lock taken for the read).
inline RecompRuntimeUi* ui() {
  std::lock_guard<std::mutex> lock(rui_psx::lock());
  return rui_psx::model();
}

// The item with `id` of the menu's table, null when it has none.
inline const RecompRuntimeUiItem* find_item(const char* id) {
  RecompRuntimeUi* m = ui();
  for (size_t i = 0; m && i < m->desc.item_count; ++i)
    if (m->desc.items[i].id && std::strcmp(m->desc.items[i].id, id) == 0) return &m->desc.items[i];
  return nullptr;
}

// Opens the menu (when closed) on `section` with the row of item `id` selected; false when there is none.
inline bool select(const char* section, const char* id) {
  std::lock_guard<std::mutex> lock(rui_psx::lock());
  RecompRuntimeUi* m = rui_psx::model();
  if (!m || !recomp_runtime_ui_open_section(m, section)) return false;
  for (size_t r = 0; r < recomp_runtime_ui_page_entry_count(m); ++r) {
    char name[96];
    const RecompRuntimeUiItem* it = recomp_runtime_ui_page_entry(m, r, name, sizeof name);
    if (it && it->id && std::strcmp(it->id, id) == 0) {
      m->row = r;
      return true;
    }
  }
  return false;
}

inline std::vector<std::string> sections() {
  std::lock_guard<std::mutex> lock(rui_psx::lock());
  std::vector<std::string> out;
  const RecompRuntimeUi* m = rui_psx::model();
  for (size_t s = 0; m && s < m->section_count; ++s) out.push_back(m->sections[s]);
  return out;
}

inline std::string status() {
  std::lock_guard<std::mutex> lock(rui_psx::lock());
  const RecompRuntimeUi* m = rui_psx::model();
  return m && m->status_frames ? m->status : "";
}

}  // namespace ingame_test
