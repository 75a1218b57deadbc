// The in-game menu host (menu_host.h): the fourteen callbacks of g_menu_host, the mailbox they post into, the
// restart bits of a proposed change, attach and detach of the provider and the status JSON. The callbacks run on
// whichever thread the provider calls them from (main or render thread) and only read or post under g_ovl_mu or by
// atomic exchange; attach, detach and the status run on the main (guest) thread.
#include "host/menu_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disc/launch/bios_choice.h"
#include "host/disc_tray.h"
#include "host/host_hooks.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/launcher_bridge.h"
#include "input/input_config.h"
#include "mods/psx_mod_plugin.h"
#include "state/netplay.h"

// ---- Mailbox --------------------------------------------------------------------------------------------------------
uint8_t g_ovl_on = 0, g_ovl_pause_held = 0;
// Null until attach succeeds and again after detach. The hooks and the open-state functions test
// it before every call into the provider.
const PsxMenuProvider* g_ovl = nullptr;
std::mutex g_ovl_mu;
// Three copies with separate roles: the values in force, the values at start-up that restart bits
// are measured against, and the last values posted by the menu.
PsxHostVideoSettings g_ovl_video_current = {}, g_ovl_video_boot = {}, g_ovl_video_post = {};
// A pending flag marks its post as unread. Flag and post are written under the same lock, so a
// reader holding it cannot see half a block.
uint8_t g_ovl_netplay = 0, g_ovl_video_pending = 0, g_ovl_ls_pending = 0;
RecompLauncherCSettings g_ovl_ls_post = {};
// A queue, unlike the single-slot video and launcher posts: several mod changes can wait together,
// in the order they were made.
std::vector<OvlModSet> g_ovl_mod_posts;
// Zero means no request. Disc numbers start at 1 and the exit codes posted are 1 to 3, so neither
// collides with it.
std::atomic<int32_t> g_ovl_disc_req{0}, g_ovl_reload_binds{0}, g_ovl_exit{0};
std::atomic<uint8_t> g_ovl_pause_wanted{0};
// These strings own the text behind pointers handed out with c_str(); reassigning one while the
// provider still holds its pointer would leave that pointer dangling.
std::string g_ovl_name, g_ovl_argv0, g_ovl_keybinds, g_ovl_config, g_ovl_assets;

PsxHostVideoSettings mh_launcher_video_proposal(const PsxHostVideoSettings& current,
                                                const RecompLauncherCSettings& ls) {
  PsxHostVideoSettings v = current;
  // The launcher's value is treated as on or off, so a mode already in use is kept: current 2 with
  // the launcher at 1 stays 2, while current 0 becomes 1.
  v.fullscreen = ls.fullscreen == 0 ? 0 : (current.fullscreen != 0 ? current.fullscreen : 1);
  v.frame_generation = ls.smooth_motion != 0;
  v.renderer = ls.renderer;
  v.render_thread = ls.render_thread != 0;
  v.present_thread = ls.present_thread != 0;
  // Inverse of the mapping in mh_launcher_settings_get: 4 gives 2, 2 gives 0, 3 gives -1, and
  // anything else gives 1.
  v.vsync = ls.vsync == 4 ? 2 : ls.vsync == 2 ? 0 : ls.vsync == 3 ? -1 : 1;
  return v;
}

