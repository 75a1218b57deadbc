// Rumble from a mod's request (in force for 7 vblanks, then one stop), PNG screenshot files (the stored-block split
// of a 640 x 480 image and of exactly one block's worth, no partial file after a failed write, the --screenshot
// picture of a disabled display), bezel artwork decoding and the dynamic-resolution sample's arithmetic on faked
// presenter ledgers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/frame/frame_fixture.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "input/input_config.h"
#include "input/mod_pad.h"
#include "input/sio.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;

namespace {

// Checks host output against expected values worked out by hand: rumble calls caught by a
// recording sender, PNG files taken apart byte by byte, decoded artwork, and spare time computed
// from made-up ledgers. The PNG writer also supplies the input of the artwork case, which patches
// the written bytes to get its bad files. Files go to the test's own folder. The rumble case swaps
// global player and sender state and has to put both back at its end.
struct RumbleCall {
  uint16_t low, high;
  uint32_t ms;
  bool operator==(const RumbleCall&) const = default;
};
std::vector<RumbleCall> s_rumble;
// Stands in for the real sender and reports success, so the caller sees a pad that accepts the
// rumble.
bool record_rumble(SDL_GameController*, uint16_t low, uint16_t high, uint32_t ms) {
  s_rumble.push_back({low, high, ms});
  return true;
}

TEST(HostRumble, AModRequestLastsSevenVblanksThenOneStop) {
  sio_init();
  PlayerInput& p = g_players[0];
  const PlayerInput saved = p;
  // A gamepad handle that only the recording sender sees.
  p.gamepad = reinterpret_cast<SDL_GameController*>(&s_rumble);
  // Clears what an earlier case may have left, since a motor still marked active would earn a stop
  // in the first update.
  p.rumble_active = p.rumble_small = p.rumble_large = 0;
  g_host_rumble_send = record_rumble;
  s_rumble.clear();
  update_controller_rumble();
  EXPECT_TRUE(s_rumble.empty()) << "motors off and nothing sent before: nothing to stop";
  ASSERT_EQ(psx_mod_set_host_rumble(0, 1, 100), 1);
  // Ten updates cover the whole life of a request: seven sends, one stop, two that send nothing.
  for (int i = 0; i < 10; ++i) update_controller_rumble();
  // The large motor's 0 to 255 is scaled by 257 to fill 16 bits (255 x 257 = 65535), so 100
  // becomes 25700. The small motor is on or off, and on is 0xFFFF.
  const RumbleCall on{100 * 257, 0xFFFF, 100};
  EXPECT_EQ(s_rumble, (std::vector<RumbleCall>{on, on, on, on, on, on, on, {0, 0, 0}}))
      << "7 vblanks at 100 ms each, one stop when the request is older, then nothing";
  // The handle is not a real gamepad, so it must not stay in g_players once the real sender is
  // back.
  g_host_rumble_send = input_sdl_gamepad_rumble;
  p = saved;
}

// A file that cannot be opened gives an empty vector, which the size check in the caller then
// catches.
std::vector<uint8_t> read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// PNG stores its lengths with the high byte first.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The stored blocks of the IDAT's zlib stream: 640 x 480 is 480 rows of 1 + 1920 bytes (922080 bytes), 1456 x 15
// exactly one block's worth (15 x 4369 = 65535 bytes), which must not grow an empty final block.
TEST(HostScreenshot, A640x480PngHoldsFifteenStoredBlocks) {
  struct Case {
    int w, h;
    std::vector<uint32_t> blocks;
  };
  // 14 x 65535 = 917490, which leaves 4590 of the 922080 bytes for the last block.
  std::vector<uint32_t> fifteen(14, 65535);
  fifteen.push_back(4590);
  const Case cases[] = {{640, 480, fifteen}, {1456, 15, {65535}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const fs::path path = tovrik_test_dir() / "shot.png";
    const size_t row = size_t(c.w) * 3;
    std::vector<uint8_t> rgb(row * c.h);
    // A pattern that differs between neighbouring rows, so a row written twice or out of order
    // fails the comparison below.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
    std::string error;
    ASSERT_TRUE(host_png_write_file(path.string().c_str(), rgb.data(), c.w, c.h, &error)) << error;
    const std::vector<uint8_t> png = read_bytes(path);
    // 33 is the 8-byte signature plus the 25-byte IHDR chunk; 12 is the length, type and CRC
    // around a chunk's data. IDAT is expected right after IHDR: length at 33, type at 37, data at
    // 41.
    ASSERT_GT(png.size(), 33u + 12);
    const uint32_t idat_len = be32(&png[33]);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(&png[37]), 4), "IDAT");
    ASSERT_LE(41u + idat_len, png.size());
    const uint8_t* z = &png[41];
    std::vector<uint32_t> blocks;
    // Skips the two-byte zlib header.
    size_t at = 2;
    bool last = false;
    while (!last && at + 5 <= idat_len) {
      // A stored block opens with five bytes: the flags, whose bit 0 marks the final block, then
      // the length and its complement. The length has its low byte first, unlike the chunk
      // lengths.
      last = z[at] & 1;
      const uint32_t len = z[at + 1] | z[at + 2] << 8;
      blocks.push_back(len);
      at += 5 + len;
    }
    EXPECT_TRUE(last) << "the final block is marked";
    EXPECT_EQ(at + 4, idat_len) << "the Adler-32 follows the final block";
    EXPECT_EQ(blocks, c.blocks);
    std::vector<uint8_t> raw(size_t(c.h) * (row + 1));
    uLongf n = raw.size();
    // zlib checks the Adler-32 here too, so Z_OK covers the checksum's value and not just its
    // place.
    ASSERT_EQ(uncompress(raw.data(), &n, z, idat_len), Z_OK);
    ASSERT_EQ(n, raw.size());
    for (int y = 0; y < c.h; ++y) {
      ASSERT_EQ(raw[y * (row + 1)], 0) << "filter byte of row " << y;
      ASSERT_EQ(std::memcmp(&raw[y * (row + 1) + 1], &rgb[y * row], row), 0) << "row " << y;
    }
    // The writer's temporary name must be gone once the picture is complete.
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
  }
}

