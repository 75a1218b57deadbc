// The present road on llvmpipe: the window fit of every path, the skip rule over the present-dirty map, the CPU
// frame's filters, scanlines and gamma against pictures computed here from the same formulas, the bezel margins,
// the settings' clamps, and screenshots (single, burst, failed) through the screenshot path, decoded with libpng and
// checked with pngcheck. The window is read just before each swap (the swap seam). The mailbox is this file's fake.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gl/gl_dynres.h"
#include "gl/gl_fill.h"
#include "gl/gl_renderer.h"
#include "present/post_stages.h"
#include "present/present_hooks.h"
#include "present/present_paths.h"
#include "present/present_surfaces.h"
#include "present/present_swap.h"
#include "host_fakes.h"
#include "png_read.h"
#include "present_fixture.h"
#include "support/test_tmp.h"

// Drives the presenter through its calls and its shared state, then checks what a swap would put
// on screen. A present runs the before-swap hook, which copies the window into s_window; tests
// compare that copy, the newest present record or the probe counters with values worked out here.
// A screenshot request waits in the mailbox until a present takes it and reports the result
// through shot_done. The fixture resets the picture settings and invalidates before a test body
// runs. Tests that change the scale, the environment or a hand-made target put it back themselves,
// because the renderer is shared between tests.
extern char** environ;

namespace {
// ---- The fake present-shot mailbox, in the host's table ----------------------------------------------------
std::string s_shot_path;
// The counter runs on across tests, so a test notes its value before presenting and checks the
// difference. s_shot_last holds only the newest result.
int s_shot_results = 0, s_shot_last = -1;

// Hands over the waiting path and empties the mailbox, so one request is taken once; with no
// request, no buffer or no room it answers 0 and the request stays. A path longer than the buffer
// is cut by snprintf, still with its terminating zero.
int shot_take(char* buf, int size) {
  if (s_shot_path.empty() || !buf || size <= 0) return 0;
  snprintf(buf, size_t(size), "%s", s_shot_path.c_str());
  s_shot_path.clear();
  return 1;
}
void shot_done(int ok) {
  ++s_shot_results;
  s_shot_last = ok;
}
}  // namespace

namespace pres {
// Installs the two hooks before the path is stored. A second request before a present replaces the
// first, since there is one slot.
void request_shot(const std::string& path) {
  g_present_host_hooks.present_shot_take = shot_take;
  g_present_host_hooks.present_shot_done = shot_done;
  s_shot_path = path;
}
}  // namespace pres

namespace {
// The window as RGBA words (r low), rows bottom first, read just before the last swap.
std::vector<uint32_t> s_window;
int s_win_w = 0, s_win_h = 0, s_swaps = 0;

// Copies the window while the finished picture is still in framebuffer 0. A skipped present does
// not get here, so s_window then keeps the older picture and s_swaps stands still; SkipRule relies
// on the latter.
void before_swap() {
  ++s_swaps;
  present_window_size(&s_win_w, &s_win_h);
  s_window = pres::read_colour(0, 0, 0, s_win_w, s_win_h);
}

// Pixel (x, y) with y counted from the top.
uint32_t at(int x, int y) { return s_window[size_t(s_win_h - 1 - y) * s_win_w + x]; }
// Channel 0 is red, 1 green, 2 blue. The shift binds tighter than the mask, so the byte is moved
// down first and cut out afterwards.
int ch(uint32_t px, int c) { return int(px >> (8 * c) & 255); }

// CPU frames carry red in bits 16 to 23, while the words read from the window carry it in the low
// byte. argb(10, 200, 30) is 0xFF0AC81E, and rgba_of turns it into 0xFF1EC80A for comparison with
// at().
uint32_t argb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
uint32_t rgba_of(uint32_t a) { return pres::rgba(int(a >> 16 & 255), int(a >> 8 & 255), int(a & 255), 255); }

// A test card: one-texel checks of red and blue on the left half, a black-to-white step at column 240.
std::vector<uint32_t> test_card(int w, int h) {
  // For 320 x 240 the checks take columns 0 to 159, black 160 to 239 and white 240 to 319. The
  // checks show whether texels were mixed or misplaced, and the lone step gives the filter tests
  // an edge with flat colour on both sides.
  std::vector<uint32_t> px(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      px[size_t(y) * w + x] = x < w / 2 ? (((x ^ y) & 1) ? argb(255, 0, 0) : argb(0, 0, 255))
                                        : (x < 3 * w / 4 ? argb(0, 0, 0) : argb(255, 255, 255));
  return px;
}

// The pixel vector must hold at least w * h words. It may hold more:
// ShortCpuFrameIsCentredInItsBand passes a 240-row card and presents its first 191 or 192 rows.
void present_cpu(const std::vector<uint32_t>& px, int w, int h, int filter, int force43 = 0, int visible = 0) {
  gl_renderer_present(px.data(), w, h, filter, force43, visible, 0, 0, 0, 0, 0, 0, 0);
}

// Records are numbered from 0, so the newest one is at total - 1. At least one present must have
// been recorded before this is called, otherwise the expectation fails and an empty record comes
// back.
PresentRecord last_record() {
  PresentRecord r{};
  EXPECT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
  return r;
}

class PresentPaths : public ::testing::Test {
 protected:
  // The window and the renderer come first because the settings below act on a running renderer.
  // The invalidation comes after the settings, and the probe is reset last, so the counts a test
  // reads start with its own presents.
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
    g_present_test_before_swap = before_swap;
    pres::reset_host_fakes();
    pres::plain_picture();
    gl_renderer_set_fmv_filter(0);
    gl_renderer_note_present_depth24(0);
    gl_renderer_set_fmv_chroma_smoothing(0);
    gl_renderer_set_bezel(nullptr, 0, 0);
    // Forces the next 8 presents to draw and drops the held frame. Without it a test could inherit
    // a skip or a held picture from the test before.
    gl_renderer_invalidate_present();
    gl_renderer_present_probe_reset();
    s_swaps = 0;
  }
  // A test may have left a window of another size current. The hook is removed and the main test
  // window is bound again, so the next SetUp does not start on a borrowed size.
  void TearDown() override {
    g_present_test_before_swap = nullptr;
    s_win = gl_test_window();
    glsdl_make_current(s_win, s_ctx);
  }
  // Presents into a hidden window of w x h from now on: the offscreen driver's surfaces keep the size they were made
  // with, so each size has its own window (kept for the program) sharing the renderer's context. False when it cannot
  // be made.
  static bool window(int w, int h) {
    static std::map<std::pair<int, int>, SDL_Window*> windows;
    // The reference points into the map, so a newly created window is stored by the assignment.
    // After a failed creation the entry stays null and the next call for that size tries again.
    SDL_Window*& win = windows[{w, h}];
    if (!win) win = glsdl_create_hidden_window(w, h);
    if (!win || !glsdl_make_current(win, s_ctx)) return false;
    s_win = win;
    int dw = 0, dh = 0;
    present_window_size(&dw, &dh);
    // Creating the window is not enough: the drawable size is asked for and compared, since pixel
    // positions in the tests hold for exactly this size.
    return dw == w && dh == h;
  }
};

// Has to be a macro, because GTEST_SKIP returns from the function it stands in; inside a helper it
// would leave the test body running on the wrong window size.
#define WINDOW(w, h) \
  if (!window(w, h)) GTEST_SKIP() << "the video driver cannot resize the window"

// ---- Fit ----------------------------------------------------------------------------------------------------------
TEST_F(PresentPaths, FitTable) {
  // Whole-number division decides the last case: 1000 wide at 3:2 gives 1000 * 2 / 3 = 666 rows,
  // and (1000 - 666) / 2 = 167 above. For 1280 x 1024 at 4:3 the height is 960, leaving 32 above
  // and below.
  struct Case {
    int ww, wh, num, den, x, y, w, h;
  } cases[] = {
      {1280, 960, 4, 3, 0, 0, 1280, 960},    {1280, 960, 16, 9, 0, 120, 1280, 720},
      {1280, 720, 4, 3, 160, 0, 960, 720},   {1280, 1024, 4, 3, 0, 32, 1280, 960},
      {1000, 1000, 3, 2, 0, 167, 1000, 666},
  };
  for (const Case& c : cases) {
    int x, y, w, h;
    present_fit(c.ww, c.wh, c.num, c.den, &x, &y, &w, &h);
    EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.x, c.y, c.w, c.h})) << c.ww << "x" << c.wh;
  }
  // The pair is folded into one number, 4:3 as 43 and 16:9 as 169. A zero or negative part selects
  // 4:3; as 16:9 is in force before the -4 call, 43 at the end shows a reset and not a kept value.
  gl_renderer_set_display_aspect(16, 0);
  EXPECT_EQ(s_aspect_num * 10 + s_aspect_den, 43);
  gl_renderer_set_display_aspect(16, 9);
  EXPECT_EQ(s_aspect_num * 10 + s_aspect_den, 169);
  gl_renderer_set_display_aspect(-4, 3);
  EXPECT_EQ(s_aspect_num * 10 + s_aspect_den, 43);
}

