// The renderer's GLSL 330 sources (see gl_shaders.h). VRAM words are always read with texelFetch at exact integer
// coordinates, so no normalised-coordinate precision is lost at any internal scale.
//
// Index: full-screen vertex stages / present and interpolation / geometry / textured / blit / pack and stencil /
// dynamic resolution.
#include "gl/gl_shaders.h"

// ---- Full-screen vertex stages -------------------------------------------------------------------------------------
const char* const kGlFullscreenUvVs = R"(#version 330
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Builds one oversized triangle from the vertex number alone, so a draw of three vertices needs no
// vertex buffer. Numbers 0, 1 and 2 give p = (0,0), (2,0) and (0,2), hence corners (-1,-1), (3,-1)
// and (-1,3), which cover the whole viewport without a diagonal seam. It has no v_uv output, so it
// suits the fragment stages that find their texel from gl_FragCoord; those that declare v_uv must
// be linked with kGlFullscreenUvVs instead.
const char* const kGlFullscreenVs = R"(#version 330
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// ---- Present and interpolation -------------------------------------------------------------------------------------
// Scanlines and gamma are shared by both fragment stages.
#define TOVRIK_SCANLINE_GAMMA                                                                  \
  "uniform int u_scanline;\n"                                                                  \
  "uniform float u_scanline_strength;\n"                                                       \
  "uniform float u_scanline_lines;\n"                                                          \
  "uniform float u_scanline_scale;\n"                                                          \
  "uniform float u_gamma;\n"                                                                   \
  "vec3 scanline_gamma(vec3 c) {\n"                                                            \
  "  if (u_scanline != 0) {\n"                                                                 \
  "    float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"                                \
  "    if (gate > 0.0) {\n"                                                                    \
  "      float beam = sin(3.14159265 * fract(v_uv.y * u_scanline_lines));\n"                   \
  "      c *= 1.0 - u_scanline_strength * gate * (1.0 - beam);\n"                              \
  "    }\n"                                                                                    \
  "  }\n"                                                                                      \
  "  if (u_gamma > 0.0 && u_gamma != 1.0) c = pow(max(c, vec3(0.0)), vec3(1.0 / u_gamma));\n" \
  "  return c;\n"                                                                              \
  "}\n"

// Samples by u_sharp, then smooths chroma, then applies scanlines and gamma. Mode 1 snaps to texel
// centres except near edges: at 4x the band is 0.375, so only the outer eighth on each side
// blends. Mode 2 is a Catmull-Rom filter that folds its two middle taps into one, so nine fetches
// replace sixteen, provided the texture filters linearly. Mode 3 averages the pixel's footprint:
// scale 0.25 covers 4 texels with 2 taps per axis. The chroma step keeps the pixel's own luma and
// takes colour from a 3 x 3 tent. in_rect takes min and max because the rectangle may be flipped.
const char* const kGlPresentFs = "#version 330\n"
                                 "in vec2 v_uv;\n"
                                 "out vec4 frag;\n"
                                 "uniform sampler2D u_tex;\n"
                                 "uniform vec4 u_uv_rect;\n"
                                 "uniform vec2 u_tex_size;\n"
                                 "uniform vec2 u_sharp_scale;\n"
                                 "uniform int u_sharp;\n"
                                 "uniform int u_chroma;\n" TOVRIK_SCANLINE_GAMMA R"(
vec2 in_rect(vec2 uv) {
  return clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw));
}
vec3 bicubic(vec2 uv) {
  vec2 size = max(u_tex_size, vec2(1.0));
  vec2 sp = uv * size;
  vec2 t1 = floor(sp - 0.5) + 0.5;
  vec2 f = sp - t1;
  vec2 w0 = f * (-0.5 + f * (1.0 - 0.5 * f));
  vec2 w1 = 1.0 + f * f * (-2.5 + 1.5 * f);
  vec2 w2 = f * (0.5 + f * (2.0 - 1.5 * f));
  vec2 w3 = f * f * (-0.5 + 0.5 * f);
  vec2 w12 = w1 + w2;
  vec2 p0 = (t1 - 1.0) / size;
  vec2 p12 = (t1 + w2 / w12) / size;
  vec2 p3 = (t1 + 2.0) / size;
  vec3 c = vec3(0.0);
  c += texture(u_tex, vec2(p0.x, p0.y)).rgb * w0.x * w0.y;
  c += texture(u_tex, vec2(p12.x, p0.y)).rgb * w12.x * w0.y;
  c += texture(u_tex, vec2(p3.x, p0.y)).rgb * w3.x * w0.y;
  c += texture(u_tex, vec2(p0.x, p12.y)).rgb * w0.x * w12.y;
  c += texture(u_tex, vec2(p12.x, p12.y)).rgb * w12.x * w12.y;
  c += texture(u_tex, vec2(p3.x, p12.y)).rgb * w3.x * w12.y;
  c += texture(u_tex, vec2(p0.x, p3.y)).rgb * w0.x * w3.y;
  c += texture(u_tex, vec2(p12.x, p3.y)).rgb * w12.x * w3.y;
  c += texture(u_tex, vec2(p3.x, p3.y)).rgb * w3.x * w3.y;
  return c;
}
vec3 area(vec2 uv) {
  vec2 size = max(u_tex_size, vec2(1.0));
  vec2 fp = 1.0 / max(u_sharp_scale, vec2(0.000001));
  ivec2 n = ivec2(clamp(ceil(fp / 2.0), vec2(1.0), vec2(8.0)));
  vec2 stp = fp / vec2(n);
  vec2 start = uv * size - fp / 2.0 + stp / 2.0;
  vec3 c = vec3(0.0);
  for (int j = 0; j < 8; ++j) {
    if (j >= n.y) break;
    for (int i = 0; i < 8; ++i) {
      if (i >= n.x) break;
      c += texture(u_tex, in_rect((start + stp * vec2(i, j)) / size)).rgb;
    }
  }
  return c / float(n.x * n.y);
}
vec2 sharp_uv(vec2 uv) {
  vec2 size = max(u_tex_size, vec2(1.0));
  vec2 scale = max(u_sharp_scale, vec2(1.0));
  vec2 texel = uv * size;
  vec2 cd = texel - floor(texel) - 0.5;
  vec2 band = 0.5 - 0.5 / scale;
  vec2 f = (cd - clamp(cd, -band, band)) * scale + 0.5;
  return in_rect((floor(texel) + f) / size);
}
vec3 chroma(vec3 c) {
  vec2 size = vec2(textureSize(u_tex, 0));
  vec2 centre = (floor(v_uv * size) + 0.5) / size;
  const vec3 kcb = vec3(-0.168736, -0.331264, 0.5);
  const vec3 kcr = vec3(0.5, -0.418688, -0.081312);
  float cb = 0.0, cr = 0.0;
  for (int j = -1; j <= 1; ++j) {
    for (int i = -1; i <= 1; ++i) {
      float w = float((2 - abs(i)) * (2 - abs(j))) / 16.0;
      vec3 n = texture(u_tex, in_rect(centre + vec2(i, j) / size)).rgb;
      cb += dot(n, kcb) * w;
      cr += dot(n, kcr) * w;
    }
  }
  float y = dot(c, vec3(0.299, 0.587, 0.114));
  return clamp(vec3(y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb), 0.0, 1.0);
}
void main() {
  vec3 c;
  if (u_sharp == 2) c = bicubic(v_uv);
  else if (u_sharp == 3) c = area(v_uv);
  else if (u_sharp == 1) c = texture(u_tex, sharp_uv(v_uv)).rgb;
  else c = texture(u_tex, v_uv).rgb;
  if (u_chroma != 0) c = chroma(c);
  frag = vec4(scanline_gamma(c), 1.0);
}
)";

