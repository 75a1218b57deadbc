// The game session in-process: what every session start resets and restores, the players' device names and dead
// zones, the disc speed words, the environment's savestate slot, the exit trace, the headless shutdown, and the
// session ROM of the test build (this test program links it as its built-in BIOS) booted from reset.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <SDL.h>

#include "cdrom_spu/audio_host.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "gpu/gpu.h"
#include "host/guest_session.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/startup_fixture.h"
#include "input/memcard.h"
#include "input/mod_pad.h"
#include "mods/mod_hooks.h"
#include "mods/psx_host_enh.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {
// What the fake plugin activation below does: a plugin's load acceleration (-1 none) and its vsync change.
int s_plugin_load_multiplier = -1;
// The -99 means the plugin leaves vsync alone, because 0 and 1 are both settings a plugin can
// choose. Both statics outlive a test, so a test that sets one must put it back before the next
// session start.
int s_plugin_vsync = -99;
}  // namespace

// The committed plan's plugins, as a plugin would behave during its activation.
extern "C" void mod_runtime_activate_plugins(void) {
  // Zero is a real choice here, the uncapped speed, so the check is for zero or more and only -1
  // skips the block.
  if (s_plugin_load_multiplier >= 0) {
    g_mod_load_wall_multiplier = s_plugin_load_multiplier;
    // Nine differs from the 6 that a session without a mod ends up with, so a later 9 can only
    // have come through this activation.
    g_mod_load_release_frames = 9;
  }
  if (s_plugin_vsync != -99) g_video_vsync = s_plugin_vsync;
}


// The first start keeps a copy of the settings as they were before the plugins ran, and a later
// start puts that copy back. Vsync shows the order: it is 1 going in, the plugin makes it 0, and
// the second session has 1 again.
TEST(HostGameSession, LaterSessionsRestoreTheBaseline) {
  fresh_startup(tovrik_test_dir());
  // Without this, a baseline kept from an earlier test would be restored over the values set just
  // below.
  host_game_session_reset_for_tests();
  g_video_vsync = 1;
  g_frame_interpolation = 1;
  g_auto_skip_fmv = 0;
  int32_t target = 0, modes[2] = {1, 1};
  s_plugin_vsync = 0;
  ASSERT_TRUE(capture([&] { EXPECT_TRUE(game_session_start(false, &target, 120, modes)); }).err.empty());
  EXPECT_EQ(g_video_vsync, 0) << "the first session's plugin turned vsync off";
  // These two stand for changes made while the first session ran, and the second start must drop
  // them.
  g_frame_interpolation = 0;
  g_auto_skip_fmv = 1;
  // The fake plugin has to be quiet for the second start. Otherwise it would set vsync to 0 again
  // and hide whether the baseline came back.
  s_plugin_vsync = -99;
  capture([&] { EXPECT_TRUE(game_session_start(false, &target, 120, modes)); });
  EXPECT_EQ(g_video_vsync, 1);
  EXPECT_EQ(g_frame_interpolation, 1);
  EXPECT_EQ(g_auto_skip_fmv, 0);
  EXPECT_EQ(target, 120) << "without audio pacing the target is the configured buffer";
}

TEST(HostGameSession, ResetsWhatModsChange) {
  fresh_startup(tovrik_test_dir());
  host_game_session_reset_for_tests();
  g_mod_controller_mode_override[0] = 2;
  g_mod_texfilter = 1;
  g_bezel_path = "bezel.png";
  g_ws_anamorphic = 1;
  g_mod_aspect_req_num = 21;
  g_turbo_loads_enabled = 1;
  // The configured value and the current one differ on purpose, so the check below can tell a
  // restore from a sink that was left alone.
  g_turbo_audio_sink_config_enabled = 1;
  g_turbo_audio_sink_enabled = 0;
  // Pad 0 starts in mode 1 while the leftover override asks for 2, so an override applied before
  // it is cleared would show up in modes[0].
  int32_t target = 0, modes[2] = {1, 2};
  capture([&] { EXPECT_TRUE(game_session_start(false, &target, 180, modes)); });
  EXPECT_EQ(g_mod_controller_mode_override[0], -1);
  EXPECT_EQ(modes[0], 1) << "an override cleared at the start changes no pad mode";
  EXPECT_EQ(modes[1], 2);
  EXPECT_EQ(g_mod_texfilter, -1);
  EXPECT_TRUE(g_bezel_path.empty());
  EXPECT_EQ(g_ws_anamorphic, 0);
  EXPECT_EQ(g_mod_aspect_req_num, 0);
  EXPECT_EQ(g_turbo_loads_enabled, 0);
  EXPECT_EQ(g_turbo_audio_sink_enabled, 1) << "the sink goes back to its configured value";
  // The fake plugin is inactive in this test, so this is the count a session has when no mod picks
  // one.
  EXPECT_EQ(g_turbo_load_release_frames, 6);
}