TEST_F(PresentPaths, ShortCpuFrameIsCentredInItsBand) {
  WINDOW(1280, 960);
  const std::vector<uint32_t> card = test_card(320, 240);
  // 191 lines are below the limit and keep their share of a 240-line band: 960 * 191 / 240 = 764
  // rows, with (960 - 764) / 2 = 98 black rows above. One line more, 192, is stretched over the
  // full 960 rows.
  present_cpu(card, 320, 191, 0);
  PresentRecord r = last_record();
  EXPECT_EQ(r.path, kPresentCpu);
  EXPECT_EQ((std::vector<int>{r.dst[0], r.dst[1], r.dst[2], r.dst[3]}), (std::vector<int>{0, 98, 1280, 764}));
  EXPECT_EQ(at(640, 20), 0xFF000000u) << "black above the short picture";
  present_cpu(card, 320, 192, 0);
  r = last_record();
  EXPECT_EQ((std::vector<int>{r.dst[0], r.dst[1], r.dst[2], r.dst[3]}), (std::vector<int>{0, 0, 1280, 960}));
  gl_renderer_set_display_aspect(16, 9);
  present_cpu(card, 320, 240, 0);
  r = last_record();
  EXPECT_EQ((std::vector<int>{r.dst[0], r.dst[1], r.dst[2], r.dst[3]}), (std::vector<int>{0, 120, 1280, 720}));
  // The display aspect is still 16:9 here, which gave 720 rows just above. Only the force43
  // argument changes, so a height of 960 must come from it.
  present_cpu(card, 320, 240, 0, 1);
  r = last_record();
  EXPECT_EQ(r.dst[3], 960) << "force 4:3 ignores the display aspect";
}

// The picture is held from a 1280 x 720 window and shown in one of 1280 x 1024. Its copy keeps 720
// rows, so (1024 - 720) / 2 = 152 rows stay black on either side: the copy covers rows 152 to 871
// from the top. Column 640 lies in the middle of the 4:3 picture, away from its side margins.
TEST_F(PresentPaths, HeldWindowCopyKeepsItsAspect) {
  EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "nothing held after an invalidation";
  WINDOW(1280, 720);
  std::vector<uint32_t> white(64 * 240, argb(255, 255, 255));
  present_cpu(white, 64, 240, 0, 1);
  ASSERT_TRUE(window(1280, 1024));
  ASSERT_EQ(gl_renderer_present_hold_last(), 1);
  EXPECT_EQ(at(640, 1024 - 152 - 720 - 1), 0xFF000000u) << "black above";
  EXPECT_EQ(at(640, 1024 - 152 - 720), 0xFFFFFFFFu) << "the copy's top row";
  EXPECT_EQ(at(640, 1024 - 152 - 1), 0xFFFFFFFFu) << "the copy's bottom row";
  EXPECT_EQ(at(640, 1024 - 152), 0xFF000000u) << "black below (y = 152 from the bottom)";
}

// ---- Skip rule ----------------------------------------------------------------------------------------------------
TEST_F(PresentPaths, SkipRule) {
  // Uses up the forced presents left by the invalidation in SetUp. The same rectangle is shown
  // throughout, so from the ninth call on nothing but the skip rule decides.
  for (int i = 0; i < 8; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  // The start values differ from the expected ones, so a counter that is not written shows up as a
  // failure.
  uint64_t skips = 9, swaps = 0, marks = 9;
  int32_t forced = -1;
  gl_renderer_present_probe_take(&skips, &swaps, &marks, &forced);
  EXPECT_EQ(skips, 0u) << "an invalidation forces 8 presents";
  EXPECT_EQ(swaps, 8u);
  EXPECT_EQ(forced, 0);
  s_swaps = 0;
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  // Taking the counters also sets them back to zero, so the figures below cover only what happened
  // since the previous take. Outputs that are not wanted are passed as null.
  gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
  EXPECT_EQ(skips, 1u);
  EXPECT_EQ(swaps, 0u);
  EXPECT_EQ(s_swaps, 0) << "a skip does not swap";
  gl_renderer_present_vram(0, 0, 320, 200, 0, 0);
  gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
  EXPECT_EQ(swaps, 1u) << "another rectangle";
  const std::vector<uint32_t> card = test_card(32, 32);
  // The window now shows another path's picture, so the unchanged VRAM rectangle has to be drawn
  // again. Both presents swap, hence the count of 2.
  present_cpu(card, 32, 32, 0);
  gl_renderer_present_vram(0, 0, 320, 200, 0, 0);
  gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
  EXPECT_EQ(skips, 0u) << "not after a CPU present";
  EXPECT_EQ(swaps, 2u);
  // The corners are inclusive, so this marks the single pixel (300, 100), which dirties one tile
  // inside the 320 x 200 rectangle. The last argument is 1 to mark and 0 to clear.
  present_dirty_rect(300, 100, 300, 100, 1);
  gl_renderer_present_vram(0, 0, 320, 200, 0, 0);
  gl_renderer_present_probe_take(&skips, &swaps, &marks, nullptr);
  EXPECT_EQ(swaps, 1u) << "a dirty tile inside the rectangle";
  EXPECT_EQ(marks, 1u);
  EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 320, 200), 0) << "the present cleared what it showed";
}

