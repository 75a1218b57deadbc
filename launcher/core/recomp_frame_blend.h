/* A frame-blending filter for presented video: each output frame is the per-byte average of the current frame and
 * the previous input frame, so content that alternates between two pictures on successive frames shows as their
 * steady mix. Free-standing, with its own state; nothing in this program calls it. Frames are 32-bit pixels of
 * any four 8-bit channels (all four, alpha too, are averaged) with a row stride in bytes of at least width x 4;
 * the bytes between padded rows are never touched. One thread per state. */
#ifndef TOVRIK_RECOMP_FRAME_BLEND_H
#define TOVRIK_RECOMP_FRAME_BLEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompFrameBlend {
    uint32_t* history; /* the previous input frame, width x height pixels, rows contiguous */
    uint64_t capacity; /* pixels the history holds; it only grows */
    uint32_t width, height;
    int32_t valid; /* 1 when the history holds a frame of this size */
} RecompFrameBlend;

/* A new, empty state (null when memory runs out); destroy frees it and its history (null is fine). */
RecompFrameBlend* recomp_frame_blend_create(void);
void recomp_frame_blend_destroy(RecompFrameBlend* blend);
/* Empties the history: the next frame starts a new one. Null is fine. */
void recomp_frame_blend_reset(RecompFrameBlend* blend);
/* Blends the frame in place with the previous input frame and keeps the unblended frame as the next one's: 1 when
 * it blended; 0 for the first frame of a size (kept, passed unchanged) and for a null state or frame, a size <= 0
 * or a stride below width x 4. */
int recomp_frame_blend_apply(RecompFrameBlend* blend, uint32_t* pixels, int width, int height, int stride_bytes);
/* Blends the frame with the kept one, which stays unchanged (a held frame is shown again): 1 when it blended; 0
 * when no frame of this size is kept (a new size is only noted, so holding alone never starts blending) and for
 * the refusals above. */
int recomp_frame_blend_apply_holding(RecompFrameBlend* blend, uint32_t* pixels, int width, int height,
                                     int stride_bytes);

#ifdef __cplusplus
}
#endif

#endif
