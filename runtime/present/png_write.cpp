// The PNG writer: chunks with their CRC-32 and the zlib stream of stored deflate blocks. Called by the host's VRAM
// dump, the present path's screenshots and texture dumps; any thread, no state but the CRC table.
#include "present/png_write.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/plat_file.h"

namespace {

// The CRC-32 of PNG (reflected polynomial 0xEDB88320, initial value and final XOR all ones).
const uint32_t* crc_table() {
  static const struct Table {
    uint32_t v[256];
    Table() {
      for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        v[n] = c;
      }
    }
  } table;
  return table.v;
}

uint32_t crc_update(uint32_t crc, const uint8_t* p, size_t n) {
  const uint32_t* t = crc_table();
  for (size_t i = 0; i < n; ++i) crc = t[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// The largest stored block deflate allows.
constexpr size_t kBlock = 65535;
// Bytes of Adler-32 sums that cannot overflow 32 bits before the modulo (the zlib bound).
constexpr size_t kAdlerRun = 5552;

}  // namespace

extern "C" {

void png_chunk(FILE* f, const char type[4], const uint8_t* data, uint32_t length) {
  uint8_t head[8];
  put_be32(head, length);
  std::memcpy(head + 4, type, 4);
  uint32_t crc = crc_update(0xFFFFFFFFu, head + 4, 4);
  if (length) crc = crc_update(crc, data, length);
  uint8_t tail[4];
  put_be32(tail, crc ^ 0xFFFFFFFFu);
  std::fwrite(head, 1, 8, f);
  if (length) std::fwrite(data, 1, length, f);
  std::fwrite(tail, 1, 4, f);
}

}  // extern "C"

namespace {

// The one stream writer behind both colour types: `channels` bytes a pixel, PNG colour type `colour`.
int32_t write_png(FILE* f, const uint8_t* rgb, uint32_t width, uint32_t height, uint32_t channels, uint8_t colour) {
  if (!f || !rgb || width == 0 || height == 0) return 0;
  const uint64_t row = 1 + uint64_t(width) * channels;
  const uint64_t raw = row * height;
  const uint64_t blocks = (raw + kBlock - 1) / kBlock;
  const uint64_t zlen = 2 + 5 * blocks + raw + 4;
  if (zlen > 0x7FFFFFFFu) return 0;  // a PNG chunk holds at most 2^31 - 1 bytes

  std::vector<uint8_t> z;
  try {
    z.resize(size_t(zlen));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  size_t at = 0;
  z[at++] = 0x78;  // deflate, 32 KiB window, no preset dictionary
  z[at++] = 0x01;  // (0x7801 is a multiple of 31, as the header check asks)
  uint32_t a = 1, b = 0;
  size_t adler_run = 0, left_in_block = 0;
  uint64_t left = raw;
  auto put = [&](uint8_t byte) {
    if (left_in_block == 0) {
      const size_t len = size_t(left < kBlock ? left : kBlock);
      z[at++] = left <= kBlock ? 1 : 0;
      z[at++] = uint8_t(len);
      z[at++] = uint8_t(len >> 8);
      z[at++] = uint8_t(~len);
      z[at++] = uint8_t(~len >> 8);
      left_in_block = len;
    }
    z[at++] = byte;
    --left_in_block;
    --left;
    a += byte;
    b += a;
    if (++adler_run == kAdlerRun) {
      a %= 65521;
      b %= 65521;
      adler_run = 0;
    }
  };
  for (uint32_t y = 0; y < height; ++y) {
    put(0);  // filter: none
    const uint8_t* p = rgb + size_t(y) * width * channels;
    for (uint32_t i = 0; i < width * channels; ++i) put(p[i]);
  }
  a %= 65521;
  b %= 65521;
  put_be32(&z[at], (b << 16) | a);

  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  uint8_t ihdr[13];
  put_be32(ihdr, width);
  put_be32(ihdr + 4, height);
  ihdr[8] = 8;   // bit depth
  ihdr[9] = colour;
  ihdr[10] = 0;  // compression, filter, interlace
  ihdr[11] = 0;
  ihdr[12] = 0;
  std::fwrite(kSignature, 1, 8, f);
  png_chunk(f, "IHDR", ihdr, 13);
  png_chunk(f, "IDAT", z.data(), uint32_t(zlen));
  png_chunk(f, "IEND", nullptr, 0);
  return std::ferror(f) ? 0 : 1;
}

}  // namespace

extern "C" {

int32_t png_write_rgb(FILE* f, const uint8_t* rgb, uint32_t width, uint32_t height) {
  return write_png(f, rgb, width, height, 3, 2);
}

int32_t png_write_rgba(FILE* f, const uint8_t* rgba, uint32_t width, uint32_t height) {
  return write_png(f, rgba, width, height, 4, 6);
}

}  // extern "C"

bool png_write_rgb_file(const char* path, const uint8_t* rgb, int w, int h, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!path || !*path) return fail("no file name");
  if (!rgb || w <= 0 || h <= 0) return fail("no image");
  char* bytes = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&bytes, &size);
  if (!f) return fail("out of memory");
  const int ok = png_write_rgb(f, rgb, uint32_t(w), uint32_t(h));
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    std::free(bytes);
    return fail("the PNG could not be encoded");
  }
  std::string why;
  const bool written = plat_atomic_replace(plat_path_from_utf8(path), bytes, size, &why);
  std::free(bytes);
  return written ? true : fail(why);
}
