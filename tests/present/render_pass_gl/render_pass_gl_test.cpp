// The renderer's side of render passes on llvmpipe: begin refusals and backup reuse, availability of the four
// kinds, guest drawing inside committed passes captured into generation slots while every surface is put back,
// local views keeping their picture, leaks, expiry and the generation dumps.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "present/gl/png_read.h"
#include "core/psx_devices.h"
#include "platform/plat_time.h"
#include "present/blend.h"
#include "present/render_pass_internal.h"
#include "support/test_tmp.h"
#include "render_pass_gl_fixture.h"

using namespace rpgl;

namespace {

// At scale 2 this is a picture of 192 x 128. The rectangle lies on 16-texel tile borders and to
// the right of the blue corner the fixture fills, so its background is one even grey.
const Rect kPass{64, 32, 96, 64};

// A pass of a fresh plan at kPass: the generation opens and holds image 0.
int fresh_pass(RenderPassGl& t, Span& span, uint32_t phase) {
  // The capture size has to be in place before the generation opens, since the blending double
  // answers with whatever was set last.
  t.capture_size(kPass);
  render_pass_open_generation(1);
  const RenderPassRequest req{16, phase, uint16_t(kPass.x), uint16_t(kPass.y), uint16_t(kPass.w), uint16_t(kPass.h)};
  return render_transaction(&t.ctx, &req, run_span, &span, -1);
}

TEST_F(RenderPassGl, BeginChecksTheRectangleAndReusesBackupsWithinAPlan) {
  g_blend.capture_w = 30 * kScale;
  g_blend.capture_h = 16 * kScale;
  // Columns 1000 to 1029 run past the 1024 of VRAM. The next begin, at 994, ends exactly at 1024
  // and is accepted.
  EXPECT_EQ(gl_renderer_pass_begin(1000, 0, 30, 16, 1, 1, 0), 0);
  EXPECT_STREQ(gl_renderer_pass_begin_reason(), "rect_range");
  ASSERT_EQ(gl_renderer_pass_begin(994, 0, 30, 16, 1, 1, 0), 1);
  // Passes do not nest: while one is open, even a valid rectangle is refused, and the open pass
  // stays usable until its end.
  EXPECT_EQ(gl_renderer_pass_begin(0, 0, 8, 8, 1, 1, 0), 0);
  EXPECT_STREQ(gl_renderer_pass_begin_reason(), "gl_active");
  gl_renderer_pass_end(0, 0);

  // The second begin repeats the rectangle within the same plan, so it must count one reuse and
  // allocate no GL object.
  const uint64_t reused = gl_renderer_pass_backups_reused(), allocs = render_pass_gl_allocs;
  ASSERT_EQ(gl_renderer_pass_begin(994, 0, 30, 16, 0, 1, 1), 1);
  EXPECT_EQ(gl_renderer_pass_backups_reused(), reused + 1);
  EXPECT_EQ(render_pass_gl_allocs, allocs);
  gl_renderer_pass_end(0, 0);
}

TEST_F(RenderPassGl, APresentCropIsTheCapturedPictureAndMustLieInsideThePass) {
  s_present_crop_dx = 8;
  s_present_crop_dy = 4;
  s_present_crop_w = 64;
  s_present_crop_h = 48;
  // The capture size follows the crop, not the pass. The crop fits: 8 + 64 is within 96 columns
  // and 4 + 48 within 64 rows.
  g_blend.capture_w = 64 * kScale;
  g_blend.capture_h = 48 * kScale;
  const Snapshot before = snap(kPass);
  ASSERT_EQ(gl_renderer_pass_begin(kPass.x, kPass.y, kPass.w, kPass.h, 1, 1, 0), 1);
  // The fill covers columns 144 to 159 and rows 88 to 95, while the crop ends at column 136 and
  // row 84. A backup of the crop alone would leave these texels changed.
  glb_fill_rect(kPass.x + kPass.w - 16, kPass.y + kPass.h - 8, 16, 8, 0x7FFF);  // in the pass, past the crop
  gl_renderer_pass_end(0, 0);
  EXPECT_TRUE(snap(kPass) == before) << "the backups hold the whole rectangle, not the crop";
  const RenderPassGeneration& g = s_pgen[s_pgen_write];
  // The generation keeps both origins: the picture's, at 72 and 36, and the pass's own, at 64 and
  // 32.
  EXPECT_EQ(g.source_x, kPass.x + 8);
  EXPECT_EQ(g.source_y, kPass.y + 4);
  EXPECT_EQ(g.capture_w, 64 * kScale);
  EXPECT_EQ(g.x, kPass.x);
  s_present_crop_dx = 40;  // 40 + 64 runs past the pass's 96 columns
  EXPECT_EQ(gl_renderer_pass_begin(kPass.x, kPass.y, kPass.w, kPass.h, 1, 1, 0), 0);
  EXPECT_STREQ(gl_renderer_pass_begin_reason(), "present_crop");
  s_present_crop_dx = -1;
  EXPECT_EQ(gl_renderer_pass_begin(kPass.x, kPass.y, kPass.w, kPass.h, 1, 1, 0), 0);
  EXPECT_STREQ(gl_renderer_pass_begin_reason(), "present_crop");
}

TEST_F(RenderPassGl, AvailabilityOfTheFourKinds) {
  // Each row changes one condition and lists what the four queries then answer; 0 means available,
  // any other number is the reason for refusal. The setters capture nothing, which lets them
  // convert to plain function pointers.
  struct Case {
    const char* what;
    void (*set)();
    int pass, local_view, local_pair, stereo;
  };
  // Local views are available only in the dual VRAM row, which in turn refuses passes and stereo.
  // The three blending rows change the answer for passes alone, because the other kinds do not
  // depend on a source rate or a schedule.
  const Case cases[] = {
      {"plain", [] {}, 0, 2, 0, 0},
      {"dual VRAM", [] { s_cpu_auth_dual = 1; }, 2, 0, 0, 2},
      {"HD-native authority", [] { s_hd_native_authority = 1; }, 0, 2, 2, 2},
      {"refusal forced", [] { gl_renderer_pass_force_refuse(1); }, 2, 2, 2, 2},
      {"interpolation off", [] { g_blend.active = 0; }, 1, 2, 0, 0},
      {"no source rate", [] { g_blend.source_hz = 0; }, 1, 2, 0, 0},
      {"schedule not valid", [] { g_blend.schedule = 0; }, 6, 2, 0, 0},
      {"widescreen width", [] { g_wide_w = 428; }, 0, 2, 0, 2},
      {"24-bit display", [] { s_depth24_skip_up = 1; }, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(gl_renderer_pass_unavailable(), c.pass) << c.what;
    EXPECT_EQ(gl_renderer_local_view_unavailable(), c.local_view) << c.what;
    EXPECT_EQ(gl_renderer_local_pair_unavailable(), c.local_pair) << c.what;
    EXPECT_EQ(gl_renderer_stereo_unavailable(), c.stereo) << c.what;
    // Every condition is put back after its row, so that rows do not add up.
    s_cpu_auth_dual = s_hd_native_authority = s_depth24_skip_up = 0;
    g_wide_w = 0;
    g_blend = BlendDouble{};
    gl_renderer_pass_force_refuse(0);
  }
}

// The switch is read once per process: a child run of this program reads it set.
TEST(RenderPassGlChild, ForcedRefusal) {
  // In an ordinary run of the whole program the variable is absent and the test skips itself. It
  // does not use the RenderPassGl fixture, whose SetUp calls gl_renderer_pass_force_refuse(0);
  // here the refusal has to come from the environment.
  if (!std::getenv("TOVRIK_RP_CHILD")) GTEST_SKIP() << "run by RenderPassGl.RefusalForcedFromTheEnvironmentIsLogged";
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  ASSERT_EQ(gl_test_renderer_up(kScale), 1) << gl_test_log();
  // Asking three times lets the parent see that the message is printed once per process and not
  // once per query.
  EXPECT_EQ(gl_renderer_local_pair_unavailable(), 2);
  EXPECT_EQ(gl_renderer_stereo_unavailable(), 2);
  EXPECT_EQ(gl_renderer_pass_unavailable(), 2);
}

// Starts this same executable again with the switch in its environment, reads what it prints until
// it exits, and looks for the message.
TEST_F(RenderPassGl, RefusalForcedFromTheEnvironmentIsLogged) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's standard output goes into the pipe and its standard error is discarded, so the
  // message is found only if it is written to standard output.
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=RenderPassGlChild.ForcedRefusal";
  char* argv[] = {self.data(), filter.data(), nullptr};
  // The child's environment is built from nothing: the two switches, plus the few variables its
  // video driver and sanitizers may need, each only if set here.
  std::vector<std::string> env_s{"TOVRIK_RP_CHILD=1", "PSX_RENDER_PASS_REFUSE=1"};
  for (const char* k : {"SDL_VIDEODRIVER", "PATH", "LSAN_OPTIONS", "ASAN_OPTIONS"})
    if (const char* v = std::getenv(k)) env_s.push_back(std::string(k) + "=" + v);
  std::vector<char*> envp;
  // The pointers refer to the strings inside env_s, so nothing may be added to that vector from
  // here until the spawn.
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's copy of the write end must be closed first, or the read loop below would never
  // see the end of the pipe.
  close(fds[1]);
  std::string err;
  char buf[256];
  // Reading to the end comes before waitpid: a child that filled the pipe would block and never
  // exit.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A skipped test also exits with 0, so the status alone does not prove that the child did its
  // work; the message does.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string line = "tovrik: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n";
  const size_t at = err.find(line);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "logged once";
}

TEST_F(RenderPassGl, GuestDrawingInACommittedPassBecomesAnImageAndVramIsPutBack) {
  const Snapshot before = snap(kPass);
  const Rect drawn{kPass.x + 8, kPass.y + 8, 32, 16};
  // guest_rect writes the instructions into guest RAM and returns the address after them, which
  // makes the span exactly the drawing code: eleven instructions, 44 bytes.
  Span span{kCode, guest_rect(drawn, 0x0000FF)};
  ASSERT_EQ(fresh_pass(*this, span, 20000), 1);
  EXPECT_EQ(span.calls, 1);
  EXPECT_TRUE(snap(kPass) == before);
  EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);

