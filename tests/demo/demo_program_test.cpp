// tovrik-game with the demo as its title, run as users run it: headless from a disc of the demo with "frames=300"
// on its boot line (the product's start-up: game.toml, the built-in BIOS, the text image guard, the cards), alike
// with the kernel's event functions emulated or not and under either thread scheduler; and "--exe TVRK_000.01
// --kernel", where the built-in BIOS's Exec starts the demo compiled into the program (or interpreted with
// --interpret) with the same TTY; "--disc CUE --kernel", where the kernel boots the disc, compiled and interpreted,
// with its VRAM dumped; without a disc the demo falls back to its stand-in texture, without cards it
// reports no card, and it runs on until the cycle budget ends it. Two copies started together on one program folder
// both play, and only one of them has the card file of port 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "demo_fixture.h"
#include "demo_layout.h"
#include "demo_pose.h"
#include "host/screenshot_fixture.h"
#include "input/memcard.h"
#include "platform/plat_process.h"
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <thread>
#include "support/test_tmp.h"

using namespace demo_test;

namespace {

struct GameRun {
  uint32_t status = 0;
  std::vector<std::string> demo;  // the demo's TTY lines, as the program echoes them whole on standard error
  std::string summary;            // the line that begins "exit="
  std::string all;
};

// `program` (the build's by default) with `args`, in `cwd` (the test's own folder when empty).
GameRun run_game(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 const std::string& program = TOVRIK_GAME, const fs::path& cwd = {}) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  GameRun r;
  PlatSpawnOptions opt;
  opt.env_set = env;
  opt.cwd = cwd;
  // Both streams come on one pipe: the raw TTY on standard output byte by byte, its echo on standard error a whole
  // line at a time ("tty: " and the line), which may land in the middle of a raw line.
  PlatRunResult res = plat_run(argv, opt, [&](std::string_view l) {
    std::string line(l);
    r.all += line + "\n";
    const size_t echo = line.find("tty: demo: ");
    if (echo != std::string::npos) r.demo.push_back(line.substr(echo + 5));
    if (line.rfind("exit=", 0) == 0) r.summary = line;
  }, nullptr, 60000);
  r.status = res.exit_code;
  return r;
}

bool has(const GameRun& r, const std::string& fragment) { return r.all.find(fragment) != std::string::npos; }

// A screenshot of the 320 x 240 picture as RGB words (0xRRGGBB), empty on failure.
std::vector<uint32_t> screenshot_rgb(const fs::path& png) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
  EXPECT_TRUE(host_test::decode_host_png(png, &w, &h, &rgb, &why)) << png << ": " << why;
  EXPECT_EQ(w, DEMO_SCREEN_W);
  EXPECT_EQ(h, DEMO_SCREEN_H);
  std::vector<uint32_t> out;
  if (w != DEMO_SCREEN_W || h != DEMO_SCREEN_H) return out;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.push_back(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return out;
}

// A 15-bit colour as the display shows it.
uint32_t shown15(uint16_t c) {
  auto ch = [](uint32_t c5) { return c5 << 3 | c5 >> 2; };
  return ch(c & 31u) << 16 | ch((c >> 5) & 31u) << 8 | ch((c >> 10) & 31u);
}

std::vector<std::string> exe_kernel_args() {
  return {"--exe", demo_exe().string(), "--kernel", "--max-cycles", std::to_string(60u * 564480u)};
}

}  // namespace

