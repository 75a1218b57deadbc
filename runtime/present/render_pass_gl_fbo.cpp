// The renderer-visible state of render passes (the open pass's rectangle the VRAM write guard reads, the
// generation slots blending presents from) and the framebuffer maker every backup and journal entry uses. Kept
// apart from the begin and end so that the guard links without them. Guest thread with the GL context.
#include <cstring>

#include "gl/gl_backend.h"
#include "gl/gl_state.h"
#include "present/render_pass_gl.h"

extern "C" {
uint64_t render_pass_gl_allocs = 0;
int s_pass_active = 0, s_pass_x = 0, s_pass_y = 0, s_pass_w = 0, s_pass_h = 0;
GLuint s_pass_wide_fbo = 0;
RenderPassGeneration s_pgen[3];
GLuint s_pgen_tex[3][17];
int s_pgen_cur = -1, s_pgen_write = -1, s_pgen_promote = -1;
int s_pgen_tex_w[3], s_pgen_tex_h[3], s_pgen_tex_n[3];
GLuint s_pgen_read_fbo = 0;
}

namespace {
// Holds the addresses of the caller's two name variables, not the names themselves, so those
// variables must outlive the entry.
struct FboSize {
  GLuint* fbo;
  GLuint* tex;
  GLuint rb;
  int w, h;
  GLenum fmt;
};
FboSize s_fbo_sizes[256];
int s_fbo_n = 0;
}  // namespace

extern "C" {
// The address in fbo is the key. An unchanged size and format returns 1 without GL work; anything
// else deletes the old objects first, so their pixels are lost. depth_stencil counts only when
// objects are made.
int pass_make_color_fbo(GLuint* fbo, GLuint* tex, int w, int h, GLenum internal_format, int depth_stencil) {
  if (!fbo || !tex || w <= 0 || h <= 0) return 0;
  if (s_gl_max_dim > 0 && (w > s_gl_max_dim || h > s_gl_max_dim)) return 0;
  FboSize* e = nullptr;
  for (int i = 0; i < s_fbo_n; i++)
    if (s_fbo_sizes[i].fbo == fbo) e = &s_fbo_sizes[i];
  if (e && *fbo && e->w == w && e->h == h && e->fmt == internal_format) return 1;
  if (!e) {
    // Refuses a 257th distinct address before any GL object is touched.
    if (s_fbo_n == 256) return 0;
    e = &s_fbo_sizes[s_fbo_n++];
    *e = FboSize{fbo, tex, 0, 0, 0, 0};
  }
  if (*fbo) p_glDeleteFramebuffers(1, fbo);
  if (*tex) glDeleteTextures(1, tex);
  if (e->rb) p_glDeleteRenderbuffers(1, &e->rb);
  *fbo = *tex = e->rb = 0;
  // A zero size marks the entry unfinished. The real size is stored only after make_fbo succeeds,
  // so a failed attempt cannot match the early return and the next call rebuilds.
  e->w = e->h = 0;
  // GL accepts pixel data for an integer texture only in an integer format, hence GL_RED_INTEGER.
  const bool integer = internal_format == GL_R16UI;
  *tex = make_tex(internal_format, w, h, integer ? GL_RED_INTEGER : GL_RGBA,
                  integer ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (depth_stencil) {
    p_glGenRenderbuffers(1, &e->rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, e->rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
  // Counts one per rebuild, including one whose make_fbo then fails.
  render_pass_gl_allocs++;
  if (!make_fbo(fbo, *tex, e->rb)) {
    return 0;
  }
  e->w = w;
  e->h = h;
  e->fmt = internal_format;
  return 1;
}


// Without a context the names are only forgotten, since no GL call may be made.
void render_pass_gl_release(int has_context) {
  for (int i = 0; i < s_fbo_n; i++) {
    FboSize& e = s_fbo_sizes[i];
    if (has_context) {
      if (*e.fbo) p_glDeleteFramebuffers(1, e.fbo);
      if (*e.tex) glDeleteTextures(1, e.tex);
      if (e.rb) p_glDeleteRenderbuffers(1, &e.rb);
    }
    *e.fbo = *e.tex = 0;
  }
  // Leftover rb values do no harm: a new entry is overwritten whole when its place is taken.
  s_fbo_n = 0;
  for (int slot = 0; slot < 3; slot++) {
    if (has_context && s_pgen_tex_n[slot]) glDeleteTextures(s_pgen_tex_n[slot], s_pgen_tex[slot]);
    std::memset(s_pgen_tex[slot], 0, sizeof s_pgen_tex[slot]);
    s_pgen_tex_n[slot] = s_pgen_tex_w[slot] = s_pgen_tex_h[slot] = 0;
    s_pgen[slot].valid = s_pgen[slot].sealed = 0;
  }
  s_pgen_cur = s_pgen_write = s_pgen_promote = -1;
  if (has_context && s_pgen_read_fbo) p_glDeleteFramebuffers(1, &s_pgen_read_fbo);
  s_pgen_read_fbo = 0;
  render_pass_journal_free(&s_rp_journal);
  s_pass_active = 0;
  s_pass_wide_fbo = 0;
}

}  // extern "C"
