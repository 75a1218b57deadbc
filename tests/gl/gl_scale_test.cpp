// The internal-scale decisions without a GPU: scale choice and clamp reasons, window mode, the environment forms of
// the limit and budget, the report's maximum, the copy scratch, the wide-aspect fit and the batching policy.
#include <gtest/gtest.h>

#include <string>

#include "gl/gl_renderer.h"
#include "gl/gl_scale.h"

namespace {
// The text is built from the buffer up to its terminator, so gl_scale_message must leave an empty
// string when it has nothing to report. A line longer than 319 characters would be cut here and
// fail the exact comparisons.
std::string message(const GlScaleDecision& d, int request, int limit, uint64_t budget) {
  char buf[320];
  gl_scale_message(&d, request, limit, budget, buf, sizeof buf);
  return buf;
}

// With hiw 1 the two scales part: out_scale belongs to the displayed area, while hr_scale, the
// scale of VRAM, stays at 1. With hiw 0 they are equal. reason is a bit set: 1 texture limit, 2
// memory budget, 4 ceiling, so 7 means all three.
struct ScaleCase {
  const char* name;
  int request, limit;
  const char* budget_env;  // PSX_GL_VRAM_BUDGET_MB (null = unset)
  const char* window_env;  // PSX_GL_HIRES_WINDOW (null = unset)
  int hiw, out_scale, hr_scale, reason;
  const char* message_part;  // "" = no message at all
};

TEST(GlScale, DecisionTable) {
  // VRAM is 1024 texels wide, so a limit of 8192 holds it at 8192 / 1024 = 8x. A request for 16
  // therefore either switches to window mode or, with "0" forbidding that, is clamped to 8 with
  // reason 1.
  const ScaleCase cases[] = {
      {"request 1 tests nothing", 1, 16384, nullptr, nullptr, 0, 1, 1, 0, ""},
      {"8 fits an 8192 limit", 8, 8192, nullptr, nullptr, 0, 8, 8, 0, ""},
      {"16 over 8192 keeps VRAM at 1x in window mode", 16, 8192, nullptr, nullptr, 1, 16, 1, 0,
       "keeping VRAM at 1x and the displayed area at 16x"},
      {"window mode forbidden clamps to the limit", 16, 8192, nullptr, "0", 0, 8, 8, 1,
       "clamped to 8x (texture limit ; GPU max texture 8192"},
      {"a 64 MiB budget clamps to 4", 8, 16384, "64", "0", 0, 4, 4, 2, "clamped to 4x (memory budget ;"},
      {"33 hits ceiling, limit and budget", 33, 16384, nullptr, "0", 0, 16, 16, 7,
       "(texture limit memory budget ceiling ;"},
      {"32 goes to window mode at 32", 32, 16384, nullptr, nullptr, 1, 32, 1, 0, "the full-VRAM surface stops at 16x"},
      {"window mode forced even where the full surface fits", 4, 16384, nullptr, "1", 1, 4, 1, 0,
       "displayed area at 4x"},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The budget and the window switch go through their parsers, so each row also covers the
    // environment strings and the null defaults.
    const uint64_t budget = gl_scale_parse_budget(c.budget_env);
    const GlScaleDecision d = gl_scale_decide(c.request, c.limit, budget, gl_scale_window_switch(c.window_env));
    EXPECT_EQ(d.hiw, c.hiw);
    EXPECT_EQ(d.out_scale, c.out_scale);
    EXPECT_EQ(d.hr_scale, c.hr_scale);
    EXPECT_EQ(d.clamp_reason, c.reason);
    const std::string m = message(d, c.request, c.limit, budget);
    // Silence needs its own exact check: find("") succeeds on any string and would let an unwanted
    // message pass.
    if (*c.message_part)
      EXPECT_NE(m.find(c.message_part), std::string::npos) << m;
    else
      EXPECT_EQ(m, "");
  }
}

TEST(GlScale, MessagesNameTheirInputs) {
  const uint64_t b = gl_scale_parse_budget(nullptr);
  GlScaleDecision d = gl_scale_decide(16, 8192, b, -1);
  EXPECT_EQ(message(d, 16, 8192, b),
            "tovrik: GL internal scale 16x: the full-VRAM surface stops at 8x here (GPU max texture 8192, budget 2048 "
            "MiB); keeping VRAM at 1x and the displayed area at 16x (high-resolution window)\n");
  d = gl_scale_decide(16, 8192, b, 0);
  EXPECT_EQ(message(d, 16, 8192, b),
            "tovrik: GL internal scale 16x clamped to 8x (texture limit ; GPU max texture 8192, budget 2048 MiB)\n");
  // A buffer too small for the line is cut, never overrun.
  char small[16];
  // The returned length counts the characters stored, without the terminator: 15 in a 16-byte
  // buffer.
  EXPECT_EQ(gl_scale_message(&d, 16, 8192, b, small, sizeof small), 15);
  EXPECT_EQ(std::string(small), "tovrik: GL inte");
}

TEST(GlScale, BudgetAndLimitFromTheEnvironment) {
  EXPECT_EQ(gl_scale_parse_budget(nullptr), 2048ull << 20);
  EXPECT_EQ(gl_scale_parse_budget(""), 2048ull << 20);
  EXPECT_EQ(gl_scale_parse_budget("12a"), 2048ull << 20);
  EXPECT_EQ(gl_scale_parse_budget("abc"), 2048ull << 20);
  // Zero is a value of its own, not a malformed one: it does not fall back to the 2048 MiB
  // default.
  EXPECT_EQ(gl_scale_parse_budget("0"), 0u);
  EXPECT_EQ(gl_scale_parse_budget("64"), 64ull << 20);
  // 4 GiB and more are counted in 64 bits.
  EXPECT_EQ(gl_scale_parse_budget("8192"), 8192ull << 20);
  // Digits past 16 TiB are no longer accumulated (the value cannot overflow), letters after them still refuse.
  EXPECT_EQ(gl_scale_parse_budget("99999999999999999999"), 99999999ull << 20);
  // 16 TiB is 16777216 MiB. Seven nines are still below that, so an eighth digit is taken, and
  // accumulation stops at 99999999.
  EXPECT_EQ(gl_scale_parse_budget("99999999999999999999x"), 2048ull << 20);

  EXPECT_EQ(gl_scale_limit(16384, 16384, 16384, 16384, nullptr), 16384);
  // A zero among the four limits means unknown and is left out of the minimum. Only when all are
  // zero is the result 0.
  EXPECT_EQ(gl_scale_limit(16384, 8192, 0, 16384, nullptr), 8192);
  EXPECT_EQ(gl_scale_limit(0, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(gl_scale_limit(16384, 16384, 16384, 16384, "4096"), 4096);
  EXPECT_EQ(gl_scale_limit(4096, 4096, 4096, 4096, "8192"), 4096);  // never raised
  EXPECT_EQ(gl_scale_limit(0, 0, 0, 0, "8192"), 8192);               // replaces an unknown limit
  EXPECT_EQ(gl_scale_limit(16384, 16384, 16384, 16384, "-5"), 16384);
  EXPECT_EQ(gl_scale_limit(16384, 16384, 16384, 16384, "2048x"), 16384);

  EXPECT_EQ(gl_scale_window_switch(nullptr), -1);
  // Trailing characters do not refuse the switch, unlike the budget and limit strings.
  EXPECT_EQ(gl_scale_window_switch("1yes"), 1);
  EXPECT_EQ(gl_scale_window_switch("0"), 0);
  EXPECT_EQ(gl_scale_window_switch("auto"), -1);
}

TEST(GlScale, ReportMaximumScratchAndWideFit) {
  EXPECT_EQ(gl_scale_max_full(16384, 2048ull << 20), 32);  // 16 fits; the window mode reaches 32
  EXPECT_EQ(gl_scale_max_full(8192, 2048ull << 20), 16);   // 8192 >> 9
  // The 64 MiB budget holds the full surface to 4x, but window mode still reaches 32. With the
  // limit unknown, as in the next check, the budget's 4 is the answer.
  EXPECT_EQ(gl_scale_max_full(16384, 64ull << 20), 32);
  EXPECT_EQ(gl_scale_max_full(0, 64ull << 20), 4);
  EXPECT_EQ(gl_scale_max_full(0, 0), 32);

  int w = 0, h = 0;
  // Each side is 1024 or 512 times the scale, capped at 2048: scale 3 gives 3072, cut to 2048, by
  // 1536.
  const int sizes[][3] = {{1, 1024, 512}, {2, 2048, 1024}, {3, 2048, 1536}, {4, 2048, 2048}, {8, 2048, 2048}};
  for (const auto& s : sizes) {
    gl_scale_scratch_size(s[0], &w, &h);
    EXPECT_EQ(w, s[1]) << "scale " << s[0];
    EXPECT_EQ(h, s[2]) << "scale " << s[0];
  }

  int num = 32, den = 9;
  // 2048 / 2 leaves 1024 columns, but 32:9 over a 640-column 4:3 picture needs 640 * 8/3, about
  // 1707. The ratio is rewritten to 341:160, which needs 640 * 341/160 * 3/4 = 1023.
  EXPECT_EQ(gl_scale_fit_wide(2048, 2, 640, &num, &den), 1);
  EXPECT_EQ(num, 341);
  EXPECT_EQ(den, 160);
  num = 16, den = 9;
  // 16:9 over 320 columns needs about 427, well within 1024, so the call returns 0 and leaves the
  // ratio alone.
  EXPECT_EQ(gl_scale_fit_wide(2048, 2, 320, &num, &den), 0);
  EXPECT_EQ(num, 16);
  num = 32, den = 9;
  EXPECT_EQ(gl_scale_fit_wide(1000, 2, 640, &num, &den), 1);  // the limit holds fewer columns than the width
  EXPECT_EQ(num, 4);
  EXPECT_EQ(den, 3);
  EXPECT_EQ(gl_scale_fit_wide(0, 2, 640, &num, &den), 0);
  EXPECT_EQ(gl_scale_fit_wide(2048, 2, 0, &num, &den), 0);
  EXPECT_EQ(gl_scale_fit_wide(2048, 2, 640, nullptr, &den), 0);
}

TEST(GlBatchPolicy, ClassesAndName) {
  // The class is the low half of the result and a flag is the high half. Narrowing to 32 unsigned
  // bits first drops the flag, and the signed cast then turns 0xFFFFFFFF back into -1.
  auto cls = [](uint64_t v) { return (int32_t)(uint32_t)v; };
  auto high = [](uint64_t v) { return (int)(v >> 32); };
  EXPECT_STREQ(gl_batch_policy_name(), "HLE");
  EXPECT_EQ(cls(gl_batch_classify(-1, 1, 1)), -1);
  EXPECT_EQ(cls(gl_batch_classify(3, 0, 0)), 4);
  EXPECT_EQ(high(gl_batch_classify(3, 0, 0)), 0);
  EXPECT_EQ(cls(gl_batch_classify(2, 0, 0)), 2);
  EXPECT_EQ(high(gl_batch_classify(2, 0, 0)), 1);
  EXPECT_EQ(cls(gl_batch_classify(-1, 0, 0)), 4);  // opaque joins the dual-source batch without mask checking
  // The LLE policy is called by its own function, since gl_batch_policy_name reports HLE as the
  // one in use.
  EXPECT_EQ(cls(gl_batch_policy_lle(3, 0, 1)), 4);
  EXPECT_EQ(cls(gl_batch_policy_lle(1, 1, 1)), 1);
}
}  // namespace
