// The translation tables: the language chosen at start-up and after the launcher, what each record of a table file
// loads (or is skipped for), the arming of replacement, the files read and their log line, failed loads at start-up
// and later, and the key hash and hexadecimal forms.
#include <gtest/gtest.h>

#include <functional>

#include "title/text_xlate_state.h"
#include "xlate_fixture.h"

namespace {

using namespace xlate_test;
namespace x = TovrikV4::title::xlate;

// Returns the load summary with its newline (the + 1), so a caller compares against text ending in
// \n. With the line at offset 10 and its newline at 40, substr takes 31 characters. A load that
// printed no summary gives "", which is how the missing-folder case is checked.
std::string loaded_line(const std::string& stderr_text) {
  const size_t at = stderr_text.find("[xlate] loaded ");
  return at == std::string::npos ? "" : stderr_text.substr(at, stderr_text.find('\n', at) + 1 - at);
}

}  // namespace

// The steps build on one another: the module keeps its language and tables for the whole process,
// so each expectation depends on the calls before it.
TEST(XlateTables, TheLanguageComesFromPsxLangThenTheDefaultThenThePlayer) {
  Project p;
  // The entry has only an "en" text. It stands in for "fr" and "it", which is why the log line
  // below still says apply=on.
  p.table("a.toml", "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"hello\"\n");
  {
    ScopedEnv lang("PSX_LANG", "de");
    p.init("fr");
    EXPECT_EQ(stats()["lang"], "de");
    testing::internal::CaptureStderr();
    // A load of a project that has its folder prints a "loaded" line, so an empty capture is the
    // evidence that no load ran.
    text_xlate_set_language("fr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "PSX_LANG still wins: nothing reloads";
    EXPECT_EQ(stats()["lang"], "de");
  }
  // PSX_LANG must be absent from here on, otherwise its value would win over the default and the
  // player's choice.
  ScopedEnv lang("PSX_LANG", std::nullopt);
  p.init("fr");
  EXPECT_EQ(stats()["lang"], "fr");
  // GoogleTest allows one stderr capture at a time and Project::init opens its own, so each
  // capture here has to be fetched before the next init or capture starts.
  testing::internal::CaptureStderr();
  text_xlate_set_language("it");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("(lang=it apply=on)"), std::string::npos);
  testing::internal::CaptureStderr();
  text_xlate_set_language("it");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the same code reloads nothing";
  // This has to follow the switch to "it": the kept language is the one set by the player's last
  // choice, not the "fr" of the previous init.
  p.init("");
  EXPECT_EQ(stats()["lang"], "it") << "an empty default keeps the language";
}

