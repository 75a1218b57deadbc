// Frame generation in tovrik-game on the demo, switched on as a player does for a 120 Hz display (render thread and
// frame generation in settings.toml), watched through the debug server: bursts of presented pictures hold generated
// ones, each between the two real pictures around it in the cube's turn as read from the pictures, the status
// counts them, and a refused plan names its reason in the status and the run report.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "support/xdotool.h"
#include "window/demo_window_run.h"

namespace demo_window {
namespace {

struct Method {
  const char* name;
  int reproject;
  bool precise;  // geometry correction on (the full trial only)
};

// The generated count and the swaps, read just before a burst is asked for and just after it was written.
struct Counts {
  uint64_t generated, swaps;
};
Counts counts(GameChild& g) {
  const ojson j = g.ask("{\"cmd\":\"frame_gen\"}");
  return {j.value("generated", uint64_t(0)), j.value("swaps", uint64_t(0))};
}

// Where each judged generated picture lies between the real pictures around it: 0 at the one before, 1 at the one
// after, in the cube's turn as read from the three pictures.
struct Between {
  struct Judged {
    std::string picture;  // "burst3 picture 7"
    double at;
  };
  std::vector<Judged> judged;
  std::string seen;  // "picture:fraction" of every judged one, for the failure message
};

// One burst of `size` pictures: its tags and counts checked, and every generated picture with a real one on each
// side judged into `out`. Returns the generated pictures the burst holds.
int judge_burst(GameChild& g, const std::string& name, size_t size, uint64_t* last_flip, Between* out) {
  const Counts before = counts(g);
  const std::vector<Shot> shots = burst(g, name);
  const Counts after = counts(g);
  EXPECT_EQ(shots.size(), size) << name;
  if (shots.size() != size) return 0;
  int generated = 0;
  for (const Shot& sh : shots) generated += sh.generated;
  // Every generated picture the burst saw is counted, and the count grew by no more than the swaps outside it.
  const uint64_t dgen = after.generated - before.generated, extra = after.swaps - before.swaps - size;
  EXPECT_GE(after.swaps - before.swaps, size) << name;
  EXPECT_GE(dgen, uint64_t(generated)) << name;
  EXPECT_LE(dgen, generated + extra) << name << ": " << extra << " swaps outside the burst";
  EXPECT_GT(shots.back().flip, *last_flip) << name << ": the flip count names rise";
  *last_flip = shots.back().flip;
  if (!generated) return 0;
  // The pose of every picture, tracked from the first one (found anywhere in the cube's turn).
  std::vector<double> pose(shots.size());
  pose[0] = pose_of(shots[0], 0, 256);
  for (size_t i = 1; i < shots.size(); ++i) pose[i] = pose_of(shots[i], pose[i - 1] - 1.0, pose[i - 1] + 2.5);
  for (size_t i = 1; i + 1 < shots.size(); ++i) {
    if (!shots[i].generated || shots[i - 1].generated || shots[i + 1].generated) continue;
    const Shot &prev = shots[i - 1], &gen = shots[i], &next = shots[i + 1];
    const std::string at = name + " picture " + std::to_string(i);
    EXPECT_EQ(gen.flip, prev.flip) << at << ": shown after the real frame of its own number";
    EXPECT_EQ(next.flip, gen.flip + 1) << at << ": and before the next";
    EXPECT_GT(differing(gen, prev), 500) << at << " is the real picture before it";
    EXPECT_GT(differing(gen, next), 500) << at << " is the real picture after it";
    EXPECT_GT(differing(prev, next), 500) << at << ": the real frames around it are the same picture";
    // The real frames around it are consecutive guest frames (the demo flips every frame). Where the two read
    // further from a frame apart than the reading's own error (some turns of the cube leave its rings a poor
    // measure, and read a frame as 0.9 of one), the turn in between is not judged.
    const double span = pose[i + 1] - pose[i - 1];
    if (span < 0.95 || span > 1.2) {
      std::printf("%s: real frames read %.2f and %.2f, not judged\n", at.c_str(), pose[i - 1], pose[i + 1]);
      continue;
    }
    const double f = (pose[i] - pose[i - 1]) / span;
    out->judged.push_back({at, f});
    char line[64];
    std::snprintf(line, sizeof line, " %zu:%.2f@%.0f", i, f, pose[i - 1]);
    out->seen += line;
  }
  return generated;
}

// Every judged picture lies between its neighbours, clear of both (one in-between frame per real frame is made
// for half way): a picture made for a moment later than the slot it is shown in (the pose of a late tick taken
// from the tick's own clock) reads next to the real frame after it.
void expect_between(const Between& b, size_t wanted) {
  ASSERT_GE(b.judged.size(), wanted) << "generated pictures judged:" << b.seen;
  for (const Between::Judged& j : b.judged) {
    EXPECT_GT(j.at, 0.15) << j.picture << " lies at " << j.at << " of the turn, at the real frame before it";
    EXPECT_LT(j.at, 0.85) << j.picture << " lies at " << j.at << " of the turn, at the real frame after it";
  }
}

class FrameGenWindow : public ::testing::TestWithParam<Method> {};

TEST_P(FrameGenWindow, GeneratedPicturesLieBetweenTheRealOnesAroundThem) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  const Method& m = GetParam();
  if (m.precise && !full_trial()) GTEST_SKIP() << "precise geometry runs in the full trial (scripts/frame-gen-trial)";
  Scratch s;
  s.settings("render_thread = true\nframe_generation = true\n");
  const std::string game = m.precise ? s.game_toml("[video]\ngeometry_correction = true\n") : std::string();
  // Forcing plans one in-between frame per real frame whatever the two cost (a reprojected one costs llvmpipe tens
  // of milliseconds), so both methods are seen at any load; the player's own settings are the unforced case's. Every
  // tick reads its clock most of a display period late, on a quiet machine as on a busy one: a picture made for the
  // tick's moment rather than for the slot it is shown in would lie next to the real frame after it.
  GameChild g = start(s,
                      {"PSX_HOST_REFRESH_HZ=120", "PSX_FRAME_GEN_FORCE=1", "PSX_PRESENT_SHOT_BURST=16",
                       std::string("PSX_FRAME_GEN_METHOD=") + (m.reproject ? "reprojection" : "redraw"),
                       "PSX_FG_TICK_LATE=0.9"},
                      100000, game);
  ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
  ASSERT_TRUE(g.wait_for("tovrik: Smooth motion (frame generation) on", 60000 * slow())) << g.output;
  // The status names the last camera fit: one refused now and then (a frame cut short on a loaded machine) is
  // forced through all the same, so the case waits for a fitted one.
  ojson st = g.ask_until("{\"cmd\":\"frame_gen\"}", [](const ojson& j) {
    return j.value("generated", 0) >= 8 && j.value("verdict_ok", 0) == 1;
  }, 600 * slow());
  ASSERT_GE(st.value("generated", 0), 8) << st.dump() << "\n" << g.output;
  EXPECT_EQ(st["enabled"], 1);
  EXPECT_EQ(st["forced"], 1);
  EXPECT_EQ(st["reproject"], m.reproject);
  EXPECT_EQ(st["verdict_ok"], 1) << "the camera fit between two frames of the turning cube: " << st.dump();

