// Temporal blending and render passes in tovrik-game on the demo, in an X window, the two ways a player gets them
// past the mod-owned clamp: PSX_FRAME_INTERPOLATION=1 (linear blending of two guest frames), and the demo's
// smooth-motion package, whose plugin draws in-between frames as render passes. Also bloom without precise
// geometry, which says once that it has no mask. Watched through the debug server and bursts of pictures.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "demo_pose.h"
#include "window/demo_window_run.h"

namespace demo_window {
namespace {

// Fits b = p + a (c - p) over the channels where the two frames differ clearly (the moving face); the weight and
// the largest miss of any such channel.
struct Fit {
  double weight = -1, worst = 1e9;
  int channels = 0;
};
Fit blend_fit(const Shot& p, const Shot& b, const Shot& c) {
  Fit f;
  if (p.rgb.size() != b.rgb.size() || c.rgb.size() != b.rgb.size()) return f;
  double num = 0, den = 0;
  for (size_t i = 0; i < b.rgb.size(); ++i) {
    const double d = double(c.rgb[i]) - p.rgb[i];
    if (std::fabs(d) <= 40) continue;
    num += (double(b.rgb[i]) - p.rgb[i]) * d;
    den += d * d;
    ++f.channels;
  }
  if (den <= 0) return f;
  f.weight = num / den;
  f.worst = 0;
  for (size_t i = 0; i < b.rgb.size(); ++i) {
    const double d = double(c.rgb[i]) - p.rgb[i];
    if (std::fabs(d) <= 40) continue;
    f.worst = std::max(f.worst, std::fabs(b.rgb[i] - (p.rgb[i] + f.weight * d)));
  }
  return f;
}

// The frame-interpolation switch of the environment gets past the clamp that clears the player's setting; on a
// display at twice the guest's rate every other present falls mid-interval, a mix of the two guest frames around
// it. One step of a 15-bit colour is 8 levels of the picture's 8.
TEST(BlendWindow, APresentedPictureBlendsTwoGuestFrames) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Scratch s;
  s.settings("frame_interpolation = true\n");
  GameChild g = start(s, {"PSX_FRAME_INTERPOLATION=1", "PSX_HOST_REFRESH_HZ=119.88", "PSX_PRESENT_SHOT_BURST=16"},
                      100000);
  ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
  ASSERT_TRUE(g.wait_for("tovrik: GL temporal frame blending enabled: 119.9 presents/s", 60000 * slow()))
      << g.output;
  EXPECT_NE(g.output.find("Frame interpolation is mod-owned for this title"), std::string::npos)
      << "the player's setting is cleared by the clamp, the environment's survives it";
  // Past the demo's start (it reads its assets before the cube turns): the guest frames differ from there on.
  g.ask_until("{\"cmd\":\"frame\"}", [](const ojson& j) { return j.value("frame", 0) >= 240; }, 1200 * slow());
  // A blend is shown between the two guest frames it mixes: the pictures before and after it when both presents
  // kept their times, further out when a late present shows a guest frame again.
  int blends = 0;
  std::string seen;
  for (int b = 0; b < (full_trial() ? 8 : 3) && (full_trial() || !blends); ++b) {
    const std::vector<Shot> shots = burst(g, "blend" + std::to_string(b));
    ASSERT_EQ(shots.size(), 16u);
    for (size_t i = 1; i + 1 < shots.size(); ++i) {
      Fit best;
      for (size_t p = i >= 3 ? i - 3 : 0; p < i; ++p)
        for (size_t c = i + 1; c <= i + 3 && c < shots.size(); ++c) {
          const Fit f = blend_fit(shots[p], shots[i], shots[c]);
          if (f.channels >= 1000 && f.weight >= 0.05 && f.weight <= 0.95 && f.worst < best.worst) best = f;
        }
      char line[128];
      std::snprintf(line, sizeof line, " %zu:%.2f/%.0f", i, best.weight, best.worst);
      seen += line;
      if (best.worst > 8.0) continue;
      std::printf("blend: burst %d picture %zu = %.3f of the later guest frame over %d channels, worst %.1f levels\n",
                  b, i, best.weight, best.channels, best.worst);
      ++blends;
    }
  }
  EXPECT_GE(blends, 1) << "a picture that mixes the guest frames around it (picture:weight/worst miss):" << seen;
}

// The package's plugin switches blending to guest flips in hold mode and draws every frame again as a render pass
// half a frame on: passes run (the renderer admits them), their generations are promoted and presented, and the
// pictures on screen take turns, the guest's frame and then its pass, all through a burst.
TEST(BlendWindow, TheDemoSmoothMotionPackageRunsInBetweenRenderPasses) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Scratch s;
  s.package("tovrik.demo.smooth-motion", "smooth-motion");
  GameChild g = start(s, {"PSX_HOST_REFRESH_HZ=119.88", "PSX_PRESENT_SHOT_BURST=24"}, 100000);
  ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
  ASSERT_TRUE(g.wait_for("hold, in-between frames from render passes", 60000 * slow())) << g.output;
  // Passes begin some frames in (blending has to hold two frames and a schedule first); a run of promotions is the
  // steady state the pictures are taken in.
  const ojson st = g.ask_until("{\"cmd\":\"render_pass_stats\"}",
                               [](const ojson& j) { return j.value("promotions", 0) >= 16; }, 600 * slow());
  ASSERT_GE(st.value("promotions", 0), 16) << st.dump() << "\n" << g.output;
  EXPECT_GE(st.value("passes", 0), 16) << st.dump();
  EXPECT_EQ(st["aborted"], 0) << st.dump();
  EXPECT_GE(st.value("pass_presents", 0), 16) << st.dump();
  // A pass runs only once the renderer answers that passes are available and planning admitted it.
  EXPECT_EQ(st.value("passes", 0), st.value("pass_attempts", -1)) << st.dump();
  EXPECT_EQ(st["begin_refused"], 0) << st.dump();

