// The shared rules of the package manager: identifiers, version ordering and requirements, canonical integers,
// option values, hex bytes, safe archive names, entry conditions, ordered-integer constraints, whole-file reads
// and fingerprints.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "manifest_fixture.h"
#include "modpkg/mod_validate.h"

using namespace TovrikV4;

namespace {

// Literal inputs go to the validation functions and the answers are compared with expected ones,
// usually row by row from a table. TextCase serves the rules that answer yes or no for one text;
// tests needing more columns declare their own Case. integer_option supplies a valid option that
// the decimal and constraint tests then alter, and parse turns short TOML texts into the values
// read_conditions takes. Rows are checked with EXPECT and print their input, so one failing row
// does not hide those after it. ReadFileLimitAndMessages is the test that works on real files.
struct TextCase {
  std::string text;
  bool expected;
};

// The default is the minimum, which lies on the step grid whatever the step is, because its
// distance from the minimum is zero. The feature "f" and id "speed" are what the condition tests
// refer to.
ModOption integer_option(int64_t min, int64_t max, int64_t step) {
  ModOption o;
  o.feature = "f";
  o.id = "speed";
  o.label = "Speed";
  o.type = ModOptionType::integer;
  o.min = min;
  o.max = max;
  o.step = step;
  o.default_value = std::to_string(min);
  return o;
}

// The template arguments must name the same containers as ModManifestValue, or the result would
// not convert. "entry" takes the place of a file name in the parser's messages. Malformed text
// throws here, before any rule under test runs.
ModManifestValue parse(const std::string& text) {
  std::istringstream in(text);
  return toml::parse<toml::discard_comments, std::map, std::vector>(in, "entry");
}

}  // namespace

