// The demo title booted by our kernel from its own disc in this process, with a frame limit on SYSTEM.CNF's boot
// line: the TTY, the picture's fixed pixels, the save on the card and the tone; the ways it can run (compiled and
// interpreted title, compiled and interpreted kernel, either scheduler, kernel bless off, BIOS event emulation asked
// for) against each other; pad 1 pressed.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios_hle.h"
#include "core/psx_sched.h"
#include "demo_fixture.h"
#include "demo_pose.h"
#include "gte_reference.h"
#include "platform/plat_process.h"
#include "support/test_tmp.h"

using namespace demo_test;

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string t;
  for (const std::string& l : lines) t += l + "\n";
  return t;
}

// The frequency (Hz) of the strongest DFT bin of the `n` samples at `s` (44100 Hz), and the bin width.
double peak_hz(const int16_t* s, size_t n, double* bin_hz) {
  *bin_hz = 44100.0 / double(n);
  double best = -1, best_hz = 0;
  for (size_t k = 1; k < n / 2; ++k) {
    std::complex<double> acc = 0;
    const double w = -2.0 * M_PI * double(k) / double(n);
    for (size_t i = 0; i < n; ++i) acc += double(s[i]) * std::polar(1.0, w * double(i));
    if (std::abs(acc) > best) {
      best = std::abs(acc);
      best_hz = double(k) * *bin_hz;
    }
  }
  return best_hz;
}

}  // namespace

// The reference itself, on the divider's corner cases: a quotient of one when H equals SZ3, the saturated
// quotient when H reaches twice SZ3, and the reciprocal table's ends.
TEST(DemoGteReference, DividerFollowsTheConsolesFormulas) {
  EXPECT_EQ(gte_ref::div_table(0), 0xFF);
  EXPECT_EQ(gte_ref::div_table(255), 0);
  EXPECT_EQ(gte_ref::div_table(256), 0);
  const struct {
    const char* name;
    uint16_t h;
    int16_t sx;
  } cases[] = {
      {"H = SZ3: F = 0x10000, SX = IR1 + OFX", 0x100, 37 + 160},
      {"H = 2 SZ3: F = 0x1FFFF", 0x200, int16_t(((37 * 0x1FFFF) >> 16) + 160)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gte_ref::Regs r;
    r.rt[0][0] = r.rt[1][1] = r.rt[2][2] = 0x1000;
    r.tr[2] = 0x100;
    r.h = c.h;
    r.ofx = 160 << 16;
    gte_ref::rtps(r, 37, 0, 0);
    EXPECT_EQ(r.sz[3], 0x100);
    EXPECT_EQ(r.sx[2], c.sx);
  }
}

// A disc boot of the demo with "frames=300" on SYSTEM.CNF's boot line: every line at its frame (the gte values of
// the host reference, the CRC-32 of data/TEX.BIN, the save read back), "demo: done" and the end of the run; the
// HUD and the clear colour at their places in both buffers; a card file valid as the card format requires, with
// the save in block 1; the tone's spectrum peaking at 1575 Hz.
TEST(DemoBoot, DiscBootRunsToItsFrameLimitWithEveryLine) {
  fs::path dir = tovrik_test_dir();
  RunSpec spec;
  spec.disc = make_disc(system_cnf_with("frames=300"));
  spec.cards = dir / "cards";
  DemoRun run = run_demo(spec);
  ASSERT_EQ(run.boot.exit, Tovrik::GuestExit::Returned) << run.boot.error << "\n" << run.tty;
  EXPECT_EQ(run.boot.gpr[2], 0u) << "the demo's result ends the boot";
  EXPECT_EQ(joined(run.demo_lines()),
            joined({expected_gte_line(), expected_crc_line(), kDemoCardLine, "demo: done"}))
      << run.tty;
  EXPECT_GE(run.boot.vblanks, 300u);

  const uint16_t hud = DEMO_RGB15(DEMO_HUD_R, DEMO_HUD_G, DEMO_HUD_B);
  const uint16_t clear = DEMO_RGB15(DEMO_CLEAR_R, DEMO_CLEAR_G, DEMO_CLEAR_B);
  for (int y0 : {DEMO_BUFFER_Y0, DEMO_BUFFER_Y1}) {
    SCOPED_TRACE("buffer at row " + std::to_string(y0));
    EXPECT_EQ(run.pixel(DEMO_HUD_X, y0 + DEMO_HUD_Y), hud);
    EXPECT_EQ(run.pixel(DEMO_HUD_X + DEMO_HUD_W - 1, y0 + DEMO_HUD_Y + DEMO_HUD_H - 1), hud);
    EXPECT_EQ(run.pixel(DEMO_HUD_X + DEMO_HUD_W, y0 + DEMO_HUD_Y), clear) << "the HUD ends where it should";
    EXPECT_EQ(run.pixel(310, y0 + 230), clear);
    EXPECT_EQ(run.pixel(2, y0 + 2), clear);
    EXPECT_NE(run.pixel(DEMO_SCREEN_W / 2, y0 + DEMO_SCREEN_H / 2), clear) << "the cube covers the centre";
  }
  EXPECT_EQ(run.pixel(DEMO_TEX_X, DEMO_TEX_Y), uint16_t(read_file(demo_source() / "data" / "TEX.BIN")[0] |
                                                          read_file(demo_source() / "data" / "TEX.BIN")[1] << 8))
      << "the texture in VRAM is the disc's";

  std::vector<uint8_t> card = read_file(spec.cards / "card1.mcd");
  ASSERT_EQ(card.size(), 131072u);
  EXPECT_EQ(card[0], 'M');
  EXPECT_EQ(card[1], 'C');
  for (int f = 0; f < 64; ++f) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= card[f * 128 + i];
    EXPECT_EQ(card[f * 128 + 127], x) << "checksum of frame " << f;
  }
  const uint8_t* dir1 = &card[128];
  EXPECT_EQ(dir1[0], 0x51) << "block 1 is a file's first block";
  EXPECT_EQ(dir1[4] | dir1[5] << 8 | dir1[6] << 16 | uint32_t(dir1[7]) << 24, 8192u);
  EXPECT_EQ(dir1[8], 0xFF);
  EXPECT_EQ(dir1[9], 0xFF) << "one block: no next";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(dir1 + 0x0A)), "BATVRK-00001DEMO");
  EXPECT_EQ(std::memcmp(&card[64 * 128], "SC\x11\x01", 4), 0) << "the save header opens block 1";
  for (int e = 2; e <= 15; ++e) EXPECT_EQ(card[e * 128], 0xA0) << "directory entry " << e << " stays free";

  size_t onset = 0;  // the tone starts once the kernel has loaded the demo
  while (onset < run.left.size() && run.left[onset] == 0) ++onset;
  ASSERT_GE(run.left.size(), onset + 1000 + 8192) << "too little sound, onset at " << onset;
  double bin = 0;
  const double hz = peak_hz(run.left.data() + onset + 1000, 8192, &bin);
  EXPECT_LE(std::fabs(hz - 1575.0), bin) << "peak at " << hz << " Hz";
}

