// The capture file: its exact text, window cutting (guard bytes, empty runs, the 64 KiB line and the overlay-region
// floor), the version key against an independent computation, the history folder, the journal and its failures.
#include "capture_fixture.h"
#include "core/code_tracking.h"

namespace {

using namespace capfix;

TEST_F(CaptureTest, FileWithoutWindowsIsBracketsAndTwoLineFeeds) {
  // The returned key is non-zero even with nothing captured; 0 is kept for a version that could
  // not be stored.
  EXPECT_NE(write_view(), 0u);
  EXPECT_EQ(slurp(path_), "[\n\n]\n");
}

TEST_F(CaptureTest, OneRecordHasTheExactLayout) {
  // Fills three pages, 0x84000 to 0x86FFF, and the 4 guard bytes after them: 0x3004 is 12292.
  // Neighbouring bytes differ, so a window shifted by a few bytes would not compare equal.
  for (uint32_t i = 0; i < 0x3004; i++) g_psx_ram[0x84000 + i] = uint8_t(i * 7 + 3);
  // Each of the pages 0x84, 0x85 and 0x86 gets at least one executed word, which makes them one
  // run. 0x86FFC is the last word before the guard.
  exec_at(0x84000);
  exec_at(0x84004);
  exec_at(0x85800);
  exec_at(0x86FFC);
  entry_at(0x84000, 1);
  // The second argument picks the segment: 0 is kuseg, 1 kseg0 and 2 kseg1. 0x85000 is entered
  // through two of them, so it appears once in dispatch_entry_pcs, as a kseg0 address, but under
  // both segments in dispatch_entry_segments.
  entry_at(0x85000, 0);
  entry_at(0x85000, 2);
  ASSERT_NE(write_view(), 0u);
  const std::string text = slurp(path_);
  // 14 is the length of the searched text, so b0 is the first base64 character. Base64 contains no
  // quote, so the next quote ends the value.
  const size_t b0 = text.find("\"bytes_b64\": \"") + 14, b1 = text.find('"', b0);
  ASSERT_NE(b1, std::string::npos);
  const std::vector<uint8_t> bytes = b64_decode(text.substr(b0, b1 - b0));
  ASSERT_EQ(bytes.size(), 12292u);
  EXPECT_EQ(std::memcmp(bytes.data(), g_psx_ram + 0x84000, bytes.size()), 0) << "the window's bytes and its guard";
  // The base64 text is copied from the file, as the decoded bytes were just compared with RAM. All
  // the rest is spelled out, so a change in spacing or field order fails.
  const std::string expected =
      "[\n  {\n    \"schema\": \"tovrik overlay capture v3\",\n    \"load_addr\": \"0x80084000\",\n"
      "    \"size\": 12292,\n    \"guard_bytes\": 4,\n    \"bytes_b64\": \"" + text.substr(b0, b1 - b0) + "\",\n"
      "    \"executed_pcs\": [\"0x80084000\", \"0x80084004\", \"0x80085800\", \"0x80086FFC\"],\n"
      "    \"dispatch_entry_pcs\": [\"0x80084000\", \"0x80085000\"],\n"
      "    \"dispatch_entry_segments\": {\"kuseg\": [\"0x00085000\"], \"kseg0\": [\"0x80084000\"], "
      "\"kseg1\": [\"0xA0085000\"]},\n"
      "    \"function_entry_pcs\": [],\n    \"seeds\": [\"0x80084000\", \"0x80085000\"]\n  }\n]\n";
  EXPECT_EQ(text, expected);
}

TEST_F(CaptureTest, WindowsAreCutAtTheEndOfRamTheSixtyFourKibLineAndTheFloor) {
  const uint32_t saved_floor = g_overlay_region_floor;
  // One page with its guard is 4096 + 4 = 4100 bytes. The last page of the 2 MiB RAM has nothing
  // after it, so that run is 2 * 4096 = 8192 bytes with guard 0. Where a run is split, the first
  // record's guard overlaps the start of the second.
  struct Case {
    const char* name;
    std::vector<uint32_t> exec;
    std::vector<std::string> expected;  // load_addr size guard_bytes decoded-length
  } cases[] = {
      {"a run ending at the last page has no guard", {0x1FF000, 0x1FEFFC},
       {"0x801FE000 8192 0 8192"}},
      {"a run across 64 KiB is two records", {0xF000, 0x10000}, {"0x8000F000 4100 4 4100", "0x80010000 4100 4 4100"}},
      {"a run across the floor is two records", {0x8F000, 0x90000},
       {"0x8008F000 4100 4 4100", "0x80090000 4100 4 4100"}},
  };
  // Puts the floor between the pages 0x8F and 0x90 of the third case. The floor is a global shared
  // with other tests, so the saved value goes back after the loop.
  g_overlay_region_floor = 0x90000;
  code_check_words_take();
  for (const Case& c : cases) {
    clear_bitmaps();
    for (uint32_t off : c.exec) exec_at(off);
    ASSERT_NE(write_view(), 0u) << c.name;
    std::vector<std::string> got;
    for (const json& r : records())
      got.push_back(r["load_addr"].get<std::string>() + " " + std::to_string(r["size"].get<uint32_t>()) + " " +
                    std::to_string(r["guard_bytes"].get<uint32_t>()) + " " +
                    std::to_string(b64_decode(r["bytes_b64"].get<std::string>()).size()));
    EXPECT_EQ(got, c.expected) << c.name;
  }
  g_overlay_region_floor = saved_floor;
  code_check_words_take();
}

TEST_F(CaptureTest, SelectedPagesWithoutExecutedOrEntryWordsWriteNothing) {
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  std::vector<uint32_t> pages(words);
  // Page 0x84 is bit 4 of element 4 in the page bitmap.
  pages[0x84 >> 5] |= 1u << (0x84 & 31);  // selected, but no bit of the page is set
  // Passes its own page map in place of one derived from executed words. Selecting a page is not
  // enough: without an executed or entry word on it, no record is written.
  ASSERT_NE(write_and_commit_snapshot(words, pages.data(), g_dirty_ram_dispatch_pc_bitmap,
                                      &g_dirty_ram_dispatch_seg_bitmap[0][0], g_dirty_ram_exec_pc_bitmap, g_psx_ram,
                                      g_psx_ram_size, "test", overlay_capture_next_sequence()),
            0u);
  EXPECT_EQ(slurp(path_), "[\n\n]\n");
}

TEST_F(CaptureTest, PageSelectionWidensOnlyInsideRam) {
  const uint32_t words = dirty_ram_get_bitmap_word_count();
  std::vector<uint32_t> pages(words);
  auto selected = [&] {
    std::vector<uint32_t> out;
    for (uint32_t p = 0; p < words * 32; p++)
      if ((pages[p >> 5] >> (p & 31)) & 1) out.push_back(p);
    return out;
  };
  exec_at(0x0000);
  exec_at(0x1000);
  exec_at(0x1FF000);
  exec_at(0x5000);
  // The range 0x1000 to 0x2000 is page 1, and the margin of 1 adds pages 0 and 2 as candidates.
  // Only those with an executed word are selected, so page 2 drops out.
  capture_executed_pages(pages.data(), words, g_dirty_ram_exec_pc_bitmap, 0x1000, 0x2000, 1);
  EXPECT_EQ(selected(), (std::vector<uint32_t>{0x0, 0x1})) << "one page each side; page 2 holds nothing";
  // The end lies beyond the 2 MiB of RAM and is clipped. Pages 0 and 1 from the previous call are
  // gone from the result, so each call rebuilds the map instead of adding to it.
  capture_executed_pages(pages.data(), words, g_dirty_ram_exec_pc_bitmap, 0x1FF000, 0x300000, 1);
  EXPECT_EQ(selected(), (std::vector<uint32_t>{0x1FF})) << "the end is clipped to RAM";
  // Page 5 does hold an executed word, and the margin alone would reach it, but an empty range is
  // not widened.
  capture_executed_pages(pages.data(), words, g_dirty_ram_exec_pc_bitmap, 0x5000, 0x5000, 1);
  EXPECT_TRUE(selected().empty()) << "an empty range";
}

TEST_F(CaptureTest, KeyIsTheFnvOfTheFileAndNamesItsHistoryFile) {
  exec_at(0x84000);
  entry_at(0x84000, 1);
  const uint64_t key = write_view();
  char hex[32];
  std::snprintf(hex, sizeof hex, "%016llX", (unsigned long long)key);
  // The script works out the key from the file's bytes on its own, so this does not merely compare
  // the writer with itself. Both sides use 16 upper-case hex digits.
  EXPECT_EQ(py({"key", path_.string()}), hex);
  EXPECT_EQ(slurp(history() / (std::string(hex) + ".json")), slurp(path_));
}

TEST_F(CaptureTest, HistoryKeepsOneFilePerVersionAndJournalsItOnce) {
  overlay_capture_configure_history(1, nullptr, "AB CD/1");
  exec_at(0x84000);
  // The same content gives the same key, so the second write adds neither a history file nor a
  // journal line.
  const uint64_t k1 = write_view("autocap"), k2 = write_view("autocap");
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(count_files(history()), 1u);
  std::vector<std::string> j = lines_of(journal());
  ASSERT_EQ(j.size(), 1u);
  char hex[32];
  std::snprintf(hex, sizeof hex, "%016llX", (unsigned long long)k1);
  EXPECT_EQ(py({"jsonl", journal().string()}), std::string("tovrik overlay capture addendum v1 AB_CD_1 ") +
                                                   overlay_capture_history_session() + " 1 autocap " + hex + " 1");
  exec_at(0x90000);
  EXPECT_NE(write_view(nullptr), k1);
  j = lines_of(journal());
  ASSERT_EQ(j.size(), 2u);
  // The sequence goes from 1 to 2 although this is the third write, because the repeated version
  // used no number. A null reason is journalled as "snapshot".
  EXPECT_NE(j[1].find("\"sequence\":2,\"reason\":\"snapshot\""), std::string::npos) << j[1];
}

TEST_F(CaptureTest, GameIdsAreSanitised) {
  const std::string long_id(80, 'x');
  struct {
    const char* id;
    std::string journalled;
  } cases[] = {{"AB CD/1", "AB_CD_1"}, {"", "UNKNOWN"}, {nullptr, "UNKNOWN"},
               {"SLUS-00001", "SLUS-00001"}, {long_id.c_str(), std::string(63, 'x')}};
  uint32_t n = 0;
  for (const auto& c : cases) {
    overlay_capture_configure_history(1, nullptr, c.id);
    clear_bitmaps();
    // Without a new executed word the content would repeat, no line would be added, and j.back()
    // would still show the previous game id.
    exec_at(0x84000 + 4 * n++);  // a new version each time
    ASSERT_NE(write_view(), 0u);
    const std::vector<std::string> j = lines_of(journal());
    EXPECT_NE(j.back().find("\"game\":\"" + c.journalled + "\""), std::string::npos) << c.journalled;
  }
}

TEST_F(CaptureTest, AKeyTakenByOtherContentGetsACounter) {
  exec_at(0x84000);
  const uint64_t key = write_view();
  char name[64];
  std::snprintf(name, sizeof name, "%016llX", (unsigned long long)key);
  const fs::path other = dir_ / "b" / "overlay_captures.json";
  fs::create_directories(fs::path(other.string() + ".d"));
  // Occupies the history name that the next write will want. The key depends on the content and
  // not on the path, so it is known in advance from the first write.
  std::ofstream(fs::path(other.string() + ".d") / (std::string(name) + ".json")) << "other content";
  ASSERT_EQ(overlay_capture_set_path(other.c_str()), 1);
  EXPECT_EQ(write_view(), key);
  // The new version goes to the name with "-1", and the file already there keeps its content.
  EXPECT_EQ(slurp(fs::path(other.string() + ".d") / (std::string(name) + "-1.json")), slurp(path_));
  EXPECT_EQ(slurp(fs::path(other.string() + ".d") / (std::string(name) + ".json")), "other content");
}

TEST_F(CaptureTest, AnOlderViewFinishingLateIsJournalledButDoesNotReplaceTheFile) {
  overlay_capture_configure_history(1, nullptr, "G");
  exec_at(0x84000);
  ASSERT_NE(write_view("autocap", 6), 0u);
  const std::string newest = slurp(path_);
  clear_bitmaps();
  exec_at(0x90000);
  // Sequence 5 is older than the 6 already written. The result is still non-zero because the
  // version reaches the history; only the replacement of the capture file is withheld.
  ASSERT_NE(write_view("autocap", 5), 0u);
  EXPECT_EQ(slurp(path_), newest);
  EXPECT_EQ(count_files(history()), 2u);
  EXPECT_EQ(lines_of(journal()).size(), 2u);
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().extension() == ".tmp", false) << "left behind: " << e.path();
}

