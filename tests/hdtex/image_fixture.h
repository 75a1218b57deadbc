// Real replacement images made by the tests: PNG with libpng (RGBA from memory, or large single-value grey images
// written row by row), JPEG with libjpeg-turbo, lossy and lossless WebP with libwebp, animated WebP with
// libwebpmux, and hand-built PNG headers for sizes too large to encode.
#pragma once
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace imgfix {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline Bytes read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// w x h RGBA pixels that differ everywhere (alpha too).
inline Bytes noise_rgba(uint32_t w, uint32_t h, uint32_t seed) {
  Bytes v(size_t(w) * h * 4);
  uint32_t s = seed * 747796405u + 2891336453u;
  for (uint8_t& b : v) {
    s = s * 1664525u + 1013904223u;
    b = uint8_t(s >> 24);
  }
  return v;
}

// PNG of 8-bit grey (`grey` true: one value everywhere, rows written one at a time, so large images cost little
// memory) or RGBA from `rgba`.
inline bool write_png_file(const fs::path& path, uint32_t w, uint32_t h, const Bytes* rgba, uint8_t grey = 0) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  Bytes row(rgba ? 0 : w, grey);
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, rgba ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, rgba ? 6 : 1);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; y++)
      png_write_row(png, rgba ? const_cast<png_bytep>(rgba->data() + size_t(y) * w * 4) : row.data());
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

inline Bytes png_rgba(uint32_t w, uint32_t h, const Bytes& rgba, const fs::path& scratch) {
  write_png_file(scratch, w, h, &rgba);
  return read_bytes(scratch);
}

// 16-bit RGBA PNG of noise: the largest inflated rows stb meets (8 bytes a pixel).
inline Bytes png_rgba16(uint32_t w, uint32_t h, const fs::path& scratch) {
  std::FILE* f = std::fopen(scratch.c_str(), "wb");
  if (!f) return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  Bytes rows = noise_rgba(w * 2, h, 11);
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < h; y++) png_write_row(png, rows.data() + size_t(y) * w * 8);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return read_bytes(scratch);
}

inline void put_be32(Bytes* b, uint32_t v) {
  for (int i = 3; i >= 0; i--) b->push_back(uint8_t(v >> (8 * i)));
}

inline void png_chunk(Bytes* b, const char* type, const Bytes& data) {
  put_be32(b, uint32_t(data.size()));
  size_t start = b->size();
  b->insert(b->end(), type, type + 4);
  b->insert(b->end(), data.begin(), data.end());
  put_be32(b, uint32_t(crc32(0, b->data() + start, uInt(b->size() - start))));
}

// A PNG that declares w x h RGBA and carries `idat` (a zlib stream) as its only data; no real image behind the
// header unless the stream holds one.
inline Bytes png_header_only(uint32_t w, uint32_t h, const Bytes& idat = {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}) {
  Bytes b = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put_be32(&ihdr, w);
  put_be32(&ihdr, h);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  png_chunk(&b, "IHDR", ihdr);
  png_chunk(&b, "IDAT", idat);
  png_chunk(&b, "IEND", {});
  return b;
}

inline Bytes zlib_compress(const Bytes& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  Bytes out(n);
  compress2(out.data(), &n, raw.data(), uLong(raw.size()), 9);
  out.resize(n);
  return out;
}

// How jpeg_encode makes a JPEG: the variants real encoders write.
struct JpegOptions {
  int quality = 90;
  bool grey = false;         // one component
  bool full_chroma = false;  // 4:4:4; otherwise libjpeg's default 4:2:0
  bool progressive = false;  // libjpeg's progression script: DHTs between the scans
  bool optimize = false;     // Huffman tables fitted to the image
  int restart_rows = 0;      // a restart marker every that many MCU rows
};

