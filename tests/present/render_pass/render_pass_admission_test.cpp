// Admission of planned passes: the plugin's plan entry over the spare time, the cost model of the capture size
// and the memory cap, with the recording renderer stand-in reporting the interpolation schedule.
#include <gtest/gtest.h>

#include "gl/gl_state.h"
#include "platform/plat_time.h"
#include "present/render_pass_internal.h"
#include "render_pass_renderer_double.h"

namespace {

class RenderPassAdmissionTest : public ::testing::Test {
 public:
  void SetUp() override {
    g_rd = RendererDouble{};
    g_rd.source_hz = double(plat_perf_frequency()) / 400;  // 400 ticks per source frame
    render_pass_reset_session();
  }
  // The interval is noted first because a plan with no new source interval since the last one
  // returns 0. Cases testing another refusal must therefore go through here.
  int plan(uint16_t* ph, uint32_t idle = 1000) {
    render_pass_note_source_interval();
    render_pass_note_idle_ticks(idle);
    return psx_mod_render_pass_plan(1, 0, ph, 16);
  }
};

TEST_F(RenderPassAdmissionTest, CostDecidesHowManyPhasesRun) {
  uint16_t ph[16] = {};
  EXPECT_EQ(psx_mod_render_pass_plan(1, 0, ph, 16), 0) << "no source interval since the last plan";
  EXPECT_EQ(psx_mod_render_pass_plan(9, 0, ph, 16), 0);
  EXPECT_EQ(psx_mod_render_pass_plan(1, 9, ph, 16), 0);
  ASSERT_EQ(plan(ph), 1) << "no cost known: one pass runs and measures";
  RenderPassStats st;
  render_pass_get_stats(&st);
  EXPECT_EQ(st.plans, 1u);
  EXPECT_EQ(st.wanted, 4u);
  EXPECT_EQ(st.planned, 1u);
  // Three samples of 50 ticks put four passes at 200, within the 400-tick budget, so the wanted
  // count is the limit.
  for (int i = 0; i < 3; i++) gl_renderer_pass_note_cost(50);
  ASSERT_EQ(plan(ph), 4) << "budget 400 over cost 50";
  // Each phase is the middle of a quarter of the 65536 range: (2 * i + 1) * 8192.
  const uint16_t want[4] = {8192, 24576, 40960, 57344};
  for (int i = 0; i < 4; i++) EXPECT_EQ(ph[i], want[i]) << i;
  EXPECT_EQ(plan(ph, 0), 0) << "no spare time";
  render_pass_get_stats(&st);
  EXPECT_EQ(st.plan_refusals, 1u);
  RenderPassPlanDiag d;
  gl_renderer_pass_plan_diag(&d);
  EXPECT_EQ(d.zero_credit_refusals, 1u);
  EXPECT_EQ(d.wanted, 4u);
  EXPECT_EQ(d.planned, 0u);
  g_rd.unavailable = 1;
  EXPECT_EQ(plan(ph), 0) << "passes not possible now";
}

TEST_F(RenderPassAdmissionTest, PassTimeJoinsTheDynamicResolutionLedger) {
  // Compared with a starting value, since SetUp leaves this ledger alone.
  const uint64_t before = s_dyn_ledger.pass_ticks;
  s_dyn_on = 0;
  gl_renderer_pass_note_cost(70);
  EXPECT_EQ(s_dyn_ledger.pass_ticks, before);
  s_dyn_on = 1;
  gl_renderer_pass_note_cost(70);
  s_dyn_on = 0;
  EXPECT_EQ(s_dyn_ledger.pass_ticks, before + 70);
}

TEST_F(RenderPassAdmissionTest, MemoryCapOfTheCapture) {
  uint16_t ph[16] = {};
  for (int i = 0; i < 3; i++) gl_renderer_pass_note_cost(1);
  g_rd.capture_w = 4096;
  g_rd.capture_h = 2048;
  for (int i = 0; i < 3; i++) gl_renderer_pass_note_cost(1);
  EXPECT_EQ(plan(ph), 1) << "two generations: one phase";
  // With no cost known one pass would still run, so the 0 comes from the doubled capture.
  g_rd.capture_w = 8192;
  EXPECT_EQ(plan(ph), 0);
}

TEST_F(RenderPassAdmissionTest, ModelWithoutSamplesRewarms) {
  uint16_t ph[16] = {};
  for (int i = 0; i < 3; i++) gl_renderer_pass_note_cost(1000);  // costlier than any budget
  // Plans 1 to 29 are refused at cost 1000 against a budget of 400.
  for (int i = 0; i < 29; i++) EXPECT_EQ(plan(ph), 0) << i;
  EXPECT_EQ(plan(ph), 1) << "the thirtieth plan re-warms and runs one pass";
  EXPECT_EQ(gl_renderer_pass_rewarms(), 1u);
}

}  // namespace