TEST_F(CaptureTest, JournalLinesStartOnTheirOwnLine) {
  overlay_capture_configure_history(1, nullptr, "G");
  std::ofstream(journal(), std::ios::binary).close();
  exec_at(0x84000);
  ASSERT_NE(write_view(), 0u);
  EXPECT_EQ(slurp(journal()).rfind("{\"schema\"", 0), 0u) << "an empty journal gets no leading line feed";
  // Truncates the journal and leaves a line without its line feed, as an interrupted write would.
  // The next entry must first end that line, or the two would run together.
  std::ofstream(journal(), std::ios::binary) << "{\"partial\":1}";
  exec_at(0x90000);
  ASSERT_NE(write_view(), 0u);
  EXPECT_EQ(slurp(journal()).rfind("{\"partial\":1}\n{\"schema\"", 0), 0u);
}

TEST_F(CaptureTest, PersistentCopiesGetV2LinesWithTheirPathEscaped) {
  // The quotes and the backslash need escaping in JSON. The script parses the journal line, so
  // finding the original path in its output shows that the escaping reverses exactly.
  const fs::path keep = dir_ / "keep \"q\" \\ dir";
  overlay_capture_configure_history(1, keep.c_str(), "G1");
  exec_at(0x84000);
  const uint64_t key = write_view("autocap");
  char name[128];
  // The copy's name is made of the game id, the session, the sequence as four digits and the key.
  std::snprintf(name, sizeof name, "G1_%s_0001_%016llX.json", overlay_capture_history_session(),
                (unsigned long long)key);
  EXPECT_EQ(slurp(keep / name), slurp(path_));
  const std::string out = py({"jsonl", journal().string()});
  EXPECT_EQ(out.rfind("tovrik overlay capture addendum v2 G1 ", 0), 0u) << out;
  EXPECT_NE(out.find((keep / name).string()), std::string::npos) << "the path survives escaping: " << out;
}