TEST(DemoProgram, HeadlessDiscBootRunsTheDemoToItsEnd) {
  fs::path dir = tovrik_test_dir();
  const fs::path cue = make_disc(system_cnf_with("frames=300"));
  const std::vector<std::string> want = {expected_gte_line(), expected_crc_line(), kDemoCardLine, "demo: done"};
  const struct {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"as configured", {}},
      {"kernel event functions emulated", {"PSX_BIOS_HLE=1"}},
      {"kernel event functions compiled", {"PSX_BIOS_HLE=0"}},
      {"host-fiber scheduler", {"PSX_HLE_SCHEDULER=0"}},
      {"deterministic TCB scheduler", {"PSX_HLE_SCHEDULER=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path cards = dir / "cards";
    fs::remove_all(cards);
    GameRun r = run_game({"--game", TOVRIK_DEMO_TOML, "--disc", cue.string(), "--headless",
                          "--memcard-dir", cards.string()},
                         c.env);
    EXPECT_EQ(r.status, 0u) << r.all;
    EXPECT_TRUE(has(r, "tovrik: text image guard armed (0x80010000..")) << r.all;
    EXPECT_EQ(r.demo, want) << r.all;
    std::vector<uint8_t> card = read_file(cards / "card1.mcd");
    ASSERT_EQ(card.size(), 131072u) << r.all;
    EXPECT_EQ(card[128], 0x51) << "the save's directory entry";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&card[128 + 0x0A])), "BATVRK-00001DEMO");
  }
}

TEST(DemoProgram, ExeThroughTheKernelRunsTheCompiledTitleLikeTheInterpreter) {
  GameRun compiled = run_game(exe_kernel_args());
  EXPECT_NE(compiled.summary.find("exit=cycle-limit"), std::string::npos) << compiled.all;
  EXPECT_NE(compiled.summary.find("code=compiled"), std::string::npos) << compiled.all;
  EXPECT_EQ(compiled.summary.find("compiled_dispatches=0 "), std::string::npos) << compiled.all;
  bool gte = false;
  for (const std::string& l : compiled.demo) gte |= l == expected_gte_line();
  EXPECT_TRUE(gte) << compiled.all;

  std::vector<std::string> args = exe_kernel_args();
  args.push_back("--interpret");
  GameRun interpreted = run_game(args);
  EXPECT_NE(interpreted.summary.find("code=interpreted"), std::string::npos) << interpreted.all;
  EXPECT_EQ(interpreted.demo, compiled.demo);
}

// "--disc CUE --kernel": the kernel boots the disc with "frames=90" on its boot line and the demo returns; its boot
// file runs as the compiled title, and alike with --interpret (everything of it interpreted) and --interpret-bios
// (the kernel interpreted too): the same TTY lines and, by --vram-dump, the same VRAM, with the HUD and the clear
// colour at their places in both buffers.
TEST(DemoProgram, KernelDiscBootDumpsTheSameVramCompiledAndInterpreted) {
  fs::path dir = tovrik_test_dir();
  const fs::path cue = make_disc(system_cnf_with("frames=90"));
  const struct {
    const char* name;
    std::vector<std::string> extra;
    const char* code;
  } cases[] = {
      {"compiled title", {}, "code=compiled"},
      {"--interpret", {"--interpret"}, "code=interpreted"},
      {"--interpret-bios", {"--interpret-bios"}, "code=compiled"},
  };
  std::vector<std::string> ref_lines;
  std::vector<uint8_t> ref_png;
  std::vector<uint64_t> interpreted;  // each run's count of interpreted instructions
  auto count_of = [](const std::string& summary) {
    const size_t at = summary.find(" interpreted=");
    return at == std::string::npos ? 0 : std::stoull(summary.substr(at + 13));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path png = dir / "vram.png";
    fs::remove(png);
    std::vector<std::string> args = {"--disc", cue.string(), "--kernel", "--vram-dump", png.string()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    GameRun r = run_game(args);
    ASSERT_EQ(r.status, 0u) << r.all;
    EXPECT_EQ(r.summary.rfind("exit=returned v0=0x00000000 ", 0), 0u) << r.all;
    EXPECT_NE(r.summary.find(c.code), std::string::npos) << r.all;
    interpreted.push_back(count_of(r.summary));
    ASSERT_GE(r.demo.size(), 3u) << r.all;
    EXPECT_EQ(r.demo.front(), expected_gte_line());
    EXPECT_EQ(r.demo[1], expected_crc_line());
    EXPECT_EQ(r.demo.back(), "demo: done");
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::string why;
    ASSERT_TRUE(host_test::decode_host_png(png, &w, &h, &rgb, &why)) << why;
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 512);
    auto px = [&](int x, int y) {
      const uint8_t* p = &rgb[(size_t(y) * 1024 + size_t(x)) * 3];
      return uint32_t(p[0] >> 3) | uint32_t(p[1] >> 3) << 5 | uint32_t(p[2] >> 3) << 10;
    };
    for (int y0 : {DEMO_BUFFER_Y0, DEMO_BUFFER_Y1}) {
      EXPECT_EQ(px(DEMO_HUD_X, y0 + DEMO_HUD_Y), DEMO_RGB15(DEMO_HUD_R, DEMO_HUD_G, DEMO_HUD_B)) << "row " << y0;
      EXPECT_EQ(px(2, y0 + 2), DEMO_RGB15(DEMO_CLEAR_R, DEMO_CLEAR_G, DEMO_CLEAR_B)) << "row " << y0;
    }
    if (ref_png.empty()) {
      ref_lines = r.demo;
      ref_png = read_file(png);
    } else {
      EXPECT_EQ(r.demo, ref_lines);
      EXPECT_TRUE(read_file(png) == ref_png) << "the final VRAM differs";
    }
  }
  ASSERT_EQ(interpreted.size(), 3u);
  EXPECT_LT(interpreted[0] * 4, interpreted[1]) << "the boot file ran compiled";
  EXPECT_LT(interpreted[0] * 4, interpreted[2]) << "--interpret-bios interprets the kernel";
}

