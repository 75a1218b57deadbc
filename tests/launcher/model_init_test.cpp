// The model as initialisation leaves it: every repair of a stored value (one table, the PSX offers set), the
// console profile a record selects, the defaults of a missing record, restoring defaults, the view switch and the
// byte copy the label enumeration relies on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "launcher_fixture.h"

using namespace launcher_test;

namespace {

// One row of the repair table: `given` changes the loop's base settings and record before init,
// `expect` looks at the finished model.
struct InitCase {
  const char* name;
  std::function<void(RecompLauncherCSettings&, RecompLauncherCGameInfo&)> given;
  std::function<void(const LauncherModel&)> expect;
};

TEST(LauncherModelInit, RepairsStoredValues) {
  // Static storage lets the lambdas below use the arrays without a capture.
  static const RecompLauncherCDisc kThree[3] = {{1, nullptr, "/d/1.cue"}, {2, nullptr, "/d/2.cue"},
                                                {3, nullptr, "/d/3.cue"}};
  // The empty path sits in the middle, with two good entries after it, to tell "stop at the first
  // gap" from "skip the gap".
  static const RecompLauncherCDisc kFive[5] = {{1, nullptr, "/d/1.cue"}, {2, nullptr, "/d/2.cue"},
                                               {3, nullptr, ""},         {4, nullptr, "/d/4.cue"},
                                               {5, nullptr, "/d/5.cue"}};
  // Repairs differ in kind: an out-of-range value may fall back to a fixed default (rewind
  // interval 30 to 15), be clamped to a limit (12 players to 8) or drop to a lower step (window
  // width 1000 to 960).
  const InitCase cases[] = {
      {"rewind interval 30 (a cycle value) becomes 15", [](auto& s, auto&) { s.rewind_interval = 30; },
       [](const auto& m) { EXPECT_EQ(m.settings.rewind_interval, 15); }},
      {"rewind depth 75 becomes 50", [](auto& s, auto&) { s.rewind_depth = 75; },
       [](const auto& m) { EXPECT_EQ(m.settings.rewind_depth, 50); }},
      {"vsync 4 without VRR becomes 1", [](auto& s, auto&) { s.vsync = 4; },
       [](const auto& m) { EXPECT_EQ(m.settings.vsync, 1); }},
      {"vsync 4 with VRR stays",
       [](auto& s, auto& g) {
         s.vsync = 4;
         // The offer decides whether 4 is valid; the row above has the same value without it and
         // ends at 1.
         g.vrr_offered = 1;
       },
       [](const auto& m) { EXPECT_EQ(m.settings.vsync, 4); }},
      {"interpolation 100 becomes display refresh", [](auto& s, auto&) { s.interp_fps = 100; },
       [](const auto& m) { EXPECT_EQ(m.settings.interp_fps, 0); }},
      {"dead zone 37 becomes 35 for players 1 and 2",
       [](auto& s, auto&) {
         // Player 1's value is rounded down to a step of 5, 37 to 35, and then stands for player 2
         // as well, whose 90 is discarded. The next row shows that it is not rounded to the
         // nearest step: 39 gives 35, not 40.
         s.deadzone_pct[0] = 37;
         s.deadzone_pct[1] = 90;
       },
       [](const auto& m) {
         EXPECT_EQ(m.settings.deadzone_pct[0], 35);
         EXPECT_EQ(m.settings.deadzone_pct[1], 35);
       }},
      {"dead zone 39 rounds down to 35", [](auto& s, auto&) { s.deadzone_pct[0] = 39; },
       [](const auto& m) { EXPECT_EQ(m.settings.deadzone_pct[1], 35); }},
      {"dead zone 80 becomes 50", [](auto& s, auto&) { s.deadzone_pct[0] = 80; },
       [](const auto& m) {
         // 80 lies above the top step and is clamped to 50, again for both players.
         EXPECT_EQ(m.settings.deadzone_pct[0], 50);
         EXPECT_EQ(m.settings.deadzone_pct[1], 50);
       }},
      {"disc 5 of three selects the third",
       [](auto& s, auto& g) {
         // Disc numbers count from 1 and the selection from 0: 5 is clamped to the three entries,
         // giving index 2 and a stored number of 3.
         s.disc_number = 5;
         g.discs = kThree;
         g.disc_count = 3;
       },
       [](const auto& m) {
         EXPECT_EQ(launcher_model_disc_selected(&m), 2);
         EXPECT_EQ(m.settings.disc_number, 3);
       }},
      {"disc 0 selects the first",
       [](auto& s, auto& g) {
         // 0, the value in zeroed settings, falls back to index 0.
         s.disc_number = 0;
         g.discs = kThree;
         g.disc_count = 3;
       },
       [](const auto& m) { EXPECT_EQ(launcher_model_disc_selected(&m), 0); }},
      {"memory cards -1 and 0 become off and on",
       [](auto& s, auto&) {
         // The stored form has to tell "off" from "never set": -1 means off, and 0, which zeroed
         // settings contain, means on. After init the field is a plain 0 or 1.
         s.memcard_enabled[0] = -1;
         s.memcard_enabled[1] = 0;
       },
       [](const auto& m) {
         EXPECT_EQ(m.settings.memcard_enabled[0], 0);
         EXPECT_EQ(m.settings.memcard_enabled[1], 1);
       }},
      {"player count 0 means 2", [](auto&, auto& g) { g.player_count = 0; },
       [](const auto& m) { EXPECT_EQ(m.player_count, 2); }},
      {"player count 12 is clamped to 8", [](auto&, auto& g) { g.player_count = 12; },
       [](const auto& m) { EXPECT_EQ(m.player_count, 8); }},
      {"window width 1000 becomes 960", [](auto& s, auto&) { s.window_width = 1000; },
       [](const auto& m) { EXPECT_EQ(m.settings.window_width, 960); }},
      {"five disc entries with an empty third path count 2",
       [](auto&, auto& g) {
         // The list ends at the first empty path, so entries 4 and 5 are dropped although their
         // paths are filled.
         g.discs = kFive;
         g.disc_count = 5;
       },
       [](const auto& m) { EXPECT_EQ(launcher_model_disc_count(&m), 2); }},
      {"a keyboard player gets the digital mode",
       [](auto& s, auto& g) {
         // With per-player modes each player is repaired alone: player 2, whose input source 1 is
         // the keyboard, is forced to mode 2, while player 1's unset 0 becomes 1.
         g.per_player_pad_mode = 1;
         s.input_source[1] = 1;
       },
       [](const auto& m) {
         EXPECT_EQ(m.settings.pad_mode[0], 1) << "an unset mode becomes analog";
         EXPECT_EQ(m.settings.pad_mode[1], 2);
       }},
      {"without per-player modes every player takes the default mode",
       [](auto& s, auto& g) {
         // The record's default is itself clamped, 7 to 2, and then replaces the stored 1 of
         // player 4.
         g.default_pad_mode = 7;
         s.pad_mode[3] = 1;
       },
       [](const auto& m) { EXPECT_EQ(m.settings.pad_mode[3], 2) << "7 is clamped to 2"; }},
      {"fast-forward 0 takes the minimum",
       [](auto& s, auto& g) {
         // 0 lies below the range of 10 to 50 that the record gives and is raised to its lower
         // end.
         g.ff_speed_min = 10;
         g.ff_speed_max = 50;
         s.ff_speed = 0;
       },
       [](const auto& m) { EXPECT_EQ(m.settings.ff_speed, 10); }},
      {"the netplay launch record and the patched copy are cleared",
       [](auto& s, auto&) {
         // Both values arrive in the stored settings and must not survive init, so an old netplay
         // launch or patched copy does not carry over into a new session.
         s.netplay_launch.active = 1;
         std::strcpy(s.patched_sha1, "abc");
       },
       [](const auto& m) {
         EXPECT_EQ(m.settings.netplay_launch.active, 0);
         EXPECT_STREQ(m.settings.patched_sha1, "");
       }},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;  // no side file of another case, or of the checkout, is read
    RecompLauncherCSettings s{};
    // The base values differ from the fallbacks, such as depth 100 against 50 and interval 4
    // against 15, so a field that shows a fallback was really repaired.
    s.rewind_depth = 100;
    s.rewind_interval = 4;
    s.vsync = 2;
    s.window_width = 1280;
    s.interp_fps = 120;
    RecompLauncherCGameInfo g = psx_info();
    // Runs last before init, so a row can override both the base settings and the PSX record.
    c.given(s, g);
    LauncherModel m;
    launcher_model_init(&m, &s, &g, nullptr);
    c.expect(m);
  }
}

TEST(LauncherModelInit, ProfileFromThePlatformLabel) {
  Scratch scratch;
  const struct {
    const char* name;
    std::function<void(RecompLauncherCGameInfo&)> given;
    // Compared by address: the model must point at the shared profile object, not at a copy of it.
    const LauncherConsoleProfile* profile;
  } cases[] = {
      {"\"playstation\" in lower case", [](auto& g) { g.platform_label = "playstation"; }, &kSystemProfilePsx},
      {"no label, bios_selectable",
       [](auto& g) {
         // The whole PSX record is thrown away first; otherwise its label and other offers would
         // decide, and not this one flag.
         g = RecompLauncherCGameInfo{};
         g.bios_selectable = 1;
       },
       &kSystemProfilePsx},
      {"no label, none of the five flags", [](auto& g) { g = RecompLauncherCGameInfo{}; }, &kSystemProfileSnes},
      {"an unknown label with the PSX offers", [](auto& g) { g.platform_label = "ARCADE"; }, &kSystemProfilePsx},
      {"\"Famicom\"",
       [](auto& g) {
         // An empty record but for the label, in mixed case: with no PSX flags set, the name alone
         // leads to the NES profile.
         g = RecompLauncherCGameInfo{};
         g.platform_label = "Famicom";
       },
       &kSystemProfileNes},
      {"\"SEGA GENESIS\"", [](auto& g) { g.platform_label = "SEGA GENESIS"; }, &kSystemProfileGenesis},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecompLauncherCGameInfo g = psx_info();
    c.given(g);
    LauncherModel m;
    launcher_model_init(&m, nullptr, &g, nullptr);
    // The message guards against null, so a missing profile is reported as a failure and does not
    // crash the test.
    EXPECT_EQ(m.profile, c.profile) << (m.profile ? m.profile->profile_id : "null");
  }
  EXPECT_STREQ(kSystemProfilePsx.profile_id, "psx");
  EXPECT_EQ(kSystemProfilePsx.button_count, 24);
  EXPECT_EQ(kSystemProfilePsx.hotkey_mask, 0xEC391u);
  EXPECT_EQ(kSystemProfilePsx.disc_media, 1);
  // Index 23 is the last of the 24 buttons, so this also catches an entry added or lost further up
  // the table.
  EXPECT_STREQ(kSystemProfilePsx.pad_buttons[23].name, "R-Stick Right");
}

TEST(LauncherModelInit, WithoutAGameRecord) {
  Scratch scratch;
  LauncherModel m;
  // All three inputs are null: no settings, no record, no medium. Each field checked below must
  // then come from a built-in fallback.
  launcher_model_init(&m, nullptr, nullptr, nullptr);
  EXPECT_STREQ(m.title, "Unknown Game");
  EXPECT_STREQ(m.title_detail, "");
  EXPECT_EQ(m.player_count, 2);
  EXPECT_STREQ(m.media_noun, "ROM");
  // The same result as an empty record in the profile table: neither a label nor a PSX flag leads
  // to the SNES profile.
  EXPECT_EQ(m.profile, &kSystemProfileSnes);
  EXPECT_EQ(m.assist_pad_index, -1);
  EXPECT_EQ(m.settings.rewind_depth, 50) << "zeroed settings take the fallbacks";
  EXPECT_EQ(m.settings.rewind_interval, 15);
  EXPECT_EQ(m.settings.memcard_enabled[0], 1);
  EXPECT_EQ(m.job_progress, -1.0f);
  EXPECT_EQ(m.wizard_page, 1);
  EXPECT_STREQ(m.key_label[0][0], "Up") << "player 1's default keys seed the label cache";
  EXPECT_STREQ(m.key_label[0][11], "RShift");
  EXPECT_STREQ(m.key_label[0][12], "") << "a 12-button profile seeds twelve labels";
  // Default keys go to player 1 alone; the other players start with a readable placeholder, not an
  // empty label.
  EXPECT_STREQ(m.key_label[1][0], "(unbound)");
  char head[64];
  launcher_model_rom_headline(&m, head, sizeof head);
  EXPECT_STREQ(head, "No ROM loaded");
}

TEST(LauncherModelInit, RestoringDefaultsRepairsOnlyTheRewindPairAndRunAhead) {
  Scratch scratch;
  // Every field set here is out of range, so each one kept and each one repaired shows up in the
  // checks below.
  RecompLauncherCSettings defaults{};
  defaults.vsync = 9;
  defaults.rewind_depth = 3;
  defaults.rewind_interval = 30;
  defaults.run_ahead = 7;
  defaults.window_width = 1000;
  RecompLauncherCGameInfo g = psx_info();
  g.defaults = &defaults;
  RecompLauncherCSettings s{};
  s.vsync = 2;
  LauncherModel m;
  launcher_model_init(&m, &s, &g, nullptr);
  // Restoring is on offer because the record carries a defaults snapshot; the snapshot stays alive
  // for the whole test.
  ASSERT_EQ(launcher_model_can_restore_defaults(&m), 1);
  // Restoring takes two steps: the request just raises confirm_restore, and the settings change
  // with the second call, which also lowers the flag.
  launcher_model_request_restore_defaults(&m);
  EXPECT_EQ(m.confirm_restore, 1);
  launcher_model_restore_defaults(&m);
  EXPECT_EQ(m.confirm_restore, 0);
  EXPECT_EQ(m.settings.vsync, 9) << "kept although out of range";
  EXPECT_EQ(m.settings.window_width, 1000);
  // The pair takes the same fallbacks as at init, 3 to 50 and 30 to 15, while run-ahead is clamped
  // from 7 to 4.
  EXPECT_EQ(m.settings.rewind_depth, 50);
  EXPECT_EQ(m.settings.rewind_interval, 15);
  EXPECT_EQ(m.settings.run_ahead, 4);

  g.defaults = nullptr;
  // Starts again from `s`, whose vsync is still 2: the restore changed the model's own copy of the
  // settings, not the caller's.
  launcher_model_init(&m, &s, &g, nullptr);
  EXPECT_EQ(launcher_model_can_restore_defaults(&m), 0);
  // Without a snapshot the call is harmless and leaves the settings as they are; it does not zero
  // them.
  launcher_model_restore_defaults(&m);
  EXPECT_EQ(m.settings.vsync, 2) << "no snapshot: nothing restored";
  EXPECT_EQ(launcher_model_can_restore_defaults(nullptr), 0);
}

// lobby_changed has no context argument, so its calls are collected at file scope. The test clears
// the list after each init, so only calls made by the view switches count.
std::vector<int> g_lobby_calls;
void lobby_changed(int32_t in) { g_lobby_calls.push_back(in); }
int room_of_six(void*, int) { return 6; }

TEST(LauncherModelInit, ViewsTellTheRuntimeWhenTheNetplayViewsAreEnteredAndLeft) {
  Scratch scratch;
  RecompLauncherCNetplayCallbacks np{};
  np.room_max_players = room_of_six;
  RecompLauncherCGameInfo g = psx_info();
  // A lobby needs both this flag and the callback table; the end of the test sets the flag with a
  // null table and gets none.
  g.netplay_enabled = 1;
  g.netplay = &np;
  g.lobby_view_changed = lobby_changed;
  LauncherModel m;
  launcher_model_init(&m, nullptr, &g, nullptr);
  g_lobby_calls.clear();
  // Moving among views 7, 3 and 1 reports one entry in total, not one per switch. View 0 then
  // reports the leave, so the list ends as {1, 0}.
  launcher_model_set_view(&m, 7);
  launcher_model_set_view(&m, 3);
  launcher_model_set_view(&m, 1);
  EXPECT_EQ(m.in_netplay_views, 1) << "another view keeps the lobby";
  launcher_model_set_view(&m, 0);
  // An index out of range is dropped, not clamped: the view stays 0 and no further call is
  // recorded.
  launcher_model_set_view(&m, 10);
  EXPECT_EQ(m.view, 0u) << "views above 9 are ignored";
  EXPECT_EQ(g_lobby_calls, (std::vector<int>{1, 0}));
  EXPECT_EQ(launcher_model_netplay_room_max_players(&m, 0), 6);
  // A null model yields 2, where the record's callback answers 6.
  EXPECT_EQ(launcher_model_netplay_room_max_players(nullptr, 0), 2);

  // Player 12 is clamped to 7, the last of eight slots counted from 0. The limit is the slot count
  // and not this record's player count of 2.
  launcher_model_open_config(&m, 12);
  EXPECT_EQ(m.view, 2u);
  EXPECT_EQ(m.player, 7);
  EXPECT_STREQ(launcher_view_name(6), "Credits");
  // A view number without a name gives "?" and not null, so the result can be printed as it is.
  EXPECT_STREQ(launcher_view_name(8), "?");

  g.netplay = nullptr;  // enabled without a table: no lobby
  launcher_model_init(&m, nullptr, &g, nullptr);
  g_lobby_calls.clear();
  // View 3 is entered again, now without a callback table, and the runtime hears nothing even
  // though lobby_view_changed is still set.
  launcher_model_set_view(&m, 3);
  EXPECT_TRUE(g_lobby_calls.empty());
  EXPECT_EQ(m.netplay_available, 0);
}

TEST(LauncherModelInit, ModelIsPlainBytes) {
  Scratch scratch;
  RecompLauncherCGameInfo g = psx_info();
  LauncherModel a;
  launcher_model_init(&a, nullptr, &g, nullptr);
  LauncherModel b;
  // `b` is never initialised by the model's own code: everything it knows comes from these sizeof
  // a bytes. A member that owns memory, such as a std::string, would make this copy invalid.
  std::memcpy(&b, &a, sizeof a);
  char ha[64], hb[64];
  launcher_model_rom_headline(&a, ha, sizeof ha);
  launcher_model_rom_headline(&b, hb, sizeof hb);
  EXPECT_STREQ(ha, hb);
  // States the rule directly, so a new member that breaks it fails here even if the headlines
  // above still agree.
  EXPECT_TRUE(std::is_trivially_copyable_v<LauncherModel>);
  EXPECT_TRUE(std::is_standard_layout_v<LauncherModel>);
  EXPECT_EQ(lps_streq_ci("PlayStation", "PLAYSTATION"), 1);
  // A prefix is no match: the comparison has to reach the end of both strings.
  EXPECT_EQ(lps_streq_ci("PlayStation", "PLAYSTATIO"), 0);
  // Null equals nothing, not even the empty string, so a missing label cannot pass for an empty
  // one.
  EXPECT_EQ(lps_streq_ci(nullptr, ""), 0);
}

}  // namespace
