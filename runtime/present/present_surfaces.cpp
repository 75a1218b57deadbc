// Allocation of the high-resolution VRAM surface and of widescreen targets at an internal scale, and the integer
// rescale that carries a surface's contents to a new scale. Called by dynamic resolution, the widescreen target
// creation and frame generation, on the thread that owns the GL context.
#include "present/present_surfaces.h"

extern "C" {
uint64_t s_cw_fbo_creates = 0;
}

namespace {
void drain_errors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

void delete_surface(GLuint* tex, GLuint* rb, GLuint* fbo) {
  if (*fbo) p_glDeleteFramebuffers(1, fbo);
  if (*rb) p_glDeleteRenderbuffers(1, rb);
  if (*tex) glDeleteTextures(1, tex);
  *tex = *rb = *fbo = 0;
}

GLuint make_depth_stencil(int w, int h) {
  GLuint rb = 0;
  p_glGenRenderbuffers(1, &rb);
  p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
  p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
  p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
  return rb;
}

// Clears the bound framebuffer whole with every write mask open, leaving the masks as the caller had them.
void clear_whole(GLbitfield what) {
  GLboolean depth_mask = GL_TRUE, colour_mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLint stencil_mask = 0xFF;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
  glGetBooleanv(GL_COLOR_WRITEMASK, colour_mask);
  glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_mask);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xFF);
  glClear(what);
  glDepthMask(depth_mask);
  glColorMask(colour_mask[0], colour_mask[1], colour_mask[2], colour_mask[3]);
  glStencilMask((GLuint)stencil_mask);
}
}  // namespace

int hr_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo) {
  if (!tex || !rb || !fbo) return 0;
  *tex = *rb = *fbo = 0;
  if (scale < 1) return 0;
  drain_errors();
  const int w = 1024 * scale, h = 512 * scale;
  *tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
  *rb = make_depth_stencil(w, h);
  // A side beyond the GPU's limit or memory it cannot give shows as a GL error here, before any framebuffer.
  bool ok = glGetError() == GL_NO_ERROR && make_fbo(fbo, *tex, *rb);
  if (ok) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glClearStencil(0);
    glClearDepth(1.0);
    clear_whole(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ok = glGetError() == GL_NO_ERROR;
  }
  if (ok) return 1;
  delete_surface(tex, rb, fbo);
  drain_errors();
  return 0;
}

int wide_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo) {
  if (!tex || !rb || !fbo) return 0;
  ++s_cw_fbo_creates;
  const int w = g_wide_w * scale, h = 512 * scale;
  *tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
  *rb = make_depth_stencil(w, h);
  *fbo = 0;
  if (!make_fbo(fbo, *tex, *rb)) {
    delete_surface(tex, rb, fbo);
    drain_errors();  // the storage request that made it incomplete
    return 0;
  }
  p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
  glClearColor(0, 0, 0, 0);
  glClearStencil(0);
  clear_whole(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return 1;
}

void dyn_rescale_rect(GLuint old_tex, int src_x, int src_y, int old_scale, GLuint dst_fbo, int x, int y, int w,
                      int h, int new_scale) {
  if (w <= 0 || h <= 0 || new_scale < 1 || old_scale < 1) return;
  if (!s_dyn_rs_prog && !dyn_resources()) return;
  p_glBindFramebuffer(GL_FRAMEBUFFER, dst_fbo);
  glViewport(x * new_scale, y * new_scale, w * new_scale, h * new_scale);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  p_glUseProgram(s_dyn_rs_prog);
  p_glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, old_tex);
  p_glUniform1i(s_dyn_rs_uSrc, 0);
  p_glUniform1i(s_dyn_rs_uOld, old_scale);
  p_glUniform1i(s_dyn_rs_uNew, new_scale);
  p_glUniform2i(s_dyn_rs_uOff, x * new_scale, y * new_scale);
  p_glUniform2i(s_dyn_rs_uSrcOff, src_x, src_y);
  p_glBindVertexArray(s_empty_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  p_glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glUseProgram(0);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
