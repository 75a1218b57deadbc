// High-resolution-window mode state kept by the renderer itself (its reset at context set-up), the deferred draw
// queue that feeds the window tiles and the native-wide surfaces (enqueue, wide attachment, the replay into tiles
// and then wide surfaces) and the clear of window-tile rectangles. The tiles are made by presentation's tile
// allocator; the queue is filled by the drawing core's batch hand-off. Context-owner thread.
#include <stdlib.h>
#include <string.h>

#include "gl/gl_draw.h"
#include "gl/gl_hiw.h"
#include "gpu/sw_renderer.h"
#include "present/render_pass_gl.h"

extern "C" {
GlQueuedDraw* s_hq = nullptr;
int s_hq_cap = 0;
// The vertex pool is counted in floats, not vertices or bytes; s_hq_vn is both the amount used and
// the place where the next record's vertices go.
float* s_hq_v = nullptr;
uint64_t s_hq_vcap = 0, s_hq_vn = 0;
uint8_t s_hq_depth_cur = 0;
int g_gl_test_hq_no_grow = 0;
}

namespace {
int s_wide_queue_env = -1;

// Replays one record into the bound target; `last_kind` avoids rebinding the program and buffers between records
// of one kind.
void replay(const GlQueuedDraw& r, int* last_kind) {
  const float* v = s_hq_v + r.vertex_at;
  const int n = r.vertex_count;
  const int semi = (r.blend & 0x80) ? -1 : r.blend;
  if (r.kind == 1) {
    if (*last_kind != 1) {
      p_glUseProgram(s_tex_prog);
      p_glBindVertexArray(s_tex_vao);
      p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    }
    // Textures are bound again for each record, even of the same kind, because two textured
    // records may name different ones. Unit 0 comes last and so stays active.
    p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, r.palette_tex);
    p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, r.hd_tex ? r.hd_tex : s_up_tex);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r.vram_tex);
    p_glUniform1i(s_uVram, 0);
    p_glUniform1i(s_uPalette, 1);
    p_glUniform1i(s_uHdTexture, 2);
    p_glUniform1i(s_uMaskset, r.mask_set);
    p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)((size_t)n * sizeof(GlTexVertex)), v, GL_STREAM_DRAW);
    depth_apply_ex(r.depth_mode, 1);
    tex_draw_passes_ex(n, semi, r.mask_set, r.mask_check, 0, -1);
    depth_restore_ex(r.depth_mode, 1, n);
  } else {
    if (*last_kind != 2) {
      p_glUseProgram(s_geo_prog);
      p_glBindVertexArray(s_geo_vao);
      p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    }
    // The opaque value must bypass the mask: -1 & 3 is 3, which would turn an opaque draw into
    // blend class 3.
    gl_blend_state(semi < 0 ? -1 : semi & 3);
    gl_mask_stencil_state(r.mask_set, r.mask_check);
    p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)((size_t)n * sizeof(GlFlatVertex)), v, GL_STREAM_DRAW);
    depth_apply_ex(r.depth_mode, 0);
    gl_draw_arrays(GL_TRIANGLES, 0, n);
    if (s_bcls_on && r.depth_mode != 2 && !s_fg_drawing) {
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
      glDisable(GL_BLEND);
      // OpenGL writes no stencil values while the stencil test is off, so the test is enabled even
      // though GL_ALWAYS lets every fragment through.
      glEnable(GL_STENCIL_TEST);
      glStencilMask(2);
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
      p_glUniform1i(s_geo_uBadd, (semi == 1 || semi == 3) ? 1 : 0);
      if (semi < 0) {
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        p_glUniform1i(s_geo_uBcls, 2);
        gl_draw_arrays(GL_TRIANGLES, 0, n);
      }
      glStencilFunc(GL_ALWAYS, 2, 0xFF);
      p_glUniform1i(s_geo_uBcls, 1);
      gl_draw_arrays(GL_TRIANGLES, 0, n);
      bcls_end_geo(semi, r.mask_set, r.mask_check);
    }
    depth_restore_ex(r.depth_mode, 0, n);
  }
  *last_kind = r.kind;
}