  ASSERT_GE(s_pgen_write, 0);
  const RenderPassGeneration& g = s_pgen[s_pgen_write];
  // Two images: the frame as it stood, at phase 0, and the picture of the pass.
  ASSERT_EQ(g.count, 2u);
  EXPECT_EQ(g.phases[0], 0u);
  EXPECT_EQ(g.phases[1], 20000u);
  const int cw = g.capture_w, ch = g.capture_h;
  const auto img0 = texture_rgb(s_pgen_tex[s_pgen_write][0], cw, ch);
  const auto img1 = texture_rgb(s_pgen_tex[s_pgen_write][1], cw, ch);
  // Image rows top first: the drawn rectangle starts 8 texels into the pass on both axes.
  const size_t inside = (size_t(12 * kScale) * cw + size_t(12 * kScale)) * 3;
  // The probe lies 12 texels into the pass on both axes, inside the drawn area of 8 to 39 by 8 to
  // 23. At scale 2 that is row 24, column 24 of a picture 192 wide, so byte (24 * 192 + 24) * 3 =
  // 13896, the red channel.
  EXPECT_GE(img1[inside], 0xF0);
  EXPECT_LT(img1[inside + 1], 0x10);
  // Image 0 has no rectangle, so the probe shows the same even grey as the corner.
  EXPECT_EQ(img0[inside], img0[0]);
  EXPECT_EQ(img1[0], img0[0]) << "outside the drawn rectangle the image is the frame as it stood";
}