// One fetch with no sharpening, scanlines or gamma, for a picture that needs no treatment; it has
// only u_tex to set. Alpha is forced to 1, so whatever the source keeps in its alpha does not
// reach the target. Link it with kGlFullscreenUvVs, which supplies v_uv.
const char* const kGlPresentPlainFs = "#version 330\n"
                                      "in vec2 v_uv;\n"
                                      "out vec4 frag;\n"
                                      "uniform sampler2D u_tex;\n"
                                      "void main() { frag = vec4(texture(u_tex, v_uv).rgb, 1.0); }\n";

const char* const kGlInterpFs = "#version 330\n"
                                "in vec2 v_uv;\n"
                                "out vec4 frag;\n"
                                "uniform sampler2D u_prev;\n"
                                "uniform sampler2D u_curr;\n"
                                "uniform float u_alpha;\n"
                                "uniform int u_blend_mode;\n" TOVRIK_SCANLINE_GAMMA R"(
void main() {
  vec3 p = texture(u_prev, v_uv).rgb;
  vec3 c = texture(u_curr, v_uv).rgb;
  float a = u_alpha;
  if (u_blend_mode == 1) {
    vec3 d = abs(p - c);
    float change = max(d.r, max(d.g, d.b));
    float safe = 1.0 - smoothstep(0.08, 0.20, change);
    a = mix(step(0.5, u_alpha), u_alpha, safe);
  }
  frag = vec4(scanline_gamma(mix(p, c, a)), 1.0);
}
)";
// The plain fetch followed by the shared scanline and gamma step. The lines fade in with
// u_scanline_scale: none up to 1, half strength at 1.5, full from 2, since a smaller picture has
// no rows to spare for the gaps. The sine is 1 in the middle of a line and 0 at its edge, so a
// strength of 0.4 leaves the middle unchanged and scales the edge by 0.6. Gamma 0 or 1 skips the
// power, and the max before it keeps pow away from negative input, where its result is undefined.
const char* const kGlPresentLinesFs = "#version 330\n"
                                      "in vec2 v_uv;\n"
                                      "out vec4 frag;\n"
                                      "uniform sampler2D u_tex;\n" TOVRIK_SCANLINE_GAMMA
                                      "void main() { frag = vec4(scanline_gamma(texture(u_tex, v_uv).rgb), 1.0); }\n";
#undef TOVRIK_SCANLINE_GAMMA

// ---- Geometry (untextured) --------------------------------------------------------------------------------------
// Depth from the GTE screen Z, shared by both drawing programs: 2D draws (no depth) land at zn 0, the far plane is 1.
#define TOVRIK_DEPTH_FROM_SZ                                                          \
  "uniform float u_zbias;\n"                                                          \
  "float depth_from_sz(float sz) {\n"                                                 \
  "  float b = u_zbias > 0.0 ? 48.0 : 0.0;\n"                                         \
  "  return 1.0 - 512.0 / (max(sz * (1.0 - u_zbias) - b, 1.0) + 256.0);\n"            \
  "}\n"

// The 2D backdrop x-stretch and the drawing transform, shared by both drawing programs. u_shift is the filters'
// sample offset, 0.5 / s - 1/64 at scale s; positions move by 0.5 / s, so that every pixel centre lies on the
// console's own sample point (the pixel's integer position) and GL's edge rule covers the pixels the console does.
#define TOVRIK_X_STRETCH                                                              \
  "uniform float u_shift;\n"                                                          \
  "uniform float u_xoff;\n"                                                           \
  "uniform float u_xhalf;\n"                                                          \
  "uniform float u_xscale;\n"                                                         \
  "uniform float u_xcenter;\n"                                                        \
  "float stretch_x(float x) {\n"                                                      \
  "  if (u_xscale < 0.0) {\n"                                                         \
  "    float s = -u_xscale;\n"                                                        \
  "    float h = u_xhalf / s;\n"                                                      \
  "    float l = u_xcenter - h, r = u_xcenter + h;\n"                                 \
  "    if (x < l) return l + (x - l) * s;\n"                                          \
  "    if (x > r) return r + (x - r) * s;\n"                                          \
  "    return x;\n"                                                                   \
  "  }\n"                                                                             \
  "  return (x - u_xcenter) * u_xscale + u_xcenter;\n"                                \
  "}\n"                                                                               \
  "vec2 ndc_xy(vec2 pos) {\n"                                                         \
  "  float ps = u_shift + 1.0 / 64.0;\n"                                           \
  "  return vec2((stretch_x(pos.x) + ps + u_xoff) / u_xhalf - 1.0,\n"                \
  "              (pos.y + ps) / 256.0 - 1.0);\n"                                      \
  "}\n"

