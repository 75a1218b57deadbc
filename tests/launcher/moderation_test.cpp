// The moderation list over moderation.ini in a scratch folder: the header and canonical form, the lenient reader,
// the list's limits, the blocked list's buffer rule, and the mend that keeps a lobby server's ids and names from
// adding lines to the file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher_fixture.h"
#include "recomp_moderation.h"
#include "support/test_tmp.h"

using launcher_test::read_bytes;
using launcher_test::write_bytes;

namespace {

// The exact bytes a save puts at the top of moderation.ini. Several tests compare the whole file
// with this text, so a change of one character in the writer's header has to be made here as well.
const std::string kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// The recomp_moderation calls take no handle, so the list and the loaded folder are state that
// tests in one process share. SetUp only picks the paths; each test loads its own folder, which
// replaces whatever an earlier test left in the list.
class Moderation : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tovrik_test_dir();
    file = dir / "moderation.ini";
  }
  std::filesystem::path dir, file;
};

// Answers 0 for a missing file. Comparing inodes before and after a call shows whether the file
// was replaced, which comparing its text would miss when the same bytes are written again.
ino_t inode(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The first check holds only while nothing in the process has loaded a folder, so this test has to
// run ahead of the others when they share a process.
TEST_F(Moderation, SavingNeedsALoadAndWritesTheHeaderFirst) {
  EXPECT_EQ(recomp_moderation_save(), -1) << "before any load";
  // With no folder loaded there is nowhere to save, so this call creates no file, and the load
  // below must drop whatever it left in memory.
  recomp_moderation_set("abc", "Someone", 1);
  EXPECT_FALSE(std::filesystem::exists(file));
  // Checks the literal above against a fixed size, so an accidental edit of kHeader shows up here
  // and not only as a mismatch with the writer.
  ASSERT_EQ(kHeader.size(), 561u);
  recomp_moderation_load(dir.c_str());
  EXPECT_EQ(recomp_moderation_count(), 0) << "the load empties the list";
  ASSERT_EQ(recomp_moderation_save(), 0);
  EXPECT_EQ(read_bytes(file), kHeader) << "an empty list writes the header alone";
  // The missing folder goes to the load, but it is the save that reports it, because no file can
  // be created there.
  recomp_moderation_load((dir / "no-such-folder").c_str());
  EXPECT_EQ(recomp_moderation_save(), -1) << "a file that cannot be written";
  // A folder so deep that "<folder>/moderation.ini" passes 1023 characters: cut, it would name another file in it.
  std::filesystem::path deep = dir;
  while (deep.string().size() < 1000) deep /= std::string(std::min<size_t>(200, 1012 - deep.string().size()), 'd');
  // From a folder of 50 characters the loop gives 251, 452, 653 and 854, then adds a slash and 158
  // letters to end at 1013; the 15 characters of "/moderation.ini" make that 1028. No part is
  // longer than 200 characters, which keeps each below the usual 255-byte limit for a single name,
  // so the folders themselves can be created.
  std::filesystem::create_directories(deep);
  recomp_moderation_load(deep.c_str());
  EXPECT_EQ(recomp_moderation_save(), -1) << deep.string().size();
  EXPECT_TRUE(std::filesystem::is_empty(deep)) << "nothing written under a cut name";
}

TEST_F(Moderation, ALoadThenASaveWritesTheCanonicalForm) {
  // Each line tries one rule of the reader. Entries count only under the two known headers, so
  // "stray" and "x" are skipped. Blanks, tabs and the carriage return around headers, ids and
  // labels are trimmed. A line without "=" is an id with an empty label, and a line with nothing
  // before "=" is dropped. The first "=" splits, so i1 keeps the second one in its label. The
  // 40-byte id is dropped whole, not shortened.
  write_bytes(file,
              "stray = before any section\n"
              "[friends]\nx = under another header\n"
              "[blocked]   \r\n"
              "  b1\t=  Mean Player  \r\n"
              "; a comment\n"
              "b2\n"
              "=no key\n"
              "0123456789012345678901234567890123456789 = forty bytes\n"
              " [ignored]\n"
              "i1 = Quiet = Really\n"
              "# another comment\n"
              "\n"
              "b1 = listed twice\n");
  recomp_moderation_load(dir.c_str());
  ASSERT_EQ(recomp_moderation_count(), 3) << "the twice-listed b1 is one entry";
  // Entries come back in the order the file first names them, not grouped by section: both blocked
  // ids, then the ignored one.
  const struct {
    const char* id;
    const char* label;
    int level;
  } want[] = {{"b1", "Mean Player", 2}, {"b2", "", 2}, {"i1", "Quiet = Really", 1}};
  for (int i = 0; i < 3; ++i) {
    // Sized for the longest stored values with their terminators: 39 bytes of id and 63 of label.
    char id[40], label[64];
    int level = 0;
    ASSERT_EQ(recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level), 1);
    EXPECT_STREQ(id, want[i].id) << i;
    EXPECT_STREQ(label, want[i].label) << i;
    EXPECT_EQ(level, want[i].level) << i;
  }
  // The second b1 line stands under [ignored], so a reader that let the last line win would answer
  // 1 here.
  EXPECT_EQ(recomp_moderation_level("b1"), 2) << "a twice-listed id answers its stricter level";
  EXPECT_EQ(recomp_moderation_is_blocked("b1"), 1);
  EXPECT_EQ(recomp_moderation_is_ignored("i1"), 1);
  EXPECT_EQ(recomp_moderation_is_ignored("b2"), 1) << "blocked counts as ignored";
  EXPECT_EQ(recomp_moderation_is_blocked("i1"), 0);
  EXPECT_EQ(recomp_moderation_level("x"), 0);
  EXPECT_EQ(recomp_moderation_level(nullptr), 0);
  EXPECT_EQ(recomp_moderation_level(""), 0);
  // Index 3 is one past the last of three entries. An index out of range answers 0, and it may be
  // asked with no buffers at all.
  EXPECT_EQ(recomp_moderation_get(3, nullptr, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(recomp_moderation_get(-1, nullptr, 0, nullptr, 0, nullptr), 0);
  char cut[3];
  // Each output can be left out by passing null. The label "Quiet = Really" is cut to two
  // characters here, leaving the third byte for the terminator.
  ASSERT_EQ(recomp_moderation_get(2, nullptr, 0, cut, sizeof cut, nullptr), 1);
  EXPECT_STREQ(cut, "Qu");

  ASSERT_EQ(recomp_moderation_save(), 0);
  // The save groups by level with [ignored] first, whatever order the file had. Comments, unknown
  // sections and the second b1 are gone, and b2 gains an "=" with an empty label.
  EXPECT_EQ(read_bytes(file), kHeader + "\n[ignored]\ni1 = Quiet = Really\n"
                                        "\n[blocked]\nb1 = Mean Player\nb2 = \n");

  // Removing b1 removes the player; the last entry moves into the freed place.
  recomp_moderation_set("b1", nullptr, 0);
  EXPECT_EQ(recomp_moderation_level("b1"), 0);
  char id[40];
  // The list was b1, b2, i1 and is now i1, b2. An index is therefore good only until the next
  // removal, and a loop that removes while counting upwards would step over the moved entry.
  ASSERT_EQ(recomp_moderation_get(0, id, sizeof id, nullptr, 0, nullptr), 1);
  EXPECT_STREQ(id, "i1");
  EXPECT_EQ(recomp_moderation_count(), 2);
}

// A hand-edited file that lists ids in both sections, in either order: load, change one other entry (which
// saves), load again, and every id answers the level it had; the file then holds each id once.
TEST_F(Moderation, ARewriteKeepsTheLevelEveryIdAnswers) {
  // And a label whose 63rd byte is a blank: cut there, it is kept without it, as the next load would read it.
  const std::string name62(62, 'n');
  // x meets the stricter level first and y meets it last, so neither "first wins" nor "last wins"
  // passes for both. y also starts with an empty label, which its later line fills in. The label
  // of "cut" has its blank at byte 63, just inside the cut.
  write_bytes(file,
              "[blocked]\nx = Blocked first\n[ignored]\nx = Then ignored\ny =\nz = Only ignored\n"
              "[blocked]\ny = Ignored first, blocked later\n[ignored]\ncut = " + name62 + " and more\n");
  recomp_moderation_load(dir.c_str());
  const struct {
    const char* id;
    int level;
  } want[] = {{"x", 2}, {"y", 2}, {"z", 1}, {"cut", 1}};
  for (const auto& w : want) EXPECT_EQ(recomp_moderation_level(w.id), w.level) << w.id << " when loaded";
  char blocked[64];
  // The length answered is that of "x;y" without its terminator.
  EXPECT_EQ(recomp_moderation_blocked_list(blocked, sizeof blocked), 3u);
  EXPECT_STREQ(blocked, "x;y") << "the matchmaker hears each blocked id once";
  char label[64];
  // Index 3 is "cut", since a repeated id adds no entry: x, y, z, cut.
  ASSERT_EQ(recomp_moderation_get(3, nullptr, 0, label, sizeof label, nullptr), 1);
  EXPECT_EQ(std::string(label), name62);

  // Adding an entry saves the whole list, so the load that follows reads the store's own output
  // and no longer the hand-edited text.
  recomp_moderation_set("other", "New", 1);
  recomp_moderation_load(dir.c_str());
  for (const auto& w : want) EXPECT_EQ(recomp_moderation_level(w.id), w.level) << w.id << " after a save and a load";
  EXPECT_EQ(recomp_moderation_level("other"), 1);
  EXPECT_EQ(read_bytes(file), kHeader + "\n[ignored]\nz = Only ignored\ncut = " + name62 + "\nother = New\n"
                                        "\n[blocked]\nx = Blocked first\ny = Ignored first, blocked later\n")
      << "each id once, with the first label it was given";
}

// A line is read whole: what lies past its first 511 characters is dropped (with a warning unless the line is a
// comment), never read as a line of its own, so the tail of a long comment adds no entry and is not saved.
TEST_F(Moderation, AnOverLongLineIsCutNeverSplit) {
  // The marker and the filler take 509 characters, so the 511-character limit falls inside the
  // word after them, and the text beyond it still has the shape of an entry.
  const std::string comment = "# " + std::string(507, 'c') + " evil-id = injected";
  const std::string long_label = "long = " + std::string(600, 'n') + " tail = injected";
  // "exact = " is 8 characters and the label 503. The line fills the limit exactly, so it must
  // bring no warning, and its line end must not be taken for an empty rest or swallow the next
  // line.
  const std::string exact = "exact = " + std::string(511 - 8, 'e');  // 511 characters: one whole line
  write_bytes(file, "[ignored]\n" + comment + "\n" + long_label + "\r\n" + exact + "\nafter = ok\n");
  // Only the load is captured, so the text can be compared whole and a second warning would fail
  // the test.
  testing::internal::CaptureStderr();
  recomp_moderation_load(dir.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(recomp_moderation_level("evil-id"), 0) << "a comment's tail is no entry";
  EXPECT_EQ(recomp_moderation_level("tail"), 0);
  EXPECT_EQ(recomp_moderation_level("long"), 1);
  EXPECT_EQ(recomp_moderation_level("exact"), 1);
  EXPECT_EQ(recomp_moderation_level("after"), 1) << "the next line is read as it stands";
  // The three are long, exact and after. The count also catches a comment's tail that was read as
  // an entry under a shortened id, which asking for one id by name cannot.
  EXPECT_EQ(recomp_moderation_count(), 3);
  EXPECT_EQ(err, "[launcher] " + file.string() + " line 3: longer than 511 characters; the rest is ignored\n")
      << "one warning, for the entry line only";
  ASSERT_EQ(recomp_moderation_save(), 0);
  EXPECT_EQ(read_bytes(file).find("injected"), std::string::npos) << "nothing of a tail is written back";
}

TEST_F(Moderation, SetAddsChangesAndRemoves) {
  recomp_moderation_load(dir.c_str());
  recomp_moderation_set("p1", "Alice", 2);
  // Changes the level of an entry already present; it must not add a second p1.
  recomp_moderation_set("p1", "", 1);
  char label[64];
  int level = 0;
  ASSERT_EQ(recomp_moderation_get(0, nullptr, 0, label, sizeof label, &level), 1);
  EXPECT_EQ(level, 1) << "blocked turned ignored";
  EXPECT_STREQ(label, "Alice") << "an empty label keeps the stored one";
  recomp_moderation_set("p1", "Alicia", 2);
  recomp_moderation_get(0, nullptr, 0, label, sizeof label, nullptr);
  EXPECT_STREQ(label, "Alicia");
  // A section without entries is left out altogether, so no [ignored] header appears.
  EXPECT_EQ(read_bytes(file), kHeader + "\n[blocked]\np1 = Alicia\n") << "each change is saved";

  const std::string forty(40, 'k');
  // Set shortens an id of 40 bytes, whereas the reader drops a line with one. What set stores must
  // therefore already be within 39 bytes, or the entry would be lost at the next load.
  recomp_moderation_set(forty.c_str(), std::string(70, 'n').c_str(), 1);
  char id[64];
  ASSERT_EQ(recomp_moderation_get(1, id, sizeof id, label, sizeof label, nullptr), 1);
  EXPECT_EQ(std::string(id), forty.substr(0, 39)) << "a 40-byte id is stored as its first 39 bytes";
  EXPECT_EQ(std::string(label), std::string(63, 'n'));
  recomp_moderation_load(dir.c_str());
  EXPECT_EQ(recomp_moderation_level(forty.substr(0, 39).c_str()), 1) << "and reads back";

  // Removing an unknown id and setting a null or empty one all leave the two entries as they are.
  recomp_moderation_set("nobody", nullptr, 0);
  recomp_moderation_set(nullptr, "x", 1);
  recomp_moderation_set("", "x", 1);
  EXPECT_EQ(recomp_moderation_count(), 2);
}

TEST_F(Moderation, TheListHoldsFiveHundredTwelve) {
  std::string text = "[ignored]\n";
  // Writes 515 entries, id0 to id514, so the last one kept is id511 and the first one left out is
  // id512.
  for (int i = 0; i < RECOMP_MODERATION_MAX + 3; ++i) text += "id" + std::to_string(i) + " = Player\n";
  write_bytes(file, text);
  recomp_moderation_load(dir.c_str());
  ASSERT_EQ(recomp_moderation_count(), 512) << "reading stops after 512 entries";
  EXPECT_EQ(recomp_moderation_level("id511"), 1);
  EXPECT_EQ(recomp_moderation_level("id512"), 0);
  // Taken before the refused call, so the comparison below shows that not even an identical file
  // was written.
  const ino_t node = inode(file);
  recomp_moderation_set("one-more", "Late", 2);
  EXPECT_EQ(recomp_moderation_count(), 512);
  EXPECT_EQ(recomp_moderation_level("one-more"), 0) << "the 513th id is refused";
  EXPECT_EQ(inode(file), node) << "and the file is not rewritten";
  EXPECT_EQ(read_bytes(file), text);
  // Looking for an existing id has to come before the check for a full list, or a player already
  // listed could no longer be moved to another level.
  recomp_moderation_set("id7", "Known", 2);
  EXPECT_EQ(recomp_moderation_level("id7"), 2) << "a full list still changes its entries";
  EXPECT_NE(inode(file), node) << "which is saved";
}

TEST_F(Moderation, BlockedIdsFillTheBufferAsFarAsWholeIdsFit) {
  recomp_moderation_load(dir.c_str());
  recomp_moderation_set("a", "", 2);
  // An ignored id set between blocked ones must leave neither its name nor an empty place between
  // two semicolons.
  recomp_moderation_set("q", "", 1);
  recomp_moderation_set("bb", "", 2);
  recomp_moderation_set("ccc", "", 2);
  // The full text "a;bb;ccc" is 8 characters and needs 9 bytes. With 6 bytes, "a;bb" and its
  // terminator use 5 and ";ccc" no longer fits. With 4 bytes even ";bb" does not fit, so the
  // answer is "a" and never "a;b", which would name another player.
  const struct {
    size_t size;
    const char* text;
  } table[] = {{6, "a;bb"}, {5, "a;bb"}, {4, "a"}, {9, "a;bb;ccc"}, {1, ""}, {2, "a"}};
  for (const auto& c : table) {
    char buf[16];
    // Filled with a letter so that the terminator the comparison relies on must come from the
    // call.
    std::memset(buf, 'z', sizeof buf);
    // The answer is the length of the full list whatever the buffer took, so a caller sees that
    // ids were left out when it is not below the size.
    EXPECT_EQ(recomp_moderation_blocked_list(buf, c.size), 8u) << c.size;
    EXPECT_STREQ(buf, c.text) << c.size;
  }
  char untouched = 'z';
  // With size 0 there is no room even for a terminator, so nothing may be written.
  EXPECT_EQ(recomp_moderation_blocked_list(&untouched, 0), 8u);
  EXPECT_EQ(untouched, 'z');
  // A null buffer is not written to whatever size is given, which lets a caller ask for the length
  // first.
  EXPECT_EQ(recomp_moderation_blocked_list(nullptr, 100), 8u);
}

TEST_F(Moderation, ServerTextCannotAddLinesOrSections) {
  recomp_moderation_load(dir.c_str());
  // Each carriage return or line feed in a label becomes one blank, so "\r\n" leaves two, as the
  // expected line shows. The label is changed and kept, while an id with the same characters is
  // refused.
  recomp_moderation_set("good", "Line\nfeed\r\n[ignored]\nevil = 1", 2);
  // "=" would end the id early, a line break would split the entry, "#" and ";" would make it a
  // comment, "[" a header, and blanks or a tab at an end would be trimmed by the next load.
  for (const char* id : {"x=y", "a\nb", "a\rb", "#c", ";c", "[ignored]", " lead", "trail ", "tab\t"})
    recomp_moderation_set(id, "x", 1);
  EXPECT_EQ(recomp_moderation_count(), 1) << "ids that would not read back as themselves are refused";
  EXPECT_EQ(read_bytes(file), kHeader + "\n[blocked]\ngood = Line feed  [ignored] evil = 1\n");
  // The reload is the real proof: the text that looked like a header and an entry must come back
  // as part of one label.
  recomp_moderation_load(dir.c_str());
  ASSERT_EQ(recomp_moderation_count(), 1);
  EXPECT_EQ(recomp_moderation_level("evil"), 0);
  EXPECT_EQ(recomp_moderation_level("good"), 2);
}

}  // namespace
