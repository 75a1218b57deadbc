// Small GL utilities used throughout the renderer and presentation: textures, framebuffers and programs.
// Context-owner thread.
#include <stdio.h>

#include "gl/gl_state.h"

// Creates GL objects and reports failure as 0, with the driver's status or log printed for
// framebuffers, shaders and programs. A texture from make_tex can go straight into make_fbo as its
// colour attachment, while build_program_ex sends both stages through compile before linking them.
// Bindings change on the way: make_tex leaves its new texture bound, and make_fbo leaves
// framebuffer 0 bound.
GLuint make_tex(GLenum internal_format, int w, int h, GLenum format, GLenum type) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // Only level 0 is allocated; GL's default minifying filter expects mipmaps and would leave the
  // texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, (GLint)internal_format, w, h, 0, format, type, nullptr);
  return t;
}

// On an incomplete status *fbo still holds the generated name, so the caller owns it either way;
// rb 0 means colour only.
int make_fbo(GLuint* fbo, GLuint tex, GLuint rb) {
  if (!fbo) return 0;
  p_glGenFramebuffers(1, fbo);
  p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
  p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  if (rb) p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
  // Checked while still bound; the unbind then precedes the test, so success and failure leave the
  // same binding.
  s_last_fbo_status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (s_last_fbo_status != GL_FRAMEBUFFER_COMPLETE) {
    printf("tovrik: GL FBO incomplete (0x%X)\n", (unsigned)s_last_fbo_status);
    return 0;
  }
  return 1;
}

namespace {
GLuint compile(GLenum stage, const char* src) {
  GLuint sh = p_glCreateShader(stage);
  if (!sh) return 0;
  p_glShaderSource(sh, 1, &src, nullptr);
  p_glCompileShader(sh);
  GLint ok = 0;
  p_glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    p_glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    printf("tovrik: GL shader compile failed: %s\n", log);
    p_glDeleteShader(sh);
    return 0;
  }
  return sh;
}
}  // namespace

GLuint build_program_ex(const char* vs, const char* fs, int dual_source) {
  if (!vs || !fs) return 0;
  GLuint v = compile(GL_VERTEX_SHADER, vs);
  if (!v) return 0;
  GLuint f = compile(GL_FRAGMENT_SHADER, fs);
  if (!f) {
    p_glDeleteShader(v);
    return 0;
  }
  GLuint p = p_glCreateProgram();
  p_glAttachShader(p, v);
  p_glAttachShader(p, f);
  // Output locations take effect at link time, so this must precede it. Both outputs share colour
  // number 0, with index 1 as the second blend source.
  if (dual_source) {
    p_glBindFragDataLocationIndexed(p, 0, 0, "frag");
    p_glBindFragDataLocationIndexed(p, 0, 1, "blend_factor");
  }
  p_glLinkProgram(p);
  // Attached shaders are only marked for deletion here and go away with the program.
  p_glDeleteShader(v);
  p_glDeleteShader(f);
  GLint ok = 0;
  p_glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    p_glGetProgramInfoLog(p, sizeof log, nullptr, log);
    printf("tovrik: GL program link failed: %s\n", log);
    if (p_glDeleteProgram) p_glDeleteProgram(p);
    return 0;
  }
  return p;
}