// Booted from a disc with "frames=90", the demo ends at its frame 90 with the same TTY and the same VRAM whichever
// way the title and the kernel run.
TEST(DemoBoot, EveryWayOfRunningGivesTheSameTtyAndPicture) {
  fs::path dir = tovrik_test_dir();
  RunSpec base;
  base.disc = make_disc(system_cnf_with("frames=90"));
  base.cards = dir / "cards";

  DemoRun ref = run_demo(base);
  ASSERT_EQ(ref.boot.exit, Tovrik::GuestExit::Returned) << ref.boot.error << ref.tty;
  EXPECT_EQ(joined(ref.demo_lines()),
            joined({expected_gte_line(), expected_crc_line(), kDemoCardLine, "demo: done"}))
      << ref.tty;

  struct Case {
    const char* name;
    void (*apply)(RunSpec&);
    const char* env;
    int hle_scheduler;  // -1: the default
  } cases[] = {
      {"interpreted title", [](RunSpec& s) { s.compiled_title = false; }, nullptr, -1},
      {"interpreted kernel", [](RunSpec& s) { s.kernel = Tovrik::GuestKernel::Interpreted; }, nullptr, -1},
      {"kernel bless off", [](RunSpec&) {}, "PSX_KERNEL_BLESS=0", -1},
      {"BIOS event emulation asked for", [](RunSpec& s) { s.event_hle = true; }, nullptr, -1},
      {"host-fiber scheduler", [](RunSpec&) {}, nullptr, 0},
      {"deterministic TCB scheduler", [](RunSpec&) {}, nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSpec spec = base;
    c.apply(spec);
    if (c.env) putenv(const_cast<char*>(c.env));
    if (c.hle_scheduler >= 0) psx_hle_scheduler_set_default(c.hle_scheduler);
    DemoRun run = run_demo(spec);
    if (c.env) unsetenv("PSX_KERNEL_BLESS");
    if (c.hle_scheduler >= 0) psx_hle_scheduler_set_default(1);
    ASSERT_EQ(run.boot.exit, Tovrik::GuestExit::Returned) << run.boot.error;
    EXPECT_EQ(run.tty, ref.tty);
    EXPECT_EQ(run.vram_hash, ref.vram_hash) << "the final VRAM differs";
    if (!spec.compiled_title)
      EXPECT_GT(run.boot.interpreted, ref.boot.interpreted + 1000000u) << "the title ran in the interpreter";
  }
}

// The same disc booted from the CHD chdman makes of it runs alike: the same TTY, the same picture. (The disc is
// padded past the size below which this chdman writes a damaged hunk map.)
TEST(DemoBoot, ChdOfTheDiscBootsAlike) {
  fs::path dir = tovrik_test_dir();
  RunSpec spec;
  spec.disc = make_disc(system_cnf_with("frames=60"), 300 * 2048);
  spec.cards = dir / "cards";
  const fs::path chd = spec.disc.parent_path() / "test.chd";
  std::string log;
  PlatRunResult c = plat_run({"chdman", "createcd", "-f", "-i", spec.disc.string(), "-o", chd.string()},
                             PlatSpawnOptions{}, [&](std::string_view l) { (log += l) += '\n'; }, nullptr, 60000);
  ASSERT_EQ(c.exit_code, 0u) << log;
  DemoRun from_cue = run_demo(spec);
  spec.disc = chd;
  DemoRun from_chd = run_demo(spec);
  ASSERT_EQ(from_chd.boot.exit, Tovrik::GuestExit::Returned) << from_chd.boot.error << from_chd.tty;
  EXPECT_TRUE(from_chd.has_line(expected_crc_line())) << from_chd.tty;
  EXPECT_EQ(from_chd.tty, from_cue.tty);
  EXPECT_EQ(from_chd.vram_hash, from_cue.vram_hash);
}

// Pad 1's Down held from the 120th vertical blank: the demo prints the new button word and turns the cube, so the
// final picture differs from the run without.
TEST(DemoBoot, PadOneDownIsPrintedAndTurnsTheCube) {
  fs::path dir = tovrik_test_dir();
  RunSpec spec;
  spec.disc = make_disc(system_cnf_with("frames=150"));
  spec.cards = dir / "cards";
  DemoRun still = run_demo(spec);
  spec.press_vblank = 120;
  spec.press_buttons = 0xFFBF;
  DemoRun pressed = run_demo(spec);
  ASSERT_EQ(pressed.boot.exit, Tovrik::GuestExit::Returned) << pressed.tty;
  EXPECT_FALSE(still.has_line("demo: pad 0xFFBF")) << still.tty;
  EXPECT_TRUE(pressed.has_line("demo: pad 0xFFBF")) << pressed.tty;
  EXPECT_TRUE(pressed.has_line("demo: done"));
  EXPECT_NE(pressed.vram_hash, still.vram_hash);
}

// Boot skip leaves the shell's intro out: one call record says so (outcome 2, at the shell's entry) and the demo
// reaches its end at least the intro's 60 frames sooner; without it the intro runs and no such record is written.
TEST(DemoBoot, BootSkipLeavesTheIntroOut) {
  fs::path dir = tovrik_test_dir();
  RunSpec spec;
  spec.disc = make_disc(system_cnf_with("frames=30"));
  spec.cards = dir / "cards";
  spec.compiled_title = false;  // the title may start before the first vertical blank
  auto skips = []() {
    int n = 0;
    const uint64_t end = psx_hle_ring_seq();
    for (uint64_t q = end > PSX_HLE_RING_RECORDS ? end - PSX_HLE_RING_RECORDS : 0; q < end; ++q) {
      PsxHleCallRecord rec;
      if (psx_hle_ring_entry(q, &rec) && rec.outcome == 2) ++n;
    }
    return n;
  };
  DemoRun intro = run_demo(spec);
  ASSERT_EQ(intro.boot.exit, Tovrik::GuestExit::Returned) << intro.tty;
  EXPECT_EQ(skips(), 0);
  spec.boot_skip = true;
  DemoRun skipped = run_demo(spec);
  ASSERT_EQ(skipped.boot.exit, Tovrik::GuestExit::Returned) << skipped.tty;
  EXPECT_LT(psx_hle_ring_seq(), uint64_t(PSX_HLE_RING_RECORDS)) << "the ring still holds the whole run";
  EXPECT_EQ(skips(), 1);
  EXPECT_TRUE(skipped.has_line("demo: done"));
  EXPECT_GE(intro.boot.vblanks, skipped.boot.vblanks + 60) << intro.boot.vblanks << " against " << skipped.boot.vblanks;
}
