// Team names into the archive: the game's encoding of a name, the changed blocks of the reference's synthetic
// archives (byte for byte against cfs_ref.py, which also says how many lists took their new form and where they
// went), the failures both sides report alike, and the result laid over the archive read back name by name.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "cfs_fixture.h"
#include "title/cfs_archive.h"
#include "title/club_names.h"
#include "title/team_names.h"
#include "title/title_error.h"

namespace {

using namespace TovrikV4::title;
using namespace cfs_test;

// The tables give just the codes that carry a character, and the rest of the field is zeros: "ABC"
// in width 4 becomes 41 42 43 00. Since resize also shortens, codes must not be longer than width,
// or the expected value would silently lose its end.
Bytes padded(Bytes codes, size_t width) {
  codes.resize(width, 0);
  return codes;
}

std::vector<Team> clubs_of(const fs::path& file) { return read_club_names(read_bytes(file)); }

// For each case, the reference's archive of its options as "<i>.cfs" in `dir`, then its "changed" run with the
// case's club file into "<i>.ref": all archives at once, then all runs at once.
template <class Case>
std::vector<ToolRun> reference_runs(const fs::path& dir, const std::vector<Case>& cases) {
  std::vector<std::vector<std::string>> jobs;
  // Job i belongs to case i in both batches. The callers pair the returned run i with cases[i] and
  // with the files "<i>.cfs" and "<i>.ref", so the order and the numbering have to stay as they
  // are.
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> a = ref_args({"archive", (dir / (std::to_string(i) + ".cfs")).string()});
    a.insert(a.end(), cases[i].archive.begin(), cases[i].archive.end());
    jobs.push_back(a);
  }
  // An archive that cannot be made spoils its case, so it is reported here with the tool's output.
  // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns a vector.
  for (const ToolRun& r : run_all(jobs)) EXPECT_EQ(r.exit_code, 0u) << r.output;
  jobs.clear();
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string stem = (dir / std::to_string(i)).string();
    // These runs read the archives the first batch wrote, so the two batches cannot be joined into
    // one. Their exit codes go back unchecked, because one caller expects 0 and the other expects
    // 1.
    jobs.push_back(ref_args({"changed", stem + ".cfs", cases[i].clubs.string(), stem + ".ref"}));
  }
  return run_all(jobs);
}

}  // namespace

TEST(TeamNames, NamesEncodeAsTheGameWritesThem) {
  struct Case {
    const char* name;
    std::string text;
    size_t width;
    Bytes expect;       // without the zero padding
    std::string error;  // instead
  };
  // A case has either expected codes or an expected error. München shows both conversions: the two
  // UTF-8 bytes C3 BC are one letter, folded to the capital and written as the single byte 7B, so
  // seven letters give seven codes. The width cases fix the limit at width - 1 characters, which
  // leaves at least one zero at the end.
  const std::vector<Case> cases = {
      {"München: Ü is 7B, lower case folded", "M\xC3\xBCnchen", 32, {0x4D, 0x7B, 0x4E, 0x43, 0x48, 0x45, 0x4E}, ""},
      {"Wien", "Wien", 32, bytes_of("WIEN"), ""},
      {"the accents and punctuation the game has", "\xC3\xA0\xC3\x89\xC3\xB1\xC3\x98 .'-()/&09", 32,
       Bytes{0x60, 0x69, 0x71, 0x77, ' ', '.', '\'', '-', '(', ')', '/', '&', '0', '9'}, ""},
      {"an empty name is all zeros", "", 32, {}, ""},
      {"31 characters fill all but one byte", std::string(31, 'A'), 32, Bytes(31, 'A'), ""},
      {"32 characters are too long", std::string(32, 'A'), 32, {}, "name too long: " + std::string(32, 'A')},
      {"a short name of 3", "ABC", 4, bytes_of("ABC"), ""},
      {"a short name of 4 is too long", "ABCD", 4, {}, "name too long: ABCD"},
      {"Straße", "Stra\xC3\x9F" "e", 32, {}, "character not supported by the game in: Stra\xC3\x9F" "e"},
      {"an exclamation mark", "Go!", 32, {}, "character not supported by the game in: Go!"},
      {"an at sign", "a@b", 32, {}, "character not supported by the game in: a@b"},
      {"\xC3\xBF has no capital the game shows", "\xC3\xBF", 32, {}, "character not supported by the game in: \xC3\xBF"},
      {"\xC3\xB7 is not folded", "\xC3\xB7", 32, {}, "character not supported by the game in: \xC3\xB7"},
      {"\xC3\x8C is not in the table", "\xC3\x8C", 32, {}, "character not supported by the game in: \xC3\x8C"},
      {"a control character", "a\tb", 32, {}, "character not supported by the game in: a\tb"},
      {"an unsupported character comes before length", std::string(40, '!'), 32, {},
       "character not supported by the game in: " + std::string(40, '!')},
      {"four-byte UTF-8", "\xF0\x9F\x98\x80", 32, {}, "gorsk_vereinsnamen.json: invalid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes got;
    // An empty error text stands for success, so one comparison covers both kinds of case: a
    // refusal that should not happen and a name accepted by mistake both show up here.
    const std::string error = error_of([&] { got = encode_name(c.text, c.width); });
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(got, padded(c.expect, c.width));
    }
  }
}