// Gives both programs the same mapping from VRAM x to the target. The textured program is left
// bound, and callers rely on that when they set its sampler uniforms straight afterwards.
void both_programs(float shift, float xoff, float xhalf) {
  p_glUseProgram(s_geo_prog);
  p_glUniform1f(s_geo_uShift, shift);
  p_glUniform1f(s_geo_uXoff, xoff);
  p_glUniform1f(s_geo_uXhalf, xhalf);
  p_glUseProgram(s_tex_prog);
  p_glUniform1f(s_tex_uShift, shift);
  p_glUniform1f(s_tex_uXoff, xoff);
  p_glUniform1f(s_tex_uXhalf, xhalf);
}

void stretch_uniforms(float scale, float centre) {
  p_glUseProgram(s_geo_prog);
  p_glUniform1f(s_geo_uXscale, scale);
  p_glUniform1f(s_geo_uXcenter, centre);
  p_glUseProgram(s_tex_prog);
  p_glUniform1f(s_tex_uXscale, scale);
  p_glUniform1f(s_tex_uXcenter, centre);
}

// Set by hiw_flush_tail and read by hiw_flush_queue, which then knows that the stretch uniforms
// need resetting.
bool tail_drew = false;
}  // namespace

// Called by the context set-up: window mode off, no tiles, no span, nothing logged or grown, nothing queued. Tile
// objects of an earlier context went with it.
void hiw_reset(void) {
  s_hiw = 0;
  memset(s_hiw_t, 0, sizeof s_hiw_t);
  s_hiw_n = 0;
  s_hiw_last_x0 = s_hiw_last_x1 = 0;
  s_hiw_refused_logged = 0;
  s_hiw_fail_logged = 0;
  s_hiw_grows = 0;
  // Only the counts go back to zero; the pools keep their storage and capacity for the next
  // records.
  s_hq_n = 0;
  s_hq_vn = 0;
}

void hiw_test_free_pools(void) {
  free(s_hq);
  free(s_hq_v);
  s_hq = nullptr;
  s_hq_v = nullptr;
  s_hq_cap = 0;
  s_hq_vcap = s_hq_vn = 0;
  s_hq_n = 0;
}

void hiw_test_reread_env(void) { s_wide_queue_env = -1; }

int hiw_wide_queue_on(void) {
  if (s_wide_queue_env < 0) {
    const char* e = getenv("PSX_GL_WIDE_QUEUE");
    // Just the first character counts, so "0" and "01" both turn the queue off, while an unset or
    // empty variable leaves it on.
    s_wide_queue_env = (e && e[0] == '0') ? 0 : 1;
  }
  return s_wide_queue_env;
}

// Both pools grow before a record is counted, so a null return leaves the queued records as they
// were. The returned pointer holds only until the next call, which may move the pool.
GlQueuedDraw* hiw_enqueue(uint8_t kind, const float* vertices, int vertex_count, int floats_per_vertex) {
  if (vertex_count < 0 || floats_per_vertex < 0) return nullptr;
  if (s_hq_n >= s_hq_cap) {
    if (g_gl_test_hq_no_grow) return nullptr;
    const int cap = s_hq_cap ? s_hq_cap * 2 : 256;
    void* p = realloc(s_hq, (size_t)cap * sizeof(GlQueuedDraw));
    // A failed realloc leaves the old block valid, so the pointer and capacity are changed only
    // after success.
    if (!p) return nullptr;
    s_hq = (GlQueuedDraw*)p;
    s_hq_cap = cap;
  }
  const uint64_t need = s_hq_vn + (uint64_t)vertex_count * (uint64_t)floats_per_vertex;
  if (need > s_hq_vcap) {
    if (g_gl_test_hq_no_grow) return nullptr;
    // Capacity starts at 65536 floats and doubles until the request fits: a need of 70000 gives
    // 131072.
    uint64_t cap = s_hq_vcap ? s_hq_vcap : 65536;
    while (cap < need) cap *= 2;
    void* p = realloc(s_hq_v, (size_t)cap * sizeof(float));
    if (!p) return nullptr;
    s_hq_v = (float*)p;
    s_hq_vcap = cap;
  }
  GlQueuedDraw* r = &s_hq[s_hq_n++];
  memset(r, 0, sizeof *r);
  r->kind = kind;
  // An index rather than a pointer, because a later enqueue may move the vertex pool.
  r->vertex_at = s_hq_vn;
  r->vertex_count = vertex_count;
  if (need > s_hq_vn) memcpy(s_hq_v + s_hq_vn, vertices, (size_t)(need - s_hq_vn) * sizeof(float));
  s_hq_vn = need;
  // Mask check, depth mode and drawing area are copied now, as they may have changed by the time
  // the record is replayed.
  r->mask_check = s_mask_check ? 1 : 0;
  r->depth_mode = s_hq_depth_cur;
  r->area_x1 = s_area_x1;
  r->area_y1 = s_area_y1;
  r->area_x2 = s_area_x2;
  r->area_y2 = s_area_y2;
  r->x_scale = 1.0f;
  return r;
}