// The console's attribute planes (the software rasteriser's rule): a triangle's value at the pixel's integer position
// over its plane, rounded to the nearest integer (texture coordinates with their halves down: uv_plane_at), from
// the triangle record of the vertex formats, in integers so that it is exact. Used where a pixel is one native pixel (unit() below): scale 1, no stretch.
#define TOVRIK_PLANE                                                                                        \
  "flat in uvec4 v_tri;\n"                                                                                  \
  "flat in uvec4 v_tri_attr;\n"                                                                             \
  "ivec2 tri_xy(uint w) { return ivec2(int(w << 16) >> 16, int(w) >> 16); }\n"                             \
  "int plane_core(ivec2 p, int a0, int a1, int a2, int down) {\n"                                           \
  "  ivec2 q0 = tri_xy(v_tri.x), e1 = tri_xy(v_tri.y) - q0, e2 = tri_xy(v_tri.z) - q0, o = p - q0;\n"       \
  "  int d = e1.x * e2.y - e2.x * e1.y, da1 = a1 - a0, da2 = a2 - a0;\n"                                    \
  "  int num = 2 * ((da1 * e2.y - da2 * e1.y) * o.x + (da2 * e1.x - da1 * e2.x) * o.y) + d, den = 2 * d;\n" \
  "  if (den < 0) { num = -num; den = -den; }\n"                                                           \
  "  num -= down;\n"                                                                                        \
  "  return a0 + (num >= 0 ? num / den : -((den - 1 - num) / den));\n"                                      \
  "}\n"                                                                                                     \
  "int plane_at(ivec2 p, int a0, int a1, int a2) { return plane_core(p, a0, a1, a2, 0); }\n"                 \
  "int uv_plane_at(ivec2 p, int a0, int a1, int a2) { return plane_core(p, a0, a1, a2, 1); }\n"              \
  "int byte_of(uint w, int k) { return int((w >> uint(8 * k)) & 255u); }\n"                                 \
  "bool unit(vec2 dx, vec2 dy) {\n"                                                                         \
  "  return abs(dx.x - 1.0) < 0.001 && abs(dx.y) < 0.001 && abs(dy.x) < 0.001 && abs(dy.y - 1.0) < 0.001;\n" \
  "}\n"

// Unpacks flags and depth from the colour's alpha. Dither, perspective, sz 2048 and mask 1 pack as
// 2 x (131072 + 65536 + 2048) + 1 = 397313; the steps below must peel them off from the largest
// down. The ordinary code stays below 2^19, so a float holds it exactly. Values under -1.5 use the
// far code, and anything between that and 0 marks a clearing vertex, placed on the far plane. With
// no bias, sz 256 gives depth 0 and sz 768 gives 0.5. Multiplying the position by w leaves it
// unmoved on screen and changes only how v_col_p interpolates.
const char* const kGlGeoVs = "#version 330\n"
                             "layout(location = 0) in vec2 a_pos;\n"
                             "layout(location = 1) in vec4 a_col;\n"
                             "layout(location = 2) in uvec4 a_tri;\n"
                             "layout(location = 3) in uvec4 a_tri_attr;\n"
                             "flat out uvec4 v_tri;\n"
                             "flat out uvec4 v_tri_attr;\n"
                             "noperspective out vec4 v_col;\n"
                             "smooth out vec3 v_col_p;\n"
                             "flat out int v_cp;\n"
                             "noperspective out float v_b3d;\n"
                             "noperspective out vec2 v_npos;\n"
                             "flat out int v_dith;\n" TOVRIK_DEPTH_FROM_SZ TOVRIK_X_STRETCH R"(
void main() {
  float a = a_col.a;
  float m = 0.0, sz = 0.0;
  bool cp = false, dith = false, has_code = true, clear_vertex = false;
  if (a >= 0.0) {
    // code = 2 x (dither 131072 + perspective 65536 + sz) + mask
    float code = floor(a / 2.0);
    m = a - 2.0 * code;
    if (code >= 131072.0) { dith = true; code -= 131072.0; }
    if (code >= 65536.0) { cp = true; code -= 65536.0; }
    sz = code;
  } else if (a < -1.5) {
    // The far code: the flags ride in the low bits of the float's pattern.
    uint bits = floatBitsToUint(-a);
    m = float(bits & 1u);
    cp = (bits & 2u) != 0u;
    dith = (bits & 4u) != 0u;
    sz = uintBitsToFloat(bits & ~7u) - 2.0;
  } else {
    has_code = false;
    clear_vertex = true;
  }
  float zn = clear_vertex ? 1.0 : (sz > 0.5 ? depth_from_sz(sz) : 0.0);
  float w = (cp && sz > 0.5) ? sz / 1024.0 : 1.0;
  v_col = vec4(a_col.rgb, m);
  v_col_p = a_col.rgb;
  v_cp = cp ? 1 : 0;
  v_dith = dith ? 1 : 0;
  v_b3d = (has_code && sz > 0.5) ? 1.0 : 0.0;
  v_npos = a_pos;
  v_tri = a_tri;
  v_tri_attr = a_tri_attr;
  gl_Position = vec4(ndc_xy(a_pos) * w, zn * w, w);
}
)";

// Console dithering: offsets of the 4 x 4 matrix, then truncation to 5 bits in the surface's colour basis.
#define TOVRIK_DITHER                                                                                       \
  "uniform int u_dither;\n"                                                                                 \
  "uniform int u_accurate;\n"                                                                               \
  "const int kDither[16] = int[16](-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2);\n"               \
  "vec3 dither(vec3 c, bool eligible) {\n"                                                                  \
  "  if (u_dither == 0 || !eligible) return c;\n"                                                           \
  "  ivec2 p = (u_dither == 2) ? ivec2(gl_FragCoord.xy) : ivec2(floor(v_npos + 1.0 / 64.0));\n"             \
  "  p &= 3;\n"                                                                                             \
  "  float off = float(kDither[p.y * 4 + p.x]);\n"                                                          \
  "  vec3 k = clamp(floor((c * 255.0 + off) / 8.0), 0.0, 31.0);\n"                                          \
  "  return u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;\n"                                                \
  "}\n"                                                                                                     \
  "vec3 truncate5(vec3 c) {\n"                                                                              \
  "  if (u_accurate == 0) return c;\n"                                                                      \
  "  return clamp(floor(c * (255.0 / 8.0) + 0.01), 0.0, 31.0) * 8.0 / 255.0;\n"                             \
  "}\n"

// Picks a colour path from v_tri.w. With both low bits set and one fragment per native pixel,
// plane_at evaluates the triangle in integers: corners (0,0), (4,0), (0,4) with values 0, 2, 0
// give 32 / 32 = 1 at (1,0), a half rounded up. Bit 2 instead shifts the interpolated colour to
// the planes' sample point, by -1.5 fragments per axis at 4x, and then rounds. Dithering adds its
// offset before the truncation: 101 gives step 12 at offset -4 and 13 at +3. A non-zero u_bcls
// only selects fragments: mode 1 keeps those with depth, or all when u_badd is set.
const char* const kGlGeoFs = "#version 330\n"
                             "noperspective in vec4 v_col;\n"
                             "smooth in vec3 v_col_p;\n"
                             "flat in int v_cp;\n"
                             "noperspective in float v_b3d;\n"
                             "noperspective in vec2 v_npos;\n"
                             "flat in int v_dith;\n"
                             "out vec4 frag;\n"
                             "uniform int u_bcls;\n"
                             "uniform int u_badd;\n" TOVRIK_DITHER TOVRIK_PLANE R"(
