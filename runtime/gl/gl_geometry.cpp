// Untextured geometry: the console's flat and Gouraud triangles, the halves of flat rectangles and flat and shaded
// lines, turned into vertices of the flat batch. Lines wider than one output pixel do not cover the pixels of the
// console's line, so above 1x a line becomes a quad; at 1x it stays a GL line (batched when a wide target wants
// the batch, else drawn at once). Called by the back end's draw entries with VRAM coordinates (offset applied) and
// 15-bit colours. Context-owner thread.
#include <math.h>
#include <string.h>

#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"

namespace {
constexpr int kSiteTexBeforeUntextured = 4662;
constexpr int kSiteLineKey = 4686, kSiteLineFull = 4688;
constexpr int kSiteQuadKey = 4733, kSiteQuadFull = 4735;
constexpr int kSiteImmediate = 4755;
constexpr int kSiteTriKey = 4832, kSiteTriFull = 4834;
constexpr int kFlatStride = (int)(sizeof(GlFlatVertex) / sizeof(float));

// Red is the low byte of c, so 0x0000FF gives r = 1 and g = b = 0. Alpha is stored as given, since
// it also carries flags and may exceed 1. The zeroed tri leaves the flags in tri[3] clear.
inline GlFlatVertex vert(float x, float y, uint32_t c, float a) {
  const float k = 1.0f / 255.0f;
  return GlFlatVertex{x, y, (float)(c & 255) * k, (float)((c >> 8) & 255) * k, (float)((c >> 16) & 255) * k, a, {},
                      {}};
}

// A batch has one key, so a primitive that differs in one of these values needs a flush before it
// can join. Callers test s_fb_n first, because the key left by an empty batch means nothing.
inline bool flat_key_differs(int mode, int semi, int gate, int depth) {
  return s_fb_mode != mode || s_fb_semi != semi || s_fb_mask != (int)s_mask_set || s_fb_gate != gate ||
         s_fb_depth != depth;
}

inline void flush_flat_at(int site) {
  batch_site_count(kGlSitesFlat, site);
  flush_flat_batch_impl();
}

// Call this after flat_key_differs and the flush it may cause: stored earlier, the new key would
// match itself and the flush would be missed.
inline void set_flat_key(int mode, int semi, int gate, int depth) {
  s_fb_mode = (uint8_t)mode;
  s_fb_semi = semi;
  s_fb_mask = s_mask_set ? 1 : 0;
  s_fb_gate = gate;
  s_fb_depth = depth;
}

void immediate_line(const int32_t xs[], const int32_t ys[], const uint32_t colours[], int32_t semi, float alpha) {
  // Triangles queued earlier must reach the surface before this line, or they would be drawn over
  // it.
  if (s_fb_n > 0) flush_flat_at(kSiteImmediate);
  GlFlatVertex v[2] = {vert((float)xs[0], (float)ys[0], colours[0], alpha),
                       vert((float)xs[1], (float)ys[1], colours[1], alpha)};
  if (!(s_hiw && s_hiw_n > 0)) hiw_flush_queue();
  hr_begin(1);
  gl_blend_state(semi);
  gl_mask_stencil_state(s_mask_set, s_mask_check);
  glLineWidth((float)s_hr_scale);
  p_glUseProgram(s_geo_prog);
  p_glBindVertexArray(s_geo_vao);
  p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
  p_glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)sizeof v, v, GL_STREAM_DRAW);
  gl_draw_arrays(GL_LINES, 0, 2);
  // The line is drawn again with colour writes off, to change only the stencil bit of value 2. An
  // opaque line writes 0 and then 2, so the second draw wins where both leave a fragment; a
  // semi-transparent line has only the second.
  if (s_bcls_on && !s_fg_drawing) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glUniform1i(s_geo_uBadd, (semi >= 0 && (semi & ~2) == 1) ? 1 : 0);
    if (semi < 0) {
      glStencilFunc(GL_ALWAYS, 0, 0xFF);
      p_glUniform1i(s_geo_uBcls, 2);
      gl_draw_arrays(GL_LINES, 0, 2);
    }
    glStencilFunc(GL_ALWAYS, 2, 0xFF);
    p_glUniform1i(s_geo_uBcls, 1);
    gl_draw_arrays(GL_LINES, 0, 2);
    bcls_end_geo(semi, s_mask_set, s_mask_check);
  }
  // Lines are drawn at once only at 1x without a wide target; window mode never runs at 1x, so nothing else
  // needs this line.
  gl_draw_end_state();
}

