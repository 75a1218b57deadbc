// The launcher's pictures (see launcher_platform.h): image files decoded into RGBA pixels with the build's one
// stb_image (PNG, JPEG, TGA; every allocation held to what the picture's own header needs), the colour key, and
// OpenGL textures of them. The size checks run on the header before any pixel is decoded. Main thread for the
// textures (the GL context); the pixel functions on any thread.
#include <GL/gl.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include "hdtex/texture_image_stb.h"
#include "launcher_platform.h"
#include "platform/plat_file.h"

#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

namespace {

std::atomic<uint64_t> s_decodes{0};

// An uncompressed 4096 x 4096 picture (64 MiB) with room for its container; a larger file is no launcher picture.
constexpr size_t kMaxFileBytes = 256u << 20;

// A picture read whole and sized from its header: false for a path that names no readable file, a file of no
// known format or a size the launcher refuses.
bool read_picture(const char* path, std::vector<uint8_t>& bytes, int* w, int* h) {
  if (!path || !*path || !plat_read_file(path, kMaxFileBytes, &bytes, nullptr)) return false;
  if (!texture_stb_info(bytes.data(), bytes.size(), kTextureStbAny, w, h)) return false;
  return *w >= 1 && *h >= 1 && uint64_t(*w) * uint64_t(*h) <= uint64_t(LAUNCHER_IMAGE_MAX_PIXELS);
}

uint8_t* decode_picture(const std::vector<uint8_t>& bytes, int w, int h) {
  s_decodes.fetch_add(1, std::memory_order_relaxed);
  int dw = 0, dh = 0;
  uint8_t* px = texture_stb_load_rgba(bytes.data(), bytes.size(), texture_stb_alloc_ceiling(uint32_t(w), uint32_t(h)),
                                      &dw, &dh);
  if (px && (dw != w || dh != h)) {
    texture_stb_free(px);
    px = nullptr;
  }
  return px;
}

LauncherTexture load_impl(const char* path, int tolerance) {
  LauncherTexture t{};
  std::vector<uint8_t> bytes;
  int w = 0, h = 0;
  if (!read_picture(path, bytes, &w, &h)) return t;
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  if (max_size < w || max_size < h) return t;
  uint8_t* px = decode_picture(bytes, w, h);
  if (!px) return t;
  launcher_image_colorkey(px, w, h, tolerance);
  GLuint id = 0;
  glGenTextures(1, &id);
  if (id) {
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindTexture(GL_TEXTURE_2D, 0);
    t = LauncherTexture{uint32_t(id), w, h};
  }
  texture_stb_free(px);
  return t;
}

}  // namespace

extern "C" {

uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height) {
  std::vector<uint8_t> bytes;
  int w = 0, h = 0;
  if (!read_picture(path, bytes, &w, &h)) return nullptr;
  uint8_t* px = decode_picture(bytes, w, h);
  if (!px) return nullptr;
  if (width) *width = w;
  if (height) *height = h;
  return px;
}

void launcher_image_free(uint8_t* pixels) { texture_stb_free(pixels); }

uint64_t launcher_image_decodes(void) { return s_decodes.load(std::memory_order_relaxed); }

// A channel is within the tolerance when (value - key + tolerance) lies in 0..2 * tolerance as an unsigned number:
// one compare per channel and no branch, so the pass stays a plain linear scan the compiler can widen.
void launcher_image_colorkey(uint8_t* rgba, int width, int height, int tolerance) {
  if (!rgba || tolerance < 0 || width <= 0 || height <= 0) return;
  if (tolerance > 255) tolerance = 255;  // keys every colour already
  const int kr = rgba[0] - tolerance, kg = rgba[1] - tolerance, kb = rgba[2] - tolerance;
  const unsigned span = 2u * unsigned(tolerance);
  const size_t n = size_t(width) * size_t(height);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* px = rgba + i * 4;
    const bool near = (unsigned(px[0] - kr) <= span) & (unsigned(px[1] - kg) <= span) & (unsigned(px[2] - kb) <= span);
    px[3] = near ? 0 : px[3];
  }
}

LauncherTexture launcher_texture_load(const char* path) { return load_impl(path, -1); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
  return load_impl(path, tolerance > 0 ? tolerance : 0);
}

void launcher_texture_free(LauncherTexture* t) {
  if (!t || !t->id) return;
  const GLuint id = t->id;
  glDeleteTextures(1, &id);
  t->id = 0;
}

}  // extern "C"
