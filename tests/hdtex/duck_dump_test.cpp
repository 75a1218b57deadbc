// DuckStation-style texture dumping: names built here from the format strings and libxxhash (never with the pack's
// writer), dumps decoded with libpng and checked with pngcheck, the colour and alpha rules, thresholds and palette
// limits, full texture pages down to the stored deflate blocks, the dump history, every failure path, the bounded
// queue and two packs racing for one name.
#include <gtest/gtest.h>
#include <png.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xxhash.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "duck_fixture.h"
#include "hdtex/duckstation_texture_pack_internal.h"
#include "image_fixture.h"

// Each test opens a pack on its own folder, feeds draws to it and then looks only at what reaches
// the disk and at the returned codes. Most follow one path: fill a VRAM image, track an upload,
// pass a draw query to the dump call, flush, then compare the names and pixels in the dump folder
// with values worked out here. The flush has to come before a look at the folder, since files are
// written by a worker thread. A query only points at its VRAM image, so the image must outlive it.
// Two test hooks, one to fail writes and one to hold the writer, are global and are put back after
// use.
extern char** environ;

using namespace duckfix;

namespace {

// The ok flag stays false until the whole picture has been read, so w and h alone, which are set
// earlier, prove nothing about the pixels.
struct Decoded {
  bool ok = false;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

Decoded decode_png(const fs::path& path) {
  Decoded d;
  png_image img{};
  // libpng's simplified reader needs the struct zeroed and its version set before the first call.
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return d;
  // Asking for RGBA makes libpng deliver four bytes per pixel whatever the file holds, so the
  // pixel at column c of row r starts at (r * w + c) * 4. The row stride of 0 in the read below
  // means tightly packed rows.
  img.format = PNG_FORMAT_RGBA;
  d.w = img.width;
  d.h = img.height;
  d.rgba.resize(PNG_IMAGE_SIZE(img));
  d.ok = png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr) != 0;
  png_image_free(&img);
  return d;
}

// pngcheck's verdict on the file, run from an argument vector.
bool pngcheck_ok(const fs::path& path) {
  // The string must live until the spawn has been made, because argv holds a bare pointer into it.
  const std::string p = path.string();
  char* argv[] = {const_cast<char*>("pngcheck"), const_cast<char*>("-q"), const_cast<char*>(p.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int r = posix_spawnp(&pid, "pngcheck", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // A tool that cannot be started counts as a failed check, not as a skipped one.
  if (r != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The error_code form of the iterator turns a missing folder into an empty list, so callers can
// treat "no folder" and "no files" alike. Every entry is listed, so comparing the list with an
// exact set of names also catches leftover temporary files. Sorting is needed because directory
// order is unspecified.
std::vector<std::string> dump_files(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Scales 5 bits to 8 and rounds to nearest, the 15 being half of 31 rounded down. For example 31
// gives 7920 / 31 = 255, 16 gives 4095 / 31 = 132, and 0 stays 0.
uint8_t expand(uint32_t v) { return uint8_t((v * 255 + 15) / 31); }

// The colour rule of a dump, from the test's side.
void expect_pixel(const uint8_t* px, uint16_t word, bool semi, bool force_alpha, const std::string& where) {
  EXPECT_EQ(px[0], expand(word & 31)) << where;
  EXPECT_EQ(px[1], expand((word >> 5) & 31)) << where;
  EXPECT_EQ(px[2], expand((word >> 10) & 31)) << where;
  // The order of the cases matters. Forced opacity wins even over the word 0x0000, which is
  // otherwise transparent in any draw. The top bit counts only in a semi-transparent draw, so
  // 0x8000 is black with alpha 143 there and black with alpha 255 elsewhere.
  const uint8_t alpha = force_alpha ? 255 : word == 0 ? 0 : ((word & 0x8000) && semi) ? 143 : 255;
  EXPECT_EQ(px[3], alpha) << where;
}

// The config file is written before the pack is opened so that it is in place at open time. An
// empty string writes no file, which leaves the pack on its defaults.
PackPtr pack_with(const fs::path& root, const std::string& yaml) {
  fs::create_directories(root);
  if (!yaml.empty()) hdfix::write_text(root / "config.yaml", yaml);
  return open(root);
}

// Page and palette positions are in VRAM words, while the u and v bounds are texels and include
// both ends, so 16..47 is 32 texels wide. Formats 0, 1 and 2 are used below for P4, P8 and C16.
HdTextureDrawQuery query(const hdfix::Vram& v, uint16_t page_x, uint16_t page_y, uint8_t format, uint8_t u0,
                         uint8_t u1, uint8_t v0, uint8_t v1, uint16_t clut_x, uint16_t clut_y) {
  HdTextureDrawQuery q{};
  q.page_x = page_x;
  q.page_y = page_y;
  q.texture_format = format;
  q.u_min = u0, q.u_max = u1, q.v_min = v0, q.v_max = v1;
  q.clut_x = clut_x, q.clut_y = clut_y;
  q.vram = v.data();
  // The full 1024 x 512 words.
  q.vram_words = 524288;
  return q;
}

// A 64 x 64-word P4 upload at (64, 0) whose texels inside the drawn area (texels 16..47, rows 8..39) use palette
// entries 2..9 and 15 elsewhere, and a palette at (0, 480) with 0x0000 at entry 2 and 0x8000 at entry 3.
struct P4Scene {
  hdfix::Vram vram;
  // Kept beside the copy in VRAM so that expected hashes and colours can be taken from it
  // directly.
  std::vector<uint16_t> palette;
  P4Scene() {
    for (uint32_t r = 0; r < 64; r++)
      for (uint32_t wx = 0; wx < 64; wx++) {
        uint16_t word = 0;
        for (uint32_t k = 0; k < 4; k++) {
          const uint32_t tc = wx * 4 + k;
          const bool inside = tc >= 16 && tc < 48 && r >= 8 && r < 40;
          // Four texels share a word, the leftmost in the low nibble. At wx 4, row 8, the texels
          // 16..19 get indices 2, 3, 4 and 5, which makes the word 0x5432. The 15 outside the
          // drawn area would widen the P2-9 range in the name if the palette range were taken from
          // the whole upload.
          word |= uint16_t((inside ? 2 + (tc + r) % 8 : 15) << (k * 4));
        }
        vram.at(64 + wx, r) = word;
      }
    palette = hdfix::upload_words(16, 1, 9);
    // These two entries bring the special alpha cases into the picture: entry 2 must come out
    // transparent, and entry 3 differs between an opaque and a semi-transparent draw.
    palette[2] = 0x0000;
    palette[3] = 0x8000;
    for (uint32_t i = 0; i < 16; i++) vram.at(i, 480) = palette[i];
  }
  int track(DuckTexturePack* p) { return duck_texture_pack_track_upload(p, 64, 0, 64, 64, vram.data(), 524288); }
  // The query points into this scene's own VRAM, so the scene must stay alive and in place while
  // the query is used.
  HdTextureDrawQuery draw() const { return query(vram, 64, 0, 0, 16, 47, 8, 39, 0, 480); }
  // The first hash covers the whole 64 x 64-word upload, not just the drawn part. The second
  // covers as many palette words as the index range is long, 9 - 2 + 1 = 8, counted from the start
  // of the palette. Then come the upload size in words, the texel offset 16-8 of the drawn area,
  // its size 32x32 and the index range.
  std::string name(bool semi) const {
    const std::vector<uint16_t> used(palette.begin(), palette.begin() + 8);  // entries 0..(9 - 2)
    return std::string("texupload-") + (semi ? "ST" : "") + "P4-" + hex16(xxh_words(area_words(vram, 64, 0, 64, 64))) +
           "-" + hex16(xxh_words(used)) + "-64x64-16-8-32x32-P2-9.png";
  }
  // The picture a dump of the drawn area must hold.
  void expect_picture(const Decoded& d, bool semi, bool force_alpha) const {
    // A fatal assertion leaves only this helper, not the calling test. It still keeps the loops
    // below from indexing a buffer of the wrong size.
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.w, 32u);
    ASSERT_EQ(d.h, 32u);
    for (uint32_t r = 0; r < 32; r++)
      for (uint32_t c = 0; c < 32; c++) {
        const uint32_t tc = 16 + c, row = 8 + r;
        // The same formula the constructor used to fill VRAM: the top left pixel is texel 16 of
        // row 8, so index 2 + 24 % 8 = 2, the transparent entry.
        const uint32_t index = 2 + (tc + row) % 8;
        expect_pixel(&d.rgba[(size_t(r) * 32 + c) * 4], palette[index], semi, force_alpha,
                     std::to_string(c) + "," + std::to_string(r));
      }
  }
};

// Checks that one area gives separate dumps for opaque and semi-transparent draws, and that a
// repeat adds nothing. The dump call returns 1 for a draw it takes up and 0 for one it already
// has.
TEST(DuckDump, P4UploadDumpNameAndPicture) {
  const fs::path root = tovrik_test_dir();
  P4Scene s;
  PackPtr p = pack_with(root, "");
  ASSERT_EQ(s.track(p.get()), 1);
  const HdTextureDrawQuery q = s.draw();
  char err[256] = "";
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 0, err, sizeof(err)), 1);
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 0, err, sizeof(err)), 0);
  // The checkpoint hands the first draw on as a queued dump while the pack stays in use, so the
  // semi-transparent draw after it starts a new pending source. The flush then brings the pending
  // count back to zero.
  ASSERT_EQ(duck_texture_pack_checkpoint_dumps(p.get(), err, sizeof(err)), 1) << err;
  EXPECT_EQ(info(p.get()).dumps_queued, 1u);
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 1, err, sizeof(err)), 1);  // newly semi-transparent
  EXPECT_EQ(info(p.get()).pending_sources, 1u);
  ASSERT_EQ(duck_texture_pack_flush_dumps(p.get(), err, sizeof(err)), 1) << err;
  EXPECT_EQ(info(p.get()).pending_sources, 0u);

