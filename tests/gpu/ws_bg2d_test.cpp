// Background column streaming: the stream hooks at 4:3, with a host arena and in native-wide mode, the ring
// refill (blanked columns left of x 0, map columns copied), layer views, and ring widths that would overflow
// 32-bit offsets.
#include "gpu/ws_cull.h"
#include "gpu/ws_internal.h"
#include "ws_test_support.h"

namespace {
using wstest::ram_read;
using wstest::ram_write;
using wstest::WsTest;

// The first four addresses are handed to the configure call; the map and the tiles are found
// through pointers the tests store in the scratchpad.
constexpr uint32_t kLayer = 0x80010000u, kRing = 0x80020000u, kMapSize = 0x80030000u, kLayerStride = 0x80030010u;
constexpr uint32_t kMap = 0x80040000u, kTiles = 0x80050000u;

class WsBg2d : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    gpu_ws_set_full_2d(1);
    gpu_ws_bg2d_configure(kLayer, kRing, kMapSize, kLayerStride, 64, 1, 84, 1000);
    gpu_ws_bg2d_set_host_arena(0, 0);
    gpu_ws_trelm_set_freshfix(0);
  }
  void TearDown() override {
    gpu_ws_bg2d_set_host_arena(0, 0);
    gpu_ws_trelm_set_freshfix(0);
    WsTest::TearDown();
  }
  // Cells are halfwords but RAM is read by aligned words, so odd columns come from the upper half.
  // Column 1, row 1 is byte 130: the word at 128, shifted right by 16.
  static uint16_t ring_at(int col, int row) {
    const uint32_t a = kRing + (uint32_t)(col + 64 * row) * 2;
    return (uint16_t)(ram_read(a & ~3u) >> ((a & 2) * 8));
  }
};

// The 53 revealed pixels need four 16-pixel columns, so 21 + 2 x 4 = 29 columns start at 10 - 4 =
// 6, and the x range 0 to 320 becomes -64 to 384.
TEST_F(WsBg2d, StreamHooksWidenOnlyInNativeWide) {
  struct {
    const char* name;
    int mode, num, den;
    bool host;
    int32_t cols, startcol, startx, right;
  } cases[] = {
      {"4:3", 2, 4, 3, false, 21, 10, 0, 320},
      {"stretch", 1, 16, 9, false, 21, 10, 0, 320},
      {"host arena", 2, 16, 9, true, 21, 10, 0, 320},
      {"native-wide 16:9: reveal 53 streams 4 columns each side", 2, 16, 9, false, 29, 6, -64, 384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
    gpu_ws_bg2d_set_host_arena(c.host ? 0x80100000u : 0, c.host ? 0x100 : 0);
    EXPECT_EQ(psx_ws_bg2d_cols(21), c.cols);
    EXPECT_EQ(psx_ws_bg2d_startcol(10, 63), c.startcol);
    EXPECT_EQ(psx_ws_trelm_bg_startcol(74), c.startcol) << "masked to the 64-column ring";
    EXPECT_EQ(psx_ws_bg2d_startx(0), c.startx);
    EXPECT_EQ(psx_ws_bg2d_stream_right(320), c.right);
    EXPECT_EQ(psx_ws_bg2d_undercap(999, 500), c.cols > 21 ? 1 : 0);
  }
}

TEST_F(WsBg2d, RefillBlanksColumnsLeftOfZeroAndCopiesTheMap) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  ram_write(kLayer + 8, 8u << 16);     // scroll x 8 (+10)
  ram_write(kLayer + 12, 16);          // scroll y 0 (+14): y = -16 for the fill
  ram_write(kLayer + 76, 0x00000000);  // first page 0 (+77), last page 0 (+78)
  ram_write(kMapSize, 1);
  ram_write(kLayerStride, 0);
  ram_write(0x1F800004u, kMap);
  ram_write(0x1F800008u, kTiles);
  ram_write(kMap, 0);  // page 0
  // Both halves of word i hold i + 1, so halfword 17 lies in word 8 and reads 9.
  for (uint32_t i = 0; i < 256; ++i) ram_write(kTiles + 4 * i, 0x00010001u * (i + 1));
  // The ring's 32 rows are filled with ones first, so that a blanked cell, which is 0, differs
  // from one never written.
  for (uint32_t a = kRing; a < kRing + 64 * 64; a += 4) ram_write(a, 0xFFFFFFFFu);
  gpu_ws_trelm_set_freshfix(1);
  wstest::set_frame(7000);
  // Called for its side effect: with the fix switched on and the layer memory prepared, this hook
  // refills the ring.
  psx_ws_bg2d_cols(21);
  EXPECT_GT(gpu_ws_trelm_refill_cols(), 0);
  // Column -1 wraps to 63 in a ring of 64.
  EXPECT_EQ(ring_at(63, 0), 0) << "column -1 is blanked";
  EXPECT_EQ(ring_at(0, 0), 1) << "column 0 from tile row 0, tile column 0";
  EXPECT_EQ(ring_at(1, 1), 9) << "tile row 1, tile column 1: halfword 17 of the tile rows";
  // Starting from -1 shows that the check itself stored the 0.
  int32_t bad = -1;
  EXPECT_GT(gpu_ws_trelm_validate(&bad), 0);
  EXPECT_EQ(bad, 0);
}

TEST_F(WsBg2d, LayerWithoutTheIndependentFlagUsesTheGlobalView) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  // The -1 entries make sure that the margins and the 0 checked below were really written.
  int32_t v[5] = {-1, -1, -1, -1, -1};
  EXPECT_EQ(gpu_ws_bg2d_get_view(0, v), 320);
  EXPECT_EQ(v[0], 53);
  EXPECT_EQ(v[1], 53);
  EXPECT_EQ(v[2], 0);
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(gpu_ws_bg2d_get_view(0, v), 0) << "not native-wide";
}

TEST_F(WsBg2d, HugeRingWidthsDoNotBreakTheColumnArithmetic) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  ram_write(kMapSize, 1);
  ram_write(0x1F800004u, kMap);
  ram_write(0x1F800008u, kTiles);
  // At 2^28 columns a row takes 2^29 bytes, so row 8 already starts 2^32 bytes in; at 2^31 a
  // single row is that long. The check must still visit all 21 x 17 = 357 cells.
  for (uint32_t cols : {1u << 28, 1u << 31}) {
    gpu_ws_bg2d_configure(kLayer, kRing, kMapSize, kLayerStride, cols, 1, 84, 1000);
    int32_t bad = 0;
    EXPECT_EQ(gpu_ws_trelm_validate(&bad), 21 * 17) << cols;
  }
}

}  // namespace
