// Rewind: a short history of the machine captured every few frames into the snapshot ring with a 128 x 96
// thumbnail each, a browser that steps through them and loads one (dropping the newer ones), and the 640 x 176
// panel image the presentation paths and the debug server show at the bottom of the picture. The host front end
// sets it up and feeds it frames, the hotkey and held keys; the guest machine core calls psx_rewind_poll at its
// interrupt safe point. Guest thread only: the vblank callback, the pause loop and the safe point all run there.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "state/snap_ring.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { REWIND_THUMB_W = 128, REWIND_THUMB_H = 96, REWIND_PANEL_W = 640, REWIND_PANEL_H = 176 };

// ---- Settings and lifecycle ----------------------------------------------------------------------------------------
// The player's preferences (PSX_REWIND, PSX_REWIND_DEPTH and PSX_REWIND_INTERVAL win over them). Depths snap to
// 50/100/150/200, intervals to 1/4/8/12/15 frames (a tie to the smaller).
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(int count);
void psx_rewind_set_interval(int frames);
// Allocates the ring and thumbnails when rewind is wanted and logs the window; the identity goes into every image.
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
// Drops every snapshot (a disc change); how many were listed.
int psx_rewind_discard_history(void);
int psx_rewind_enabled(void);
uint32_t psx_rewind_interval(void);      // frames between captures (resolved)
uint32_t psx_rewind_fmv_interval(void);  // the same while a movie or XA stream plays
uint32_t psx_rewind_depth(void);         // snapshots kept (resolved)

// ---- Frames and the safe point -------------------------------------------------------------------------------------
void psx_rewind_note_frame(void);                    // once per vblank
void psx_rewind_poll(CPUState* ctx, uint32_t hint_pc);  // capture or load; a load resumes the guest, no return
uint32_t psx_rewind_frame(void);                     // the frame counter used as the tick
int psx_rewind_capture_due(void);

// ---- Browser -------------------------------------------------------------------------------------------------------
int psx_rewind_toggle(void);  // 1 when it opened or closed the browser
int psx_rewind_is_open(void);
int psx_rewind_snap_count(void);
int psx_rewind_selected(void);
uint32_t psx_rewind_tick_at(int index);  // the listed tick, oldest first; 0 outside the list
// Held states of left, right, accept and cancel with the pause loop's clock; keys act on their press edge, left
// and right repeat after 280 ms every 70 ms.
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
void psx_rewind_move(int step);
void psx_rewind_accept(void);
void psx_rewind_cancel(void);
int psx_rewind_load_pending(void);
int psx_rewind_set_title_blocked(int blocked);
int psx_rewind_title_blocked(void);

// ---- Panel -----------------------------------------------------------------------------------------------------------
void psx_rewind_present_tick(uint32_t now_ms);  // slide animation, every presented frame
float psx_rewind_slide(void);
int psx_rewind_needs_present(void);
// 1 with the 640 x 176 panel while the slide is above 0.01; else 0 with null, 0 and 0 (each out pointer optional).
int psx_rewind_overlay_image(const uint32_t** pixels, int32_t* width, int32_t* height);
// The listed entry's thumbnail (128 x 96 ARGB), or null.
const uint32_t* psx_rewind_thumb_at(int index);
// Redraws of the panel so far (to see that an unchanged panel is not drawn again).
uint32_t psx_rewind_panel_redraws(void);

// ---- Diagnostics and test seams --------------------------------------------------------------------------------------
const RbeSnapRing* psx_rewind_ring(void);
RbeSnapRing* psx_rewind_ring_mut(void);
// Each null restores the real one: the rollback restore (the quiet loader otherwise) and the resume after a load
// (psx_scheduler_resume_at otherwise, which a test cannot return from).
typedef struct RewindSeams {
    int (*rollback_restore)(const uint8_t* image, size_t length, uint32_t bios, uint32_t entry, CPUState* ctx);
    void (*resume_at)(uint32_t pc);
} RewindSeams;
void psx_rewind_set_seams(const RewindSeams* seams);
// Everything freed, preferences cleared and the environment read again at the next use.
void psx_rewind_reset_for_test(void);

#ifdef __cplusplus
}
#endif