// Every archive the reference can make, with the fixture's clubs or others: our blocks equal the reference's, and
// the reference's report shows the case does what its name says.
TEST(TeamNames, ChangedBlocksEqualTheReference) {
  const fs::path dir = tovrik_test_dir();
  const fs::path fixture_clubs = ref_clubs(dir / "fixture.json");
  const fs::path many = ref_clubs(dir / "many.json", 200);
  const fs::path forty = ref_clubs(dir / "forty.json", 40);  // new lists of two blocks each
  const fs::path none = dir / "none.json";
  // An empty list of clubs is valid input, not a failure: the case that uses it expects the same
  // report as the fixture's clubs.
  write_text(none, R"({"teams": []})");
  struct Case {
    const char* name;
    std::vector<std::string> archive;
    fs::path clubs;
    std::string report;  // the reference's "fresh=K assignment=I"
  };
  // Region B gets no spare blocks here, so what fits depends on region A alone. In the cases that
  // use slack(), A's spare blocks go down from 18 to 3 in steps of three and each step costs one
  // new list, 6 down to 1; with 1 spare block no list takes its new form.
  const std::vector<std::string> big = {"--slots", "200", "--slack-b", "0"};
  auto slack = [&](int blocks) {
    // Works on a copy, so each call adds its own --slack-a to the same base options and the cases
    // do not affect each other.
    std::vector<std::string> a = big;
    a.insert(a.end(), {"--slack-a", std::to_string(blocks)});
    return a;
  };
  const std::vector<Case> cases = {
      {"the fixture's clubs: team files, lists, names.dat matched or not, a short snames.dat", {}, fixture_clubs,
       "fresh=6 assignment=0"},
      {"every short name slot present", {"--snames", "4"}, fixture_clubs, "fresh=6 assignment=0"},
      {"zero clubs still move the lists", {}, none, "fresh=6 assignment=0"},
      {"all six new lists fit region A", slack(18), many, "fresh=6 assignment=0"},
      {"NL falls back first", slack(15), many, "fresh=5 assignment=0"},
      {"then ES", slack(12), many, "fresh=4 assignment=0"},
      {"then IT", slack(9), many, "fresh=3 assignment=0"},
      {"then FR", slack(6), many, "fresh=2 assignment=0"},
      {"then DE", slack(3), many, "fresh=1 assignment=0"},
      {"and EN last", slack(1), many, "fresh=0 assignment=0"},
      {"lists split over both regions", {"--slots", "200", "--slack-a", "1", "--slack-b", "4"}, many,
       "fresh=1 assignment=3"},
      {"a reversed region A has no blocks: every list goes to B", {"--d-after-vss", "--slack-b", "8"}, fixture_clubs,
       "fresh=6 assignment=63"},
      {"region A ending in a whole block: EN takes its new form", {"--slots", "200", "--slack-a", "1", "--slack-b", "0"},
       forty, "fresh=1 assignment=0"},
      {"region A ending in the archive's partial last block counts no block there",
       {"--short-end", "--slots", "200", "--slack-b", "0"}, forty, "fresh=0 assignment=0"},
  };
  const std::vector<ToolRun> runs = reference_runs(dir, cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Without a successful run there is no reference file to compare with, so the test stops here
    // instead of reporting a misleading difference in bytes.
    ASSERT_EQ(runs[i].exit_code, 0u) << runs[i].output;
    EXPECT_EQ(runs[i].output, cases[i].report + "\n");
    const std::string stem = (dir / std::to_string(i)).string();
    const Bytes expect = read_bytes(stem + ".ref");
    Bytes ours;
    const std::string error = error_of([&] { ours = build_changed_ranges(read_bytes(stem + ".cfs"), clubs_of(cases[i].clubs)); });
    EXPECT_EQ(error, "");
    // Two empty results would compare equal, so this makes sure the comparison below has something
    // to compare.
    EXPECT_FALSE(ours.empty());
    EXPECT_TRUE(ours == expect) << "ours " << ours.size() << " bytes, the reference's " << expect.size();
  }
}

