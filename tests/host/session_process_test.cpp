// The game session as users run it: the test build (its built-in BIOS the tests' session ROM, installed as
// bios/openbios.bin beside the copied program) and the product build (its own kernel) started as child processes,
// headless, offscreen and in a window; the run's refusals; the exit trace; the environment's savestate slot.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "host/process_fixture.h"
#include "host/screenshot_fixture.h"
#include "host/startup_fixture.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

// Neither a display nor a video driver: the run must not need either.
const std::vector<std::string> kNoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="};

// The test build installed with the session ROM as its bundled BIOS.
fs::path install_session_build(const ScratchTree& t, const fs::path& folder = "") {
  const fs::path game = t.install(folder, TOVRIK_SESSION_GAME);
  fs::create_directories(game.parent_path() / "bios");
  fs::copy_file(TOVRIK_SESSION_ROM, game.parent_path() / "bios" / "openbios.bin");
  return game;
}

std::string hex8(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

// A one-track test disc plus a second track whose file is empty: readable for the launch check, not mountable.
fs::path write_disc_with_empty_audio(const fs::path& dir) {
  const fs::path cue = write_test_disc(dir, "Broken");
  write_file(dir / "Broken (Track 2).bin", "");
  write_file(cue, "FILE \"Broken.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                  "FILE \"Broken (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  return cue;
}

}  // namespace

TEST(HostSessionProcess, BiosBootsFromTheResetVectorAndLeavesTheExitTrace) {
  ScratchTree t;
  const fs::path game = install_session_build(t);
  ChildRun r = run(game, {"--headless"}, t.root(), kNoDisplay);
  ASSERT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("tovrik runtime: loading BIOS from " + (t.root() / "bios" / "openbios.bin").string() + "\n"))
      << r.text();
  EXPECT_TRUE(r.has("tovrik: headless frontend enabled")) << r.text();
  EXPECT_TRUE(r.has("tovrik runtime: executing from PC=0xBFC00000")) << r.text();
  EXPECT_TRUE(r.has("tovrik runtime: execution completed, PC=0x00000000")) << r.text();
  EXPECT_TRUE(r.has("tovrik runtime: [slice diag] slice_fired=")) << r.text();

  const std::string text = read_file(t.root() / "psx_cps_exit_trace.json");
  ASSERT_FALSE(text.empty()) << "the exit trace is written into the working folder";
  const nlohmann::json j = nlohmann::json::parse(text);
  EXPECT_EQ(j.at("final_pc"), "0x00000000");
  for (const char* key : {"final_ra", "final_sp"}) EXPECT_EQ(j.at(key).get<std::string>().size(), 10u) << key;
  const uint64_t seq = j.at("fntrace_seq").get<uint64_t>();
  EXPECT_EQ(j.at("tail").size(), std::min<uint64_t>(seq, 128));
  ASSERT_EQ(j.at("stack").size(), 40u);
  const uint32_t sp = uint32_t(std::stoul(j.at("final_sp").get<std::string>(), nullptr, 16));
  EXPECT_EQ(j.at("stack")[0].at("addr"), hex8((sp & ~3u) - 64));
  EXPECT_EQ(j.at("stack")[39].at("addr"), hex8((sp & ~3u) + 92));

  ChildRun halted = run(game, {"--headless"}, t.root(), {"PSX_EXIT_HALT=1"});
  EXPECT_EQ(halted.status, 1u) << halted.text();
  EXPECT_TRUE(halted.has("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)"))
      << halted.text();
  EXPECT_FALSE(halted.has("tovrik runtime: execution completed")) << halted.text();
}