TEST_F(PresentPaths, DirtyMapEdges) {
  // Clears the whole map first, since the test checks complete words and earlier work may have
  // left bits set.
  memset(s_present_dirty, 0, sizeof s_present_dirty);
  gl_renderer_present_probe_reset();
  // The right edge lies left of the left edge, so the rectangle is empty: no bit is set and no
  // mark is counted.
  present_dirty_rect(10, 10, 5, 20, 1);
  uint64_t marks = 9;
  gl_renderer_present_probe_take(nullptr, nullptr, &marks, nullptr);
  EXPECT_EQ(marks, 0u);
  for (uint64_t w : s_present_dirty) EXPECT_EQ(w, 0u);
  // Reaches past VRAM on all four sides. It must be clamped to the map, filling each word without
  // writing beyond the array.
  present_dirty_rect(-5, -5, 2000, 2000, 1);
  for (uint64_t w : s_present_dirty) EXPECT_EQ(w, ~0ull);
  EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 0, 10), 0) << "w = 0";
  EXPECT_EQ(gl_renderer_present_rect_dirty(1024, 0, 16, 16), 0) << "starts right of VRAM";
  // This starts in the last tile, column 1008 / 16 = 63 and row 496 / 16 = 31. The part beyond
  // VRAM is cut off, and the one tile left is still dirty.
  EXPECT_EQ(gl_renderer_present_rect_dirty(1008, 496, 64, 64), 1);
  // A tile is 16 x 16 pixels and a word holds the 64 tiles of one row. Pixels 16 to 31 both ways
  // are tile 1 of row 1, so word 1 loses bit 1 and becomes ~2. A query 16 wide stays in that tile;
  // 17 wide reaches x = 32 and finds the dirty neighbour.
  present_dirty_rect(16, 16, 31, 31, 0);
  EXPECT_EQ(s_present_dirty[1], ~2ull);
  EXPECT_EQ(gl_renderer_present_rect_dirty(16, 16, 16, 16), 0);
  EXPECT_EQ(gl_renderer_present_rect_dirty(16, 16, 17, 16), 1);
}

// A refused wide present must leave no trace: the last path, the forced count, the ring and the
// swap count all feed later presents or readings. The values are noted after a normal present, so
// there is real state to disturb.
TEST_F(PresentPaths, WidePresentWithoutTargetChangesNothing) {
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  const int path = s_last_present_path, forced = s_force_present_remaining;
  const uint64_t seq = gl_renderer_pres_total(), swaps = s_probe_swap;
  EXPECT_EQ(gl_renderer_present_wide_fbo(512, 0, 240, 0), 0);
  EXPECT_EQ(s_last_present_path, path);
  EXPECT_EQ(s_force_present_remaining, forced);
  EXPECT_EQ(gl_renderer_pres_total(), seq);
  EXPECT_EQ(s_probe_swap, swaps);
}

TEST_F(PresentPaths, WideTargetPresentsAndSkipsByRows) {
  WINDOW(1280, 720);
  // Sets up a wide target by hand: 424 columns are the 320 of the normal picture plus 52 on either
  // side. The base of 64 must equal the first argument of the present calls below, which is how
  // the target is found.
  g_wide_w = 424;
  g_wide_off = 52;
  s_wide_fast = 0;
  ASSERT_EQ(wide_alloc_surface(1, &s_wide_tex[0], &s_wide_rb[0], &s_wide_fbo[0]), 1);
  s_wide_base[0] = 64;
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[0]);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_renderer_set_display_aspect(16, 9);
  // Drops the presents forced by SetUp. Otherwise the repeats below would be drawn and the skip
  // count of 2 could not be reached.
  s_force_present_remaining = 0;
  EXPECT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
  const PresentRecord r = last_record();
  EXPECT_EQ(r.path, kPresentWide);
  EXPECT_EQ((std::vector<int>{r.src[0], r.src[1], r.src[2], r.src[3], r.dst[2], r.dst[3]}),
            (std::vector<int>{64, 0, 424, 240, 1280, 720}));
  EXPECT_EQ(at(640, 360), pres::rgba(0, 255, 0, 255));
  uint64_t skips = 0, swaps = 0;
  // The counts of the first present are taken and thrown away, so the next check sees only the two
  // repeats.
  gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
  EXPECT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
  present_dirty_rect(1000, 300, 1000, 300, 1);  // a row below the band: not shown by it
  EXPECT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
  gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
  EXPECT_EQ(skips, 2u);
  EXPECT_EQ(swaps, 0u);
  present_dirty_rect(1000, 100, 1000, 100, 1);  // any column of a shown row counts
  EXPECT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
  gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
  EXPECT_EQ(swaps, 1u);
  // Word 6 is the tile row of y = 100 (100 / 16 = 6), inside the 240 rows shown. Word 18 belongs
  // to y = 300, which was not shown; clearing it would lose a change that a later present has to
  // notice.
  EXPECT_EQ(s_present_dirty[6], 0u) << "the shown rows are clean again";
  EXPECT_NE(s_present_dirty[18], 0u) << "rows below the band keep their marks";
  // The target was made here and not by the renderer, so it is taken down here as well. The names
  // go back to 0 and the base to -1, so that later presents do not find a deleted target.
  p_glDeleteFramebuffers(1, &s_wide_fbo[0]);
  p_glDeleteRenderbuffers(1, &s_wide_rb[0]);
  glDeleteTextures(1, &s_wide_tex[0]);
  s_wide_fbo[0] = s_wide_rb[0] = s_wide_tex[0] = 0;
  s_wide_base[0] = -1;
  g_wide_w = g_wide_off = 0;
  s_wide_fast = 1;
}

