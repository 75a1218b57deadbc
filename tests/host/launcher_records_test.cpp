// What the runtime and the launcher tell each other: the settings block filled from the live configuration and
// read back into the settings snapshot, and the game record with its offers, labels, defaults and callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "host/host_regional.h"
#include "host/launcher_bridge.h"
#include "host/launcher_handover.h"
#include "host/startup_fixture.h"

namespace fs = std::filesystem;
using namespace host_test;

namespace {

// A start-up record whose settings.toml (`settings`, "" for none) was loaded the way start-up loads it.
HostStartup started(const fs::path& dir, const std::string& settings) {
  HostStartup ctx = fresh_startup(dir);
  // One test calls this twice on the same folder, so a settings.toml from an earlier call has to
  // go before the new start-up reads its settings.
  fs::remove(dir / "settings.toml");
  if (!settings.empty()) write_file(dir / "settings.toml", settings);
  // capture keeps what the loading prints out of the test's own output.
  capture([&] { host_player_settings(ctx); });
  return ctx;
}

// Takes a new snapshot on each call, so a test can change ctx or a g_video_ global and see the
// effect in the next record.
RecompLauncherCSettings filled(const HostStartup& ctx) {
  RecompLauncherCSettings s;
  host_launcher_fill_settings(ctx, host_launcher_snapshot(ctx, true), true, &s);
  return s;
}

}  // namespace

TEST(LauncherRecords, ValuesFilledFromTheLiveConfiguration) {
  const fs::path dir = tovrik_test_dir();
  HostStartup ctx = started(dir, "");
  // The widths sit on both sides of the steps: 639 gives scale 1 and 640 gives 2, 1279 gives 3 and
  // 1280 gives 4. Scale 4 is the largest, even at 7680.
  const int widths[][2] = {{639, 1}, {640, 2}, {1279, 3}, {1280, 4}, {7680, 4}};
  for (const auto& w : widths) {
    g_video_win_w = w[0];
    EXPECT_EQ(filled(ctx).window_scale, w[1]) << "window width " << w[0];
  }
  // Live modes on the left, the launcher's choices on the right. A mode the launcher has no entry
  // for, such as 7, shows as choice 1, the same as mode 1.
  const int vsyncs[][2] = {{-1, 3}, {0, 2}, {1, 1}, {2, 4}, {7, 1}};
  for (const auto& v : vsyncs) {
    g_video_vsync = v[0];
    EXPECT_EQ(filled(ctx).vsync, v[1]) << "vsync mode " << v[0];
  }
  // 5:4 has no choice of its own and falls back to 0, like 4:3. widescreen_fixed goes with 16:9
  // alone, so 21:9 leaves it 0.
  const int aspects[][3] = {{21, 9, 2}, {16, 9, 1}, {5, 4, 0}, {4, 3, 0}};
  for (const auto& a : aspects) {
    g_video_aspect_num = a[0], g_video_aspect_den = a[1];
    EXPECT_EQ(filled(ctx).aspect, a[2]) << a[0] << ":" << a[1];
    EXPECT_EQ(filled(ctx).widescreen_fixed, a[2] == 1 ? 1 : 0) << a[0] << ":" << a[1];
  }
  // In integers: 327700 + 16383 = 344083, and 344083 / 32767 = 10. Adding half the divisor rounds
  // to the nearest percent.
  ctx.p1_deadzone = 3277;
  EXPECT_EQ(filled(ctx).deadzone_pct[0], 10) << "(3277 x 100 + 16383) / 32767";

  g_video_renderer = 0;
  EXPECT_EQ(filled(ctx).renderer, 1) << "live software, but settings.toml names no renderer";
  HostStartup named = started(dir, "[video]\nrenderer = \"software\"\n");
  // Set to the same live value as before, so that the text of settings.toml is the only thing that
  // can account for the different answer.
  g_video_renderer = 0;
  EXPECT_EQ(filled(named).renderer, 0) << "settings.toml names the software renderer";

  // A device name that is neither keyboard nor none counts as a pad, source 2. A specific name is
  // handed over exactly as written, spaces included.
  ctx.p1_device = " Xbox Pad ";
  ctx.p2_device = "gamepad";
  const RecompLauncherCSettings pads = filled(ctx);
  EXPECT_EQ(pads.input_source[0], 2);
  EXPECT_STREQ(pads.gamepad_guid[0], " Xbox Pad ");
  EXPECT_EQ(pads.input_source[1], 2);
  EXPECT_STREQ(pads.gamepad_guid[1], "") << "a generic name picks no pad";
}