TEST(TeamNames, FailuresAreReportedAsTheReferenceReportsThem) {
  const fs::path dir = tovrik_test_dir();
  const fs::path fixture_clubs = ref_clubs(dir / "fixture.json");
  auto clubs_file = [&](const std::string& name, const std::string& text) {
    write_text(dir / name, text);
    return dir / name;
  };
  // Despite its name this holds every language except FR. The club built from it is complete
  // otherwise, so the missing French name is the one thing that can be reported.
  const std::string names_fr = R"("EN": "a", "DE": "c", "IT": "d", "ES": "e", "NL": "f")";
  const fs::path no_fr = clubs_file("nofr.json", R"({"teams": [{"nr": 1, "alt_en_roh": "X", "kuerzel": "",)"
                                                  R"( "neu": {)" + names_fr + "}}]}");
  const std::string all = R"("EN": "a", "FR": "b", "DE": "c", "IT": "d", "ES": "e", "NL": "f")";
  // A club's number is its slot in the lists, 32 bytes a slot, so number 16 would start at byte
  // 512, past the end of the default archive's lists. All six names are present, so the slot is
  // what fails, and the error names the English list.
  const fs::path slot16 = clubs_file("slot16.json", R"({"teams": [{"nr": 16, "alt_en_roh": "X", "kuerzel": "",)"
                                                    R"( "neu": {)" + all + "}}]}");
  const fs::path negative = clubs_file("neg.json", R"({"teams": [{"nr": -1, "alt_en_roh": "X", "kuerzel": "",)"
                                                   R"( "neu": {)" + all + "}}]}");
  const fs::path bad_name = clubs_file("bad.json", R"({"teams": [{"nr": 5, "alt_en_roh": "X", "kuerzel": "",)"
                                                   R"( "neu": {"EN": "Stra\u00dfe", "FR": "b", "DE": "c", "IT": "d",)"
                                                   R"( "ES": "e", "NL": "f"}}]})");
  struct Case {
    const char* name;
    std::vector<std::string> archive;
    fs::path clubs;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the lists do not fit anywhere", {"--d-last"}, fixture_clubs, "team name lists do not fit"},
      {"a team file packs larger than its area", {"--tight"}, fixture_clubs, "stats\\tm1.dat does not fit packed"},
      {"an unrelated entry inside region A", {"--intruder"}, fixture_clubs, "list region overlaps text\\readme.txt"},
      {"a team file too short for its names", {"--short-team-file"}, fixture_clubs,
       "stats\\TM2.dat too short for team names"},
      {"a missing entry", {"--drop", "stats\\snames.dat"}, fixture_clubs, "FOOTBALL.CFS: missing stats\\snames.dat"},
      {"a missing list", {"--drop", "text\\tnames_i.txt"}, fixture_clubs, "FOOTBALL.CFS: missing text\\tnames_i.txt"},
      {"a club without a French name", {}, no_fr, "no FR name for team 1"},
      {"a club past the end of the lists", {}, slot16, "team 16 has no slot in text\\tnames_e.txt"},
      {"a club of a negative number", {}, negative, "team -1 has no slot in text\\tnames_e.txt"},
      {"a name the game cannot show", {}, bad_name, "character not supported by the game in: Stra\xC3\x9F" "e"},
  };
  const std::vector<ToolRun> runs = reference_runs(dir, cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(runs[i].exit_code, 1u);
    // The whole output is compared, prefix and line end included, so an exit code of 1 for some
    // other reason does not pass as the expected failure.
    EXPECT_EQ(runs[i].output, "cfs_ref: " + cases[i].error + "\n");
    const Bytes archive = read_bytes(dir / (std::to_string(i) + ".cfs"));
    // Reading the club file happens inside the lambda too, so an error raised there is compared in
    // the same way as one from building the blocks.
    EXPECT_EQ(error_of([&] { build_changed_ranges(archive, clubs_of(cases[i].clubs)); }), cases[i].error);
  }
}

