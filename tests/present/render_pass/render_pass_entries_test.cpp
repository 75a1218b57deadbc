// What the pair layer and the plugin entries get from the transaction: the pair statistics of every eye, the
// pair side's reset at a session start, the local-view entry, guest spans and plugin stage timing.
#include <cstring>
#include <string>

#include "render_pass_fixture.h"

using namespace rp_test;

namespace {

// Returning 1 reports success without touching the machine, so what the cases observe comes from
// the transaction itself.
int draw(CPUState*, void*, uint32_t) { return 1; }

class RenderPassPairTest : public RenderPassTest {
 public:
  // Saves and restores once before hashing, which brings the state to the form a transaction
  // hashes at its own checkpoint. Call it before the transaction whose digest is compared.
  uint64_t checkpoint_digest() {
    EXPECT_EQ(checkpoint_save(&ctx, 0), 1);  // so the digest includes the DMA snapshot, as the pass's does
    checkpoint_restore(&ctx);
    return state_hash(&ctx);
  }
  // Sums the time over the trace stages, so an unchanged total shows that no stage was reported in
  // between.
  uint64_t traced_us() {
    uint64_t n = 0;
    for (uint64_t us : g_rd.trace_us) n += us;
    return n;
  }
};

// Checkpoint figures since the last session reset: full saves, baselines reused in place of a
// save, and RAM bytes copied.
struct Counts {
  uint64_t saves, reuses, bytes;
};
Counts checkpoints() {
  Counts c{};
  render_pass_checkpoint_counts(&c.saves, &c.reuses, &c.bytes);
  return c;
}

// The transaction's last argument picks the kind: 0 and 1 are the eyes of a pair, -1 is a render
// pass. The steps build on one another, because the counters run on through the whole case.
TEST_F(RenderPassPairTest, EveryEyeFeedsThePairStatistics) {
  const uint64_t h = checkpoint_digest();
  const uint64_t ram = memory_get_ram_bytes();
  RenderPassRequest q = req(0);
  g_rd.trace = 1;
  render_pass_bump_plan_serial();
  render_pass_set_pair_flags(0, 0, 0);
  ASSERT_EQ(render_transaction(&ctx, &q, draw, nullptr, 0), 1);
  Counts c = checkpoints();
  EXPECT_EQ(c.saves, 1u);
  EXPECT_EQ(c.reuses, 0u);
  EXPECT_EQ(c.bytes, ram);
  EXPECT_EQ(render_pass_checkpoint_hash(), h) << "the digest at the eye's checkpoint";
  EXPECT_EQ(g_rd.trace_flags & 0x100u, 0u);
  for (int stage = 2; stage <= 5; stage++) EXPECT_GT(g_rd.trace_us[stage], 0u) << "eye 0 stage " << stage;
  ASSERT_EQ(render_transaction(&ctx, &q, draw, nullptr, 1), 1);
  c = checkpoints();
  EXPECT_EQ(c.reuses, 1u) << "eye 1 reuses eye 0's baseline";
  EXPECT_EQ(c.bytes, ram) << "a reuse copies no RAM";
  EXPECT_EQ(render_pass_checkpoint_hash(), h);
  EXPECT_EQ(g_rd.trace_flags & 0x100u, 0x100u) << "the trace marks the reuse";
  for (int stage = 6; stage <= 9; stage++) EXPECT_GT(g_rd.trace_us[stage], 0u) << "eye 1 stage " << stage;

  q = req();
  ASSERT_EQ(render_transaction(&ctx, &q, draw, nullptr, -1), 1);
  EXPECT_EQ(checkpoints().saves, 2u) << "a render pass is counted too, and never reuses";

  // A read-back pair: no baseline reuse, no frame trace.
  const uint64_t us = traced_us();
  // The flags hold until set again, so they cover both eyes and are cleared afterwards. Both eyes
  // save in full: 1 for the first pair, 1 for the render pass and 2 here make 4 saves and 4 times
  // the RAM size, with reuses still at 1.
  render_pass_set_pair_flags(1, 1, 0);
  q = req(0);
  ASSERT_EQ(render_transaction(&ctx, &q, draw, nullptr, 0), 1);
  ASSERT_EQ(render_transaction(&ctx, &q, draw, nullptr, 1), 1);
  render_pass_set_pair_flags(0, 0, 0);
  c = checkpoints();
  EXPECT_EQ(c.saves, 4u);
  EXPECT_EQ(c.reuses, 1u);
  EXPECT_EQ(c.bytes, 4 * ram);
  EXPECT_EQ(traced_us(), us);

  // Failures at the end of an eye name themselves for the pair layer; a render pass's do not.
  g_rd.end_ok = 0;
  EXPECT_EQ(render_transaction(&ctx, &q, draw, nullptr, 0), 0);
  EXPECT_STREQ(render_pass_last_reason(), "eye_capture");
  g_rd.end_ok = 1;
  // Stays 0 for the render pass below as well. That pass still returns 1 and leaves no reason
  // although its verification fails too, hence two mismatch lines in the output.
  g_rd.verify_ok = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(render_transaction(&ctx, &q, draw, nullptr, 1), 0);
  EXPECT_STREQ(render_pass_last_reason(), "restore_verify");
  q = req();
  EXPECT_EQ(render_transaction(&ctx, &q, draw, nullptr, -1), 1);
  EXPECT_EQ(render_pass_last_reason(), nullptr);
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count(out, "tovrik: RENDER PASS VERIFY mismatch (state "), 2) << out;
  EXPECT_EQ(count(out, "pair baseline reuse disabled"), 0) << "neither eye reused a baseline";
  EXPECT_EQ(stats().aborted, 0u) << "end and verification failures are no faults";
}