  // Indexed by the semi flag in the loop below, so it keeps this order and only the copy is sorted
  // for the folder comparison.
  const std::vector<std::string> expected = {s.name(false), s.name(true)};
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(dump_files(root / "dumps"), sorted);
  DuckTextureKey key;
  EXPECT_EQ(duck_texture_parse_name(expected[0].c_str(), &key), 1);
  for (int semi = 0; semi < 2; semi++) {
    const fs::path file = root / "dumps" / expected[size_t(semi)];
    EXPECT_TRUE(pngcheck_ok(file)) << file;
    s.expect_picture(decode_png(file), semi == 1, false);
  }

  // Forced opacity: alpha 255 everywhere and no "ST" even for a semi-transparent draw.
  P4Scene f;
  PackPtr opaque = pack_with(tovrik_test_dir() / "opaque", "DumpTextureForceAlphaChannel: true\n");
  f.track(opaque.get());
  const HdTextureDrawQuery fq = f.draw();
  // Drawn as semi-transparent on purpose: the expected name is still the one without "ST".
  EXPECT_EQ(duck_texture_pack_dump_draw(opaque.get(), &fq, 1, err, sizeof(err)), 1);
  ASSERT_EQ(duck_texture_pack_flush_dumps(opaque.get(), err, sizeof(err)), 1);
  const fs::path dumps = opaque->dumps_dir;
  ASSERT_EQ(dump_files(dumps), std::vector<std::string>{f.name(false)});
  f.expect_picture(decode_png(dumps / f.name(false)), false, true);
}

