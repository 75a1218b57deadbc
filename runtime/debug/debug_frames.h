// Frame records and the capture mark: the per-frame recorder (history, fingerprints, displayed VRAM) and the mark
// that saves a widescreen screenshot and freezes the diagnostic rings until the capture_mark command releases
// them. Main (guest) thread.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Records the current frame and advances the host frame counter; returns the fingerprint slot written. The host
// frame advances the counter itself, so nothing in the runtime calls this (it would count every frame twice).
uint32_t debug_server_record_frame(void);
// Places a capture mark: once until released (further marks do nothing), then writes
// capture_mark_<frame>_wide.png in the working folder when the renderer can, and freezes the rings either way.
void debug_server_capture_mark(void);
// Renders the displayed frame with the widescreen compositor into a PNG at `path`. Null on success (with the size
// in the out-pointers, which may be null), else the reason.
const char* write_wide_png(const char* path, int* out_w, int* out_h);

#ifdef __cplusplus
}
#endif
