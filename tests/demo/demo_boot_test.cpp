// The demo title booted by our kernel from its own disc in this process, with a frame limit on SYSTEM.CNF's boot
// line: the TTY, the picture's fixed pixels, the save on the card and the tone; the ways it can run (compiled and
// interpreted title, compiled and interpreted kernel, either scheduler, kernel bless off, BIOS event emulation asked
// for) against each other; pad 1 pressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "config/game_config.h"
#include "core/bios_hle.h"
#include "core/idle_skip.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "psx_helpers.h"
#include "psx_safe_point_slow.h"
#include "core/psx_sched.h"
#include "demo_fixture.h"
#include "demo_layout.h"
#include "demo_pose.h"
#include "gte_reference.h"
#include "host/screenshot_fixture.h"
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
    if (!spec.compiled_title) {
      EXPECT_GT(run.boot.interpreted, ref.boot.interpreted + 1000000u) << "the title ran in the interpreter";
    }
  }
}

// Every scene booted with the device event check on (each device's stored next event set against its distance
// function at every service): whatever a scene drives (the pad and the card, MDEC and XA streaming, CD audio, the
// overlays' loads, the menu), no device moves its next event without saying so.
TEST(DemoBoot, EverySceneKeepsItsStoredDeviceEventsExact) {
  fs::path dir = tovrik_test_dir();
  psx_devices_event_check_set(1);
  for (const char* scene : {"", "scene=1 ", "scene=2 ", "scene=3 ", "scene=4 ", "scene=5 "}) {
    SCOPED_TRACE(*scene ? scene : "the default boot");
    const uint64_t before = psx_devices_event_check_failures();
    RunSpec spec;
    spec.disc = make_disc(system_cnf_with(std::string(scene) + "frames=30"));
    spec.cards = dir / "cards";
    DemoRun run = run_demo(spec);
    EXPECT_EQ(run.boot.exit, Tovrik::GuestExit::Returned) << run.boot.error << run.tty;
    EXPECT_TRUE(run.has_line("demo: done")) << run.tty;
    EXPECT_EQ(psx_devices_event_check_failures(), before) << "the messages on standard error name the device";
  }
  psx_devices_event_check_set(-1);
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
  // The intro is 60 vertical blanks, but what follows it (the boot file's load, the title's reads and its card save)
  // is timed by the drive and the card in cycles, not frames: begun at another phase of the frame behind the
  // shorter boot, it may end across one vertical blank more.
  EXPECT_GE(intro.boot.vblanks, skipped.boot.vblanks + 59) << intro.boot.vblanks << " against " << skipped.boot.vblanks;
}

// Idle skip as game.toml asks for it (the front end's wiring: the switches, the bus's store tracker and host writer,
// the store-counter sites): the vertical-blank wait is skipped at the loop the file names, many times, and the run
// prints and draws what it does without.
TEST(DemoBoot, IdleSkipTakesTheNamedVblankWaitAndChangesNothing) {
  fs::path dir = tovrik_test_dir();
  RunSpec spec;
  spec.disc = make_disc(system_cnf_with("frames=60"));
  spec.cards = dir / "cards";
  DemoRun plain = run_demo(spec);
  ASSERT_EQ(plain.boot.exit, Tovrik::GuestExit::Returned) << plain.tty;

  const TovrikV4::GameConfig cfg = TovrikV4::load_game_config(TOVRIK_DEMO_TOML);
  const std::vector<uint32_t>& sites = cfg.runtime.idle_skip_store_counter_sites;
  ASSERT_EQ(sites.size(), 1u);
  g_idle_skip_enabled = cfg.runtime.idle_skip ? 1 : 0;
  g_idle_skip_ext = cfg.runtime.idle_skip_store_counters ? 1 : 0;
  psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_IDLE_SKIP, g_idle_skip_enabled != 0);
  psx_idle_skip_set_host_writer(psx_host_write_word);
  psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
  psx_idle_skip_set_store_counter_sites(sites.data(), int(sites.size()));
  g_idle_skip_count = 0;
  DemoRun skipped = run_demo(spec);
  const uint64_t skips = g_idle_skip_count;
  const uint32_t last_pc = g_idle_skip_last_pc;
  g_idle_skip_enabled = 0;
  g_idle_skip_ext = 0;
  psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_IDLE_SKIP, false);
  psx_idle_skip_set_store_counter_sites(nullptr, 0);
  psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);

  ASSERT_EQ(skipped.boot.exit, Tovrik::GuestExit::Returned) << skipped.tty;
  EXPECT_GE(skips, 30u) << "about one skip a frame";
  EXPECT_EQ(last_pc, sites[0]);
  EXPECT_EQ(skipped.tty, plain.tty);
  EXPECT_EQ(skipped.vram_hash, plain.vram_hash);
}