TEST(ModValidate, IdentifierRule) {
  // The length limit is pinned from both sides, 96 accepted and 97 refused. Dots, hyphens and
  // underscores pass inside a name, while a dot at either end does not.
  const std::vector<TextCase> cases = {
      {"a", true},           {"mod-1.x_y", true},    {std::string(96, 'a'), true}, {"", false},
      {std::string(97, 'a'), false}, {".hidden", false}, {"trailing.", false},   {"Upper", false},
      {"with space", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_identifier(c.text), c.expected) << "'" << c.text << "'";
}

TEST(ModValidate, WebUrlIsAPrefixTest) {
  // Nothing is required after the scheme, and the scheme is compared with its case, so the
  // upper-case form below fails.
  EXPECT_TRUE(valid_web_url("http://"));
  EXPECT_TRUE(valid_web_url("https://example.org/x"));
  EXPECT_FALSE(valid_web_url("HTTPS://x"));
  EXPECT_FALSE(valid_web_url("ftp://x"));
}

TEST(ModValidate, SemverOrdering) {
  struct Case {
    const char* a;
    const char* b;
    int sign;  // of compare_semver(a, b)
  };
  // Numeric fields compare as numbers, so 1.10.0 is above 1.9.0, and a leading zero changes
  // nothing. Prerelease texts compare character by character: rc10 is below rc9 because '1' comes
  // before '9'. A release ranks above its own prerelease.
  const Case cases[] = {
      {"1.10.0", "1.9.0", 1},        {"1.0.0", "1.0.0-rc1", 1},   {"1.0.0-rc10", "1.0.0-rc9", -1},
      {"1.2.3-b", "1.2.3-a", 1},     {"01.2.3", "1.2.3", 0},      {"r2.0.0", "10.0.0", 1},
      {"1.2.3.", "1.2.3", 0},        {"2.0.0", "10.0.0", -1},     {"1.0.0-rc", "1.0.0-rc.1", -1},
  };
  for (const auto& c : cases) {
    const int got = compare_semver(c.a, c.b);
    // Reducing the result to -1, 0 or 1 pins only its sign, so the function may return any
    // magnitude. The swapped call below must give the opposite sign, which a sort relying on this
    // order needs.
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    const int back = compare_semver(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(ModValidate, ParseSemverAcceptsAndRefuses) {
  // Everything after the first hyphen is kept as the prerelease, plus sign included. Without a
  // hyphen a plus sign is refused, as "1.2.3+build" shows in the list below.
  const SemVer v = parse_semver("01.2.3-rc.1+x");
  EXPECT_TRUE(v.valid);
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 2);
  EXPECT_EQ(v.patch, 3);
  EXPECT_EQ(v.prerelease, "rc.1+x");
  // One trailing dot is tolerated, two are not.
  EXPECT_TRUE(parse_semver("1.2.3.").valid);
  // The largest signed 64-bit value still fits a field. The refused 12345678901234567890 would fit
  // an unsigned 64-bit integer but not a signed one.
  EXPECT_TRUE(parse_semver("9223372036854775807.0.0").valid);
  for (const char* bad : {"1.2", "1.2.3.4", "v1.2.3", "1.2.3+build", "12345678901234567890.0.0", "", "1.-2.3",
                          "1.2.3..", "1..2.3", "1.2.3.x"})
    EXPECT_FALSE(parse_semver(bad).valid) << bad;
}

TEST(ModValidate, VersionSatisfies) {
  struct Case {
    const char* version;
    const char* requirement;
    bool expected;
  };
  // A caret admits versions from the named one up to the next major: ^1.2.0 takes 1.5.0 but
  // neither 1.1.0 nor 2.0.0. Major zero gets no narrower range, so 0.9.0 satisfies ^0.3.0. An
  // empty requirement and "*" accept 7.7.7, while "=" and "~" do not act as operators. 1.0.0-rc1
  // fails >=1.0.0 because a prerelease ranks below its release.
  const Case cases[] = {
      {"1.5.0", "^1.2.0", true},     {"1.1.0", "^1.2.0", false},   {"2.0.0", "^1.2.0", false},
      {"0.9.0", "^0.3.0", true},     {"1.0.0", "^0.3.0", false},   {"1.0.0", "^x", false},
      {"1.2.3", "1.2.3", true},      {"1.2.3", "=1.2.3", false},   {"1.0.0-rc1", ">=1.0.0", false},
      {"1.0.0", "<=1.0.0", true},    {"1.0.1", ">1.0.0", true},    {"0.9.0", "<1.0.0", true},
      {"1.0.0", ">= 2.0.0", true},   {"7.7.7", "", true},          {"7.7.7", "*", true},
      {"1.2.3", "~1.2.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(version_satisfies(c.version, c.requirement), c.expected) << c.version << " / " << c.requirement;
}

TEST(ModValidate, CanonicalInt64) {
  struct Case {
    std::string text;
    bool ok;
    int64_t value;
  };
  // Each number has one accepted spelling, so a plus sign, a leading zero, "-0", an exponent and
  // surrounding blanks are refused. The lowest 64-bit value is included because its magnitude does
  // not fit a positive int64_t; 9223372036854775808 is one past the highest.
  const std::vector<Case> cases = {
      {"7", true, 7},    {"-12", true, -12}, {"-9223372036854775808", true, INT64_MIN}, {"0", true, 0},
      {"+7", false, 0},  {"07", false, 0},   {"-0", false, 0},   {"1e3", false, 0},   {" 7", false, 0},
      {"7 ", false, 0},  {"9223372036854775808", false, 0},      {"", false, 0},      {"-", false, 0},
  };
  for (const auto& c : cases) {
    // The 42 shows that a refused text leaves the output as it was; the second expectation looks
    // for it again.
    int64_t v = 42;
    EXPECT_EQ(parse_canonical_int64(c.text, v), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(v, c.ok ? c.value : 42) << "'" << c.text << "'";
  }
}

TEST(ModValidate, OptionValues) {
  // The accepted values are 0, 2, 4, 6, 8 and 10. "5" is in range but off the grid, "12" is on the
  // grid but above the maximum, and "04" and "4.0" fail for their spelling.
  const ModOption integer = integer_option(0, 10, 2);
  for (const auto& c : std::vector<TextCase>{
           {"4", true}, {"0", true}, {"10", true}, {"04", false}, {"+4", false}, {"5", false}, {"12", false},
           {"4.0", false}, {"-2", false}})
    EXPECT_EQ(valid_option_value(integer, c.text), c.expected) << "integer '" << c.text << "'";

  // The unsigned step test holds across the whole 64-bit range.
  const ModOption wide = integer_option(INT64_MIN, INT64_MAX, 3);
  // The distance from the minimum is 18446744073709551615, a multiple of 3, so the top value is on
  // the grid; one less leaves a remainder of 2. Computed in signed arithmetic, that distance would
  // overflow.
  EXPECT_TRUE(valid_option_value(wide, "9223372036854775807"));  // 2^64 - 1 above min
  EXPECT_FALSE(valid_option_value(wide, "9223372036854775806"));

  // Range and step carry over from the integer option, yet "0.5" passes with a step of 1, so
  // decimals are held to the range and not to the step. A digit must come before the point, and
  // the whole text must be a number.
  ModOption decimal = integer_option(0, 2, 1);
  decimal.type = ModOptionType::decimal;
  decimal.default_value = "1.0";
  for (const auto& c : std::vector<TextCase>{{"0.5", true}, {"1e0", true}, {"2", true}, {".5", false},
                                             {"-0.5", false}, {"2.0001", false}, {"nan", false}, {"1.5x", false},
                                             {"default", false}, {std::string(33, '1'), false}})
    EXPECT_EQ(valid_option_value(decimal, c.text), c.expected) << "decimal '" << c.text << "'";
  // An option's own default is accepted even when it is not a number. The same word was refused
  // above, while the default was "1.0".
  decimal.default_value = "default";
  EXPECT_TRUE(valid_option_value(decimal, "default"));

  ModOption boolean;
  boolean.type = ModOptionType::boolean;
  EXPECT_TRUE(valid_option_value(boolean, "false"));
  EXPECT_FALSE(valid_option_value(boolean, "True"));

  ModOption choice;
  choice.type = ModOptionType::choice;
  // The first member of a choice is the text a value must equal; the second differs here only by
  // its capital.
  choice.choices = {{"low", "Low", {}}, {"high", "High", {}}};
  EXPECT_TRUE(valid_option_value(choice, "high"));
  EXPECT_FALSE(valid_option_value(choice, "mid"));
}

TEST(ModValidate, DecimalsIgnoreTheProcessLocale) {
  ModOption decimal = integer_option(0, 2, 1);
  decimal.type = ModOptionType::decimal;
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  // The name is copied because the pointer setlocale returns may be overwritten by the next call
  // to it.
  const std::string saved = previous ? previous : "C";
  // Any installed locale with a decimal comma shows it; without one the test still checks the C reading.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8"})
    if (setlocale(LC_NUMERIC, name)) break;
  EXPECT_TRUE(valid_option_value(decimal, "1.5"));
  EXPECT_FALSE(valid_option_value(decimal, "1,5"));
  // The locale belongs to the whole process, so it must be put back for the tests that follow. The
  // checks above are EXPECT and not ASSERT, so a failure still reaches this line.
  setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ModValidate, HexBytes) {
  // Bytes already in the vector must be replaced and not appended to, as the comparison after the
  // first parse shows.
  std::vector<uint8_t> out = {1, 2, 3};
  ASSERT_TRUE(parse_hex_bytes("de ad_BE\tef", out));
  EXPECT_EQ(out, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_FALSE(parse_hex_bytes("abc", out));
  EXPECT_FALSE(parse_hex_bytes("zz", out));
  // Separators alone are a success with no bytes, whereas an odd digit count or a character
  // outside hex is a failure.
  ASSERT_TRUE(parse_hex_bytes(" _ ", out));
  EXPECT_TRUE(out.empty());
}

TEST(ModValidate, ValueEncodings) {
  ModValueEncoding e = ModValueEncoding::u8;
  ASSERT_TRUE(parse_value_encoding("mips_lui_ori_u32", e));
  EXPECT_EQ(e, ModValueEncoding::mips_lui_ori_u32);
  EXPECT_FALSE(parse_value_encoding("U8", e));
  EXPECT_EQ(mod_encoding_width(ModValueEncoding::u16le), 2);
  // The value is split over two four-byte MIPS instructions, so eight bytes are covered although
  // the value has only 32 bits. The largest value therefore cannot be derived from the width.
  EXPECT_EQ(mod_encoding_width(ModValueEncoding::mips_lui_ori_u32), 8);
  EXPECT_EQ(mod_encoding_largest(ModValueEncoding::u8), 255);
  EXPECT_EQ(mod_encoding_largest(ModValueEncoding::mips_lui_ori_u32), 0xFFFFFFFF);
}

TEST(ModValidate, SafeArchiveName) {
  // What counts is where the path ends after its dots are resolved: a/x/../b stays inside,
  // a/../../b climbs out, and a/.. is the root itself and names no entry. Backslashes separate
  // too, so the same climb written with them is refused. The length limit is 512.
  const std::vector<TextCase> cases = {
      {"a/b", true},       {"a/./b", true},      {"a/x/../b", true},   {"a\\b", true},   {"a//b", true},
      {"", false},         {"/a", false},        {"\\a", false},       {"C:a", false},   {"..", false},
      {"../a", false},     {"a/../../b", false}, {".", false},         {"a/", false},    {"a/..", false},
      {"a\\..\\..\\b", false}, {std::string(513, 'a'), false},       {std::string(512, 'a'), true},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_archive_name(c.text), c.expected) << "'" << c.text << "'";
}

TEST(ModValidate, ReadConditions) {
  const std::vector<ModOption> options = {integer_option(0, 10, 1)};
  struct Case {
    const char* entry;
    const char* error;  // empty: accepted
  };
  // A condition may come as the when_option and when_value pair, as a when table, or as both. Both
  // may name the same option provided the values agree. The fourth argument of read_conditions,
  // here "resource", opens each message.
  const Case cases[] = {
      {"when_option = \"speed\"\nwhen_value = \"1\"\nwhen = { speed = \"2\" }",
       "resource has conflicting conditions for speed"},
      {"when_option = \"speed\"\nwhen_value = \"1\"\nwhen = { speed = \"1\" }", ""},
      {"when_option = \"speed\"", "resource condition requires both when_option and when_value"},
      {"when = { other = \"1\" }", "resource references unknown option"},
      {"when = { speed = \"11\" }", "resource condition has invalid option value"},
  };
  for (const auto& c : cases) {
    ModConditions out;
    std::string error;
    try {
      read_conditions(parse(c.entry), options, "f", "resource", out);
    } catch (const ModManifestError& e) {
      error = e.what();
    }
    // Nothing is thrown for an accepted row, so the error stays empty and matches the empty text
    // in the table.
    EXPECT_EQ(error, c.error) << c.entry;
  }
  ModConditions out;
  read_conditions(parse("when_option = \"speed\"\nwhen_value = \"3\""), options, "f", "patch", out);
  EXPECT_EQ(out, (ModConditions{{"speed", "3"}}));
  // The option must belong to the entry's feature.
  EXPECT_THROW(read_conditions(parse("when = { speed = \"1\" }"), options, "g", "plugin", out), ModManifestError);
  // A `when` value that is no text is the library's failure, not a rule's.
  EXPECT_THROW(read_conditions(parse("when = { speed = 1 }"), options, "f", "plugin", out), toml::type_error);
}

TEST(ModValidate, ConstraintSatisfied) {
  ModPackage p;
  for (const char* id : {"a", "b", "c"}) {
    ModOption o = integer_option(0, 10, 1);
    o.id = id;
    o.label = std::string("Label ") + id;
    p.options.push_back(o);
  }
  p.options[1].label = "";
  ModConstraint k;
  k.feature = "f";
  k.options = {"a", "b", "c"};
  // The returned lookup holds its own copy of the map, so it stays valid after the temporary
  // argument is gone. An id that is not in the map yields an empty text.
  auto with = [](std::map<std::string, std::string> values) {
    return [values](const std::string& id) { return values.count(id) ? values.at(id) : std::string(); };
  };
  std::string error;
  // The default direction asks that no value exceed the next one; equal neighbours such as 3 and 3
  // pass.
  EXPECT_TRUE(constraint_satisfied(p, k, with({{"a", "3"}, {"b", "3"}, {"c", "7"}}), &error));
  EXPECT_FALSE(constraint_satisfied(p, k, with({{"a", "3"}, {"b", "x"}, {"c", "7"}}), &error));
  EXPECT_EQ(error, "constraint references a non-integer value");
  EXPECT_FALSE(constraint_satisfied(p, k, with({{"a", "5"}, {"b", "3"}, {"c", "7"}}), &error));
  EXPECT_EQ(error, "Label a must be less than or equal to ");  // an empty label stays empty
  k.direction = kModDirectionNonincreasing;
  k.options = {"c", "zz"};
  EXPECT_FALSE(constraint_satisfied(p, k, with({{"c", "1"}, {"zz", "3"}}), &error));
  EXPECT_EQ(error, "Label c must be greater than or equal to zz");  // undeclared: its id
  EXPECT_FALSE(constraint_satisfied(p, k, with({{"c", "1"}, {"zz", "3"}}), nullptr));
  k.options = {"a"};
  // One option has no neighbour to be compared with, so the constraint holds even though the
  // lookup returns an empty text, which is no integer.
  EXPECT_TRUE(constraint_satisfied(p, k, with({}), &error));
  k.kind = kModConstraintRequiresFeature;
  // For this kind the answer is false and the message is left alone, so a caller cannot count on a
  // new text after each failure.
  error = "kept";
  EXPECT_FALSE(constraint_satisfied(p, k, with({}), &error));
  EXPECT_EQ(error, "kept");
}

TEST(ModValidate, ReadFileLimitAndMessages) {
  const auto dir = tovrik_test_dir();
  const auto path = dir / "big.bin";
  // The file has to exist first, since resize_file does not create one. The 9 put in the vector
  // below must be gone after the empty file is read.
  modpkg_test::write_text(path, "");
  std::vector<uint8_t> out = {9};
  std::string error;
  ASSERT_TRUE(read_file(path, out, &error)) << error;
  EXPECT_TRUE(out.empty());
  // Sparse files: the limit is tested without writing 256 MiB.
  std::filesystem::resize_file(path, kModReadFileLimit);
  ASSERT_TRUE(read_file(path, out, &error)) << error;
  EXPECT_EQ(out.size(), kModReadFileLimit);
  out = {};
  // The limit itself was accepted above; one byte more is refused with a message of its own,
  // different from that of a file that cannot be opened.
  std::filesystem::resize_file(path, kModReadFileLimit + 1);
  EXPECT_FALSE(read_file(path, out, &error));
  EXPECT_EQ(error, "archive is too large");
  EXPECT_FALSE(read_file(dir / "missing", out, &error));
  EXPECT_EQ(error, "cannot open " + plat_path_to_utf8(dir / "missing"));
  EXPECT_FALSE(read_file(dir / "missing", out, nullptr));
}

TEST(ModValidate, FingerprintText) {
  // These are the well-known SHA-256 digests of the empty text and of "abc", so the fingerprint is
  // the plain hash with nothing added to the text.
  EXPECT_EQ(fingerprint_text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(fingerprint_text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(valid_lower_sha256(fingerprint_text("x")));
  // This is the digest of "abc" again with only the letter case changed.
  EXPECT_FALSE(valid_lower_sha256("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
}
