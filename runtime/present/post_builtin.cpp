// The built-in shaders and presets, as text inside the program. Shader bodies rely on the pass header the stages
// put in front (v_uv, o, u_rcp, u_size, u_org, one sampler per input, one declaration per chain uniform).
#include <cstring>

#include "present/post_chain.h"

namespace {

// Supplies GLSL fragment bodies and "pfx 1" preset texts as string constants, looked up by exact
// name. A preset is resolved in two steps: pfx_builtin_preset gives the chain text, then the
// parser's loader strips "builtin:" from each shader argument and asks pfx_builtin_shader for the
// body. The three parts are tied by names, so renaming a shader, a sampler or a uniform means
// changing the table, the preset and the GLSL together. Both lookups return pointers into static
// storage that callers must not free, or null for an unknown name.
constexpr char kFxaa[] = R"(float pfx_luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
float pfx_lum_at(vec2 uv) { return pfx_luma(texture(u_tex, uv).rgb); }
float pfx_step_len(int i) {
  if (i == 1) return 1.0;
  if (i <= 4) return 1.5;
  if (i <= 7) return 2.0;
  return 4.0;
}
void main() {
  vec2 r = u_rcp;
  vec4 centre = texture(u_tex, v_uv);
  float M = pfx_luma(centre.rgb);
  float N = pfx_lum_at(v_uv + vec2(0.0, -r.y));
  float S = pfx_lum_at(v_uv + vec2(0.0, r.y));
  float E = pfx_lum_at(v_uv + vec2(r.x, 0.0));
  float W = pfx_lum_at(v_uv + vec2(-r.x, 0.0));
  float hi = max(M, max(max(N, S), max(E, W)));
  float lo = min(M, min(min(N, S), min(E, W)));
  float range = hi - lo;
  float thr = u_quality > 0.5 ? 0.0417 : 0.0625;
  if (range < max(thr, 0.125 * hi)) { o = centre; return; }
  float NW = pfx_lum_at(v_uv + vec2(-r.x, -r.y));
  float NE = pfx_lum_at(v_uv + vec2(r.x, -r.y));
  float SW = pfx_lum_at(v_uv + vec2(-r.x, r.y));
  float SE = pfx_lum_at(v_uv + vec2(r.x, r.y));
  float eh = abs(NW + NE - 2.0 * N) + 2.0 * abs(W + E - 2.0 * M) + abs(SW + SE - 2.0 * S);
  float ev = abs(NW + SW - 2.0 * W) + 2.0 * abs(N + S - 2.0 * M) + abs(NE + SE - 2.0 * E);
  bool horiz = eh >= ev;
  float ln = horiz ? N : W;
  float lp = horiz ? S : E;
  float gn = abs(ln - M);
  float gp = abs(lp - M);
  bool neg = gn >= gp;
  float grad = 0.25 * max(gn, gp);
  float avg_l = 0.5 * (M + (neg ? ln : lp));
  float stepn = horiz ? r.y : r.x;
  if (neg) stepn = -stepn;
  vec2 uv = v_uv;
  if (horiz) uv.y += 0.5 * stepn; else uv.x += 0.5 * stepn;
  vec2 along = horiz ? vec2(r.x, 0.0) : vec2(0.0, r.y);
  vec2 u1 = uv - along;
  vec2 u2 = uv + along;
  float d1 = pfx_lum_at(u1) - avg_l;
  float d2 = pfx_lum_at(u2) - avg_l;
  bool done1 = abs(d1) >= grad;
  bool done2 = abs(d2) >= grad;
  int n = u_quality > 0.5 ? 12 : 8;
  for (int i = 1; i < n && !(done1 && done2); ++i) {
    float len = pfx_step_len(i);
    if (!done1) { u1 -= along * len; d1 = pfx_lum_at(u1) - avg_l; done1 = abs(d1) >= grad; }
    if (!done2) { u2 += along * len; d2 = pfx_lum_at(u2) - avg_l; done2 = abs(d2) >= grad; }
  }
  float dist1 = horiz ? v_uv.x - u1.x : v_uv.y - u1.y;
  float dist2 = horiz ? u2.x - v_uv.x : u2.y - v_uv.y;
  bool near1 = dist1 < dist2;
  float dnear = min(dist1, dist2);
  float dend = near1 ? d1 : d2;
  bool centre_lower = (M - avg_l) < 0.0;
  float edge = ((dend < 0.0) != centre_lower) ? 0.5 - dnear / (dist1 + dist2) : 0.0;
  float avg = (2.0 * (N + S + E + W) + NW + NE + SW + SE) / 12.0;
  float s = clamp(abs(avg - M) / range, 0.0, 1.0);
  s = (3.0 - 2.0 * s) * s * s;
  s = s * s * 0.75;
  float off = max(edge, s);
  vec2 fuv = v_uv;
  if (horiz) fuv.y += off * stepn; else fuv.x += off * stepn;
  o = vec4(texture(u_tex, fuv).rgb, 1.0);
}
)";

