// The deferred draw queue that feeds the high-resolution window tiles and the native-wide surfaces: a flushed
// batch is drawn into VRAM at once and recorded here; one replay draws every record into each tile and wide
// surface, binding each target once (gl_hiw.cpp). Context-owner thread.
#pragma once
#include <stdint.h>

#include "gl/gl_state.h"

extern "C" {

struct GlQueuedDraw {
  uint8_t kind;        // 1 textured (27 floats a vertex), 2 untextured (6 floats)
  uint8_t blend;       // bit 7 = opaque, else the blend class (0..3; 4 mixed for textured batches)
  uint8_t mask_set;
  uint8_t mask_check;
  uint32_t vram_tex, palette_tex, hd_tex;  // textured: units 0, 1, 2 (hd 0 = the upload texture as placeholder)
  int32_t area_x1, area_y1, area_x2, area_y2;
  uint64_t vertex_at;  // first float in the vertex pool
  int32_t vertex_count;
  uint32_t wide_fbo;   // wide surface to replay into; 0 = none
  int32_t wide_x_offset;
  float x_scale, x_centre;
  int32_t scissor_x, scissor_y, scissor_w, scissor_h;  // wide-surface scissor, native pixels
  uint8_t depth_mode;
  uint8_t pad[3];
};

extern GlQueuedDraw* s_hq;
extern int s_hq_cap;
extern float* s_hq_v;
extern uint64_t s_hq_vcap, s_hq_vn;
extern uint8_t s_hq_depth_cur;
// Test seam: the queue's storage cannot grow (enqueue answers null as on an allocation failure).
extern int g_gl_test_hq_no_grow;

// Appends a record with a copy of the vertices; null when the storage cannot grow (the caller flushes the queue
// and draws directly). The caller fills blend, mask_set and a textured record's textures.
GlQueuedDraw* hiw_enqueue(uint8_t kind, const float* vertices, int vertex_count, int floats_per_vertex);
// Attaches the current wide surface, its transform (with the backdrop stretch of class 0 none, 2 textured edge,
// else backdrop) and scissor to a record. Returns 1.
int hiw_wide_set(GlQueuedDraw* record, int backdrop_class);
// The wide-surface half of the replay (hiw_flush_queue's second step).
void hiw_flush_tail(void);
// PSX_GL_WIDE_QUEUE, read once: wide draws outside window mode go through the queue unless it starts with "0".
int hiw_wide_queue_on(void);
// Clears a VRAM rectangle (colour r, g, b, alpha 0, stencil 0) in every window tile it overlaps; nothing outside
// window mode or without tiles.
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
// Test seams: drop the (empty) queue's storage so the next enqueue allocates afresh; read PSX_GL_WIDE_QUEUE again.
void hiw_test_free_pools(void);
void hiw_test_reread_env(void);

}  // extern "C"
