// Presentation's present trace ring as the renderer's readers see it: 4096 records of 36 bytes written at
// s_pres_seq & 4095, s_pres_seq counting every record ever written. Presentation writes it on the thread that
// presents; the readers take the context back first, so they read it with the writer parked or idle.
#pragma once
#include <stdint.h>

extern "C" {

#ifndef TOVRIK_PRESENT_RECORD
#define TOVRIK_PRESENT_RECORD
struct PresentRecord {
  uint32_t frame;        // low 32 bits of the host frame counter
  uint32_t ms;           // milliseconds since start
  uint8_t path;          // the present path
  uint8_t probe_rgb[3];  // window probe pixel (0 when not probed)
  uint16_t gl_error;     // GL error read before probing (0 when not probed)
  uint16_t src[4];       // source rectangle x, y, width, height
  uint16_t win[4];       // window rectangle x, y, width, height
  uint8_t vram_rgb[3];   // VRAM probe pixel
  uint8_t vram_probed;   // 1 when the VRAM probe pixel was read
};
#endif
static_assert(sizeof(PresentRecord) == 36, "present trace record layout");

constexpr uint32_t kPresentTraceRing = 4096;
extern uint64_t s_pres_seq;
extern PresentRecord s_pres_ring[kPresentTraceRing];

// Records ever written ("pres_total").
uint64_t gl_renderer_pres_total(void);
// Copies record `index` while it is among the last 4096 (1), else 0 ("pres_get").
int gl_renderer_pres_get(uint64_t index, PresentRecord* out);

}  // extern "C"