int hiw_wide_set(GlQueuedDraw* r, int cls) {
  if (!r) return 0;
  r->wide_fbo = g_wide_cur;
  r->wide_x_offset = g_wide_off + view_shift - g_wide_cur_base;
  r->x_scale = 1.0f;
  r->x_centre = 0.0f;
  // The last test keeps inner above zero for the division. With a width of 428 and an offset of
  // 54, inner is 320; a percentage of 0 then gives 428 / 320 = 1.3375, while 120 gives 1.2. Class
  // 2 stores its factor negated.
  if (g_wide_w > 0 && g_ws_bd_stretch_on && cls != 0 && 2 * g_wide_off < g_wide_w) {
    const int inner = g_wide_w - 2 * g_wide_off;
    float f = g_ws_bd_stretch_pct <= 0 ? (float)g_wide_w / (float)inner : (float)g_ws_bd_stretch_pct / 100.0f;
    if (cls == 2) f = -(g_ws_tex_edge_pct > 0 ? (float)g_ws_tex_edge_pct / 100.0f : f);
    r->x_centre = (float)inner * 0.5f + (float)g_wide_cur_base;
    if (f != 1.0f) {
      r->x_scale = f;
      ++s_bdg_applied;
    }
  }
  int ya = r->area_y1, yb = r->area_y2;
  if (s_hiw) {
    r->scissor_x = 0;
    r->scissor_w = g_wide_w;
  } else {
    r->scissor_x = view_pad_left;
    r->scissor_w = g_wide_w - view_pad_right - view_pad_left;
    if (r->scissor_w < 0) r->scissor_w = 0;
    ya = s_area_y1;
    yb = s_area_y2;
    // The pass rectangle narrows the rows further: s_pass_y 100 with s_pass_h 50 leaves at most
    // rows 100 to 149.
    if (s_pass_active) {
      if (s_pass_y > ya) ya = s_pass_y;
      if (s_pass_y + s_pass_h - 1 < yb) yb = s_pass_y + s_pass_h - 1;
    }
  }
  // The last row is inclusive, so one is added: rows 0 to 239 give a height of 240. Rows that do
  // not meet the surface's 512 give height 0, never a negative one.
  const int y0 = ya > 0 ? ya : 0, y1 = yb + 1 < 512 ? yb + 1 : 512;
  r->scissor_y = y0;
  r->scissor_h = y1 - y0 > 0 ? y1 - y0 : 0;
  return 1;
}

void hiw_flush_tail(void) {
  const int S = s_out_scale;
  GLuint bound = 0;
  for (int i = 0; i < s_hq_n; ++i) {
    const GlQueuedDraw& r = s_hq[i];
    if (!r.wide_fbo) continue;
    if (r.wide_fbo != bound) {
      bound = r.wide_fbo;
      p_glBindFramebuffer(GL_FRAMEBUFFER, bound);
      glViewport(0, 0, S * g_wide_w, 512 * S);
      glEnable(GL_SCISSOR_TEST);
      both_programs(s_shift_hi, 0.0f, (float)g_wide_w * 0.5f);
      p_glUniform1i(s_uVram, 0);
      p_glUniform1i(s_uPalette, 1);
    }
    glScissor(r.scissor_x * S, r.scissor_y * S, r.scissor_w * S, r.scissor_h * S);
    const bool tex = r.kind == 1;
    p_glUseProgram(tex ? s_tex_prog : s_geo_prog);
    // Offset, scale and centre are set for every record, so the stretch of one backdrop does not
    // carry over to the next draw.
    p_glUniform1f(tex ? s_tex_uXoff : s_geo_uXoff, (float)r.wide_x_offset);
    p_glUniform1f(tex ? s_tex_uXscale : s_geo_uXscale, r.x_scale);
    p_glUniform1f(tex ? s_tex_uXcenter : s_geo_uXcenter, r.x_centre);
    int kind = 0;  // the program was bound just now: the replay binds its buffers
    replay(r, &kind);
    tail_drew = true;
  }
}