namespace {

// Restart bits of `proposal` (g_ovl_mu held). The boot copy carries the resolution the renderer last applied, so a
// resolution changed live and changed back does not ask for a restart; the renderer's own mutex is taken inside
// g_ovl_mu only, never the other way round.
int restart_bits_locked(const PsxHostVideoSettings& proposal) {
  const PsxHostVideoSettings current = g_ovl_video_current;
  PsxHostVideoSettings boot = g_ovl_video_boot;
  {
    std::lock_guard<std::mutex> res(g_video_res_applied_mutex);
    boot.internal_resolution = g_video_res_applied_ir;
    boot.supersample_milli = g_video_res_applied_ss;
  }
  const int live_capable = g_video_res_live_capable.load();
  const uint32_t backend = psx_host_video_restart_bits_backend(&boot, &proposal, live_capable);
  // A bit survives only if the proposal raises it against both the boot values and the current
  // ones.
  uint32_t bits = backend & psx_host_video_restart_bits(&current, &proposal);
  // For a changed resolution or supersampling the boot comparison alone decides the scale bit,
  // without needing the current comparison to raise it too.
  if (proposal.internal_resolution != current.internal_resolution ||
      proposal.supersample_milli != current.supersample_milli)
    bits |= backend & kVideoRestartScale;
  // Bit 31 makes the returned int negative, so callers must test for nonzero or by mask, not for a
  // value above zero.
  if (g_ovl_netplay && psx_host_video_live_changes(&current, &proposal) >= 2) bits |= 1u << 31;
  return int(bits);
}

int mh_set_paused(int paused) {
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  // Only pausing is refused during netplay; a resume is still accepted, so a wanted pause can be
  // withdrawn.
  if (paused && g_ovl_netplay) return 0;
  g_ovl_pause_wanted = paused != 0;
  return 1;
}

int mh_netplay_active(void) {
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  return g_ovl_netplay;
}

void mh_video_get(PsxHostVideoSettings* out) {
  if (!out) return;
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  *out = g_ovl_video_current;
}

int mh_video_apply(const PsxHostVideoSettings* s) {
  if (!s) return 0;
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  // One slot: a second post before the first is picked up replaces it. Nothing is applied here,
  // and the returned bits compare the proposal with the values still in force.
  g_ovl_video_post = *s;
  g_ovl_video_pending = 1;
  return restart_bits_locked(*s);
}

int mh_mod_set(const char* package, const char* feature, const char* option, const char* value) {
  if (!package || !feature || !value) return 0;
  // A null and an empty option both mean the feature itself is being set.
  const bool has_option = option && *option;
  if (psx_netplay_active() && !(has_option && psx_mod_option_live_host_only(package, feature))) return 0;
  {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    g_ovl_mod_posts.push_back(OvlModSet{package, feature, has_option ? option : "", value});
  }
  // Zero is returned for a refused call and also for a queued change that is not live capable.
  return has_option ? psx_mod_option_live_capable(package, feature) : 0;
}

// Returns the previous flag: 0 for a new request, 1 when an earlier one is still waiting.
int mh_reload_bindings(void) { return g_ovl_reload_binds.exchange(1); }

int mh_request_exit(int kind) {
  g_ovl_exit = kind == 1 ? 2 : kind == 2 ? 3 : 1;
  return kind + 1;
}

int mh_disc_count(void) { return psx_disc_tray_disc_count(); }
int mh_disc_mounted(void) { return psx_disc_tray_mounted_disc(); }
const char* mh_disc_path(int disc) { return psx_disc_tray_disc_path(disc); }

int mh_disc_insert(int disc) {
  // Discs count from 1, so with no discs every number is turned away.
  if (disc < 1 || disc > psx_disc_tray_disc_count()) return -1;
  if (psx_netplay_active()) return 3;
  g_ovl_disc_req = disc;
  return 0;
}

void mh_launcher_game_info(RecompLauncherCGameInfo* info) {
  if (info) launcher_ingame_game_info_fill(info, g_ovl_name.c_str(), g_ovl_keybinds.c_str(), g_ovl_config.c_str());
}

// Writes only the video fields and the input sources of two players; the rest of the block keeps
// what the caller put there.
void mh_launcher_settings_get(RecompLauncherCSettings* s) {
  if (!s) return;
  PsxHostVideoSettings v;
  {
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    v = g_ovl_video_current;
  }
  s->fullscreen = v.fullscreen;
  s->smooth_motion = v.frame_generation;
  s->renderer = v.renderer;
  s->render_thread = v.render_thread;
  s->present_thread = v.present_thread;
  s->vsync = v.vsync == -1 ? 3 : v.vsync == 0 ? 2 : v.vsync == 1 ? 1 : v.vsync == 2 ? 4 : 1;
  for (int p = 0; p < 2; ++p) s->input_source[p] = int32_t(g_players[p].source);
}

// The whole block is posted, but only its video part is weighed for the restart bits. The proposal
// starts from the current values, so settings the launcher does not carry, such as the internal
// resolution, count as unchanged.
int mh_launcher_settings_apply(const RecompLauncherCSettings* s) {
  if (!s) return 0;
  std::lock_guard<std::mutex> lock(g_ovl_mu);
  const PsxHostVideoSettings proposal = mh_launcher_video_proposal(g_ovl_video_current, *s);
  g_ovl_ls_post = *s;
  g_ovl_ls_pending = 1;
  return restart_bits_locked(proposal);
}

// The provider's hooks, installed with a null user pointer.
int ovl_sink(const SDL_Event* event, void*) {
  return g_ovl && g_ovl->event ? g_ovl->event(g_ovl->user, event) : 0;
}
void ovl_draw(int width, int height, void*) {
  if (g_ovl && g_ovl->draw) g_ovl->draw(g_ovl->user, width, height);
}

// A provider's name as a JSON string body: quotes and backslashes escaped, control characters dropped.
void json_text(const char* in, char* out, size_t size) {
  size_t n = 0;
  // Leaves room for an escaped pair and the terminator: with size 128 the last pass starts at n =
  // 125, fills 125 and 126, and the zero goes to 127.
  for (; in && *in && n + 2 < size; ++in) {
    // Unsigned, because a UTF-8 byte above 0x7F could be negative as plain char and be dropped as
    // a control character.
    const unsigned char c = static_cast<unsigned char>(*in);
    if (c < 0x20) continue;
    if (c == '"' || c == '\\') out[n++] = '\\';
    out[n++] = char(c);
  }
  out[n] = 0;
}

}  // namespace

