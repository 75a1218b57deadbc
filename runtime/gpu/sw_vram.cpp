// Software back end VRAM access and scan-out: single pixels, block transfers in and out (keeping the hi-res
// shadow in step), and the conversion of displayed VRAM to ARGB8888 rows. Called through SW_BACKEND.
// One thread at a time; no allocation.
#include <cstring>

#include "gpu/sw_internal.h"
#include "gpu/sw_renderer.h"

namespace {
// 15-bit pixel to ARGB8888, built once; bit 15 is ignored.
struct ArgbTable {
  uint32_t v[32768];
  ArgbTable() {
    for (uint32_t p = 0; p < 32768; ++p) {
      // Copies the top three bits of a 5-bit channel into the low end, so 0 stays 0 and 31 reaches
      // the full 255; 16 becomes 128 | 4 = 132.
      auto ex = [](uint32_t c) { return (c << 3) | (c >> 2); };
      // Red sits in the low five bits of a VRAM pixel and blue in bits 10 to 14, the reverse of
      // ARGB, so 0x001F becomes 0xFFFF0000.
      v[p] = 0xFF000000u | (ex(p & 31) << 16) | (ex((p >> 5) & 31) << 8) | ex((p >> 10) & 31);
    }
  }
};
const ArgbTable s_argb;

// Repeats one VRAM pixel over a scale x scale block of the hi-res shadow. Callers pass col and row
// already wrapped to VRAM. At scale 2, pixel (3, 5) fills columns 6 and 7 of rows 10 and 11.
void hr_fill_block(int col, int row, uint16_t pixel) {
  const int s = g_sw.scale;
  for (int k = 0; k < s; ++k) {
    uint16_t* hr = g_sw.hr + (size_t)((s * row + k) % g_sw.hr_h) * g_sw.hr_w;
    for (int l = 0; l < s; ++l) hr[(s * col + l) % g_sw.hr_w] = pixel;
  }
}

inline uint32_t* out_row(uint32_t* argb, int pitch_bytes, int i) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(argb) + (size_t)i * (size_t)pitch_bytes);
}
}  // namespace

extern "C" {

uint32_t sw_pixel_argb(uint16_t pixel) { return s_argb.v[pixel & 0x7FFF]; }

// Masking wraps both coordinates, negative ones too: x = -1 lands in column 1023.
void sw_vram_write(int x, int y, uint16_t pixel) {
  const int col = x & 1023, row = y & 511;
  g_sw.vram[row * 1024 + col] = pixel;
  gpu_vram_dirty_note_row((unsigned)row);
  if (g_sw.hr) hr_fill_block(col, row, pixel);
}

uint16_t sw_vram_read(int x, int y) { return g_sw.vram[(y & 511) * 1024 + (x & 1023)]; }

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels) {
  if (w <= 0 || h <= 0 || !pixels || !g_sw.vram) return;
  // A whole-VRAM upload needs no wrapping, so one copy does it; the shadow still has to be rebuilt
  // pixel by pixel.
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    std::memcpy(g_sw.vram, pixels, 1024 * 512 * sizeof(uint16_t));
    gpu_vram_dirty_mark_all();
    if (g_sw.hr && g_sw.scale >= 2) {
      for (int row = 0; row < 512; ++row)
        for (int col = 0; col < 1024; ++col) hr_fill_block(col, row, pixels[row * 1024 + col]);
    }
    return;
  }
  const int bx = x & 1023, by = y & 511;
  // Row copies are possible only if the rectangle crosses neither VRAM edge and there is no shadow
  // to keep in step.
  if (!g_sw.hr && by + h <= 512 && bx + w <= 1024) {
    for (int r = 0; r < h; ++r)
      std::memcpy(g_sw.vram + (by + r) * 1024 + bx, pixels + (size_t)r * w, (size_t)w * sizeof(uint16_t));
    gpu_vram_dirty_mark_rect(bx, by, w, h);
    return;
  }
  // The general path wraps each destination pixel separately, while the source stays a packed
  // array of w pixels per row.
  for (int r = 0; r < h; ++r) {
    const int row = (y + r) & 511;
    for (int i = 0; i < w; ++i) {
      const int col = (x + i) & 1023;
      const uint16_t p = pixels[(size_t)r * w + i];
      g_sw.vram[row * 1024 + col] = p;
      if (g_sw.hr) hr_fill_block(col, row, p);
    }
    gpu_vram_dirty_note_row((unsigned)row);
  }
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) {
  if (w <= 0 || h <= 0 || !out) return;
  if (x == 0 && y == 0 && w == 1024 && h == 512) {
    std::memcpy(out, g_sw.vram, 1024 * 512 * sizeof(uint16_t));
    return;
  }
  const int bx = x & 1023, by = y & 511;
  // Without wrapping, rows are copied directly; otherwise the loop below masks each coordinate.
  // Both fill out with no gap between rows, and neither reads the shadow.
  if (bx + w <= 1024 && by + h <= 512) {
    for (int r = 0; r < h; ++r)
      std::memcpy(out + (size_t)r * w, g_sw.vram + (by + r) * 1024 + bx, (size_t)w * sizeof(uint16_t));
    return;
  }
  for (int i = 0; i < h; ++i)
    for (int j = 0; j < w; ++j) out[(size_t)i * w + j] = g_sw.vram[((y + i) & 511) * 1024 + ((x + j) & 1023)];
}

int sw_render_display(uint32_t* argb, int pitch_bytes, int vram_x, int vram_y, int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  for (int i = 0; i < h; ++i) {
    const uint16_t* src = g_sw.vram + ((vram_y + i) & 511) * 1024;
    uint32_t* dst = out_row(argb, pitch_bytes, i);
    const int bx = vram_x & 1023;
    // The wrap is decided once per row, so the usual case runs without masking the column.
    if (bx + w <= 1024) {
      for (int j = 0; j < w; ++j) dst[j] = s_argb.v[src[bx + j] & 0x7FFF];
    } else {
      for (int j = 0; j < w; ++j) dst[j] = s_argb.v[src[(bx + j) & 1023] & 0x7FFF];
    }
  }
  return w * h;
}

int sw_render_display_hires(uint32_t* argb, int pitch_bytes, int vram_x, int vram_y, int w, int h) {
  const int s = g_sw.scale;
  // Without a shadow the picture comes out at native size, so the caller must take the size from
  // the return value: 320 x 240 at scale 2 returns 307200 pixels, the fallback 76800.
  if (!g_sw.hr || s <= 1) return sw_render_display(argb, pitch_bytes, vram_x, vram_y, w, h);
  if (w <= 0 || h <= 0) return 0;
  for (int i = 0; i < h * s; ++i) {
    const uint16_t* src = g_sw.hr + (size_t)((vram_y * s + i) % g_sw.hr_h) * g_sw.hr_w;
    uint32_t* dst = out_row(argb, pitch_bytes, i);
    for (int j = 0; j < w * s; ++j) dst[j] = s_argb.v[src[(vram_x * s + j) % g_sw.hr_w] & 0x7FFF];
  }
  return h * s * s * w;
}

}  // extern "C"