// The changed blocks put back where the reference says they go: the archive that makes is the one we edited, and
// every place that holds a club's name reads the new one; everything else reads as it did.
TEST(TeamNames, TheBlocksLaidOverTheArchiveHoldTheNewNames) {
  const fs::path dir = tovrik_test_dir();
  const Bytes disc = ref_archive(dir / "a.cfs");
  const fs::path clubs_path = ref_clubs(dir / "clubs.json");
  run_ref({"changed", (dir / "a.cfs").string(), clubs_path.string(), (dir / "ref.bin").string(), "--positions",
       (dir / "positions.txt").string()});
  const std::vector<Team> clubs = clubs_of(clubs_path);
  const Bytes blocks = build_changed_ranges(disc, clubs);
  std::vector<size_t> positions;
  // Both temporaries from read_bytes live until the end of this declaration, and the string takes
  // its own copy, so the pointer stays valid for as long as it is needed.
  std::istringstream in(std::string(reinterpret_cast<const char*>(read_bytes(dir / "positions.txt").data()),
                                    read_bytes(dir / "positions.txt").size()));
  // The order of the numbers matters: the first is the archive block that the first of our changed
  // blocks replaces, the second belongs to the next one, and so on.
  for (size_t p; in >> p;) positions.push_back(p);
  ASSERT_FALSE(positions.empty());

  Bytes laid = disc;
  size_t from = 0;
  for (size_t p : positions) {
    // The archive may end in a partial block, and its changed copy is then just as short. In an
    // archive of two and a half blocks, position 2 takes half a block, and `from` moves on by that
    // much.
    const size_t n = std::min(kCfsBlockBytes, laid.size() - p * kCfsBlockBytes);
    ASSERT_LE(from + n, blocks.size());
    std::memcpy(laid.data() + p * kCfsBlockBytes, blocks.data() + from, n);
    from += n;
  }
  // Blocks left over would mean that we changed more of the archive than the reference did.
  EXPECT_EQ(from, blocks.size());
  EXPECT_TRUE(laid == edit_archive(disc, clubs));

  const CfsArchive before(disc), after(laid);
  // The archive object supplies the offsets and the bytes supply the data, so the two must belong
  // together: before with disc, after with laid. Lists can move, and offsets from one do not fit
  // the other.
  auto content = [&](const CfsArchive& a, const Bytes& bytes, const std::string& name) {
    return cfs_decompress_entry(bytes, a.find(name));
  };
  auto slot = [](const Bytes& c, size_t at, size_t width) { return Bytes(c.begin() + ptrdiff_t(at), c.begin() + ptrdiff_t(at + width)); };
  // The index j ties three things together: the language, its list in the array below, and the
  // name's place at 32 * j in team files and names.dat records. The letters in the list names
  // mislead: tnames_g is DE and tnames_d is NL, so neither array can be reordered alone.
  const char* languages[] = {"EN", "FR", "DE", "IT", "ES", "NL"};
  const char* lists[] = {"text\\tnames_e.txt", "text\\tnames_f.txt", "text\\tnames_g.txt",
                         "text\\tnames_i.txt", "text\\tnames_s.txt", "text\\tnames_d.txt"};
  for (size_t j = 0; j < 6; ++j) {
    SCOPED_TRACE(lists[j]);
    const Bytes old_list = content(before, disc, lists[j]), list = content(after, laid, lists[j]);
    // The loop below takes the same offsets from both lists, so it needs them to be equally long.
    ASSERT_EQ(list.size(), old_list.size());
    for (size_t n = 0; n < list.size() / 32; ++n) {
      const Team* club = nullptr;
      for (const Team& t : clubs)
        if (t.nr == int32_t(n)) club = &t;
      // Slot n belongs to the club numbered n, so club 12 is at byte 384. A slot no club claims
      // must keep its old bytes, padding included.
      EXPECT_EQ(slot(list, 32 * n, 32), club ? encode_name(club->neu.at(languages[j]), 32) : slot(old_list, 32 * n, 32))
          << "slot " << n;
    }
    const CfsEntry& e = after.find(lists[j]);
    // A block's bytes 2046 and 2047 hold its own number in the archive, low byte first, so a list
    // that moves needs new trailers. For a list starting at block 300, the block k = 2 must hold
    // 2E 01, which is 302.
    for (size_t k = 0; k < e.packed_size / kCfsBlockBytes; ++k)
      EXPECT_EQ(laid[e.data_offset + kCfsBlockBytes * k + 2046] | laid[e.data_offset + kCfsBlockBytes * k + 2047] << 8,
                int(e.data_offset / kCfsBlockBytes + k))
          << "trailer of block " << k;
  }
  // Team files: the six names and the short name; the rest, and a file no club has, unchanged.
  for (const auto& [file, nr] : std::vector<std::pair<std::string, int>>{
           {"stats\\tm1.dat", 1}, {"stats\\tm2.dat", 2}, {"stats\\teams\\tm12.dat", 12}, {"stats\\tm7.dat", -1}}) {
    SCOPED_TRACE(file);
    const Bytes was = content(before, disc, file), now = content(after, laid, file);
    ASSERT_EQ(now.size(), was.size());
    const Team* club = nullptr;
    for (const Team& t : clubs)
      if (t.nr == nr) club = &t;
    // Six names of 32 bytes fill bytes 0 to 191, and the short name follows at 192 to 195, three
    // characters at most and a zero. From 196 on the file must be unchanged.
    for (size_t j = 0; j < 6; ++j)
      EXPECT_EQ(slot(now, 32 * j, 32), club ? encode_name(club->neu.at(languages[j]), 32) : slot(was, 32 * j, 32));
    EXPECT_EQ(slot(now, 192, 4), club ? encode_name(club->kuerzel, 4) : slot(was, 192, 4));
    EXPECT_EQ(slot(now, 196, now.size() - 196), slot(was, 196, was.size() - 196));
  }
  // names.dat: records 0, 1 and 3 belong to clubs by their English name, record 2 to none; snames.dat has slots
  // for records 0 to 2 only.
  const Bytes names_was = content(before, disc, "stats\\names.dat"), names = content(after, laid, "stats\\names.dat");
  const Bytes snames_was = content(before, disc, "stats\\snames.dat"), snames = content(after, laid, "stats\\snames.dat");
  ASSERT_EQ(names.size(), 4u * 192u);
  ASSERT_EQ(snames.size(), 3u * 4u);
  // Maps a record to the number of the club expected in it. No club has the number -1, so for
  // record 2 the search finds nothing and the old bytes are expected.
  const int record_club[] = {1, 2, -1, 3};
  for (size_t l = 0; l < 4; ++l) {
    SCOPED_TRACE("record " + std::to_string(l));
    const Team* club = nullptr;
    for (const Team& t : clubs)
      if (t.nr == record_club[l]) club = &t;
    // A record is 192 bytes, six names of 32: the German name (j = 2) of record 3 starts at 576 +
    // 64 = 640.
    for (size_t j = 0; j < 6; ++j)
      EXPECT_EQ(slot(names, 192 * l + 32 * j, 32),
                club ? encode_name(club->neu.at(languages[j]), 32) : slot(names_was, 192 * l + 32 * j, 32));
    // Record 3 has a club but no short name slot: it would start at byte 12, where snames.dat
    // ends.
    if (l < 3) {
      EXPECT_EQ(slot(snames, 4 * l, 4), club ? encode_name(club->kuerzel, 4) : slot(snames_was, 4 * l, 4));
    }
  }
  // Entries nothing names stay as they were, record and bytes.
  for (const std::string name : {"text\\readme.txt", "stats\\tm7.dat"}) {
    const CfsEntry &a = before.find(name), &b = after.find(name);
    EXPECT_EQ(a.data_offset, b.data_offset) << name;
    // The packed bytes are compared as stored, without unpacking, so an entry packed again to the
    // same content but other bytes would fail. A changed packed size fails too, because the two
    // ranges then differ in length.
    EXPECT_EQ(Bytes(disc.begin() + a.data_offset, disc.begin() + a.data_offset + a.packed_size),
              Bytes(laid.begin() + b.data_offset, laid.begin() + b.data_offset + b.packed_size))
        << name;
  }
}