// The menu scene ("scene=4"): the player changes the colour, moves to SAVE and presses Cross, and the state goes to
// the card as bu00:BATVRK-00001MENU (the card file as the card format and tests/input/mcd_tool.py want it). The next
// boot on that card loads the state: its line says what the save said, and its picture is the one the first run
// left. tovrik-game shows it alike. With the card file deleted the menu starts fresh; with the save's state
// damaged, too, and it says so.
TEST(DemoBoot, MenuSaveIsLoadedOnTheNextBoot) {
  fs::path dir = tovrik_test_dir();
  RunSpec spec;
  spec.disc = make_disc(system_cnf_with("scene=4 frames=300"));
  spec.cards = dir / "cards";
  // Each press held for four vertical blanks, then released: Right (colour 1), Down, Down (SAVE), Cross.
  const std::vector<std::pair<int, uint16_t>> keys = {{200, 0xFFDF}, {210, 0xFFBF}, {220, 0xFFBF}, {230, 0xBFFF}};
  for (const auto& p : keys) {
    spec.presses.push_back(p);
    spec.presses.push_back({p.first + 4, 0xFFFF});
  }
  DemoRun saved = run_demo(spec);
  ASSERT_EQ(saved.boot.exit, Tovrik::GuestExit::Returned) << saved.tty;
  const std::vector<std::string> menu = [&] {
    std::vector<std::string> m;
    for (const std::string& l : saved.demo_lines())
      if (l.rfind("demo: menu ", 0) == 0) m.push_back(l);
    return m;
  }();
  EXPECT_EQ(joined(menu), joined({"demo: menu fresh colour=0 speed=1 cursor=0 saves=0", "demo: menu colour 1",
                                  "demo: menu cursor 1", "demo: menu cursor 2",
                                  "demo: menu saved colour=1 speed=1 cursor=2 saves=1"}))
      << saved.tty;

  const fs::path card = spec.cards / "card1.mcd";
  std::string log;
  PlatRunResult v = plat_run({PYTHON3, std::string(TOVRIK_SOURCE_DIR) + "/tests/input/mcd_tool.py", "verify",
                              card.string()},
                             PlatSpawnOptions{}, [&](std::string_view l) { (log += l) += '\n'; }, nullptr, 30000);
  EXPECT_EQ(v.exit_code, 0u) << log;
  std::vector<uint8_t> bytes = read_file(card);
  ASSERT_EQ(bytes.size(), 131072u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[128 + 0x0A])), "BATVRK-00001MENU");

  RunSpec again = spec;
  again.presses.clear();
  again.keep_cards = true;
  DemoRun loaded = run_demo(again);
  ASSERT_EQ(loaded.boot.exit, Tovrik::GuestExit::Returned) << loaded.tty;
  EXPECT_TRUE(loaded.has_line("demo: menu loaded colour=1 speed=1 cursor=2 saves=1")) << loaded.tty;
  EXPECT_EQ(loaded.vram_hash, saved.vram_hash) << "the loaded state's picture is the saved one's";

  // tovrik-game on the same card, with the software renderer: the same line, and the displayed picture is the
  // frame buffer the first run left.
  const fs::path shot = dir / "menu.png";
  std::string out;
  const fs::path short_cue = make_disc_in(spec.disc.parent_path(), "short", system_cnf_with("scene=4 frames=60"));
  PlatRunResult g = plat_run({TOVRIK_GAME, "--game", TOVRIK_DEMO_TOML, "--disc", short_cue.string(), "--headless",
                              "--renderer", "software", "--memcard-dir", spec.cards.string(), "--screenshot",
                              shot.string()},
                             PlatSpawnOptions{}, [&](std::string_view l) { (out += l) += '\n'; }, nullptr, 60000);
  ASSERT_EQ(g.exit_code, 0u) << out;
  EXPECT_NE(out.find("tty: demo: menu loaded colour=1 speed=1 cursor=2 saves=1"), std::string::npos) << out;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
  ASSERT_TRUE(host_test::decode_host_png(shot, &w, &h, &rgb, &why)) << why;
  ASSERT_EQ(w, DEMO_SCREEN_W);
  ASSERT_EQ(h, DEMO_SCREEN_H);
  int differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      const uint16_t c = uint16_t(p[0] >> 3 | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
      differ += c != (saved.pixel(x, DEMO_BUFFER_Y0 + y) & 0x7FFF);
    }
  EXPECT_EQ(differ, 0) << "pixels of tovrik-game's picture that differ from the saved run's frame buffer";

  // The save's colour damaged in block 1 (the state follows the 512 bytes of header and icon): not loaded.
  bytes[64 * 128 + 0x200 + 8] ^= 0x02;
  std::ofstream(card, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  DemoRun damaged = run_demo(again);
  EXPECT_TRUE(damaged.has_line("demo: menu save unreadable, fresh colour=0 speed=1 cursor=0 saves=0")) << damaged.tty;

  fs::remove(card);
  DemoRun fresh = run_demo(again);
  ASSERT_EQ(fresh.boot.exit, Tovrik::GuestExit::Returned) << fresh.tty;
  EXPECT_TRUE(fresh.has_line("demo: menu fresh colour=0 speed=1 cursor=0 saves=0")) << fresh.tty;
  EXPECT_NE(fresh.vram_hash, saved.vram_hash);
}

