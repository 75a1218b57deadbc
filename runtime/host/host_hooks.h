// The host's small hook registry: the pause stack of named reasons that keeps the guest still, the overlay draw hook
// (the in-game menu) and the HUD draw hook (mod plugins) that the OpenGL presenter calls after the on-screen
// display, the input sink that sees every window event first, the UI-capture flag the pad path reads, and the
// registry of an outside menu provider and a disc-operations table. Defined with the host's device-facing values
// (host_values) so that every program that links the presenters, the input path or the mod runtime has them.
// Threads: the pause stack, the sink, the capture flag and the registry belong to the main (guest) thread; the two
// draw hooks run on the presenting thread (main or render thread) and may be set from any thread.
#pragma once
#include <stdint.h>

#include "psx_menu_provider.h"

typedef union SDL_Event SDL_Event;

extern "C" {
// ---- Pause stack ----------------------------------------------------------------------------------------------------
enum { PSX_HOST_PAUSE_MAX = 8 };
// Pushes `reason` (static text; null is stored as "host"): 1, or 0 when the refuse probe objects or 8 reasons are
// held (nothing changes then).
int psx_host_pause_push(const char* reason);
// Removes the top reason; an empty stack stays empty.
void psx_host_pause_pop(void);
int psx_host_pause_depth(void);
// The top reason, null when the stack is empty.
const char* psx_host_pause_reason(void);
// A probe that refuses every push while it answers true (null: none). Start-up installs the netplay refusal.
void psx_host_pause_set_refuse_probe(bool (*probe)(void));

// ---- Overlay draw hook (the in-game menu) ---------------------------------------------------------------------------
// Replaces the callback (null removes it). Returns once no draw still runs the old one, so its owner may free what
// it used; called from inside an overlay draw on the same thread it returns at once and keeps the old record alive
// until a later setter outside a draw.
// An allocation failure changes nothing.
void psx_host_overlay_set_draw_cb(void (*fn)(int width, int height, void* user), void* user);
int psx_host_overlay_has_draw(void);
// Runs the callback for a width x height frame (nothing below 1 x 1). Presenting thread.
void psx_host_overlay_draw(int width, int height);

// ---- HUD draw hook (mod plugins) ------------------------------------------------------------------------------------
// Replaces the callback and its context (null fn removes it), returning once no HUD draw still runs the old pair
// (at once from inside a HUD draw on the same thread).
void psx_host_set_hud_draw_cb(void (*fn)(void* context, int width, int height), void* context);
void psx_host_hud_draw(int width, int height);

// ---- Input sink and UI capture --------------------------------------------------------------------------------------
// The sink sees every window event of the event drains and the host pause loop before the host does; non-zero
// means it consumed the event. Null removes it.
void psx_host_set_input_sink(int (*fn)(const SDL_Event* event, void* context), void* context);
// The sink's answer, 0 without a sink or an event.
int psx_host_input_sink_dispatch(const SDL_Event* event);
// While on, the pads give the guest an idle pad (a menu over the game has the input).
void psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active(void);

// ---- Registry -------------------------------------------------------------------------------------------------------
// Installs an outside menu provider (null clears): 0 for a table whose version is not 2, else 1. The host attaches
// it in place of the built-in one.
int psx_menu_set_provider(const PsxMenuProvider* provider);
const PsxMenuProvider* psx_menu_provider(void);
// An opaque disc-operations table, kept for whoever asks.
void psx_menu_set_disc_ops(const void* ops);
const void* psx_menu_disc_ops(void);

// Everything back to empty (tests).
void psx_host_hooks_reset_for_test(void);
}