TEST(HostSessionProcess, ProductBuildBootsItsBundledKernel) {
  ScratchTree t;
  const fs::path game = t.install();
  fs::copy(TOVRIK_BIOS_DIR, t.root() / "bios", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  ASSERT_TRUE(fs::is_symlink(t.root() / "bios" / "OpenBIOS.BIN")) << "the build's bios/ holds the file and the link";
  ChildRun r = run(game, {"--headless", "--frames", "10"}, t.root(), kNoDisplay);
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("tovrik runtime: loading BIOS from " + (t.root() / "bios" / "openbios.bin").string()))
      << r.text();
  EXPECT_TRUE(r.has("image=OPENBIOS")) << r.text();
}

TEST(HostSessionProcess, RefusalsEndWithStatus1) {
  ScratchTree t;
  const fs::path game = install_session_build(t);

  // An invalid --disc ends the choice even though disc.cfg names a valid image.
  const fs::path good = write_test_disc(t.root() / "discs", "Good");
  write_file(t.root() / "game.toml", game_toml());
  write_file(t.root() / "disc.cfg", good.string() + "\n");
  ChildRun bad_disc = run(game, {"--disc", (t.root() / "missing.cue").string()}, t.root());
  EXPECT_EQ(bad_disc.status, 1u) << bad_disc.text();
  EXPECT_TRUE(bad_disc.has("tovrik: no disc image selected; exiting.")) << bad_disc.text();
  fs::remove(t.root() / "game.toml");
  fs::remove(t.root() / "disc.cfg");

  // A readable image the drive cannot mount.
  const fs::path broken = write_disc_with_empty_audio(t.root() / "broken");
  ChildRun unmountable = run(game, {"--disc", broken.string()}, t.root());
  EXPECT_EQ(unmountable.status, 1u) << unmountable.text();
  EXPECT_TRUE(unmountable.has("Disc Could Not Be Mounted: The disc image was found and verified, but the CD-ROM "
                              "drive could not mount it"))
      << unmountable.text();
  EXPECT_TRUE(unmountable.has("Selected:\n" + broken.string())) << unmountable.text();

  // The bundled image missing, then replaced by another 512 KiB file.
  fs::remove(t.root() / "bios" / "openbios.bin");
  for (int k = 0; k < 2; ++k) {
    ChildRun r = run(game, {}, t.root());
    EXPECT_EQ(r.status, 1u) << r.text();
    EXPECT_TRUE(r.has("Bundled BIOS Missing")) << r.text();
    EXPECT_TRUE(r.has("tovrik: no BIOS selected; exiting.")) << r.text();
    EXPECT_FALSE(r.has("loading BIOS from")) << r.text();
    write_file(t.root() / "bios" / "openbios.bin", std::string(524288, '\x5A'));
  }
}

TEST(HostSessionProcess, WithoutATitleOrDiscTheBiosBootsWithAnEmptyDrive) {
  ScratchTree t;
  const fs::path game = install_session_build(t);
  ChildRun r = run(game, {}, t.root());
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_FALSE(r.has("disc image")) << "no dialog, no disc message\n" << r.text();
  EXPECT_TRUE(r.has("tovrik runtime: execution completed, PC=0x00000000")) << r.text();
}

TEST(HostSessionProcess, LoadSlotFromTheEnvironment) {
  ScratchTree t;
  const fs::path game = install_session_build(t);
  struct Case {
    const char* value;
    const char* line;
  } cases[] = {
      {"-1", "tovrik: PSX_LOAD_SLOT=-1 ignored (expected 0..11)"},
      {"12", "tovrik: PSX_LOAD_SLOT=12 ignored (expected 0..11)"},
      {"3x", "tovrik: PSX_LOAD_SLOT=3x ignored (expected 0..11)"},
      // Accepted, but no state loader exists in this build to stage it.
      {"11", "tovrik: PSX_LOAD_SLOT=11 could not be staged"},
  };
  for (const Case& c : cases) {
    ChildRun r = run(game, {"--frames", "1"}, t.root(), {std::string("PSX_LOAD_SLOT=") + c.value});
    EXPECT_EQ(r.status, 0u) << c.value << "\n" << r.text();
    EXPECT_TRUE(r.has(c.line)) << c.value << "\n" << r.text();
  }
}