// The plugin writes only the g_mod values. The session start must carry them into the g_turbo
// values, switch turbo loads on, settle the audio sink and print the choice. Of the three speeds,
// 2x keeps the sink on, while 1x and uncapped turn it off.
TEST(HostGameSession, ModLoadAccelerationAndTheAudioSink) {
  struct Case {
    int multiplier;
    uint8_t sink;
    const char* line;
  } cases[] = {
      {1, 0, "tovrik: mod selected 1x load acceleration (9 release frames)"},
      {2, 1, "tovrik: mod selected 2x load acceleration (9 release frames)"},
      {0, 0, "tovrik: mod selected uncapped load acceleration (9 release frames)"},
  };
  for (const Case& c : cases) {
    // Each case starts over, so the acceleration chosen by the previous one cannot satisfy the
    // checks.
    fresh_startup(tovrik_test_dir());
    host_game_session_reset_for_tests();
    s_plugin_load_multiplier = c.multiplier;
    int32_t target = 0, modes[2] = {1, 1};
    Captured out = capture([&] { EXPECT_TRUE(game_session_start(false, &target, 180, modes)); });
    // Reset before the checks, so that a start in a later test finds the plugin inactive whatever
    // happens below.
    s_plugin_load_multiplier = -1;
    EXPECT_EQ(g_turbo_loads_enabled, 1) << c.multiplier;
    EXPECT_EQ(g_turbo_audio_sink_enabled, c.sink) << c.multiplier;
    EXPECT_EQ(g_turbo_load_wall_multiplier, c.multiplier);
    EXPECT_EQ(g_turbo_load_release_frames, 9);
    EXPECT_TRUE(out.has(c.line)) << out.out;
  }
}

// The configured text is trimmed and its keywords match in any letter case. Text that is no
// keyword counts as a gamepad's device name: source 2, with the trimmed text copied out.
TEST(HostDevicesStart, PlayerDevicesDeadZonesAndDiscSpeed) {
  // Sixty characters cannot fit the 40-byte name buffer, so the result must be cut to leave room
  // for the terminator.
  const std::string long_name(60, 'g');
  struct Case {
    const char* configured;
    int source;
    const char* name;
  } cases[] = {
      {"Keyboard ", 1, ""},   {"", 0, ""},          {" none", 0, ""},  {"AUTO", 2, ""},
      {"gamepad", 2, ""},     {"Controller", 2, ""}, {"  03000000de2800000112000011010000 ", 2,
                                                       "03000000de2800000112000011010000"},
      {long_name.c_str(), 2, "ggggggggggggggggggggggggggggggggggggggg"},
  };
  for (const Case& c : cases) {
    char name[40];
    // With the buffer full of x and no terminator, a call that forgot to write an empty name would
    // fail the string comparison.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(host_player_source(c.configured, name), c.source) << "'" << c.configured << "'";
    EXPECT_STREQ(name, c.name) << "'" << c.configured << "'";
  }
  // The two ends behave differently: a negative value falls back to 3277 instead of 0, while one
  // that is too large is clamped to 32767.
  EXPECT_EQ(host_controller_deadzone(-5), 3277);
  EXPECT_EQ(host_controller_deadzone(40000), 32767);
  EXPECT_EQ(host_controller_deadzone(1000), 1000);
  // Zero stands for instant, so code that uses the result must not divide by it blindly. Unknown
  // words such as 8x, and empty text, give 1.
  EXPECT_EQ(host_disc_speed_divisor("instant"), 0);
  EXPECT_EQ(host_disc_speed_divisor("4x"), 4);
  EXPECT_EQ(host_disc_speed_divisor("2x"), 2);
  EXPECT_EQ(host_disc_speed_divisor("8x"), 1);
  EXPECT_EQ(host_disc_speed_divisor(""), 1);
}

