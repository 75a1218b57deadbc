// The native-text catalogue over files written by Python's json.dumps (catalogues.py: \u escapes, surrogate pairs,
// a catalogue padded to the 8 MiB limit and one byte past it), the strict UTF-8 decoder on raw bytes, and the
// encoder's layout of lines, pages and marks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat_process.h"
#include "support/test_tmp.h"
#include "title/native_text.h"

namespace {

using namespace TovrikV4;
namespace fs = std::filesystem;

// Binary mode keeps the byte count exact, which the size limit cases depend on. A file that cannot
// be opened gives an empty string, so callers check for that before they use the text.
std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The cases of catalogues.py, written once for the program into a folder of its own, removed at its end.
fs::path s_catalogues;
// The path is set before the script runs, so the script is started once per process. If it fails,
// the test that asked first reports it with the script's output, and later callers get the same
// path without another run.
const fs::path& catalogues() {
  if (!s_catalogues.empty()) return s_catalogues;
  // A variable that is set but empty counts as unset. The process number in the folder name keeps
  // test programs running side by side from writing to, or removing, each other's files.
  const char* base = std::getenv("TOVRIK_TEST_TMP");
  s_catalogues = fs::path(base && *base ? base : fs::temp_directory_path().string()) /
                 ("native-text-catalogues-" + std::to_string(::getpid()));
  PlatSpawnOptions opt;
  std::string out;
  const PlatRunResult r = plat_run(
      {TOVRIK_PYTHON, std::string(TOVRIK_SOURCE_DIR) + "/tests/title/native/catalogues.py", s_catalogues.string()},
      opt, [&](std::string_view line) { (out += line) += '\n'; }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 0u) << out;
  return s_catalogues;
}

// Runs once after the last test. An empty path means no test asked for the catalogues, for example
// in a filtered run, and nothing is removed. The error code overload keeps a failed removal from
// throwing.
struct CatalogueCleanup : testing::Environment {
  void TearDown() override {
    std::error_code ec;
    if (!s_catalogues.empty()) fs::remove_all(s_catalogues, ec);
  }
};
// The environment has to be registered before the tests start, and initialising a namespace-scope
// variable does that without a main of its own. gtest takes ownership of the object and deletes
// it.
const auto* const kCleanup = testing::AddGlobalTestEnvironment(new CatalogueCleanup);

TEST(NativeTextCatalog, LoadsWhatJsonDumpsWrites) {
  const std::string good = read_file(catalogues() / "good.json");
  ASSERT_FALSE(good.empty());
  // An empty language asks for no particular one, so the same file must load both ways with equal
  // results.
  for (const char* language : {"en", ""}) {
    NativeTextCatalog c;
    std::string error = "stale";
    ASSERT_TRUE(c.load(good, language, error)) << error;
    EXPECT_EQ(error, "");
    ASSERT_EQ(c.entries.size(), 3u);
    const NativeTextEntry* start = c.find("title.start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->id, "title.start");
    EXPECT_EQ(start->original, "\xE3\x82\xB9\xE3\x82\xBF\xE3\x83\xBC\xE3\x83\x88");
    EXPECT_EQ(start->translation, "Start");
    const NativeTextEntry* smile = c.find("title.smile");
    ASSERT_NE(smile, nullptr);
    // The emoji must come out as one four-byte sequence. Converting the two halves of the pair
    // separately would give two three-byte sequences, which the strict decoder refuses as
    // surrogates.
    EXPECT_EQ(smile->original, "\xF0\x9F\x98\x80 \xC3\xA9t\xC3\xA9") << "a surrogate pair is one scalar";
    EXPECT_EQ(smile->translation, "Caf\xC3\xA9 \xF0\x9F\x98\x80");
    // A SHA-256 digest is 32 bytes, hence 64 hexadecimal digits.
    EXPECT_EQ(smile->source_sha256.size(), 64u);
    ASSERT_NE(c.find("title.blank"), nullptr);
    EXPECT_EQ(c.find("title.blank")->translation, "") << "an empty translation is kept";
    EXPECT_EQ(c.find("title.none"), nullptr);
  }
}

// Each file breaks one rule or sits on the edge of one. An ID may be 160 bytes long but not 161,
// and "language-de" fails for "en" but loads when no language is asked for. A file whose own
// language is empty is refused even then.
TEST(NativeTextCatalog, Cases) {
  const std::string kSchema = "Expected native-text schema 1 and the selected language";
  struct Case {
    const char* file;
    const char* language;
    std::string error;  // empty: loads
    size_t entries;
  };
  // A broken entry is reported under its ID, or with nothing after the colon when it has none to
  // give, as for an entry that is a string. A digest in capitals or of the wrong length counts as
  // missing.
  const std::vector<Case> cases = {
      {"exact-limit", "en", "", 3},
      {"over-limit", "en", "Translation catalog exceeds 8 MiB", 0},
      {"schema-2", "en", kSchema, 0},
      {"schema-text", "en", kSchema, 0},
      {"language-de", "en", kSchema, 0},
      {"language-de", "", "", 3},
      {"language-empty", "", kSchema, 0},
      {"entries-object", "en", kSchema, 0},
      {"root-array", "en", kSchema, 0},
      {"id-160", "en", "", 1},
      {"id-161", "en", "Invalid or duplicate translation ID: " + std::string(161, 'i'), 0},
      {"id-empty", "en", "Invalid or duplicate translation ID: ", 0},
      {"id-repeated", "en", "Invalid or duplicate translation ID: twice", 0},
      {"no-translation", "en", "Invalid or duplicate translation ID: bare", 0},
      {"translation-number", "en", "Invalid or duplicate translation ID: num", 0},
      {"original-empty", "en", "Invalid or duplicate translation ID: empty", 0},
      {"entry-string", "en", "Invalid or duplicate translation ID: ", 0},
      {"digest-upper", "en", "Missing source SHA-256: up", 0},
      {"digest-short", "en", "Missing source SHA-256: short", 0},
      {"translation-nul", "en", "nul: Invalid UTF-8 text", 0},
      {"original-nul", "en", "nul0: Invalid UTF-8 text", 0},
  };
  const std::string good = read_file(catalogues() / "good.json");
  for (const Case& c : cases) {
    const std::string text = read_file(catalogues() / (std::string(c.file) + ".json"));
    ASSERT_FALSE(text.empty()) << c.file;
    // The file name is a plain C string, so == would compare addresses instead of text.
    if (!std::strcmp(c.file, "exact-limit")) {
      // 8 * 1024 * 1024 = 8388608. Checking the size here proves that the padded file really sits
      // on the limit, so a change in the script cannot quietly weaken the case.
      EXPECT_EQ(text.size(), 8388608u);
    }
    if (!std::strcmp(c.file, "over-limit")) {
      EXPECT_EQ(text.size(), 8388609u);
    }
    NativeTextCatalog cat;
    std::string error;
    // The catalogue is filled with three entries first. A count of 0 after a failure then shows
    // that they were dropped, and a count of 1 for "id-160" shows that a load replaces the entries
    // instead of adding to them.
    ASSERT_TRUE(cat.load(good, "", error)) << error;
    EXPECT_EQ(cat.load(text, c.language, error), c.error.empty()) << c.file << " (" << c.language << ")";
    EXPECT_EQ(error, c.error) << c.file << " (" << c.language << ")";
    EXPECT_EQ(cat.entries.size(), c.entries) << c.file << ": a failed load leaves the catalogue empty";
  }

  // A parse error gives the reader's message (not pinned) and an empty catalogue.
  NativeTextCatalog cat;
  std::string error;
  ASSERT_TRUE(cat.load(good, "", error));
  EXPECT_FALSE(cat.load(read_file(catalogues() / "not-json.json"), "en", error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(cat.entries.empty());
}

// The message tells which step refused the bytes. C0 and F5 can never start a sequence and fail at
// once, as does NUL. Sequences of the right shape are first put together and then judged by value:
// ED A0 80 gives 0xD800, a surrogate, and F4 90 80 80 gives 0x110000, one past the last scalar.
TEST(NativeTextUtf8, RawBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: decodes to `scalars`
    std::vector<uint32_t> scalars;
  };
  // The NUL case passes its length, since building the string from the literal alone would stop at
  // the NUL and test plain "a".
  const std::vector<Case> cases = {
      {"empty", "", "", {}},
      {"ascii", "Az~", "", {'A', 'z', '~'}},
      {"smallest and largest of each length", "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", "",
       {0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}},
      {"NUL", std::string("a\0b", 3), "Invalid UTF-8 text", {}},
      {"overlong C0 80", "\xC0\x80", "Invalid UTF-8 text", {}},
      {"lone continuation", "\x80", "Invalid UTF-8 text", {}},
      {"F5", "\xF5\x80\x80\x80", "Invalid UTF-8 text", {}},
      {"overlong E0 80 80", "\xE0\x80\x80", "Invalid Unicode scalar", {}},
      {"surrogate ED A0 80", "\xED\xA0\x80", "Invalid Unicode scalar", {}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "Invalid Unicode scalar", {}},
      {"overlong F0 80 80 80", "\xF0\x80\x80\x80", "Invalid Unicode scalar", {}},
      {"truncated E2 82", "\xE2\x82", "Truncated UTF-8 text", {}},
      {"truncated F0 9F 98", "a\xF0\x9F\x98", "Truncated UTF-8 text", {}},
      {"bad continuation C3 28", "\xC3\x28", "Invalid UTF-8 continuation", {}},
      {"bad continuation E2 82 C0", "\xE2\x82\xC0", "Invalid UTF-8 continuation", {}},
  };
  for (const Case& c : cases) {
    // The leftover 7 must vanish in both outcomes. On failure the output is empty even when
    // earlier characters were decoded, as with the 'a' before the truncated F0 9F 98.
    std::vector<uint32_t> out = {7};
    std::string error = "stale";
    EXPECT_EQ(native_text_utf8(c.bytes, out, error), c.error.empty()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(out, c.scalars) << c.name;
  }
}

// ---- The encoder ----------------------------------------------------------------------------------------------------
// Letters map to their ASCII code; the marks sit in the top bits.
constexpr uint16_t kLine = 0x8000, kPage = 0x4000, kEnd = 0x2000;

// The space is left out on purpose of the tests below: its code comes from the layout, not from
// the map. The entry for U+00F1 has a code above 0xFF, so a code cut to one byte would show.
NativeGlyphMap letters() {
  NativeGlyphMap m;
  for (uint32_t c = 'a'; c <= 'z'; ++c) m[c] = uint16_t(c);
  for (uint32_t c = 'A'; c <= 'Z'; ++c) m[c] = uint16_t(c);
  m[0x00F1] = 0x0A00;  // n with tilde
  return m;
}

// The space code equals ASCII, like the letters, so expected codes can be written as ordinary
// text. The three end marks are separate bits above the codes used here, and each can be seen on
// its own in a result.
NativeTextLayout layout(uint32_t width, uint32_t lines = 4) {
  NativeTextLayout l;
  l.line_width = width;
  l.page_lines = lines;
  l.space_code = 0x0020;
  l.line_end_bits = kLine;
  l.page_end_bits = kPage;
  l.message_end_bits = kEnd;
  return l;
}

// The codes of `text` with `marks` ORed at the listed positions.
std::vector<uint16_t> codes(const std::string& text, std::vector<std::pair<size_t, uint16_t>> marks) {
  // Positions count output codes, after dropped spaces and line feeds: in "Hello worldagain" the
  // 'd' is at 10 and the final 'n' at 15. The text has to be ASCII, one character for each code.
  std::vector<uint16_t> v(text.begin(), text.end());
  for (const auto& [at, bits] : marks) v[at] |= bits;
  return v;
}

// A mark is ORed into the last code before the break and adds no code of its own. A page end
// carries the page bit without the line bit, and the last code of a message has both the page and
// the message bit.
TEST(NativeTextEncode, Layouts) {
  struct Case {
    const char* name;
    std::string text;
    NativeTextLayout layout;
    std::string error;  // empty: encodes to `expect`
    std::vector<uint16_t> expect;
  };
  NativeTextLayout bits = layout(20);
  // Two different bits show that both masks are applied: 'a' becomes 0x61 | 0x100 | 0x200 = 0x361,
  // and the space becomes 0x320.
  bits.code_bits_a = 0x0100;
  bits.code_bits_b = 0x0200;
  // With width 3, "ab cd" would need five codes, so the line breaks after "ab" and the space is
  // dropped. "cd" is then the second line and ends the page. A space alone is dropped as a leading
  // one, which gives the message for an empty last line instead of the one for an empty message.
  // The literal before the letter a is split because a hexadecimal escape would otherwise take the
  // a as another digit.
  const std::vector<Case> cases = {
      {"width 11: the second space ends the line and is dropped", "Hello world again", layout(11), "",
       codes("Hello worldagain", {{10, kLine}, {15, kPage | kEnd}})},
      {"width 20 keeps two spaces", "Hello  world", layout(20), "", codes("Hello  world", {{11, kPage | kEnd}})},
      {"a space at the start of a line is dropped", "ab\n cd", layout(11), "",
       codes("abcd", {{1, kLine}, {3, kPage | kEnd}})},
      {"page_lines 2: the second line feed ends a page", "ab\ncd\nef", layout(11, 2), "",
       codes("abcdef", {{1, kLine}, {3, kPage}, {5, kPage | kEnd}})},
      {"a wrapped line counts toward the page", "ab cd\nef", layout(3, 2), "",
       codes("abcdef", {{1, kLine}, {3, kPage}, {5, kPage | kEnd}})},
      {"form feed ends a page and starts its line count again", "ab\fcd\nef\ngh", layout(11, 2), "",
       codes("abcdefgh", {{1, kPage}, {3, kLine}, {5, kPage}, {7, kPage | kEnd}})},
      {"the masks go into every code", "a b", bits, "",
       {0x0361, 0x0320, uint16_t(0x0362 | kPage | kEnd)}},
      {"a mapped scalar above ASCII", "\xC3\xB1" "a", layout(11), "", {0x0A00, uint16_t('a' | kPage | kEnd)}},
      {"a 12-letter word at width 11", "Encyclopedia", layout(11), "A translated word exceeds the native line width",
       {}},
      {"a 12-letter word after a space", "An encyclopedia", layout(11),
       "A translated word exceeds the native line width", {}},
      {"two line feeds", "Hello\n\nworld", layout(11), "Empty translated line/page", {}},
      {"a leading line feed", "\nHello", layout(11), "Empty translated line/page", {}},
      {"a form feed after a line feed", "ab\n\fcd", layout(11), "Empty translated line/page", {}},
      {"e acute unmapped", "Caf\xC3\xA9", layout(11), "Unsupported native glyph U+00E9", {}},
      {"a scalar above the BMP unmapped", "a\xF0\x9F\x98\x80", layout(11), "Unsupported native glyph U+1F600", {}},
      {"a final line feed", "Hello\n", layout(11), "Translation ends with an empty line/page", {}},
      {"a space alone", " ", layout(11), "Translation ends with an empty line/page", {}},
      {"an empty message", "", layout(11), "Empty translated message", {}},
      {"bad UTF-8", "a\xC3\x28", layout(11), "Invalid UTF-8 continuation", {}},
      {"line width 0", "a", layout(0), "Invalid native text layout", {}},
      {"line width 1025", "a", layout(1025), "Invalid native text layout", {}},
      {"page lines 0", "a", layout(11, 0), "Invalid native text layout", {}},
      {"page lines 129", "a", layout(11, 129), "Invalid native text layout", {}},
  };
  for (const Case& c : cases) {
    // The two old codes must not survive: a success replaces them and a failure leaves the output
    // empty.
    std::vector<uint16_t> out = {1, 2};
    std::string error = "stale";
    EXPECT_EQ(native_text_encode(c.text, letters(), c.layout, out, error), c.error.empty()) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(out, c.expect) << c.name;
  }
}

TEST(NativeTextEncode, TheBufferHoldsAtMost32768Codes) {
  std::string full;
  // Line feeds produce no code, so 32 lines of 1024 letters give exactly 32768. Each line is a
  // single word as long as the widest line allowed.
  for (int line = 0; line < 32; ++line) full += (line ? "\n" : "") + std::string(1024, 'a');
  std::vector<uint16_t> out;
  std::string error;
  ASSERT_TRUE(native_text_encode(full, letters(), layout(1024, 128), out, error)) << error;
  EXPECT_EQ(out.size(), 32768u);
  // The extra line brings one code more, and 33 lines are still well under the 128 of a page, so
  // the buffer limit is the one rule broken.
  EXPECT_FALSE(native_text_encode(full + "\na", letters(), layout(1024, 128), out, error));
  EXPECT_EQ(error, "Translated message exceeds native buffer limit");
  // The output still held the 32768 codes of the successful call, so this shows that they were
  // cleared.
  EXPECT_TRUE(out.empty());
}

}  // namespace
