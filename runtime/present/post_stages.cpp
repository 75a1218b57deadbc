// Post-effect stages and their settings. Everything but the live uniform table and the bloom getter runs on the
// thread that holds the GL context; the live table is written by outside callers, so a spin lock guards it.
#include "present/post_stages.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu/gte_api.h"
#include "gl/gl_draw.h"
#include "gl/gl_rt.h"
#include "gl/gl_state.h"

// Turns the post-effect settings into loaded chains and into the switches for the mask, depth and
// projection data those chains read. pfx_stage_load parses a stage once and its flags keep the
// result until a reset, which only the player's stage has. The shader and bloom setters finish in
// pfx_mask_wanted_update, which counts a chain's declared needs only once its stage is loaded.
// Live uniforms go through a small named table.
PostEffectStage s_pfx[kPfxStages];
char s_pfx_user_path[1024];
bool s_pfx_user_env = false;
char s_pfx_user_status[192];
float s_bloom = 0.0f;
float s_bloom_thr = 0.55f;
uint32_t s_post_aa = 0;
uint64_t s_bloom_passes = 0, s_paa_passes = 0, s_pfx_reused = 0, s_pfx_builds = 0;
bool s_pfx_depth_on = false;

int s_pfx_nlive = 0;

namespace {

struct LiveUniform {
  char name[32];
  float value[4];
};

LiveUniform s_pfx_live[kPfxLiveMax];
std::atomic_flag s_pfx_live_lock = ATOMIC_FLAG_INIT;

// Holds the table for one scope. The acquire pairs with the release, so a new holder sees the last
// holder's writes. Not recursive: taking it twice on one thread spins forever.
struct LiveGuard {
  LiveGuard() {
    while (s_pfx_live_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~LiveGuard() { s_pfx_live_lock.clear(std::memory_order_release); }
};

const char* const kStagePreset[kPfxStages] = {"bloom", nullptr, "fxaa", "fxaa_hq"};

// GL names are deleted only while s_ctx is set; the memset forgets them in either case. Both flags
// must be cleared before a new path is tried, because either one makes pfx_stage_load return
// early.
void reset_user_stage() {
  PostEffectStage& st = s_pfx[1];
  if (s_ctx) {
    for (PostEffectPassGl& g : st.gl) {
      if (g.prog) p_glDeleteProgram(g.prog);
      for (GLuint* fbo : {&g.out_fbo, &g.down_fbo, &g.hist_fbo})
        if (*fbo) p_glDeleteFramebuffers(1, fbo);
      for (GLuint* tex : {&g.out_tex, &g.down_tex, &g.hist_tex})
        if (*tex) glDeleteTextures(1, tex);
    }
  }
  std::memset(st.gl, 0, sizeof st.gl);
  pfx_chain_free(&st.chain);
  st.loaded = 0;
  st.failed = 0;
  st.start_ticks = 0;
}

// Appends `s` as JSON string contents: backslash and quote escaped, control bytes as \u00XX, the rest unchanged.
void json_escape(std::string& out, const char* s) {
  // Unsigned, so UTF-8 bytes of 0x80 and up do not compare below 0x20 and pass through unchanged.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    if (*p == '\\' || *p == '"') {
      out += '\\';
      out += static_cast<char>(*p);
    } else if (*p < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", *p);
      out += u;
    } else {
      out += static_cast<char>(*p);
    }
  }
}

bool stage_needs(int stage, bool depth) {
  const PostEffectStage& st = s_pfx[stage];
  return st.loaded && !st.failed && (depth ? st.chain.needs_depth : st.chain.needs_mask);
}

}  // namespace