void main() {
  // Derivatives first, while every fragment of the quad still runs.
  vec2 ndx = dFdx(v_npos), ndy = dFdy(v_npos);
  vec4 c = v_cp != 0 ? vec4(v_col_p, v_col.a) : v_col;
  vec3 cdx = dFdx(c.rgb), cdy = dFdy(c.rgb);
  if (u_bcls != 0) {
    if (u_bcls == 1 && !(v_b3d > 0.999 || u_badd != 0)) discard;
    frag = vec4(0.0);
    return;
  }
  // Without dithering the console truncates the interpolated colour to 5 bits before it blends; the surface's own
  // rounding to 8 bits would land a step high wherever the exact value sits just below the next step. (In the
  // k / 31 basis no colour is console-exact, so it is left as interpolated.)
  vec3 rgb;
  if ((v_tri.w & 3u) == 3u && unit(ndx, ndy)) {
    // Shaded at one native pixel per fragment: the 8-bit colours exactly as the console samples them.
    ivec2 p = ivec2(floor(v_npos + 0.5));
    vec3 c8;
    for (int k = 0; k < 3; ++k)
      c8[k] = float(clamp(plane_at(p, byte_of(v_tri_attr.x, k), byte_of(v_tri_attr.y, k), byte_of(v_tri_attr.z, k)),
                          0, 255));
    if (u_dither != 0 && v_dith != 0) rgb = dither(c8 / 255.0, true);
    else rgb = u_accurate != 0 ? floor(c8 / 8.0) * 8.0 / 255.0 : floor(c8 / 8.0) / 31.0;
  } else if ((v_tri.w & 4u) != 0u) {
    // A shaded polygon otherwise (precise vertices, above scale 1): its colours rounded at the sample point the
    // planes take, the fragment's centre on the native grid.
    vec3 at = c.rgb + (cdx + cdy) * (0.5 - 0.5 / max(ndx.x, 1e-6));
    vec3 c8 = clamp(floor(at * 255.0 + 0.5 + 1.0 / 1024.0), 0.0, 255.0);
    if (u_dither != 0 && v_dith != 0) rgb = dither(c8 / 255.0, true);
    else rgb = u_accurate != 0 ? floor(c8 / 8.0) * 8.0 / 255.0 : floor(c8 / 8.0) / 31.0;
  } else {
    rgb = (u_dither != 0 && v_dith != 0) ? dither(c.rgb, true) : truncate5(c.rgb);
  }
  frag = vec4(rgb, c.a);
}
)";

// ---- Textured ------------------------------------------------------------------------------------------------------
const char* const kGlTexVs = "#version 330\n"
                             "layout(location = 0) in vec2 a_pos;\n"
                             "layout(location = 1) in vec2 a_uv;\n"
                             "layout(location = 2) in vec4 a_col;\n"
                             "layout(location = 3) in vec2 a_tpage;\n"
                             "layout(location = 4) in vec2 a_clut;\n"
                             "layout(location = 5) in float a_depth;\n"
                             "layout(location = 6) in float a_raw;\n"
                             "layout(location = 7) in vec4 a_limits;\n"
                             "layout(location = 8) in float a_semi;\n"
                             "layout(location = 9) in float a_q;\n"
                             "layout(location = 10) in float a_twin;\n"
                             "layout(location = 11) in vec4 a_hd_source;\n"
                             "layout(location = 12) in float a_hd_mode;\n"
                             "layout(location = 13) in float a_filter;\n"
                             "layout(location = 14) in uvec4 a_tri;\n"
                             "layout(location = 15) in uvec4 a_tri_attr;\n"
                             "flat out uvec4 v_tri;\n"
                             "flat out uvec4 v_tri_attr;\n"
                             "flat out ivec2 v_tpage;\n"
                             "flat out ivec2 v_clut;\n"
                             "flat out int v_depth;\n"
                             "flat out int v_raw;\n"
                             "flat out ivec4 v_limits;\n"
                             "flat out int v_semi;\n"
                             "flat out int v_dith;\n"
                             "flat out int v_twin;\n"
                             "flat out int v_filter;\n"
                             "flat out int v_hd_mode;\n"
                             "flat out int v_persp;\n"
                             "flat out int v_cp;\n"
                             "flat out ivec4 v_hd_source;\n"
                             "noperspective out vec2 v_uv;\n"
                             "smooth out vec2 v_uv_p;\n"
                             "noperspective out vec4 v_col;\n"
                             "smooth out vec3 v_col_p;\n"
                             "noperspective out float v_b3d;\n"
                             "noperspective out vec2 v_npos;\n" TOVRIK_DEPTH_FROM_SZ TOVRIK_X_STRETCH R"(
int rnd(float x) { return int(floor(x + 0.5)); }
void main() {
  v_tpage = ivec2(rnd(a_tpage.x), rnd(a_tpage.y));
  v_clut = ivec2(rnd(a_clut.x), rnd(a_clut.y));
  v_depth = rnd(a_depth);
  v_raw = rnd(a_raw);
  v_limits = ivec4(rnd(a_limits.x), rnd(a_limits.y), rnd(a_limits.z), rnd(a_limits.w));
  int semi = rnd(a_semi);
  v_dith = semi >> 3;
  v_semi = semi & 7;
  v_twin = rnd(a_twin);
  v_filter = rnd(a_filter);
  v_hd_mode = rnd(a_hd_mode);
  v_hd_source = ivec4(rnd(a_hd_source.x), rnd(a_hd_source.y), rnd(a_hd_source.z), rnd(a_hd_source.w));
  bool persp = a_q > 0.0;
  v_persp = persp ? 1 : 0;
  // Precise depth: -(sz + 65536 cp), or above 1.5 with cp in bit 1 of the float's pattern.
  float a = a_col.a;
  float sz = 0.0;
  bool cp = false;
  if (a < 0.0) {
    float v = -a;
    cp = v >= 65536.0;
    sz = cp ? v - 65536.0 : v;
  } else if (a > 1.5) {
    uint bits = floatBitsToUint(a);
    cp = (bits & 2u) != 0u;
    sz = uintBitsToFloat(bits & ~7u) - 2.0;
  }
  float zn = sz > 0.5 ? depth_from_sz(sz) : 0.0;
  // Clip coordinates are pre-multiplied by w: the divide leaves the position where it was while the smooth
  // outputs interpolate hyperbolically.
  float w = persp ? 1.0 / a_q : ((cp && sz > 0.5) ? sz / 1024.0 : 1.0);
  v_cp = cp ? 1 : 0;
  v_uv = a_uv;
  v_uv_p = a_uv;
  v_col = vec4(a_col.rgb, 1.0);
  v_col_p = a_col.rgb;
  v_b3d = sz > 0.5 ? 1.0 : 0.0;
  v_npos = a_pos;
  v_tri = a_tri;
  v_tri_attr = a_tri_attr;
  gl_Position = vec4(ndc_xy(a_pos) * w, zn * w, w);
}
)";