TEST_F(CaptureTest, FailuresAreReportedAndLoseNothingAlreadyStored) {
  // A folder in the way of the persistent copy: the copy fails and a v1 line carries the content instead.
  std::ofstream(dir_ / "blocked") << "a file, not a folder";
  overlay_capture_configure_history(1, (dir_ / "blocked").c_str(), "G");
  exec_at(0x84000);
  ::testing::internal::CaptureStderr();
  EXPECT_NE(write_view(), 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tovrik: failed to persist overlay capture snapshot " + (dir_ / "blocked").string() + "/G_"),
            std::string::npos)
      << err;
  EXPECT_NE(py({"jsonl", journal().string()}).find("addendum v1"), std::string::npos);

  // A folder where the capture file should be: the history keeps the version, the replace is reported.
  const fs::path dirpath = dir_ / "cap_is_dir";
  // The subfolder makes the target a non-empty folder, which a file cannot replace by a rename.
  fs::create_directories(dirpath / "x");
  ASSERT_EQ(overlay_capture_set_path(dirpath.c_str()), 1);
  ::testing::internal::CaptureStderr();
  const uint64_t key = write_view();
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(key, 0u) << "the version is in the history folder";
  EXPECT_NE(err.find("tovrik: ERROR: latest capture write failed: " + dirpath.string() + "\n"), std::string::npos)
      << err;

  // A history folder that is a file: nothing is safely stored, the result says so.
  const fs::path p3 = dir_ / "c.json";
  std::ofstream(p3.string() + ".d") << "in the way";
  ASSERT_EQ(overlay_capture_set_path(p3.c_str()), 1);
  ::testing::internal::CaptureStderr();
  // Here even the history cannot be written, so the result is 0, unlike the two failures above,
  // where the version was stored.
  EXPECT_EQ(write_view(), 0u);
  err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("tovrik: ERROR: additive capture history write failed: " + p3.string() + ".d/"),
            std::string::npos)
      << err;

  // A path of 768 bytes is refused.
  ::testing::internal::CaptureStderr();
  // 767 bytes is the longest path accepted, so the limit is tested from both sides.
  EXPECT_EQ(overlay_capture_set_path(std::string(768, 'a').c_str()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "tovrik: overlay capture path is too long (768 bytes)\n");
  EXPECT_EQ(overlay_capture_set_path(std::string(767, 'a').c_str()), 1);
}

}  // namespace