// Kernel disc boots the program cannot run: one line saying why, status 2 for a bad command line, 1 for a disc
// that is not there.
TEST(DemoProgram, BadKernelDiscBootsAreRefused) {
  const std::string missing = (tovrik_test_dir() / "none.cue").string();
  const struct {
    std::vector<std::string> args;
    uint32_t status;
    const char* says;
  } cases[] = {
      {{"--kernel"}, 2u, "nothing to run"},
      {{"--kernel", "--disc", missing, "--exe", demo_exe().string()}, 2u, "give --exe or --disc, not both"},
      {{"--kernel", "--disc"}, 2u, "--disc needs a file"},
      {{"--kernel", "--disc", missing}, 1u, "cannot open the disc image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    GameRun r = run_game(c.args);
    EXPECT_EQ(r.status, c.status) << r.all;
    EXPECT_TRUE(has(r, c.says)) << r.all;
    EXPECT_TRUE(r.summary.empty()) << r.all;
  }
}

// The cube scene's picture as the demo leaves it at its frame 120 ("scene=1 frames=120" on the boot line, the
// screenshot written when the title ends): the ships the title draws with the rectangle flip bits are not
// mirrored, since the console ignores those bits (they walk the sheet's texels forward from the u the title gave), and the title's glyph pixels are the font texture's colours
// wherever its texels are opaque; with either renderer.
TEST(DemoProgram, CubeSceneIgnoresTheFlipBitsAndDrawsTheFontsGlyphs) {
  fs::path dir = tovrik_test_dir();
  const fs::path cue = make_disc(system_cnf_with("scene=1 frames=120"));
  for (const char* renderer : {"opengl", "software"}) {
    SCOPED_TRACE(renderer);
    const fs::path shot = dir / (std::string(renderer) + ".png");
    GameRun r = run_game({"--game", TOVRIK_DEMO_TOML, "--disc", cue.string(), "--headless",
                          "--renderer", renderer, "--memcard-dir", (dir / "cards").string(), "--screenshot",
                          shot.string()});
    ASSERT_EQ(r.status, 0u) << r.all;
    ASSERT_TRUE(has(r, "demo: done")) << r.all;
    const std::vector<uint32_t> px = screenshot_rgb(shot);
    ASSERT_FALSE(px.empty());
    auto at = [&](int x, int y) { return px[size_t(y) * DEMO_SCREEN_W + size_t(x)]; };

    const int n = DEMO_SPRITE_SIZE;
    int x_mismatch = 0, y_mismatch = 0, mirror_differs = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const uint32_t plain = at(DEMO_SHIP_PLAIN_X + i, DEMO_SHIP_Y + j);
        x_mismatch += at(DEMO_SHIP_XFLIP_X + n - 1 - i, DEMO_SHIP_Y + j) != plain;
        y_mismatch += at(DEMO_SHIP_YFLIP_X + i, DEMO_SHIP_Y + n - 1 - j) != plain;
        mirror_differs += at(DEMO_SHIP_XFLIP_X + i, DEMO_SHIP_Y + j) != plain;
      }
    EXPECT_GT(x_mismatch, n * n / 4) << "the x flip bit is ignored: no mirrored ship";
    EXPECT_GT(y_mismatch, n * n / 4) << "the y flip bit is ignored: no mirrored ship";
    EXPECT_GT(mirror_differs, 0);

    const std::vector<uint8_t> font = read_file(demo_stage() / "DATA" / "FONT.BIN");
    ASSERT_EQ(font.size(), size_t(DEMO_FONT_BYTES));
    auto clut = [&](int k) {
      return uint16_t(font[DEMO_FONT_TEXEL_BYTES + 2 * k] | font[DEMO_FONT_TEXEL_BYTES + 2 * k + 1] << 8);
    };
    int opaque = 0, wrong = 0;
    const std::string title = DEMO_TITLE_TEXT;
    for (size_t k = 0; k < title.size(); ++k) {
      const int g = title[k] - DEMO_FONT_FIRST;
      for (int ty = 0; ty < DEMO_FONT_GLYPH; ++ty)
        for (int tx = 0; tx < DEMO_FONT_GLYPH; ++tx) {
          const int u = g % 16 * DEMO_FONT_GLYPH + tx, v = g / 16 * DEMO_FONT_GLYPH + ty;
          const uint8_t b = font[size_t(v) * DEMO_FONT_TEXELS_W / 2 + size_t(u) / 2];
          const int index = u & 1 ? b >> 4 : b & 15;
          if (!index) continue;
          ++opaque;
          const uint32_t got = at(DEMO_TITLE_X + int(k) * DEMO_FONT_GLYPH + tx, DEMO_TITLE_Y + ty);
          if (got != shown15(clut(index)) && wrong++ < 5)
            ADD_FAILURE() << "glyph '" << title[k] << "' texel (" << tx << "," << ty << "): 0x" << std::hex << got
                          << ", the font has 0x" << shown15(clut(index));
        }
    }
    EXPECT_GT(opaque, 150) << "the title's glyphs have texels to compare";
    EXPECT_EQ(wrong, 0);
  }
}