namespace {

// The magnitude of frequency `hz` in the `n` samples at `s` (44100 Hz), by a single DFT bin under a Hann window
// (whose low side lobes keep the music's stronger tones out of a weak one's bin).
double magnitude_at(const int16_t* s, size_t n, double hz) {
  std::complex<double> acc = 0;
  const double w = -2.0 * M_PI * hz / 44100.0;
  for (size_t i = 0; i < n; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n - 1));
    acc += hann * double(s[i]) * std::polar(1.0, w * double(i));
  }
  return std::abs(acc) / double(n);
}

}  // namespace

// The music scene ("scene=3"): the CD-DA track is what the SPU plays, its spectrum peaking at the track's 440 Hz;
// the effect keyed every second sounds on after its own sample has ended (250 ms, then a short release), because
// the reverb unit echoes it: well above the floor at its pitch just before the next one.
TEST(DemoBoot, MusicScenePlaysTheTrackAndEchoesTheEffect) {
  fs::path dir = tovrik_test_dir();
  RunSpec spec;
  spec.disc = make_disc(system_cnf_with("scene=3 frames=420"));
  spec.cards = dir / "cards";
  DemoRun run = run_demo(spec);
  ASSERT_EQ(run.boot.exit, Tovrik::GuestExit::Returned) << run.boot.error << run.tty;
  EXPECT_TRUE(run.has_line("demo: music track 2 plays, the effect through the reverb")) << run.tty;

  size_t onset = 0;  // silence until the drive plays
  while (onset < run.left.size() && run.left[onset] == 0) ++onset;
  ASSERT_GE(run.left.size(), onset + 44100 * 4) << "too little sound, onset at " << onset;
  double bin = 0;
  const double hz = peak_hz(run.left.data() + onset + 22050, 8192, &bin);
  EXPECT_LE(std::fabs(hz - 440.0), bin) << "peak at " << hz << " Hz";

  // The effect's blips, found by their pitch in 10 ms steps: each onset, then 300-400 ms on (its sample and
  // release over) against 50 ms before the next blip.
  const size_t step = 441, win = 882;
  std::vector<double> level;
  for (size_t at = onset; at + win <= run.left.size(); at += step)
    level.push_back(magnitude_at(run.left.data() + at, win, 1250.0));
  int checked = 0;
  for (size_t i = 1; i + 100 < level.size(); ++i) {
    if (!(level[i] > 200.0 && level[i - 1] < level[i] * 0.5)) continue;  // a blip starts
    const double echo = (level[i + 30] + level[i + 35] + level[i + 40]) / 3.0;
    const double before = (level[i + 93] + level[i + 95]) / 2.0;
    const double floor = magnitude_at(run.left.data() + onset + (i + 35) * step, win, 1700.0);
    EXPECT_GT(echo, 5.0 * before) << "blip at step " << i << ": echo " << echo << ", before the next " << before;
    EXPECT_GT(echo, 10.0 * floor) << "blip at step " << i << ": echo " << echo << ", floor " << floor;
    ++checked;
    i += 90;
  }
  EXPECT_GE(checked, 3) << "the effect's blips";
}

namespace {

}  // namespace

