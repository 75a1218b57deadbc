// The colour draw an XR runtime's copy callbacks use to put an eye image or the desktop picture into a swapchain
// texture: a full-screen triangle with a gamma and, for a linear swapchain, the sRGB-to-linear curve. With no
// runtime nothing calls it in the program; it is kept working for the day one is linked. Thread holding the context.
#include "gl/gl_shaders.h"
#include "gl/gl_state.h"
#include "present/xr.h"

namespace {

GLuint s_xr_color_prog = 0;
GLint s_uTex = -1, s_uGamma = -1, s_uLinear = -1, s_uUv = -1;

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