// The switch-off is process-wide, so it is tried in a child of its own.
TEST_F(RenderPassPairTest, AMismatchOverAReusedBaselineSwitchesReuseOff) {
  // Without the variable this is the parent: it runs the same case again in a fresh process and
  // judges the output. The check for one passed test matters because a filter that matches nothing
  // also exits with 0.
  if (!std::getenv("TOVRIK_RP_CHILD")) {
    const ChildResult r = run_child("RenderPassPairTest.AMismatchOverAReused*", "reuse", nullptr);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(count(r.out, "tovrik: pair baseline reuse disabled after a restore-verify mismatch\n"), 1) << r.out;
    EXPECT_EQ(count(r.out, "[  PASSED  ] 1 test."), 1) << r.out;
    return;
  }
  RenderPassRequest q = req(0);
  // Eye 0 must succeed while verification still passes, or eye 1 would have no baseline to reuse.
  ASSERT_EQ(render_transaction(&ctx, &q, draw, nullptr, 0), 1);
  g_rd.verify_ok = 0;
  EXPECT_EQ(render_transaction(&ctx, &q, draw, nullptr, 1), 0);
  EXPECT_EQ(checkpoints().reuses, 1u);
  EXPECT_EQ(baseline_reuse_enabled(), 0);
  render_pass_reset_session();
  EXPECT_EQ(baseline_reuse_enabled(), 0) << "for the rest of the process";
  // Verification passes again, so only the lasting switch-off can keep the next pair from reusing.
  // The session reset above has set the reuse count back to 0.
  g_rd.verify_ok = 1;
  ASSERT_EQ(render_transaction(&ctx, &q, draw, nullptr, 0), 1);
  ASSERT_EQ(render_transaction(&ctx, &q, draw, nullptr, 1), 1);
  EXPECT_EQ(checkpoints().reuses, 0u) << "no eye reuses a baseline any more";
}