// The movie scene ("scene=2"): its frames streamed from the disc through the MDEC are their source pictures, at
// PSNR >= 30 dB after the console's 15-bit conversion in the first half (the 15-bit display) and as 24-bit bytes
// in the second; the frame buffer shows the picture centred, and the second half is shown in the 24-bit mode. Its
// sound, interleaved XA-ADPCM, plays at its tone's pitch without a gap.
TEST(DemoBoot, MovieScenePicturesAreTheirSources) {
  struct Case {
    int frames;  // the run's length; its last picture is number (frames - 1) / 4
    bool depth24;
  };
  for (const Case c : {Case{41, false}, Case{161, true}}) {
    SCOPED_TRACE(c.frames);
    fs::path dir = tovrik_test_dir() / std::to_string(c.frames);
    fs::create_directories(dir);
    RunSpec spec;
    spec.disc = make_disc(system_cnf_with("scene=2 frames=" + std::to_string(c.frames)));
    spec.cards = dir / "cards";
    DemoRun run = run_demo(spec);
    ASSERT_EQ(run.boot.exit, Tovrik::GuestExit::Returned) << run.boot.error << run.tty;
    EXPECT_TRUE(run.has_line("demo: movie 160x128, 60 frames of 5 sectors")) << run.tty;
    EXPECT_EQ(run.has_line("demo: movie frame 30 on, 24-bit display"), c.depth24) << run.tty;
    const int k = (c.frames - 1) / 4;
    int w = 0, h = 0;
    const std::vector<uint8_t> src = movie_source(k, &w, &h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 128);
    // The last frame drawn: buffer (frames - 1) & 1, the picture at its centre.
    const int buffer_y = (c.frames - 1) & 1 ? 240 : 0;
    double err = 0, shown_err = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* s = &src[3 * (size_t(y) * size_t(w) + size_t(x))];
        uint8_t got[3], shown[3];
        if (c.depth24) {
          auto byte_at = [&](int vx, int vy, int i) {  // byte i of the 24-bit row starting at halfword vx
            const uint16_t hw = run.pixel(vx + i / 2, vy);
            return uint8_t(i & 1 ? hw >> 8 : hw);
          };
          for (int ch = 0; ch < 3; ++ch) {
            got[ch] = byte_at(480, 128 + y, 3 * x + ch);
            shown[ch] = byte_at(120, buffer_y + 56 + y, 3 * x + ch);
            err += double(got[ch] - s[ch]) * double(got[ch] - s[ch]);
          }
        } else {
          const uint16_t p = run.pixel(480 + x, y), q = run.pixel(80 + x, buffer_y + 56 + y);
          for (int ch = 0; ch < 3; ++ch) {
            got[ch] = uint8_t((p >> (5 * ch)) & 31), shown[ch] = uint8_t((q >> (5 * ch)) & 31);
            const double want = double(s[ch] >> 3);  // the console's 15-bit conversion of the source
            err += (double(got[ch]) - want) * (double(got[ch]) - want) * 64.0;
          }
        }
        for (int ch = 0; ch < 3; ++ch) shown_err += double(shown[ch] != got[ch]);
      }
    EXPECT_GE(psnr(err, size_t(w) * size_t(h) * 3), 30.0) << "picture " << k;
    EXPECT_EQ(shown_err, 0.0) << "the frame buffer's picture differs from the decoded one";
    if (c.frames < 161) continue;

    // The sound interleaved with the pictures, decoded by the drive into the SPU's CD input: at its tone's pitch,
    // and without the gaps a stream that lost its audio sectors (or read them only now and then) would leave.
    const size_t win = 441;  // 10 ms windows of the left output's mean level
    std::vector<double> level;
    for (size_t at = 0; at + win <= run.left.size(); at += win) {
      double sum = 0;
      for (size_t i = 0; i < win; ++i) sum += std::fabs(double(run.left[at + i]));
      level.push_back(sum / double(win));
    }
    size_t onset = 0;  // the first window of the movie's sound (the boot's own tone is far quieter)
    while (onset < level.size() && level[onset] < 2000.0) ++onset;
    ASSERT_GE(level.size(), onset + 200) << "less than 2 s of sound, onset at window " << onset;
    double bin = 0;
    const double hz = peak_hz(run.left.data() + (onset + 10) * win, 8192, &bin);
    EXPECT_LE(std::fabs(hz - DEMO_MOVIE_SOUND_HZ), bin) << "peak at " << hz << " Hz";
    std::vector<double> heard(level.begin() + ptrdiff_t(onset), level.begin() + ptrdiff_t(onset + 200));
    std::sort(heard.begin(), heard.end());
    EXPECT_GT(heard[100], 4000.0) << "the tone's median level";
    EXPECT_GT(heard[0], heard[100] * 0.5) << "a 10 ms window of the first 2 s nearly silent";
  }
}