TEST(HostSessionProcess, OffscreenWindowRunsWithoutADisplay) {
  ScratchTree t;
  const fs::path game = install_session_build(t);
  ChildRun r = run(game, {"--frames", "30"}, t.root(),
                   {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}, false);
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_FALSE(r.has("headless frontend")) << r.text();
  EXPECT_TRUE(r.has("tovrik: renderer backend requested: opengl\n")) << r.text();
  EXPECT_TRUE(r.has("tovrik: frames=30 seconds=")) << r.text();
  EXPECT_FALSE(r.has("the game runs silent")) << r.text();

  // No sound device to open (ALSA with a configuration that names none): one line says the game runs silent, and
  // the sound library's own complaints are not printed; the game plays on.
  write_file(t.root() / "no-sound.conf", "");
  r = run(game, {"--frames", "30"}, t.root(),
          {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=alsa",
           "ALSA_CONFIG_PATH=" + (t.root() / "no-sound.conf").string()},
          false);
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("tovrik: frames=30 seconds=")) << r.text();
  EXPECT_TRUE(r.has("tovrik: no sound device could be opened (")) << r.text();
  EXPECT_TRUE(r.has("); the game runs silent\n")) << r.text();
  EXPECT_FALSE(r.has("ALSA lib")) << r.text();
}

TEST(HostSessionProcess, HeadlessScreenshotWithoutADisplay) {
  ScratchTree t;
  const fs::path game = t.install("", TOVRIK_LOOP_GAME);
  fs::create_directories(t.root() / "bios");
  fs::copy_file(TOVRIK_LOOP_ROM, t.root() / "bios" / "openbios.bin");
  ChildRun r = run(game, {"--headless", "--frames", "120", "--screenshot", "out.png"}, t.root(), kNoDisplay);
  ASSERT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("tovrik: frames=120 seconds=")) << r.text();
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
  ASSERT_TRUE(decode_host_png(t.root() / "out.png", &w, &h, &rgb, &why)) << why;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_TRUE(rgb == session_rom_picture()) << "the displayed area at scale 1";

  // A screenshot that cannot be written says why and ends the run with 1.
  r = run(game, {"--headless", "--frames", "5", "--screenshot", "no/such/folder/out.png"}, t.root(), kNoDisplay);
  EXPECT_EQ(r.status, 1u) << r.text();
  EXPECT_TRUE(r.has("tovrik: screenshot no/such/folder/out.png not written: ")) << r.text();
  EXPECT_FALSE(fs::exists(t.root() / "no"));
}

// A guest that spins while frames keep coming (the looping build waits on the vertical blank in one function,
// storing nothing) is what a soft lock looks like: after the watchdog's two-second window the run leaves its
// spin_freeze dump, under its own name, in the working folder it was started in. The run is paced (an offscreen
// window at the display's rate), so its 240 frames last four seconds however fast the host runs the guest.
TEST(HostSessionProcess, AGuestSpinningWhileFramesAdvanceLeavesASpinFreezeDump) {
#if defined(__SANITIZE_ADDRESS__)
  // Under AddressSanitizer the program's start outlasts the watchdog's two-second window before the guest's first
  // frame (every heartbeat at frame 0, cycle 0), and the run leaves a hard_freeze dump instead.
  GTEST_SKIP() << "the watchdog's window is shorter than this build's start";
#endif
  ScratchTree t;
  const fs::path game = t.install("", TOVRIK_LOOP_GAME);
  fs::create_directories(t.root() / "bios");
  fs::copy_file(TOVRIK_LOOP_ROM, t.root() / "bios" / "openbios.bin");
  ChildRun r = run(game, {"--frames", "240"}, t.root(),
                   {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}, false);
  ASSERT_EQ(r.status, 0u) << r.text();
  std::vector<fs::path> dumps;
  for (const auto& e : fs::directory_iterator(t.root()))
    if (e.path().filename().string().rfind("psx_freeze_dump_psx-runtime_", 0) == 0) dumps.push_back(e.path());
  ASSERT_EQ(dumps.size(), 1u) << r.text();
  std::ifstream f(dumps[0]);
  const std::string dump((std::istreambuf_iterator<char>(f)), {});
  EXPECT_NE(dump.find("\"wedge_kind_name\":\"spin_freeze\""), std::string::npos) << dump.substr(0, 2000);
}