TEST_F(RenderPassGl, PhasesKeepTheirOrderAndPhaseZeroCapturesNothing) {
  Span none{kCode, guest_rect(kPass, 0x00FF00)};
  none.keep = 1;
  // The later phase is captured first, so the pass at 20000 has to be inserted before it and not
  // appended.
  ASSERT_EQ(fresh_pass(*this, none, 40000), 1);
  const Snapshot before = snap(kPass);
  // These passes begin directly, without fresh_pass, because that would open a new generation
  // instead of adding to this one.
  ASSERT_EQ(gl_renderer_pass_begin(kPass.x, kPass.y, kPass.w, kPass.h, 0, 1, 0), 1);
  glb_fill_rect(kPass.x, kPass.y, 16, 16, 0x7FFF);
  gl_renderer_pass_end(20000, 1);
  ASSERT_EQ(gl_renderer_pass_begin(kPass.x, kPass.y, kPass.w, kPass.h, 0, 1, 0), 1);
  glb_fill_rect(kPass.x, kPass.y, 16, 16, 0x7FFF);
  // Phase 0 is the frame itself, already held as image 0. Even a committed end adds no image, yet
  // the surfaces are still restored.
  gl_renderer_pass_end(0, 1);
  EXPECT_TRUE(snap(kPass) == before);
  const RenderPassGeneration& g = s_pgen[s_pgen_write];
  ASSERT_EQ(g.count, 3u);
  EXPECT_EQ(g.phases[0], 0u);
  EXPECT_EQ(g.phases[1], 20000u);
  EXPECT_EQ(g.phases[2], 40000u);
}

