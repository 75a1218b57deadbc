// The render-pass statistics as the debug server's JSON members: key order, the admission and last-failure
// objects, values after a plan, a refusal and an abort, and buffers too small to hold them.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "platform/plat_time.h"
#include "render_pass_fixture.h"

using namespace rp_test;
using ojson = nlohmann::ordered_json;

namespace {

// Turns the text of the statistics writers back into JSON and checks names, order and values. A
// test first drives the module through a plan or a transaction, with the renderer's answers set in
// g_rd, and then calls stats_json, which wraps the writer's bare members in braces and parses
// them. The parser is the ordered one, so keys() returns the names as they were written; the
// default one would sort them and hide a change of order.
std::vector<std::string> keys(const ojson& j) {
  std::vector<std::string> k;
  for (auto it = j.begin(); it != j.end(); ++it) k.push_back(it.key());
  return k;
}

class RenderPassJsonTest : public RenderPassTest {
 public:
  // The writer returns the length without the terminator, which is checked against strlen. The
  // buffer is static and overwritten by the next call, but the parsed object owns its data, so
  // earlier results stay valid.
  ojson stats_json() {
    static char buf[16384];
    const int n = render_pass_stats_json(buf, sizeof buf);
    EXPECT_EQ(n, int(std::strlen(buf)));
    return ojson::parse("{" + std::string(buf) + "}");
  }
};

TEST_F(RenderPassJsonTest, MembersInTheDebugServersOrder) {
  const ojson j = stats_json();
  const std::vector<std::string> want = {
      "plans", "planned", "wanted", "refused", "passes", "aborted", "discarded", "watchdog", "vram_leaks",
      "nesting_repairs", "device_reads", "last_device_read", "last_device_read_width", "verify_checks",
      "verify_mismatch", "dropped", "last_pass_ms", "avg_pass_ms", "avg_begin_ms", "avg_guest_ms", "avg_end_ms",
      "avg_restore_ms", "guest_cycles_last", "disabled", "promotions", "pass_presents", "blended_presents",
      "expired", "late_presents", "unmatched_flips", "early_presents", "cost_us", "cost_rewarms", "frame_images",
      "journaled", "image_textures", "image_bytes", "status", "backups_reused", "pass_attempts",
      "argument_refused", "status_refused", "begin_refused", "checkpoint_refused", "spans", "span_failures",
      "local_views", "local_attempts", "local_status", "admission", "last_failure", "last_abort_detail",
      "span_fail"};
  EXPECT_EQ(keys(j), want);
  // The names stand in the order of the store classes 0 to 5, so a class number and its count keep
  // the same place.
  EXPECT_EQ(keys(j["dropped"]), (std::vector<std::string>{"spu", "cd", "timer", "dma", "gpu", "other"}));
  EXPECT_EQ(keys(j["admission"]),
            (std::vector<std::string>{"plans", "frame", "zero_credit_refusals", "idle_ms", "present_ms",
                                      "prior_pass_ms", "present_reserve_ms", "spare_ms", "frame_ms", "cost_ms",
                                      "budget_ms", "wanted", "planned"}));
  EXPECT_EQ(keys(j["span_fail"]),
            (std::vector<std::string>{"reason", "pc", "start", "stop", "ra", "after", "insns"}));
  // The member is present before there is a failure, as null, so the set of keys does not change.
  EXPECT_TRUE(j["last_failure"].is_null()) << "no failure yet";
  EXPECT_EQ(j["last_device_read"], "0x00000000");
  EXPECT_EQ(j["status"], 0);
  EXPECT_EQ(j["local_status"], 4) << "no netplay session";
}

TEST_F(RenderPassJsonTest, AdmissionOfTheLastPlan) {
  g_rd.source_hz = double(plat_perf_frequency()) / 400;  // 400 ticks per source frame
  // The source interval and the idle time are noted before the plan, because the admission figures
  // describe the plan made from them.
  render_pass_note_source_interval();
  render_pass_note_idle_ticks(1000);
  uint16_t ph[16];
  // The window starts at the next present, 250, and lasts 400 ticks. With slots every 100 from 0,
  // the flips at 300, 400, 500 and 600 fall in it, so four are wanted while one is planned.
  ASSERT_EQ(psx_mod_render_pass_plan(1, 0, ph, 16), 1);
  const ojson j = stats_json();
  EXPECT_EQ(j["plans"], 1);
  EXPECT_EQ(j["wanted"], 4);
  EXPECT_EQ(j["planned"], 1);
  const ojson& a = j["admission"];
  EXPECT_EQ(a["plans"], 1);
  EXPECT_EQ(a["wanted"], 4);
  EXPECT_EQ(a["planned"], 1);
  // The tolerance leaves room for a value rounded to three decimals.
  EXPECT_NEAR(a["frame_ms"].get<double>(), 400 * 1000.0 / double(plat_perf_frequency()), 0.0005);
  char adm[1024], all[16384];
  ASSERT_GT(render_pass_admission_json(adm, sizeof adm), 0);
  ASSERT_GT(render_pass_stats_json(all, sizeof all), 0);
  // Comparing the raw text also catches a difference in number format or order that a comparison
  // of parsed values would miss.
  EXPECT_NE(std::string(all).find("\"admission\":{" + std::string(adm) + "}"), std::string::npos)
      << "the object is the admission writer's members";
}

TEST_F(RenderPassJsonTest, LastFailureAndTheRenderersFigures) {
  // The renderer refuses the begin, so the guest function isn't reached and can be given a null
  // user pointer.
  g_rd.begin_ok = 0;
  g_rd.gl_diag.promotions = 5;
  g_rd.gl_diag.cost_us = 12.7;
  g_rd.gl_diag.current_images = 3;
  g_rd.gl_diag.late = 4;
  g_rd.gl_diag.rewarms = 6;
  RenderPassRequest q = req(20000);
  // A value other than zero shows that the failure's rectangle comes from the request.
  q.x = 16;
  ASSERT_EQ(render_transaction(&ctx, &q, run_span, nullptr, -1), 0);
  const ojson j = stats_json();
  const ojson& f = j["last_failure"];
  ASSERT_TRUE(f.is_object());
  EXPECT_EQ(keys(f), (std::vector<std::string>{"reason", "attempt", "plan", "guest_cycle", "status", "alpha_q16",
                                               "struct_size", "rect", "gl"}));
  EXPECT_EQ(f["reason"], "gl_active");
  EXPECT_EQ(f["attempt"], 1);
  EXPECT_EQ(f["alpha_q16"], 20000);
  EXPECT_EQ(f["struct_size"], 16);
  EXPECT_EQ(f["rect"]["x"], 16);
  EXPECT_EQ(f["rect"]["w"], 320);
  EXPECT_EQ(keys(f["gl"]),
            (std::vector<std::string>{"reason", "resource", "status", "active", "open_gen", "generation", "valid",
                                      "promoted", "hr_scale", "out_scale", "source_path", "wide", "requested_w",
                                      "requested_h", "capture_w", "capture_h", "generation_rect", "fbo_status",
                                      "gl_error_before", "gl_error"}));
  EXPECT_EQ(f["gl"]["resource"], "") << "a text the renderer left null";
  EXPECT_EQ(j["begin_refused"], 1);
  EXPECT_EQ(j["promotions"], 5);
  // The fraction of 12.7 is cut off, not rounded.
  EXPECT_EQ(j["cost_us"], 12);
  EXPECT_EQ(j["frame_images"], 3);
  EXPECT_EQ(j["late_presents"], 4);
  EXPECT_EQ(j["cost_rewarms"], 6);
  EXPECT_EQ(j["journaled"], 7);
  EXPECT_EQ(j["backups_reused"], 3);
  EXPECT_EQ(j["image_textures"], 2);
  EXPECT_EQ(j["image_bytes"], 4096);
}

TEST_F(RenderPassJsonTest, AnAbortedPass) {
  SpanRun r = spu_reader();
  RenderPassRequest q = req();
  // The abort prints log lines; they are captured and dropped to keep them out of the test's
  // output.
  testing::internal::CaptureStdout();
  ASSERT_EQ(render_transaction(&ctx, &q, run_span, &r, -1), 0);
  testing::internal::GetCapturedStdout();
  const ojson j = stats_json();
  EXPECT_EQ(j["device_reads"], 1);
  // Addresses are written as strings with 0x and eight hex digits, while the width is a plain
  // number of bytes.
  EXPECT_EQ(j["last_device_read"], "0x1F801DAE");
  EXPECT_EQ(j["last_device_read_width"], 2);
  EXPECT_EQ(j["aborted"], 1);
  EXPECT_EQ(j["pass_attempts"], 1);
  // The refused read left the span runner in the middle of its run, so its nesting had to be put
  // back.
  EXPECT_EQ(j["nesting_repairs"], 1);
  EXPECT_EQ(j["last_failure"]["reason"], "device_read");
  EXPECT_EQ(j["last_abort_detail"], "") << "the fault's log line took the description";
}

TEST_F(RenderPassJsonTest, TooSmallABufferWritesNothing) {
  char buf[64];
  // The fill makes the check on the first byte mean something: it is 0 only if the writer put an
  // empty string there. A caller that ignores the -1 then sends nothing rather than cut-off JSON.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(render_pass_stats_json(buf, sizeof buf), -1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(render_pass_admission_json(buf, 16), -1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(render_pass_stats_json(nullptr, 4096), -1);
}

}  // namespace