TEST_F(RenderPassPairTest, SessionStartResetsThePairSide) {
  // One letter per call in the order made: i for init, c for configure, r for the pair layer's
  // reset. The fixture clears the record just before its own session reset, so exactly one round
  // is there.
  EXPECT_EQ(g_rd.shed_calls, "icr") << "the shed policy initialised and configured before the pair layer resets";
  RenderPassRequest q = req(0);
  ASSERT_EQ(render_transaction(&ctx, &q, draw, nullptr, 0), 1);
  ASSERT_EQ(render_transaction(&ctx, &q, draw, nullptr, 1), 1);
  EXPECT_EQ(checkpoints().reuses, 1u);
  render_pass_reset_session();
  EXPECT_EQ(g_rd.shed_calls, "icricr");
  Counts c = checkpoints();
  EXPECT_EQ(c.saves + c.reuses + c.bytes, 0u) << "the figures start again";
  // Eye 1 runs first on purpose: it is the eye that would pick up a baseline left from before the
  // reset.
  ASSERT_EQ(render_transaction(&ctx, &q, draw, nullptr, 1), 1);
  c = checkpoints();
  EXPECT_EQ(c.reuses, 0u) << "the baseline did not survive the session start";
  EXPECT_EQ(c.saves, 1u);
}

// The starting values differ from what a local view delivers (0 and 1), so a callback that never
// ran fails the checks.
struct LocalSeen {
  uint32_t parameter = 99;
  int scope = -1;
};
int local_draw(CPUState*, void* user, uint32_t parameter) {
  LocalSeen* s = static_cast<LocalSeen*>(user);
  s->parameter = parameter;
  s->scope = render_pass_local_scope();
  return 1;
}

TEST_F(RenderPassTest, LocalViewEntryChecksTheRequestAndCountsAttempts) {
  // Requests are given as size, parameter, x, y, width, height. The last two cases overshoot VRAM
  // narrowly: 1000 + 30 = 1030 against 1024 columns, and 500 + 13 = 513 against 512 rows.
  struct Case {
    const char* name;
    bool present;
    RenderPassRequest r;
  } bad[] = {{"no request", false, {}},
             {"15 bytes", true, {15, 0, 0, 0, 320, 240}},
             {"past column 1024", true, {16, 0, 1000, 0, 30, 240}},
             {"past row 512", true, {16, 0, 0, 500, 320, 13}}};
  LocalSeen seen;
  for (const Case& c : bad) {
    // A copy, because the entry takes a writable request and may set its parameter.
    RenderPassRequest r = c.r;
    EXPECT_EQ(render_pass_local_view(&ctx, c.present ? &r : nullptr, local_draw, &seen), 0) << c.name;
    EXPECT_STREQ(stats().last_failure.reason, "arguments") << c.name;
    EXPECT_EQ(stats().last_failure.status, 4u) << c.name << ": the local-view status without netplay";
  }
  RenderPassStats s = stats();
  EXPECT_EQ(s.local_attempts, 4u);
  EXPECT_EQ(s.argument_refused, 4u);
  EXPECT_EQ(s.attempts, 0u) << "no transaction ran";
  EXPECT_EQ(s.last_failure.request_size, 16u);
  EXPECT_EQ(s.last_failure.h, 13u);

  // 994 + 30 = 1024 ends exactly at the last column. The parameter is nonzero so that the entry's
  // overwriting it with 0 can be seen.
  RenderPassRequest q{16, 0x1234, 994, 0, 30, 240};
  EXPECT_EQ(render_pass_local_view(&ctx, &q, local_draw, &seen), 0) << "the edge of VRAM passes the entry";
  // The arguments passed this time; the refusal comes from netplay being off, and the same request
  // succeeds once it is on.
  EXPECT_STREQ(stats().last_failure.reason, "status");
  g_rd.netplay = 1;
  EXPECT_EQ(render_pass_local_view(&ctx, &q, local_draw, &seen), 1);
  EXPECT_EQ(seen.parameter, 0u) << "a local view runs with parameter 0";
  EXPECT_EQ(q.parameter, 0u) << "set in the plugin's request";
  EXPECT_EQ(seen.scope, 1) << "a local view runs in the local scope";
  EXPECT_EQ(render_pass_local_scope(), 0);
  s = stats();
  // Four bad requests, one refused for its status and one that ran: refusals count as attempts
  // too.
  EXPECT_EQ(s.local_attempts, 6u);
  EXPECT_EQ(s.local_views, 1u);
  EXPECT_EQ(s.passes, 0u);
}