  // Bursts are taken until enough generated pictures have been judged: how many a burst holds is the machine's (a
  // loaded one starves the render thread now and then), what they show is not. The burst count only turns a
  // program that stopped generating into a failure.
  const size_t wanted = full_trial() ? 24 : 6;
  uint64_t last_flip = 0;
  Between between;
  for (int b = 0; between.judged.size() < wanted && b < 80 && !HasFatalFailure(); ++b)
    judge_burst(g, "burst" + std::to_string(b), 16, &last_flip, &between);
  expect_between(between, wanted);
  st = g.ask("{\"cmd\":\"frame_gen\"}");
  if (m.reproject) {
    EXPECT_GT(st.value("reprojected", 0), 0) << st.dump();
  }
  std::printf("frame_gen %s: judged (picture:fraction@frame before)%s\n%s\n", m.name, between.seen.c_str(), st.dump().c_str());
}

INSTANTIATE_TEST_SUITE_P(Methods, FrameGenWindow,
                         ::testing::Values(Method{"redraw", 0, false}, Method{"reprojection", 1, false},
                                           Method{"redraw_precise", 0, true}, Method{"reprojection_precise", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Whether planning is making in-between frames now, by its own status: generated frames came and no real frame went
// unplanned since the last reply, over at least three guest frames. Replaces `last` with the new reply.
bool planning(GameChild& g, ojson* last) {
  const ojson j = g.ask("{\"cmd\":\"frame_gen\"}");
  const auto grew = [&](const char* key) { return j.value(key, uint64_t(0)) - last->value(key, uint64_t(0)); };
  const bool now = grew("flips") >= 3 && grew("generated") >= 1 && grew("not_planned") == 0;
  *last = j;
  return now;
}

// True when planning's last refusal is "no room" and its own costs bear it out: a real and a generated frame
// together take more than the 0.85 of the guest's frame that planning lets them have.
bool no_room_by_its_figures(const ojson& st) {
  const std::string why = st.value("noplan_why", std::string());
  double real = 0, guest = 0;
  if (std::sscanf(why.c_str(), "no room: real frame %lf ms of a %lf ms guest frame", &real, &guest) != 2) return false;
  return guest > 0 && st.value("real_ms", 0.0) + st.value("gen_ms", 0.0) > 0.85 * guest;
}

// A player's settings and nothing forced, at 120 Hz, with the window dragged down to the console's own 320 x 240
// (a real frame then costs llvmpipe about half what it does at 640 x 480): planning's own rules (the cost of a real
// and of a generated frame against the guest's frame time) make the in-between frames, and a burst holds at least
// four of them, each between the real pictures around it. A loaded machine leaves planning no room for a while, so
// a burst is asked for only while the status shows every real frame planned, until one held four and six have been
// judged (at least three by the deadline, which only turns a program that stopped generating into a failure). Busy loops on every core
// stretch a real frame alone past planning's budget, and then no player's setting leaves room: the failure says so
// in the status's own figures.
TEST(FrameGenWindowUnforced, APlayersSettingsMakeInBetweenFrames) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Scratch s;
  s.settings("render_thread = true\npresent_thread = true\nframe_generation = true\nwindow_width = 640\n");
  GameChild g = start(s, {"PSX_HOST_REFRESH_HZ=120", "PSX_PRESENT_SHOT_BURST=16"}, 100000);
  ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
  // Dragged as a player drags it: the program follows the X server's size, which the fill status reports.
  drag_window(g, 320, 240);
  if (HasFatalFailure()) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(200 * slow());
  ojson st = g.ask("{\"cmd\":\"frame_gen\"}");
  EXPECT_EQ(st["forced"], 0);
  EXPECT_EQ(st["reproject"], 0) << "redraw, the method a player gets";
  uint64_t last_flip = 0;
  Between between;
  int most = 0, bursts = 0;
  while (std::chrono::steady_clock::now() < deadline && !HasFatalFailure() && (most < 4 || between.judged.size() < 6)) {
    if (!planning(g, &st)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    Between one;
    const int generated = judge_burst(g, "burst" + std::to_string(bursts++), 16, &last_flip, &one);
    most = std::max(most, generated);
    between.judged.insert(between.judged.end(), one.judged.begin(), one.judged.end());
    between.seen += one.seen;
    st = g.ask("{\"cmd\":\"frame_gen\"}");
  }
  st = g.ask("{\"cmd\":\"frame_gen\"}");
  std::string load;
  std::getline(std::ifstream("/proc/loadavg"), load);
  // Planning that refused for want of room, by its own figures (a real and a generated frame together past its share
  // of the guest's frame), did what a player's machine that busy should get: nothing to judge here. A refusal whose
  // figures fit, or any other reason, is a fault.
  if (most < 4 && no_room_by_its_figures(st))
    GTEST_SKIP() << "the machine left planning no room for " << 200 * slow() << " s (load " << load
                 << "): real frame " << st.value("real_ms", 0.0) << " ms, generated " << st.value("gen_ms", 0.0)
                 << " ms; " << st.value("noplan_why", std::string());
  ASSERT_GE(most, 4) << "the most generated pictures in one of " << bursts << " bursts (load " << load
                     << "); planning: " << st.value("noplan_why", std::string()) << ", real frame "
                     << st.value("real_ms", 0.0) << " ms, generated " << st.value("gen_ms", 0.0) << " ms; "
                     << st.dump();
  expect_between(between, 3);
  std::printf("unforced: %d bursts: %s\n", bursts, st.dump().c_str());
}

// A display no faster than the guest leaves no slot for an in-between frame: every plan is refused, the status
// names why while the program runs, and the run report it leaves says the same.
TEST(FrameGenWindowRefusal, NoSlotIsNamedInTheStatusAndTheRunReport) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Scratch s;
  s.settings("render_thread = true\nframe_generation = true\n");
  GameChild g = start(s, {"PSX_HOST_REFRESH_HZ=60"}, 150);
  ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
  const ojson st = g.ask_until("{\"cmd\":\"frame_gen\"}",
                               [](const ojson& j) { return j.value("not_planned", 0) >= 5; }, 600 * slow());
  ASSERT_GE(st.value("not_planned", 0), 5) << st.dump() << "\n" << g.output;
  EXPECT_EQ(st["generated"], 0);
  EXPECT_EQ(st["slots"], 1);
  EXPECT_EQ(st.value("noplan_why", "").rfind("no slot", 0), 0u) << st.dump();
  ASSERT_TRUE(g.wait_for("tovrik: frames=150 seconds=", 120000 * slow())) << g.output;
  bool timed_out = false;
  plat_process_wait(g.p, 30000, &timed_out);
  EXPECT_FALSE(timed_out);
  plat_process_free(g.p);
  g.p = nullptr;
  std::ifstream report(s.dir / "psx_last_run_report.json");
  ASSERT_TRUE(report) << "the run report";
  const nlohmann::json j = nlohmann::json::parse(report, nullptr, false);
  ASSERT_TRUE(j.is_object());
  ASSERT_TRUE(j["frame_gen"].is_object()) << j.dump().substr(0, 400);
  EXPECT_EQ(j["frame_gen"]["enabled"], 1);
  EXPECT_EQ(j["frame_gen"]["generated"], 0);
  EXPECT_GE(j["frame_gen"]["not_planned"].get<int>(), 5);
  EXPECT_EQ(j["frame_gen"]["noplan_why"].get<std::string>().rfind("no slot", 0), 0u) << j["frame_gen"].dump();
}

}  // namespace
}  // namespace demo_window
