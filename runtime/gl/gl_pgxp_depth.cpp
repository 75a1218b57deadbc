// Precise-geometry depth and seams: the depth-clear policy before each depth-tested triangle, the near test, the
// depth codes the shaders decode from vertex alphas, seam expansion with the extrapolation of the vertex
// attributes, and the diagnostic triangle log (PSX_PGXP_TRI_LOG, switched by its ".on" marker file). Called by
// untextured geometry and textured primitives. Context-owner thread.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_state.h"

extern "C" {
// Turns the precise depths in s_pz into per-triangle decisions: pgxp_depth_mode says whether a
// triangle is depth-tested, depth_before_tri clears the depth buffer when the average depth jumps,
// and the depth codes pack a depth with its flags into one float. Seams are closed by seam_expand,
// whose weights seam_attr and seam_depths then apply to the same triangle. Environment settings
// stay cached until pgxp_depth_test_reread.
float s_depth_last_avg = 0.0f;
}

namespace {
constexpr int kSiteDepthFlat = 4534, kSiteDepthTex = 4535, kSiteDepthClear = 4546;

float s_near = -1.0f;     // PSX_PGXP_DEPTH_NEAR, read on first use
float s_fine_px = -1.0f;  // PSX_PGXP_SEAM_PX, read on first use
bool s_log_read = false;
char s_log_path[400];
FILE* s_log = nullptr;

float env_float(const char* name, float fallback) {
  const char* v = getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  const float f = strtof(v, &end);
  return (end == v || !isfinite(f)) ? fallback : f;
}

inline uint32_t bits_of(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}
inline float float_of(uint32_t u) {
  float f;
  memcpy(&f, &u, sizeof f);
  return f;
}
}  // namespace

float pgxp_depth_near(void) {
  if (s_near < 0.0f) s_near = env_float("PSX_PGXP_DEPTH_NEAR", 1024.0f);
  return s_near;
}

float pgxp_seam_fine_px(void) {
  if (s_fine_px < 0.0f) {
    const float f = env_float("PSX_PGXP_SEAM_PX", 1.0f);
    s_fine_px = f < 0.0f ? 0.0f : f;
  }
  return s_fine_px;
}

void pgxp_depth_test_reread(void) {
  s_near = -1.0f;
  s_fine_px = -1.0f;
  if (s_log) fclose(s_log);
  s_log = nullptr;
  s_log_read = false;
}

// A depth the front end could not give (non-finite or not positive) counts as none.
inline bool usable(float z) { return isfinite(z) && z > 0.0f; }

// One corner decides for the whole triangle: with the default limit of 1024, depths 1000, 3000 and
// 3000 leave it untested.
int pgxp_depth_mode(int semi) {
  if (semi >= 0 || !s_pgxp_depth || !s_pc_valid || !s_pz_valid) return 0;
  const float n = pgxp_depth_near();
  for (int i = 0; i < 3; ++i)
    if (!usable(s_pz[i]) || s_pz[i] < n) return 0;
  return 1;
}

// Measured in native pixels: at scale 4, mode 1 with the default setting gives 1/4 = 0.25, one
// output pixel, while mode 2 does not shrink with the scale.
float pgxp_seam_width(void) {
  if (s_out_scale < 2) return 0.0f;
  if (s_pgxp_seam == 1) return pgxp_seam_fine_px() / (float)s_out_scale;
  if (s_pgxp_seam == 2) return 0.5f;
  return 0.0f;
}

float depth_code_flat(float z, int mask, int dither) {
  const int cp = s_pgxp_cpersp ? 1 : 0;
  const float b = (float)mask + (dither ? 262144.0f : 0.0f);
  // For a whole depth, bit 0 holds the mask, bits 1 to 16 the depth, bit 17 cp and bit 18 dither.
  // Depth 1000 with mask and cp set gives 1 + 2 * 66536 = 133073.
  if (z <= 65535.0f) return z > 0.0f ? b + 2.0f * (z + 65536.0f * (float)cp) : b;
  // Larger depths keep their float bits, with the flags in the lowest three; the sign bit tells
  // this form from the one above. Adding 2 first keeps the magnitude above 65535 once those bits
  // are cleared.
  return float_of(((bits_of(z + 2.0f) & 0x7FFFFFF8u) + (uint32_t)(mask | cp << 1 | (dither ? 4 : 0))) + 0x80000000u);
}

