// Frame generation in tovrik-game on the demo, switched on as a player does for a 120 Hz display (render thread and
// frame generation in settings.toml), watched through the debug server: bursts of presented pictures hold generated
// ones, each between the two real pictures around it in the cube's turn as read from the pictures, the status
// counts them, and a refused plan names its reason in the status and the run report.
#include <cmath>
#include <fstream>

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

class FrameGenWindow : public ::testing::TestWithParam<Method> {};

TEST_P(FrameGenWindow, GeneratedPicturesLieBetweenTheRealOnesAroundThem) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  const Method& m = GetParam();
  if (m.precise && !full_trial()) GTEST_SKIP() << "precise geometry runs in the full trial (scripts/frame-gen-trial)";
  Scratch s;
  s.settings("render_thread = true\nframe_generation = true\n");
  const std::string game = m.precise ? s.game_toml("[video]\ngeometry_correction = true\n") : std::string();
  // llvmpipe draws one real frame of the demo in tens of milliseconds, so planning refuses every generation by its
  // cost rule (the refusal case below reads that reason): forcing plans one in-between frame per real frame.
  GameChild g = start(s,
                      {"PSX_HOST_REFRESH_HZ=120", "PSX_FRAME_GEN_FORCE=1", "PSX_PRESENT_SHOT_BURST=16",
                       std::string("PSX_FRAME_GEN_METHOD=") + (m.reproject ? "reprojection" : "redraw")},
                      100000, game);
  ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
  ASSERT_TRUE(g.wait_for("tovrik: Smooth motion (frame generation) on", 60000 * slow())) << g.output;
  ojson st = g.ask_until("{\"cmd\":\"frame_gen\"}",
                         [](const ojson& j) { return j.value("generated", 0) >= 8; }, 600 * slow());
  ASSERT_GE(st.value("generated", 0), 8) << st.dump() << "\n" << g.output;
  EXPECT_EQ(st["enabled"], 1);
  EXPECT_EQ(st["forced"], 1);
  EXPECT_EQ(st["reproject"], m.reproject);
  EXPECT_EQ(st["verdict_ok"], 1) << "the camera fit between two frames of the turning cube: " << st.dump();

  const int bursts = full_trial() ? 8 : 2;
  uint64_t last_flip = 0;
  int checked = 0;
  for (int b = 0; b < bursts; ++b) {
    // A loaded machine now and then starves the render thread for a whole burst, which then holds fewer generated
    // pictures; such a burst is taken again (at most four times), so a burst that shows the mix is what is checked.
    Counts before{}, after{};
    std::vector<Shot> shots;
    int generated = 0;
    for (int attempt = 0; attempt < 4 && generated < 4; ++attempt) {
      before = counts(g);
      shots = burst(g, "burst" + std::to_string(b) + "_" + std::to_string(attempt));
      after = counts(g);
      ASSERT_EQ(shots.size(), 16u) << "burst " << b;
      generated = 0;
      for (const Shot& sh : shots) generated += sh.generated;
    }
    EXPECT_GE(generated, 4) << "burst " << b << ": pictures tagged generated";
    // Every generated picture the burst saw is counted, and the count grew by no more than the swaps outside it.
    const uint64_t dgen = after.generated - before.generated, extra = after.swaps - before.swaps - 16;
    EXPECT_GE(after.swaps - before.swaps, 16u) << "burst " << b;
    EXPECT_GE(dgen, uint64_t(generated)) << "burst " << b;
    EXPECT_LE(dgen, generated + extra) << "burst " << b << ": " << extra << " swaps outside the burst";
    const uint64_t top = shots.back().flip;
    EXPECT_GT(top, last_flip) << "burst " << b << ": the flip count names rise";
    last_flip = top;

    // The pose of every picture, tracked from the first one (found anywhere in the cube's turn).
    std::vector<double> pose(shots.size());
    pose[0] = pose_of(shots[0], 0, 256);
    for (size_t i = 1; i < shots.size(); ++i) pose[i] = pose_of(shots[i], pose[i - 1] - 1.0, pose[i - 1] + 2.5);
    for (size_t i = 1; i + 1 < shots.size(); ++i) {
      if (!shots[i].generated || shots[i - 1].generated || shots[i + 1].generated) continue;
      const Shot &prev = shots[i - 1], &gen = shots[i], &next = shots[i + 1];
      const std::string at = "burst " + std::to_string(b) + " picture " + std::to_string(i);
      EXPECT_EQ(gen.flip, prev.flip) << at << ": shown after the real frame of its own number";
      EXPECT_EQ(next.flip, gen.flip + 1) << at << ": and before the next";
      EXPECT_GT(differing(gen, prev), 500) << at << " is the real picture before it";
      EXPECT_GT(differing(gen, next), 500) << at << " is the real picture after it";
      EXPECT_GT(differing(prev, next), 500) << at << ": the real frames around it are the same picture";
      // The real frames around it are consecutive guest frames (the demo flips every frame): read a frame apart,
      // give or take the reading's error. Where the reading strays further (a face seen edge-on leaves few rings
      // to match), the turn in between is not judged.
      const double lo = std::min(pose[i - 1], pose[i + 1]), hi = std::max(pose[i - 1], pose[i + 1]);
      if (hi - lo < 0.6 || hi - lo > 1.5) {
        std::printf("%s: real frames read %.2f and %.2f, not judged\n", at.c_str(), pose[i - 1], pose[i + 1]);
        continue;
      }
      EXPECT_TRUE(pose[i] > lo + 0.1 && pose[i] < hi - 0.1)
          << at << ": the cube's turn " << pose[i] << " does not lie between " << pose[i - 1] << " and "
          << pose[i + 1];
      ++checked;
    }
  }
  EXPECT_GE(checked, 4) << "generated pictures with a real one on each side";
  st = g.ask("{\"cmd\":\"frame_gen\"}");
  if (m.reproject) {
    EXPECT_GT(st.value("reprojected", 0), 0) << st.dump();
  }
  std::printf("frame_gen %s: %s\n", m.name, st.dump().c_str());
}

INSTANTIATE_TEST_SUITE_P(Methods, FrameGenWindow,
                         ::testing::Values(Method{"redraw", 0, false}, Method{"reprojection", 1, false},
                                           Method{"redraw_precise", 0, true}, Method{"reprojection_precise", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Not forced, at 120 Hz: a plan either makes generated frames or the status says why none is made (on llvmpipe the
// real frame's cost leaves no room for one). The full trial only: which of the two happens is the machine's.
TEST(FrameGenWindowUnforced, PlansOrNamesWhyNot) {
  if (!full_trial()) GTEST_SKIP() << "the full trial (scripts/frame-gen-trial)";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Scratch s;
  s.settings("render_thread = true\nframe_generation = true\n");
  GameChild g = start(s, {"PSX_HOST_REFRESH_HZ=120"}, 100000);
  ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
  const ojson st = g.ask_until("{\"cmd\":\"frame_gen\"}",
                               [](const ojson& j) { return j.value("flips", 0) >= 120; }, 1200 * slow());
  ASSERT_GE(st.value("flips", 0), 120) << st.dump();
  std::printf("unforced: %s\n", st.dump().c_str());
  if (st.value("generated", 0) == 0) {
    EXPECT_GT(st.value("not_planned", 0), 0) << st.dump();
    EXPECT_FALSE(st.value("noplan_why", "").empty()) << "no generated frame and no reason: " << st.dump();
  } else {
    EXPECT_EQ(st["verdict_ok"], 1) << st.dump();
  }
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
