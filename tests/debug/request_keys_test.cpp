// The request-key readers: the string key reader with its bare-decimal rewrite, the integer key rule with base
// detection and saturation, and the shared reply pieces.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"

TEST(DebugRequestKeys, StringKeyReader) {
  struct Case {
    const char* name;
    const char* line;
    const char* key;
    int size;
    const char* expect;  // null: absent
  };
  const Case cases[] = {
      {"bare decimal becomes hex", "{\"addr\":4096}", "addr", 64, "0x1000"},
      {"quoted decimal stays", "{\"addr\":\"4096\"}", "addr", 64, "4096"},
      {"bare 2^31", "{\"addr\":2147483648,\"len\":4}", "addr", 64, "0x80000000"},
      {"spaces and colons skipped", "{\"addr\" : : 12}", "addr", 64, "0xC"},
      {"signed stays", "{\"n\":-5}", "n", 64, "-5"},
      {"fraction stays", "{\"n\":1.5}", "n", 64, "1.5"},
      {"bare ends at brace, not bracket", "{\"n\":ab]c}", "n", 64, "ab]c"},
      {"quoted keeps backslash, ends at quote", "{\"t\":\"a\\\"b\"}", "t", 64, "a\\"},
      {"quoted runs to end of line", "{\"t\":\"abc", "t", 64, "abc"},
      {"cut to size", "{\"t\":\"abcdef\"}", "t", 4, "abc"},
      {"rewrite cut to size", "{\"addr\":4096}", "addr", 4, "0x1"},
      {"empty bare", "{\"t\":,}", "t", 64, ""},
      {"absent", "{\"x\":1}", "t", 64, nullptr},
      {"key must be quoted", "{addr:1}", "addr", 64, nullptr},
  };
  for (const Case& c : cases) {
    char out[64] = "junk";
    const char* r = json_get_str(c.line, c.key, out, c.size);
    if (!c.expect) {
      EXPECT_EQ(r, nullptr) << c.name;
    } else {
      ASSERT_EQ(r, out) << c.name;
      EXPECT_STREQ(out, c.expect) << c.name;
    }
  }
}

TEST(DebugRequestKeys, IntegerKeyRule) {
  struct Case {
    const char* name;
    const char* line;
    int32_t expect;
    int found;
  };
  const Case cases[] = {
      {"decimal", "{\"n\":42}", 42, 1},
      {"quoted", "{\"n\":\"12\"}", 12, 1},
      {"hex", "{\"n\":0x10}", 16, 1},
      {"octal", "{\"n\":010}", 8, 1},
      {"negative", "{\"n\":-3}", -3, 1},
      {"saturates high", "{\"n\":99999999999}", INT32_MAX, 1},
      {"saturates low", "{\"n\":-99999999999}", INT32_MIN, 1},
      {"quoted word is absent", "{\"n\":\"abc\"}", 77, 0},
      {"missing", "{\"m\":1}", 77, 0},
  };
  for (const Case& c : cases) {
    int found = -1;
    EXPECT_EQ(debug_json_int(c.line, "n", 77, &found), c.expect) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
  }
  EXPECT_EQ(debug_request_id("{\"cmd\":\"x\",\"id\":\"12\"}"), 12);
  EXPECT_EQ(debug_request_id("{\"cmd\":\"x\"}"), 0);
}

TEST(DebugRequestKeys, WordArrayStaysWellFormedWhenCut) {
  const uint32_t words[4] = {1, 0xDEADBEEF, 3, 4};
  char buf[64];
  size_t pos = 0;
  append_word_array(buf, sizeof buf, &pos, words, 2);
  EXPECT_STREQ(buf, "[\"0x00000001\",\"0xDEADBEEF\"]");
  EXPECT_EQ(pos, std::string(buf).size());
  char small[40];
  pos = 0;
  append_word_array(small, sizeof small, &pos, words, 4);
  EXPECT_STREQ(small, "[\"0x00000001\",\"0xDEADBEEF\"]") << "elements stop at size - 16";
}

TEST(DebugRequestKeys, FunctionDumpWindow) {
  uint64_t lo = 9, hi = 9;
  uint32_t alo = 9, ahi = 9;
  int32_t count = 0;
  fn_dump_parse("{}", &lo, &hi, &alo, &ahi, &count);
  EXPECT_EQ(lo, 0u);
  EXPECT_EQ(hi, 0u);
  EXPECT_EQ(alo, 0u);
  EXPECT_EQ(ahi, 0xFFFFFFFFu);
  EXPECT_EQ(count, 256);
  fn_dump_parse("{\"seq_lo\":100,\"addr_lo\":\"0x80010000\",\"count\":99999}", &lo, &hi, &alo, &ahi, &count);
  EXPECT_EQ(lo, 100u);
  EXPECT_EQ(alo, 0x80010000u);
  EXPECT_EQ(count, 2048);
}
