// Settings that live in program uniforms: accurate blending (the colour basis) and dithering. The setters store
// the values whether or not the context exists; these appliers push them into the programs once they do.
// Context-owner thread.
#include "gl/gl_state.h"

namespace {
GLint current_program() {
  GLint p = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &p);
  return p;
}
void set_int(GLuint prog, GLint loc, int v) {
  if (!prog || loc < 0) return;
  p_glUseProgram(prog);
  p_glUniform1i(loc, v);
}
}  // namespace

void accurate_apply_uniforms(void) {
  if (!s_tex_prog) return;
  if (s_uAccurate < 0) s_uAccurate = p_glGetUniformLocation(s_tex_prog, "u_accurate");
  if (s_geo_prog && s_geo_uAccurate < 0) s_geo_uAccurate = p_glGetUniformLocation(s_geo_prog, "u_accurate");
  const GLint keep = current_program();
  set_int(s_tex_prog, s_uAccurate, s_accurate_blend);
  set_int(s_geo_prog, s_geo_uAccurate, s_accurate_blend);
  p_glUseProgram((GLuint)keep);
}

void dither_apply_uniforms(void) {
  if (!s_geo_prog || !s_tex_prog) return;
  if (s_tex_uDither < 0) s_tex_uDither = p_glGetUniformLocation(s_tex_prog, "u_dither");
  if (s_geo_uDither < 0) s_geo_uDither = p_glGetUniformLocation(s_geo_prog, "u_dither");
  const GLint keep = current_program();
  set_int(s_tex_prog, s_tex_uDither, s_dither_mode);
  set_int(s_geo_prog, s_geo_uDither, s_dither_mode);
  p_glUseProgram((GLuint)keep);
}