// The four mask taps give partial coverage at edges of the mask, so the glow fades there instead
// of switching. The threshold has a soft knee of 0.15 on each side: with u_thr 0.55, a brightness
// of 0.40 or less gives 0, 0.55 gives 0.0375 / 0.55 = 0.068, and from 0.70 on the straight part l
// - u_thr takes over.
constexpr char kBloomBright[] = R"(void main() {
  vec2 q = vec2(0.25) / u_size;
  float m = 0.25 * (texture(u_mask, v_uv + vec2(-q.x, -q.y)).r + texture(u_mask, v_uv + vec2(q.x, -q.y)).r +
                    texture(u_mask, v_uv + vec2(-q.x, q.y)).r + texture(u_mask, v_uv + vec2(q.x, q.y)).r);
  vec3 c = texture(u_tex, v_uv).rgb * m;
  float l = max(c.r, max(c.g, c.b));
  const float k = 0.15;
  float s = clamp(l - u_thr + k, 0.0, 2.0 * k);
  s = s * s / (4.0 * k + 0.00001);
  float w = max(s, l - u_thr) / max(l, 0.0001);
  o = vec4(c * w, 1.0);
}
)";

// One direction of a separable Gaussian: five fetches stand for nine texels, because the
// fractional offsets let the linear filter blend two neighbours. The input must therefore be
// filtered linearly. The weights add up to 1, so brightness is kept. A u_dir of (2, 0) doubles the
// horizontal reach.
constexpr char kBlur[] = R"(void main() {
  vec2 d = u_dir * u_rcp;
  vec3 c = texture(u_tex, v_uv).rgb * 0.2270270;
  c += texture(u_tex, v_uv + 1.3846154 * d).rgb * 0.3162162;
  c += texture(u_tex, v_uv - 1.3846154 * d).rgb * 0.3162162;
  c += texture(u_tex, v_uv + 3.2307692 * d).rgb * 0.0702703;
  c += texture(u_tex, v_uv - 3.2307692 * d).rgb * 0.0702703;
  o = vec4(c, 1.0);
}
)";

// The mask has the size of the presented rectangle, so u_org is subtracted to turn a window
// position into a mask texel. The clamp matters because the bloom input may exceed 1 in a float
// surface, and screen blending multiplies the picture by 1 - colour.
constexpr char kBloomComposite[] = R"(void main() {
  ivec2 p = ivec2(gl_FragCoord.xy) - u_org;
  if (texelFetch(u_mask, p, 0).r < 0.5) discard;
  o = vec4(clamp(texture(u_bloom, v_uv).rgb * u_strength, 0.0, 1.0), 0.0);
}
)";

// u_quality 0 selects a minimum contrast of 0.0625 and at most 8 positions each way along the
// edge.
constexpr char kPresetFxaa[] =
    "pfx 1\npass fxaa\n  shader builtin:fxaa\n  input u_tex source\n  uniform u_quality 0\n";
// u_quality 1 lowers the minimum contrast to 0.0417 and searches up to 12 positions.
constexpr char kPresetFxaaHq[] =
    "pfx 1\npass fxaa\n  shader builtin:fxaa\n  input u_tex source\n  uniform u_quality 1\n";
// Each blur pass reads the one above it, so the order of passes is the order of filtering. The
// composite has to stay last, as the parser allows blending there only. The u_thr and u_strength
// values are starting values: postfx_present sets both by name on the stage 0 chain.
constexpr char kPresetBloom[] = R"(pfx 1
# Glow of bright 3D and additive pixels: take the picture at a quarter size, keep what is bright under the mask,
# blur it three times each way at growing radii, and lay it over the window with screen blending.
# Generated frames reuse the glow of the last real frame.
pass bright
  shader builtin:bloom_bright
  input u_tex source_down
  input u_mask mask
  scale 0.25
  format rgba16f
  uniform u_thr 0.55
  generated reuse
pass h1
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 1 0
pass v1
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 0 1
pass h2
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 2 0
pass v2
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 0 2
pass h3
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 3 0
pass v3
  shader builtin:blur
  input u_tex previous
  scale 0.25
  format rgba16f
  generated reuse
  uniform u_dir 0 3
pass composite
  shader builtin:bloom_composite
  input u_bloom previous
  input u_mask mask
  blend screen
  uniform u_strength 1.0
)";

struct Named {
  const char* name;
  const char* text;
};

const char* find(const Named* table, size_t n, const char* name) {
  // strcmp must not be given null, so a null name counts as unknown.
  if (!name) return nullptr;
  for (size_t i = 0; i < n; ++i)
    if (std::strcmp(table[i].name, name) == 0) return table[i].text;
  return nullptr;
}

}  // namespace

const char* pfx_builtin_shader(const char* name) {
  // The names are what follows "builtin:" in a shader line.
  static const Named kShaders[] = {
      {"fxaa", kFxaa}, {"bloom_bright", kBloomBright}, {"blur", kBlur}, {"bloom_composite", kBloomComposite}};
  return find(kShaders, sizeof kShaders / sizeof kShaders[0], name);
}

const char* pfx_builtin_preset(const char* name) {
  static const Named kPresets[] = {{"bloom", kPresetBloom}, {"fxaa", kPresetFxaa}, {"fxaa_hq", kPresetFxaaHq}};
  return find(kPresets, sizeof kPresets / sizeof kPresets[0], name);
}