// Covers the smallest dumped size, a palette cut off by the right edge of VRAM, and the draws that
// are turned away.
TEST(DuckDump, ThresholdsAndPalettes) {
  const fs::path root = tovrik_test_dir();
  hdfix::Vram v;
  v.words = hdfix::upload_words(1024, 512, 3);
  PackPtr p = pack_with(root, "ReducePaletteRange: false\n");
  ASSERT_EQ(duck_texture_pack_track_upload(p.get(), 256, 0, 64, 32, v.data(), 524288), 1);
  char err[256];
  const HdTextureDrawQuery narrow = query(v, 256, 0, 1, 0, 13, 0, 15, 1008, 100);  // 14 texels: below 16
  // The draw is still taken up with 1. The size limit shows only after the flush, when no file
  // exists.
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &narrow, 0, err, sizeof(err)), 1);
  ASSERT_EQ(duck_texture_pack_flush_dumps(p.get(), err, sizeof(err)), 1);
  EXPECT_TRUE(dump_files(root / "dumps").empty());

  // Exactly 16 x 16 texels, the smallest area this test expects to be dumped. With range reduction
  // off, the name carries the full P0-255.
  const HdTextureDrawQuery q = query(v, 256, 0, 1, 0, 15, 0, 15, 1008, 100);
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 0, err, sizeof(err)), 1);
  ASSERT_EQ(duck_texture_pack_flush_dumps(p.get(), err, sizeof(err)), 1);
  // At x 1008 only 16 palette words remain before the edge; the hash covers exactly those.
  const std::string name = "texupload-P8-" + hex16(xxh_words(area_words(v, 256, 0, 64, 32))) + "-" +
                           hex16(xxh_words(area_words(v, 1008, 100, 16, 1))) + "-64x32-0-0-16x16-P0-255.png";
  ASSERT_EQ(dump_files(root / "dumps"), std::vector<std::string>{name});
  const Decoded d = decode_png(root / "dumps" / name);
  ASSERT_TRUE(d.ok);
  for (uint32_t r = 0; r < 16; r++)
    for (uint32_t c = 0; c < 16; c++) {
      // Two texels share a word, low byte first: column 5 is the high byte of word 256 + 2.
      const uint32_t index = (v.words[size_t(r) * 1024 + 256 + c / 2] >> ((c % 2) * 8)) & 0xFF;
      // 1008 + 16 = 1024 is the end of the row, so indices from 16 up have no palette word. They
      // are expected as 0x0000, which is transparent, and not as words from the next row.
      const uint16_t colour = index < 16 ? v.words[size_t(100) * 1024 + 1008 + index] : 0;
      expect_pixel(&d.rgba[(size_t(r) * 16 + c) * 4], colour, false, false, std::to_string(c));
    }

  // Palettes start on multiples of 16 words, so x 8 is refused with 0 and leaves no observation
  // behind.
  const HdTextureDrawQuery bad_clut = query(v, 256, 0, 1, 0, 31, 0, 31, 8, 100);
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &bad_clut, 0, err, sizeof(err)), 0);
  EXPECT_EQ(p->observation_count, 0u);
  const HdTextureDrawQuery c16 = query(v, 256, 0, 2, 0, 31, 0, 31, 0, 0);
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &c16, 0, err, sizeof(err)), 0);  // C16 is off by default
  HdTextureDrawQuery unusable = q;
  // Texture pages start on multiples of 64 words, so 32 cannot be one.
  unusable.page_x = 32;
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &unusable, 0, err, sizeof(err)), 0);
  // A null query or pack is an error, -1, as distinct from the 0 of a draw that is merely not
  // dumped.
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), nullptr, 0, err, sizeof(err)), -1);
  EXPECT_EQ(duck_texture_pack_dump_draw(nullptr, &q, 0, err, sizeof(err)), -1);
}

