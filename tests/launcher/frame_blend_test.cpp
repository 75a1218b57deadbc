// Frame blending: the carry-free average, the history keeping unblended input, size changes that start over,
// holding, and strided frames whose padding stays untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recomp_frame_blend.h"

namespace {

// Checks the blending of a frame with the one before it, as seen in the rewritten pixels and in
// the result, which is 1 for a blended frame and 0 for one left alone. The state keeps the last
// input given to apply, so each expectation depends on the calls before it, while apply_holding
// reads that kept frame without replacing it. Blend owns one state and destroys it with its scope;
// one wraps the smallest possible frame for tests of single values.
struct Blend {
  RecompFrameBlend* s = recomp_frame_blend_create();
  ~Blend() { recomp_frame_blend_destroy(s); }
};

// A 1 x 1 frame through apply: the output pixel and the result.
std::pair<uint32_t, int> one(RecompFrameBlend* s, uint32_t px) {
  // px is this function's own copy, which apply rewrites in place; the stride of 4 is one pixel of
  // four bytes.
  const int r = recomp_frame_blend_apply(s, &px, 1, 1, 4);
  return {px, r};
}

TEST(FrameBlend, AveragesEachByteWithThePreviousInput) {
  const struct {
    // Each byte is averaged on its own and rounded down. In the third row 0xFF and 0x01 give 0x80,
    // 0x00 and 0xFF give 0x7F, and nothing carries into the next byte.
    uint32_t a, b, avg;
  } table[] = {{0x00000000u, 0xFFFFFFFFu, 0x7F7F7F7Fu}, {0x01010101u, 0x02020202u, 0x01010101u},
               {0xFF00FF00u, 0x01FF0100u, 0x807F8000u}, {0x80808080u, 0x80808080u, 0x80808080u}};
  for (const auto& c : table) {
    Blend b;
    ASSERT_NE(b.s, nullptr);
    EXPECT_EQ(one(b.s, c.a), std::make_pair(c.a, 0)) << "the first frame passes unchanged";
    EXPECT_EQ(one(b.s, c.b), std::make_pair(c.avg, 1)) << std::hex << c.a << " and " << c.b;
  }
  const uint32_t A = 0x10203040u, B = 0x30405060u, AB = 0x20304050u;
  Blend b;
  EXPECT_EQ(one(b.s, A).first, A);
  EXPECT_EQ(one(b.s, B).first, AB);
  // If the blended 0x20304050 had been kept, this would come out as 0x28384858.
  EXPECT_EQ(one(b.s, B).first, B) << "the history keeps the unblended input";
  recomp_frame_blend_reset(b.s);
  EXPECT_EQ(one(b.s, A), std::make_pair(A, 0)) << "after a reset the next frame starts over";
  recomp_frame_blend_reset(nullptr);
}

TEST(FrameBlend, SizeChangesHoldingAndRefusals) {
  Blend b;
  std::vector<uint32_t> f(4, 0x20202020u), g(4, 0x40404040u);
  ASSERT_EQ(recomp_frame_blend_apply(b.s, f.data(), 2, 2, 8), 0);
  ASSERT_EQ(recomp_frame_blend_apply(b.s, g.data(), 2, 2, 8), 1);
  EXPECT_EQ(g[3], 0x30303030u);

  std::vector<uint32_t> h(4, 0x60606060u);
  EXPECT_EQ(recomp_frame_blend_apply_holding(b.s, h.data(), 2, 2, 8), 1);
  EXPECT_EQ(h[0], 0x50505050u) << "blended with the kept input (0x40...)";
  // A fresh frame is needed because the first call overwrote h. Had that call stored its 0x60
  // bytes, the average here would be 0x60.
  std::vector<uint32_t> h2(4, 0x60606060u);
  EXPECT_EQ(recomp_frame_blend_apply_holding(b.s, h2.data(), 2, 2, 8), 1);
  EXPECT_EQ(h2[0], 0x50505050u) << "holding left the kept frame as it was";

  // This 3 x 1 frame replaces the kept 2 x 2 one, so the 2 x 2 frames below have nothing of their
  // size to blend with.
  std::vector<uint32_t> wide(3, 0x80808080u);
  EXPECT_EQ(recomp_frame_blend_apply(b.s, wide.data(), 3, 1, 12), 0) << "a width change passes the frame";
  EXPECT_EQ(wide[0], 0x80808080u);

  std::vector<uint32_t> held(4, 0x10101010u);
  EXPECT_EQ(recomp_frame_blend_apply_holding(b.s, held.data(), 2, 2, 8), 0) << "holding right after a size change";
  EXPECT_EQ(held[0], 0x10101010u);
  // The pixels could not show a stored frame, as 0x10 averaged with itself is 0x10; the result
  // would be 1 instead.
  EXPECT_EQ(recomp_frame_blend_apply_holding(b.s, held.data(), 2, 2, 8), 0) << "and it stored nothing";
  std::vector<uint32_t> next(4, 0x30303030u);
  EXPECT_EQ(recomp_frame_blend_apply(b.s, next.data(), 2, 2, 8), 0) << "holding alone never starts blending";
  EXPECT_EQ(next[0], 0x30303030u);

  // A refused call answers 0, just as a frame passed for lack of history does, so the result alone
  // does not tell the two apart.
  uint32_t px = 1;
  EXPECT_EQ(recomp_frame_blend_apply(nullptr, &px, 1, 1, 4), 0);
  EXPECT_EQ(recomp_frame_blend_apply(b.s, nullptr, 1, 1, 4), 0);
  EXPECT_EQ(recomp_frame_blend_apply(b.s, &px, 0, 1, 4), 0);
  EXPECT_EQ(recomp_frame_blend_apply(b.s, &px, 1, -1, 4), 0);
  EXPECT_EQ(recomp_frame_blend_apply_holding(b.s, &px, 1, 1, 3), 0) << "a stride below width x 4";
  recomp_frame_blend_destroy(nullptr);
}

TEST(FrameBlend, PaddedRowsKeepTheirPadding) {
  const int w = 3, h = 2, stride = 20;  // 12 bytes of pixels and 8 of padding a row
  std::vector<uint8_t> a(stride * h, 0xAB), c(stride * h, 0xAB);
  for (int y = 0; y < h; ++y) {
    // 0x00 and 0xFE add up to 0xFE, whose half is exactly 0x7F. Only w * 4 bytes are set, which
    // leaves 0xAB in the rest of the row.
    std::memset(&a[size_t(y) * stride], 0x00, w * 4);
    std::memset(&c[size_t(y) * stride], 0xFE, w * 4);
  }
  Blend b;
  ASSERT_EQ(recomp_frame_blend_apply(b.s, reinterpret_cast<uint32_t*>(a.data()), w, h, stride), 0);
  ASSERT_EQ(recomp_frame_blend_apply(b.s, reinterpret_cast<uint32_t*>(c.data()), w, h, stride), 1);
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < stride; ++i)
      EXPECT_EQ(c[size_t(y) * stride + i], i < w * 4 ? 0x7F : 0xAB) << "row " << y << " byte " << i;
}

}  // namespace