// ---- Filters, scanlines, gamma ----------------------------------------------------------------------------------
// The CPU-frame texture coordinate of output pixel p of n drawn over a texture of `size` texels (the half-texel
// inset of the uv rectangle), in texels.
double texel_at(int p, int n, int size) { return 0.5 + (p + 0.5) / n * (size - 1); }

TEST_F(PresentPaths, NearestKeepsOnlyTheCardsColours) {
  WINDOW(1280, 960);
  const std::vector<uint32_t> card = test_card(320, 240);
  const std::vector<uint32_t> colours = {rgba_of(argb(255, 0, 0)), rgba_of(argb(0, 0, 255)), 0xFF000000u,
                                         0xFFFFFFFFu};
  for (int c = 0; c < 2; ++c) {
    // Either side can ask for nearest. With c = 0 the setting is bicubic but the filter argument
    // is 0; with c = 1 the argument is 1 but the setting is 0. Both must give unmixed colours.
    gl_renderer_set_fmv_filter(c == 0 ? 3 : 0);
    present_cpu(card, 320, 240, c);
    int wrong = 0, misplaced = 0;
    for (int y = 0; y < 960; y += 3)
      for (int x = 0; x < 1280; x += 3) {
        const uint32_t px = at(x, y);
        if (std::find(colours.begin(), colours.end(), px) == colours.end()) ++wrong;
        const double tx = texel_at(x, 1280, 320), ty = texel_at(y, 960, 240);
        // Leaves out pixels within 0.01 texel of a texel border, where rounding may pick either
        // neighbour. They are still checked above for being one of the card's four colours.
        if (std::fabs(tx - std::floor(tx) - 0.5) > 0.49 || std::fabs(ty - std::floor(ty) - 0.5) > 0.49) continue;
        if (px != rgba_of(card[size_t(ty) * 320 + size_t(tx)])) ++misplaced;
      }
    EXPECT_EQ(wrong, 0) << "filter argument " << c;
    EXPECT_EQ(misplaced, 0) << "filter argument " << c;
  }
}

TEST_F(PresentPaths, BilinearMatchesTheComputedPicture) {
  WINDOW(1280, 960);
  const std::vector<uint32_t> card = test_card(320, 240);
  gl_renderer_set_fmv_filter(1);
  present_cpu(card, 320, 240, 1);
  int worst = 0;
  for (int y = 1; y < 959; y += 7)
    for (int x = 1; x < 1279; x += 5) {
      // Taking off half a texel puts texel centres on whole numbers, so the floor is the left
      // neighbour and the fraction its partner's weight. For x = 1 this is 1.5 / 1280 * 319 =
      // 0.374: texel 0 counts 0.626 and texel 1 counts 0.374.
      const double tx = texel_at(x, 1280, 320) - 0.5, ty = texel_at(y, 960, 240) - 0.5;
      const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
      const double fx = tx - x0, fy = ty - y0;
      for (int c = 0; c < 3; ++c) {
        auto t = [&](int xx, int yy) {
          // Neighbours outside the card repeat its edge texel.
          xx = std::clamp(xx, 0, 319);
          yy = std::clamp(yy, 0, 239);
          return double(ch(rgba_of(card[size_t(yy) * 320 + xx]), c));
        };
        const double v = (t(x0, y0) * (1 - fx) + t(x0 + 1, y0) * fx) * (1 - fy) +
                         (t(x0, y0 + 1) * (1 - fx) + t(x0 + 1, y0 + 1) * fx) * fy;
        worst = std::max(worst, int(std::fabs(v - ch(at(x, y), c)) + 0.5));
      }
    }
  // Two levels of 255 are allowed for the limited precision of the filter weights and for rounding
  // to 8 bits.
  EXPECT_LE(worst, 2);
}

TEST_F(PresentPaths, SharpBilinearIsFlatWithAOnePixelEdge) {
  WINDOW(1280, 960);
  const std::vector<uint32_t> card = test_card(320, 240);
  gl_renderer_set_fmv_filter(2);
  present_cpu(card, 320, 240, 1);
  // Across the step (texel 239 black, 240 white) at most one output column is between black and white.
  const int y = 480;
  // The texel border at 240 falls near output column 960.5, well inside the range scanned. Plain
  // bilinear would spread the step over about four columns, as one texel covers about four pixels.
  // Values up to 2 count as black and from 253 as white.
  int between = 0;
  for (int x = 900; x < 1000; ++x) {
    const int v = ch(at(x, y), 0);
    if (v > 2 && v < 253) ++between;
  }
  EXPECT_LE(between, 1);
  // Column 930 samples at about texel 232.4 and column 1000 at about 249.8, both far enough from
  // the step at 240 to show a pure colour.
  EXPECT_EQ(at(930, y), 0xFF000000u) << "flat inside the black texels";
  EXPECT_EQ(at(1000, y), 0xFFFFFFFFu) << "flat inside the white texels";
}

TEST_F(PresentPaths, BicubicRingsAtTheStep) {
  WINDOW(1280, 960);
  const std::vector<uint32_t> card = test_card(320, 240);
  gl_renderer_set_fmv_filter(3);
  present_cpu(card, 320, 240, 1);
  // Catmull-Rom on a step: the exact value at output column x from the 4-tap kernel.
  int worst = 0;
  for (int x = 940; x < 980; ++x) {
    const double t = texel_at(x, 1280, 320) - 0.5;
    const int t1 = int(std::floor(t));
    const double f = t - t1;
    // The four weights add up to 1. Halfway between texels (f = 0.5) they are -0.0625, 0.5625,
    // 0.5625 and -0.0625; the negative outer pair causes the overshoot.
    const double w[4] = {f * (-0.5 + f * (1 - 0.5 * f)), 1 + f * f * (-2.5 + 1.5 * f), f * (0.5 + f * (2 - 1.5 * f)),
                         f * f * (-0.5 + 0.5 * f)};
    double v = 0;
    for (int k = 0; k < 4; ++k) v += w[k] * (t1 - 1 + k >= 240 ? 255.0 : 0.0);
    // Next to this step the overshoot leaves the 8-bit range. With one white tap at f = 0.5 the
    // sum is -0.0625 * 255, about -16, which is shown as 0; on the white side it is about 271,
    // shown as 255.
    v = std::clamp(v, 0.0, 255.0);
    worst = std::max(worst, int(std::fabs(v - ch(at(x, 480), 0)) + 0.5));
  }
  EXPECT_LE(worst, 2);
}