// No upload is tracked here, so the dump is named after the texture page. The file is then taken
// apart byte by byte to check the PNG chunks and the zlib stream inside.
TEST(DuckDump, FullTexturePageStoredBlocks) {
  const fs::path root = tovrik_test_dir();
  hdfix::Vram v;
  v.words = hdfix::upload_words(1024, 512, 11);
  PackPtr p = pack_with(root, "DumpTexturePages: yes\nDumpFullTexturePages: yes\n");
  char err[256];
  // The draw touches only texels 10..40 by 5..20, yet the whole 256 x 256 page is expected, which
  // for P8 is 128 words wide.
  const HdTextureDrawQuery q = query(v, 128, 256, 1, 10, 40, 5, 20, 0, 300);
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 0, err, sizeof(err)), 1);
  ASSERT_EQ(duck_texture_pack_flush_dumps(p.get(), err, sizeof(err)), 1) << err;
  // The index range is taken over the full page, not over the drawn rectangle, and it also sets
  // how many palette words are hashed.
  uint32_t lo = 255, hi = 0;
  for (uint32_t r = 0; r < 256; r++)
    for (uint32_t c = 0; c < 256; c++) {
      const uint32_t i = (v.words[size_t(256 + r) * 1024 + 128 + c / 2] >> ((c % 2) * 8)) & 0xFF;
      lo = std::min(lo, i);
      hi = std::max(hi, i);
    }
  const std::vector<uint16_t> pal = area_words(v, 0, 300, 256, 1);
  const std::string name = "texpage-P8-" + hex16(xxh_words(area_words(v, 128, 256, 128, 256))) + "-" +
                           hex16(xxh_words(std::vector<uint16_t>(pal.begin(), pal.begin() + (hi - lo + 1)))) +
                           "-128x256-0-0-256x256-P" + std::to_string(lo) + "-" + std::to_string(hi) + ".png";
  ASSERT_EQ(dump_files(root / "dumps"), std::vector<std::string>{name});
  const fs::path file = root / "dumps" / name;
  EXPECT_TRUE(pngcheck_ok(file));

  const imgfix::Bytes b = imgfix::read_bytes(file);
  // PNG stores its numbers with the high byte first.
  auto be32 = [&](size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]; };
  ASSERT_GT(b.size(), 45u);
  EXPECT_EQ(std::memcmp(&b[12], "IHDR", 4), 0);
  EXPECT_EQ(be32(16), 256u);
  EXPECT_EQ(be32(20), 256u);
  EXPECT_EQ(b[24], 8);
  EXPECT_EQ(b[25], 6);  // RGBA
  // The signature takes 8 bytes and the IHDR chunk 25, so the next chunk's length is at 33, its
  // type at 37 and its data at 41.
  const uint32_t idat_len = be32(33);
  ASSERT_EQ(std::memcmp(&b[37], "IDAT", 4), 0);
  const uint8_t* z = &b[41];
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ(z[1], 0x01);
  // Each row is one filter byte followed by 256 RGBA pixels, 1025 bytes in all.
  const size_t raw_total = (1 + 256 * 4) * 256;  // 262400
  std::vector<uint8_t> raw;
  // Starts past the two zlib header bytes.
  size_t at = 2, blocks = 0;
  bool last = false;
  while (!last && at + 5 <= idat_len) {
    // In a stored block the first byte holds just the final-block flag, since the type bits and
    // the padding are zero. Any value other than 0 or 1 means compressed data or stray bits.
    last = z[at] == 1;
    EXPECT_TRUE(z[at] == 0 || z[at] == 1);
    // The length is little-endian and is followed by its one's complement.
    const uint32_t len = z[at + 1] | uint32_t(z[at + 2]) << 8, nlen = z[at + 3] | uint32_t(z[at + 4]) << 8;
    EXPECT_EQ(len ^ 0xFFFFu, nlen);
    raw.insert(raw.end(), z + at + 5, z + at + 5 + len);
    at += 5 + len;
    blocks++;
  }
  EXPECT_TRUE(last);
  // A stored block holds at most 65535 bytes, so four full ones carry 262140 and a fifth the last
  // 260.
  EXPECT_EQ(blocks, (raw_total + 65534) / 65535);  // five
  ASSERT_EQ(raw.size(), raw_total);
  // The inner call with a null buffer returns Adler-32's starting value. The sum covers the
  // unpacked rows, not the block headers.
  const uint32_t adler = uint32_t(adler32(adler32(0, nullptr, 0), raw.data(), uInt(raw.size())));
  EXPECT_EQ(uint32_t(z[at]) << 24 | uint32_t(z[at + 1]) << 16 | uint32_t(z[at + 2]) << 8 | z[at + 3], adler);
  // Everything sits in a single IDAT: 2 header bytes, 5 block headers of 5 bytes, 262400 bytes of
  // rows and 4 of checksum make 262431.
  EXPECT_EQ(idat_len, at + 4);
  // Skips the IDAT checksum and the length field of the next chunk.
  EXPECT_EQ(std::memcmp(&b[41 + idat_len + 4 + 4], "IEND", 4), 0);
}