// Failure sticks: later calls return 0 without another parse, so a bad file is reported once
// rather than on each call.
int pfx_stage_load(int stage) {
  if (stage < 0 || stage >= kPfxStages) return 0;
  PostEffectStage& st = s_pfx[stage];
  if (st.failed) return 0;
  if (st.loaded) return 1;
  char msg[256] = "";
  const int ok = stage == 1 ? pfx_chain_load_file(s_pfx_user_path, &st.chain, msg, sizeof msg)
                            : pfx_chain_builtin(kStagePreset[stage], &st.chain, msg, sizeof msg);
  if (!ok) {
    std::printf("tovrik: post effect '%s' not loaded: %s\n", stage == 1 ? s_pfx_user_path : "built-in", msg);
    std::fflush(stdout);
    if (stage == 1) std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "not loaded: %s", msg);
    st.failed = 1;
    return 0;
  }
  st.loaded = 1;
  for (int i = 0; i < st.chain.pass_count; ++i) {
    const PostEffectPass& p = st.chain.passes[i];
    st.gl[i].wants_history = 0;
    for (int k = 0; k < p.input_count; ++k)
      if (p.inputs[k].source == PFX_SRC_HISTORY) st.gl[i].wants_history = 1;
  }
  if (stage == 1) {
    std::printf("tovrik: post shader '%s' (%d passes%s)\n", s_pfx_user_path, st.chain.pass_count,
                st.chain.needs_mask ? ", mask" : "");
    std::fflush(stdout);
    std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "parsed: %d passes", st.chain.pass_count);
  }
  return 1;
}

// Bloom asks for the mask by itself, loaded or not; the other stages ask only through their chain.
// With s_bloom 0, no path and s_post_aa 1, projection goes on, and mask and depth follow stage 2's
// chain.
int pfx_mask_wanted_update(void) {
  const bool user = s_pfx_user_path[0] != '\0';
  const bool aa = s_post_aa == 1 || s_post_aa == 2;
  const int aa_stage = s_post_aa == 1 ? 2 : 3;
  gte_postfx_projection_enable(user || aa || s_bloom > 0.0f);
  const bool mask = s_bloom > 0.0f || (user && stage_needs(1, false)) || (aa && stage_needs(aa_stage, false));
  s_pfx_depth_on = (user && stage_needs(1, true)) || (s_bloom > 0.0f && stage_needs(0, true)) ||
                   (aa && stage_needs(aa_stage, true));
  // The render switch is shared with the s_pgxp settings, so it is recomputed as an OR: dropping
  // the mask leaves it on while one of them still needs it.
  if ((s_bcls_on != 0) != mask) {
    s_bcls_on = mask ? 1 : 0;
    s_pgxp_render_wanted = s_pgxp_cpersp || s_pgxp_depth || s_pgxp_seam > 0 || mask;
  }
  return mask ? 1 : 0;
}

int pfx_live_uniform(const char* name, float out[4]) {
  if (!name) return 0;
  // The copy happens under the lock, so the four values come from one write. On a miss out is left
  // untouched.
  LiveGuard g;
  for (int i = 0; i < s_pfx_nlive; ++i)
    if (std::strcmp(s_pfx_live[i].name, name) == 0) {
      std::memcpy(out, s_pfx_live[i].value, sizeof s_pfx_live[i].value);
      return 1;
    }
  return 0;
}