// Slots run from 0 to 11 and -1 means no slot. A leading blank is accepted, but trailing
// characters are not, and a number too long for an integer is refused rather than wrapped.
TEST(HostGuestRun, LoadSlotText) {
  struct Case {
    const char* text;
    int slot;
  } cases[] = {{"0", 0}, {"11", 11}, {"-1", -1}, {"12", -1}, {"3x", -1}, {" 3", 3}, {"", -1}, {"99999999999999", -1}};
  for (const Case& c : cases) EXPECT_EQ(host_load_slot_parse(c.text), c.slot) << "'" << c.text << "'";
}

TEST(HostGuestRun, ContextAtPowerOn) {
  CPUState ctx;
  // The garbage pattern makes a field that the initialiser forgets visible, where zeroed memory
  // would hide it.
  std::memset(&ctx, 0xA5, sizeof ctx);
  host_guest_context_init(&ctx);
  EXPECT_EQ(ctx.pc, 0xBFC00000u);
  // Register 12 of cop0 is the status register, and this bit sends exceptions to the vectors in
  // the BIOS ROM, as on a console after reset.
  EXPECT_EQ(ctx.cop0[12], 0x00400000u);
  // General registers are numbered 0 to 31, so 32 names none of them and no load is pending.
  EXPECT_EQ(ctx.load_delay_last_reg, 32);
  EXPECT_EQ(ctx.gpr[29], 0u);
  EXPECT_EQ(ctx.read_word, &psx_read_word);
  EXPECT_EQ(ctx.write_byte, &psx_write_byte);
}

TEST(HostGuestRun, ExitTraceListsTheTailAndTheStack) {
  const fs::path dir = tovrik_test_dir();
  memory_init("/dev/zero");
  CPUState ctx;
  host_guest_context_init(&ctx);
  ctx.pc = 0;
  ctx.gpr[31] = 0x80012345u;
  ctx.gpr[29] = 0x801FFF02u;  // not word aligned: the window starts at the aligned word
  // The window starts 64 bytes below the aligned stack pointer, at 0x801FFEC0. Its 40 words end at
  // 0x801FFF00 + 0x5C, so it shows 16 words below the pointer and 24 from it upwards. The marker
  // sits in the very first word.
  psx_write_word(0x801FFF00u - 64, 0xCAFEF00Du);
  // Clearing first lets the sequence numbers start at 0, which the checks on the tail rely on.
  fntrace_clear();
  fntrace_arm(0x80020000u);
  for (int k = 0; k < 5; ++k) {
    // Register 4 is a0, so record k carries the value k and the order of the tail can be checked.
    ctx.gpr[4] = uint32_t(k);
    fntrace_record(&ctx, 0x80020000u);
  }
  // Disarming stops the recording but keeps the records, so the five entries are still there for
  // the file.
  fntrace_arm_clear();
  const fs::path file = dir / "psx_cps_exit_trace.json";
  ASSERT_TRUE(host_write_exit_trace(&ctx, file.string().c_str()));
  const std::string text = read_file(file);
  const nlohmann::json j = nlohmann::json::parse(text);
  EXPECT_EQ(j.at("final_pc"), "0x00000000");
  EXPECT_EQ(j.at("final_ra"), "0x80012345");
  EXPECT_EQ(j.at("final_sp"), "0x801FFF02");
  EXPECT_EQ(j.at("fntrace_seq"), 5);
  ASSERT_EQ(j.at("tail").size(), 5u);
  EXPECT_EQ(j.at("tail")[4].at("a0"), "0x00000004");
  EXPECT_EQ(j.at("tail")[0].at("seq"), 0);
  ASSERT_EQ(j.at("stack").size(), 40u);
  EXPECT_EQ(j.at("stack")[0].at("addr"), "0x801FFEC0");
  EXPECT_EQ(j.at("stack")[0].at("val"), "0xCAFEF00D");
  EXPECT_EQ(j.at("stack")[39].at("addr"), "0x801FFF5C");
  EXPECT_EQ(text.find("},\n  ]"), std::string::npos) << "no trailing comma after the last record";
  // The writer does not create missing folders; it reports failure.
  EXPECT_FALSE(host_write_exit_trace(&ctx, (dir / "no" / "such" / "folder" / "f.json").string().c_str()));
  fntrace_clear();
}