TEST_F(PresentPaths, ScanlinesFollowTheRowFormula) {
  WINDOW(1280, 960);
  std::vector<uint32_t> white(320 * 240, argb(255, 255, 255));
  gl_renderer_set_scanlines(1, 0.5f);
  present_cpu(white, 320, 240, 0);
  int worst = 0;
  for (int y = 0; y < 960; ++y) {
    // The source position includes the half-texel inset, and f is the place within one source
    // line. Brightness is full at f = 0.5 and falls to half at the line borders for strength 0.5.
    // Row 0 gives f = 0.624, sin(pi * f) = 0.925 and so about 245.
    const double v = 0.5 / 240 + (y + 0.5) / 960 * (1 - 1.0 / 240);
    const double f = v * 240 - std::floor(v * 240);
    const double want = 255 * (1 - 0.5 * (1 - std::sin(M_PI * f)));
    worst = std::max(worst, int(std::fabs(want - ch(at(640, y), 1)) + 0.5));
  }
  EXPECT_LE(worst, 2);
  // With 240 lines in 240 rows there is no room for a dark gap between lines, so the effect must
  // leave the picture white although it is still switched on.
  WINDOW(320, 240);
  present_cpu(white, 320, 240, 0);
  for (int y = 0; y < 240; y += 5) EXPECT_EQ(at(160, y), 0xFFFFFFFFu) << "none at one line per line";
  // Strength is clamped to 0 to 1 and kept apart from the switch: turning the effect off still
  // stores the clamped strength.
  gl_renderer_set_scanlines(1, 1.7f);
  float s = 0;
  EXPECT_EQ(gl_renderer_get_scanlines(&s), 1);
  EXPECT_EQ(s, 1.0f);
  gl_renderer_set_scanlines(0, -0.2f);
  EXPECT_EQ(gl_renderer_get_scanlines(&s), 0);
  EXPECT_EQ(s, 0.0f);
}

TEST_F(PresentPaths, GammaClampsAndForcesPresents) {
  struct {
    // Values are limited to 0.5 to 3, something as near to 1 as 1.004 becomes exactly 1, and NaN
    // falls back to 1. The comparison is exact on purpose.
    float in, out;
  } cases[] = {{1.004f, 1.0f}, {0.1f, 0.5f}, {10.0f, 3.0f}, {NAN, 1.0f}, {2.2f, 2.2f}};
  for (auto c : cases) {
    gl_renderer_set_post_gamma(c.in);
    EXPECT_EQ(gl_renderer_get_post_gamma(), c.out) << c.in;
  }
  gl_renderer_set_post_gamma(1.0f);
  s_force_present_remaining = 0;
  gl_renderer_set_post_gamma(1.004f);
  EXPECT_EQ(s_force_present_remaining, 0) << "1.004 is 1.0: nothing forced";
  std::vector<uint32_t> grey(64 * 48, argb(128, 128, 128));
  present_cpu(grey, 64, 48, 0);
  // A real change makes the window out of date: two presents are forced, the last path is
  // forgotten so nothing matches it, and the held frame with the old gamma is dropped.
  gl_renderer_set_post_gamma(2.2f);
  EXPECT_EQ(s_force_present_remaining, 2);
  EXPECT_EQ(s_last_present_path, kPresentNone);
  EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "the held frame was dropped";
  present_cpu(grey, 64, 48, 0);
  // Output is the input raised to 1 / gamma: 128 / 255 to the power 1 / 2.2 is 0.731, which gives
  // 186. One level of difference is allowed for rounding.
  const int want = int(std::lround(255 * std::pow(128 / 255.0, 1 / 2.2)));
  EXPECT_NEAR(ch(at(s_win_w / 2, s_win_h / 2), 1), want, 1);
  gl_renderer_set_post_gamma(1.0f);
}

TEST_F(PresentPaths, ChromaSmoothingOnlyOn24BitFrames) {
  std::vector<uint32_t> card = test_card(64, 48);
  // Two conditions have to meet, the setting and the note that the frame has 24-bit depth. The
  // first present lacks the note and must leave the counter alone; the second adds one.
  gl_renderer_set_fmv_chroma_smoothing(1);
  const uint64_t before = gl_renderer_fmv_chroma_frames();
  present_cpu(card, 64, 48, 0);
  EXPECT_EQ(gl_renderer_fmv_chroma_frames(), before);
  gl_renderer_note_present_depth24(1);
  present_cpu(card, 64, 48, 0);
  EXPECT_EQ(gl_renderer_fmv_chroma_frames(), before + 1);
  // Modes run from 0 to 3. Both calls are out of range, with -1 arriving as a huge unsigned
  // number, and must keep mode 0 from SetUp.
  gl_renderer_set_fmv_filter(4);
  gl_renderer_set_fmv_filter(uint32_t(-1));
  EXPECT_EQ(s_fmv_filter_cfg, 0) << "4 and -1 leave the mode";
}

TEST_F(PresentPaths, ShrunkSurfacesTakeTheAreaResolve) {
  WINDOW(640, 480);
  // One-texel checks of red and blue; at scale 4 the 320 x 240 units are 1280 x 960 texels.
  auto checks = [](int x, int y) { return ((x ^ y) & 1) ? pres::rgba(255, 0, 0, 255) : pres::rgba(0, 0, 255, 255); };
  for (int scale : {4, 1}) {
    pres::Surface src = pres::surface(320 * scale, 240 * scale, false, checks);
    // Draws straight to the window without a swap, so the hook does not run. The result is read
    // back from framebuffer 0 on the next line and, being bottom row first, is flipped by hand
    // below.
    present_target_quad(src.tex, 320.0f, 240.0f, 0, 0, 320, 240, 0, 0, 0, 640, 480, 1, 0, scale);
    const std::vector<uint32_t> px = pres::read_colour(0, 0, 0, 640, 480);
    // Scale 4 shrinks by 2: one area tap per pixel, filtered linearly at the footprint's centre. Scale 1 enlarges:
    // nearest, so only the two colours.
    int worst = 0, impure = 0;
    for (int y = 1; y < 480; y += 7)
      for (int x = 1; x < 640; x += 5) {
        const int red = ch(px[size_t(479 - y) * 640 + x], 0);
        if (scale == 1) {
          impure += red != 0 && red != 255;
          continue;
        }
        const double tx = 0.5 + (x + 0.5) / 640 * 1279 - 0.5, ty = 0.5 + (y + 0.5) / 480 * 959 - 0.5;
        const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
        const double fx = tx - x0, fy = ty - y0;
        // Needs no clamping: the sampled pixels end at x = 636 and y = 477, which map to about
        // texel 1272 of 1280 and 954 of 960.
        auto r = [](int xx, int yy) { return ((xx ^ yy) & 1) ? 255.0 : 0.0; };
        const double want = (r(x0, y0) * (1 - fx) + r(x0 + 1, y0) * fx) * (1 - fy) +
                            (r(x0, y0 + 1) * (1 - fx) + r(x0 + 1, y0 + 1) * fx) * fy;
        worst = std::max(worst, int(std::fabs(want - red) + 0.5));
      }
    if (scale == 4)
      EXPECT_LE(worst, 2) << "area resolve with linear filtering";
    else
      EXPECT_EQ(impure, 0) << "scale 1 is never a downscale";
    pres::release(src);
  }
}