TEST(LauncherRecords, AnswersReadBackIntoTheSnapshot) {
  const fs::path dir = tovrik_test_dir();
  HostStartup ctx = started(dir, "");
  // This snapshot is edited in place by every read back below, so values carry over from one block
  // to the next; each block sets the fields it checks.
  TovrikV4::UserSettings snap = host_launcher_snapshot(ctx, true);
  RecompLauncherCSettings in;
  host_launcher_fill_settings(ctx, snap, true, &in);

  // Speeds travel as tenths and are held between 1.0 and 5.0: 3 would be 0.3 and is raised to 1.0,
  // 51 would be 5.1 and is lowered to 5.0, 25 passes as 2.5. These are the limits of 10 and 50
  // that the start-up fill announces.
  struct Speed {
    int tenths;
    double speed;
  } speeds[] = {{3, 1.0}, {51, 5.0}, {25, 2.5}};
  for (const Speed& s : speeds) {
    in.ff_speed = s.tenths;
    host_launcher_read_back(ctx, in, true, snap);
    EXPECT_DOUBLE_EQ(snap.fast_forward_speed, s.speed) << "tenths " << s.tenths;
  }

  // None of these four is an acceptable binding, so each slot gets its default back. The slots run
  // rewind, save state menu, fast-forward, fast-forward toggle, the order of the assist arrays in
  // the game record too.
  const int bad[4] = {1000, 27, 99, 112};
  std::memcpy(in.assist_pad, bad, sizeof bad);
  host_launcher_read_back(ctx, in, true, snap);
  EXPECT_EQ(snap.rewind_pad, 1272);
  EXPECT_EQ(snap.save_state_menu_pad, 2040);
  EXPECT_EQ(snap.fast_forward_pad, 1528);
  EXPECT_EQ(snap.fast_forward_toggle_pad, 0);
  const int zeros[4] = {0, 0, 0, 0};
  std::memcpy(in.assist_pad, zeros, sizeof zeros);
  host_launcher_read_back(ctx, in, true, snap);
  EXPECT_EQ(snap.rewind_pad, 0) << "0 is no binding, and stays";
  EXPECT_EQ(snap.fast_forward_toggle_pad, 0);

  // Seeded with a known mode, because choices outside 1 to 4 must leave the old one standing.
  snap.vsync = 1;
  for (int choice : {0, 5}) {
    in.vsync = choice;
    host_launcher_read_back(ctx, in, true, snap);
    EXPECT_EQ(snap.vsync, 1) << "vsync choice " << choice << " leaves vsync alone";
  }
  // The reverse of the vsyncs table in the test above: choice 3 is mode -1 there and here. Change
  // one table and the other has to follow.
  const int back[][2] = {{1, 1}, {2, 0}, {3, -1}, {4, 2}};
  for (const auto& b : back) {
    in.vsync = b[0];
    host_launcher_read_back(ctx, in, true, snap);
    EXPECT_EQ(snap.vsync, b[1]) << "vsync choice " << b[0];
  }

  // Source 0 is none, 1 the keyboard and 2 a pad. For a pad without a name the current device
  // decides: a specific pad is kept, while "keyboard" or "none" turns into the generic "gamepad".
  // A name that is given replaces the current device.
  struct Device {
    const char* current;
    int source;
    const char* name;
    const char* want;
  } devices[] = {{"keyboard", 2, "", "gamepad"}, {"none", 2, "", "gamepad"}, {"Xbox Pad", 2, "", "Xbox Pad"},
                 {"keyboard", 2, "Pad 2", "Pad 2"},  {"Xbox Pad", 1, "", "keyboard"}, {"keyboard", 0, "", "none"}};
  for (const Device& d : devices) {
    // Put back for every case, as the read back overwrites it.
    snap.pad_device[0] = d.current;
    in.input_source[0] = d.source;
    std::strcpy(in.gamepad_guid[0], d.name);
    host_launcher_read_back(ctx, in, true, snap);
    EXPECT_EQ(snap.pad_device[0], d.want) << "current " << d.current << ", source " << d.source << ", name " << d.name;
  }
  in.deadzone_pct[1] = 10;
  host_launcher_read_back(ctx, in, true, snap);
  // 10 x 32767 / 100 is 3276.7, cut to 3276. Filling from 3276 gives 343983 / 32767 = 10 again, so
  // the percentage does not drift when it goes back and forth.
  EXPECT_EQ(snap.pad_deadzone[1], 3276);
}

