// The four post-effect stages (bloom, the player's chain, fxaa, fxaa_hq), the settings that switch them, the mask
// and depth switches they imply and the live uniform table. The GL objects of each pass are kept here so a reset
// of the player's stage can free them; running the passes belongs to the post-effect executor.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "present/post_chain.h"

constexpr int kPfxStages = 4;
constexpr int kPfxLiveMax = 16;

struct PostEffectPassGl {
  uint32_t prog;
  int32_t loc[18];  // u_rcp, u_size, u_org, u_uv_rect, 4 samplers, 8 chain uniforms, u_time, u_proj
  uint32_t out_tex, out_fbo;
  int32_t out_w, out_h;
  uint32_t down_tex, down_fbo;
  int32_t down_w, down_h;
  uint32_t hist_tex, hist_fbo;
  int32_t hist_w, hist_h;
  int32_t wants_history;
};

struct PostEffectStage {
  PostEffectChain chain;
  int32_t loaded;
  int32_t failed;
  uint64_t start_ticks;
  PostEffectPassGl gl[kPfxMaxPasses];
};

struct PostBloomStats {
  float strength;
  float threshold;
  uint64_t passes;
  uint64_t timed;
  double us_mean;
  uint64_t gen_timed;
  double gen_us_mean;
  uint64_t reused;
};

extern PostEffectStage s_pfx[kPfxStages];
extern char s_pfx_user_path[1024];
extern int s_pfx_nlive;  // live uniforms held (the table is the host's, guarded by its lock)
extern bool s_pfx_user_env;
extern char s_pfx_user_status[192];
extern float s_bloom;
extern float s_bloom_thr;
extern uint32_t s_post_aa;
extern uint64_t s_bloom_passes, s_paa_passes, s_pfx_reused, s_pfx_builds;
extern bool s_pfx_depth_on;

int pfx_stage_load(int stage);
int pfx_mask_wanted_update(void);
// The live value of a chain uniform by name (copied under the table's lock): 1 and the four values, or 0.
int pfx_live_uniform(const char* name, float out[4]);

extern "C" {
int gl_renderer_set_post_shader(const char* path);
int gl_renderer_post_shader_loaded(void);
int gl_renderer_post_shader_debug(char* buf, size_t cap);
int gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom(void);
void gl_renderer_bloom_debug(float strength, float threshold, int ignored, PostBloomStats* out);
int gl_renderer_set_post_aa(int mode);
int gl_renderer_post_aa(void);
uint64_t gl_renderer_post_aa_passes(void);
double gl_renderer_post_aa_gpu_us(void);
void psx_host_set_post_uniform(const char* name, float x, float y, float z, float w);
// Notes the renderer surface (framebuffer, colour texture, logical size, displayed rectangle) the coming present
// reads, so a chain can read the mask of its stencil marks; a surface without a known depth-stencil buffer is
// not noted.
void postfx_note_source(uint32_t fbo, uint32_t tex, float surface_w, float surface_h, int x, int y, int w, int h);
// The same for a second surface covering the output's columns from offset / total to (w + offset) / total (the
// centre of a wide surface, copied from the VRAM surface); noted after the source, which clears it.
void postfx_note_center(uint32_t fbo, uint32_t tex, float surface_w, float surface_h, int x, int y, int w, int h,
                        int offset, int total);
// 1 when any stage is switched on (bloom above 0, a player chain path, or post anti-aliasing).
int postfx_any_on(void);
// Runs the switched-on stages over the window rectangle (x, y, w, h), bottom-left origin. `use_noted_source` says
// the views noted for this present belong to it; `real_frame` 0 is a generated frame (reuse passes keep the last
// real frame's output, no anti-aliasing).
void postfx_present(int use_noted_source, int real_frame, int x, int y, int w, int h);
}
