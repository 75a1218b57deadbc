// The generation costs the guest thread reads while the render thread adds to them: every read pairs a count with
// the nanoseconds of exactly that many samples.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "present/fg_tick.h"

extern "C" void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns);

namespace {

TEST(FgCosts, CountAndSumReadTogetherNeverTorn) {
  uint64_t m0 = 0, c0 = 0;
  gl_renderer_frame_gen_costs(nullptr, &m0, &c0);
  constexpr uint64_t kCost = 7, kSamples = 20000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint64_t i = 0; i < kSamples; ++i) fg_costs_publish(kCost);
    done = true;
  });
  uint64_t reads = 0, torn = 0;
  while (!done.load() || reads == 0) {
    uint64_t m, c;
    gl_renderer_frame_gen_costs(nullptr, &m, &c);
    torn += (c - c0) != (m - m0) * kCost;
    ++reads;
  }
  writer.join();
  EXPECT_EQ(torn, 0u) << "of " << reads << " reads";
  uint64_t m, c, g;
  gl_renderer_frame_gen_costs(&g, &m, &c);
  EXPECT_EQ(m - m0, kSamples);
  EXPECT_EQ(c - c0, kSamples * kCost);
  EXPECT_EQ(g, s_fg_generated.load());
}

}  // namespace