// Initialised by position, so the entries must follow the member order of PsxMenuHost. The last
// two are set by recomp_overlay_setup before the provider sees the table.
PsxMenuHost g_menu_host = {
    PSX_MENU_HOST_VERSION, mh_set_paused,         mh_netplay_active, mh_video_get,
    mh_video_apply,        mh_mod_set,            mh_reload_bindings, mh_request_exit,
    mh_disc_count,         mh_disc_mounted,       mh_disc_path,       mh_disc_insert,
    mh_launcher_game_info, mh_launcher_settings_get, mh_launcher_settings_apply,
    nullptr,               0,
};

extern "C" void recomp_overlay_setup(const char* argv0) {
  const char* env = std::getenv("PSX_OVERLAY");
  const PsxMenuProvider* provider = psx_menu_provider();
  const bool built_in = !provider;
  if (built_in) provider = recomp_ui_psx_menu_provider();
  // An attached provider blocks a second attach. PSX_OVERLAY turns the menu off when its value
  // begins with 0; unset, it has no effect.
  if (!provider || !provider->attach || g_ovl_on || !g_gl_active || g_headless || (env && env[0] == '0')) return;
  g_menu_host.multi_disc_only = built_in ? 1 : 0;

  g_ovl_name = s_picker_game_name;
  g_ovl_argv0 = argv0 ? argv0 : "";
  const std::filesystem::path dir = input_exe_dir(g_ovl_argv0.c_str());
  g_ovl_keybinds = (dir / "keybinds.ini").string();
  g_ovl_config = (dir / "config.ini").string();
  g_ovl_assets = (dir / "assets").string();
  g_menu_host.assets_path = g_ovl_assets.c_str();
  {
    // Filled before attach, since the provider receives the callbacks there and may read these
    // values at once.
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    psx_video_current(&g_ovl_video_current);
    g_ovl_video_boot = g_video_boot;
    g_ovl_netplay = psx_netplay_active() ? 1 : 0;
  }
  // On failure no hook is installed, g_ovl stays null and the fallback menu is left as it was.
  if (!provider->attach(provider->user, sdl_window, host_sdl_gl_current_context(), &g_menu_host)) return;
  g_ovl = provider;
  psx_host_set_input_sink(ovl_sink, nullptr);
  psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
  g_ovl_on = 1;
  psx_runtime_menu_set_fallback_enabled(0);
  std::printf("tovrik: in-game menu ready (%s)\n", provider->name ? provider->name : "provider");
  std::fflush(stdout);
}

extern "C" void recomp_overlay_detach(void) {
  if (!g_ovl_on || !g_ovl) return;
  // The hooks come out before the provider is detached, so that later events and draws are not
  // routed to it.
  psx_host_overlay_set_draw_cb(nullptr, nullptr);
  psx_host_set_input_sink(nullptr, nullptr);
  psx_host_set_ui_capture(0);
  // Popped only if this menu holds a pause, which keeps the shared pause depth balanced.
  if (g_ovl_pause_held) {
    psx_host_pause_pop();
    g_ovl_pause_held = 0;
  }
  if (g_ovl->detach) g_ovl->detach(g_ovl->user);
  g_ovl = nullptr;
  g_ovl_on = 0;
  psx_runtime_menu_set_fallback_enabled(1);
}

extern "C" int psx_menu_provider_is_open(void) {
  return g_ovl_on && g_ovl && g_ovl->is_open ? g_ovl->is_open(g_ovl->user) : 0;
}

extern "C" void psx_menu_provider_set_open(int open) {
  if (g_ovl_on && g_ovl && g_ovl->set_open) g_ovl->set_open(g_ovl->user, open);
}

// Writes a run of members without enclosing braces, for the caller to place inside an object.
extern "C" int psx_debug_menu_host_json(char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Before attach the registered provider's name is shown, with "attached" at 0.
  const PsxMenuProvider* shown = g_ovl ? g_ovl : psx_menu_provider();
  char name[128];
  json_text(shown && shown->name ? shown->name : "", name, sizeof name);
  PsxHostVideoSettings v;
  int netplay;
  {
    // Released before the provider is asked whether it is open: a provider calling back into a
    // function that takes this non-recursive mutex would otherwise deadlock.
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    v = g_ovl_video_current;
    netplay = g_ovl_netplay;
  }
  const int n = std::snprintf(
      buffer, size_t(size),
      "\"provider\":\"%s\",\"attached\":%d,\"default_selection\":%u,\"open\":%d,\"paused\":%d,\"pause_depth\":%d,"
      "\"ui_capture\":%d,\"netplay\":%d,\"internal_resolution\":%d,\"fullscreen\":%d,\"render_thread\":%d,"
      "\"frame_generation\":%d,\"disc_count\":%d,\"disc_mounted\":%d",
      name, g_ovl_on, g_menu_host.multi_disc_only, psx_menu_provider_is_open(), g_ovl_pause_held,
      psx_host_pause_depth(), psx_host_ui_capture_active(), netplay, v.internal_resolution, v.fullscreen,
      v.render_thread, v.frame_generation, psx_disc_tray_disc_count(), psx_disc_tray_mounted_disc());
  // snprintf reports the length it wanted, not what fitted: with size 100 and n = 300 the result
  // is 99, the characters really stored. An error gives 0.
  return n < 0 ? 0 : n < size ? n : size - 1;
}
