// The PNG writer: the byte layout of a 1 x 1 image, the split into stored blocks at 65535 bytes, images that
// libpng and zlib read back unchanged, and the refusals (nothing to write, a stream that fails).
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "present/png_write.h"
#include "support/test_tmp.h"

namespace {

// An empty vector is passed as a null pointer, which is how the refusal test asks for "no image".
// The file is read back from disk, so a refused image shows up as an empty vector.
std::vector<uint8_t> write_png(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h, int32_t* result) {
  const std::string path = (tovrik_test_dir() / "image.png").string();
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  *result = png_write_rgb(f, rgb.empty() ? nullptr : rgb.data(), w, h);
  std::fclose(f);
  f = std::fopen(path.c_str(), "rb");
  std::vector<uint8_t> bytes;
  // `c` is an int so that a 0xFF byte in the image is not taken for EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
  std::fclose(f);
  return bytes;
}

// The cast on the top byte keeps a value of 0x80 or more from being shifted into the sign bit of
// an int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
  bool crc_ok;
};

// Walks the chunks after the 8-byte signature. Each takes 12 bytes besides its data: length, type
// and CRC, 4 each. The walk ends when fewer than 12 bytes remain.
std::vector<Chunk> chunks(const std::vector<uint8_t>& png) {
  std::vector<Chunk> out;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = be32(&png[at]);
    Chunk c{std::string(reinterpret_cast<const char*>(&png[at + 4]), 4),
            std::vector<uint8_t>(png.begin() + ptrdiff_t(at + 8), png.begin() + ptrdiff_t(at + 8 + len)), false};
    // The CRC covers the type and the data but not the length field, hence len + 4 bytes from at +
    // 4.
    c.crc_ok = crc32(0, &png[at + 4], len + 4) == be32(&png[at + 8 + len]);
    out.push_back(c);
    at += 12 + len;
  }
  return out;
}

// The raw image rows (each a filter byte and the pixels) out of the IDAT's zlib stream.
std::vector<uint8_t> inflate_idat(const Chunk& idat, size_t raw_size) {
  // The 16 spare bytes let a slightly too long stream inflate completely, so the caller sees it as
  // a wrong size.
  std::vector<uint8_t> raw(raw_size + 16);
  uLongf n = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &n, idat.data.data(), idat.data.size()), Z_OK);
  raw.resize(n);
  return raw;
}

TEST(PngWrite, OnePixelIsTheSmallestFile) {
  int32_t ok = 0;
  const std::vector<uint8_t> png = write_png({0x11, 0x22, 0x33}, 1, 1, &ok);
  EXPECT_EQ(ok, 1);
  ASSERT_EQ(png.size(), 72u) << "8 signature, 25 IHDR, 27 IDAT, 12 IEND";
  EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  const std::vector<Chunk> c = chunks(png);
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].type, "IHDR");
  // Width 1 and height 1 in big-endian order, 8 bits per channel, colour type 2 (RGB), then the
  // compression, filter and interlace methods, each 0.
  const uint8_t ihdr[13] = {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
  EXPECT_EQ(c[0].data, std::vector<uint8_t>(ihdr, ihdr + 13));
  EXPECT_EQ(c[1].type, "IDAT");
  // 78 01 is the zlib header, 01 marks a final stored block, 04 00 is its length and FB FF the
  // complement of that. Only the first 11 bytes are compared with this table, as the checksum is
  // worked out separately below.
  const uint8_t zlib_stream[15] = {0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0x11, 0x22, 0x33, 0x00, 0x00, 0x00,
                                   0x00};
  ASSERT_EQ(c[1].data.size(), 15u);
  EXPECT_EQ(std::vector<uint8_t>(c[1].data.begin(), c[1].data.begin() + 11),
            std::vector<uint8_t>(zlib_stream, zlib_stream + 11))
      << "header, one final stored block of 4 bytes: the filter byte and the pixel";
  // Adler-32 runs over the unpacked bytes, which start after the 2-byte zlib header and the 5-byte
  // block header. For 00 11 22 33 it is 0x00AE0067.
  EXPECT_EQ(be32(&c[1].data[11]), adler32(1, c[1].data.data() + 7, 4));
  EXPECT_EQ(c[2].type, "IEND");
  EXPECT_TRUE(c[2].data.empty());
  for (const Chunk& k : c) EXPECT_TRUE(k.crc_ok) << k.type;
}

