// The club-name file: what each club reads as (numbers, Latin-1 names, duplicate keys, the new names), the errors
// of the file's rules and of its JSON reader, and the UTF-8 decoder's limits.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "title/club_names.h"
#include "title/title_error.h"

namespace {

using namespace TovrikV4::title;

// Copies from begin to end and adds no terminator, so the reader gets exactly the characters of
// the case. The empty file is an empty vector, and an error near byte 7 of a 7-byte text points at
// its end.
std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A club object with the given "nr" and further members after the four.
std::string club(const std::string& nr, const std::string& rest = "") {
  // `nr` is pasted in as raw JSON text without quotes, which lets a case pass a number, true, inf
  // or a quoted "7". `rest` follows the kuerzel value directly, so it must bring its own leading
  // comma.
  return R"({"nr": )" + nr + R"(, "alt_en_roh": "OLD", "neu": {"EN": "New"}, "kuerzel": "NW")" + rest + "}";
}
std::string file_of(const std::vector<std::string>& clubs) {
  // The separator goes in front of every club but the first, so two clubs are joined by one comma
  // and an empty list still gives valid JSON.
  std::string s = R"({"teams": [)";
  for (size_t i = 0; i < clubs.size(); ++i) s += (i ? ", " : "") + clubs[i];
  return s + "]}";
}
std::string one_club(const std::string& nr, const std::string& rest = "") { return file_of({club(nr, rest)}); }
// `roh_json` is the whole value with its quotes, so a bare 5 can be passed as well. 35 bytes come
// before it, and the byte numbers expected for bad escapes count on that: changing this text
// shifts them.
std::string with_name(const std::string& roh_json) {
  return R"({"teams": [{"nr": 1, "alt_en_roh": )" + roh_json + R"(, "neu": {}, "kuerzel": ""}]})";
}

}  // namespace