void hiw_flush_queue(void) {
  if (s_hq_n <= 0) return;
  const int S = s_out_scale;
  tail_drew = false;
  if (s_hiw && s_hiw_n > 0) {
    // Tiles form the outer loop so that each is bound at most once; within a tile the records run
    // in queue order, which preserves what covers what.
    for (int t = 0; t < s_hiw_n && t < kGlWindowTiles; ++t) {
      const GlWindowTile& tile = s_hiw_t[t];
      if (!tile.fbo) continue;
      bool begun = false;
      int last_kind = 0;
      for (int i = 0; i < s_hq_n; ++i) {
        const GlQueuedDraw& r = s_hq[i];
        // A tile's x1 is exclusive but the area's x2 is inclusive. A tile from 320 to 640 and an
        // area from 300 to 399 overlap in l = 320, rr = 400.
        const int l = tile.x0 > r.area_x1 ? tile.x0 : r.area_x1;
        const int rr = r.area_x2 + 1 < tile.x1 ? r.area_x2 + 1 : tile.x1;
        const int y0 = r.area_y1 > 0 ? r.area_y1 : 0, y1 = r.area_y2 < 511 ? r.area_y2 : 511;
        if (!(l < rr && y0 <= y1)) continue;
        if (!begun) {
          begun = true;
          p_glBindFramebuffer(GL_FRAMEBUFFER, tile.fbo);
          glViewport(0, 0, (tile.x1 - tile.x0) * S, 512 * S);
          glEnable(GL_SCISSOR_TEST);
          // Shifting by -x0 and halving the tile's width puts the tile's own columns across its
          // viewport; the scissor below is made relative to x0 in the same way.
          both_programs(s_shift_hi, (float)-tile.x0, (float)(tile.x1 - tile.x0) * 0.5f);
          p_glUniform1i(s_uVram, 0);
          last_kind = 0;
        }
        glScissor((l - tile.x0) * S, y0 * S, (rr - l) * S, (y1 - y0 + 1) * S);
        replay(r, &last_kind);
      }
    }
  }
  hiw_flush_tail();
  // Tiles are replayed with the neutral stretch and only the tail changes it. The next line then
  // restores the transform of the 1024-wide VRAM surface.
  if (tail_drew) stretch_uniforms(1.0f, 0.0f);
  both_programs(s_shift_hr, 0.0f, 512.0f);
  gl_draw_end_state();
  if (!s_hiw) p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  s_hq_n = 0;
  s_hq_vn = 0;
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b) {
  if (w <= 0 || h <= 0 || !s_hiw || s_hiw_n <= 0) return;
  // Draws queued before the clear must land first, or a later replay would paint them over the
  // cleared area.
  hiw_flush_queue();
  if (s_hiw_n <= 0) return;
  const int S = s_out_scale;
  for (int t = 0; t < s_hiw_n && t < kGlWindowTiles; ++t) {
    const GlWindowTile& tile = s_hiw_t[t];
    const int l = tile.x0 > x ? tile.x0 : x, rr = tile.x1 < x + w ? tile.x1 : x + w;
    if (l >= rr || !tile.fbo) continue;
    p_glBindFramebuffer(GL_FRAMEBUFFER, tile.fbo);
    glViewport(0, 0, (tile.x1 - tile.x0) * S, 512 * S);
    glEnable(GL_SCISSOR_TEST);
    glScissor((l - tile.x0) * S, y * S, (rr - l) * S, h * S);
    glClearColor(r, g, b, 0.0f);
    glClearStencil(0);
    // glClear obeys the stencil write mask, and the drawing passes may have narrowed it to a
    // single bit.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
}
