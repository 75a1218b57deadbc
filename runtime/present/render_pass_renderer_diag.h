// The renderer's diagnostic records of render passes as the statistics JSON reads them: the begin diagnostics
// kept in a transaction's attempt and the pass figures. Guest thread.
#pragma once
#include <stdint.h>

extern "C" {

// What a begin saw, copied into the transaction's attempt record (fits its 128 bytes).
typedef struct RenderPassBeginDiag {
  const char* reason;
  const char* resource;
  int32_t status, fbo_status, gl_error_before, gl_error, active, open_gen, generation, valid, promoted, hr_scale,
      out_scale, source_path, wide, requested_w, requested_h, capture_w, capture_h, generation_rect[4];
} RenderPassBeginDiag;

typedef struct RenderPassGlDiag {
  uint64_t promotions, presents, blends, expired, unmatched, early;
  double cost_us;
  uint32_t current_images;
  uint64_t late, rewarms;
} RenderPassGlDiag;

int gl_renderer_pass_image_textures(uint64_t* out_bytes);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
void gl_renderer_pass_diag(RenderPassGlDiag* out);

}  // extern "C"