extern "C" {

// Returns whether the mask is wanted, not whether the chain loaded. Once PSX_POST_SHADER has been
// found, path is ignored for the rest of the run; while it is absent, each call looks again.
int gl_renderer_set_post_shader(const char* path) {
  gl_rth_acquire("post_shader");
  static bool env_checked = false;
  if (!env_checked && !s_pfx_user_env) {
    const char* env = std::getenv("PSX_POST_SHADER");
    if (env) {
      env_checked = true;
      // The variable fixes the player's chain for the run, an empty value included.
      reset_user_stage();
      std::snprintf(s_pfx_user_path, sizeof s_pfx_user_path, "%s", env);
      s_pfx_user_env = true;
      if (s_pfx_user_path[0]) pfx_stage_load(1);
      return pfx_mask_wanted_update();
    }
  }
  if (!s_pfx_user_env) {
    reset_user_stage();
    s_pfx_user_status[0] = '\0';
    std::snprintf(s_pfx_user_path, sizeof s_pfx_user_path, "%s", path ? path : "");
    if (s_pfx_user_path[0]) pfx_stage_load(1);
  }
  return pfx_mask_wanted_update();
}

int gl_renderer_post_shader_loaded(void) {
  gl_rth_acquire("post_shader");
  return s_pfx[1].loaded && !s_pfx[1].failed ? 1 : 0;
}

// Writes a JSON fragment with no outer braces and returns its length without the terminator. When
// buf is null or too small it returns 0 and writes nothing.
int gl_renderer_post_shader_debug(char* buf, size_t cap) {
  gl_rth_acquire("post_shader_debug");
  LiveUniform live[kPfxLiveMax];
  int n = 0;
  {
    LiveGuard g;
    n = s_pfx_nlive;
    std::memcpy(live, s_pfx_live, sizeof live);
  }
  std::string out = "\"path\":\"";
  json_escape(out, s_pfx_user_path);
  out += "\",\"status\":\"";
  json_escape(out, s_pfx_user_status);
  out += "\",\"uniforms\":{";
  for (int i = 0; i < n; ++i) {
    // The longest value, such as -1.23456789e-38, takes 15 characters, so four with commas and
    // brackets need 65 plus the terminator.
    char vals[128];
    std::snprintf(vals, sizeof vals, "[%.9g,%.9g,%.9g,%.9g]", live[i].value[0], live[i].value[1], live[i].value[2],
                  live[i].value[3]);
    out += i ? ",\"" : "\"";
    json_escape(out, live[i].name);
    out += "\":";
    out += vals;
  }
  out += "}";
  if (!buf || out.size() + 1 > cap) return 0;
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return static_cast<int>(out.size());
}

int gl_renderer_set_bloom(float strength) {
  gl_rth_acquire("set_bloom");
  // A non-empty PSX_BLOOM beats the argument on each call. Text with no leading number parses as 0
  // and turns bloom off; 3.5 ends up as 2.
  const char* env = std::getenv("PSX_BLOOM");
  if (env && *env) strength = static_cast<float>(std::strtod(env, nullptr));
  if (!(strength > 0.0f)) strength = 0.0f;  // negative and NaN
  if (strength > 2.0f) strength = 2.0f;
  s_bloom = strength;
  return pfx_mask_wanted_update();
}

float gl_renderer_get_bloom(void) { return s_bloom; }

// A strength outside 0 to 2, such as -1, or a threshold of 0 or less leaves that setting alone, so
// a caller can just read the figures.
void gl_renderer_bloom_debug(float strength, float threshold, int /*ignored*/, PostBloomStats* out) {
  gl_rth_acquire("bloom_debug");
  if (strength >= 0.0f && strength <= 2.0f) {
    s_bloom = strength;
    pfx_mask_wanted_update();
  }
  if (threshold > 0.0f) s_bloom_thr = threshold;
  if (out) {
    *out = PostBloomStats{};
    out->strength = s_bloom;
    out->threshold = s_bloom_thr;
    out->passes = s_bloom_passes;
    out->reused = s_pfx_reused;
  }
}

int gl_renderer_set_post_aa(int mode) {
  gl_rth_acquire("post_aa");
  s_post_aa = mode == 1 || mode == 2 ? static_cast<uint32_t>(mode) : 0u;
  return 1;
}

int gl_renderer_post_aa(void) {
  gl_rth_acquire("post_aa");
  return static_cast<int>(s_post_aa);
}

uint64_t gl_renderer_post_aa_passes(void) {
  gl_rth_acquire("post_aa_stats");
  return s_paa_passes;
}

double gl_renderer_post_aa_gpu_us(void) { return 0.0; }

void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w) {
  // At most 31 characters, so the name and its terminator fit the entry and later lookups compare
  // whole names.
  if (!name || !name[0] || std::strlen(name) >= 32) return;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(w)) return;
  LiveGuard g;
  int i = 0;
  while (i < s_pfx_nlive && std::strcmp(s_pfx_live[i].name, name) != 0) ++i;
  if (i == s_pfx_nlive) {
    // A full table drops new names silently, while names already held keep updating.
    if (s_pfx_nlive >= kPfxLiveMax) return;
    std::snprintf(s_pfx_live[i].name, sizeof s_pfx_live[i].name, "%s", name);
    ++s_pfx_nlive;
  }
  s_pfx_live[i].value[0] = x;
  s_pfx_live[i].value[1] = y;
  s_pfx_live[i].value[2] = z;
  s_pfx_live[i].value[3] = w;
}

}  // extern "C"
