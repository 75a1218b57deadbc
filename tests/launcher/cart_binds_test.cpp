// The binding stores of the cartridge profiles, reached as the binding front end reaches them through game records
// that select those profiles: N64 input.cfg, SNES gamepad maps in config.ini, NES keybinds.ini with its light gun
// and camera keys, Genesis settings.ini, Game Boy runtime_prefs.ini, and the generic keyboard binds file.
#include <gtest/gtest.h>

#include <string>

#include "binds_fixture.h"
#include "rui_cart_binds.h"
#include "rui_n64_binds.h"
#include "rui_snes_binds.h"

using namespace launcher_test;

namespace {

// A model of the console `label` whose bindings load from `file` in the scratch folder.
struct CartBinds : BindFiles {
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  std::string file;
  // The platform label is what selects the binding store. The base class is constructed first, so
  // its scratch folder is available when the file's path is formed.
  CartBinds(const char* label, const char* name, bool assist = false) : file((work() / name).string()) {
    RecompLauncherCGameInfo g{};
    g.title = "Cart Game";
    g.platform_label = label;
    g.player_count = 2;
    g.assist_offered = assist ? 1 : 0;
    launcher_model_init(m.get(), nullptr, &g, nullptr);
  }
  // Hands over config.ini and the console's own file together, since some stores, such as the SNES
  // gamepad maps, live in the former. A test writes its files before calling this.
  void load() { launcher_binds_load(m.get(), cfg.c_str(), file.c_str()); }
};

// Kind and value are compared together, so one expectation covers a whole binding.
struct Pair {
  int32_t kind, value;
  bool operator==(const Pair&) const = default;
};
// Device 0 is the keyboard (kb. lines) and 1 the gamepad (pad. lines). Inputs count A, B, Z from
// 0; slot 0 is the primary and slot 1 the alternate.
Pair n64(const std::string& file, int device, int input, int slot) {
  Pair p{};
  rui_n64_binds_get(file.c_str(), device, input, slot, &p.kind, &p.value);
  return p;
}

TEST(CartBinds, N64InputCfg) {
  enum { kZ = 2 };
  CartBinds b("NINTENDO 64", "input.cfg");
  // One line for each reading rule: a primary alone, an alternate placed before its primary, an
  // unknown kind and an unknown input.
  write_bytes(b.file, "# mine\npad.Z.0=axis+:4\nkb.A.1=key:44\nkb.A.0=key:6\npad.B.0=bogus:1\nkb.Q.0=key:1\n");
  b.load();
  EXPECT_EQ(n64(b.file, 1, kZ, 0), (Pair{RUI_N64_AXIS_POS, 4}));
  EXPECT_EQ(n64(b.file, 1, kZ, 1), (Pair{RUI_N64_NONE, -1})) << "a primary line drops the alternate default";
  EXPECT_EQ(n64(b.file, 0, 0, 0), (Pair{RUI_N64_KEY, 6}));
  EXPECT_EQ(n64(b.file, 0, 0, 1), (Pair{RUI_N64_NONE, -1})) << "an alternate must follow its primary";
  EXPECT_EQ(n64(b.file, 1, 1, 0), (Pair{RUI_N64_BUTTON, 1})) << "a line it cannot read keeps the default";
  // Scancode 6 is the C key, so the label shows the value read from the file and not a default.
  EXPECT_STREQ(b.m->key_label[0][0], "C");

  launcher_binds_set_field(b.m.get(), 1, 1, 0, RUI_N64_NONE, -1);  // B cleared
  const std::string text = read_bytes(b.file);
  EXPECT_EQ(text.find("kb.B.0"), std::string::npos) << "a cleared slot is left out of the file";
  EXPECT_NE(text.find("\npad.Z.0=axis+:4\n"), std::string::npos);
  // Reading the file again brings B's default, scancode 29 (Z), back: a missing line means
  // "default", so clearing this slot does not last beyond a reload.
  rui_n64_binds_init(b.file.c_str());
  EXPECT_EQ(n64(b.file, 0, 1, 0), (Pair{RUI_N64_KEY, 29})) << "so it loads its default again";
  char label[32];
  rui_n64_binds_label(RUI_N64_AXIS_NEG, 1, label, sizeof label);
  EXPECT_STREQ(label, "L-Stick Up");

  const char* guid = "030000005e0400008e02000010010000";
  // Both players use the same gamepad, so that deleting its map through player 1 can be seen to
  // affect player 2.
  for (int i = 0; i < 2; ++i) {
    b.m->settings.input_source[i] = 2;
    std::snprintf(b.m->settings.gamepad_guid[i], sizeof b.m->settings.gamepad_guid[i], "%s", guid);
  }
  launcher_binds_set_pad_button(b.m.get(), 1, kZ, 1, 10, 0);
  EXPECT_EQ(n64(b.file, 1, kZ, 0), (Pair{RUI_N64_BUTTON, 10})) << "a capture also lands in input.cfg";
  EXPECT_STREQ(b.m->pad_label[0][kZ], "rightshoulder");
  EXPECT_NE(read_bytes(b.work() / "input.ini").find(std::string("[mapping.") + guid + "]"), std::string::npos);
  // Deleting removes the section from input.ini, and both players who used that GUID return to
  // input source 1.
  launcher_binds_delete_n64_gamepad(b.m.get(), 1);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(b.m->settings.input_source[i], 1) << "player " << i + 1;
  EXPECT_EQ(rui_n64_pad_binds_known_count((b.work() / "input.ini").c_str()), 0);
}

TEST(CartBinds, SnesGamepadMapsInConfigIni) {
  CartBinds b("SUPER NINTENDO", "keybinds.ini");
  // Section and key are in lower case, only two of the twelve tokens are given, and a comment
  // follows them. Missing positions are filled from the defaults, so Lb and Rb end up in the list
  // twice.
  write_bytes(b.config(), "[gamepadmap]\ncontrols = Lb, Rb  # shoulders on the d-pad\n");
  b.load();
  char tokens[SNES_PAD_TOKENS][SNES_TOKEN_CAP];
  snes_gamepad_read_config_order(0, tokens);
  const char* const expected[SNES_PAD_TOKENS] = {"Lb", "Rb", "DpadLeft", "DpadRight", "Back", "Start",
                                                 "B",  "A",  "Y",        "X",         "Lb",   "Rb"};
  for (int i = 0; i < SNES_PAD_TOKENS; ++i) EXPECT_STREQ(tokens[i], expected[i]) << "position " << i;
  EXPECT_STREQ(b.m->pad_label[0][0], "L1");
  EXPECT_STREQ(b.m->pad_label[0][2], "D-Pad Left");
  EXPECT_STREQ(b.m->pad_label[1][0], "D-Pad Up") << "player 2 keeps the defaults";
  // Input numbers and list positions differ: select is input 11 but the fifth token, so L2 must
  // replace Back there.
  launcher_binds_set_pad_button(b.m.get(), 1, 11, 2, 4, 1);  // select: the left trigger
  EXPECT_STREQ(b.m->pad_label[0][11], "L2");
  // The full list is written out under the spelling "Controls", including the positions filled
  // from defaults, while the section header keeps its lower case.
  EXPECT_NE(read_bytes(b.config()).find("[gamepadmap]\nControls = Lb, Rb, DpadLeft, DpadRight, L2, Start, B, A, Y, X, Lb, Rb\n"), std::string::npos)
      << read_bytes(b.config());
}

TEST(CartBinds, NesKeybindsZapperAndCamera) {
  {
    SCOPED_TRACE("a file without a camera section gains the 12 camera keys");
    CartBinds b("NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini");
    // "Yes" is accepted whatever its letter case, whereas "on" counts as false.
    write_bytes(b.file, "[player1]\na = J\n[zapper]\nmouse = Yes\ncrosshair = on\n[gamepad1]\na = b\n");
    b.load();
    EXPECT_EQ(b.m->zapper_mouse_shown, 1);
    EXPECT_EQ(b.m->zapper_crosshair_shown, 0) << "\"on\" is no yes";
    EXPECT_STREQ(b.m->key_label[0][4], "J");
    const std::string text = read_bytes(b.file);
    EXPECT_NE(text.find("[camera]\nlook_up = Keypad 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
    EXPECT_STREQ(b.m->camera_label[6], "Keypad +");
    launcher_binds_set_camera(b.m.get(), 0, 12);
    EXPECT_NE(read_bytes(b.file).find("look_up = I\n"), std::string::npos);
    // The call takes no model and no path; it acts on the file loaded last and writes plain true
    // and false in place of the words found there.
    launcher_binds_set_zapper(0, 1);
    EXPECT_NE(read_bytes(b.file).find("mouse = false\ncrosshair = true\n"), std::string::npos);
  }
  {
    SCOPED_TRACE("a missing file is written with both players' defaults");
    CartBinds b("NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini");
    // Loading is enough to create the file; no binding has to be changed first.
    b.load();
    const std::string text = read_bytes(b.file);
    EXPECT_EQ(text.substr(0, 25), "# NES Controller Keybinds");
    EXPECT_NE(text.find("[player2]\na = K\nb = L\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[gamepad2]\na = a,b\n"), std::string::npos);
    EXPECT_STREQ(b.m->key_label[0][7], "\\");
  }
}

TEST(CartBinds, GenesisSettingsIni) {
  CartBinds b("SEGA GENESIS", "settings.ini");
  // Indentation and the spacing around "=" vary on purpose, and the [video] section has to survive
  // the rewrite.
  write_bytes(b.file, "[video]\nscale = 2\n[input.p1]\n  pad.A = axis:2:-\nkey.Start=44\n\n[input.p2]\nkey.Up = 12\n");
  b.load();
  int32_t kind = 0, code = 0, direction = 0;
  // The player counts from 0 in this call, and the button is found by name. "axis:2:-" splits into
  // kind 2, axis 2 and direction -1.
  rui_genesis_binds_get_pad(b.file.c_str(), 0, gen_button_by_name("A"), &kind, &code, &direction);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(direction, -1);
  EXPECT_STREQ(b.m->pad_label[0][4], "rightx-");
  EXPECT_STREQ(b.m->key_label[0][7], "Space");
  // Input 7 is Start, which moves from scancode 44 (Space) to 40 (Return).
  launcher_binds_set_button(b.m.get(), 1, 7, 40);
  const std::string text = read_bytes(b.file);
  // Position 0 means that the file begins with exactly this text: [video] is untouched, while the
  // lines of player 1 lose their indentation and gain even spacing.
  EXPECT_EQ(text.find("[video]\nscale = 2\n[input.p1]\npad.A = axis:2:-\nkey.Start = 40\n"), 0u) << text;
  // Bindings that were missing are added at the end of player 1's section, before the blank line,
  // and player 2's section follows unchanged.
  EXPECT_NE(text.find("pad.Mode = button:4\n\n[input.p2]\nkey.Up = 12\n"), std::string::npos);
}

TEST(CartBinds, GameBoyPrefsKeepEachKeyInOneSlot) {
  enum { kA = 4, kB = 5 };
  CartBinds b("GAME BOY", "runtime_prefs.ini");
  write_bytes(b.file, "[window]\nscale=3\n");
  b.load();
  // Giving a key to b takes it away from a, since a key may sit in one slot only.
  launcher_binds_set_button(b.m.get(), 1, kB, 29);  // Z, the default of a
  EXPECT_STREQ(b.m->key_label[0][kA], "(unbound)");
  // Reading the file again shows that the emptied slot was stored as empty; a line left out would
  // have brought the default Z back.
  rui_gb_binds_init(b.file.c_str());
  EXPECT_EQ(rui_gb_binds_get(b.file.c_str(), kA), 0) << "a's primary stays empty after a reload";
  EXPECT_EQ(rui_gb_binds_get(b.file.c_str(), kB), 29);
  EXPECT_NE(read_bytes(b.file).find("[window]\nscale=3\nkeyboard.up.0=key:82\n"), std::string::npos);

  // Both lines claim scancode 9, so the loader has to settle the duplicate: the primary of up
  // keeps the key, and the alternate of down becomes 0, which means unbound.
  write_bytes(b.file, "keyboard.up.0=key:9\nkeyboard.down.1 = key:9\n");
  rui_gb_binds_init(b.file.c_str());
  EXPECT_EQ(rui_gb_binds_get_slot(b.file.c_str(), 0, 0), 9) << "of two moved keys the primary of up keeps it";
  EXPECT_EQ(rui_gb_binds_get_slot(b.file.c_str(), 1, 1), 0);
}

TEST(CartBinds, GenericKeybindsFile) {
  Scratch s;
  // The folder must exist before the bindings file can be written into it.
  fs::create_directories(s.root() / "saves");
  testing::internal::CaptureStdout();
  // Only the folder of the given path counts: "anything.cfg" leads to keybinds.ini beside it.
  ASSERT_EQ(recompui_keybinds_init((s.root() / "saves" / "anything.cfg").c_str()), 1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[Keybinds] Wrote " + (s.root() / "saves").string() +
                                                        "/keybinds.ini"),
            std::string::npos);
  EXPECT_NE(read_bytes(s.root() / "saves" / "keybinds.ini").find("[player2]\na       = X\n"), std::string::npos);
  // One byte for each SDL scancode, nonzero while the key is held, in the manner of SDL's keyboard
  // state.
  uint8_t keys[512] = {};
  keys[29] = keys[40] = 1;  // Z and Return
  // 2304 is 2048 + 256: each of the two held keys sets one bit, 11 and 8.
  EXPECT_EQ(recompui_keybinds_read_player(keys, 1), 2304);
  // "Escape" and "esc" are two spellings of scancode 41, and "None" has to be accepted as a value.
  write_bytes(s.root() / "saves" / "keybinds.ini", "[player1]\nselect = Escape\n[player2]\nselect = esc\nl3 = None\n");
  testing::internal::CaptureStdout();
  recompui_keybinds_init((s.root() / "saves" / "x").c_str());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(recompui_keybinds_get_button(1, 7), 41);
  EXPECT_EQ(recompui_keybinds_get_button(2, 7), 41);
  EXPECT_EQ(recompui_keybinds_get_button(3, 7), 41) << "player 3 reads the first";
  // These bindings are not owned by any object of the test, so both players are reset to keep
  // Escape out of tests that run later.
  recompui_keybinds_reset_player(1);
  recompui_keybinds_reset_player(2);
}

}  // namespace