TEST(HostShutdown, HeadlessShutdownFlushesCardsSavesOptionsAndTouchesNoDevice) {
  const fs::path dir = tovrik_test_dir();
  fresh_startup(dir);
  g_headless = true;
  const MemcardSlotPaths paths{nullptr, 1, nullptr, 0};
  capture([&] { memcard_init_slots((dir / "cards").string().c_str(), &paths); });
  // Read before the sector write, so the comparison after the shutdown shows that the file really
  // changed.
  const std::string before = read_file(dir / "cards" / "card1.mcd");
  uint8_t frame[128];
  std::memset(frame, 0x42, sizeof frame);
  ASSERT_EQ(memcard_write_sector(0, 100, frame), 0);
  // If SDL were already running here, the same check after the shutdown would prove nothing.
  ASSERT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
  const fs::path options = dir / "game.options";
  const uint32_t option_addr[] = {0x80000100u};
  const uint8_t option_size[] = {1};
  const char* option_name[] = {"x"};
  // Offset 0x100 in RAM is guest address 0x80000100, the option's address, so the saved line must
  // read x=7.
  g_psx_ram[0x100] = 7;
  ASSERT_EQ(game_options_configure(options.string().c_str(), option_addr, option_size, option_name, nullptr, nullptr,
                                   1), 1);
  capture([] { shutdown_runtime(); });
  EXPECT_NE(read_file(options).find("\nx=7\n"), std::string::npos) << "the shutdown saves the game options itself";
  // Drops the registration, since the arrays it was given end with this test.
  game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
  const std::string after = read_file(dir / "cards" / "card1.mcd");
  // This must stop the test on a short file, because byte 12800 is read below.
  ASSERT_EQ(after.size(), 131072u);
  EXPECT_NE(after, before);
  EXPECT_EQ(after[100 * 128], 0x42) << "the pending frame reached the file";
  EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u) << "no SDL subsystem was started";
  EXPECT_EQ(sdl_audio_device, 0u);
  EXPECT_EQ(sdl_window, nullptr);
  memcard_init_slots(nullptr, nullptr);
}

// Reaching address 0 is what ends the run as Returned. The picture is judged from the display
// registers and from VRAM, so no window is needed.
TEST(HostSessionRom, ResetSetsA320x240FilledDisplayThenJumpsToZero) {
  const Tovrik::GuestBootResult r = Tovrik::guest_session_boot_rom(TOVRIK_SESSION_ROM, {});
  ASSERT_EQ(r.exit, Tovrik::GuestExit::Returned) << r.error;
  EXPECT_EQ(Tovrik::guest_session_context()->pc, 0u);
  EXPECT_GE(r.vblanks, 60u);
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
  EXPECT_EQ(info.disabled, 0);
  // VRAM rows are 1024 pixels wide whatever the display size, so pixel (x, y) is at y * 1024 + x.
  // The checks take the first and last displayed pixels and the first one below them.
  const uint16_t* vram = gpu_get_vram();
  // 0xBBGGRR 0x204080 as a 15-bit VRAM pixel: red 0x80 >> 3, green 0x40 >> 3, blue 0x20 >> 3.
  const uint16_t fill = uint16_t((0x80 >> 3) | ((0x40 >> 3) << 5) | ((0x20 >> 3) << 10));
  EXPECT_EQ(vram[0], fill);
  EXPECT_EQ(vram[239 * 1024 + 319], fill);
  EXPECT_NE(vram[240 * 1024], fill) << "the fill covers exactly the display";
}
