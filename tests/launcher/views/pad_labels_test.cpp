// The texts of gamepad binding codes and SDL gamepad buttons: single buttons under their PlayStation names, axis
// directions, chords joined in bit order and cut at 95 characters, and every unbound form. Test thread only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pad_labels.h"

namespace {

std::string label(int code) {
  char out[128];
  settings_pad_label(code, out, sizeof out);
  return out;
}

}  // namespace

TEST(PadLabels, CodesReadAsThePlayerKnowsThem) {
  const struct {
    const char* name;
    int code;
    const char* text;
  } cases[] = {
      {"button 0 is a", 1, "a"},
      {"back reads select", 5, "select"},
      {"the shoulders read l1 and r1", 1000 + (1 << 9) + (1 << 10), "l1 + r1"},
      {"the stick clicks read l3 and r3", 1000 + (1 << 7) + (1 << 8), "l3 + r3"},
      {"a chord in bit order", 1000 + (1 << 4) + (1 << 9), "select + l1"},
      {"an odd axis code is the positive direction", 101, "leftx+"},
      {"an even axis code is the negative direction", 102, "lefty-"},
      {"the trigger axis", 109, "lefttrigger+"},
      {"an axis SDL does not know", 100 + 2 * 40, "axis-"},
      {"a button SDL does not know", 60, "button"},
      {"0 is unbound", 0, "(unbound)"},
      {"a negative code is unbound", -3, "(unbound)"},
      {"a chord without buttons is unbound", 1000, "(unbound)"},
  };
  for (const auto& c : cases) EXPECT_EQ(label(c.code), c.text) << c.name;
}

TEST(PadLabels, AFullChordIsCutAt95CharactersAndTheCallerSizeIsKept) {
  const int all = 1000 + ((1 << 21) - 1);  // SDL2's buttons 0..20
  char big[256];
  const int n = settings_pad_label(all, big, sizeof big);
  EXPECT_EQ(std::strlen(big), 95u) << big;
  EXPECT_EQ(n, 95);
  EXPECT_EQ(std::string(big).rfind("a + b + x + y + select", 0), 0u) << big;
  // A small buffer holds what fits; the result still says how long the text was.
  char small[8];
  EXPECT_EQ(settings_pad_label(1000 + (1 << 9) + (1 << 10), small, sizeof small), 7);
  EXPECT_STREQ(small, "l1 + r1");
  char tiny[4];
  EXPECT_EQ(settings_pad_label(5, tiny, sizeof tiny), 6);
  EXPECT_STREQ(tiny, "sel");
}