// A BIOS or card path longer than the launcher's fields is not handed over cut (its first 511 characters name
// another file here): the field stays empty, standard error says why, and the choice outlives the launcher's answer
// unless the player picks another there.
TEST(LauncherRecords, APathTooLongForTheLauncherIsNeverCut) {
  const fs::path dir = tovrik_test_dir();
  HostStartup ctx = started(dir, "");
  // Grows the folder to 380 characters or one more in parts of at most 120, because common file
  // systems refuse a single name above 255 bytes.
  std::string deep = (dir / "deep").string();
  while (deep.size() < 380) deep += "/" + std::string(std::min<size_t>(120, 380 - deep.size()), 'd');
  fs::create_directories(deep);
  // The separator and the padding bring this to exactly 511 characters, the most the launcher's
  // field holds. The 89 more below make 600, and the last name still stays under 255.
  const std::string cut = deep + "/" + std::string(511 - deep.size() - 1, 'p');
  write_file(cut, "another file");
  const fs::path bios = cut + std::string(89, 'b'), card = cut + std::string(89, 'c');
  write_file(bios, "the chosen BIOS");
  write_file(card, "the chosen card");
  ASSERT_EQ(bios.string().size(), 600u);

  // The card comes in through the start-up record and has to be set before the snapshot is taken;
  // the BIOS is put straight into the snapshot.
  ctx.card1 = card;
  TovrikV4::UserSettings snap = host_launcher_snapshot(ctx, true);
  snap.has_bios_path = true, snap.bios_path = bios;
  RecompLauncherCSettings in;
  const Captured c = capture([&] { host_launcher_fill_settings(ctx, snap, true, &in); });
  EXPECT_STREQ(in.bios_path, "");
  EXPECT_STREQ(in.memcard_path[0], "");
  EXPECT_EQ(fs::path(in.memcard_path[1]), dir / "memcards" / "card2.mcd") << "a path that fits is handed over";
  for (const std::string& line :
       {"tovrik: the BIOS not shown in the launcher, its path is longer than the 511 characters the launcher keeps (it "
        "stays in use unless another is chosen): " + bios.string() + "\n",
        "tovrik: memory card 1 not shown in the launcher, its path is longer than the 511 characters the launcher "
        "keeps (it stays in use unless another is chosen): " + card.string() + "\n"})
    EXPECT_NE(c.err.find(line), std::string::npos) << c.err;

  // A copy, so that the second half can start again from the same snapshot. The fields in the
  // launcher's record are empty here, and the long paths have to survive that.
  TovrikV4::UserSettings back = snap;
  host_launcher_read_back(ctx, in, true, back);
  EXPECT_TRUE(back.has_bios_path);
  EXPECT_EQ(back.bios_path, bios) << "the BIOS stays";
  EXPECT_TRUE(back.has_card1);
  EXPECT_EQ(back.card1, card) << "the card stays";

  const fs::path other = dir / "other.bin";
  write_file(other, "picked in the launcher");
  std::snprintf(in.bios_path, sizeof in.bios_path, "%s", other.c_str());
  std::snprintf(in.memcard_path[0], sizeof in.memcard_path[0], "%s", (dir / "other.mcd").c_str());
  back = snap;
  host_launcher_read_back(ctx, in, true, back);
  // The BIOS comes back in canonical form, so the expected path is made canonical too. The card is
  // compared as it was picked, and other.mcd does not have to exist.
  EXPECT_EQ(back.bios_path, fs::weakly_canonical(other)) << "another pick replaces it";
  EXPECT_EQ(back.card1, dir / "other.mcd");
  fs::remove_all(dir / "deep");
}