TEST_F(RenderPassGl, CommittedLocalViewKeepsItsColourAndMarksTiles) {
  // A local view is refused unless dual VRAM is on.
  s_cpu_auth_dual = 1;
  const Snapshot before = snap(kPass);
  // Cleared after the snapshot, so bits found set below come from the local view.
  std::memset(s_present_dirty, 0, sizeof s_present_dirty);
  ASSERT_EQ(gl_renderer_local_view_begin(kPass.x, kPass.y, kPass.w, kPass.h), 1);
  glb_fill_rect(kPass.x, kPass.y, kPass.w, kPass.h, 0x001F);
  ASSERT_EQ(gl_renderer_local_view_end(1), 1);
  const Snapshot after = snap(kPass);
  // Only the high-resolution surface keeps the drawing; raw VRAM and the CPU copy are put back
  // even on commit.
  EXPECT_EQ(after.raw, before.raw);
  EXPECT_EQ(after.cpu, before.cpu);
  EXPECT_NE(after.hr, before.hr);
  EXPECT_GE(after.hr[0], 0xF0);
  // Each row of tiles is one 64-bit mask with a bit per 16 texels. The first corner is row 2, bit
  // 4 and the last is row 5, bit 9 (95 / 16 and 159 / 16), so the marking must reach both ends of
  // the rectangle.
  EXPECT_TRUE(s_present_dirty[kPass.y / 16] & (1ull << (kPass.x / 16)));
  EXPECT_TRUE(s_present_dirty[(kPass.y + kPass.h - 1) / 16] & (1ull << ((kPass.x + kPass.w - 1) / 16)));
}

TEST_F(RenderPassGl, AWriteTheJournalCannotTakeIsALeak) {
  const Rect outside{304, 300, 704, 8};
  const Snapshot before = snap(outside);
  s_gl_max_dim = 1024;  // the journal's copy of 704 x 8 texels at scale 2 cannot be made
  // Command 0x02 is a VRAM fill, which the drawing area does not clip. Its position and width are
  // multiples of 16 (304 and 704), as the GPU fills in steps of 16 columns, so it touches exactly
  // this rectangle.
  Span span{kCode, guest_rect(outside, 0x0000FF, 0x02)};
  expect_leak([&] { return fresh_pass(*this, span, 20000); });
  s_gl_max_dim = 0;
  EXPECT_TRUE(snap(outside) == before);
}