// The movie scene as tovrik-game shows it, with either renderer: the screenshot at the run's end ("scene=2
// frames=M") holds the last movie picture centred, at PSNR >= 30 dB against its source picture, in the 15-bit
// display (picture 10) and the 24-bit one (picture 40).
TEST(DemoProgram, MovieSceneScreenshotsShowTheSourcePictures) {
  struct Case {
    int frames;  // the last picture is number (frames - 1) / 4
    bool depth24;
  };
  fs::path dir = tovrik_test_dir();
  for (const Case c : {Case{41, false}, Case{161, true}}) {
    const fs::path cue = make_disc(system_cnf_with("scene=2 frames=" + std::to_string(c.frames)));
    int w = 0, h = 0;
    const std::vector<uint8_t> src = movie_source((c.frames - 1) / 4, &w, &h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 128);
    for (const char* renderer : {"opengl", "software"}) {
      SCOPED_TRACE(std::string(renderer) + " frames=" + std::to_string(c.frames));
      const fs::path shot = dir / (std::string(renderer) + std::to_string(c.frames) + ".png");
      GameRun r = run_game({"--game", TOVRIK_DEMO_TOML, "--disc", cue.string(), "--headless",
                            "--renderer", renderer, "--memcard-dir", (dir / "cards").string(), "--screenshot",
                            shot.string()});
      ASSERT_EQ(r.status, 0u) << r.all;
      ASSERT_TRUE(has(r, "demo: done")) << r.all;
      const std::vector<uint32_t> px = screenshot_rgb(shot);
      ASSERT_FALSE(px.empty());
      double err = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t got = px[size_t(56 + y) * DEMO_SCREEN_W + size_t(80 + x)];
          const uint8_t* s = &src[3 * (size_t(y) * size_t(w) + size_t(x))];
          const uint32_t want =
              c.depth24 ? uint32_t(s[0]) << 16 | s[1] << 8 | s[2]
                        : shown15(uint16_t(s[0] >> 3 | (s[1] >> 3) << 5 | (s[2] >> 3) << 10));
          for (int sh = 16; sh >= 0; sh -= 8) {
            const double d = double((got >> sh) & 255u) - double((want >> sh) & 255u);
            err += d * d;
          }
        }
      EXPECT_GE(psnr(err, size_t(w) * size_t(h) * 3), 30.0);
    }
  }
}