// A JPEG of `rgba` (alpha dropped) as libjpeg-turbo writes it with `o`.
inline Bytes jpeg_encode(uint32_t w, uint32_t h, const Bytes& rgba, const JpegOptions& o) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long mem_size = 0;
  jpeg_mem_dest(&c, &mem, &mem_size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = o.grey ? 1 : 3;
  c.in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (o.full_chroma)
    for (int i = 0; i < c.num_components; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  if (o.progressive) jpeg_simple_progression(&c);
  c.optimize_coding = o.optimize ? TRUE : FALSE;
  c.restart_in_rows = o.restart_rows;
  jpeg_start_compress(&c, TRUE);
  Bytes row(size_t(w) * 3);
  while (c.next_scanline < h) {
    const uint8_t* src = rgba.data() + size_t(c.next_scanline) * w * 4;
    for (uint32_t x = 0; x < w; x++) {
      if (o.grey) row[x] = src[x * 4];
      else
        for (int k = 0; k < 3; k++) row[x * 3 + k] = src[x * 4 + k];
    }
    JSAMPROW rp = row.data();
    jpeg_write_scanlines(&c, &rp, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(mem, mem + mem_size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// JPEG of RGB pixels (alpha dropped), full-resolution chroma so flat blocks come back nearly exact.
inline Bytes jpeg_rgb(uint32_t w, uint32_t h, const Bytes& rgba, int quality = 100) {
  JpegOptions o;
  o.quality = quality;
  o.full_chroma = true;
  return jpeg_encode(w, h, rgba, o);
}

// The offset of the `n`th (from 0) segment with marker `m` (FF m) among a JPEG's segments, scans' entropy-coded
// data stepped over, or npos.
inline size_t jpeg_segment_at(const Bytes& j, uint8_t m, int n = 0) {
  size_t p = 2;
  while (p + 4 <= j.size() && j[p] == 0xFF && j[p + 1] != 0xD9) {
    const uint8_t here = j[p + 1];
    if (here == m && n-- == 0) return p;
    p += 2 + (size_t(j[p + 2]) << 8 | j[p + 3]);
    // A scan's data runs to the next marker that is neither a stuffed zero nor a restart marker.
    if (here == 0xDA)
      while (p + 1 < j.size() && !(j[p] == 0xFF && j[p + 1] != 0 && (j[p + 1] < 0xD0 || j[p + 1] > 0xD7))) p++;
  }
  return std::string::npos;
}

// An uncompressed 32-bit TGA of w x h RGBA pixels, top row first: a format stb_image reads and the image probe
// refuses.
inline Bytes tga_rgba(uint32_t w, uint32_t h, const Bytes& rgba) {
  Bytes out(18, 0);
  out[2] = 2;  // uncompressed true colour
  out[12] = uint8_t(w), out[13] = uint8_t(w >> 8), out[14] = uint8_t(h), out[15] = uint8_t(h >> 8);
  out[16] = 32;
  out[17] = 0x28;  // eight alpha bits, rows from the top
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    out.insert(out.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
  return out;
}

// Lossless keeps the colour under fully transparent pixels too ("exact"), so it must come back byte for byte.
inline Bytes webp_rgba(uint32_t w, uint32_t h, const Bytes& rgba, bool lossless) {
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = lossless ? 1 : 0;
  config.exact = lossless ? 1 : 0;
  config.quality = lossless ? 50.0f : 80.0f;
  WebPPicture pic;
  WebPPictureInit(&pic);
  pic.width = int(w);
  pic.height = int(h);
  pic.use_argb = lossless ? 1 : 0;
  WebPPictureImportRGBA(&pic, rgba.data(), int(w * 4));
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  WebPEncode(&config, &pic);
  Bytes b(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&pic);
  return b;
}

// Two frames of w x h.
inline Bytes webp_animated(uint32_t w, uint32_t h) {
  WebPAnimEncoderOptions opts;
  WebPAnimEncoderOptionsInit(&opts);
  WebPAnimEncoder* enc = WebPAnimEncoderNew(int(w), int(h), &opts);
  WebPConfig config;
  WebPConfigInit(&config);
  for (int frame = 0; frame < 2; frame++) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.width = int(w);
    pic.height = int(h);
    pic.use_argb = 1;
    WebPPictureAlloc(&pic);
    Bytes px = noise_rgba(w, h, uint32_t(frame + 1));
    WebPPictureImportRGBA(&pic, px.data(), int(w * 4));
    WebPAnimEncoderAdd(enc, &pic, frame * 100, &config);
    WebPPictureFree(&pic);
  }
  WebPAnimEncoderAdd(enc, nullptr, 200, nullptr);
  WebPData data;
  WebPDataInit(&data);
  WebPAnimEncoderAssemble(enc, &data);
  Bytes b(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(enc);
  return b;
}

}  // namespace imgfix