// Shows that a name is remembered once handled, even when its file was already there and nothing
// was written, and that the memory is limited to 8192 names, oldest out first.
TEST(DuckDump, HistoryAndExistingFiles) {
  const fs::path root = tovrik_test_dir();
  P4Scene s;
  PackPtr p = pack_with(root, "");
  s.track(p.get());
  const HdTextureDrawQuery q = s.draw();
  char err[256];
  fs::create_directories(root / "dumps");
  hdfix::write_text(root / "dumps" / s.name(false), "mine");
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 0, err, sizeof(err)), 1);
  ASSERT_EQ(duck_texture_pack_flush_dumps(p.get(), err, sizeof(err)), 1);
  std::ifstream in(root / "dumps" / s.name(false));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");  // never overwritten
  // With the file gone, only the history can keep the next dump from being written.
  fs::remove(root / "dumps" / s.name(false));

  // The name is in the history now: drawn again it is not dumped again...
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 0, err, sizeof(err)), 1);
  ASSERT_EQ(duck_texture_pack_flush_dumps(p.get(), err, sizeof(err)), 1);
  EXPECT_TRUE(dump_files(root / "dumps").empty());
  // ...until 8192 newer names have pushed it out.
  {
    // The history is shared with the writer, so it is changed under its lock. The set and the
    // order list must hold the same names, hence both are filled.
    std::lock_guard<std::mutex> g(p->dump_history->lock);
    // With the one real name already there, 8191 fillers bring the history to exactly 8192. The
    // next new name must then push out the oldest, which is the plain P4 name.
    for (int i = 0; i < 8191; i++) {
      const std::string name = std::to_string(i) + ".x";
      p->dump_history->names.insert(name);
      p->dump_history->order.push_back(name);
    }
  }
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 1, err, sizeof(err)), 1);  // a new name: the ST one
  ASSERT_EQ(duck_texture_pack_flush_dumps(p.get(), err, sizeof(err)), 1);
  EXPECT_EQ(p->dump_history->order.size(), 8192u);
  EXPECT_EQ(p->dump_history->names.count(s.name(false)), 0u);
  // Removed so that the last listing can hold only the name that was dumped again.
  fs::remove(root / "dumps" / s.name(true));
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 0, err, sizeof(err)), 1);
  ASSERT_EQ(duck_texture_pack_flush_dumps(p.get(), err, sizeof(err)), 1);
  EXPECT_EQ(dump_files(root / "dumps"), std::vector<std::string>{s.name(false)});

  PackPtr idle = pack_with(tovrik_test_dir() / "idle", "");
  // Nothing to write is a success, and a null error buffer of size 0 is accepted.
  EXPECT_EQ(duck_texture_pack_flush_dumps(idle.get(), nullptr, 0), 1);
  EXPECT_EQ(duck_texture_pack_checkpoint_dumps(idle.get(), nullptr, 0), 1);
  EXPECT_EQ(duck_texture_pack_flush_dumps(nullptr, nullptr, 0), -1);
}