// ---- Bezel ----------------------------------------------------------------------------------------------------
TEST_F(PresentPaths, BezelOnlyInTheMargins) {
  WINDOW(1280, 720);
  std::vector<uint8_t> green(4 * 4 * 4);
  // Sets green and alpha only, giving an opaque green image that cannot be confused with the
  // cleared black margins.
  for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = 255, green[i + 3] = 255;
  ASSERT_EQ(gl_renderer_set_bezel(green.data(), 4, 4), 1);
  EXPECT_EQ(gl_renderer_has_bezel(), 1);
  // Marks the whole map as changed, so the present has something new to show. At 4:3 the picture
  // is 960 wide and starts at x = 160, which puts columns 10 and 1270 in the margins.
  memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(at(10, 360), pres::rgba(0, 255, 0, 255)) << "left margin";
  EXPECT_EQ(at(1270, 360), pres::rgba(0, 255, 0, 255)) << "right margin";
  EXPECT_NE(at(640, 360), pres::rgba(0, 255, 0, 255)) << "the picture covers it";
  gl_renderer_set_display_aspect(16, 9);
  gl_renderer_present_vram(0, 0, 320, 200, 0, 0);
  EXPECT_NE(at(10, 360), pres::rgba(0, 255, 0, 255)) << "absent when the picture fills";
  // Null pixels remove the bezel whatever size comes with them, and that counts as success.
  EXPECT_EQ(gl_renderer_set_bezel(nullptr, 4, 4), 1);
  EXPECT_EQ(gl_renderer_has_bezel(), 0);
}

