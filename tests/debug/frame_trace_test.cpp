// The frame trace and the stereo shed policy in process: the capacity rule, the ring's counts and export order,
// what a commit derives (missing telemetry, pair age), saturation and text cuts, the three exports and their
// measuring call, the `frame_trace` command through the real server; the policy's settings, its streaks, probes and
// hysteresis, and its moving average.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debug/frame_trace.h"
#include "debug/stereo_shed.h"
#include "debug_ask.h"

namespace {

uint64_t s_now = 0;
uint64_t test_clock() { return s_now; }

// Tracing on at capacity `cap` (through the environment, as a session start reads it), ring empty, clock at 0.
void trace_fresh(const char* cap = "2048") {
  setenv("PSX_FRAME_TRACE", "1", 1);
  setenv("PSX_FRAME_TRACE_CAP", cap, 1);
  psx_frame_trace_configure_from_env();
  psx_frame_trace_set_clock(test_clock);
  psx_frame_trace_reset();
  s_now = 0;
}

struct FrameTrace : ::testing::Test {
  void TearDown() override {
    trace_fresh();
    unsetenv("PSX_FRAME_TRACE");
    unsetenv("PSX_FRAME_TRACE_CAP");
    psx_frame_trace_configure_from_env();
    psx_frame_trace_reset();
  }
};

// One committed pair: `stage1_us` in stage 1, published or failed with `reason`.
void pair(uint64_t stage1_us, bool ok, const char* reason = nullptr) {
  ASSERT_EQ(psx_frame_trace_open(), 1);
  psx_frame_trace_add(1, stage1_us);
  psx_frame_trace_result(ok, ok ? 7 : 0, ok ? -1 : 1, reason);
  psx_frame_trace_commit();
}

nlohmann::json export_json(uint32_t max) {
  const int n = psx_frame_trace_to_json(nullptr, 0, max);
  std::string s(size_t(n) + 1, '\0');
  EXPECT_EQ(psx_frame_trace_to_json(s.data(), n + 1, max), n);
  s.resize(size_t(n));
  return nlohmann::json::parse(s);
}

TEST_F(FrameTrace, CapacityFromTheEnvironment) {
  const struct {
    const char* value;
    uint32_t cap;
  } cases[] = {{"63", 2048}, {"64", 64}, {"65", 128}, {"5000", 4096}, {"0x100", 256}, {"-5", 2048}, {"4096", 4096}};
  for (const auto& c : cases) {
    trace_fresh("2048");
    setenv("PSX_FRAME_TRACE_CAP", c.value, 1);
    psx_frame_trace_configure_from_env();
    EXPECT_EQ(psx_frame_trace_capacity(), c.cap) << c.value;
  }
}

TEST_F(FrameTrace, TracingOffRecordsNothingAndStillExports) {
  trace_fresh();
  setenv("PSX_FRAME_TRACE", "0", 1);
  psx_frame_trace_configure_from_env();
  EXPECT_EQ(psx_frame_trace_enabled(), 0);
  EXPECT_EQ(psx_frame_trace_open(), 0);
  psx_frame_trace_commit();
  EXPECT_EQ(psx_frame_trace_committed(), 0u);
  const nlohmann::json j = export_json(0);
  EXPECT_EQ(j["enabled"], 0);
  EXPECT_TRUE(j["records"].is_array() && j["records"].empty()) << j.dump();
}

TEST_F(FrameTrace, AFullRingDropsTheOldestAndExportsOldestFirst) {
  trace_fresh();
  for (int i = 0; i < 2050; ++i) pair(10, true);
  EXPECT_EQ(psx_frame_trace_committed(), 2050u);
  EXPECT_EQ(psx_frame_trace_dropped(), 2u);
  const nlohmann::json j = export_json(0);
  ASSERT_EQ(j["records"].size(), 2048u);
  EXPECT_EQ(j["records"].front()["seq"], 3);
  EXPECT_EQ(j["records"].back()["seq"], 2050);
  EXPECT_EQ(j["count"], 2050);
  EXPECT_EQ(j["dropped"], 2);
  const nlohmann::json last3 = export_json(3);
  ASSERT_EQ(last3["records"].size(), 3u);
  EXPECT_EQ(last3["records"][0]["seq"], 2048);
  std::vector<FrameTraceRecord> raw(5);
  EXPECT_EQ(psx_frame_trace_read(raw.data(), 5), 5u);
  EXPECT_EQ(raw[0].seq, 2046u);
  EXPECT_EQ(raw[4].seq, 2050u);
  EXPECT_EQ(psx_frame_trace_read(nullptr, 5), 0u);
}

TEST_F(FrameTrace, CommitDerivesMissingTelemetryAndPairAge) {
  trace_fresh();
  // No stage time: missing, flagged; a shed record never is.
  ASSERT_EQ(psx_frame_trace_open(), 1);
  EXPECT_EQ(psx_frame_trace_open(), 0) << "one record open at a time";
  psx_frame_trace_commit();
  ASSERT_EQ(psx_frame_trace_open(), 1);
  psx_frame_trace_attempt(2, 3, 40);
  psx_frame_trace_flag(kFrameTraceStale | kFrameTraceShed);
  psx_frame_trace_commit();
  EXPECT_EQ(psx_frame_trace_missing(), 1u);

  s_now = 100;
  pair(50, true);
  s_now = 90;  // a clock that steps back does not move open times back
  pair(50, false, "checkpoint_changed");
  s_now = 160;
  pair(50, false, "eye_refused_or_discarded");

  FrameTraceRecord r[5];
  ASSERT_EQ(psx_frame_trace_read(r, 5), 5u);
  EXPECT_EQ(r[0].flags, uint32_t(kFrameTraceNoTelemetry));
  EXPECT_EQ(r[1].flags, uint32_t(kFrameTraceStale | kFrameTraceShed));
  EXPECT_EQ(r[1].shed, 3u);
  EXPECT_EQ(r[1].shed_ms, 40u);
  EXPECT_EQ(r[2].flags, uint32_t(kFrameTracePublished));
  EXPECT_EQ(r[2].source, 1);
  EXPECT_EQ(r[2].pair_age_ms, 0u);
  EXPECT_EQ(r[3].open_ms, 100u) << "monotonic open time";
  EXPECT_EQ(r[3].flags, uint32_t(kFrameTraceStale | kFrameTraceFailed));
  EXPECT_EQ(r[3].pair_id, 0u);
  EXPECT_EQ(r[3].eye_failed, 1);
  EXPECT_STREQ(r[3].failure, "checkpoint_changed");
  EXPECT_EQ(r[3].pair_age_ms, 0u);
  EXPECT_EQ(r[4].pair_age_ms, 60u) << "from the last published record";
  EXPECT_STREQ(r[4].failure, "eye_refused_or_discarde") << "23 characters kept";
}

TEST_F(FrameTrace, FiguresSaturateAndIgnoreWhatIsOutOfRange) {
  trace_fresh();
  ASSERT_EQ(psx_frame_trace_open(), 1);
  psx_frame_trace_add(5, 4294967295ull - 296);
  psx_frame_trace_add(5, 1000);
  psx_frame_trace_add(29, 5);  // past the last stage
  psx_frame_trace_draw(2, 9, 9);  // no third eye
  psx_frame_trace_draw(1, 30, 20);
  psx_frame_trace_eye_cycles(0, 1ull << 40);
  psx_frame_trace_gpu(10, 0xFFFFFFF0u);
  psx_frame_trace_gpu(10, 0x20);
  psx_frame_trace_xr_cadence(5, 0);
  // The widest record the JSON export can meet: every figure at its limit, both texts all escapes.
  psx_frame_trace_ids(~0ull, ~0ull);
  psx_frame_trace_attempt(~0ull, ~0u, ~0u);
  for (int s = 0; s < kFrameTraceStages; ++s) psx_frame_trace_add(s, ~0ull);
  psx_frame_trace_note("\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"");
  psx_frame_trace_result(0, ~0ull, 1, "\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01");
  psx_frame_trace_commit();
  const nlohmann::json wide = export_json(0)["records"][0];
  EXPECT_EQ(wide["note"], std::string(23, '"'));
  EXPECT_EQ(wide["failure"], std::string(9, '\x01')) << "cut before the escape that passes 55 characters";
  EXPECT_EQ(wide["stages_us"]["game_select"], 4294967295u);
  FrameTraceRecord r;
  ASSERT_EQ(psx_frame_trace_read(&r, 1), 1u);
  EXPECT_EQ(r.stages_us[5], 4294967295u);
  EXPECT_EQ(r.prims, 30u);
  EXPECT_EQ(r.prims_l, 0u);
  EXPECT_EQ(r.tex_prims_r, 20u);
  EXPECT_EQ(r.cycles_l, 4294967295u);
  EXPECT_EQ(r.vram_leaks, 4294967295u);
  EXPECT_EQ(r.tex_bytes, 20u);
  EXPECT_EQ(r.flags, uint32_t(kFrameTraceXrRepeat | kFrameTraceShed | kFrameTraceStale | kFrameTraceFailed));
}

TEST_F(FrameTrace, ExportsMeasureThenFillAndKeepTheirShapes) {
  trace_fresh();
  s_now = 7;
  ASSERT_EQ(psx_frame_trace_open(), 1);
  psx_frame_trace_add(0, 100);
  psx_frame_trace_add(2, 50);
  psx_frame_trace_note("say \"hi\"\nthere");
  psx_frame_trace_result(1, 3, -1, nullptr);
  psx_frame_trace_commit();

  using Export = int (*)(char*, int, uint32_t);
  for (Export e : {Export(psx_frame_trace_to_json), Export(psx_frame_trace_to_csv),
                   Export(psx_frame_trace_to_chrome_json)}) {
    const int n = e(nullptr, 0, 0);
    ASSERT_GT(n, 0);
    std::string s(size_t(n) + 1, 'x');
    EXPECT_EQ(e(s.data(), n + 1, 0), n);
    EXPECT_EQ(s[size_t(n)], '\0');
    EXPECT_EQ(std::strlen(s.c_str()), size_t(n));
    char small[10];
    EXPECT_EQ(e(small, sizeof small, 0), n) << "a short buffer still reports the whole length";
    EXPECT_EQ(std::strlen(small), 9u);
    EXPECT_EQ(e(small, 0, 0), 0);
    EXPECT_EQ(e(nullptr, -1, 0), 0);
  }

  const nlohmann::json j = export_json(0);
  EXPECT_EQ(j["records"][0]["note"], "say \"hi\"\nthere") << "the note's quote and line feed escaped";
  EXPECT_EQ(j["records"][0]["stages_us"]["eye_begin_l"], 50);

  char chrome[4096];
  psx_frame_trace_to_chrome_json(chrome, sizeof chrome, 0);
  const nlohmann::json c = nlohmann::json::parse(chrome);
  ASSERT_EQ(c["traceEvents"].size(), 2u) << chrome;
  EXPECT_EQ(c["traceEvents"][0]["name"], "guest_sim");
  EXPECT_EQ(c["traceEvents"][0]["ts"], 7000);
  EXPECT_EQ(c["traceEvents"][1]["name"], "eye_begin_l");
  EXPECT_EQ(c["traceEvents"][1]["ts"], 7100);
  EXPECT_EQ(c["traceEvents"][1]["dur"], 50);
  EXPECT_EQ(c["traceEvents"][1]["args"]["flags"], "published");

  std::string csv(8192, '\0');
  csv.resize(size_t(psx_frame_trace_to_csv(csv.data(), int(csv.size()), 0)));
  const std::string header =
      "seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,streak_ms,prims,"
      "tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,vram_leaks,tex_bytes,xr_display_delta_us,"
      "xr_submit_fresh,guest_sim,pair_total,eye_begin_l,eye_guest_l,eye_end_l,eye_restore_l,eye_begin_r,eye_guest_r,"
      "eye_end_r,eye_restore_r,xr_wait_frame,xr_begin_frame,xr_acquire,xr_wait_image,xr_copy,xr_release,"
      "xr_end_frame,pose_age,hud_capture,hud_draw,hud_readback,game_env,game_world,game_text,game_traverse,game_icon,"
      "game_submit,game_laser,game_select,failure,note\n";
  EXPECT_EQ(csv.substr(0, header.size()), header);
  EXPECT_EQ(csv.substr(header.size(), 30), "1,7,0,0,0,3,0,1,-1,\"published\"");

  char names[16];
  EXPECT_STREQ(psx_frame_trace_flag_names(0x1 | 0x8 | 0x200, names, sizeof names), "published|faile");
  EXPECT_STREQ(psx_frame_trace_flag_names(1, nullptr, 8), "");
  EXPECT_STREQ(psx_frame_trace_stage_name(28), "game_select");
  EXPECT_STREQ(psx_frame_trace_stage_name(29), "?");
}

TEST_F(FrameTrace, CommandEmbedsTheExportAndEchoesTheFormat) {
  trace_fresh();
  pair(20, true);
  pair(20, true);
  const nlohmann::ordered_json r = debug_ask("{\"cmd\":\"frame_trace\",\"id\":4,\"max\":1,\"format\":\"csv\"}");
  std::vector<std::string> keys;
  for (const auto& kv : r.items()) keys.push_back(kv.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "ok", "enabled", "capacity", "count", "dropped", "missing",
                                             "format", "max", "trace"}));
  EXPECT_EQ(r["format"], "csv") << "echoed as given";
  EXPECT_EQ(r["count"], 2);
  ASSERT_EQ(r["trace"]["records"].size(), 1u) << "a format other than chrome is the JSON export";
  EXPECT_EQ(r["trace"]["records"][0]["seq"], 2);
  const nlohmann::ordered_json c = debug_ask("{\"cmd\":\"frame_trace\",\"format\":\"chrome\",\"max\":0}");
  EXPECT_EQ(c["trace"]["traceEvents"].size(), 2u);
  EXPECT_EQ(c["max"], 0);
}

