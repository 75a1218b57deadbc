// The in-game menu host: the record of fourteen callbacks handed to the menu provider (g_menu_host), the mailbox in
// which those callbacks post requests for the host frame's pause service to apply, the provider's attach and
// detach, and the status the debug server shows. The provider's callbacks may run on the main or the render thread
// (psx_menu_provider.h); everything else here runs on the main (guest) thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "psx_menu_provider.h"
#include "recomp_launcher.h"
#include "rui_psx.h"  // the launcher core's built-in provider, recomp_ui_psx_menu_provider

extern "C" {
// Attaches the installed provider, else the launcher core's built-in one, once the window and the OpenGL context
// exist: nothing when one is attached, OpenGL is not active, the run is headless or PSX_OVERLAY begins with "0".
// `argv0` is the program path the binding reloads read from. Prints "tovrik: in-game menu ready (%s)".
void recomp_overlay_setup(const char* argv0);
// Session teardown: the hooks removed, the capture and the overlay pause released, the provider detached and
// forgotten, the fallback runtime menu back on. Nothing without an attached provider.
void recomp_overlay_detach(void);
// The attached provider's menu is shown (0 without one); opens or closes it.
int psx_menu_provider_is_open(void);
void psx_menu_provider_set_open(int open);
// The host's state as JSON members without braces: "provider","attached","default_selection","open","paused",
// "pause_depth","ui_capture","netplay","internal_resolution","fullscreen","render_thread","frame_generation",
// "disc_count","disc_mounted", no spaces. The length written (at most size - 1).
int psx_debug_menu_host_json(char* buffer, int size);
}

// The record handed to the provider (version 2).
extern PsxMenuHost g_menu_host;

// ---- The mailbox (shared with the provider's callbacks; guarded by g_ovl_mu unless atomic) --------------------------
struct OvlModSet {
  std::string package, feature, option, value;  // an empty option: enable ("true") or disable the feature
};
extern uint8_t g_ovl_on;            // a provider is attached (main thread)
extern uint8_t g_ovl_pause_held;    // the "overlay" reason is on the pause stack (main thread)
extern const PsxMenuProvider* g_ovl;  // the attached provider (main thread)
extern std::mutex g_ovl_mu;
extern PsxHostVideoSettings g_ovl_video_current, g_ovl_video_boot, g_ovl_video_post;
extern uint8_t g_ovl_netplay, g_ovl_video_pending, g_ovl_ls_pending;
extern RecompLauncherCSettings g_ovl_ls_post;
extern std::vector<OvlModSet> g_ovl_mod_posts;
// Single-value requests, read and cleared by exchange: disc number (0 none), bindings reload, exit (1 quit, 2 to
// the front end, 3 relaunch) and the pause wish.
extern std::atomic<int32_t> g_ovl_disc_req, g_ovl_reload_binds, g_ovl_exit;
extern std::atomic<uint8_t> g_ovl_pause_wanted;
// Texts kept alive for the provider and the fills: the game name, the program path, keybinds.ini, config.ini and
// the assets folder beside the program.
extern std::string g_ovl_name, g_ovl_argv0, g_ovl_keybinds, g_ovl_config, g_ovl_assets;

// The live video settings a launcher settings record asks for on top of `current`: fullscreen 0 stays windowed, any
// other value keeps the current fullscreen mode (borderless from windowed); frame generation, renderer, threads;
// vsync from the launcher's numbering (4 VRR, 2 off, 3 adaptive, else on).
PsxHostVideoSettings mh_launcher_video_proposal(const PsxHostVideoSettings& current,
                                                const RecompLauncherCSettings& launcher);