TEST(ClubNames, ClubsReadAsTheFileSays) {
  struct Case {
    const char* name;
    std::string file;
    std::function<void(const std::vector<Team>&)> check;
  };
  // Numbers are cut toward zero, so 2147483647.9 still fits 32 bits and -2.5 gives -2. Duplicate
  // keys follow two rules: among a club's own members the first one counts, inside neu the last
  // one does.
  const std::vector<Case> cases = {
      {"an empty teams array has no clubs", R"({"teams": []})", [](auto& t) { EXPECT_TRUE(t.empty()); }},
      {"fields in order", R"({"other": 1, "teams": [{"kuerzel": "MUN", "neu": {"EN": "M\u00fcnchen", "FR": "Munich",)"
                          R"( "XX": "kept"}, "alt_en_roh": "ALPHA", "nr": 4, "extra": [1, {"a": null}]}]})",
       [](auto& t) {
         // An ASSERT inside a lambda leaves only the lambda. That is enough here, as it keeps t[0]
         // from being read when the count is wrong.
         ASSERT_EQ(t.size(), 1u);
         EXPECT_EQ(t[0].nr, 4);
         EXPECT_EQ(t[0].alt_en_roh, "ALPHA");
         EXPECT_EQ(t[0].kuerzel, "MUN");
         EXPECT_EQ(t[0].neu, (std::map<std::string, std::string>{{"EN", "M\xC3\xBCnchen"}, {"FR", "Munich"}, {"XX", "kept"}}));
       }},
      {"\"7\" as a string reads 0", one_club(R"("7")"), [](auto& t) { EXPECT_EQ(t[0].nr, 0); }},
      {"7.9 reads 7", one_club("7.9"), [](auto& t) { EXPECT_EQ(t[0].nr, 7); }},
      {"-2.5 reads -2", one_club("-2.5"), [](auto& t) { EXPECT_EQ(t[0].nr, -2); }},
      {"true reads 1", one_club("true"), [](auto& t) { EXPECT_EQ(t[0].nr, 1); }},
      {"a hexadecimal number", one_club("0x1A"), [](auto& t) { EXPECT_EQ(t[0].nr, 26); }},
      {"the 32-bit ends", file_of({club("2147483647.9"), club("-2147483648")}),
       [](auto& t) {
         ASSERT_EQ(t.size(), 2u);
         EXPECT_EQ(t[0].nr, 2147483647);
         // Written as a subtraction because 2147483648 does not fit an int, and negating it would
         // give a wider type.
         EXPECT_EQ(t[1].nr, -2147483647 - 1);
       }},
      {"a second nr is ignored", one_club("3", R"(, "nr": 9)"), [](auto& t) { EXPECT_EQ(t[0].nr, 3); }},
      {"a club's second neu is ignored", one_club("1", R"(, "neu": {"EN": "other"})"),
       [](auto& t) { EXPECT_EQ(t[0].neu.at("EN"), "New"); }},
      {"inside neu the later key wins",
       R"({"teams": [{"nr": 1, "alt_en_roh": "A", "neu": {"EN": "first", "EN": "second"}, "kuerzel": ""}]})",
       [](auto& t) { EXPECT_EQ(t[0].neu.at("EN"), "second"); }},
      {"\\u00C9 is the byte C9", with_name(R"("\u00C9")"), [](auto& t) { EXPECT_EQ(t[0].alt_en_roh, "\xC9"); }},
      {"C3 89 is the byte C9", with_name("\"\xC3\x89\""), [](auto& t) { EXPECT_EQ(t[0].alt_en_roh, "\xC9"); }},
      {"\\u00e9 in lower case", with_name(R"("\u00e9")"), [](auto& t) { EXPECT_EQ(t[0].alt_en_roh, "\xE9"); }},
      {"escapes", with_name(R"("a\/b\\c\"d\ne\tf")"), [](auto& t) { EXPECT_EQ(t[0].alt_en_roh, "a/b\\c\"d\ne\tf"); }},
      {"a name of another type reads empty", with_name("5"), [](auto& t) { EXPECT_EQ(t[0].alt_en_roh, ""); }},
      {"a neu that is no object gives no names",
       R"({"teams": [{"nr": 1, "alt_en_roh": "A", "neu": "EN", "kuerzel": 3}]})",
       [](auto& t) {
         EXPECT_TRUE(t[0].neu.empty());
         EXPECT_EQ(t[0].kuerzel, "");
       }},
      {"equal clubs all stay", file_of({club("1"), club("1")}),
       [](auto& t) { EXPECT_EQ(t.size(), 2u); }},
      {"text after the root value is ignored", R"({"teams": []} this is [ not JSON)",
       [](auto& t) { EXPECT_TRUE(t.empty()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Team> teams;
    try {
      teams = read_club_names(bytes_of(c.file));
    } catch (const EditedDataError& e) {
      ADD_FAILURE() << e.what() << "\n" << c.file;
      // After an error `teams` is still empty, and many of the checks read t[0] without testing
      // the size first.
      continue;
    }
    c.check(teams);
  }
}

TEST(ClubNames, BadFilesFailWithTheirMessage) {
  // Opening brackets only, far more than the reader follows: those at bytes 0 to 63 are accepted
  // and the one at byte 64 is refused, so the depth is bounded before the input can exhaust a call
  // stack.
  const std::string deep(100000, '[');
  struct Case {
    const char* name;
    std::string file;
    std::string error;
  };
  // Byte numbers count from 0 in the whole file. In the backslash-r case the value's opening quote
  // is byte 35, the a is 36 and the refused backslash is 37. An escape is reported at its
  // backslash, even when the file ends inside it. The Latin-1 error quotes the name in UTF-8 and
  // has no file name in front.
  const std::vector<Case> cases = {
      {"teams as an object", R"({"teams": {}})", "gorsk_vereinsnamen.json: no teams"},
      {"teams as a string", R"({"teams": "x"})", "gorsk_vereinsnamen.json: no teams"},
      {"no teams at all", R"({"team": []})", "gorsk_vereinsnamen.json: no teams"},
      {"a root that is no object", R"([{"teams": []}])", "gorsk_vereinsnamen.json: no teams"},
      {"a number as a club", R"({"teams": [5]})", "gorsk_vereinsnamen.json: incomplete team"},
      {"a club without kuerzel", R"({"teams": [{"nr": 1, "alt_en_roh": "A", "neu": {}}]})",
       "gorsk_vereinsnamen.json: incomplete team"},
      {"U+0100 in the English name", with_name(R"("X\u0100")"), "name outside Latin-1: X\xC4\x80"},
      {"four-byte UTF-8 in the English name", with_name("\"\xF0\x9F\x98\x80\""), "gorsk_vereinsnamen.json: invalid UTF-8"},
      {"an empty file", "", "gorsk_vereinsnamen.json: syntax error near byte 0"},
      {"white space only", " \n\t", "gorsk_vereinsnamen.json: syntax error near byte 3"},
      {"100000 [", deep, "gorsk_vereinsnamen.json: nesting too deep near byte 64"},
      {"backslash-r", with_name(R"("a\rb")"), "gorsk_vereinsnamen.json: syntax error near byte 37"},
      {"backslash-b", with_name(R"("a\bb")"), "gorsk_vereinsnamen.json: syntax error near byte 37"},
      {"backslash-f", with_name(R"("a\fb")"), "gorsk_vereinsnamen.json: syntax error near byte 37"},
      {"an unterminated string", R"({"teams)", "gorsk_vereinsnamen.json: syntax error near byte 7"},
      {"a backslash at the very end", "{\"teams\\", "gorsk_vereinsnamen.json: syntax error near byte 7"},
      {"a \\u escape cut by the end", R"({"teams\u00)", "gorsk_vereinsnamen.json: syntax error near byte 7"},
      {"a \\u escape without hexadecimal digits", with_name(R"("\uZZZZ")"),
       "gorsk_vereinsnamen.json: syntax error near byte 36"},
      {"a missing colon", R"({"teams" []})", "gorsk_vereinsnamen.json: syntax error near byte 9"},
      {"a missing comma", R"({"teams": [1 2]})", "gorsk_vereinsnamen.json: syntax error near byte 14"},
      {"a key that is no string", R"({teams: []})", "gorsk_vereinsnamen.json: syntax error near byte 1"},
      {"a value that is nothing", R"({"teams": [@]})", "gorsk_vereinsnamen.json: syntax error near byte 11"},
      {"a nr of infinity", one_club("inf"), "gorsk_vereinsnamen.json: team number out of range"},
      {"a nr of NaN", one_club("nan"), "gorsk_vereinsnamen.json: team number out of range"},
      {"a nr of 2^31", one_club("2147483648"), "gorsk_vereinsnamen.json: team number out of range"},
      {"a nr below -2^31", one_club("-2147483649"), "gorsk_vereinsnamen.json: team number out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Stays empty when the reader accepts the file, which then fails the comparison, since every
    // case expects a message.
    std::string error;
    try {
      read_club_names(bytes_of(c.file));
    } catch (const EditedDataError& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error);
  }
}

TEST(ClubNames, Utf8Decoding) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint32_t> points;  // empty with `bad`
    bool bad = false;
  };
  // Each lead byte gives its low bits and each following byte its low six: E2 82 AC is 0x2000 +
  // 0x80 + 0x2C = 0x20AC. With unchecked continuation bytes, C3 41 is 0xC0 + 0x01 = 0xC1, and the
  // overlong C0 80 gives 0.
  const std::vector<Case> cases = {
      {"ASCII", "Ab", {'A', 'b'}},
      {"two and three bytes", "\xC3\x89\xE2\x82\xAC", {0xC9, 0x20AC}},
      {"an overlong form passes", "\xC0\x80", {0}},
      {"continuation bytes are not checked", "\xC3\x41", {0xC1}},
      {"a continuation byte in lead position", "\x80", {}, true},
      {"a four-byte lead", "\xF0\x9F\x98\x80", {}, true},
      {"a sequence cut by the end", "a\xE2\x82", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.bad) {
      // `points` plays no part for a bad text: only the exception type is checked, not the
      // message.
      EXPECT_THROW(code_points(c.text), EditedDataError);
    } else {
      EXPECT_EQ(code_points(c.text), c.points);
    }
  }
}