// ---- Stereo shed policy ------------------------------------------------------------------------------------------

StereoShedPolicy policy_from_env(std::vector<std::pair<const char*, const char*>> env) {
  for (const char* k : {"PSX_STEREO_SHED", "PSX_STEREO_SHED_PROBE_MS", "PSX_STEREO_SHED_MAX_STREAK",
                        "PSX_STEREO_SHED_HYSTERESIS"})
    unsetenv(k);
  for (auto& [k, v] : env) setenv(k, v, 1);
  StereoShedPolicy p;
  stereo_shed_policy_init(&p);
  stereo_shed_policy_configure_from_env(&p);
  for (auto& kv : env) unsetenv(kv.first);
  return p;
}

TEST(StereoShedPolicy, SettingsFromTheEnvironment) {
  const StereoShedPolicy d = policy_from_env({});
  EXPECT_EQ(d.enabled, 1);
  EXPECT_EQ(d.probe_ms, 250.0);
  EXPECT_EQ(d.max_streak, 8u);
  EXPECT_EQ(d.hysteresis, 0.9);
  const struct {
    const char *key, *value;
    double StereoShedPolicy::*field;
    double want;
  } floats[] = {{"PSX_STEREO_SHED_PROBE_MS", "3", &StereoShedPolicy::probe_ms, 10},
                {"PSX_STEREO_SHED_PROBE_MS", "9000", &StereoShedPolicy::probe_ms, 5000},
                {"PSX_STEREO_SHED_PROBE_MS", "nan", &StereoShedPolicy::probe_ms, 10},
                {"PSX_STEREO_SHED_HYSTERESIS", "2", &StereoShedPolicy::hysteresis, 1.0},
                {"PSX_STEREO_SHED_HYSTERESIS", "x", &StereoShedPolicy::hysteresis, 0.5}};
  for (const auto& c : floats) EXPECT_EQ(policy_from_env({{c.key, c.value}}).*c.field, c.want) << c.key << c.value;
  const struct {
    const char* value;
    uint32_t want;
  } streaks[] = {{"0", 1}, {"1000", 240}, {"0x10", 16}};
  for (const auto& c : streaks)
    EXPECT_EQ(policy_from_env({{"PSX_STEREO_SHED_MAX_STREAK", c.value}}).max_streak, c.want) << c.value;
  EXPECT_EQ(policy_from_env({{"PSX_STEREO_SHED", "0"}}).enabled, 0);
  EXPECT_EQ(policy_from_env({{"PSX_STEREO_SHED", ""}}).enabled, 0);
  EXPECT_EQ(policy_from_env({{"PSX_STEREO_SHED", "yes"}}).enabled, 1);
  stereo_shed_policy_init(nullptr);
  EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 5), 0);
}

