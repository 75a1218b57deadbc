// The colour draw an XR runtime's copy callbacks use to put an eye image or the desktop picture into a swapchain
// texture: a full-screen triangle with a gamma and, for a linear swapchain, the sRGB-to-linear curve. With no
// runtime nothing calls it in the program; it is kept working for the day one is linked. Thread holding the context.
#include "gl/gl_shaders.h"
#include "gl/gl_state.h"
#include "present/present_paths.h"
#include "present/render_pass_gl.h"
#include "present/stereo.h"
#include "present/xr.h"

namespace {

GLuint s_xr_color_prog = 0;
GLint s_uTex = -1, s_uGamma = -1, s_uLinear = -1, s_uUv = -1;
GLuint s_xr_native_fbo = 0, s_xr_native_tex = 0;  // the desktop picture copied for a linear swapchain

// A swapchain texture bound as the draw target of a temporary framebuffer, scissor and sRGB writes off for the
// copy; everything it changed comes back when it goes.
struct SwapTarget {
  GLuint fbo = 0;
  GLint read = 0, draw = 0;
  GLboolean scissor = 0, srgb = 0;
  bool complete = false, srgb_format = false;
  SwapTarget(GLuint tex) {
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    scissor = glIsEnabled(GL_SCISSOR_TEST);
    srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    GLint format = 0, bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    srgb_format = format == GL_SRGB8_ALPHA8;
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    complete = p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
  }
  ~SwapTarget() {
    glFlush();
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    p_glDeleteFramebuffers(1, &fbo);
  }
};

const char kColorFs[] = R"(#version 330
uniform sampler2D u_tex;
uniform float u_gamma;
uniform int u_linear;
in vec2 v_uv;
out vec4 frag;
void main() {
  vec4 c = texture(u_tex, v_uv);
  vec3 rgb = max(c.rgb, vec3(0.0));
  if (u_gamma != 1.0) rgb = pow(rgb, vec3(1.0 / u_gamma));
  if (u_linear != 0) {
    vec3 lo = rgb / 12.92;
    vec3 hi = pow((rgb + 0.055) / 1.055, vec3(2.4));
    rgb = mix(hi, lo, vec3(lessThanEqual(rgb, vec3(0.04045))));
  }
  frag = vec4(rgb, c.a);
}
)";

}  // namespace

extern "C" int openxr_color_draw(GLuint tex, int width, int height, int flip, float gamma, int linearise) {
  if (!s_xr_color_prog) {
    s_xr_color_prog = build_program_ex(kGlFullscreenUvVs, kColorFs, 0);
    if (!s_xr_color_prog) return 0;
    s_uTex = p_glGetUniformLocation(s_xr_color_prog, "u_tex");
    s_uGamma = p_glGetUniformLocation(s_xr_color_prog, "u_gamma");
    s_uLinear = p_glGetUniformLocation(s_xr_color_prog, "u_linear");
    s_uUv = p_glGetUniformLocation(s_xr_color_prog, "u_uv_rect");
  }
  if (!s_present_vao) return 0;
  GLint prog = 0, vao = 0, vp[4], unit = 0, bound = 0, min_f = 0, mag_f = 0;
  GLboolean mask[4];
  glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  glGetIntegerv(GL_VIEWPORT, vp);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  p_glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, tex);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_f);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(0, 0, width, height);
  p_glUseProgram(s_xr_color_prog);
  p_glUniform1i(s_uTex, 0);
  p_glUniform1f(s_uGamma, gamma);
  p_glUniform1i(s_uLinear, linearise ? 1 : 0);
  p_glUniform4f(s_uUv, 0.0f, flip ? 0.0f : 1.0f, 1.0f, flip ? 1.0f : 0.0f);
  p_glBindVertexArray(s_present_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_f);
  glBindTexture(GL_TEXTURE_2D, GLuint(bound));
  p_glActiveTexture(GLenum(unit));
  p_glBindVertexArray(GLuint(vao));
  p_glUseProgram(GLuint(prog));
  glViewport(vp[0], vp[1], vp[2], vp[3]);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  return 1;
}

extern "C" int openxr_copy_eye(int eye, GLuint swapchain_tex, int width, int height) {
  const StereoPairStage* p = stereo_current_pair();
  if (!p || eye < 0 || eye > 1 || !p->eye_fbo[eye] || !swapchain_tex || width <= 0 || height <= 0) return 0;
  SwapTarget t(swapchain_tex);
  if (!t.complete) return 0;
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, p->eye_fbo[eye]);
  // Eye images keep VRAM's top row first; a swapchain wants GL's bottom row first, so both ways turn it over.
  if (t.srgb_format && s_present_gamma == 1.0f) {
    p_glBlitFramebuffer(0, 0, p->eye_w[eye], p->eye_h[eye], 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    return 1;
  }
  return openxr_color_draw(p->eye_tex[eye], width, height, 1, s_present_gamma, !t.srgb_format);
}

extern "C" int openxr_copy_native(int, GLuint swapchain_tex, int width, int height) {
  const int x = s_native_surface_rect[0], y = s_native_surface_rect[1], w = s_native_surface_rect[2],
            h = s_native_surface_rect[3];
  if (!swapchain_tex || width <= 0 || height <= 0 || w <= 0 || h <= 0 || x < 0 || y < 0) return 0;
  SwapTarget t(swapchain_tex);
  if (!t.complete) return 0;
  GLint read_buffer = 0;
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glGetIntegerv(GL_READ_BUFFER, &read_buffer);
  glReadBuffer(s_pt_on ? GL_COLOR_ATTACHMENT0 : GL_BACK);
  while (glGetError() != GL_NO_ERROR) {
  }
  int drawn = 1;
  if (t.srgb_format) {
    p_glBlitFramebuffer(x, y, x + w, y + h, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
  } else if (pass_make_color_fbo(&s_xr_native_fbo, &s_xr_native_tex, w, h, GL_RGBA8, 0)) {
    glBindTexture(GL_TEXTURE_2D, s_xr_native_tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    drawn = openxr_color_draw(s_xr_native_tex, width, height, 0, 1.0f, 1);
  } else {
    drawn = 0;
  }
  bool clean = true;
  while (glGetError() != GL_NO_ERROR) clean = false;
  glReadBuffer(GLenum(read_buffer));
  return clean && drawn;
}
