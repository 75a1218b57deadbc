// The gamepad binding store through the PSX spec: the file a first operation creates, what loading repairs and
// rewrites, what every write carries over and drops, comma lists kept as written, the profile table (16 slots,
// reuse, labels, names) and names that cannot add lines to input.ini.
#include <gtest/gtest.h>

#include <string>

#include "binds_fixture.h"
#include "rui_psx_binds.h"

using namespace launcher_test;

namespace {

// Several tests give this gamepad a profile. SixteenProfilesAndTheirNames never does, and uses it
// there as the gamepad the store does not know.
const char* const kGuid = "03000000de280000ff11000001000000";

// The 24 "[mapping]" lines of the defaults, as the store writes them.
std::string default_mapping() {
  // Keys are padded to nine characters, so "up" is followed by eight blanks before its "=". The
  // position in kPsxPadKeyName is also the input number the tests pass: 0 is up, 1 down, 5 circle,
  // 6 cross and 7 square.
  std::string out = "[mapping]\n";
  char line[64];
  for (int i = 0; i < RUI_PSX_INPUTS; ++i) {
    std::snprintf(line, sizeof line, "%-9s = %s\n", kPsxPadKeyName[i], kPsxPadDefaults[i]);
    out += line;
  }
  return out + "\n";
}

// A null guid asks for the base mapping. The tests hand this input.ini but give the other calls
// f.ini, and both reach the same store, because only the folder of the path matters.
std::string label(const fs::path& ini, const char* guid, int input) {
  char buf[32];
  rui_psx_pad_binds_label(ini.c_str(), guid, input, buf, sizeof buf);
  return buf;
}

TEST(PadStore, AMissingFileIsCreatedWithTheSeedAndTheDefaultMapping) {
  BindFiles f;
  // Even a question creates the file, so the read that follows finds one without any binding
  // having been set.
  EXPECT_EQ(rui_psx_pad_binds_known_count(f.ini.c_str()), 0);
  const std::string text = read_bytes(f.input_ini());
  EXPECT_EQ(text, std::string(kPsxSeed) + default_mapping());
  EXPECT_EQ(text.size(), 729u);
  EXPECT_NE(text.find("up        = dpup\n"), std::string::npos);
  EXPECT_NE(text.find("rs_right  = rightx+\n"), std::string::npos);
  // With no gamepad remembered the section is left out, not written empty.
  EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos);
}