// Finds a texel, then modulates and blends it. Word 0 is transparent and discarded; bit 15 (STP)
// decides the semi-transparency passes and the output alpha. Derivatives are taken first, because
// after a discard they are undefined. Plain texels are modulated in integers: channel 20 with
// colour 128 gives 20 x 16 >> 4 = 20, so 128 is neutral, and with colour 200 gives 20 x 25 = 500,
// which reaches 31. Filtered and replacement colours use the float path. With u_semimode 4,
// blend_factor carries the destination weight, so blended and opaque texels share a batch; this
// needs blend_factor bound as the second dual-source output.
const char* const kGlTexFs = "#version 330\n"
                             "flat in ivec2 v_tpage;\n"
                             "flat in ivec2 v_clut;\n"
                             "flat in int v_depth;\n"
                             "flat in int v_raw;\n"
                             "flat in ivec4 v_limits;\n"
                             "flat in int v_semi;\n"
                             "flat in int v_dith;\n"
                             "flat in int v_twin;\n"
                             "flat in int v_filter;\n"
                             "flat in int v_hd_mode;\n"
                             "flat in int v_persp;\n"
                             "flat in int v_cp;\n"
                             "flat in ivec4 v_hd_source;\n"
                             "noperspective in vec2 v_uv;\n"
                             "smooth in vec2 v_uv_p;\n"
                             "noperspective in vec4 v_col;\n"
                             "smooth in vec3 v_col_p;\n"
                             "noperspective in float v_b3d;\n"
                             "noperspective in vec2 v_npos;\n"
                             "out vec4 frag;\n"
                             "out vec4 blend_factor;\n"
                             "uniform usampler2D u_vram;\n"
                             "uniform usampler2D u_palette;\n"
                             "uniform sampler2D u_hd_texture;\n"
                             "uniform int u_semipass;\n"
                             "uniform int u_semimode;\n"
                             "uniform int u_maskset;\n"
                             "uniform int u_aniso;\n"
                             "uniform int u_bcls;\n"
                             "uniform float u_shift;\n" TOVRIK_DITHER TOVRIK_PLANE R"(
// ---- VRAM words
uint word_at(ivec2 p) {
  p.x &= 1023;
  p.y &= 511;
  ivec2 sz = textureSize(u_vram, 0);
  if (p.x >= sz.x || p.y >= sz.y) return 0u;
  return texelFetch(u_vram, p, 0).r;
}
uint palette_at(ivec2 p) {
  p.x &= 1023;
  p.y &= 511;
  ivec2 sz = textureSize(u_palette, 0);
  if (p.x >= sz.x || p.y >= sz.y) return 0u;
  return texelFetch(u_palette, p, 0).r;
}
bool window_on() { return (v_twin & 0x3FF) != 0; }
// Texture window (mask and offset in 8-pixel units), else the primitive's sampling limits.
ivec2 window_uv(ivec2 uv) {
  uv &= 255;
  if (window_on()) {
    int mx = v_twin & 31, my = (v_twin >> 5) & 31, ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;
    uv.x = (uv.x & ~(mx * 8)) | ((ox & mx) * 8);
    uv.y = (uv.y & ~(my * 8)) | ((oy & my) * 8);
  } else {
    uv = clamp(uv, v_limits.xy, v_limits.zw);
  }
  return uv;
}
uint fetch_windowed(ivec2 uv) {
  if (v_depth == 0) {
    uint w = word_at(v_tpage + ivec2(uv.x >> 2, uv.y));
    uint idx = (w >> uint((uv.x & 3) * 4)) & 15u;
    return palette_at(v_clut + ivec2(int(idx), 0));
  }
  if (v_depth == 1) {
    uint w = word_at(v_tpage + ivec2(uv.x >> 1, uv.y));
    uint idx = (w >> uint((uv.x & 1) * 8)) & 255u;
    return palette_at(v_clut + ivec2(int(idx), 0));
  }
  return word_at(v_tpage + uv);
}
uint texel(ivec2 uv) { return fetch_windowed(window_uv(uv)); }
// The console's own fetch: the texture window only (the limits keep filters inside what the console samples).
uint console_texel(ivec2 uv) {
  uv &= 255;
  if (window_on()) {
    int mx = v_twin & 31, my = (v_twin >> 5) & 31, ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;
    uv.x = (uv.x & ~(mx * 8)) | ((ox & mx) * 8);
    uv.y = (uv.y & ~(my * 8)) | ((oy & my) * 8);
  }
  return fetch_windowed(uv);
}
// Clamped before wrapping, so a footprint left of u = 0 cannot pick up u = 255.
uint stable_texel(ivec2 uv) {
  if (!window_on()) uv = clamp(uv, v_limits.xy, v_limits.zw);
  return texel(uv);
}
bool stp_of(uint w) { return (w & 0x8000u) != 0u; }
vec3 col5(uint w) {
  vec3 k = vec3(float(w & 31u), float((w >> 5) & 31u), float((w >> 10) & 31u));
  return u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;
}