TEST(HostSessionProcess, HeadlessOpenGLRunsOnTheHiddenContext) {
  ScratchTree t;
  const fs::path game = install_session_build(t);
  ChildRun r = run(game, {"--headless-opengl"}, t.root(), {"SDL_VIDEODRIVER=offscreen"});
  EXPECT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("tovrik: renderer backend requested: opengl (hidden context)")) << r.text();
  EXPECT_TRUE(r.has("tovrik: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)"))
      << r.text();
  EXPECT_TRUE(r.has("executing from PC")) << r.text();
}

// The looping build drawn on OpenGL: its screenshot (the CPU copy brought up to date first) is the software picture.
TEST(HostSessionProcess, HeadlessOpenGLScreenshotIsTheSoftwarePicture) {
  ScratchTree t;
  const fs::path game = t.install("", TOVRIK_LOOP_GAME);
  fs::create_directories(t.root() / "bios");
  fs::copy_file(TOVRIK_LOOP_ROM, t.root() / "bios" / "openbios.bin");
  ChildRun r = run(game, {"--headless-opengl", "--frames", "60", "--screenshot", "out.png"}, t.root(),
                   {"SDL_VIDEODRIVER=offscreen"});
  ASSERT_EQ(r.status, 0u) << r.text();
  EXPECT_TRUE(r.has("tovrik: hidden OpenGL headless enabled")) << r.text();
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string why;
  ASSERT_TRUE(decode_host_png(t.root() / "out.png", &w, &h, &rgb, &why)) << why;
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  EXPECT_TRUE(rgb == session_rom_picture()) << "the displayed area at scale 1";
}

TEST(HostSessionProcess, HeadlessOpenGLRefusesTheFallback) {
  ScratchTree t;
  const fs::path game = install_session_build(t);
  // A driver that offers no 3.3 core context: the renderer cannot start, and the run must not go on in software.
  ChildRun r = run(game, {"--headless-opengl"}, t.root(),
                   {"SDL_VIDEODRIVER=offscreen", "MESA_GL_VERSION_OVERRIDE=3.0", "MESA_GLSL_VERSION_OVERRIDE=130"});
  EXPECT_EQ(r.status, 1u) << r.text();
  EXPECT_TRUE(r.has("tovrik: renderer backend requested: opengl (hidden context)")) << r.text();
  EXPECT_TRUE(r.has("tovrik: hidden OpenGL validation unavailable; refusing fallback")) << r.text();
  EXPECT_FALSE(r.has("executing from PC")) << r.text();
}

// A netplay run on the demo disc: the mods are cleared for it, and the inert netplay layer's refusal ends the run
// with the start-failure line before the guest starts.
TEST(HostSessionProcess, NetplayRunEndsWithTheStartFailureBeforeTheGuestRuns) {
  ScratchTree t;
  const fs::path game = t.install();
  fs::copy(TOVRIK_BIOS_DIR, t.root() / "bios", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  ChildRun r = run(game,
                   {"--game", TOVRIK_DEMO_TOML, "--disc",
                    std::string(TOVRIK_BINARY_DIR) + "/demo/demo.cue", "--netplay", "--headless"},
                   t.root(), kNoDisplay);
  EXPECT_EQ(r.status, 1u) << r.text();
  EXPECT_TRUE(r.has("tovrik: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built without the "
                    "netplay library. (slot=0 bind=0.0.0.0:7777 peer=)\n"))
      << r.text();
  EXPECT_FALSE(r.has("tovrik runtime: executing from PC=")) << r.text();
}
