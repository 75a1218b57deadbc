// Texture coordinates at texel edges (the kernel_texel_step guest program): u over a textured polygon's plane at
// each pixel, rounded to the nearest texel with halves down, as the console samples it, so that where a texel edge
// falls exactly on a pixel that pixel still shows the texel before it. The reference rows, from that rule over the
// strip (red 001f at u 0, green 03e0 at u 1, blue 7c00 from u 2; the clear colour 2082 outside):
// - u 0 to 8 across 16 pixels: each texel on two pixels, as a sprite doubles it (halves up would give red one);
// - u 0 to 1 across 8 pixels: red up to and with pixel 4, where u is 1/2;
// - u = (x + y) / 2 over a triangle: on row y, red while x + y <= 1, green while x + y <= 3.
// Byte-equal in every mode, in-process and through tovrik-game.
#include <gtest/gtest.h>

#include "kernel/kernel_program.h"

using namespace kernel_program;

namespace {

const char kExpected[] = R"(doubled row 0: 001f x2, 03e0 x2, 7c00 x12
doubled row 1: 001f x2, 03e0 x2, 7c00 x12
doubled row 2: 001f x2, 03e0 x2, 7c00 x12
doubled row 3: 001f x2, 03e0 x2, 7c00 x12
texel 0 to 1 row 0: 001f x5, 03e0 x3, 2082 x8
texel 0 to 1 row 1: 001f x5, 03e0 x3, 2082 x8
along x and y row 0: 001f x2, 03e0 x2, 7c00 x12
along x and y row 1: 001f x1, 03e0 x2, 7c00 x11, 2082 x2
along x and y row 2: 03e0 x2, 7c00 x10, 2082 x4
along x and y row 3: 03e0 x1, 7c00 x9, 2082 x6
along x and y row 4: 7c00 x8, 2082 x8
along x and y row 5: 7c00 x6, 2082 x10
along x and y row 6: 7c00 x4, 2082 x12
along x and y row 7: 7c00 x2, 2082 x14
the end
)";

TEST(KernelTexelStep, TexelEdgesOnPixelsKeepTheTexelBeforeInEveryMode) { expect_in_every_mode(kExpected, 0); }

TEST(KernelTexelStep, TheGameDrawsTheSame) { expect_game_in_every_mode(kExpected); }

}  // namespace
