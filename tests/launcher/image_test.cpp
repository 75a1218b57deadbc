// The launcher's picture decoding, without a GL context: PNG, JPEG and TGA of one picture decode alike; paths and
// files that are no picture give null; a picture above 16,777,216 pixels is refused from its header, with no
// decode run (the decode counter is the seam).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "launcher_platform.h"
#include "picture_fixture.h"
#include "support/test_tmp.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using namespace picture_test;

// Writes pictures to the test's directory, loads them through the launcher's decoder and checks
// the pixels, the out sizes and the number of decodes run. A successful load hands over a buffer
// of four bytes a pixel that the test returns with launcher_image_free, and a failed one gives
// null and leaves the sizes alone. Here one picture goes through three formats, and its largest
// byte difference from the source is held to a tolerance for each format.
TEST(LauncherImage, PngJpegAndTgaDecodeAlike) {
  const auto dir = tovrik_test_dir();
  const int w = 32, h = 16;
  const std::vector<uint8_t> want = quadrants(w, h);
  ASSERT_TRUE(write_png(dir / "q.png", w, h, want));
  write_tga(dir / "q.tga", w, h, want);
  // JPEG stores no alpha, so the fourth byte can match within the tolerance only where the source
  // is opaque or nearly so.
  ASSERT_TRUE(stbi_write_jpg((dir / "q.jpg").c_str(), w, h, 4, want.data(), 100));
  const struct {
    const char* file;
    int tolerance;  // JPEG is lossy, even over flat 8 x 8 blocks
  } table[] = {{"q.png", 0}, {"q.tga", 0}, {"q.jpg", 6}};
  for (const auto& c : table) {
    int gw = 0, gh = 0;
    uint8_t* px = launcher_image_load_rgba((dir / c.file).c_str(), &gw, &gh);
    ASSERT_NE(px, nullptr) << c.file;
    EXPECT_EQ(gw, w) << c.file;
    EXPECT_EQ(gh, h) << c.file;
    int worst = 0;
    // The bytes are widened to int before subtracting, so 250 against 255 gives a difference of 5
    // whichever is larger.
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int(px[i]) - int(want[i])));
    EXPECT_LE(worst, c.tolerance) << c.file << ": largest byte difference";
    launcher_image_free(px);
  }
}

TEST(LauncherImage, WhatIsNoPictureGivesNull) {
  const auto dir = tovrik_test_dir();
  std::ofstream(dir / "notes.png") << "not a picture at all";
  // The temporary stream creates the file and closes it at the end of the statement, leaving it
  // with no bytes.
  std::ofstream(dir / "empty.png");
  std::filesystem::create_directories(dir / "folder.png");
  // -7 is no possible size, so any write to w or h by a failed load would show.
  int w = -7, h = -7;
  for (const std::string& p : {std::string(), (dir / "missing.png").string(), (dir / "notes.png").string(),
                               (dir / "empty.png").string(), (dir / "folder.png").string()}) {
    EXPECT_EQ(launcher_image_load_rgba(p.c_str(), &w, &h), nullptr) << '"' << p << '"';
    EXPECT_EQ(w, -7) << "the out sizes are written only on success";
  }
  EXPECT_EQ(launcher_image_load_rgba(nullptr, nullptr, nullptr), nullptr);
  launcher_image_free(nullptr);
}

TEST(LauncherImage, OversizedPicturesAreRefusedFromTheirHeader) {
  const auto dir = tovrik_test_dir();
  ASSERT_TRUE(write_png_fill(dir / "big.png", 5000, 4000, 0x204060FFu));
  // The counter is compared with its value at this point, since other tests in the same process
  // may have run decodes.
  const uint64_t before = launcher_image_decodes();
  int w = 0, h = 0;
  EXPECT_EQ(launcher_image_load_rgba((dir / "big.png").c_str(), &w, &h), nullptr) << "20,000,000 pixels";
  EXPECT_EQ(launcher_image_decodes(), before) << "refused before any decode";

  // 16384 x 1024 is exactly 16,777,216, so the limit itself is still accepted and one decode runs.
  ASSERT_TRUE(write_png_fill(dir / "edge.png", 16384, 1024, 0x204060FFu));
  uint8_t* px = launcher_image_load_rgba((dir / "edge.png").c_str(), &w, &h);
  ASSERT_NE(px, nullptr) << "exactly 16,777,216 pixels";
  EXPECT_EQ(launcher_image_decodes(), before + 1);
  EXPECT_EQ(w, 16384);
  EXPECT_EQ(h, 1024);
  // The last pixel starts at byte (16,777,216 - 1) x 4 = 67,108,860, so reading it shows that the
  // buffer is filled to its end.
  const size_t last = (size_t(w) * h - 1) * 4;
  // The bytes are joined as int, which holds 0x204060FF because its top byte is below 0x80.
  EXPECT_EQ(px[last] << 24 | px[last + 1] << 16 | px[last + 2] << 8 | px[last + 3], 0x204060FF);
  launcher_image_free(px);
}

}  // namespace