// Ends move to pixel centres, then half a pixel outward along the line, and the quad is widened
// half a pixel to each side. From (10,20) to (14,20) it spans x 10 to 15 and y 20 to 21: five
// pixels, both ends included. Equal ends give a one-pixel square.
void quad_line(const int32_t xs[], const int32_t ys[], const uint32_t colours[], int32_t semi, float alpha) {
  float p0x = (float)xs[0] + 0.5f, p0y = (float)ys[0] + 0.5f;
  float p1x = (float)xs[1] + 0.5f, p1y = (float)ys[1] + 0.5f;
  const float dx = p1x - p0x, dy = p1y - p0y;
  float ex, ey, hx, hy;
  if (fabsf(dy) <= fabsf(dx)) {
    ex = dx < 0.0f ? -0.5f : 0.5f;
    ey = dx != 0.0f ? dy * ex / dx : 0.0f;
    hx = 0.0f;
    hy = 0.5f;
  } else {
    ey = dy < 0.0f ? -0.5f : 0.5f;
    ex = dx * ey / dy;
    hx = 0.5f;
    hy = 0.0f;
  }
  p0x -= ex;
  p0y -= ey;
  p1x += ex;
  p1y += ey;
  if (s_fb_n > 0 && flat_key_differs(0, semi, 0, 0)) flush_flat_at(kSiteQuadKey);
  if (s_fb_n > kGlFlatVerts - 6) flush_flat_at(kSiteQuadFull);
  set_flat_key(0, semi, 0, 0);
  // The list keeps the unexpanded end points and the index of the quad's first vertex, so this
  // must come before s_fb_n advances. With the list full, the quad is still batched but has no
  // entry.
  if (s_hiw && s_fbl_n < kGlFlatLines) {
    s_fbl_at[s_fbl_n] = s_fb_n;
    s_fbl[s_fbl_n][0] = vert((float)xs[0], (float)ys[0], colours[0], alpha);
    s_fbl[s_fbl_n][1] = vert((float)xs[1], (float)ys[1], colours[1], alpha);
    ++s_fbl_n;
  }
  const GlFlatVertex P = vert(p0x - hx, p0y - hy, colours[0], alpha), Q = vert(p0x + hx, p0y + hy, colours[0], alpha);
  const GlFlatVertex R = vert(p1x - hx, p1y - hy, colours[1], alpha), S = vert(p1x + hx, p1y + hy, colours[1], alpha);
  GlFlatVertex* o = &s_fb[s_fb_n];
  // These two triangles wind in opposite directions, so both show only while face culling is off,
  // as init leaves it.
  o[0] = P;
  o[1] = R;
  o[2] = Q;
  o[3] = R;
  o[4] = Q;
  o[5] = S;
  s_fb_n += 6;
}
}  // namespace

uint32_t gl_tri_record(const int32_t xs[3], const int32_t ys[3], uint32_t tri[4]) {
  int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
  for (int i = 0; i < 3; ++i) {
    tri[i] = ((uint32_t)xs[i] & 0xFFFFu) | ((uint32_t)ys[i] << 16);
    x0 = xs[i] < x0 ? xs[i] : x0;
    x1 = xs[i] > x1 ? xs[i] : x1;
    y0 = ys[i] < y0 ? ys[i] : y0;
    y1 = ys[i] > y1 ? ys[i] : y1;
  }
  // Within the console's limits the programs' 32-bit sums cannot overflow.
  const int64_t area = (int64_t)(xs[1] - xs[0]) * (ys[2] - ys[0]) - (int64_t)(xs[2] - xs[0]) * (ys[1] - ys[0]);
  // The 16-bit range protects the packing above, which keeps 16 bits of each coordinate: (-1, 2)
  // becomes 0x0002FFFF. Collinear points fail through area 0. The packed words are written even on
  // refusal, so callers must go by tri[3].
  const bool ok = x1 - x0 <= 1023 && y1 - y0 <= 511 && area != 0 && x0 >= -32768 && x1 <= 32767 && y0 >= -32768 &&
                  y1 <= 32767;
  tri[3] = ok ? kGlTriExact : 0u;
  return tri[3];
}

void gpu_geometry(GLenum primitive, const int32_t xs[], const int32_t ys[], const uint16_t colours[], int count,
                  int32_t semi) {
  uint32_t c24[3] = {};
  for (int i = 0; i < count && i < 3; ++i) c24[i] = gl_c24_of15(colours[i]);
  gpu_geometry24(primitive, xs, ys, c24, count, semi);
}

