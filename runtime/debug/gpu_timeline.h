// The GPU timeline and the present image ring: the two capture stores a capture mark freezes with the display
// ring. Notes and pushes come from the GPU front end, DMA, the host frame and the present paths (main or render
// thread); the readers are the debug commands on the main thread. Included by runtime/debug and its tests.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuTimelineEvent {
  uint64_t cycle;  // psx_cycle_count when noted
  uint32_t frame;  // the host frame counter's low 32 bits
  uint32_t a, b;
  uint8_t kind;  // 1 vblank .. 9 fill (gpu_timeline_kind_name)
} GpuTimelineEvent;

void gpu_timeline_note(int kind, int a, int b);
void gpu_timeline_set_frozen(int frozen);
uint64_t gpu_timeline_total(void);
// Copies event `seq` while the ring still holds it; 0 otherwise.
int gpu_timeline_get(uint64_t seq, GpuTimelineEvent* out);
const char* gpu_timeline_kind_name(int kind);

// ---- Present image ring: 120-row RGB565 thumbnails of the last 600 presented frames -------------------------------
int present_image_ring_accepting(void);
int present_image_ring_thumb_w(int w, int h);
// An image already `width` x 120 of R, G, B, x bytes; `stride` bytes between rows, read last row first when
// `bottom_up`.
void present_image_ring_push(uint32_t frame, const uint8_t* pixels, int width, int stride, int bottom_up);
// A full-size image of little-endian ARGB words, box-filtered down to a thumbnail; `stride` counts pixels.
void present_image_ring_push_argb(uint32_t frame, const uint32_t* pixels, int src_w, int src_h, int stride);
void present_image_ring_set_frozen(int frozen);
int present_image_ring_frozen(void);
int present_image_ring_span(uint32_t* oldest, uint32_t* newest, int* count);
uint32_t present_image_ring_sequence_span(uint32_t* oldest, uint32_t* newest);
// A newly allocated RGB888 copy (rows top to bottom) of the first slot holding `frame` / `sequence`; 0 when none.
int present_image_ring_get_rgb(uint32_t frame, uint8_t** rgb, int* width, int* height);
int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** rgb, int* width, int* height, uint32_t* frame);

#ifdef __cplusplus
}
#endif
