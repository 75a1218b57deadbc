// PSX gamepad players against connected lists made here: gamepads handed to players without a GUID, a player
// following its gamepad in and out, the names shown, renames and deletes, the save before PLAY, and a steady list
// that never writes input.ini.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binds_fixture.h"
#include "rui_psx_binds.h"

using namespace launcher_test;

namespace {

// Two distinct 32-character gamepad GUIDs stand for the pads that the tests plug in and out by
// passing lists to sync, one call for one frame. Each sync matches players on source 2 to that
// list and updates three things together: the GUID in the settings, the connected instance in
// player_pad and the name shown. Names and bindings that must outlast a connection live in
// input.ini, so the tests also write that file before loading or read it back afterwards. A
// player_pad of 0 means the player's gamepad is not connected.
const char* const kG1 = "03000000de280000ff11000001000000";
const char* const kG2 = "030000005e0400008e02000010010000";

// Names or GUIDs too long for the fixed arrays are cut and still terminated; fields not set here
// are zero.
LauncherGamepadInfo pad(uint32_t id, const char* name, const char* guid) {
  LauncherGamepadInfo p{};
  p.instance_id = id;
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.guid, sizeof p.guid, "%s", guid);
  return p;
}

// An empty list is valid and means no gamepad is connected; the count then is 0 and the pointer
// must not be read.
void sync(PsxBinds& b, const std::vector<LauncherGamepadInfo>& pads) {
  launcher_binds_sync_psx_pad_sources(b.m.get(), pads.data(), int32_t(pads.size()));
}

// A player on a gamepad with no GUID yet (the source just switched).
void unbound_gamepad_player(PsxBinds& b, int i) {
  b.m->settings.input_source[i] = 2;
  b.m->settings.gamepad_guid[i][0] = '\0';
}

// Skips 24 of the 32 GUID characters, leaving the last 8: kG1 gives "Controller …01000000". This
// is the fallback for a pad without a usable name.
std::string tail8(const char* guid) { return "Controller \u2026" + std::string(guid + 24); }

// One sync has to serve both players, so the second must already see the first one's claim;
// otherwise both would take kG1.
TEST(PsxPads, TwoPlayersWithoutGuidTakeOneGamepadEachInOneFrame) {
  PsxBinds b;
  b.load();
  unbound_gamepad_player(b, 0);
  unbound_gamepad_player(b, 1);
  sync(b, {pad(4, "Pad One", kG1), pad(9, "Pad Two", kG2)});
  EXPECT_STREQ(b.m->settings.gamepad_guid[0], kG1);
  EXPECT_STREQ(b.m->settings.gamepad_guid[1], kG2);
  EXPECT_EQ(b.m->player_pad[0], 4u);
  EXPECT_EQ(b.m->player_pad[1], 9u);
  EXPECT_STREQ(b.m->pad_name[1], "Pad Two");
}

TEST(PsxPads, AGamepadNotConnectedShowsItsProfileAndIsFollowedWhenItComes) {
  PsxBinds b;
  write_bytes(b.input_ini(), std::string("[gamepads]\n") + kG1 + " = Blue Pad\n[mapping." + kG1 +
                                 "]\ncross = x\nls_up = lefty-\n");
  // The player is tied to kG1 before loading, so the labels come from that pad's section in
  // input.ini.
  b.gamepad_player(0, kG1);
  b.load();
  sync(b, {});
  EXPECT_STREQ(b.m->pad_name[0], "Blue Pad");
  EXPECT_EQ(b.m->player_pad[0], 0u);
  EXPECT_STREQ(b.m->pad_label[0][6], "x");
  // kG1 is second in the list on purpose: the player must find its pad by GUID and not take the
  // first one connected.
  sync(b, {pad(2, "Other", kG2), pad(7, "Blue Pad", kG1)});
  EXPECT_EQ(b.m->player_pad[0], 7u);
  EXPECT_STREQ(b.m->settings.gamepad_guid[0], kG1);
  EXPECT_STREQ(b.m->pad_label[0][6], "x") << "the bindings stay";
  sync(b, {pad(2, "Other", kG2)});
  EXPECT_EQ(b.m->player_pad[0], 0u);
}

TEST(PsxPads, NamesShown) {
  {
    SCOPED_TRACE("a pad SDL calls Gamepad shows the last 8 GUID characters");
    PsxBinds b;
    b.load();
    unbound_gamepad_player(b, 0);
    // "Gamepad" is treated as no name at all. It is neither shown nor written to the file.
    sync(b, {pad(3, "Gamepad", kG1)});
    EXPECT_EQ(b.m->pad_name[0], tail8(kG1));
    EXPECT_EQ(read_bytes(b.input_ini()).find("\n[gamepads]\n"), std::string::npos) << "the fallback is not remembered";
  }
  {
    SCOPED_TRACE("a renamed profile keeps its name when the pad returns under another SDL name");
    PsxBinds b;
    b.gamepad_player(0, kG1);
    b.load();
    sync(b, {pad(3, "Wireless Controller", kG1)});
    EXPECT_STREQ(b.m->pad_name[0], "Wireless Controller");
    // The number is the player counted from 1, so 1 renames the pad of index 0. A name set this
    // way is marked as custom and wins over any name a later connection reports.
    launcher_binds_rename_psx_gamepad(b.m.get(), 1, "Couch Pad");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kG1), 1);
    sync(b, {pad(5, "Xbox Controller", kG1)});
    EXPECT_STREQ(b.m->pad_name[0], "Couch Pad");
    char shown[64];
    // The GUID output is skipped with a null buffer of size 0. The assertion is fatal because
    // shown is not filled in unless the call succeeds.
    ASSERT_EQ(launcher_binds_psx_known_at(0, nullptr, 0, shown, sizeof shown), 1);
    EXPECT_STREQ(shown, "Couch Pad");
  }
  {
    SCOPED_TRACE("a player without gamepads takes a remembered one nobody holds");
    PsxBinds b;
    // Both pads are remembered but none is connected. Player 1 holds kG1, so player 2 gets kG2,
    // and its stored name "Gamepad" is replaced by the fallback.
    write_bytes(b.input_ini(), std::string("[gamepads]\n") + kG1 + " = Blue Pad\n" + kG2 + " = Gamepad\n");
    b.gamepad_player(0, kG1);
    unbound_gamepad_player(b, 1);
    b.load();
    sync(b, {});
    EXPECT_STREQ(b.m->settings.gamepad_guid[1], kG2);
    EXPECT_EQ(b.m->pad_name[1], tail8(kG2));
    EXPECT_EQ(b.m->player_pad[1], 0u);
  }
}