// The music and overlay scenes as tovrik-game shows them (software renderer, the screenshot written when the title
// ends at "scene=N frames=M"): each screenshot is, pixel for pixel, the frame buffer the same boot line leaves in
// the in-process run, and a drawn picture of many colours, not a title card or a cleared screen; the overlay scene
// past its turn, so with the second overlay's drawing.
TEST(DemoProgram, MusicAndOverlayScenesShowWhatTheyDrew) {
  const struct {
    int scene, frames;
    const char* line;  // a line the run prints
  } cases[] = {
      {3, 150, "demo: music track 2 plays, the effect through the reverb"},
      {5, 300, "demo: overlay B loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("scene " + std::to_string(c.scene));
    const fs::path dir = tovrik_test_dir();
    const fs::path cue = make_disc(system_cnf_with("scene=" + std::to_string(c.scene) +
                                                   " frames=" + std::to_string(c.frames)));
    RunSpec spec;
    spec.disc = cue;
    spec.cards = dir / "inproc_cards";
    const DemoRun run = run_demo(spec);
    ASSERT_EQ(run.boot.exit, Tovrik::GuestExit::Returned) << run.boot.error << run.tty;
    const fs::path shot = dir / "shot.png";
    GameRun r = run_game({"--game", TOVRIK_DEMO_TOML, "--disc", cue.string(), "--headless", "--renderer", "software",
                          "--memcard-dir", (dir / "cards").string(), "--screenshot", shot.string()});
    ASSERT_EQ(r.status, 0u) << r.all;
    ASSERT_TRUE(has(r, "demo: done")) << r.all;
    EXPECT_TRUE(has(r, c.line)) << r.all;
    const std::vector<uint32_t> px = screenshot_rgb(shot);
    ASSERT_FALSE(px.empty());
    const int y0 = (c.frames - 1) & 1 ? 240 : 0;  // the buffer of the last frame drawn
    int differ = 0;
    std::vector<uint32_t> colours;
    for (int y = 0; y < DEMO_SCREEN_H; ++y)
      for (int x = 0; x < DEMO_SCREEN_W; ++x) {
        const uint32_t got = px[size_t(y) * DEMO_SCREEN_W + size_t(x)];
        differ += got != shown15(run.pixel(x, y0 + y) & 0x7FFF);
        if (colours.size() < 64 && std::find(colours.begin(), colours.end(), got) == colours.end())
          colours.push_back(got);
      }
    EXPECT_EQ(differ, 0) << "pixels of tovrik-game's picture that are not the in-process run's";
    EXPECT_GE(colours.size(), 16u) << "colours in the picture";
  }
}

// A disc whose boot file is no PS-X EXE: the kernel says so and boots nothing, and the run ends with status 1 (the
// boot's end otherwise looks like a program that returned 0), in the game session and in the kernel's own boot.
TEST(DemoProgram, ABootFileThatCannotRunEndsWithStatus1) {
  const fs::path dir = tovrik_test_dir();
  const fs::path cue = make_disc(system_cnf_with(""), 0, "not a program\n");
  const std::string kernel_line = "kernel: cdrom:\\TVRK_000.01;1 is not a PS-X EXE";
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"game session",
       {"--game", TOVRIK_DEMO_TOML, "--disc", cue.string(), "--headless", "--memcard-dir", (dir / "cards").string()},
       "tovrik: the BIOS could not start the disc's program; exiting."},
      {"--disc --kernel", {"--disc", cue.string(), "--kernel"}, "tovrik: the kernel could not start the program of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameRun r = run_game(c.args);
    EXPECT_EQ(r.status, 1u) << r.all;
    EXPECT_TRUE(has(r, kernel_line)) << r.all;
    EXPECT_TRUE(has(r, c.says)) << r.all;
    EXPECT_FALSE(has(r, "execution completed")) << r.all;
  }
}