TEST(LauncherBridge, RegionLabelsAndDeviceKinds) {
  // The letters at the front decide, in either case, and the number is not needed: "LSP" alone is
  // enough. "SC" is too short to tell SCUS from SCES or SCPS and gets no label.
  struct Label {
    const char* serial;
    const char* want;
  } labels[] = {{"slus-00001", "(USA)"}, {"SCUS-94163", "(USA)"}, {"LSP", "(USA)"},        {"LSP-01234", "(USA)"},
                {"SLES-01234", "(Europe)"}, {"SCES-00001", "(Europe)"}, {"SLPM-86001", "(Japan)"},
                {"scps-10001", "(Japan)"}, {"SC", ""},              {"ABCD-00001", ""},        {"", ""}};
  for (const Label& l : labels) EXPECT_EQ(region_label_from_serial(l.serial), l.want) << l.serial;
  // Spaces and case are ignored. A blank name means none, 0, and whatever is neither keyboard nor
  // none counts as a pad, "auto" included.
  struct Kind {
    const char* name;
    int want;
  } kinds[] = {{" KeyBoard ", 1}, {"keyboard", 1}, {"NONE", 0}, {"", 0}, {" \t", 0}, {"Xbox Pad", 2}, {"auto", 2}};
  for (const Kind& k : kinds) EXPECT_EQ(TovrikV4::launcher_source_from_device(k.name), k.want) << "'" << k.name << "'";
  EXPECT_EQ(TovrikV4::normalize_launcher_device("  DualShock 4\n"), "dualshock 4");
}

TEST(LauncherBridge, StartUpFill) {
  // The fill reads process-wide state, the title shortcut among it, so the test starts from a
  // reset and ends with one to keep its values out of later tests.
  host_state_reset();
  const char* const langs[] = {"English", "Deutsch"};
  // The shortcut is the index of an assist, so 1 changes the second of the four pads and leaves
  // the others at their defaults. assist_pad_index is one higher, 2 here, which leaves 0 to mean
  // no shortcut, as with -1 further down.
  g_title_direct_shortcut = 1;
  g_title_direct_button = 3;
  RecompLauncherCGameInfo info{};
  ae_rui_set_sidecar_paths("/opt/game/tovrik-game");
  ae_fill_psx_launcher_game_info(&info, "Fixture", "(USA)", 2, 0, 0, 1, langs, 2);
  EXPECT_STREQ(info.platform_label, "PLAYSTATION");
  EXPECT_STREQ(info.platform_id, "psx");
  EXPECT_STREQ(info.media_noun, "Disc");
  EXPECT_STREQ(info.title, "Fixture");
  EXPECT_STREQ(info.title_detail, "(USA)");
  ASSERT_NE(info.assist_default_pad, nullptr);
  const std::vector<int32_t> pads(info.assist_default_pad, info.assist_default_pad + 4);
  EXPECT_EQ(pads, (std::vector<int32_t>{1272, 1008, 1528, 0})) << "Save states (shortcut 1) gets 1000 + (1 << 3)";
  EXPECT_EQ(info.assist_pad_index, 2);
  ASSERT_NE(info.assist_default_keys, nullptr);
  EXPECT_EQ(info.assist_default_keys[0], 0);
  EXPECT_EQ(info.assist_count, 4);
  EXPECT_STREQ(info.assist_labels[3], "Fast-forward toggle");
  EXPECT_EQ(info.renderer_count, 2);
  EXPECT_STREQ(info.renderer_labels[1], "OpenGL (Recommended)");
  EXPECT_EQ(info.language_count, 2);
  EXPECT_EQ(info.artwork_dir, nullptr) << "no regional package";
  EXPECT_EQ(info.ff_speed_min, 10);
  EXPECT_EQ(info.ff_speed_max, 50);
  EXPECT_EQ(info.ff_speed_unit, 10);
  EXPECT_EQ(info.memcard_inspect, &ae_memcard_inspect);
  EXPECT_NE(info.disc_verify, nullptr);
  EXPECT_NE(info.bios_verify, nullptr);
  EXPECT_EQ(info.lobby_view_changed, nullptr) << "no netplay profile";

  RecompLauncherCGameInfo plain{};
  g_title_direct_shortcut = -1;
  // A count of 3 comes with no labels. The record must then say 0 languages, or a launcher
  // trusting the count would read through a null pointer.
  ae_fill_psx_launcher_game_info(&plain, nullptr, nullptr, 1, 0, 0, 1, nullptr, 3);
  EXPECT_EQ(plain.assist_default_pad, nullptr);
  EXPECT_EQ(plain.assist_pad_index, 0);
  EXPECT_EQ(plain.language_labels, nullptr);
  EXPECT_EQ(plain.language_count, 0);
  host_state_reset();
}

