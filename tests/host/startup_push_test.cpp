// The start-up configuration push: a game.toml loaded and pushed into the front-end state, the start-up record and
// the subsystems' setters (observed through their queries), with the messages the push prints.
#include <gtest/gtest.h>

#include "core/code_tracking.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "gpu/ws_cull.h"
#include "disc/launch/disc_choice.h"
#include "host/startup_fixture.h"
#include "input/sio.h"

namespace fs = std::filesystem;
using namespace host_test;

// Each case is a whole game.toml that is written, loaded and pushed into a fresh record; its check
// then reads the record, the front-end globals or a subsystem's query. fresh_startup puts the
// front-end state back before each push, so a value seen in a check comes from that case's own
// file or is a default.
TEST(HostConfigPush, TitleValuesReachTheFrontEndAndTheRecord) {
  const fs::path dir = tovrik_test_dir();
  struct Case {
    const char* name;
    std::string toml;
    std::function<void(const HostStartup&, const Captured&)> check;
  } cases[] = {
      {"3 players give two offline pads", game_toml("players = 3\n"),
       [](const HostStartup& c, const Captured&) {
         // The record keeps the title's number as written, while the offline pad count is held
         // between 1 and 2: 3 players give 2 pads, and 0 players still give 1.
         EXPECT_EQ(c.players, 3);
         EXPECT_EQ(g_offline_pad_count, 2);
       }},
      {"0 players give one", game_toml("players = 0\n"),
       [](const HostStartup&, const Captured&) { EXPECT_EQ(g_offline_pad_count, 1); }},
      {"auto resolution turns dynamic resolution on", game_toml("", "[video]\ninternal_resolution = \"auto\"\n"),
       [](const HostStartup&, const Captured&) {
         // "auto" is stored as the value -2, and dynamic resolution is a flag of its own beside
         // it; both have to be set.
         EXPECT_EQ(g_video_internal_res, -2);
         EXPECT_EQ(g_video_dynres, 1);
         EXPECT_EQ(g_title_resolution.dynres, 1) << "the title default keeps it";
       }},
      {"fast_forward on leftshoulder binds 1000 + 2^9",
       game_toml("", "[controller]\ndirect_shortcut = \"fast_forward\"\ndirect_shortcut_button = \"leftshoulder\"\n"),
       [](const HostStartup&, const Captured&) {
         // A pad binding is 1000 plus a bit mask of buttons. Left shoulder is button 9, so 1000 +
         // 512 = 1512; in the next case south is button 0, so 1000 + 1 = 1001.
         EXPECT_EQ(g_hotkey_pad_fast_forward, 1512);
         EXPECT_EQ(g_title_direct_shortcut, 2);
         EXPECT_EQ(g_title_direct_button, 9);
         EXPECT_EQ(g_hotkey_pad_rewind, 1272) << "the other bindings keep their defaults";
       }},
      {"SDL3's south names button 0",
       game_toml("", "[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"south\"\n"),
       [](const HostStartup&, const Captured&) { EXPECT_EQ(g_hotkey_pad_rewind, 1001); }},
      {"SDL3's misc6 keeps SDL3's number 25",
       game_toml("", "[controller]\ndirect_shortcut = \"save_state_menu\"\ndirect_shortcut_button = \"misc6\"\n"),
       [](const HostStartup&, const Captured&) { EXPECT_EQ(g_hotkey_pad_save_state_menu, 1000 + (1 << 25)); }},
      {"an unknown button leaves the bindings and says so",
       game_toml("", "[controller]\ndirect_shortcut = \"fast_forward\"\ndirect_shortcut_button = \"turbo\"\n"),
       [](const HostStartup&, const Captured& io) {
         // The whole request is dropped when the button is unknown, even though the shortcut name
         // is valid: the binding stays at its default, 1000 + 512 + 16 = 1528, and no title
         // shortcut is recorded, which -1 stands for.
         EXPECT_EQ(g_hotkey_pad_fast_forward, 1528);
         EXPECT_EQ(g_title_direct_shortcut, -1);
         EXPECT_NE(io.err.find("tovrik: [controller] direct_shortcut 'fast_forward' / button 'turbo' not recognised; "
                               "ignored"),
                   std::string::npos)
             << io.err;
       }},
      {"clip_edge_width absent with the default width immediates passes 320", game_toml(),
       [](const HostStartup&, const Captured&) { EXPECT_EQ(psx_ws_clip_edge_width(), 320); }},
      {"one screen_w_imms value of 368 passes 368",
       game_toml("", "[widescreen.cull]\nscreen_w_imms = [\"0x170\"]\n"),
       [](const HostStartup&, const Captured&) { EXPECT_EQ(psx_ws_clip_edge_width(), 368); }},
      {"clip_edge_width wins over the immediates",
       game_toml("", "[widescreen.cull]\nscreen_w_imms = [\"0x170\"]\nclip_edge_width = 400\n"),
       [](const HostStartup&, const Captured&) { EXPECT_EQ(psx_ws_clip_edge_width(), 400); }},
      {"both deprecated turbo keys print one line naming both",
       game_toml("", "[runtime]\nturbo_loads = true\noffer_turbo_loads = true\n"),
       [](const HostStartup&, const Captured& io) {
         // This notice is looked for on stdout, whereas the refusal of an unknown button above
         // goes to stderr.
         EXPECT_NE(io.out.find("tovrik: game.toml [runtime] turbo_loads / offer_turbo_loads is DEPRECATED and ignored"),
                   std::string::npos)
             << io.out;
       }},
      {"disc stems differing only in case are one disc, the later serial wins",
       game_toml("discs = [\"Disc 1.cue\", \"disc 1.BIN\"]\ndisc_serials = [\"SLUS-00001\", \"SLUS-00002\"]\n"),
       [](const HostStartup& c, const Captured&) {
         // The roster keeps both entries, but the serials are keyed by the file name without its
         // extension, in upper case. "Disc 1.cue" and "disc 1.BIN" both become "DISC 1", so the
         // second serial overwrites the first.
         EXPECT_EQ(c.disc_roster.size(), 2u);
         ASSERT_EQ(g_disc_serials.size(), 1u);
         EXPECT_EQ(g_disc_serials["DISC 1"], "SLUS-00002");
       }},
      {"controller values reach the record and the port",
       game_toml("", "[controller]\np1_mode = \"digital\"\np2_device = \"gamepad\"\nmultitap_analog = false\n"
                     "legacy_pad_config = true\nlock_mode = true\n"),
       [](const HostStartup& c, const Captured&) {
         EXPECT_EQ(c.p1_mode, 2);
         EXPECT_EQ(c.p2_device, "gamepad");
         EXPECT_TRUE(c.lock_mode);
         EXPECT_EQ(sio_get_multitap_analog(), 0);
         EXPECT_EQ(sio_get_legacy_cfg(), 1);
         // Puts the two port settings back to 1 and 0 for the tests that follow in this process.
         // The checks above are EXPECTs, so a failing one does not keep these lines from running.
         sio_set_multitap_analog(1);
         sio_set_legacy_cfg(0);
       }},
      {"runtime basics and the summary line",
       game_toml("", "[runtime]\nwindow_title = \"Fixture Window\"\ndebug_port = 5000\nidle_skip = true\n"
                     "[audio]\nbuffer_ms = 90\n"),
       [](const HostStartup& c, const Captured& io) {
         EXPECT_EQ(c.window_title, "Fixture Window");
         EXPECT_EQ(c.debug_port, 5000);
         EXPECT_EQ(c.audio_buffer_ms, 90u);
         EXPECT_EQ(c.title_id, "SLUS-00001");
         EXPECT_NE(io.out.find("tovrik: idle_skip enabled\n"), std::string::npos) << io.out;
         EXPECT_NE(io.out.find("tovrik: loaded game config " + c.game_config_path + " (Fixture, SLUS-00001)"),
                   std::string::npos)
             << io.out;
         // Both addresses are printed without the top bit of the guest address. The text starts at
         // 0x80018000 and is 0x1000 long, so it ends at 0x80019000, shown as 0x19000.
         EXPECT_NE(io.out.find("tovrik: overlay_region_floor = 0x19000 (game text end), text_image_lo = 0x18000"),
                   std::string::npos)
             << io.out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostStartup ctx = fresh_startup(dir);
    Captured io;
    // The captured output is handed to the check together with the record, because some cases are
    // judged by what the push printed.
    push_toml(ctx, dir, c.toml, &io);
    c.check(ctx, io);
  }
}

TEST(HostConfigPush, EnvironmentOverridesOfIdleSkipAndTheCycleScale) {
  const fs::path dir = tovrik_test_dir();
  // The variables must be set before the push, which is where they are read. The guards put the
  // old values back when the test ends, also when an expectation fails.
  ScopedEnv idle("PSX_IDLE_SKIP", "1"), ext("PSX_IDLE_SKIP_EXT", "1"), scale("PSX_GUEST_CYCLE_SCALE", "4");
  HostStartup ctx = fresh_startup(dir);
  Captured io;
  push_toml(ctx, dir, game_toml("", "[timing]\nguest_cycle_scale = 2\n"), &io);
  // The title does not ask for idle_skip, so the line can only come from the environment, and its
  // ending says so.
  EXPECT_NE(io.out.find("tovrik: idle_skip enabled (environment override)"), std::string::npos) << io.out;
  EXPECT_NE(io.out.find("tovrik: idle_skip store-counter loops on (environment override), 0 audited site(s) -- none "
                        "listed, so nothing is skipped"),
            std::string::npos)
      << io.out;
  // The title asks for 2 and the environment for 4; the result is 4 and not a product of the two.
  EXPECT_EQ(psx_guest_cycle_scale_config(), 4u) << "the environment's scale replaces the title's";
  EXPECT_NE(io.err.find("[timing] guest_cycle_scale 4 (instructions charge 1/4"), std::string::npos) << io.err;
  // Returns the scale to 1, since the setter's value would otherwise stay in force for later tests
  // in the same process.
  psx_guest_cycle_scale_set(1);
}

TEST(HostConfigPush, GateReaderReadsLittleEndianRam) {
  uint8_t* ram = memory_get_ram_ptr();
  ASSERT_NE(ram, nullptr);
  // The size is asked for instead of written down, so the wrap check below holds for whatever RAM
  // size is configured.
  const uint32_t bytes = memory_get_ram_bytes();
  ram[0x100] = 0x11, ram[0x101] = 0x22, ram[0x102] = 0x33, ram[0x103] = 0x44;
  // The lowest address holds the lowest byte, so 11 22 33 44 reads as 0x44332211.
  EXPECT_EQ(gcs_gate_read_ram(0x80000100u, 4), 0x44332211u) << "KSEG0 masked to the RAM";
  // The address lies exactly one RAM size above 0x100 and so reads the same bytes; two of them, 11
  // 22, give 0x2211.
  EXPECT_EQ(gcs_gate_read_ram(0x100u + bytes, 2), 0x2211u) << "one RAM size above wraps";
  EXPECT_EQ(gcs_gate_read_ram(0x102u, 1), 0x33u);
  // A width of zero reads as 0 although the bytes at that address are not zero.
  EXPECT_EQ(gcs_gate_read_ram(0x100u, 0), 0u);
}

TEST(HostConfigPush, RefusedConfigurationEndsStartUpWithItsMessage) {
  const fs::path dir = tovrik_test_dir();
  HostStartup ctx = fresh_startup(dir);
  write_file(dir / "game.toml", "[game\nname = ");
  // The path is set by hand because host_load_game_config is called directly here: it takes the
  // file's path from the record, and push_toml, which fills that in elsewhere, is not used.
  ctx.game_config_path = (dir / "game.toml").string();
  int rc = 0;
  // capture returns only the output, so the return code leaves the lambda through the reference to
  // rc.
  Captured io = capture([&] { rc = host_load_game_config(ctx); });
  EXPECT_EQ(rc, 1);
  // Position 0 makes this a starts-with test: nothing may be printed to stderr before the refusal.
  EXPECT_EQ(io.err.rfind("tovrik: failed to load --game " + ctx.game_config_path + ": ", 0), 0u) << io.err;
  EXPECT_NE(io.err.find("TOML syntax error"), std::string::npos) << io.err;
}