// Budget 10 ms, average 12 ms, a question every 16 ms.
StereoShedPolicy over_budget() {
  StereoShedPolicy p;
  stereo_shed_policy_init(&p);
  stereo_shed_policy_set_budget(&p, 10);
  stereo_shed_policy_note_pair(&p, 12, 0, 1);
  return p;
}

TEST(StereoShedPolicy, AStreakEndsInAProbeWhoseCostDecides) {
  for (const double probe : {9.0, 14.0}) {
    StereoShedPolicy p = over_budget();
    uint64_t now = 16;
    for (int i = 1; i <= 8; ++i, now += 16) EXPECT_EQ(stereo_shed_policy_should_shed(&p, now), 1) << i;
    EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), 8u);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, now), 128u);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, now), 0) << "the 9th is the probe";
    EXPECT_EQ(p.reseed, 1);
    EXPECT_EQ(p.total_sheds, 8u);
    stereo_shed_policy_note_pair(&p, probe, now, 1);
    EXPECT_EQ(p.avg_ms, probe) << "the probe replaces the average";
    EXPECT_EQ(p.shedding, probe <= 10 ? 0 : 1) << probe;
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, now + 16), probe <= 10 ? 0 : 1) << probe;
  }
  // The probe interval also ends a streak before max_streak.
  StereoShedPolicy p = over_budget();
  EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1000), 1);
  EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1249), 1);
  EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1250), 0);
  EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 1000), 0u) << "now before the streak start";
}