TEST(LauncherBridge, MemoryCardSummary) {
  const fs::path dir = tovrik_test_dir();
  // A full card image of 128 KiB. After the "MC" header frame, the 128-byte directory frame n
  // describes block n, which is block_used[n - 1]: frames 1 and 4 mark entries 0 and 3, and 0xA0
  // in frame 5 leaves entry 4 unused.
  std::vector<char> card(131072, 0);
  card[0] = 'M', card[1] = 'C';
  card[128 * 1] = char(0x51);
  card[128 * 4] = char(0x52);
  card[128 * 5] = char(0xA0);  // a free entry
  std::ofstream(dir / "two.mcd", std::ios::binary).write(card.data(), std::streamsize(card.size()));
  RecompLauncherCMemcard m{};
  EXPECT_EQ(ae_memcard_inspect((dir / "two.mcd").c_str(), &m), 1);
  EXPECT_EQ(m.valid, 1);
  EXPECT_EQ(m.blocks_used, 2);
  EXPECT_EQ(m.block_used[0], 1);
  EXPECT_EQ(m.block_used[3], 1);
  EXPECT_EQ(m.block_used[4], 0);

  RecompLauncherCMemcard missing{};
  // Seeded with 7 so that the 0 below proves the call wrote the field. The return value says that
  // the question was answered, not that the card is good: a missing file gives 1 with valid 0,
  // while a null or empty path or a null result gives 0.
  missing.valid = 7;
  EXPECT_EQ(ae_memcard_inspect((dir / "missing.mcd").c_str(), &missing), 1);
  EXPECT_EQ(missing.valid, 0);
  EXPECT_EQ(missing.blocks_used, 0);
  EXPECT_EQ(ae_memcard_inspect(nullptr, &m), 0);
  EXPECT_EQ(ae_memcard_inspect("", &m), 0);
  EXPECT_EQ(ae_memcard_inspect((dir / "two.mcd").c_str(), nullptr), 0);
}

TEST(LauncherBridge, InGameFillKeepsWhatItDoesNotName) {
  RecompLauncherCGameInfo info{};
  // Three fields that the in-game fill has no value for. If it cleared the record before filling
  // it, these would be lost.
  info.built_from_crc32 = 0x1234;
  info.needs_setup = 1;
  info.boxart_path = "box.tga";
  launcher_ingame_game_info_fill(&info, "Running Game", "/k.ini", "/c.ini");
  EXPECT_EQ(info.built_from_crc32, 0x1234u);
  EXPECT_EQ(info.needs_setup, 1);
  EXPECT_STREQ(info.boxart_path, "box.tga");
  EXPECT_STREQ(info.title, "Running Game");
  EXPECT_STREQ(info.keybinds_path, "/k.ini");
  EXPECT_STREQ(info.config_path, "/c.ini");
  EXPECT_EQ(info.player_count, 2);
  EXPECT_EQ(info.renderer_count, 2);
  EXPECT_STREQ(info.renderer_labels[0], "Software");
  EXPECT_STREQ(info.renderer_labels[1], "OpenGL");
  EXPECT_EQ(info.bios_selectable, 1);
  EXPECT_EQ(info.render_pipeline_offered, 1);
  EXPECT_EQ(info.vsync_offered, 1);
  EXPECT_STREQ(info.platform_label, "PLAYSTATION");
}