// ---- Filters
// Weighted colour sum (rgb) and weight sum (a) of the four texels around uv - 0.5 that are opaque with the given STP.
vec4 stable_bilinear(vec2 uv, bool stp) {
  vec2 q = uv - 0.5;
  ivec2 b = ivec2(floor(q));
  vec2 f = q - floor(q);
  vec4 acc = vec4(0.0);
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      uint t = stable_texel(b + ivec2(i, j));
      if (t == 0u || stp_of(t) != stp) continue;
      float w = (i == 0 ? 1.0 - f.x : f.x) * (j == 0 ? 1.0 - f.y : f.y);
      acc += vec4(col5(t) * w, w);
    }
  }
  return acc;
}
vec3 lod_sample(vec2 uv, vec2 dx, vec2 dy, bool stp, vec3 base) {
  float lx = length(dx), ly = length(dy);
  float major = max(lx, ly), minor = max(min(lx, ly), 1.0);
  if (major <= 1.0) return base;
  vec2 axis = lx >= ly ? dx : dy;
  int n = int(clamp(ceil(major / minor), 1.0, float(clamp(u_aniso, 1, 16))));
  float box = max(minor, major / float(n));
  int k = int(clamp(ceil(box), 1.0, 8.0));
  while (k > 1 && n * k * k > 64) --k;
  vec2 ex = (lx < 1e-6 ? vec2(1.0, 0.0) : dx / lx) * box;
  vec2 ey = (ly < 1e-6 ? vec2(0.0, 1.0) : dy / ly) * box;
  vec3 sum = vec3(0.0);
  int count = 0;
  for (int t = 0; t < 16; ++t) {
    if (t >= n) break;
    vec2 c = uv + axis * ((float(t) + 0.5) / float(n) - 0.5);
    for (int j = 0; j < 8; ++j) {
      if (j >= k) break;
      for (int i = 0; i < 8; ++i) {
        if (i >= k) break;
        vec2 p = c + ex * ((float(i) + 0.5) / float(k) - 0.5) + ey * ((float(j) + 0.5) / float(k) - 0.5);
        uint w = stable_texel(ivec2(floor(p)));
        if (w == 0u || stp_of(w) != stp) continue;
        sum += col5(w);
        ++count;
      }
    }
  }
  return count > 0 ? sum / float(count) : base;
}
float edge_dist(uint a, uint b) {
  vec3 d = col5(a) - col5(b);
  float y = dot(d, vec3(0.299, 0.587, 0.114));
  float u = dot(d, vec3(-0.169, -0.331, 0.5));
  float v = dot(d, vec3(0.5, -0.419, -0.081));
  float r = 48.0 * abs(y) + 7.0 * abs(u) + 6.0 * abs(v);
  if ((a == 0u) != (b == 0u)) r += 64.0;
  return r;
}
vec3 edge_sample(vec2 uv, uint E, vec2 footprint) {
  if (max(footprint.x, footprint.y) >= 0.5) return col5(E);
  ivec2 e = ivec2(floor(uv));
  vec2 f = uv - floor(uv);
  ivec2 s = ivec2(f.x < 0.5 ? -1 : 1, f.y < 0.5 ? -1 : 1);
  vec2 l = vec2(s.x > 0 ? f.x : 1.0 - f.x, s.y > 0 ? f.y : 1.0 - f.y);
  uint F = stable_texel(e + s * ivec2(1, 0));
  uint H = stable_texel(e + s * ivec2(0, 1));
  if (E == F || E == H) return col5(E);
  uint I = stable_texel(e + s * ivec2(1, 1));
  uint B = stable_texel(e + s * ivec2(0, -1));
  uint K = stable_texel(e + s * ivec2(1, -1));
  uint D = stable_texel(e + s * ivec2(-1, 0));
  uint G = stable_texel(e + s * ivec2(-1, 1));
  uint F4 = stable_texel(e + s * ivec2(2, 0));
  uint I4 = stable_texel(e + s * ivec2(2, 1));
  uint H5 = stable_texel(e + s * ivec2(0, 2));
  uint I5 = stable_texel(e + s * ivec2(1, 2));
  float we = edge_dist(E, K) + edge_dist(E, G) + edge_dist(I, H5) + edge_dist(I, F4) + 4.0 * edge_dist(H, F);
  float wi = edge_dist(H, D) + edge_dist(H, I5) + edge_dist(F, I4) + edge_dist(F, B) + 4.0 * edge_dist(E, I);
  if (!(we < wi)) return col5(E);
  uint cand = edge_dist(E, F) <= edge_dist(E, H) ? F : H;
  if (cand == 0u) return col5(E);
  float blend = clamp((l.x + l.y - 1.5) / max(footprint.x + footprint.y, 0.001) + 0.5, 0.0, 1.0);
  return mix(col5(E), col5(cand), blend);
}

// ---- Replacement textures
vec2 hd_origin() { return vec2(v_hd_source.xy); }
vec2 hd_extent() { return max(vec2(v_hd_source.zw), vec2(1.0)); }
vec4 hd_texel(vec2 uv) {
  ivec2 p = ivec2(floor(uv)) & 255;
  vec2 f = uv - floor(uv);
  if (window_on()) {
    p = window_uv(p);
  } else {
    if (p.x < v_limits.x) { p.x = v_limits.x; f.x = 0.0; }
    else if (p.x > v_limits.z) { p.x = v_limits.z; f.x = 0.999; }
    if (p.y < v_limits.y) { p.y = v_limits.y; f.y = 0.0; }
    else if (p.y > v_limits.w) { p.y = v_limits.w; f.y = 0.999; }
  }
  vec2 size = vec2(textureSize(u_hd_texture, 0));
  vec2 t = (vec2(p) + f - hd_origin()) / hd_extent();
  ivec2 q = clamp(ivec2(floor(t * size)), ivec2(0), ivec2(size) - 1);
  return texelFetch(u_hd_texture, q, 0);
}
vec4 hd_filtered(vec2 uv, vec2 dx, vec2 dy) {
  if (window_on() || uv.x < 0.0 || uv.y < 0.0 || uv.x > 256.0 || uv.y > 256.0) return hd_texel(uv);
  vec2 size = vec2(textureSize(u_hd_texture, 0));
  vec2 lo = (vec2(v_limits.xy) - hd_origin()) / hd_extent() + 0.5 / size;
  vec2 hi = (vec2(v_limits.zw) + 1.0 - hd_origin()) / hd_extent() - 0.5 / size;
  vec2 t = clamp((uv - hd_origin()) / hd_extent(), lo, max(lo, hi));
  return textureGrad(u_hd_texture, t, dx / hd_extent(), dy / hd_extent());
}