TEST(StereoShedPolicy, HysteresisKeepsAStreakBetweenTheBounds) {
  StereoShedPolicy p = over_budget();
  ASSERT_EQ(stereo_shed_policy_should_shed(&p, 0), 1);
  p.avg_ms = 9.5;
  EXPECT_EQ(stereo_shed_policy_should_shed(&p, 16), 1) << "9.5 lies between 9 and 10";
  p.avg_ms = 8.9;
  EXPECT_EQ(stereo_shed_policy_should_shed(&p, 32), 0);
  EXPECT_EQ(p.shedding, 0);
  p.avg_ms = 9.5;
  EXPECT_EQ(stereo_shed_policy_should_shed(&p, 48), 0) << "between the bounds no streak starts";
  StereoShedPolicy off = over_budget();
  off.enabled = 0;
  EXPECT_EQ(stereo_shed_policy_should_shed(&off, 0), 0);
}

TEST(StereoShedPolicy, AverageStartsAtTheFirstPairAfterAResetThenBlends) {
  StereoShedPolicy p = over_budget();
  stereo_shed_policy_note_pair(&p, 22, 50, 0);
  EXPECT_DOUBLE_EQ(p.avg_ms, 0.9 * 12 + 0.1 * 22);
  EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 80), 80u) << "an unpublished pair keeps the last time";
  stereo_shed_policy_reset(&p);
  EXPECT_EQ(p.avg_ms, 0);
  EXPECT_EQ(p.budget_ms, 10) << "the budget stays";
  stereo_shed_policy_note_pair(&p, 30, 90, 1);
  EXPECT_EQ(p.avg_ms, 30);
  stereo_shed_policy_note_pair(&p, -5, 100, 1);
  EXPECT_DOUBLE_EQ(p.avg_ms, 27) << "a negative cost counts as 0";
  EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 99), 0u) << "now before the last pair";
  stereo_shed_policy_set_budget(&p, -3);
  EXPECT_EQ(p.budget_ms, 0);
}

}  // namespace