float depth_code_tex(float z) {
  const int cp = s_pgxp_cpersp ? 1 : 0;
  // Signs are the reverse of the flat code: small depths become negative and large ones stay
  // positive, far above the 1.0 that stands for no depth.
  if (z <= 0.0f) return 1.0f;
  if (z <= 65535.0f) return -(z + 65536.0f * (float)cp);
  return float_of((bits_of(z + 2.0f) & 0xFFFFFFF8u) | (uint32_t)(cp << 1));
}

FILE* pgxp_tri_log(void) {
  if (!s_log_read) {
    s_log_read = true;
    const char* p = getenv("PSX_PGXP_TRI_LOG");
    s_log_path[0] = 0;
    if (p && *p && strlen(p) + 4 < sizeof s_log_path) snprintf(s_log_path, sizeof s_log_path, "%s", p);
  }
  if (!s_log_path[0]) return nullptr;
  char marker[sizeof s_log_path + 4];
  snprintf(marker, sizeof marker, "%s.on", s_log_path);
  FILE* m = fopen(marker, "r");
  if (!m) {
    if (s_log) fclose(s_log);
    s_log = nullptr;
    return nullptr;
  }
  fclose(m);
  if (!s_log) s_log = fopen(s_log_path, "a");
  return s_log;
}

void pgxp_tri_log_tri(char kind, int depth_mode, int semi, const float* vertices, int stride) {
  FILE* f = pgxp_tri_log();
  if (!f) return;
  fprintf(f, "%c %d %d %d", kind, depth_mode, semi, s_pz_valid ? 1 : 0);
  for (int i = 0; i < 3; ++i)
    fprintf(f, " %.3f %.3f %.1f", vertices[i * stride], vertices[i * stride + 1], s_pz_valid ? s_pz[i] : 0.0f);
  fprintf(f, " area %d %d %d %d\n", s_area_x1, s_area_y1, s_area_x2, s_area_y2);
}

void depth_before_tri(void) {
  const float avg = (s_pz[0] + s_pz[1] + s_pz[2]) * 0.33333334f;
  // False is the value that asks for a clear here, whatever the name suggests; clearing sets it to
  // true.
  bool clear = !s_depth_need_clear;
  // Only a jump to greater depth counts: with a threshold of 500 and a last average of 2000, 2600
  // clears while 1400 just becomes the new average.
  if (s_depth_used && s_pgxp_depth_threshold > 0.0f && avg - s_depth_last_avg >= s_pgxp_depth_threshold) {
    s_depth_need_reason = 3;
    clear = true;
  } else {
    s_depth_last_avg = avg;
  }
  if (clear) {
    s_depth_need_clear = true;
    s_depth_last_avg = avg;
    // Queued triangles belong to the old depth contents, and the quad below overwrites s_fb from
    // its start, so they must be drawn first.
    gl_flush_batches(kSiteDepthFlat, kSiteDepthTex);
    // Depth only, at the far plane, over the drawing area and the wide surface's margins.
    const float x1 = (float)(s_area_x1 - 1024), x2 = (float)(s_area_x2 + 1 + 1024);
    const float y1 = (float)s_area_y1, y2 = (float)(s_area_y2 + 1);
    const float xs[6] = {x1, x2, x1, x2, x2, x1}, ys[6] = {y1, y1, y2, y1, y2, y2};
    GlFlatVertex q[6] = {};
    for (int i = 0; i < 6; ++i) {
      q[i].x = xs[i];
      q[i].y = ys[i];
      q[i].a = -1.0f;
    }
    memcpy(s_fb, q, sizeof q);
    s_fb_n = 6;
    s_fb_mode = 0;
    s_fb_semi = -1;
    s_fb_mask = s_mask_set ? 1 : 0;
    s_fb_gate = 0;
    s_fb_depth = 2;
    batch_site_count(kGlSitesFlat, kSiteDepthClear);
    flush_flat_batch_impl();
    ++s_depth_clears;
    ++s_depth_clear_reason[s_depth_need_reason < 5 ? s_depth_need_reason : 0];
    if (FILE* f = pgxp_tri_log()) fputs("C\n", f);
  }
  s_depth_used = true;
  ++s_depth_tris;
}