// ---- Screenshots ------------------------------------------------------------------------------------------------
int run_pngcheck(const std::string& path) {
  const char* argv[] = {"pngcheck", "-q", path.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "pngcheck", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PresentPaths, ScreenshotIsTheWindowAsPng) {
  WINDOW(640, 480);
  present_test_reread_env();
  const std::vector<uint32_t> card = test_card(320, 240);
  const std::string path = (tovrik_test_dir() / "shot.png").string();
  pres::request_shot(path);
  const int results = s_shot_results;
  // The file is written and reported within this call, so the result can be checked directly
  // afterwards. It must match s_window, the copy taken just before the same swap.
  present_cpu(card, 320, 240, 0);
  ASSERT_EQ(s_shot_results, results + 1);
  EXPECT_EQ(s_shot_last, 1);
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = pres::decode_png(path, &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  int diff = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint32_t px = at(x, y);
      for (int c = 0; c < 3; ++c) diff += rgb[(size_t(y) * 640 + x) * 3 + c] != ch(px, c);
    }
  EXPECT_EQ(diff, 0) << "the file is the window, top row first";
  EXPECT_EQ(run_pngcheck(path), 0);
  // The folder must hold no file with .tmp in its name once the shot has been reported.
  for (const auto& e : std::filesystem::directory_iterator(tovrik_test_dir()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "no temporary left";
}

TEST_F(PresentPaths, UnwritableFolderReportsFailureAndKeepsNothing) {
  present_test_reread_env();
  // Nothing can be created below this folder in /proc, whoever runs the test. The failure must
  // still call shot_done once with 0, or a requester would wait for ever.
  pres::request_shot("/proc/tovrik-no-such-folder/shot.png");
  const int results = s_shot_results;
  std::vector<uint32_t> px(16 * 16, argb(1, 2, 3));
  present_cpu(px, 16, 16, 0);
  EXPECT_EQ(s_shot_results, results + 1) << "the result is reported (the sequence moves)";
  EXPECT_EQ(s_shot_last, 0);
}

TEST_F(PresentPaths, BurstWritesOneFilePerSwap) {
  WINDOW(64, 48);
  // The variable takes effect only through the re-read that follows, and the same pair of steps at
  // the end switches burst mode off again for later tests.
  setenv("PSX_PRESENT_SHOT_BURST", "3", 1);
  present_test_reread_env();
  const std::string base = (tovrik_test_dir() / "burst").string();
  pres::request_shot(base);
  const int results = s_shot_results;
  std::vector<uint32_t> px(16 * 16);
  for (int i = 0; i < 3; ++i) {
    // Gives the three frames red values of 0, 40 and 80, so a file holding a neighbour's frame is
    // noticed. Here the requested path is a stem, to which a frame number and suffix are added.
    std::fill(px.begin(), px.end(), argb(40 * i, 0, 0));
    present_cpu(px, 16, 16, 0);
    EXPECT_EQ(s_shot_results, results + (i == 2 ? 1 : 0)) << "reported once, after the third frame";
  }
  EXPECT_EQ(s_shot_last, 1);
  for (int i = 0; i < 3; ++i) {
    char name[64];
    snprintf(name, sizeof name, "_%02d_r_f0.png", i);
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = pres::decode_png(base + name, &w, &h);
    ASSERT_EQ(rgb.size(), size_t(64 * 48 * 3)) << name;
    // Picks the red byte of the centre pixel, row 24 and column 32 of the 64 x 48 window, which
    // lies inside the picture.
    EXPECT_EQ(rgb[(24 * 64 + 32) * 3], 40 * i) << "frame " << i << " from its own swap";
  }
  unsetenv("PSX_PRESENT_SHOT_BURST");
  present_test_reread_env();
}

// ---- Probe and ring ---------------------------------------------------------------------------------------------
TEST_F(PresentPaths, ProbeRecordsTheCentrePixel) {
  // Switched on through the environment, so it needs the re-read as well; the record then carries
  // the window colour, compared here with the frame's plain colour.
  setenv("PSX_GL_PRESENT_PROBE", "1", 1);
  present_test_reread_env();
  std::vector<uint32_t> px(16 * 16, argb(10, 200, 30));
  present_cpu(px, 16, 16, 0);
  const PresentRecord r = last_record();
  EXPECT_EQ((std::vector<int>{r.win_rgb[0], r.win_rgb[1], r.win_rgb[2]}), (std::vector<int>{10, 200, 30}));
  EXPECT_EQ((std::vector<int>{r.src[2], r.src[3]}), (std::vector<int>{16, 16}));
  unsetenv("PSX_GL_PRESENT_PROBE");
  present_test_reread_env();
  PresentRecord old{};
  // The ring's total is also the next free number, so asking for it must be refused.
  EXPECT_EQ(gl_renderer_pres_get(gl_renderer_pres_total(), &old), 0) << "not written yet";
}

// ---- On-screen display -----------------------------------------------------------------------------------------
TEST_F(PresentPaths, DisplayImagesScaleWithTheWindowHeight) {
  struct {
    // The factor grows with the window height and stops at 8, which is why 5000 rows give no more
    // than 4320.
    int wh, k;
  } cases[] = {{720, 1}, {1080, 2}, {4320, 8}, {5000, 8}};
  const uint32_t red = argb(255, 0, 0);
  pres::g_img[0] = {std::vector<uint32_t>(4 * 2, red), 4, 2, 1};
  for (auto c : cases) {
    WINDOW(256, c.wh);
    gl_renderer_present_blank();
    // Margin and image grow together. At 1080 rows k is 2: the margin is 16 and the 4 x 2 image
    // covers columns 16 to 23 and rows 16 to 19. The checks take two opposite corners and the
    // pixels just outside.
    const int m = 8 * c.k, w = 4 * c.k, h = 2 * c.k;
    EXPECT_EQ(at(m, m), rgba_of(red)) << c.wh;
    EXPECT_EQ(at(m + w - 1, m + h - 1), rgba_of(red)) << c.wh;
    EXPECT_EQ(at(m - 1, m), 0xFF000000u) << c.wh;
    EXPECT_EQ(at(m + w, m + h - 1), 0xFF000000u) << c.wh;
    EXPECT_EQ(at(m, m + h), 0xFF000000u) << c.wh;
  }
  // A volume image taller than the window sits at the margin from the top, right-aligned.
  pres::g_img[0] = {};
  pres::g_img[1] = {std::vector<uint32_t>(2 * 800, red), 2, 800, 1};
  WINDOW(256, 720);
  gl_renderer_present_blank();
  // At 720 rows the factor is 1, so the two columns are 246 and 247, leaving 8 black at the right.
  // The 800 rows start at row 8 and are cut at row 719; centring them would have pushed the top
  // out of the window.
  EXPECT_EQ(at(256 - 8 - 2, 8), rgba_of(red));
  EXPECT_EQ(at(256 - 8 - 2, 7), 0xFF000000u);
  EXPECT_EQ(at(256 - 8, 8), 0xFF000000u);
  EXPECT_EQ(at(256 - 8 - 1, 719), rgba_of(red)) << "clipped at the bottom edge";
}

// ---- Dynamic resolution -----------------------------------------------------------------------------------------
TEST_F(PresentPaths, PendingResolutionStepIsAppliedAfterAPresent) {
  // Scale 2 leaves room for a step down. The step is requested by setting the pending scale
  // directly, and one present must both show its frame and then switch the renderer to scale 1.
  ASSERT_EQ(gl_test_renderer_restart(2), 1) << gl_test_log();
  ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 2);
  s_dyn_pending = 1;
  gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
  EXPECT_EQ(s_dyn_pending, 0);
  EXPECT_EQ(s_hr_scale, 1) << "the step ran at the present's tail";
  gl_renderer_set_dynamic_resolution(0);
  s_dyn_on = 0;
  ASSERT_EQ(gl_test_renderer_restart(1), 1);
}

// ---- Fill ledger and held frames ---------------------------------------------------------------------------------
// The pixels of one pass kind in the published ledger (every target), and the number of entries outside the title's
// own drawing.
uint64_t fill_of(const nlohmann::json& j, const std::string& pass) {
  uint64_t n = 0;
  for (const auto& e : j["passes"])
    if (e["pass"] == pass) n += e["pixels"].get<uint64_t>();
  return n;
}

nlohmann::json fill_json() {
  char buf[4096];
  const int n = gl_renderer_fill_json(buf, sizeof buf);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, int(sizeof buf));
  // The renderer writes the members without the surrounding braces, so they are added here. The
  // length check above makes sure the text was not cut short before it is parsed.
  return nlohmann::json::parse(std::string("{") + buf + "}");
}

// A guest frame that changed its whole 320 x 240 display, shown twice (the second present measures a frame that
// the first one's set-up does not muddle).
void present_changed_frame(int filter) {
  for (int i = 0; i < 2; ++i) {
    // Marked before both presents, because the first one clears the tiles it shows and the second
    // would otherwise have nothing new.
    present_dirty_rect(0, 0, 319, 239, 1);
    gl_renderer_present_vram(0, 0, 320, 240, filter, 0);
  }
}

TEST_F(PresentPaths, ADefaultFrameDrawsItsDisplayAreaAndOneWindowPass) {
  struct Case {
    const char* name;
    int scale;
    bool window_mode;
    int ww, wh;
    bool whole_vram_stencil;  // a mask-stencil rebuild of the whole surface in the frame (the real rebuild)
  } cases[] = {
      {"scale 1 into 1280x960", 1, false, 1280, 960, false},
      {"scale 2 into 1280x960", 2, false, 1280, 960, false},
      {"scale 4 into 1280x960", 4, false, 1280, 960, false},
      {"scale 2 in window mode", 2, true, 1280, 960, false},
      {"scale 1 into 1280x720: the margins cleared, not the window", 1, false, 1280, 720, false},
      {"a whole-VRAM pass in the frame is counted", 1, false, 1280, 960, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(pres::renderer_at(c.scale, c.window_mode), 1) << gl_test_log();
    ASSERT_TRUE(window(c.ww, c.wh));
    gl_renderer_invalidate_present();
    present_changed_frame(1);
    if (c.whole_vram_stencil) {
      // The frame a present shows collects every pass since the previous swap.
      s_stencil_valid = 0;
      rebuild_mask_stencils();
      present_dirty_rect(0, 0, 319, 239, 1);
      gl_renderer_present_vram(0, 0, 320, 240, 1, 0);
    }
    const nlohmann::json j = fill_json();
    const int S = c.scale;
    // Works out the 4:3 picture without asking present_fit. For 1280 x 720, 960 rows would not
    // fit, so the height is 720 and the width 960; the margins to clear are 1280 * 720 - 960 * 720
    // = 230400 pixels.
    const int fit_h = c.ww * 3 / 4 > c.wh ? c.wh : c.ww * 3 / 4, fit_w = fit_h == c.wh ? c.wh * 4 / 3 : c.ww;
    EXPECT_EQ(j["window"], nlohmann::json::array({c.ww, c.wh}));
    EXPECT_EQ(j["display"], nlohmann::json::array({320, 240}));
    EXPECT_EQ(fill_of(j, "compose"), uint64_t(fit_w) * fit_h) << j.dump();
    EXPECT_EQ(fill_of(j, "hold"), uint64_t(320 * S) * (240 * S)) << "the displayed texels, not the window";
    EXPECT_EQ(fill_of(j, "clear"), uint64_t(c.ww) * c.wh - uint64_t(fit_w) * fit_h) << "only the margins";
    // The budget is the displayed texels plus one window. At scale 1 into 1280 x 960 that is 76800
    // + 1228800 = 1305600, which the 3 * 1024 * 512 = 1572864 stencil pixels exceed by themselves.
    EXPECT_EQ(j["budget"].get<uint64_t>(), uint64_t(320 * S) * (240 * S) + uint64_t(c.ww) * c.wh);
    if (c.whole_vram_stencil) {
      EXPECT_EQ(fill_of(j, "stencil"), 3ull * 1024 * 512) << "copy, clear and stencil pass over the surface";
      EXPECT_GT(j["overhead"].get<uint64_t>(), j["budget"].get<uint64_t>()) << j.dump();
    } else {
      EXPECT_LE(j["overhead"].get<uint64_t>(), j["budget"].get<uint64_t>()) << j.dump();
    }
  }
  ASSERT_EQ(gl_test_renderer_restart(1), 1);
}

// A held frame shown again is the window image its present drew, even after the guest drew over the displayed
// area, whatever the scale, filter, window or effect; with post effects on it is the window copy.
TEST_F(PresentPaths, HeldFrameIsThePresentedPictureAgain) {
  struct Case {
    const char* name;
    int scale, filter, ww, wh;
    bool window_mode, scanlines, fxaa;
    int hold_kind;
  } cases[] = {
      {"scale 1, linear", 1, 1, 1280, 960, false, false, false, 3},
      {"scale 1, nearest", 1, 0, 1280, 960, false, false, false, 3},
      {"scale 4 shrunk into 640x480 (area resolve)", 4, 1, 640, 480, false, false, false, 3},
      {"scale 2 in window mode", 2, 1, 1280, 960, true, false, false, 3},
      {"scanlines, 16:9 window", 1, 1, 1280, 720, false, true, false, 3},
      {"post anti-aliasing: the window copy", 1, 1, 1280, 960, false, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(pres::renderer_at(c.scale, c.window_mode), 1) << gl_test_log();
    ASSERT_TRUE(window(c.ww, c.wh));
    gl_renderer_set_scanlines(c.scanlines ? 1 : 0, 0.6f);
    gl_renderer_set_post_aa(c.fxaa ? 1 : 0);
    gl_renderer_invalidate_present();
    // A picture with detail in every texel of the displayed area and beyond it.
    const int S = c.scale;
    std::vector<uint32_t> px;
    // Presents once before the upload, so that in window mode the window's own texture exists and
    // can be found below.
    present_changed_frame(c.filter);
    GLuint tex = s_hr_tex;
    // Covers 330 x 250 units, slightly more than the 320 x 240 displayed, so that samples taken at
    // or past the edge also meet detail.
    int tw = 330 * S;
    if (c.window_mode) {
      ASSERT_GT(s_hiw_n, 0);
      tex = s_hiw_t[0].tex;
      tw = (s_hiw_t[0].x1 - s_hiw_t[0].x0) * S;
    }
    px.resize(size_t(tw) * (250 * S));
    // Multiplying the index by a large odd number scatters the colours, so neighbouring texels
    // differ and a shift or a second filtering would show. Alpha is forced to opaque.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2654435761u) | 0xFF000000u;
    pres::upload(tex, 0, 0, tw, 250 * S, px);
    present_dirty_rect(0, 0, 319, 239, 1);
    gl_renderer_present_vram(0, 0, 320, 240, c.filter, 0);
    // Has to be a copy, because showing the held frame swaps again and the hook overwrites
    // s_window.
    const std::vector<uint32_t> shown = s_window;
    EXPECT_EQ(s_hold_kind, c.hold_kind);
    // Replaces the source with green. A hold that drew from the surface again would show green
    // instead of the picture.
    pres::upload(tex, 0, 0, tw, 250 * S, std::vector<uint32_t>(px.size(), 0xFF00FF00u));  // the guest draws on
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_TRUE(s_window == shown) << "the held frame differs from the presented one";
  }
  gl_renderer_set_post_aa(0);
  ASSERT_EQ(gl_test_renderer_restart(1), 1);
}

// The plain program (every effect off) and the full present program with effects that change nothing (scanlines of
// strength 0, gamma 1) draw the same bytes.
TEST_F(PresentPaths, PlainProgramDrawsTheFullProgramsPicture) {
  WINDOW(1280, 960);
  std::vector<uint32_t> px(size_t(320) * 240);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(i * 2246822519u) | 0xFF000000u;
  pres::upload(s_hr_tex, 0, 0, 320, 240, px);
  for (int filter : {0, 1}) {
    gl_renderer_set_scanlines(0, 0.0f);
    present_dirty_rect(0, 0, 319, 239, 1);
    gl_renderer_present_vram(0, 0, 320, 240, filter, 0);
    const std::vector<uint32_t> plain = s_window;
    // Strength 0 multiplies by 1, so the picture must not change, but the effect being on selects
    // the full program. Marking the area again keeps this present from being skipped, which would
    // compare the plain picture with itself.
    gl_renderer_set_scanlines(1, 0.0f);
    present_dirty_rect(0, 0, 319, 239, 1);
    gl_renderer_present_vram(0, 0, 320, 240, filter, 0);
    EXPECT_TRUE(s_window == plain) << "filter " << filter;
  }
  gl_renderer_set_scanlines(0, 0.5f);
}

// ---- Settings without a context -----------------------------------------------------------------------------
TEST(PresentSettings, BezelWithoutContext) {
  // Stands outside the fixture because it needs the renderer down. Setting an image must fail and
  // store nothing, while removing one succeeds, as there is nothing to release.
  gl_test_renderer_down();
  const uint8_t px[4] = {1, 2, 3, 255};
  EXPECT_EQ(gl_renderer_set_bezel(px, 1, 1), 0);
  EXPECT_EQ(gl_renderer_has_bezel(), 0);
  EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
  EXPECT_EQ(gl_renderer_present_hold_last(), 0);
  gl_renderer_present_blank();  // no context: nothing happens
}

}  // namespace