void main() {
  int mode = v_filter & 15;
  vec2 uv = v_persp != 0 ? v_uv_p : v_uv;
  vec2 dx = dFdx(uv), dy = dFdy(uv);
  vec2 ndx = dFdx(v_npos), ndy = dFdy(v_npos);
  vec3 mcol = v_cp != 0 ? v_col_p : v_col.rgb;
  vec3 mdx = dFdx(mcol), mdy = dFdy(mcol);
  // The console's sampling: u, v and the shading over the triangle's plane at each native pixel.
  bool plain = mode == 0 && v_hd_mode == 0 && (v_filter & 16) == 0;
  bool exact = (v_tri.w & 1u) != 0u && plain && unit(ndx, ndy);
  ivec2 npix = ivec2(floor(v_npos + 0.5));
  // A polygon otherwise (precise vertices, perspective, above scale 1): u and v rounded (halves down) at the planes'
  // sample point, the fragment's centre on the native grid, without the raise of a mirrored axis (which the filters
  // keep).
  vec2 puv = uv + (dx + dy) * (0.5 - 0.5 / max(ndx.x, 1e-6)) -
             vec2(float((v_tri.w >> 3) & 1u), float((v_tri.w >> 4) & 1u)) - 1.0 / 1024.0;
  // Fragment centres lie on the pixels' own sample points; everything else samples 1/64 native pixel right of and
  // below them, where no texel edge of a texel-for-pixel mapping passes.
  uv += (dx / (abs(ndx.x) > 1e-6 ? ndx.x : 1.0) + dy / (abs(ndy.y) > 1e-6 ? ndy.y : 1.0)) * (1.0 / 64.0);
  vec2 uv_lod = uv, dx_lod = dx, dy_lod = dy;
  vec3 colour;
  bool stp;
  uint texel_word = 0u;  // the plain texel, when one was fetched without a filter: modulated in integers below
  if (v_hd_mode == 5) {
    // Indexed replacement: red = palette index, alpha 0 = transparent.
    vec2 hs = vec2(textureSize(u_hd_texture, 0)) / hd_extent();
    float need = max(max(abs(dx.x) * hs.x + abs(dy.x) * hs.x, abs(dx.y) * hs.y + abs(dy.y) * hs.y), 1.0);
    int n = int(clamp(ceil(need), 1.0, 4.0));
    vec3 sum = vec3(0.0);
    int hits = 0;
    bool first_stp = false;
    for (int j = 0; j < 4; ++j) {
      if (j >= n) break;
      for (int i = 0; i < 4; ++i) {
        if (i >= n) break;
        vec2 p = uv + ((float(i) + 0.5) / float(n) - 0.5) * dx + ((float(j) + 0.5) / float(n) - 0.5) * dy;
        vec4 h = hd_texel(p);
        if (h.a < 0.5) continue;
        int idx = int(floor(h.r * 255.0 + 0.5));
        uint w = palette_at(v_clut + ivec2(idx, 0));
        if (w == 0u) continue;
        if (hits == 0) first_stp = stp_of(w);
        sum += col5(w);
        ++hits;
      }
    }
    if (hits * 2 < n * n) discard;
    colour = sum / float(hits);
    stp = first_stp;
  } else if (v_hd_mode >= 1 && v_hd_mode <= 4) {
    vec4 h = mode != 0 ? hd_filtered(uv, dx, dy) : hd_texel(uv);
    if (v_hd_mode == 1) {
      if (h.a == 0.0) discard;
      uint t = texel(ivec2(floor(uv)));
      if (t == 0u) discard;
      stp = stp_of(t);
    } else if (v_hd_mode == 2) {
      if (h.a < 128.0 / 255.0) discard;
      stp = false;
    } else if (v_hd_mode == 4) {
      if (h.a == 0.0) discard;
      stp = h.a < 1.0;
    } else {
      stp = h.a <= 242.0 / 255.0;
      if (h == vec4(0.0) || (!stp && h.rgb == vec3(0.0))) discard;
    }
    colour = h.rgb;
  } else if (mode == 3) {
    uint t = stable_texel(ivec2(floor(uv)));
    if (t == 0u) discard;
    stp = stp_of(t);
    colour = edge_sample(uv, t, abs(dx) + abs(dy));
  } else if (mode == 2) {
    uv += u_shift;
    uint t = stable_texel(ivec2(floor(uv)));
    if (t == 0u) discard;
    stp = stp_of(t);
    vec2 sdx = length(dx) > 8.0 ? dx * (8.0 / length(dx)) : dx;
    vec2 sdy = length(dy) > 8.0 ? dy * (8.0 / length(dy)) : dy;
    int nx = int(clamp(ceil(length(sdx)), 1.0, 4.0));
    int ny = int(clamp(ceil(length(sdy)), 1.0, 4.0));
    vec4 acc = vec4(0.0);
    for (int y = 0; y < 4; ++y) {
      if (y >= ny) break;
      for (int x = 0; x < 4; ++x) {
        if (x >= nx) break;
        vec2 p = uv + ((float(x) + 0.5) / float(nx) - 0.5) * sdx + ((float(y) + 0.5) / float(ny) - 0.5) * sdy;
        acc += stable_bilinear(p, stp);
      }
    }
    colour = acc.a < 0.00001 ? col5(t) : acc.rgb / acc.a;
  } else if (mode == 1) {
    uv += u_shift;
    ivec2 b = ivec2(floor(uv));
    uint c00 = texel(b);
    if (c00 == 0u) discard;
    float fx = uv.x - floor(uv.x) - 0.5, fy = uv.y - floor(uv.y) - 0.5;
    int sx = fx < 0.0 ? -1 : 1, sy = fy < 0.0 ? -1 : 1;
    fx = abs(fx);
    fy = abs(fy);
    uint c10 = texel(b + ivec2(sx, 0)), c01 = texel(b + ivec2(0, sy)), c11 = texel(b + ivec2(sx, sy));
    float w00 = (1.0 - fx) * (1.0 - fy);
    float w10 = c10 != 0u ? fx * (1.0 - fy) : 0.0;
    float w01 = c01 != 0u ? (1.0 - fx) * fy : 0.0;
    float w11 = c11 != 0u ? fx * fy : 0.0;
    float ws = w00 + w10 + w01 + w11;
    colour = (col5(c00) * w00 + col5(c10) * w10 + col5(c01) * w01 + col5(c11) * w11) / ws;
    float sv = (float(stp_of(c00)) * w00 + float(stp_of(c10)) * w10 + float(stp_of(c01)) * w01 +
                float(stp_of(c11)) * w11) / ws;
    stp = sv >= 0.5;
  } else {
    uint t;
    if (exact) {
      t = console_texel(ivec2(uv_plane_at(npix, byte_of(v_tri_attr.x, 0), byte_of(v_tri_attr.y, 0), byte_of(v_tri_attr.z, 0)),
                              uv_plane_at(npix, byte_of(v_tri_attr.x, 1), byte_of(v_tri_attr.y, 1), byte_of(v_tri_attr.z, 1))));
    } else if ((v_tri.w & 4u) != 0u && plain) {
      t = console_texel(ivec2(floor(puv + 0.5)));
    } else {
      t = texel(ivec2(floor(uv)));
    }
    if (t == 0u) discard;
    stp = stp_of(t);
    colour = col5(t);
    texel_word = t;
  }
  if ((v_filter & 16) != 0 && v_hd_mode == 0) colour = lod_sample(uv_lod, dx_lod, dy_lod, stp, colour);
  if (u_bcls != 0) {
    if (u_bcls == 1) {
      if (!(v_b3d > 0.999 || ((v_semi == 2 || v_semi == 4) && stp))) discard;
    } else if (v_semi != 0 && stp) {
      discard;
    }
    frag = vec4(0.0);
    blend_factor = vec4(0.0);
    return;
  }
  if (u_semipass == 1 && stp) discard;
  if (u_semipass == 2 && !stp) discard;
  if (v_raw == 0 && texel_word != 0u && (v_filter & 16) == 0) {
    // The console's modulation of a texel channel t by the 5-bit colour m: 31 when t m >= 496, else t m >> 4.
    ivec3 m8;
    if (exact && (v_tri.w & 2u) != 0u) {
      m8.r = plane_at(npix, byte_of(v_tri_attr.x, 2), byte_of(v_tri_attr.y, 2), byte_of(v_tri_attr.z, 2));
      m8.g = plane_at(npix, byte_of(v_tri_attr.x, 3), byte_of(v_tri_attr.y, 3), byte_of(v_tri_attr.z, 3));
      m8.b = plane_at(npix, byte_of(v_tri_attr.w, 0), byte_of(v_tri_attr.w, 1), byte_of(v_tri_attr.w, 2));
    } else {
      vec3 col = mcol;
      if ((v_tri.w & 4u) != 0u) col += (mdx + mdy) * (0.5 - 0.5 / max(ndx.x, 1e-6));
      m8 = ivec3(floor(col * 255.0 + 0.5 + 1.0 / 1024.0));
    }
    ivec3 t5 = ivec3(int(texel_word & 31u), int((texel_word >> 5) & 31u), int((texel_word >> 10) & 31u));
    ivec3 prod = t5 * (clamp(m8, 0, 255) >> 3);
    if (u_dither != 0 && v_dith != 0) colour = dither(vec3(prod) / 510.0, true);
    else {
      vec3 k5 = vec3(min(prod >> 4, ivec3(31)));
      colour = u_accurate != 0 ? k5 * 8.0 / 255.0 : k5 / 31.0;
    }
  } else {
    if (v_raw == 0) colour = clamp(colour * (v_cp != 0 ? v_col_p : v_col.rgb) * 2.0, 0.0, 1.0);
    colour = dither(colour, v_dith != 0);
  }
  // Per-texel blending in one batch: the source is pre-scaled and the destination factor rides in index 1.
  float dst = 0.0;
  if (u_semimode == 4 && v_semi != 0 && stp) {
    if (v_semi == 1) { colour *= 0.5; dst = 0.5; }
    else { if (v_semi == 4) colour *= 0.25; dst = 1.0; }
  }
  frag = vec4(colour, (stp || u_maskset == 1) ? 1.0 : 0.0);
  blend_factor = vec4(0.0, 0.0, 0.0, dst);
}
)";
#undef TOVRIK_DITHER
#undef TOVRIK_X_STRETCH
#undef TOVRIK_DEPTH_FROM_SZ

