// Dynamic-resolution resources: the downscale, upscale and rescale programs and the 1x VRAM snapshot surface,
// built once per context. Called by the context set-up and by live scale changes. Context-owner thread.
#include "gl/gl_shaders.h"
#include "gl/gl_state.h"

int dyn_resources(void) {
  if (!s_dyn_tl_prog) {
    s_dyn_tl_prog = build_program_ex(kGlFullscreenVs, kGlDynDownFs, 0);
    if (!s_dyn_tl_prog) return 0;
    s_dyn_tl_uHr = p_glGetUniformLocation(s_dyn_tl_prog, "u_hr");
    s_dyn_tl_uS = p_glGetUniformLocation(s_dyn_tl_prog, "u_s");
  }
  if (!s_dyn_seed_prog) {
    s_dyn_seed_prog = build_program_ex(kGlFullscreenVs, kGlDynSeedFs, 0);
    if (!s_dyn_seed_prog) return 0;
    s_dyn_seed_uSrc = p_glGetUniformLocation(s_dyn_seed_prog, "u_src");
    s_dyn_seed_uS = p_glGetUniformLocation(s_dyn_seed_prog, "u_s");
  }
  if (!s_dyn_rs_prog) {
    s_dyn_rs_prog = build_program_ex(kGlFullscreenVs, kGlDynRescaleFs, 0);
    if (!s_dyn_rs_prog) return 0;
    s_dyn_rs_uSrc = p_glGetUniformLocation(s_dyn_rs_prog, "u_src");
    s_dyn_rs_uOld = p_glGetUniformLocation(s_dyn_rs_prog, "u_old");
    s_dyn_rs_uNew = p_glGetUniformLocation(s_dyn_rs_prog, "u_new");
    s_dyn_rs_uOff = p_glGetUniformLocation(s_dyn_rs_prog, "u_off");
    s_dyn_rs_uSrcOff = p_glGetUniformLocation(s_dyn_rs_prog, "u_src_off");
  }
  if (s_dyn_tl_fbo) return 1;
  s_dyn_tl_tex = make_tex(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint fbo = 0;
  if (!make_fbo(&fbo, s_dyn_tl_tex, 0)) {
    if (fbo) p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &s_dyn_tl_tex);
    s_dyn_tl_tex = 0;
    s_dyn_tl_fbo = 0;
    return 0;
  }
  s_dyn_tl_fbo = fbo;
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_dyn_tl_fbo);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return 1;
}