// --screenshot writes what the renderer drew: with the OpenGL renderer and the bundled HD Textures mod on a
// Beetle-style pack that replaces the demo's texture by one of a colour the demo never shows (named by the
// texture's CRC-32, which the demo prints, and 00000000 for a 15-bit texture's palette), the replacement shows in
// it, in the display's 15-bit colour; the software renderer draws no replacement. The program runs as a copy with
// its own mods folder and BIOS.
TEST(DemoProgram, ScreenshotShowsTheHdTexturesTheRendererDrew) {
  const fs::path dir = tovrik_test_dir();
  const fs::path build = fs::path(TOVRIK_GAME).parent_path();
  const char* package = "psx.enhancement.hd-textures";
  fs::create_directories(dir / "bios");
  fs::create_directories(dir / "mods" / "bundled");
  fs::create_directories(dir / "pack");
  fs::copy_file(TOVRIK_GAME, dir / "tovrik-game");
  fs::copy_file(build / "bios" / "openbios.bin", dir / "bios" / "openbios.bin");
  fs::copy(build / "mods" / "bundled" / package, dir / "mods" / "bundled" / package, fs::copy_options::recursive);
  std::ofstream(dir / "mods" / "state.toml") << "format_version = 2\n\n[[feature]]\npackage_id = \"" << package
                                             << "\"\nid = \"hd-textures\"\nenabled = true\n[feature.resources]\n"
                                             << "\"pack\" = \"" << (dir / "pack").string() << "\"\n";
  const std::vector<uint8_t> tex = read_file(demo_source() / "data" / "TEX.BIN");
  char name[32];
  std::snprintf(name, sizeof name, "%08x-00000000.png", unsigned(crc32(0, tex.data(), uInt(tex.size()))));
  std::vector<uint8_t> fill;
  for (int i = 0; i < 128 * 128; ++i) fill.insert(fill.end(), {0x08, 0xF8, 0x80});
  const uint8_t shown[3] = {0x08, 0xFF, 0x84};  // each channel's 5-bit level k widened to (k << 3) | (k >> 2)
  const std::vector<uint8_t> png = host_test::encode_rgb_png(128, 128, fill);
  std::ofstream(dir / "pack" / name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                               std::streamsize(png.size()));
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool replaced;
  } cases[] = {
      {"opengl", {"--headless-opengl"}, true},
      {"software", {"--headless", "--renderer", "software"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__)
    // What Mesa's llvmpipe keeps until exit reads as leaks from unnamed frames under LeakSanitizer; the OpenGL
    // pictures are the release build's to check, the software run still checks the program's memory.
    if (c.replaced) continue;
#endif
    std::vector<std::string> args = {"--game", TOVRIK_DEMO_TOML, "--disc", TOVRIK_DEMO_CUE, "--frames", "120",
                                     "--screenshot", "shot.png", "--memcard-dir", (dir / "cards").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    fs::remove(dir / "shot.png");
    GameRun r = run_game(args, {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}, (dir / "tovrik-game").string(),
                         dir);
    ASSERT_EQ(r.status, 0u) << r.all;
    ASSERT_TRUE(has(r, "tovrik: texture pack '" + (dir / "pack").string() + "': 1 replacements")) << r.all;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::string why;
    ASSERT_TRUE(host_test::decode_host_png(dir / "shot.png", &w, &h, &rgb, &why)) << why;
    int replaced = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) replaced += std::equal(shown, shown + 3, rgb.begin() + ptrdiff_t(i));
    if (c.replaced)
      EXPECT_GT(replaced, 1000) << "pixels of the replacement";
    else
      EXPECT_EQ(replaced, 0);
  }
}

