// Mod texture banks: the GL textures of the mod runtime's bank images (R16UI words in VRAM format, addressed like
// VRAM), the selection the GPU front end makes around each banked textured primitive, and forgetting banks when
// the mod runtime replaces them. The textured batch binds the selected bank in place of the packed VRAM image.
// Main thread (the selection and forgetting take the context back from the render thread first).
#include <string.h>

#include "gl/gl_coherence.h"
#include "gl/gl_draw.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gl/gl_state.h"
#include "present/present_hook_calls.h"

extern "C" {
uint32_t s_bank_tex[65536];
bool s_selected_bank_live_clut = false;
const uint16_t* (*g_gl_bank_pixels_for_tests)(uint64_t bank, int32_t* w, int32_t* h) = nullptr;
}

namespace {
constexpr int kSiteForgetFlat = 3671, kSiteForgetTex = 3672;

const uint16_t* bank_pixels(uint32_t bank, int32_t* w, int32_t* h) {
  if (g_gl_bank_pixels_for_tests) return g_gl_bank_pixels_for_tests(bank, w, h);
  return mod_texture_bank_pixels(bank, w, h);
}

// The bank's texture, uploaded on first use; 0 when it cannot be had (nothing is cached then).
GLuint bank_texture(uint32_t id) {
  if (s_bank_tex[id]) return s_bank_tex[id];
  int32_t w = 0, h = 0;
  const uint16_t* px = bank_pixels(id, &w, &h);
  if (!px || w <= 0 || h <= 0 || (s_gl_max_dim > 0 && (w > s_gl_max_dim || h > s_gl_max_dim))) return 0;
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint align = 4, row = 0, unit = 0, bound = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  p_glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, px);
  const GLenum err = glGetError();
  glPixelStorei(GL_UNPACK_ALIGNMENT, align);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
  glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
  p_glActiveTexture((GLenum)unit);
  if (err != GL_NO_ERROR) {
    glDeleteTextures(1, &tex);
    return 0;
  }
  s_bank_tex[id] = tex;
  return tex;
}

void drop_bank(uint32_t id) {
  const GLuint t = s_bank_tex[id];
  if (!t) return;
  if (s_selected_bank_tex == t) {
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = false;
  }
  if (s_tb_bank_tex == t) {
    s_tb_bank_tex = 0;
    s_tb_bank_live_clut = false;
  }
  if (s_ctx) glDeleteTextures(1, &t);
  s_bank_tex[id] = 0;
}
}  // namespace

// Dual raster keeps the CPU copy exact with the software rasteriser, which knows no banks: banks would make the two
// pictures differ, unless a netplay profile demands them (every peer draws them alike).
int gl_renderer_texture_banks_supported(void) {
  if (!s_raster_ok || s_hd_native_authority) return 0;
  return !s_cpu_auth_dual || (psx_mod_netplay_is_active() && psx_mod_netplay_requires_texture_banks());
}

int gl_renderer_select_texture_bank(uint32_t bank) {
  gl_rth_acquire("select_texture_bank");
  s_selected_bank_live_clut = false;
  const uint32_t id = bank & 0xFFFF;
  if (id == 0) {
    s_selected_bank_tex = 0;
    return 1;
  }
  if (!gl_renderer_texture_banks_supported() || !s_ctx) return 0;
  const GLuint t = bank_texture(id);
  if (!t) return 0;
  s_selected_bank_tex = t;
  return 1;
}

int gl_renderer_select_texture_bank_live_clut(uint32_t bank) {
  gl_rth_acquire("select_texture_bank_live_clut");
  const int ok = gl_renderer_select_texture_bank(bank);
  if (ok) s_selected_bank_live_clut = (bank & 0xFFFF) != 0;
  return ok;
}

void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count) {
  const uint32_t id0 = first & 0xFFFF;
  if (id0 == 0 || count == 0 || count > 65536u - id0) return;
  gl_rth_acquire("forget_texture_bank_range");
  if (s_ctx) {
    gl_flush_batches(kSiteForgetFlat, kSiteForgetTex);
    hiw_flush_queue();
  }
  for (uint32_t i = 0; i < count; ++i) drop_bank(id0 + i);
}

void gl_banks_shutdown(int has_context) {
  for (uint32_t& t : s_bank_tex) {
    if (t && has_context) glDeleteTextures(1, &t);
    t = 0;
  }
  s_selected_bank_tex = 0;
  s_selected_bank_live_clut = false;
  s_tb_bank_tex = 0;
  s_tb_bank_live_clut = false;
}
