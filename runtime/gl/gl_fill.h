// The fill ledger: what one presented frame cost in pixels, pass by pass. Every pass the renderer and presentation
// draw notes its kind, its target's size and the pixels it wrote: the title's fills, primitives and VRAM copies at
// the internal scale; the renderer's uploads, packs, read-backs and stencil rebuilds; the window's clears,
// composition, held copy, display images, post-effect passes and present-thread slot copies. The swap that shows a
// frame publishes its ledger and starts the next, so the counts are exact and do not depend on the machine's load.
// Written by the thread that owns the GL context; read by the debug server and the run report after taking it.
#pragma once
#include <stdint.h>

extern "C" {

// Pass kinds, in the order the report lists them. The first three are the title's own drawing; the rest is what the
// renderer and presentation add around it.
enum GlFillPass : int32_t {
  kFillGuestFill = 0,  // GP0 fills (colour and stencil cleared together)
  kFillGuestDraw,      // primitives: their covered area
  kFillGuestCopy,      // VRAM-to-VRAM copies
  kFillUpload,         // CPU-to-GPU uploads: the two stencil passes of the blit into the VRAM surface
  kFillPack,           // the VRAM surface packed into the raw 16-bit image
  kFillReadback,       // the raw image read into the CPU copy of VRAM
  kFillStencil,        // mask-bit stencil rebuilds (scratch copy and stencil pass)
  kFillSurface,        // other surface upkeep: widescreen targets, window tiles, rescales, 24-bit band clears
  kFillClear,          // window clears (letterbox margins, blank frames)
  kFillBezel,          // the bezel behind the picture
  kFillCompose,        // the picture drawn into the window by the present program
  kFillHold,           // the copy kept for re-presenting a held frame
  kFillOsd,            // on-screen display images
  kFillPost,           // post-effect stages: copies, passes, mask, depth and history
  kFillFrameGen,       // temporal blending and frame generation: captures and in-between pictures
  kFillSlot,           // present-thread slot copied into the window
  kFillShot,           // window read back for a screenshot
  kFillPassKinds
};

// Notes `pixels` written by one pass of `kind` into a target of target_w x target_h. Hot path (every pass, every
// primitive): no lock and no allocation; a frame that uses more than the ledger's distinct entries folds the rest
// into its last one.
void gl_fill_note(int kind, int target_w, int target_h, uint64_t pixels);
// The same for a w x h rectangle at (x, y) of the target, clipped to it first.
void gl_fill_note_rect(int kind, int target_w, int target_h, int x, int y, int w, int h);
// The current frame is on screen: its ledger becomes the published one, with the window size and the displayed
// VRAM rectangle (w x h at internal scale `scale`) it was shown with, and a new frame starts.
void gl_fill_frame_shown(int win_w, int win_h, int display_w, int display_h, int scale);
// Forgets the ledger and the published frame (context set-up).
void gl_fill_reset(void);

// Totals of the published frame: every pass, and every pass but the title's own drawing. Its budget is what a
// present needs at most: the displayed area at the internal scale plus one window-sized composition pass.
uint64_t gl_fill_published_total(void);
uint64_t gl_fill_published_overhead(void);
uint64_t gl_fill_published_budget(void);
// Frames published since the reset.
uint64_t gl_fill_frames(void);

// The published frame as JSON members without braces: "frames", "window" [w, h], "display" [w, h], "scale",
// "total", "overhead", "budget", "passes" [{"pass", "target" [w, h], "pixels", "count"}...]. Returns the length
// the formatting produced (the text is cut to fit `size`). Guarded ("fill_json").
int gl_renderer_fill_json(char* buf, uint64_t size);
// The same without taking the render thread: the run report and a crash report read the ledger as it stands
// rather than wait for a render thread that may never hand over. Any thread.
int gl_fill_json_unguarded(char* buf, uint64_t size);
// Name of a pass kind as the report writes it ("?" outside the table).
const char* gl_fill_pass_name(int kind);

}  // extern "C"