// ---- Blit ---------------------------------------------------------------------------------------------------------
const char* const kGlBlitVs = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
void main() {
  gl_Position = vec4((a_pos.x + u_shift) / 512.0 - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// The blit transform for a target whose horizontal extent is not the fixed 1024 columns: u_xhalf
// is half its width in native columns and u_xoff moves the origin. With u_xhalf 512 and u_xoff 0
// it equals kGlBlitVs; with u_xhalf 256, x = 256 lands at the right-hand centre line, NDC 0,
// before the shift. The height stays 512 lines. u_shift is added as given, without the extra 1/64
// that ndc_xy adds in the drawing programs, so the two kinds of program need different values for
// the same scale.
const char* const kGlBlitHiVs = R"(#version 330
layout(location = 0) in vec2 a_pos;
uniform float u_shift;
uniform float u_xoff;
uniform float u_xhalf;
void main() {
  gl_Position = vec4((a_pos.x + u_shift + u_xoff) / u_xhalf - 1.0, (a_pos.y + u_shift) / 256.0 - 1.0, 0.0, 1.0);
}
)";

// Copies texels by integer position, so no filtering can mix neighbouring colours or mask bits.
// u_src_div enlarges a smaller source: with 4, fragments 8 to 11 all read texel 2, plus the
// offset; a divisor of 0 is treated as 1. The offset is added after the division, so it counts
// source texels, not target pixels. u_stp_pass 1 keeps only texels with the mask bit clear, 2 only
// those with it set, and other values keep both, which lets a caller draw the two groups under
// different blend states. u_maskset forces the bit in the output without affecting that choice.
const char* const kGlBlitFs = R"(#version 330
uniform sampler2D u_src;
uniform int u_stp_pass;
uniform int u_maskset;
uniform int u_src_div;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  vec4 c = texelFetch(u_src, p / max(u_src_div, 1) + u_src_off, 0);
  bool stp = c.a >= 0.5;
  if (u_stp_pass == 1 && stp) discard;
  if (u_stp_pass == 2 && !stp) discard;
  frag = vec4(c.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);
}
)";

// ---- Pack and stencil ------------------------------------------------------------------------------------------
// round(c x 255) >> 3 gives the 5-bit component back from either colour basis (k x 8 / 255 and k / 31).
const char* const kGlPackFs = R"(#version 330
uniform sampler2D u_hr;
uniform int u_scale;
out uint o_pix;
void main() {
  vec4 c = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);
  uvec3 k = uvec3(floor(c.rgb * 255.0 + 0.5)) >> 3u;
  o_pix = k.r | (k.g << 5u) | (k.b << 10u) | (c.a >= 0.5 ? 0x8000u : 0u);
}
)";

// Turns the mask bit held in alpha into stencil coverage: fragments below 0.5 are discarded, so
// the stencil operation set by the caller runs only where the bit is set. The colour written is a
// dummy, so the caller should mask colour writes if the target's picture must survive. u_off is
// the target position of the source's first texel: fragment (10,5) with offset (8,4) reads texel
// (2,1). Keep the draw inside the source's rectangle, since texelFetch outside the texture, or at
// a negative position, has no defined result.
const char* const kGlStencilFs = R"(#version 330
uniform sampler2D u_src;
uniform ivec2 u_off;
out vec4 frag;
void main() {
  vec4 c = texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0);
  if (c.a < 0.5) discard;
  frag = vec4(0.0);
}
)";

// ---- Dynamic resolution --------------------------------------------------------------------------------------------
const char* const kGlDynDownFs = R"(#version 330
uniform sampler2D u_hr;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0); }
)";

// Enlarges a native picture by repetition: at u_s 4, fragments 0 to 3 on each axis read texel 0
// and fragments 4 to 7 read texel 1. It is the counterpart of kGlDynDownFs, which reads the first
// texel of each block, so seeding a surface and reducing it again at the same scale returns the
// original texels, alpha included. A scale of 0 is treated as 1 to avoid dividing by zero.
const char* const kGlDynSeedFs = R"(#version 330
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / max(u_s, 1), 0); }
)";

// Resamples between two scales one native pixel at a time: b is the native pixel, r the position
// inside its block. From 4 to 2, target 3 is b = 1, r = 1 and reads 4 + 2 = 6; from 2 to 4, target
// 7 is b = 1, r = 3 and reads 2 + 6 / 4 = 3. Position r = 0 maps to the first texel of the old
// block, the one kGlPackFs reads, so a change of scale leaves the packed native words as they
// were. The draw must not start before u_off, because integer division rounds negative positions
// towards zero.
const char* const kGlDynRescaleFs = R"(#version 330
uniform sampler2D u_src;
uniform int u_old;
uniform int u_new;
uniform ivec2 u_off;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
  int n = max(u_new, 1);
  ivec2 d = ivec2(gl_FragCoord.xy) - u_off;
  ivec2 b = d / n;
  ivec2 r = d - b * n;
  frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / n, 0);
}
)";