TEST(PsxPads, DeletingAGuidTwoPlayersShareMovesBothToTheKeyboard) {
  PsxBinds b;
  b.load();
  unbound_gamepad_player(b, 0);
  unbound_gamepad_player(b, 1);
  sync(b, {pad(1, "Only Pad", kG1)});
  ASSERT_STREQ(b.m->settings.gamepad_guid[1], kG1) << "every pad claimed: the second player shares the first";
  // Asked for through player 2, yet the deletion works on the GUID, so player 1, who shares it,
  // loses the pad as well. The remembered entry and its mapping section go too.
  launcher_binds_delete_psx_gamepad(b.m.get(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(b.m->settings.input_source[i], 1);
    EXPECT_STREQ(b.m->settings.gamepad_guid[i], "");
  }
  EXPECT_EQ(launcher_binds_psx_known_count(), 0);
  EXPECT_EQ(read_bytes(b.input_ini()).find("\n[mapping."), std::string::npos);
}

TEST(PsxPads, SavingAndApplyingAProfile) {
  PsxBinds b;
  b.gamepad_player(0, kG1);
  b.load();
  // 140 is above the limit and is saved as 100, which the apply step below then reads back over
  // the 5.
  b.m->settings.deadzone_pct[0] = 140;
  launcher_binds_save_psx_gamepad(b.m.get(), 1);
  EXPECT_EQ(b.m->pad_name[0], tail8(kG1));
  EXPECT_EQ(rui_psx_pad_binds_deadzone(b.ini.c_str(), kG1), 100);
  b.m->settings.deadzone_pct[0] = 5;
  // Takes the player index from 0, unlike the save call above, which counts from 1.
  launcher_binds_apply_psx_pad_profile(b.m.get(), 0);
  EXPECT_EQ(b.m->settings.deadzone_pct[0], 100);
  b.m->settings.input_source[0] = 1;
  // Set back to 5 so that a profile applied by mistake would show as 100.
  b.m->settings.deadzone_pct[0] = 5;
  launcher_binds_apply_psx_pad_profile(b.m.get(), 0);
  EXPECT_EQ(b.m->settings.deadzone_pct[0], 5) << "a keyboard player has no gamepad profile to apply";
}

TEST(PsxPads, TheSaveBeforePlayLeavesAMappingForEveryGamepadPlayer) {
  PsxBinds b(4);
  b.load();
  b.gamepad_player(0, kG1);
  b.m->settings.deadzone_pct[0] = 25;
  unbound_gamepad_player(b, 1);
  b.m->settings.deadzone_pct[1] = 40;
  b.m->settings.input_source[2] = 1;
  const std::vector<LauncherGamepadInfo> pads = {pad(6, "Left Pad", kG1), pad(8, "Right Pad", kG2)};
  // No sync came before, so this call itself must hand kG2 to player 2 and then write both
  // mappings. The keyboard player gets none, hence exactly two sections.
  launcher_binds_prepare_psx_launch(b.m.get(), pads.data(), int32_t(pads.size()));
  EXPECT_STREQ(b.m->settings.gamepad_guid[1], kG2);
  EXPECT_EQ(b.m->player_pad[0], 6u);
  const std::string text = read_bytes(b.input_ini());
  EXPECT_NE(text.find(std::string(kG1) + " = Left Pad\n"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(kG2) + " = Right Pad\n"), std::string::npos);
  // The dead zone has to be the first key below the section header, with two spaces before the
  // equals sign.
  EXPECT_NE(text.find(std::string("[mapping.") + kG1 + "]\ndeadzone  = 25\n"), std::string::npos);
  EXPECT_NE(text.find(std::string("[mapping.") + kG2 + "]\ndeadzone  = 40\n"), std::string::npos);
  EXPECT_EQ(count_of(text, "\n[mapping."), 2u);
}

TEST(PsxPads, AThousandFramesWithASteadyListWriteNothing) {
  PsxBinds b;
  b.load();
  unbound_gamepad_player(b, 0);
  b.gamepad_player(1, kG2);
  // The second pad has no GUID, so it cannot be matched to player 2, who keeps waiting for kG2
  // under the fallback name.
  const std::vector<LauncherGamepadInfo> pads = {pad(1, "Pad One", kG1), pad(2, "Gamepad", "")};
  sync(b, pads);
  // Taken after the first sync, which may write while it hands out pads. Replacing the file would
  // give it a new inode.
  const ino_t settled = inode_of(b.input_ini());
  for (int frame = 0; frame < 1000; ++frame) sync(b, pads);
  EXPECT_EQ(inode_of(b.input_ini()), settled);
  EXPECT_STREQ(b.m->pad_name[0], "Pad One");
  EXPECT_EQ(b.m->pad_name[1], tail8(kG2));
}

}  // namespace
