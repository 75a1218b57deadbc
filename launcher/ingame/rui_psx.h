// The PS1 in-game menu provider, "zavezu-da": the provider table (psx_menu_provider.h) that the host attaches when no
// other provider is installed. It builds the standard runtime menu with the renderer, threading, vsync and disc items,
// maps keys and pad buttons to menu input, pauses the game while the menu is open ("Pause in menu"), sends video
// changes and exit requests to the host and draws over each presented frame with an ImGui context of its own.
//
// Threads: one mutex (rui_psx::lock) serialises every entry point, and the menu's callbacks call the host's slots
// with it held: from the host thread (attach, event, set_open, detach, recomp_ui_psx_menu_input) and from the
// presenting thread (draw, which reaches disc_count and netplay_active). The host keeps its slots safe for that.
#pragma once
#include "psx_menu_provider.h"
#include "recomp_runtime_ui.h"

#ifdef __cplusplus
#include <mutex>

union SDL_Event;

extern "C" {
#endif

// The provider's static table (version 2, "zavezu-da", null user pointer).
const PsxMenuProvider* recomp_ui_psx_menu_provider(void);
// One navigation code (recomp_runtime_ui.h) from the host: 0 toggles the menu, the others are presses without
// repeat. Nothing while detached. Takes the provider mutex.
void recomp_ui_psx_menu_input(int code);

#ifdef __cplusplus
}

// The provider's internals, for the table's functions and the tests.
namespace rui_psx {
// The provider mutex (not recursive).
std::mutex& lock();
// The menu, null while detached. Caller holds lock().
RecompRuntimeUi* model();
// As recomp_ui_psx_menu_input. Caller holds lock().
void input(int code);
// Offers one SDL event; 1 when the menu consumed it. Takes lock().
int sdl_event(const SDL_Event* event);
// Draws the open menu over the current frame in the current OpenGL context, width x height pixels. Takes lock().
void draw(int width, int height);
// Releases the ImGui context and its OpenGL objects (deleted only in the context they were made in). Takes lock().
void release_gl();
}  // namespace rui_psx
#endif