// Each case loads one small table file and compares the counters in the "stats" reply. Most
// skipped records show only as a count of 0, without any error.
TEST(XlateTables, RecordsLoadOrAreSkippedAsTheTablesSay) {
  ScopedEnv unset("PSX_LANG", std::nullopt);
  struct Case {
    const char* name;
    const char* lang;
    std::string toml;
    // The expected table_entries, glyph_labels, vram_patches and msg_inplace. Separators have no
    // counter here, so for them only `apply` tells whether one was loaded.
    int entries, labels, patches, inplace;
    bool apply;
  };
  // 24 x 2 pixels of 16 bits at four hexadecimal digits each: 192 digits. That fills a patch of h
  // = 2 exactly, while h = 3 would need 288 digits and is skipped. With x = 1000 and w = 24 the
  // right edge is 1024, which is still allowed.
  const std::string patch_pixels = "src_hex = \"" + std::string(24 * 2 * 4, '0') + "\"\nen_hex = \"" +
                                   std::string(24 * 2 * 4, '1') + "\"\n";
  // Label widths count bytes, not characters: "82a082a2" is 4 bytes, so width 3 is too narrow. In
  // the duplicate case "82a0" and "82A0" decode to the same bytes and therefore share one table
  // entry.
  const std::vector<Case> cases = {
      {"an entry in the language", "de", "[[entry]]\nsrc_hex = \"82a0\"\nde = \"d\"\nen = \"e\"\n", 1, 0, 0, 0, true},
      {"an empty text in the language skips, whatever en says", "de",
       "[[entry]]\nsrc_hex = \"82a0\"\nde = \"\"\nen = \"e\"\n", 0, 0, 0, 0, false},
      {"en stands in for a missing language", "fr", "[[entry]]\nsrc_hex = \"82a0\"\nen = \"e\"\n", 1, 0, 0, 0, true},
      {"a source with a space decodes to nothing", "en", "[[entry]]\nsrc_hex = \"82 a0\"\nen = \"e\"\n", 0, 0, 0, 0, false},
      {"a source of another type counts as absent", "en", "[[entry]]\nsrc_hex = 5\nen = \"e\"\n", 0, 0, 0, 0, false},
      {"ram_addr adds an in-place record", "en", "[[entry]]\nsrc_hex = \"82a0\"\nen = \"e\"\nram_addr = 0x80010000\n",
       1, 0, 0, 1, true},
      {"a ram_addr string is no address", "en", "[[entry]]\nsrc_hex = \"82a0\"\nen = \"e\"\nram_addr = \"0x80010000\"\n",
       1, 0, 0, 0, true},
      {"a label", "en", "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"82a082a2\"\nen = \"OK\"\n", 0, 1, 0, 0, true},
      {"a label narrower than its source", "en",
       "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"82a082a2\"\nen = \"OK\"\nwidth = 3\n", 0, 0, 0, 0, false},
      {"a label at address 0", "en", "[[glyph_label]]\naddr = 0\nsrc_hex = \"82a0\"\nen = \"OK\"\n", 0, 0, 0, 0, false},
      {"a patch ending at x 1024", "en", "[[vram_patch]]\nx = 1000\ny = 0\nw = 24\nh = 2\n" + patch_pixels, 0, 0, 1, 0,
       true},
      {"a patch past x 1024", "en", "[[vram_patch]]\nx = 1000\ny = 0\nw = 25\nh = 2\n" + patch_pixels, 0, 0, 0, 0, false},
      {"a patch whose pixels do not fill it", "en", "[[vram_patch]]\nx = 0\ny = 0\nw = 24\nh = 3\n" + patch_pixels, 0, 0,
       0, 0, false},
      {"a patch of its own language's pixels", "fr",
       "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0000\"\nfr_hex = \"1111\"\n", 0, 0, 1, 0, true},
      {"jp loads entries only, and applies nothing", "jp",
       "[[entry]]\nsrc_hex = \"82a0\"\nen = \"e\"\n[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"82a0\"\nen = \"OK\"\n"
       "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0000\"\nen_hex = \"1111\"\n[[msg_sep]]\naddr = 0x80010000\n",
       1, 0, 0, 0, false},
      {"separators alone arm replacement", "en", "[[msg_sep]]\naddr = 0x80010000\n", 0, 0, 0, 0, true},
      {"a separator at 0 is none", "en", "[[msg_sep]]\naddr = 0\n", 0, 0, 0, 0, false},
      {"one source twice: one table entry", "en",
       "[[entry]]\nsrc_hex = \"82a0\"\nen = \"first\"\n[[entry]]\nsrc_hex = \"82A0\"\nen = \"second\"\n", 1, 0, 0, 0, true},
      {"a key of these names that is no array is ignored", "en", "entry = 5\nmsg_sep = { addr = 1 }\n", 0, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    p.table("t.toml", c.toml);
    // Init replaces the tables of the previous case instead of adding to them, so the counts below
    // are absolute and a case expecting 0 may follow one that loaded something.
    p.init(c.lang);
    const nlohmann::json s = stats();
    EXPECT_EQ(s["table_entries"], c.entries);
    EXPECT_EQ(s["glyph_labels"], c.labels);
    EXPECT_EQ(s["vram_patches"], c.patches);
    EXPECT_EQ(s["msg_inplace"], c.inplace);
    EXPECT_EQ(s["apply"], c.apply);
  }
}

// A record whose bytes would not lie inside guest RAM (2 MiB until a session asks for 8) is refused at load with
// the file, its number and why, before anything is built for it: a width of 4 GiB costs nothing, one of twice the
// RAM never reaches the pass that would write it over the whole of RAM.
TEST(XlateTables, RecordsOutsideGuestRamAreRefusedWithTheirReason) {
  ScopedEnv unset("PSX_LANG", std::nullopt);
  struct Case {
    const char* name;
    std::string toml;
    int labels, inplace;
    std::string refused;  // after "[xlate] <file>: "; empty when nothing is refused
  };
  // The address and width are pasted as text, so a case can use TOML's hexadecimal or decimal
  // form. The refusal always prints the width in decimal: 0x80000000 is reported as 2147483648.
  // The source is 4 bytes, so the widths used here are never too narrow.
  auto label = [](const char* addr, const char* width) {
    return std::string("[[glyph_label]]\naddr = ") + addr + "\nsrc_hex = \"82a082a2\"\nen = \"OK\"\nwidth = " + width +
           "\n";
  };
  // A valid label placed ahead of the bad one shows two things: record numbers count from 1,
  // making the bad one number 2, and a refusal does not drop the records before it.
  const std::string ok = label("0x80010000", "8");
  // The end of RAM is exclusive: 0x801FFFF8 + 8 = 0x80200000 fits, + 9 does not. The sum must not
  // be taken in 32 bits, since 0x80010000 + 0x80000000 would wrap to 0x00010000 and look valid.
  // The mirror 0xA0610000 is accepted because its offset modulo 2 MiB is 0x10000.
  const std::vector<Case> cases = {
      {"a width of 4 GiB", ok + label("0x80010000", "4294967295"), 1, 0,
       "[[glyph_label]] 2 refused: addr 0x80010000 + width 4294967295 runs past the end of guest RAM (2 MiB)"},
      {"a width of 512 MiB", label("0x80010000", "536870912"), 0, 0,
       "[[glyph_label]] 1 refused: addr 0x80010000 + width 536870912 runs past the end of guest RAM (2 MiB)"},
      {"a width of twice the RAM", label("0x80010000", "4194304"), 0, 0,
       "[[glyph_label]] 1 refused: addr 0x80010000 + width 4194304 runs past the end of guest RAM (2 MiB)"},
      {"a width whose 32-bit sum wraps", label("0x80010000", "0x80000000"), 0, 0,
       "[[glyph_label]] 1 refused: addr 0x80010000 + width 2147483648 runs past the end of guest RAM (2 MiB)"},
      {"a label ending at the last byte of RAM", label("0x801FFFF8", "8"), 1, 0, ""},
      {"a label one byte past it", label("0x801FFFF8", "9"), 0, 0,
       "[[glyph_label]] 1 refused: addr 0x801FFFF8 + width 9 runs past the end of guest RAM (2 MiB)"},
      {"a label on a mirror of RAM", label("0xA0610000", "8"), 1, 0, ""},
      {"a label in the scratchpad", label("0x1F800000", "8"), 0, 0,
       "[[glyph_label]] 1 refused: addr 0x1F800000 is not in guest RAM"},
      {"an in-place source past the end", "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"e\"\nram_addr = 0x801FFFFE\n",
       0, 0, "[[entry]] 1 refused: ram_addr 0x801FFFFE + source bytes 4 runs past the end of guest RAM (2 MiB)"},
      {"a separator on the last byte", "[[msg_sep]]\naddr = 0x801FFFFF\n", 0, 0,
       "[[msg_sep]] 1 refused: addr 0x801FFFFF + separator bytes 2 runs past the end of guest RAM (2 MiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    p.table("t.toml", c.toml);
    const std::string err = p.init();
    const nlohmann::json s = stats();
    EXPECT_EQ(s["glyph_labels"], c.labels);
    EXPECT_EQ(s["msg_inplace"], c.inplace);
    const std::string line = "[xlate] " + (p.tables / "t.toml").string() + ": " + c.refused + "\n";
    if (c.refused.empty())
      EXPECT_EQ(err.find("refused"), std::string::npos) << err;
    else
      EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_NE(err.find("[xlate] loaded "), std::string::npos) << "the load goes on: " << err;
    // This holds for every case because the only [[entry]] in the list is the refused one; labels
    // and separators do not count as table entries.
    EXPECT_EQ(s["table_entries"], 0) << "a refused in-place entry is left out whole";
  }
}

// Covers which directory items are read as tables: the name must end in lower-case ".toml",
// directories are not entered even with that ending, and symbolic links to files are followed.
TEST(XlateTables, TheFilesOfTheFolderAndTheLogLine) {
  ScopedEnv unset("PSX_LANG", std::nullopt);
  Project p;
  p.table("a.toml", "[[entry]]\nsrc_hex = \"82a0\"\nen = \"a\"\nram_addr = 0x80010000\n"
                    "[[glyph_label]]\naddr = 0x80010000\nsrc_hex = \"82a0\"\nen = \"OK\"\n"
                    "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0000\"\nen_hex = \"1111\"\n"
                    "[[msg_sep]]\naddr = 0x80010000\n");
  p.table("b.toml", "[[entry]]\nsrc_hex = \"82a0\"\nen = \"b\"\n");
  p.table("c.TOML", "[[entry]]\nsrc_hex = \"82a2\"\nen = \"not read\"\n");
  p.table("d.toml.bak", "not read");
  fs::create_directories(p.tables / "sub.toml");
  std::ofstream(p.tables / "sub.toml" / "e.toml") << "[[entry]]\nsrc_hex = \"82a4\"\nen = \"not read\"\n";
  // The link dangles until the next line writes its target, which is harmless as the folder is
  // only read by init.
  fs::create_symlink(p.root / "linked.toml", p.tables / "link.toml");
  std::ofstream(p.root / "linked.toml") << "[[entry]]\nsrc_hex = \"82a6\"\nen = \"linked\"\n";
  const std::string err = p.init();
  // The three files are a.toml, b.toml and link.toml. The line counts loaded records, 82a0 twice
  // and 82a6 once, while table_entries below counts distinct sources and so is 2. The separator
  // loads without being mentioned.
  EXPECT_EQ(loaded_line(err), "[xlate] loaded 3 entries + 1 glyph-labels + 1 vram-patches + 1 msg-inplace from 3 "
                              "file(s) in " + p.tables.string() + " (lang=en apply=on)\n")
      << "both files' entries of one source count; the link is followed";
  EXPECT_EQ(stats()["table_entries"], 2);

  // Without the folder: empty tables, no replacement, no line.
  fs::remove_all(p.tables);
  // The tables of the previous init are still in memory at this point, so the zeros below show
  // that a missing folder clears them.
  EXPECT_EQ(loaded_line(p.init()), "");
  EXPECT_EQ(stats()["table_entries"], 0);
  EXPECT_EQ(stats()["apply"], false);
}

// The same fault is handled in two ways: at start-up it leaves init as a std::runtime_error, while
// a language change or a reload reports it and carries on with the old tables.
TEST(XlateTables, ABrokenFileFailsStartUpAndLaterLoadsKeepTheTables) {
  ScopedEnv unset("PSX_LANG", std::nullopt);
  struct Case {
    const char* name;
    std::string toml;
    std::string why;  // after "<path>: "
  };
  // Element numbers count from 1, byte positions from 0: in the UTF-8 case the bytes before \xC3
  // are a, space, =, space and the quote, 0 to 4. \xC3 opens a two-byte sequence that the closing
  // quote cannot complete.
  const std::vector<Case> cases = {
      {"no TOML", "[[entry]\nsrc_hex = 1\n", "[error]"},
      {"an element that is no table", "entry = [1, 2]\n", "[[entry]] element 1 is not a table"},
      {"a later list with a table and then no table", "msg_sep = [{ addr = 1 }, \"x\"]\n",
       "[[msg_sep]] element 2 is not a table"},
      {"invalid UTF-8", "a = \"\xC3\"\n", "not valid UTF-8 at byte 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Project p;
    p.table("bad.toml", c.toml);
    // Stays empty if init does not throw, and the prefix comparison below then fails.
    std::string what;
    try {
      p.init();
    } catch (const std::runtime_error& e) {
      what = e.what();
    }
    const std::string prefix = (p.tables / "bad.toml").string() + ": " + c.why;
    // Only the beginning is compared, because the rest of a syntax error is the TOML parser's own
    // wording.
    EXPECT_EQ(what.substr(0, prefix.size()), prefix) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << "one line";
  }

  Project p;
  p.table("good.toml", "[[entry]]\nsrc_hex = \"82a0\"\nen = \"a\"\n");
  p.init("en");
  p.table("bad.toml", "entry = [1]\n");
  testing::internal::CaptureStderr();
  // The code has to differ from the current "en", since setting the same one returns without
  // reading the folder and the broken file would go unnoticed.
  text_xlate_set_language("de");
  // The whole output is compared, so a failed reload must not print a "loaded" line as well.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[xlate] reload failed: " + (p.tables / "bad.toml").string() + ": [[entry]] element 1 is not a table\n");
  nlohmann::json s = stats();
  EXPECT_EQ(s["lang"], "en") << "the tables and their language stay";
  EXPECT_EQ(s["table_entries"], 1);
  EXPECT_EQ(s["apply"], true);

  // An unterminated string with quotes in it. The error text goes into the JSON reply, and
  // xlate_json fails the test if quotes or backslashes there are not escaped.
  p.table("bad.toml", "x = \"a \\\"quoted\\\" key\n");
  testing::internal::CaptureStderr();
  const nlohmann::json r = xlate_json("reload");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[xlate] reload failed: "), std::string::npos);
  EXPECT_EQ(r["reloaded"], false);
  EXPECT_EQ(r["error"].get<std::string>().substr(0, (p.tables / "bad.toml").string().size()), (p.tables / "bad.toml").string());
  EXPECT_EQ(stats()["table_entries"], 1);

  fs::remove(p.tables / "bad.toml");
  // A failed load must not block later ones. Comparing the whole object also checks that a
  // successful reply carries no "error" key.
  const nlohmann::json ok = xlate_json("reload");
  EXPECT_EQ(ok, nlohmann::json::parse(R"({"reloaded":true,"entries":1})"));
}

TEST(XlateTables, KeyHashAndHexadecimalForms) {
  // A null pointer is valid input when the length is 0. Both expected values are fixed results, so
  // any change to the hash shows up here.
  EXPECT_EQ(x::xlate_hash(nullptr, 0), 0x14650FB0739D0383ull);
  const uint8_t a0[] = {0x82, 0xA0};
  EXPECT_EQ(x::xlate_hash(a0, 2), 0x98AEA700C3D04E49ull);
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  };
  // A lone last digit is dropped ("82a0f" gives two bytes, "8" none), but a character that is no
  // hexadecimal digit empties the whole result: "82 a0" does not keep its 82.
  for (const Case& c : {Case{"82a0f", {0x82, 0xA0}}, Case{"82A0", {0x82, 0xA0}}, Case{"8", {}}, Case{"", {}},
                        Case{"82 a0", {}}, Case{"0x82", {}}, Case{"8g", {}}})
    EXPECT_EQ(x::hex_to_bytes(c.text), c.bytes) << c.text;
  // Halfwords are read low byte first, so bytes 40 81 become 0x8140. An odd byte count yields
  // nothing at all, not the complete halfwords before it.
  EXPECT_EQ(x::hex_to_halfwords("4081"), std::vector<uint16_t>{0x8140});
  EXPECT_EQ(x::hex_to_halfwords("408182"), std::vector<uint16_t>{}) << "an odd byte count";
}