TEST(PadStore, LoadingRepairsTheFileOrLeavesItAlone) {
  // A file of the current layout: the default mapping with the named lines replaced.
  auto current_with = [](std::initializer_list<std::pair<std::string, std::string>> lines) {
    // The search takes the line break before the key and the blank after it, so "up" finds neither
    // "ls_up" nor a value such as dpup. The new line is written with a single blank before "=",
    // unlike the store's padded form, which lets a case tell a line left alone from one the store
    // wrote.
    std::string text = default_mapping();
    for (const auto& [key, value] : lines) {
      const size_t at = text.find("\n" + key + " ");
      const size_t end = text.find('\n', at + 1);
      text = text.substr(0, at + 1) + key + " = " + value + text.substr(end);
    }
    return text;
  };
  struct Case {
    const char* name;
    std::string file;
    bool rewritten;
    int input;
    const char* label;   // the label of `input` for a gamepad without a profile
    const char* line;    // a line the file holds afterwards
  };
  // down on dpup is put back only while up holds dpup too; once up has moved away, the same line
  // counts as the user's choice. A mapping without stick lines is filled up to 24 inputs, and the
  // values it did have, such as cross = b, are kept. The padded "down      = dpdown" shows a
  // rewrite, the single blanks in "down = dpup" an untouched file.
  const Case cases[] = {
      {"down moved onto up's dpup while up keeps it goes back to dpdown", current_with({{"down", "dpup"}}), true, 1,
       "dpdown", "down      = dpdown\n"},
      {"down on dpup stays while up has moved off it", current_with({{"up", "x"}, {"down", "dpup"}}), false, 1,
       "dpup", "down = dpup\n"},
      {"a file with no ls_ or rs_ line gains all 24 inputs", "[mapping]\nup = dpup\ncross = b\n", true, 6, "b",
       "rs_right  = rightx+\n"},
      {"a file of the current layout with nothing to heal is not written", current_with({{"cross", "b"}}), false, 6,
       "b", "cross = b\n"},
      {"cross = a, b keeps the list and shows its first source", current_with({{"cross", "A, B"}}), false, 6, "a",
       "cross = A, B\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BindFiles f;
    write_bytes(f.input_ini(), c.file);
    // A file that needs no repair has to keep its inode, so loading must not write it back even
    // with the same content.
    const ino_t before = inode_of(f.input_ini());
    rui_psx_pad_binds_init(f.ini.c_str());
    EXPECT_EQ(inode_of(f.input_ini()) != before, c.rewritten);
    EXPECT_EQ(label(f.input_ini(), nullptr, c.input), c.label);
    EXPECT_NE(read_bytes(f.input_ini()).find(c.line), std::string::npos) << read_bytes(f.input_ini());
  }
}

TEST(PadStore, EveryWriteKeepsForeignLinesAndTheValuesAsRead) {
  BindFiles f;
  std::string mapping = default_mapping();
  // The padded key, " = " and one letter are 13 characters, so exactly the old line is replaced
  // and its line break stays.
  mapping.replace(mapping.find("cross     = a"), 13, "cross = a, b");
  mapping.replace(mapping.find("circle    = b"), 13, "circle = none");
  mapping.replace(mapping.find("square    = x"), 13, "square = Disabled");
  // Mixes what a write keeps with what it drops: a leading comment, a foreign section before the
  // mapping and another after it, Windows line ends, blank lines, a comment inside the mapping,
  // and a profile that holds nothing but a dead zone.
  write_bytes(f.input_ini(), "; my notes\r\n\r\n[controller]\r\nenabled = true\r\n\r\n" + mapping +
                                 "# a comment inside the mapping\n[mapping." + kGuid +
                                 "]\ndeadzone = 25\n\n[extra]\nfoo = 1\n");
  rui_psx_pad_binds_init(f.ini.c_str());
  // The second pass expects the same text, so nothing carried over may pile up, such as another
  // [mapping] header or a second copy of the foreign lines.
  for (int write = 0; write < 2; ++write) {
    SCOPED_TRACE(write == 0 ? "first write" : "second write");
    // A dead zone of -1 means "leave it", so the 25 from the file must survive.
    rui_psx_pad_binds_remember(f.ini.c_str(), kGuid, "Pad One", -1);
    const std::string text = read_bytes(f.input_ini());
    // Foreign lines move to the front, including [extra], which stood after the mapping. Blank
    // lines and carriage returns are dropped, and then come the known gamepads and the base
    // mapping.
    const std::string expected_head = "; my notes\n[controller]\nenabled = true\n[extra]\nfoo = 1\n[gamepads]\n" +
                                      std::string(kGuid) + " = Pad One\n\n[mapping]\n";
    EXPECT_EQ(text.substr(0, expected_head.size()), expected_head);
    EXPECT_NE(text.find("\ncross     = a, b\n"), std::string::npos);
    EXPECT_NE(text.find("\ncircle    = none\n"), std::string::npos);
    // "Disabled" is read as unbound and comes back as "none", the one spelling the store writes
    // for it.
    EXPECT_NE(text.find("\nsquare    = none\n"), std::string::npos);
    EXPECT_EQ(text.find("# a comment inside"), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // The name came from remember and not from rename, so it is not marked as the user's own.
    EXPECT_NE(text.find("deadzone  = 25\nname_custom = 0\n"), std::string::npos);
    EXPECT_EQ(count_of(text, "\n[mapping]\n"), 1u);
  }
  EXPECT_EQ(label(f.input_ini(), nullptr, 6), "a");
  EXPECT_EQ(label(f.input_ini(), kGuid, 6), "a");
  EXPECT_EQ(label(f.input_ini(), nullptr, 5), "b") << "an unbound base shows the default";
  // RUI_PSX_INPUTS is one past the last input, so no binding or default exists for it.
  EXPECT_EQ(label(f.input_ini(), nullptr, RUI_PSX_INPUTS), "(unbound)");
}

TEST(PadStore, ALongListIsCutOnlyBetweenSources) {
  BindFiles f;
  std::string mapping = default_mapping();
  // Up to dpup the list is 45 characters, and with ", start" it would be 52. The source that does
  // not fit is dropped whole, together with its comma, since a piece of its name would be no
  // source at the next load.
  mapping.replace(mapping.find("cross     = a"), 13, "cross = a, b, x, y, leftshoulder, rightshoulder, dpup, start");
  write_bytes(f.input_ini(), mapping);
  rui_psx_pad_binds_remember(f.ini.c_str(), kGuid, "Pad", -1);
  const std::string text = read_bytes(f.input_ini());
  EXPECT_NE(text.find("\ncross     = a, b, x, y, leftshoulder, rightshoulder, dpup\n"), std::string::npos) << text;
}

TEST(PadStore, CapturesStoreSdlNamesInTheGamepadsOwnProfile) {
  BindFiles f;
  const char* ini = f.ini.c_str();
  // After the input come the kind (1 a button, 2 an axis, 0 nothing), SDL's number for it and the
  // direction. The sign of the direction becomes the "+" or "-" at the end of an axis name. The
  // first capture also creates the gamepad's profile.
  rui_psx_pad_binds_set(ini, kGuid, 6, 1, 10, 0);   // SDL_CONTROLLER_BUTTON_RIGHTSHOULDER
  rui_psx_pad_binds_set(ini, kGuid, 18, 2, 0, -1);  // left stick X, negative
  rui_psx_pad_binds_set(ini, kGuid, 11, 2, 5, 1);   // right trigger
  rui_psx_pad_binds_set(ini, kGuid, 7, 0, 0, 0);    // cleared
  EXPECT_EQ(label(f.input_ini(), kGuid, 6), "rightshoulder");
  EXPECT_EQ(label(f.input_ini(), kGuid, 18), "leftx-");
  EXPECT_EQ(label(f.input_ini(), kGuid, 11), "righttrigger+");
  EXPECT_EQ(label(f.input_ini(), nullptr, 6), "a") << "the base mapping is not touched";
  const std::string text = read_bytes(f.input_ini());
  // Cutting the text at the profile's header keeps the searches below from matching the same keys
  // in the base mapping, which is written before it.
  const std::string profile = text.substr(text.find(std::string("[mapping.") + kGuid + "]"));
  EXPECT_NE(profile.find("\nsquare    = none\n"), std::string::npos);
  EXPECT_NE(profile.find("\ncircle    = b\n"), std::string::npos) << "a new profile starts from the base";
  // The capture on cross is gone and the label is "a" again, which is both the default and the
  // unchanged base.
  rui_psx_pad_binds_reset(ini, kGuid);
  EXPECT_EQ(label(f.input_ini(), kGuid, 6), "a");
}

TEST(PadStore, SixteenProfilesAndTheirNames) {
  BindFiles f;
  const char* ini = f.ini.c_str();
  // Only the number at the end differs, so the store has to compare GUIDs in full and not by their
  // beginning.
  auto guid = [](int i) {
    char g[40];
    std::snprintf(g, sizeof g, "0300000000000000000000000000%04d", i);
    return std::string(g);
  };
  // Fills every slot in order, so guid(i) sits at index i. The empty names matter further down,
  // where a substitute has to be shown.
  for (int i = 0; i < 16; ++i) rui_psx_pad_binds_remember(ini, guid(i).c_str(), "", -1);
  rui_psx_pad_binds_remember(ini, guid(16).c_str(), "Late", -1);
  EXPECT_EQ(rui_psx_pad_binds_known_count(ini), 16);
  char name[64] = "x";
  rui_psx_pad_binds_name(ini, guid(16).c_str(), name, sizeof name);
  EXPECT_STREQ(name, "") << "a seventeenth gamepad is refused";
  // Deleting leaves a hole at index 4 and does not shift the others, so the next new gamepad lands
  // there and the rest keep their indices.
  rui_psx_pad_binds_delete(ini, guid(4).c_str());
  rui_psx_pad_binds_remember(ini, guid(16).c_str(), "Late", -1);
  char g[40], shown[64];
  ASSERT_EQ(rui_psx_pad_binds_known_at(ini, 4, g, sizeof g, shown, sizeof shown), 1);
  EXPECT_EQ(std::string(g), guid(16)) << "it takes the freed slot's place";
  EXPECT_STREQ(shown, "Late");
  ASSERT_EQ(rui_psx_pad_binds_known_at(ini, 0, g, sizeof g, shown, sizeof shown), 1);
  // Without a name the list shows "Controller", an ellipsis and the GUID from its 25th character
  // on, which keeps unnamed gamepads apart.
  EXPECT_EQ(std::string(shown), "Controller \u2026" + guid(0).substr(24));
  EXPECT_EQ(rui_psx_pad_binds_known_at(ini, 16, g, sizeof g, shown, sizeof shown), 0);

  // Refused like the seventeenth above, so this GUID can be remembered only after guid(0) has made
  // room.
  rui_psx_pad_binds_remember(ini, "0123456", "", -1);
  EXPECT_EQ(rui_psx_pad_binds_known_count(ini), 16) << "the table is full again";
  rui_psx_pad_binds_delete(ini, guid(0).c_str());
  rui_psx_pad_binds_remember(ini, "0123456", "Gamepad", -1);
  ASSERT_EQ(rui_psx_pad_binds_known_at(ini, 0, g, sizeof g, shown, sizeof shown), 1);
  // Seven characters have no 25th to show, so the word stands alone. "Gamepad" is treated as no
  // name at all.
  EXPECT_STREQ(shown, "Controller") << "a short GUID without a name";

  rui_psx_pad_binds_remember(ini, guid(1).c_str(), "Pad A", 30);
  // The -1 in the same call leaves the dead zone of 30 from the line before.
  rui_psx_pad_binds_remember(ini, guid(1).c_str(), "Gamepad", -1);
  rui_psx_pad_binds_name(ini, guid(1).c_str(), name, sizeof name);
  EXPECT_STREQ(name, "Pad A") << "\"Gamepad\" never renames";
  EXPECT_EQ(rui_psx_pad_binds_deadzone(ini, guid(1).c_str()), 30);
  rui_psx_pad_binds_rename(ini, guid(1).c_str(), "Mine");
  // Only the name is protected after a rename: the dead zone in the same call is still taken, and
  // 250 is brought down to 100.
  rui_psx_pad_binds_remember(ini, guid(1).c_str(), "Pad B", 250);
  rui_psx_pad_binds_name(ini, guid(1).c_str(), name, sizeof name);
  EXPECT_STREQ(name, "Mine") << "a name the user chose stays";
  EXPECT_EQ(rui_psx_pad_binds_name_is_custom(ini, guid(1).c_str()), 1);
  EXPECT_EQ(rui_psx_pad_binds_deadzone(ini, guid(1).c_str()), 100);
  // Asking about an unknown gamepad answers the default of 10 and must not take a slot.
  EXPECT_EQ(rui_psx_pad_binds_deadzone(ini, kGuid), 10) << "a gamepad without a profile";

  const ino_t before = inode_of(f.input_ini());
  rui_psx_pad_binds_delete(ini, kGuid);
  EXPECT_EQ(inode_of(f.input_ini()), before) << "deleting an unknown GUID writes nothing";

  // Everything above survives a reload from the file.
  rui_psx_pad_binds_init(ini);
  EXPECT_EQ(rui_psx_pad_binds_known_count(ini), 16);
  rui_psx_pad_binds_name(ini, guid(1).c_str(), name, sizeof name);
  EXPECT_STREQ(name, "Mine");
  EXPECT_EQ(rui_psx_pad_binds_name_is_custom(ini, guid(1).c_str()), 1);
  EXPECT_EQ(rui_psx_pad_binds_deadzone(ini, guid(1).c_str()), 100);
}

TEST(PadStore, ANameOrGuidCannotAddLinesToTheFile) {
  BindFiles f;
  const char* ini = f.ini.c_str();
  // Renaming a gamepad not seen before creates its entry. Each line break character turns into one
  // blank, so "\r\n" leaves two before "up".
  rui_psx_pad_binds_rename(ini, kGuid, "Evil\n[mapping]\r\nup = a");
  // A name can be mended, but a GUID is the key and a mended one would be another gamepad, so this
  // call is refused and the count below stays at 1.
  rui_psx_pad_binds_remember(ini, "abc\n[mapping]", "x", -1);
  const std::string text = read_bytes(f.input_ini());
  EXPECT_NE(text.find(std::string(kGuid) + " = Evil [mapping]  up = a\n"), std::string::npos) << text;
  // The header must appear once as a line of its own; the "[mapping]" inside the name sits in the
  // middle of a line and does not count.
  EXPECT_EQ(count_of(text, "\n[mapping]\n"), 1u);
  EXPECT_EQ(rui_psx_pad_binds_known_count(ini), 1);
  rui_psx_pad_binds_init(ini);
  // Had the name been split into lines, the reload would bind up to "a" in the base mapping.
  EXPECT_EQ(label(f.input_ini(), nullptr, 0), "dpup");
  char name[64];
  rui_psx_pad_binds_name(ini, kGuid, name, sizeof name);
  EXPECT_STREQ(name, "Evil [mapping]  up = a");
}

// Names and sources are kept as the next load will read them: what a NUL byte or the 63-byte cut leaves at a
// name's ends is trimmed, and a source list ends at a NUL byte ("None" before one is no source), so the first write
// does not change a remembered gamepad's name or the mapping.
TEST(PadStore, NamesAndSourcesAreKeptAsTheNextLoadReadsThem) {
  BindFiles f;
  const char* ini = f.ini.c_str();
  const std::string name62(62, 'n');
  // These are arrays with explicit lengths because of the NUL bytes: built from a plain pointer,
  // the strings would end at the first one. In g1 only a vertical tab stands before the NUL, and
  // trimming it leaves an empty name.
  const char head[] = "[gamepads]\ng1 = \v\0pad\ng2 = ";
  const char unbound[] = "[mapping]\nrs_down = None\0\0x\n";
  write_bytes(f.input_ini(), std::string(head, sizeof head - 1) + name62 + " and more\n" +
                                 std::string(unbound, sizeof unbound - 1));
  rui_psx_pad_binds_init(ini);
  auto name_of = [&](const char* guid) {
    char name[64];
    rui_psx_pad_binds_name(ini, guid, name, sizeof name);
    return std::string(name);
  };
  EXPECT_EQ(name_of("g1"), "");
  EXPECT_EQ(name_of("g2"), name62);
  // Which label it is does not matter here; it is noted after the first load so that it can be
  // compared after a write and a second load.
  const std::string rs_down = label(f.input_ini(), nullptr, 21);
  rui_psx_pad_binds_remember(ini, kGuid, "Another", -1);
  rui_psx_pad_binds_init(ini);
  EXPECT_EQ(name_of("g1"), "") << read_bytes(f.input_ini());
  EXPECT_EQ(name_of("g2"), name62) << read_bytes(f.input_ini());
  EXPECT_EQ(label(f.input_ini(), nullptr, 21), rs_down) << read_bytes(f.input_ini());
  // g1, g2 and the new one: a gamepad with an empty name is still remembered.
  EXPECT_EQ(rui_psx_pad_binds_known_count(ini), 3);
}

// A guid the file could not give back as itself is no gamepad: "]" would end its section's name early, "#" would
// make its [gamepads] line a comment, a blank at an end would be trimmed away. The first write then keeps every
// gamepad as it was read.
TEST(PadStore, AGuidThatWouldNotReadBackIsNoGamepad) {
  BindFiles f;
  const char* ini = f.ini.c_str();
  // Both places that name a gamepad are tried, the [gamepads] list and the profile headers. The
  // last GUID is 40 characters: cut to the 39 that fit, it would be 38 letters and a blank, and
  // the blank would be trimmed at the next load.
  write_bytes(f.input_ini(), "[gamepads]\n300]0aa = Bracket\ngood = Good\n" + default_mapping() +
                                 "[mapping.#hash]\ndeadzone = 20\n[mapping." + std::string(38, 'g') + " x]\n");
  rui_psx_pad_binds_init(ini);
  ASSERT_EQ(rui_psx_pad_binds_known_count(ini), 1);
  char guid[40];
  // The name buffer may be null when only the GUID is wanted.
  ASSERT_EQ(rui_psx_pad_binds_known_at(ini, 0, guid, sizeof guid, nullptr, 0), 1);
  EXPECT_STREQ(guid, "good");
  rui_psx_pad_binds_remember(ini, kGuid, "Another", -1);
  rui_psx_pad_binds_init(ini);
  // The good gamepad and the new one. A refused GUID that came back in altered form through the
  // write would raise the count.
  EXPECT_EQ(rui_psx_pad_binds_known_count(ini), 2) << read_bytes(f.input_ini());
}

TEST(PadStore, SiblingPaths) {
  struct Case {
    const char* path;
    const char* file;
    const char* expected;
  } const cases[] = {
      {"/a/b/keybinds.ini", "input.ini", "/a/b/input.ini"},
      {"keybinds.ini", "input.ini", "input.ini"},
      {nullptr, "input.ini", "input.ini"},
      {"c:\\games\\x/y\\keybinds.ini", "input.ini", "c:\\games\\x/y\\input.ini"},
      {"/a/b/", "input.ini", "/a/b/input.ini"},
      {"/a/b/keybinds.ini", "", ""},
  };
  for (const Case& c : cases) {
    // Starts with other text, so a case that expects an empty string fails if the call writes
    // nothing.
    char out[64] = "junk";
    rui_pad_binds_sibling_path(c.path, c.file, out, sizeof out);
    EXPECT_STREQ(out, c.expected) << (c.path ? c.path : "(null)");
  }
  char small[8];
  // Eight bytes hold seven characters and the terminator, so the path is cut in the middle of the
  // file name and still ends properly.
  rui_pad_binds_sibling_path("/a/b/keybinds.ini", "input.ini", small, sizeof small);
  EXPECT_STREQ(small, "/a/b/in");
}

}  // namespace