int seam_expand(float xs[3], float ys[3], float width, float bary[9]) {
  if (!(width > 0.0f)) return 0;
  const float area = (ys[2] - ys[0]) * (xs[1] - xs[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
  if (fabsf(area) < 0.0001f) return 0;
  float nx[3], ny[3];
  const float s = area > 0.0f ? 1.0f : -1.0f;
  for (int e = 0; e < 3; ++e) {
    const int a = e, b = (e + 1) % 3;
    const float dx = xs[b] - xs[a], dy = ys[b] - ys[a];
    const float len = sqrtf(dx * dx + dy * dy);
    if (len < 0.00001f) return 0;
    nx[e] = s * dy / len;
    ny[e] = -s * dx / len;
  }
  float px[3], py[3];
  for (int v = 0; v < 3; ++v) {
    const int ea = (v + 2) % 3, eb = v;  // the edge into the vertex, the edge out of it
    const float mx = nx[ea] + nx[eb], my = ny[ea] + ny[eb];
    const float d = 1.0f + nx[ea] * nx[eb] + ny[ea] * ny[eb];
    float ox, oy;
    // Dividing by d moves both edges out by exactly the width: normals (0,-1) and (-1,0) give
    // (-1,-1). At sharp corners that offset would grow without limit, so below 0.25 its length is
    // cut to 2.
    if (d >= 0.25f) {
      ox = mx / d;
      oy = my / d;
    } else {
      const float m = sqrtf(mx * mx + my * my);
      if (m <= 0.000001f) {
        ox = mx;
        oy = my;
      } else {
        ox = mx * 2.0f / m;
        oy = my * 2.0f / m;
      }
    }
    px[v] = xs[v] + width * ox;
    py[v] = ys[v] + width * oy;
  }
  for (int k = 0; k < 3; ++k) {
    // Weights of the old corners at each new one, so xs and ys must still be unmoved. For (0,0),
    // (10,0), (0,10) and width 0.5 the first corner goes to (-0.5,-0.5), with weights 1.1, -0.05,
    // -0.05.
    bary[3 * k + 0] = ((py[k] - ys[1]) * (xs[2] - xs[1]) - (px[k] - xs[1]) * (ys[2] - ys[1])) / area;
    bary[3 * k + 1] = ((py[k] - ys[2]) * (xs[0] - xs[2]) - (px[k] - xs[2]) * (ys[0] - ys[2])) / area;
    bary[3 * k + 2] = ((py[k] - ys[0]) * (xs[1] - xs[0]) - (px[k] - xs[0]) * (ys[1] - ys[0])) / area;
  }
  for (int k = 0; k < 3; ++k) {
    xs[k] = px[k];
    ys[k] = py[k];
  }
  ++s_seam_tris;
  return 1;
}

void seam_attr(const float bary[9], float* attr, int stride, int components, const float weights[3]) {
  float in[3][3];
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < components; ++c) in[i][c] = attr[i * stride + c];
  for (int k = 0; k < 3; ++k) {
    const float* b = bary + 3 * k;
    const float d = weights ? b[0] * weights[0] + b[1] * weights[1] + b[2] * weights[2] : 0.0f;
    for (int c = 0; c < components; ++c) {
      const float lin = b[0] * in[0][c] + b[1] * in[1][c] + b[2] * in[2][c];
      // Negative extrapolation weights can bring the divisor d to zero or below; the plain linear
      // value is used then.
      attr[k * stride + c] =
          (weights && d > 1e-12f)
              ? (b[0] * weights[0] * in[0][c] + b[1] * weights[1] * in[1][c] + b[2] * weights[2] * in[2][c]) / d
              : lin;
    }
  }
}

void seam_depths(const float bary[9], float z[3]) {
  // A triangle whose depths all fit the small depth code must not be pushed past 65535 into the
  // large one.
  const float zmax = (z[0] > 65535.0f || z[1] > 65535.0f || z[2] > 65535.0f) ? 2147483648.0f : 65535.0f;
  const float in[3] = {z[0], z[1], z[2]};
  for (int k = 0; k < 3; ++k) {
    const float* b = bary + 3 * k;
    // 1/z, not z, is linear across the screen: weights 1.1, -0.05, -0.05 on depths 100, 200, 200
    // give 1 / 0.0105 = 95.2. The depths must be non-zero.
    const float sum = b[0] / in[0] + b[1] / in[1] + b[2] / in[2];
    float v = sum > 1e-9f ? 1.0f / sum : in[k];
    v = v < 1.0f ? 1.0f : v > zmax ? zmax : v;
    z[k] = v;
  }
}