TEST_F(RenderPassGl, PromotedGenerationsPresentExpireAndDumpOnce) {
  Span span{kCode, guest_rect({kPass.x, kPass.y, 16, 16}, 0x0000FF)};
  ASSERT_EQ(fresh_pass(*this, span, 20000), 1);
  const int slot = s_pgen_write;
  const auto dir = tovrik_test_dir();
  EXPECT_EQ(gl_renderer_pass_dump_arm(dir.c_str(), 1), 1);
  // Set by hand here, in place of the match that pass_gen_flip_arrived makes when a frame arrives.
  s_pgen_promote = slot;
  ASSERT_EQ(pass_gen_promote(1000, 1100), 1);
  EXPECT_EQ(s_pgen_cur, slot);

  const RenderPassGeneration& g = s_pgen[slot];
  for (uint32_t i = 0; i < g.count; i++) {
    char name[64];
    // The name carries the image's index and its phase, here g000_00_a00000.png and
    // g000_01_a20000.png.
    std::snprintf(name, sizeof name, "g000_%02u_a%05u.png", i, g.phases[i]);
    int w = 0, h = 0;
    const auto png = pres::decode_png((dir / name).string(), &w, &h);
    ASSERT_FALSE(png.empty()) << name;
    EXPECT_EQ(w, g.capture_w);
    EXPECT_EQ(png, texture_rgb(s_pgen_tex[slot][i], g.capture_w, g.capture_h)) << name;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);

  s_interp_source_path = kPresentWide;
  EXPECT_EQ(pass_gen_present(1000 + 50), 0) << "blending now takes its frames from the wide surface";
  s_interp_source_path = kPresentVram;
  EXPECT_EQ(pass_gen_present(1000 + 50), 1);
  EXPECT_EQ(g_blend.presents, 1);
  // Five windows after the start the generation is too old: the present is refused, the slot is
  // invalidated and the expiry counted.
  EXPECT_EQ(pass_gen_present(1000 + 5 * 100), 0);
  EXPECT_EQ(g.valid, 0);
  RenderPassGlDiag d;
  gl_renderer_pass_diag(&d);
  EXPECT_EQ(d.expired, 1u);

  // Disarmed after its one promotion: the next writes nothing.
  ASSERT_EQ(fresh_pass(*this, span, 20000), 1);
  s_pgen_promote = s_pgen_write;
  ASSERT_EQ(pass_gen_promote(2000, 2100), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

// Held between guest frames, a generation shows its frame at its first present and its pass (phase 0.5) from the
// middle of its window on, whenever the first present comes: a late one shows the frame, not the pass of its moment.
TEST_F(RenderPassGl, AGenerationShowsItsFrameFirstAndItsPassAfter) {
  g_blend.hold = 1;
  Span span{kCode, guest_rect({kPass.x, kPass.y, 16, 16}, 0x0000FF)};
  for (const double late : {0.0, 0.3, 0.499, 0.7}) {
    ASSERT_EQ(fresh_pass(*this, span, 32768), 1);
    const int slot = s_pgen_write;
    s_pgen_promote = slot;
    ASSERT_EQ(pass_gen_promote(1000, 1100), 1);
    ASSERT_EQ(pass_gen_present(1000 + late * 100), 1);
    EXPECT_EQ(g_blend.last_lo, s_pgen_tex[slot][0]) << "first present " << late << " of the window in";
    // The time is at least the middle of the window and at least half a window after the first
    // present. For 0.7 that is 1120, past the window's end at 1100, and the pass is still shown.
    ASSERT_EQ(pass_gen_present(std::max(1050.0, 1000 + late * 100 + 50)), 1);
    EXPECT_EQ(g_blend.last_lo, s_pgen_tex[slot][1]) << "the next, after a first " << late << " in";
  }
}

// A pass that ends past a present slot presents it at once, from the shown generation, but only inside that
// generation's own window: the slot at its end is the next guest frame's first, kept for that frame.
TEST_F(RenderPassGl, PresentsBetweenGuestFramesStopAtTheShownGenerationsEnd) {
  g_blend.hold = 1;
  // Both are globals that SetUp does not assign itself, so they are put back at the end for the
  // tests that follow.
  const FrameInterpolationSchedule kept = s_interp_schedule;
  const double source_hz = s_interp_source_hz;
  s_interp_source_hz = 60;
  // S is one guest frame in clock ticks and P one present interval, two presents to a frame.
  const double S = double(plat_perf_frequency()) / 60, P = S / 2;
  Span span{kCode, guest_rect({kPass.x, kPass.y, 16, 16}, 0x0000FF)};
  for (const uint32_t period : {1u, 2u}) {
    ASSERT_EQ(fresh_pass(*this, span, 32768), 1);
    const int slot = s_pgen_write;
    // Must precede the promotion, which takes the window's length from the period. The window
    // opens at start + P, so it ends at start + P + S for period 1 and at start + P + 2S for
    // period 2; the slot due at start + S + P is the end of the first and the middle of the
    // second.
    s_pgen[slot].period = period;
    // The interval that showed the generation (its frame at start + P, its pass at the end) lies long past; its
    // next slot, one present interval after its end, is due.
    const double start = double(plat_perf_counter()) - 100 * S;
    s_pgen_promote = slot;
    ASSERT_EQ(pass_gen_promote(start + P, start + P + S), 1);
    ASSERT_EQ(pass_gen_present(start + P), 1);
    ASSERT_EQ(pass_gen_present(start + S), 1);
    // The second value is the next slot; the service call has to leave it alone when it declines
    // to present.
    s_interp_schedule = FrameInterpolationSchedule{start + S, start + S + P, start, start + S, P, 0, 1};
    const int presents = g_blend.presents;
    const int shown = gl_renderer_pass_service_presents();
    if (period == 1) {
      EXPECT_EQ(shown, 0) << "the slot at the window's end belongs to the next frame";
      EXPECT_EQ(g_blend.presents, presents);
      EXPECT_EQ(s_interp_schedule.next_slot, start + S + P) << "and stays for it";
    } else {
      EXPECT_EQ(shown, 1) << "a window of two guest frames holds the slot";
      EXPECT_EQ(g_blend.last_lo, s_pgen_tex[slot][1]);
    }
  }
  s_interp_schedule = kept;
  s_interp_source_hz = source_hz;
}

TEST_F(RenderPassGl, TheArrivingFrameChoosesTheGenerationRenderedForIt) {
  const int cw = kPass.w * kScale, ch = kPass.h * kScale;
  struct Case {
    const char* what;
    // Without a shown flip the frame's origin must equal the pass's; with one it must differ,
    // since the pass was then drawn for the other buffer.
    int flip_shown, origin_x, origin_y, path, capture_w;
    int64_t cycles_later;  // guest clock at the frame, from the generation's opening
    bool chosen, kept;
  };
  const int64_t vblank = int64_t(g_psx_vblank_cycles);
  const Case cases[] = {
      {"drawn where the frame shows", 0, kPass.x, kPass.y, kPresentVram, cw, vblank, true, true},
      {"other origin", 0, kPass.x + 8, kPass.y, kPresentVram, cw, vblank, false, true},
      {"flip shown, other origin", 1, 0, 256, kPresentVram, cw, vblank, true, true},
      {"flip shown, same origin", 1, kPass.x, kPass.y, kPresentVram, cw, vblank, false, true},
      {"wide path", 0, kPass.x, kPass.y, kPresentWide, cw, vblank, false, true},
      {"other capture size", 0, kPass.x, kPass.y, kPresentVram, cw / 2, vblank, false, true},
      {"four periods on, still due", 0, kPass.x, kPass.y, kPresentVram, cw, 4 * vblank, true, true},
      {"past four periods", 0, kPass.x, kPass.y, kPresentVram, cw, 4 * vblank + 1, false, false},
      {"clock rewound", 0, kPass.x, kPass.y, kPresentVram, cw, -1, false, false},
  };
  Span span{kCode, guest_rect({kPass.x, kPass.y, 16, 16}, 0x0000FF)};
  for (const Case& c : cases) {
    // Rows that keep their generation leave it valid, so all are dropped before the next row.
    pass_gen_forget();
    gl_renderer_pass_set_flip_shown(c.flip_shown);
    // The clock is set before the generation opens, because its age is counted from that moment.
    // Four vblank periods is the last age kept, and one cycle more or a clock before the opening
    // drops it.
    psx_cycle_count = 1000000;
    ASSERT_EQ(fresh_pass(*this, span, 20000), 1) << c.what;
    const int slot = s_pgen_write;
    psx_cycle_count = uint64_t(1000000 + c.cycles_later);
    pass_gen_flip_arrived(c.origin_x, c.origin_y, c.path, c.capture_w, ch);
    // Not chosen and not kept are different outcomes: a mismatch in place, path or size leaves the
    // generation waiting for a later frame.
    EXPECT_EQ(s_pgen_promote, c.chosen ? slot : -1) << c.what;
    EXPECT_EQ(s_pgen[slot].valid, c.kept ? 1 : 0) << c.what;
  }
  gl_renderer_pass_set_flip_shown(0);
}

TEST_F(RenderPassGl, AFrameNoGenerationMatchesRetiresTheShownOneAndForgettingEmptiesAll) {
  Span span{kCode, guest_rect({kPass.x, kPass.y, 16, 16}, 0x0000FF)};
  const int cw = kPass.w * kScale, ch = kPass.h * kScale;
  ASSERT_EQ(fresh_pass(*this, span, 20000), 1);
  const int shown = s_pgen_write;
  // The first generation is matched by its own frame and becomes the shown one, while the second
  // below stays in its write slot.
  pass_gen_flip_arrived(kPass.x, kPass.y, kPresentVram, cw, ch);
  // The promotion's window is the plan period of the interval from start to end.
  ASSERT_EQ(pass_gen_promote(1000, 1100), 1);
  EXPECT_DOUBLE_EQ(s_pgen[shown].duration, 100.0);
  EXPECT_EQ(pass_gen_present(1050), 1);
  ASSERT_EQ(fresh_pass(*this, span, 20000), 1);
  const int written = s_pgen_write;
  // A new plan must not reuse the slot that is still being presented.
  ASSERT_NE(written, shown);

  RenderPassGlDiag d0, d1;
  gl_renderer_pass_diag(&d0);
  // One column off matches neither generation. The shown one belongs to a frame now past and is
  // retired, and the miss is counted once.
  pass_gen_flip_arrived(kPass.x + 1, kPass.y, kPresentVram, cw, ch);
  gl_renderer_pass_diag(&d1);
  EXPECT_EQ(s_pgen_promote, -1);
  EXPECT_EQ(s_pgen[shown].valid, 0);
  EXPECT_EQ(pass_gen_present(1060), 0);
  EXPECT_EQ(d1.unmatched, d0.unmatched + 1);
  EXPECT_EQ(s_pgen[written].valid, 1) << "a generation for a later frame stays";

  // The frame it was made for now arrives, which shows that the earlier mismatch left this
  // generation intact. It is then awaiting promotion when the history is dropped.
  pass_gen_flip_arrived(kPass.x, kPass.y, kPresentVram, cw, ch);
  ASSERT_EQ(s_pgen_promote, written);
  interp_forget_history();
  for (const RenderPassGeneration& g : s_pgen) EXPECT_EQ(g.valid, 0);
  EXPECT_EQ(s_pgen_promote, -1);
  EXPECT_EQ(pass_gen_promote(2000, 2100), 0);
  // This begin does not open a generation of its own, so it needs the one that was just forgotten.
  EXPECT_EQ(gl_renderer_pass_begin(kPass.x, kPass.y, kPass.w, kPass.h, 0, 1, 0), 0) << "no write slot is left";
  EXPECT_STREQ(gl_renderer_pass_begin_reason(), "generation_state");
}

TEST(RenderPassGlCaps, CapsAreSixtyFourBitAtScaleThirtyTwo) {
  // 1024 x 512 at scale 32: both products overflow 32 bits.
  EXPECT_EQ(render_pass_gen_cap(32 * 1024, 32 * 512), 0);
  EXPECT_EQ(render_pass_eye_fits(32, 1024, 512), 0);
  // The cap falls as the picture grows: 17 images at 640 x 480, but 2 at 4096 x 2048, where one
  // RGBA8 image takes 32 MiB. A cap of 0 leaves no room for any image.
  EXPECT_EQ(render_pass_gen_cap(640, 480), 17);
  EXPECT_EQ(render_pass_gen_cap(4096, 2048), 2);
  EXPECT_EQ(render_pass_eye_fits(4, 320, 240), 1);
}

}  // namespace