void gpu_geometry24(GLenum primitive, const int32_t xs[], const int32_t ys[], const uint32_t colours[], int count,
                    int32_t semi) {
  const bool line = primitive == GL_LINES;
  if (line ? count != 2 : (primitive != GL_TRIANGLES || count != 3)) return;  // no console primitive is drawn so
  // Textured primitives queued earlier go out first, which keeps the drawing order between the two
  // batches.
  if (s_tb_n > 0) {
    batch_site_count(kGlSitesTex, kSiteTexBeforeUntextured);
    flush_tex_batch_impl();
  }
  flush_cpu_upload();
  mark_prim_dirty(xs, ys, count);
  // Alpha carries the mask bit plus a dither flag of 262144 (2 to the 18th). A float holds both
  // exactly: a masked, dithered vertex gets 262145.
  float alpha = s_mask_set ? 1.0f : 0.0f;
  if (s_prim_shaded && s_dither_bit && s_dither_mode) alpha += 262144.0f;

  if (line) {
    if (s_hr_scale == 1 && !s_hiw && g_wide_cur) {
      if (s_fb_n > 0 && flat_key_differs(1, semi, 0, 0)) flush_flat_at(kSiteLineKey);
      if (s_fb_n > kGlFlatVerts - 2) flush_flat_at(kSiteLineFull);
      set_flat_key(1, semi, 0, 0);
      s_fb[s_fb_n++] = vert((float)xs[0], (float)ys[0], colours[0], alpha);
      s_fb[s_fb_n++] = vert((float)xs[1], (float)ys[1], colours[1], alpha);
    } else if (s_out_scale > 1) {
      quad_line(xs, ys, colours, semi, alpha);
    } else {
      immediate_line(xs, ys, colours, semi, alpha);
    }
    return;
  }

  const int gate = bd_prim_gate(xs, 3, 0);
  const int depth = pgxp_depth_mode(semi);
  if (depth) depth_before_tri();
  const uint32_t b3d = (s_bcls_on && s_pz_valid && s_pc_valid) ? 1u : 0u;
  // s_fb_b3d is compared separately because flat_key_differs does not cover it.
  if (s_fb_n > 0 && (flat_key_differs(0, semi, gate, depth) || s_fb_b3d != b3d)) flush_flat_at(kSiteTriKey);
  if (s_fb_n > kGlFlatVerts - 3) flush_flat_at(kSiteTriFull);
  set_flat_key(0, semi, gate, depth);
  s_fb_b3d = b3d;
  GlFlatVertex* o = &s_fb[s_fb_n];
  float px[3], py[3], z[3] = {0.0f, 0.0f, 0.0f};
  const bool coded = s_pz_valid && s_pc_valid;
  for (int i = 0; i < 3; ++i) {
    px[i] = s_pc_valid ? s_pc_x[i] : (float)xs[i];
    py[i] = s_pc_valid ? s_pc_y[i] : (float)ys[i];
    if (coded) z[i] = s_pz[i];
    o[i] = vert(px[i], py[i], colours[i], alpha);
  }
  // Shading that varies samples by the console's polygon rule; at integer vertices the triangle record lets the
  // program evaluate its colour planes exactly.
  if (s_prim_shaded && (colours[0] != colours[1] || colours[0] != colours[2])) {
    uint32_t tri[4] = {};
    if (!s_pc_valid && gl_tri_record(xs, ys, tri)) tri[3] |= kGlTriShaded;
    tri[3] |= kGlTriPolygon;
    for (int i = 0; i < 3; ++i) {
      memcpy(o[i].tri, tri, sizeof tri);
      o[i].attr[0] = colours[0];
      o[i].attr[1] = colours[1];
      o[i].attr[2] = colours[2];
      o[i].attr[3] = 0;
    }
  }
  float bary[9];
  // Moving the corners outward changes what they must carry, so red, green and blue are recomputed
  // from the weights in bary. The reciprocal depths are taken before z is handed to seam_depths,
  // while they still belong to the original corners.
  if (depth && s_pgxp_seam && seam_expand(px, py, pgxp_seam_width(), bary)) {
    const float w[3] = {1.0f / z[0], 1.0f / z[1], 1.0f / z[2]};
    seam_attr(bary, &o[0].r, kFlatStride, 3, s_pgxp_cpersp ? w : nullptr);
    seam_depths(bary, z);
    for (int i = 0; i < 3; ++i) {
      o[i].x = px[i];
      o[i].y = py[i];
    }
  }
  // The depth code replaces the alpha set by vert, so the mask bit and dither flag are passed in
  // again. It comes after the seam step in order to use that step's depths.
  if (coded) {
    const int dither = (s_prim_shaded && s_dither_bit && s_dither_mode) ? 1 : 0;
    for (int i = 0; i < 3; ++i) o[i].a = depth_code_flat(z[i], s_mask_set ? 1 : 0, dither);
  }
  pgxp_tri_log_tri('G', depth, semi, &o[0].x, kFlatStride);
  s_fb_n += 3;
}
