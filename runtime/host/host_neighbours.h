// What start-up needs of its neighbours: the mod runtime, the OpenGL renderer's switches and the title glue's
// code-generation forwarding (the plugin audit is the mod runtime's own, mods/mod_registry.h). Main thread, during
// start-up.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The netplay start configuration is the netplay layer's (state/netplay.h).
#include "state/netplay.h"
#include "mods/psx_host_enh.h"  // game options
#include "mods/mod_registry.h"  // the plugin audit and the registered ids
#include "mods/psx_mod_plugin.h"  // the title's netplay profile
#include "psx_mod_sites.h"

extern "C" {
// ---- Title glue (generated with the title; weak references, null in a program built without a title, which has
// no code-generation action) ---------------------------------------------------------------------------------------
// A set-up build without generated code hands the run to the product build (ends the process).
__attribute__((weak)) void psx_game_codegen_forward_if_built(int argc, char** argv);
// The code-generation actions of the launcher's game record (generate, rebuild, BIOS preparation offers).
__attribute__((weak)) int psx_game_codegen_setup_apply(struct RecompLauncherCGameInfo* info);
// Starts the build the launcher just generated or rebuilt, with `disc` (UTF-8), and ends this process; returns
// only when that start failed.
__attribute__((weak)) void psx_game_codegen_relaunch_or_exit(const char* disc);

// ---- OpenGL renderer -----------------------------------------------------------------------------------------------
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_set_wide_fast(int on);

// ---- Mod runtime: guest-code sites, the netplay profile, game options --------------------------------------------
int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count);
int psx_mod_immediate_set_sites(const PSXModImmediateSite* sites, int count);


}

namespace TovrikV4 {
bool mod_runtime_initialize(const std::filesystem::path& mods_root, const std::string& game_id, uint32_t boot_entry,
                            const std::filesystem::path& disc, std::string* error);
void mod_runtime_set_netplay_content_negotiation(bool on);
void mod_runtime_set_hide_hidden_features(bool on);
}  // namespace TovrikV4
