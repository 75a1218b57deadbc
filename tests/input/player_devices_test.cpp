// Player devices on SDL2 virtual game controllers: which pad each player gets and keeps, the opened-controller
// and wheel lines, wheel names, the SIO configuration per port and netplay leaving SIO alone.
#include "gamepad_fixture.h"

#include <functional>

namespace {

using namespace padtest;

// Both callbacks ignore their arguments and return a constant, so the mod rows further down differ
// only in the values passed at registration.
int mod_policy(const PSXModControllerPolicyQuery*) { return 1; }
int mod_transform(const PSXModPadFrame*, PSXModPadOutput*) { return 0; }

TEST_F(Gamepads, TwoPadsOfOneGuidGoToDifferentPlayers) {
  VirtualPad& a = add("Test Pad");
  VirtualPad& b = add("Test Pad");
  // A precondition: if the GUIDs differed, matching by GUID alone could tell the pads apart and
  // the case would no longer show that an open pad is skipped.
  ASSERT_EQ(guid_of(a), guid_of(b));
  g_players[0].source = g_players[1].source = 2;
  refresh();
  EXPECT_EQ(g_players[0].instance_id, a.instance);
  EXPECT_EQ(g_players[1].instance_id, b.instance) << "player 2 never takes player 1's open pad";
  EXPECT_EQ(std::string(g_players[0].device), guid_of(a)) << "an empty device takes the pad's GUID";
  // Nothing was plugged or unplugged since the last call, and both devices now hold the same GUID,
  // so a search started afresh could swap the pads. The second pass must leave each player's
  // instance as it was.
  refresh();
  EXPECT_EQ(g_players[0].instance_id, a.instance) << "a connected pad of the wanted GUID stays";
  EXPECT_EQ(g_players[1].instance_id, b.instance);

  // Player 1's pad goes away: player 2 keeps its own, player 1 waits rather than taking player 2's.
  detach(a);
  // Player 1 still wants the shared GUID and the only pad left has it, but that pad is open for
  // player 2. Being free therefore has to count as well as matching.
  refresh();
  EXPECT_EQ(g_players[0].gamepad, nullptr);
  EXPECT_EQ(g_players[1].instance_id, b.instance);
}

TEST_F(Gamepads, AnAbsentDeviceTakesTheFirstFreePadThenHoldsItsGuidAndGetsItBack) {
  add("Test Pad");
  std::snprintf(g_players[0].device, sizeof g_players[0].device, "%s", "0300000000000000000000000000abcd");
  g_players[0].source = 2;
  refresh();
  ASSERT_NE(g_players[0].gamepad, nullptr) << "no pad of that GUID: the first free one";
  const std::string guid = guid_of(pads[0]);
  EXPECT_EQ(std::string(g_players[0].device), guid) << "and from now on it wants that pad";

  detach(pads[0]);
  refresh();
  EXPECT_EQ(g_players[0].gamepad, nullptr);
  // The spare is added before the returning pad on purpose: a plain first-free choice would take
  // the spare, so only a search by GUID that runs first gives player 1 the right one.
  VirtualPad& spare = add("Spare Pad", 0x4444, 0x5555);
  VirtualPad& back = add("Test Pad");  // SDL2 gives it a new instance
  refresh();
  EXPECT_EQ(g_players[0].instance_id, back.instance) << "the pad of its GUID wins over the first free one";
  EXPECT_NE(g_players[0].instance_id, spare.instance);
}

TEST_F(Gamepads, OpeningPrintsItsLineAndWheelsBecomeJogcons) {
  VirtualPad& pad = add("Test Pad");
  g_players[0].source = 2;
  // refresh() returns the text printed during the call. Slots are counted from 1 there, so
  // g_players[0] appears as slot 1.
  std::string out = refresh();
  EXPECT_EQ(out, "tovrik runtime: opened controller for slot 1 (instance " + std::to_string(pad.instance) +
                     "): Test Pad\n");
  EXPECT_EQ(g_players[0].is_wheel, 0);

  VirtualPad& wheel = add("Logitech G29 Driving Force Racing Wheel", 0x046D, 0xC24F);
  g_players[1].source = 2;
  // Mode 2 gives an ordinary gamepad type 0 with configuration commands off, as the SIO table
  // below shows. Setting it here proves that the wheel overrides both.
  g_players[1].mode = 2;
  // Player 1's pad is already open, so its line must not be printed again: the whole output
  // belongs to slot 2.
  out = refresh();
  EXPECT_EQ(out, "tovrik runtime: opened controller for slot 2 (instance " + std::to_string(wheel.instance) +
                     "): Logitech G29 Driving Force Racing Wheel\n"
                     "tovrik runtime: steering wheel detected for slot 2; using JogCon SIO input\n");
  EXPECT_EQ(g_players[1].is_wheel, 1);
  // Twelve characters reach just into the "cfg" field and stop before its digit, so the next line
  // checks the capability in g_pad itself.
  EXPECT_EQ(sio_port(1).substr(0, 12), "c1 t2 r-1 cf") << sio_port(1);
  EXPECT_EQ(g_pad.supports_config[1], 1) << "a wheel answers configuration commands even in mode 2";
}

TEST_F(Gamepads, APadWithoutANameOpensAsUnnamed) {
  VirtualPad& pad = add("Nameless", 0x0007, 0x0009);
  // An SDL mapping is the GUID, a name, then the bindings. The two commas in a row leave the name
  // empty, which is what makes the controller nameless. The call returns 1 for a new mapping, 0
  // for an updated one and -1 on error, so both successes pass.
  ASSERT_EQ(SDL_GameControllerAddMapping((guid_of(pad) + ",,a:b0,b:b1,leftx:a0,lefty:a1").c_str()) >= 0, true);
  g_players[0].source = 2;
  EXPECT_EQ(refresh(), "tovrik runtime: opened controller for slot 1 (instance " + std::to_string(pad.instance) +
                           "): (unnamed)\n");
}

TEST(PlayerDevices, WheelNamesMatchTheirTokensInAnyCase) {
  struct Row {
    const char* name;
    bool wheel;
  };
  // The last two rows hold the inputs without text: an empty name and a null pointer must both
  // give "not a wheel".
  const Row rows[] = {{"Logitech G29", true},         {"FANATEC CSL Elite", true}, {"fAnAtEc", true},
                      {"Thrustmaster T300RS", true},  {"MOZA R5 Base", true},     {"Xbox Wireless Controller", false},
                      {"DualSense", false},           {"", false},                {nullptr, false}};
  for (const Row& r : rows) EXPECT_EQ(psx_controller_name_is_wheel(r.name), r.wheel) << (r.name ? r.name : "null");
}

TEST_F(Gamepads, SioGetsEachPortsConnectionTypeAndCapability) {
  add("Test Pad");
  struct Row {
    const char* name;
    uint32_t source, mode;
    std::function<void()> mods;
    const char* sio;  // connected, kind, config capable
  };
  // Source 0 is none, 1 the keyboard and 2 a gamepad. Mode 1 gives type 1 with configuration
  // commands, mode 2 type 0 without them and mode 0 type 0 with them. The mod rows use a mode
  // whose plain result differs from the expected one, so the mod must have caused the change.
  const Row rows[] = {
      {"no source: unplugged", 0, 1, [] {}, "c0 t1 cfg1"},
      {"gamepad, analog", 2, 1, [] {}, "c1 t1 cfg1"},
      {"gamepad, digital without config commands", 2, 2, [] {}, "c1 t0 cfg0"},
      {"gamepad, digital with config commands", 2, 0, [] {}, "c1 t0 cfg1"},
      {"keyboard, digital", 1, 2, [] {}, "c1 t0 cfg0"},
      {"a transform's initial type", 2, 2,
       [] {
         // The 3 is the type that must come out as "t3"; mode 2 alone would give "t0".
         const PSXModPadTransform t = {24, 0x8, 3, 0, mod_transform};
         psx_mod_set_pad_transform(0, &t);
       },
       "c1 t3 cfg0"},
      {"a policy's initial mode and flag", 2, 1,
       [] { psx_mod_set_controller_presentation_policy(0, mod_policy, 2, 0); }, "c1 t0 cfg0"},
      {"a policy presenting analog forces the capability on", 2, 2,
       [] { psx_mod_set_controller_presentation_policy(0, mod_policy, 1, 0); }, "c1 t1 cfg1"},
  };
  for (const Row& r : rows) {
    // A policy or transform registered by one row would otherwise still shape the next. The row's
    // own mods are registered after these resets and before refresh(), which carries them to the
    // port.
    mod_pad_fixture_reset();
    reset_player(g_players[0]);
    sio_init();
    r.mods();
    g_players[0].source = r.source;
    g_players[0].mode = r.mode;
    refresh();
    const std::string s = sio_port(0);
    // This drops the fields between type and capability: "c1 t2 r-1 cfg1" would become "c1 t2
    // cfg1".
    const std::string got = s.substr(0, 5) + " " + s.substr(s.find("cfg"), 4);
    EXPECT_EQ(got, r.sio) << r.name << ": " << s;
  }
}

TEST_F(Gamepads, UnderNetplayPadsOpenAndCloseButSioIsLeftAlone) {
  add("Test Pad");
  g_fakes.netplay_active = 1;
  g_players[0].source = 2;
  // Taken before the first refresh, so a write to the port by either the opening or the closing
  // pass shows up as a difference.
  const std::string before = sio_port(0);
  refresh();
  EXPECT_NE(g_players[0].gamepad, nullptr);
  EXPECT_EQ(sio_port(0), before);
  g_players[0].source = 0;
  refresh();
  EXPECT_EQ(g_players[0].gamepad, nullptr);
  EXPECT_EQ(sio_port(0), before);
}

TEST_F(Gamepads, TheDevelopmentSwitchIsOffWithoutTheVariable) {
  EXPECT_FALSE(dev_any_input_enabled());
  refresh();
  EXPECT_EQ(sio_get_pad_connected(0), 0) << "player 1 without a source is unplugged";
}

}  // namespace