// An error met by the writer shows up at the flush, then makes later draws return -1 with the same
// message until the pack is reset.
TEST(DuckDump, FailuresBlockUntilReset) {
  const fs::path root = tovrik_test_dir();
  P4Scene s;
  PackPtr p = pack_with(root, "");
  s.track(p.get());
  const HdTextureDrawQuery q = s.draw();
  char err[256] = "";
  // A plain file under the folder's name makes creating the folder fail.
  hdfix::write_text(root / "dumps", "a file where the folder should be");
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 0, err, sizeof(err)), 1);
  EXPECT_EQ(duck_texture_pack_flush_dumps(p.get(), err, sizeof(err)), -1);
  const std::string prefix = "cannot create texture dump directory: ";
  EXPECT_EQ(std::string(err).rfind(prefix, 0), 0u) << err;
  // Some detail must follow the fixed prefix.
  EXPECT_GT(std::strlen(err), prefix.size());
  // Cleared so that the next check proves the refused draw itself filled in the message.
  std::strcpy(err, "");
  // The semi flag makes this a new draw, so the result cannot be mistaken for a repeat.
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 1, err, sizeof(err)), -1);
  EXPECT_EQ(std::string(err).rfind(prefix, 0), 0u) << err;
  EXPECT_NE(std::string(info(p.get()).diagnostics).find(prefix), std::string::npos);

  fs::remove(root / "dumps");
  duck_texture_pack_reset_dump(p.get());
  // The same draw that failed is taken up again after the reset, so the failed attempt does not
  // count as already dumped.
  EXPECT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 0, err, sizeof(err)), 1);
  ASSERT_EQ(duck_texture_pack_flush_dumps(p.get(), err, sizeof(err)), 1) << err;
  EXPECT_EQ(dump_files(root / "dumps").size(), 1u);

  // A write that fails leaves neither the final file nor a temporary one.
  P4Scene t;
  PackPtr w = pack_with(tovrik_test_dir() / "write", "");
  t.track(w.get());
  const HdTextureDrawQuery tq = t.draw();
  duckpack::g_dump_test_fail_write = true;
  EXPECT_EQ(duck_texture_pack_dump_draw(w.get(), &tq, 0, err, sizeof(err)), 1);
  EXPECT_EQ(duck_texture_pack_flush_dumps(w.get(), err, sizeof(err)), -1);
  // Cleared only after the flush has returned, because the write happens on the worker and the
  // flag is global to all packs.
  duckpack::g_dump_test_fail_write = false;
  EXPECT_STREQ(err, "cannot write texture dump PNG");
  EXPECT_TRUE(dump_files(w->dumps_dir).empty());
  duck_texture_pack_reset_dump(w.get());

  // A tracking error blocks dumping the same way.
  w->last_error = "upload snapshot exceeds bounded authoring budget";
  EXPECT_EQ(duck_texture_pack_dump_draw(w.get(), &tq, 0, err, sizeof(err)), -1);
  EXPECT_STREQ(err, "upload snapshot exceeds bounded authoring budget");
  duck_texture_pack_reset_dump(w.get());
  EXPECT_EQ(duck_texture_pack_dump_draw(w.get(), &tq, 1, err, sizeof(err)), 1);
}