  // The images of promoted generations (each frame as the guest drew it, and its pass half a frame on), dumped
  // while a burst takes the pictures shown at the same time.
  fs::create_directories(s.dir / "passes");
  const ojson arm = g.ask("{\"cmd\":\"render_pass_dump\",\"count\":8,\"path\":\"passes\"}");
  EXPECT_EQ(arm["count"], 8) << arm.dump();
  const std::vector<Shot> shots = burst(g, "shown");
  ASSERT_EQ(shots.size(), 24u);
  // The dump is written as the generations are promoted, which on a loaded machine may end after the burst has.
  // A pass's phase is in its name (Q16 of the frame interval): planning sets it from the display's timing, which a
  // loaded machine bends, so the names are read rather than guessed.
  auto image_of = [&](int k, int i, unsigned* phase) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "g%03d_%02d_a", k, i);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(s.dir / "passes", ec)) {
      const std::string n = e.path().filename().string();
      if (n.rfind(prefix, 0) == 0 && n.size() == std::strlen(prefix) + 9 && n.substr(n.size() - 4) == ".png") {
        if (phase) *phase = unsigned(std::stoul(n.substr(std::strlen(prefix), 5)));
        return e.path();
      }
    }
    return fs::path();
  };
  for (int waited = 0; waited < 30000 * slow(); waited += 100) {
    if (!image_of(7, 1, nullptr).empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last file's writer closes it
  std::vector<Shot> frame, pass;
  std::vector<double> phases;
  std::string listing;
  {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(s.dir / "passes", ec)) listing += " " + e.path().filename().string();
  }
  for (int k = 0; k < 8; ++k) {
    unsigned phase = 0;
    const fs::path f = image_of(k, 0, nullptr), p = image_of(k, 1, &phase);
    if (f.empty() || p.empty()) break;
    frame.emplace_back(), pass.emplace_back();
    frame.back().rgb = pres::decode_png(f.string(), &frame.back().w, &frame.back().h);
    pass.back().rgb = pres::decode_png(p.string(), &pass.back().w, &pass.back().h);
    phases.push_back(phase / 65536.0);
  }
  ASSERT_FALSE(frame.empty()) << "no promoted generation was dumped; the folder holds:" << listing;
  // The pose read from a picture strays now and then by a few tenths; the passes as a whole sit their phase on.
  int halfway = 0;
  std::string poses;
  for (size_t k = 0; k < frame.size(); ++k) {
    const double f = pose_of(frame[k], 0, 256), p = pose_of(pass[k], f - 1, f + 2);
    halfway += std::fabs(p - f - phases[k]) < 0.3;
    poses += " " + std::to_string(f) + "->" + std::to_string(p) + "@" + std::to_string(phases[k]);
  }
  EXPECT_GE(4 * halfway, 3 * int(frame.size())) << "passes their phase past their frames (frame->pass@phase):" << poses;
  // Frame, pass, frame, pass: the burst's pictures take turns, each new one part of a guest frame past the one before
  // it in the cube's turn (the guest's frame, its pass at its phase, half a frame on unless a loaded machine bent the
  // display's timing that planning reads, then the next frame). A picture shown again while the guest is late with
  // its next frame (the newest held) is the same picture and no turn. A pass shown in a frame's place makes a whole
  // frame's step between two passes.
  std::vector<double> pose(shots.size());
  pose[0] = pose_of(shots[0], 0, 256);
  for (size_t i = 1; i < shots.size(); ++i) pose[i] = pose_of(shots[i], pose[i - 1] - 0.5, pose[i - 1] + 1.5);
  std::string steps;
  int turns = 0, between = 0;
  for (size_t i = 1; i < shots.size(); ++i) {
    char line[48];
    const bool again = differing(shots[i], shots[i - 1]) < 50;
    std::snprintf(line, sizeof line, " %zu:%s%.2f", i, again ? "=" : "", pose[i] - pose[i - 1]);
    steps += line;
    if (again) continue;
    ++turns;
    between += pose[i] - pose[i - 1] > 0.12 && pose[i] - pose[i - 1] < 0.88;
  }
  EXPECT_GE(2 * turns, int(shots.size())) << "new pictures in the burst (=: the one before shown again):" << steps;
  EXPECT_EQ(between, turns) << "steps of the cube's turn from each new picture to the next (=: shown again):" << steps;
  std::printf("render passes: steps%s\n", steps.c_str());
  std::printf("render passes: %s\n", st.dump().c_str());
}

// Bloom asked for by the title's configuration while geometry correction is off: the renderer marks no primitive
// as 3D without precise positions, so bloom's mask stays empty; the program says so once in a 300-frame run.
TEST(BloomWindow, BloomWithoutPreciseGeometrySaysSoOnce) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Scratch s;
  const std::string game = s.game_toml("[video]\nbloom = 2.0\n");
  GameChild g = start(s, {}, 300, game);
  ASSERT_TRUE(g.wait_for("tovrik: frames=300 seconds=", 180000 * slow())) << g.output;
  const std::string line = "tovrik: bloom has no mask of 3D primitives without precise geometry";
  const size_t first = g.output.find(line);
  ASSERT_NE(first, std::string::npos) << g.output;
  EXPECT_EQ(g.output.find(line, first + 1), std::string::npos) << "said once";
}

}  // namespace
}  // namespace demo_window