struct Spans {
  int ok = -1, misaligned = -1, no_context = -1;
};
// Runs inside the transaction and returns 1 even though two spans are refused, so a failed span
// alone does not fail the pass.
int run_spans(CPUState* ctx, void* user, uint32_t) {
  Spans* s = static_cast<Spans*>(user);
  s->ok = render_pass_run_span(ctx, kCode, kCode + 12);
  s->misaligned = render_pass_run_span(ctx, kCode + 2, kCode + 12);
  s->no_context = render_pass_run_span(nullptr, kCode, kCode + 12);
  return 1;
}

TEST_F(RenderPassTest, GuestSpansRunAndCountOnlyInsideAPass) {
  // Stores 0x77 at 0x80050000, which is kData. The word starts as 5, so a store that ran outside a
  // pass or outlived one would show.
  put(kCode, {LUI(t0, 0x8005), ADDIU(t1, zero, 0x77), SW(t1, 0, t0), NOP});
  put(kData, {5u});
  EXPECT_EQ(render_pass_run_span(&ctx, kCode, kCode + 12), 0) << "outside a pass";
  EXPECT_EQ(ram_word(kData), 5u) << "and nothing ran";
  EXPECT_EQ(stats().spans + stats().span_failures, 0u) << "nor was counted";
  Spans s;
  RenderPassRequest q = req();
  ASSERT_EQ(render_transaction(&ctx, &q, run_spans, &s, -1), 1);
  EXPECT_EQ(s.ok, 1);
  EXPECT_EQ(s.misaligned, 0);
  EXPECT_EQ(s.no_context, 0);
  EXPECT_EQ(stats().spans, 1u);
  EXPECT_EQ(stats().span_failures, 2u);
  EXPECT_EQ(ram_word(kData), 5u) << "the span's store was rolled back with the pass";
}

struct Stages {
  int eye = -9;
};
// Stage 20 is the only well-formed pair. Stage 22 is left open for the transaction to close, and
// stage 29 lies just past the last valid one, 28.
int time_stages(CPUState*, void* user, uint32_t) {
  static_cast<Stages*>(user)->eye = render_pass_trace_eye();
  render_pass_trace_stage_begin(20);
  render_pass_trace_stage_end(20);
  render_pass_trace_stage_end(21);  // never begun
  render_pass_trace_stage_begin(22);
  render_pass_trace_stage_begin(29);  // no such stage
  render_pass_trace_stage_end(29);
  return 1;
}

TEST_F(RenderPassTest, PluginStagesAreTimedOnlyInsideATracedEye) {
  // Kind is the transaction's last argument and eye what the callback should see: kind 2 is view 0
  // of a local pair and so reports eye 0. An untraced eye reports -1, just like a render pass.
  struct Case {
    const char* name;
    int trace, kind, eye;
    bool timed;
  } cases[] = {{"render pass", 1, -1, -1, false},
               {"eye without tracing", 0, 0, -1, false},
               {"traced eye 1", 1, 1, 1, true},
               {"traced local-pair view 0", 1, 2, 0, true}};
  for (const Case& c : cases) {
    // Clears the recorded times, which would otherwise carry over from a traced case into the
    // next.
    g_rd = RendererDouble{};
    g_rd.trace = c.trace;
    Stages s;
    RenderPassRequest q = req();
    ASSERT_EQ(render_transaction(&ctx, &q, time_stages, &s, c.kind), 1) << c.name;
    // Must add nothing: had the stage stayed open past the transaction, this end would record a
    // time for it.
    render_pass_trace_stage_end(22);  // begun inside, ended after the transaction
    EXPECT_EQ(s.eye, c.eye) << c.name;
    EXPECT_EQ(g_rd.trace_us[20] > 0, c.timed) << c.name;
    EXPECT_EQ(g_rd.trace_us[21], 0u) << c.name;
    EXPECT_EQ(g_rd.trace_us[22], 0u) << c.name << ": the transaction closed its stages";
    EXPECT_EQ(render_pass_trace_eye(), -1) << c.name;
  }
}

}  // namespace