// Stops the writer thread inside its test hook for as long as the object lives or until release is
// called. The members are static so that the hook, a lambda without captures, can reach them.
struct WriterHold {
  static inline std::mutex m;
  static inline std::condition_variable cv;
  static inline bool open = false;
  static inline std::atomic<int> entered{0};
  WriterHold() {
    // Both are reset before the hook is installed, so a writer entering it never sees values left
    // by an earlier hold.
    open = false;
    entered = 0;
    duckpack::g_dump_test_hold = [] {
      // Counted before the wait, so the test can tell that a writer has arrived while it is still
      // held.
      entered++;
      std::unique_lock<std::mutex> lk(m);
      cv.wait(lk, [] { return open; });
    };
  }
  void release() {
    {
      std::lock_guard<std::mutex> g(m);
      // Changed under the mutex the waiter uses, otherwise the wake-up could fall between its
      // check and its sleep and be lost.
      open = true;
    }
    cv.notify_all();
  }
  ~WriterHold() {
    // Releases first, so leaving the scope early cannot strand the writer in the hook.
    release();
    duckpack::g_dump_test_hold = nullptr;
  }
};

// Ten jobs meet a stopped writer: one is held in the hook, eight fill the queue and the tenth
// makes the checkpoint wait. Nothing may be dropped, so all ten files must exist at the end.
TEST(DuckDump, ProducerWaitsForTheWriterNeverTorn) {
  const fs::path root = tovrik_test_dir();
  hdfix::Vram v;
  v.words = hdfix::upload_words(1024, 512, 5);
  PackPtr p = pack_with(root, "DumpC16Textures: yes\n");
  char err[256];
  for (uint16_t i = 0; i < 10; i++) {
    // Ten uploads 64 words apart, each with its own content and so its own name. In C16 a texel is
    // a whole word, so 16 x 16 words just reach the smallest dumped size.
    ASSERT_EQ(duck_texture_pack_track_upload(p.get(), uint16_t(i * 64), 0, 16, 16, v.data(), 524288), 1);
    const HdTextureDrawQuery q = query(v, uint16_t(i * 64), 0, 2, 0, 15, 0, 15, 0, 0);
    ASSERT_EQ(duck_texture_pack_dump_draw(p.get(), &q, 0, err, sizeof(err)), 1);
  }
  std::atomic<bool> done{false};
  {
    WriterHold hold;
    std::thread producer([&] {
      duck_texture_pack_checkpoint_dumps(p.get(), nullptr, 0);
      done = true;
    });
    // Waits at least 4000 short sleeps before giving up, since the worker starts at a time of its
    // own.
    for (int i = 0; i < 4000 && hold.entered == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(hold.entered.load(), 1);  // the worker holds the first job...
    // Gives the producer time to fill the queue and reach the point where it must wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());  // ...eight more wait, and the tenth cannot be queued
    {
      std::lock_guard<std::mutex> g(p->worker.mutex);
      EXPECT_EQ(p->worker.dump_queue.size(), 8u);
    }
    // The hold stays open from here on, so the remaining jobs pass through the hook without
    // stopping.
    hold.release();
    producer.join();
  }
  EXPECT_TRUE(done.load());
  ASSERT_EQ(duck_texture_pack_flush_dumps(p.get(), err, sizeof(err)), 1);
  EXPECT_EQ(dump_files(root / "dumps").size(), 10u);
  EXPECT_EQ(info(p.get()).dumps_queued, 10u);
}

// Two packs on the same folder flush the same picture at once. Losing the race is no error, and
// the one file left must be complete; twenty rounds give the threads more chances to collide.
TEST(DuckDump, TwoPacksOneNameNeverTorn) {
  const fs::path root = tovrik_test_dir();
  for (int round = 0; round < 20; round++) {
    P4Scene s;
    PackPtr a = pack_with(root, ""), b = open(root);
    s.track(a.get());
    s.track(b.get());
    const HdTextureDrawQuery q = s.draw();
    char err[256];
    ASSERT_EQ(duck_texture_pack_dump_draw(a.get(), &q, 0, err, sizeof(err)), 1);
    ASSERT_EQ(duck_texture_pack_dump_draw(b.get(), &q, 0, err, sizeof(err)), 1);
    std::atomic<int> ok{0};
    // Each flush adds 1 on success and -1 on error, so only two successes make 2.
    std::thread ta([&] { ok += duck_texture_pack_flush_dumps(a.get(), nullptr, 0); });
    std::thread tb([&] { ok += duck_texture_pack_flush_dumps(b.get(), nullptr, 0); });
    ta.join();
    tb.join();
    EXPECT_EQ(ok.load(), 2);
    ASSERT_EQ(dump_files(root / "dumps"), std::vector<std::string>{s.name(false)}) << round;
    s.expect_picture(decode_png(root / "dumps" / s.name(false)), false, false);
    // Each round must start without the file, or neither pack would have anything to write.
    fs::remove_all(root / "dumps");
  }
}

}  // namespace