// The card folder as players leave it, played headless through a save: a card1.mcd that links to a card elsewhere
// keeps its link and the card it points at holds the save; a card1.mcd.lock that links to a file of the player's is
// never followed (the file stays byte for byte) and port 1 plays empty, named; a lock another program holds whose
// file reads -1 is held all the same; a card1.mcd linked to card2.mcd binds that file once, to port 1.
TEST(DemoProgram, CardFilesBehindLinksAndLocksThatAreNotTheGames) {
  const fs::path cue = make_disc(system_cnf_with("frames=300"));
  const std::string notes = "my notes: 15610 is not a pid\n";
  std::vector<uint8_t> blank(MEMCARD_BYTES);
  memcard_format(blank.data());
  auto write = [](const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; };
  const std::string blank_text(blank.begin(), blank.end());
  auto holds_save = [](const std::vector<uint8_t>& c) {
    return c.size() == 131072 && c[128] == 0x51 &&
           std::string(reinterpret_cast<const char*>(&c[128 + 0x0A])) == "BATVRK-00001DEMO";
  };
  const struct {
    const char* name;
    bool save_in_port1;
    const char* line;  // what the program says about it
  } cases[] = {
      {"card1.mcd links to a card elsewhere", true, "links to"},
      {"card1.mcd.lock links to the player's notes", false, "card1.mcd.lock is not a regular file (a symbolic link)"},
      {"a lock another program holds reads -1", false, "card1.mcd is in use by another program"},
      {"card1.mcd links to card2.mcd", true, "card2.mcd is already in slot 1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = tovrik_test_dir() / ("case" + std::to_string(n++)), cards = dir / "cards",
                   outside = dir / "outside";
    fs::create_directories(cards);
    fs::create_directories(outside);
    write(outside / "notes.txt", notes);
    int held = -1;
    switch (n) {
      case 1:
        write(outside / "real.mcd", blank_text);
        fs::create_symlink("../outside/real.mcd", cards / "card1.mcd");
        break;
      case 2:
        write(cards / "card1.mcd", blank_text);
        fs::create_symlink(outside / "notes.txt", cards / "card1.mcd.lock");
        break;
      case 3:
        write(cards / "card1.mcd", blank_text);
        held = ::open((cards / "card1.mcd.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        ASSERT_EQ(::write(held, "-1\n", 3), 3);
        break;
      case 4:
        write(cards / "card2.mcd", blank_text);
        fs::create_symlink("card2.mcd", cards / "card1.mcd");
        break;
    }
    GameRun r = run_game({"--game", TOVRIK_DEMO_TOML, "--disc", cue.string(), "--headless", "--memcard-dir",
                          cards.string()});
    if (held >= 0) ::close(held);
    EXPECT_EQ(r.status, 0u) << r.all;
    EXPECT_TRUE(has(r, c.line)) << r.all;
    const std::vector<std::string> card_line = {c.save_in_port1 ? kDemoCardLine : "demo: no card in port 1"};
    EXPECT_NE(std::search(r.demo.begin(), r.demo.end(), card_line.begin(), card_line.end()), r.demo.end()) << r.all;
    const std::vector<uint8_t> kept = read_file(outside / "notes.txt");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), notes) << "the player's file is byte for byte as it was";
    switch (n) {
      case 1:
        EXPECT_TRUE(fs::is_symlink(cards / "card1.mcd")) << "the link stays a link";
        EXPECT_TRUE(holds_save(read_file(outside / "real.mcd"))) << "the card it points at holds the save";
        break;
      case 2:
        EXPECT_TRUE(fs::is_symlink(cards / "card1.mcd.lock"));
        [[fallthrough]];
      case 3:
        EXPECT_EQ(read_file(cards / "card1.mcd"), blank) << "the card port 1 left alone";
        break;
      case 4:
        EXPECT_TRUE(fs::is_symlink(cards / "card1.mcd"));
        EXPECT_TRUE(holds_save(read_file(cards / "card2.mcd"))) << "port 1's save reached the one file";
        break;
    }
  }
}

// Two copies started at once on one program folder, as a player starting the game twice does: both start (their
// mods' commits do not trip over one temporary state file), both play on, and card1.mcd belongs to one of them, the
// other naming the holder and playing with that port empty; a signal then ends each with status 0.
TEST(DemoProgram, TwoCopiesStartedTogetherBothPlayAndShareNoCard) {
  const fs::path dir = tovrik_test_dir();
  const fs::path build = fs::path(TOVRIK_GAME).parent_path();
  fs::create_directories(dir / "bios");
  fs::create_directories(dir / "mods");
  fs::copy_file(TOVRIK_GAME, dir / "tovrik-game");
  fs::copy_file(build / "bios" / "openbios.bin", dir / "bios" / "openbios.bin");
  std::ofstream(dir / "mods" / "state.toml") << "format_version = 2\n";
  struct Copy {
    PlatProcess* p = nullptr;
    std::string out;
    bool ended = false;
    uint32_t status = 0;
  } copies[2];
  PlatSpawnOptions opt;
  opt.cwd = dir;
  opt.stdin_null = true;
  opt.env_set = {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"};
  const std::vector<std::string> argv = {(dir / "tovrik-game").string(), "--game", TOVRIK_DEMO_TOML, "--disc",
                                         TOVRIK_DEMO_CUE, "--headless", "--memcard-dir", (dir / "cards").string()};
  std::string err;
  for (Copy& c : copies) ASSERT_TRUE((c.p = plat_process_start(argv, opt, &err))) << err;
  // Until each has read its card (or found none) and played on past it, or ended.
  auto played = [](const Copy& c) { return c.ended || c.out.find(" bytes back ") != std::string::npos; };
  for (int ms = 0; ms < 120000 && !(played(copies[0]) && played(copies[1])); ms += 20) {
    for (Copy& c : copies) {
      char buf[4096];
      int n = 0;
      while (!c.ended && (n = plat_process_read(c.p, buf, sizeof buf, 0)) > 0) c.out.append(buf, size_t(n));
      if (n == 0) c.ended = true;  // the end of its output: it ended
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (Copy& c : copies) {
    if (!c.ended) ::kill(plat_process_pid(c.p), SIGTERM);
    char buf[4096];
    for (int n; (n = plat_process_read(c.p, buf, sizeof buf, 30000)) > 0;) c.out.append(buf, size_t(n));
    c.status = plat_process_wait(c.p, 30000);
  }
  const std::string card1 = (dir / "cards" / "card1.mcd").string();
  int refused = 0;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE("copy " + std::to_string(i + 1));
    const std::string other = std::to_string(plat_process_pid(copies[1 - i].p));
    EXPECT_FALSE(copies[i].ended) << "it stopped before the signal\n" << copies[i].out;
    EXPECT_EQ(copies[i].status, 0u) << copies[i].out;
    EXPECT_EQ(copies[i].out.find("cannot launch"), std::string::npos) << copies[i].out;
    if (copies[i].out.find("memory card 1: " + card1 + " is in use by process " + other) != std::string::npos) {
      ++refused;
      EXPECT_NE(copies[i].out.find("tty: demo: no card in port 1"), std::string::npos) << copies[i].out;
    }
  }
  EXPECT_EQ(refused, 1) << copies[0].out << "\n----\n" << copies[1].out;
  for (Copy& c : copies) plat_process_free(c.p);
}
