// The stb_image implementation of the whole build (Debian ships the header only in a form we compile ourselves),
// with its allocations routed through a per-thread ceiling and an optional observer. Any thread.
#include "hdtex/texture_image_stb.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

thread_local size_t t_alloc_ceiling = 0;  // 0: no ceiling
std::atomic<void (*)(size_t, bool)> s_alloc_observer{nullptr};

bool stb_grant(size_t n) {
  bool granted = !t_alloc_ceiling || n <= t_alloc_ceiling;
  if (auto* obs = s_alloc_observer.load(std::memory_order_acquire)) obs(n, granted);
  return granted;
}

void* stb_alloc(size_t n) { return stb_grant(n) ? std::malloc(n) : nullptr; }

// A refused growth leaves the old block to stb, which frees it on its error path.
void* stb_realloc(void* p, size_t n) { return stb_grant(n) ? std::realloc(p, n) : nullptr; }

// Debian's stb_image (2.27) builds a JPEG Huffman table from a DHT segment's sixteen code counts without checking
// that they add up to at most 256, the size of its tables: a crafted file writes past them. Every DHT stb could
// read begins at a marker FF C4, so every such pair in the file is read the way stb reads it (bytes past the end
// as 0, as its reader gives them) and a table of more than 256 codes refuses the file. A pair inside some other
// segment's payload is read too: that can refuse an odd file, never admit a harmful one. Encoders write a handful
// of tables; a file with more than 256 such pairs is refused outright, which also bounds this scan.
bool jpeg_huffman_tables_fit(const uint8_t* data, size_t size) {
  auto at = [&](size_t i) -> uint32_t { return i < size ? data[i] : 0; };
  int markers = 0;
  for (size_t i = 0; i + 1 < size; i++) {
    if (data[i] != 0xFF || data[i + 1] != 0xC4) continue;
    if (++markers > 256) return false;
    size_t p = i + 2;
    long left = long((at(p) << 8) | at(p + 1)) - 2;
    p += 2;
    while (left > 0 && p < size) {
      uint32_t n = 0;
      for (int k = 0; k < 16; k++) n += at(p + 1 + size_t(k));
      if (n > 256) return false;
      p += 17 + n;
      left -= long(17 + n);
    }
  }
  return true;
}

// stb 2.27 copies a PNG's first IDAT into a buffer it allocates only for a non-empty chunk, so an empty first
// IDAT has it copy zero bytes to a null pointer (undefined behaviour, which the sanitizers stop on). Chunks are
// walked as stb reads them, length, type, data and CRC in turn; such a file is refused. Nothing else changes.
bool png_first_idat_sound(const uint8_t* data, size_t size) {
  size_t p = 8;
  while (p + 8 <= size) {
    uint32_t len = uint32_t(data[p]) << 24 | uint32_t(data[p + 1]) << 16 | uint32_t(data[p + 2]) << 8 | data[p + 3];
    const uint8_t* type = data + p + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) return len != 0;
    if (std::memcmp(type, "IEND", 4) == 0 || len > size - p - 8) return true;
    p += 12 + size_t(len);
  }
  return true;
}

bool is_png(const uint8_t* data, size_t size) {
  static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  return size >= 8 && std::memcmp(data, sig, 8) == 0;
}

// stb takes a file for JPEG when it begins with a marker: FF, any fill bytes FF, then the marker code.
bool may_be_jpeg(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 0xFF; }

// Sets the ceiling for one decode and restores it afterwards.
struct CeilingScope {
  size_t saved;
  explicit CeilingScope(size_t c) : saved(t_alloc_ceiling) { t_alloc_ceiling = c; }
  ~CeilingScope() { t_alloc_ceiling = saved; }
};

}  // namespace

// Replacement textures are PNG and JPEG; TGA stays for artwork. The other decoders would only widen what a crafted
// file can reach.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_MALLOC(sz) stb_alloc(sz)
#define STBI_REALLOC(p, newsz) stb_realloc(p, newsz)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

bool texture_stb_info(const uint8_t* data, size_t size, int format, int* width, int* height) {
  if (!data || size == 0 || size > size_t(INT_MAX)) return false;
  if (may_be_jpeg(data, size) && !jpeg_huffman_tables_fit(data, size)) return false;
  stbi__context s;
  stbi__start_mem(&s, data, int(size));
  int w = 0, h = 0, comp = 0, ok = 0;
  switch (format) {
    case kTextureStbPng: ok = stbi__png_info(&s, &w, &h, &comp); break;
    case kTextureStbJpeg: ok = stbi__jpeg_info(&s, &w, &h, &comp); break;
    default: ok = stbi__info_main(&s, &w, &h, &comp); break;
  }
  if (!ok) return false;
  *width = w;
  *height = h;
  return true;
}

size_t texture_stb_alloc_ceiling(uint32_t width, uint32_t height) {
  return size_t(width) * height * 8 + size_t(height) * 2 + (size_t(1) << 20);
}

uint8_t* texture_stb_load_rgba(const uint8_t* data, size_t size, size_t max_alloc_bytes, int* width, int* height) {
  if (!data || size == 0 || size > size_t(INT_MAX)) return nullptr;
  if (may_be_jpeg(data, size) && !jpeg_huffman_tables_fit(data, size)) return nullptr;
  if (is_png(data, size) && !png_first_idat_sound(data, size)) return nullptr;
  CeilingScope scope(max_alloc_bytes);
  int comp = 0;
  return stbi_load_from_memory(data, int(size), width, height, &comp, 4);
}

void texture_stb_free(void* pixels) { stbi_image_free(pixels); }

void texture_stb_set_alloc_observer(void (*observer)(size_t bytes, bool granted)) {
  s_alloc_observer.store(observer, std::memory_order_release);
}