TEST(PngWrite, StoredBlocksSplitAt65535Bytes) {
  struct Case {
    const char* name;
    uint32_t w, h;
    // A row takes 1 + 3 * w bytes: 15 * 4369 = 65535 just fills one block, and 1 + 65535 = 65536
    // spills one byte into a second. An empty list skips the comparison of lengths.
    std::vector<uint32_t> blocks;
  } cases[] = {{"65535 bytes: one block", 1456, 15, {65535}},
               {"65536 bytes: two", 21845, 1, {65535, 1}},
               {"a whole VRAM", 1024, 512, {}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> rgb(size_t(c.w) * c.h * 3);
    // i * 13 alone repeats every 256 bytes. The i >> 9 term changes the pattern along the image,
    // so rows or blocks put in the wrong place are noticed.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 13 + (i >> 9));
    int32_t ok = 0;
    const std::vector<uint8_t> png = write_png(rgb, c.w, c.h, &ok);
    EXPECT_EQ(ok, 1) << c.name;
    const std::vector<Chunk> k = chunks(png);
    ASSERT_EQ(k.size(), 3u) << c.name;
    const std::vector<uint8_t>& z = k[1].data;
    std::vector<uint32_t> lengths;
    // Starts behind the 2-byte zlib header. Stored blocks begin on byte boundaries, so the walk
    // can step by whole bytes: 5 of header, then `len` of data.
    size_t at = 2;
    for (bool last = false; !last && at + 5 <= z.size();) {
      last = z[at] & 1;
      const uint32_t len = z[at + 1] | z[at + 2] << 8;
      EXPECT_EQ((z[at + 3] | z[at + 4] << 8), (~len & 0xFFFFu)) << c.name;
      EXPECT_EQ(z[at] & ~1u, 0u) << c.name << ": stored blocks only";
      lengths.push_back(len);
      at += 5 + len;
    }
    EXPECT_EQ(at + 4, z.size()) << c.name << ": the Adler-32 ends the stream";
    if (!c.blocks.empty()) {
      EXPECT_EQ(lengths, c.blocks) << c.name;
    }
    const size_t raw = size_t(c.h) * (1 + 3 * size_t(c.w));
    const std::vector<uint8_t> rows = inflate_idat(k[1], raw);
    ASSERT_EQ(rows.size(), raw) << c.name;
    for (uint32_t y = 0; y < c.h; ++y) {
      EXPECT_EQ(rows[y * (1 + 3 * size_t(c.w))], 0u) << c.name << ": filter 0";
      EXPECT_EQ(std::memcmp(&rows[y * (1 + 3 * size_t(c.w)) + 1], &rgb[y * 3 * size_t(c.w)], 3 * size_t(c.w)), 0)
          << c.name << " row " << y;
    }

    // And libpng reads the same pixels.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << c.name;
    // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer size from it. The
    // row stride of 0 passed below lets libpng use tightly packed rows.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr)) << c.name;
    EXPECT_EQ(back, rgb) << c.name;
  }
}

TEST(PngWrite, RefusesWhatItCannotWrite) {
  int32_t ok = 1;
  EXPECT_TRUE(write_png({}, 1, 1, &ok).empty());
  EXPECT_EQ(ok, 0) << "no image";
  EXPECT_TRUE(write_png({1, 2, 3}, 0, 1, &ok).empty());
  EXPECT_EQ(ok, 0) << "no width";
  EXPECT_EQ(png_write_rgb(nullptr, reinterpret_cast<const uint8_t*>("abc"), 1, 1), 0) << "no stream";
  // On Linux /dev/full opens normally and fails on write. The image is about 1.5 MB, far more than
  // a usual stdio buffer, so the error appears during the call and not first at fclose.
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::vector<uint8_t> rgb(1024 * 512 * 3, 7);
  EXPECT_EQ(png_write_rgb(full, rgb.data(), 1024, 512), 0) << "a stream that fails";
  std::fclose(full);
}

}  // namespace