TEST(HostScreenshot, AFailedWriteLeavesNoFile) {
  const fs::path dir = tovrik_test_dir();
  const uint8_t rgb[3] = {1, 2, 3};
  std::string error;
  const fs::path missing = dir / "no" / "such" / "folder" / "x.png";
  EXPECT_FALSE(host_png_write_file(missing.string().c_str(), rgb, 1, 1, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(missing));
  const fs::path blocked = dir / "taken";
  // The subfolder keeps the target from being empty, so it cannot simply be replaced by the new
  // file.
  fs::create_directories(blocked / "inside");
  EXPECT_FALSE(host_png_write_file(blocked.string().c_str(), rgb, 1, 1, &error)) << "a folder of that name";
  EXPECT_TRUE(fs::is_directory(blocked));
  // Looks through the whole folder, since a failed write could leave its temporary file beside the
  // target.
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().extension().string().find("tmp"), std::string::npos) << e.path() << " was left behind";
  EXPECT_FALSE(host_png_write_file((dir / "y.png").string().c_str(), rgb, 0, 1, &error)) << "no image";
}

TEST(HostScreenshot, ADisabledDisplayIs640x480Black) {
  gpu_init();  // the display is off after a reset
  std::string rgb;
  int w = 0, h = 0;
  host_display_rgb(&rgb, &w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  ASSERT_EQ(rgb.size(), 640u * 480 * 3);
  EXPECT_EQ(rgb.find_first_not_of('\0'), std::string::npos);
  // The same call now follows the display's size instead of the fixed 640 x 480. 0x03E0 is green
  // 31 alone, so byte 1 of the first pixel is full and bytes 0 and 2 are zero.
  frametest::show_filled_display(240, 0x03E0);
  host_display_rgb(&rgb, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_EQ(uint8_t(rgb[1]), 0xFFu) << "green 31 at scale 1";
  EXPECT_EQ(uint8_t(rgb[0]) + uint8_t(rgb[2]), 0);
}

// Bezel artwork: a PNG decodes to RGBA rows with opaque alpha; what is no acceptable image says why and hands back
// nothing, a header that claims a picture past the decoder's limits included.
TEST(HostArtwork, BezelFilesDecodeAsRgbaOrSayWhy) {
  const fs::path dir = tovrik_test_dir();
  const fs::path png = dir / "bezel.png";
  // Two rows of three RGB pixels. Width and height differ, so swapping them would show.
  const uint8_t rgb[2 * 3 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::string error;
  ASSERT_TRUE(host_png_write_file(png.string().c_str(), rgb, 3, 2, &error)) << error;
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  ASSERT_TRUE(host_decode_rgba_file(png.string(), &rgba, &w, &h, &error)) << error;
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  ASSERT_EQ(rgba.size(), 24u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(std::memcmp(&rgba[i * 4], &rgb[i * 3], 3), 0) << "pixel " << i;
    EXPECT_EQ(rgba[i * 4 + 3], 255) << "pixel " << i;
  }

  std::vector<uint8_t> huge = read_bytes(png);
  // 0x2328 is 9000, above the limit of 8192. The chunk's CRC is left as it was and no longer
  // matches, yet the reason expected below is the size.
  huge[16] = 0, huge[17] = 0, huge[18] = 0x23, huge[19] = 0x28;  // IHDR width 9000
  struct Case {
    const char* name;
    std::string bytes;  // the file's contents; empty with `missing` for no file at all
    bool missing;
    const char* why;  // a part of the reason, or null for any
  } cases[] = {
      {"missing", "", true, nullptr},
      {"empty", "", false, "empty"},
      {"text", "not an image at all", false, "must be PNG, JPEG, or WebP"},
      {"truncated", std::string(reinterpret_cast<const char*>(huge.data()), 40), false, nullptr},
      {"huge", std::string(huge.begin(), huge.end()), false, "8192 pixels per side"},
  };
  for (const Case& c : cases) {
    const fs::path path = dir / (std::string(c.name) + ".png");
    if (!c.missing) std::ofstream(path, std::ios::binary) << c.bytes;
    // Known contents to compare with afterwards: a failed decode must neither clear nor resize the
    // buffer.
    rgba.assign(4, 1);
    w = h = 7;
    error.clear();
    EXPECT_FALSE(host_decode_rgba_file(path.string(), &rgba, &w, &h, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    if (c.why) {
      EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_EQ(rgba, std::vector<uint8_t>(4, 1)) << c.name << ": the caller's buffer is left alone";
  }
}

TEST(HostDynresSample, SpareTimeFromTheLedgers) {
  // One tick is a microsecond, so a ledger difference of 1000 is 1 ms.
  const double f = 1e6;  // ticks per second
  // The cases differ from this ledger in a few fields. In the second one the first field grows by
  // 2000 and the pacer adds 5000, so 7 ms go and 16 - 7 = 9 ms are spare.
  const GlHostLedger prev{100, 200, 300, 400, 10, 10};
  struct Case {
    const char* name;
    GlHostLedger cur;
    uint64_t pacer, extra;
    double interval, spare;
  } cases[] = {
      {"idle: the whole interval is spare", {100, 200, 300, 400, 11, 11}, 0, 0, 0.016, 0.016},
      {"pacer and interpolation waits are not spare", {2100, 200, 300, 400, 11, 11}, 5000, 0, 0.016, 0.009},
      {"swaps count within the threshold", {100, 200, 300, 3400, 11, 11}, 0, 0, 0.016, 0.013},
      {"swaps of a long interval without passes do not", {100, 200, 300, 3400, 11, 11}, 0, 0, 0.030, 0.030},
      {"passes always count, and bring the swaps", {100, 4200, 300, 3400, 11, 11}, 0, 0, 0.030, 0.023},
      {"two presents: half their time is surplus", {100, 200, 4300, 400, 12, 11}, 0, 0, 0.016, 0.014},
      {"extra host work", {100, 200, 300, 400, 11, 11}, 0, 1000, 0.016, 0.015},
  };
  // The threshold is 1.5 frames of 1/59.94 s, about 25 ms. An interval of 16 ms is below it, so 3
  // ms of swaps leave 13; one of 30 ms is above, and its swaps are ignored unless passes grew too:
  // 30 - 4 - 3 = 23. With two presents taking 4 ms, half is charged: 16 - 2 = 14.
  for (const Case& c : cases)
    EXPECT_NEAR(dynres_spare_seconds(c.interval, prev, c.cur, c.pacer, c.extra, f, 1.0 / 59.94, 1.5), c.spare, 1e-9)
        << c.name;
}

}  // namespace
