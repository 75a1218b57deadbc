// Temporal blending and render passes in tovrik-game on the demo, in an X window, the two ways a player gets them
// past the mod-owned clamp: PSX_FRAME_INTERPOLATION=1 (linear blending of two guest frames), and the demo's
// smooth-motion package, whose plugin draws in-between frames as render passes. Also bloom without precise
// geometry, which says once that it has no mask. Watched through the debug server and bursts of pictures.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "demo_pose.h"
#include "support/xdotool.h"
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

// A shown picture read at the centre of each screen pixel, as the dumped images of a generation hold it.
Shot screen(const Shot& w) {
  Shot d;
  d.w = DEMO_SCREEN_W, d.h = DEMO_SCREEN_H;
  d.rgb.resize(size_t(d.w) * d.h * 3);
  const double scale = std::min(double(w.w) / d.w, double(w.h) / d.h);
  const double ox = (w.w - d.w * scale) / 2, oy = (w.h - d.h * scale) / 2;
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x)
      for (int c = 0; c < 3; ++c)
        d.rgb[(size_t(y) * d.w + x) * 3 + c] =
            w.rgb[(size_t(oy + (y + 0.5) * scale) * w.w + size_t(ox + (x + 0.5) * scale)) * 3 + c];
  return d;
}

// The package's plugin switches blending to guest flips in hold mode and draws every frame again as a render pass
// half a frame on: passes run (the renderer admits them), their generations are promoted and presented, and the
// pictures on screen come between the guest's frames: told by the dumped images, each generation opens on its
// frame and its pass follows, never an older picture after a newer one.
TEST(BlendWindow, TheDemoSmoothMotionPackageRunsInBetweenRenderPasses) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Scratch s;
  s.package("tovrik.demo.smooth-motion", "smooth-motion");
  // Planning may give passes all the spare time it measures: the order of the pictures is judged here, and a
  // loaded machine leaves them little of it. The window is dragged to the console's 320 x 240, where a present and
  // the burst's read-back of it cost llvmpipe about a third of what they do at 640 x 480, which leaves passes room.
  // Each pass also proves its restore by reading the surfaces back, which ends it later in the guest's frame, on a
  // busy machine past the next present slot: there a pass that presented the slots due at its end would take the
  // next frame's first one.
  GameChild g = start(s,
                      {"PSX_HOST_REFRESH_HZ=119.88", "PSX_PRESENT_SHOT_BURST=24", "PSX_RENDER_PASS_BUDGET=100",
                       "PSX_RENDER_PASS_VERIFY=1"},
                      100000);
  ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
  ASSERT_TRUE(g.wait_for("hold, in-between frames from render passes", 60000 * slow())) << g.output;
  drag_window(g, 320, 240);
  if (HasFatalFailure()) return;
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
  EXPECT_GE(st.value("verify_checks", 0), 16) << st.dump();
  EXPECT_EQ(st["verify_mismatch"], 0) << "a pass left the surfaces otherwise than it found them: " << st.dump();

  // Bursts, each with the images of the generations promoted meanwhile (each frame as the guest drew it, image 0,
  // and its pass at its phase, image 1), dumped as they are promoted. A pass's phase is in its name (Q16 of the frame
  // interval): planning sets it from the display's timing, which a loaded machine bends, so the names are read
  // rather than guessed. Planning admits a pass only while the frames before it left room, which comes and goes
  // with the machine's load: a burst is taken once passes run (four generations promoted within a quarter of a
  // second), and bursts are taken until four of them showed at least four generations each, frame then pass. The
  // waits are bounded only to turn a program that stopped passing into a failure.
  const auto promotions = [&] { return g.ask("{\"cmd\":\"render_pass_stats\"}").value("promotions", 0); };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(180 * slow());
  const auto passes_run = [&] {
    while (std::chrono::steady_clock::now() < give_up) {
      const int before = promotions();
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      if (promotions() - before >= 4) return true;
    }
    return false;
  };
  constexpr int kJudgedBursts = 4, kPairsJudged = 4;
  std::string seen, poses;
  int judged = 0, bursts = 0;
  for (int b = 0; b < 60 && judged < kJudgedBursts && !::testing::Test::HasFatalFailure() && passes_run(); ++b) {
    ++bursts;
    const fs::path folder = s.dir / ("passes" + std::to_string(b));
    fs::create_directories(folder);
    const ojson arm = g.ask("{\"cmd\":\"render_pass_dump\",\"count\":16,\"path\":\"" + folder.filename().string() + "\"}");
    EXPECT_EQ(arm["count"], 16) << arm.dump();
    const std::vector<Shot> shots = burst(g, "shown" + std::to_string(b));
    ASSERT_EQ(shots.size(), 24u);
    // A generation's images are written as it is promoted, before it is shown: those of the burst's pictures are
    // all there once the burst is.
    struct Image {
      Shot pic;
      unsigned gen = 0;
      int index = 0;
      double phase = 0;
    };
    std::vector<Image> dumped;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
      unsigned gen = 0, index = 0, phase = 0;
      if (std::sscanf(e.path().filename().c_str(), "g%u_%u_a%u.png", &gen, &index, &phase) != 3) continue;
      Image im;
      im.pic.rgb = pres::decode_png(e.path().string(), &im.pic.w, &im.pic.h);
      im.gen = gen;
      im.index = int(index);
      im.phase = phase / 65536.0;
      if (!im.pic.rgb.empty()) dumped.push_back(std::move(im));
    }
    // Each picture shown is told by the dumped image it matches best: a frame (image 0) or a pass (a later one) of
    // the generation the dump names, or neither (a frame that ran no pass, which blending holds for its refreshes).
    // A pass at a phase near 1 looks much like the next frame, so the closest image tells them apart, not the first
    // close one.
    struct Seen {
      int gen = -1, index = -1;
      double phase = 0;
    };
    std::vector<Seen> told;
    std::string kinds, tags;
    for (const Shot& sh : shots) {
      const Shot d = screen(sh);
      int best = 200;
      Seen t;
      for (const Image& im : dumped) {
        const int n = differing(d, im.pic);
        if (n >= 0 && n < best) best = n, t = {int(im.gen), im.index, im.phase};
      }
      told.push_back(t);
      const char kind = t.gen < 0 ? '?' : t.index == 0 ? 'F' : 'P';
      kinds += kind;
      tags += ' ';
      tags += kind;
      if (t.gen >= 0) tags += std::to_string(t.gen);
      if (t.index > 0) tags += "@" + std::to_string(int(t.phase * 100 + 0.5)) + "%";
    }
    seen += "\n  burst " + std::to_string(b) + ": " + kinds + "\n   " + tags;
    // Held between guest frames, each generation's frame is shown and then its pass, one refresh each, and then the
    // next generation's frame: frame, pass, frame, pass. Never an older picture after a newer one, a pass other than
    // its frame's after a frame, a picture twice, or a generation opening on its pass (a burst may begin between the
    // two). A loaded machine takes a pass's refresh from it now and then (its frame entered late, and the next
    // frame came before the refresh did): the frame is followed by a newer one, which ends a run of generations
    // shown strictly frame then pass. A burst is judged when such a run holds four generations.
    std::vector<std::pair<unsigned, double>> pairs;  // generation and phase of each frame shown with its pass
    const Seen* newest = nullptr;
    int run = 0, longest = 0;  // generations shown frame then pass, one after the other
    for (size_t i = 0; i < told.size(); ++i) {
      const Seen& t = told[i];
      if (t.gen < 0) {
        run = 0;
        continue;
      }
      const std::string at = "burst " + std::to_string(b) + " picture " + std::to_string(i) + ":" + tags;
      // Across the frames that ran no pass too.
      if (newest) {
        EXPECT_FALSE(t.gen < newest->gen || (t.gen == newest->gen && t.index < newest->index))
            << at << ": an older picture after a newer one";
      }
      newest = &t;
      if (i == 0 || told[i - 1].gen < 0) {
        EXPECT_TRUE(t.index == 0 || i == 0) << at << ": generation " << t.gen << " opens on its pass";
        continue;
      }
      const Seen& p = told[i - 1];
      if (p.index == 0 && t.gen == p.gen && t.index != 0) {
        pairs.emplace_back(unsigned(t.gen), t.phase);
        longest = std::max(longest, ++run);
        continue;
      }
      EXPECT_TRUE(t.gen > p.gen && t.index == 0)
          << at << ": after generation " << p.gen << "'s " << (p.index ? "pass" : "frame") << ", not its pass or a "
          << "later generation's frame";
      if (p.index == 0) run = 0;  // a frame without its pass after it
    }
    if (longest < kPairsJudged) continue;
    ++judged;
    // Each pass shows its frame's cube turned on by its phase: its picture is nearer that turn than a quarter of a
    // frame either way, and the frame reads as its own whole guest frame.
    for (const auto& [gen, phase] : pairs) {
      const Image *f = nullptr, *p = nullptr;
      for (const Image& im : dumped)
        if (im.gen == gen) (im.index == 0 ? f : p) = &im;
      if (!f || !p) continue;
      const double fp = pose_of(f->pic, 0, 256);
      const int whole = int(std::lround(fp));
      const int at = turn_apart(p->pic, whole, phase), before = turn_apart(p->pic, whole, phase - 0.25),
                after = turn_apart(p->pic, whole, phase + 0.25);
      char line[96];
      std::snprintf(line, sizeof line, " g%u:%.2f@%.2f(%d|%d|%d)", gen, fp, phase, before, at, after);
      poses += line;
      EXPECT_LT(std::fabs(fp - whole), 0.25) << "generation " << gen << "'s frame reads " << fp;
      EXPECT_LT(at, before) << "generation " << gen << "'s pass at " << phase << " lies nearer the turn a quarter "
                            << "frame before (pixels apart: before|at|after):" << line;
      EXPECT_LT(at, after) << "generation " << gen << "'s pass at " << phase << " lies nearer the turn a quarter "
                           << "frame after (pixels apart: before|at|after):" << line;
    }
  }
  // A flip counts as unmatched only when it is a new frame that no generation was drawn for: with the promotions,
  // no more than the frames blending took (vblanks that showed no new frame count for neither).
  const ojson end = g.ask("{\"cmd\":\"render_pass_stats\"}"), interp = g.ask("{\"cmd\":\"gl_interp\"}");
  EXPECT_LE(end.value("unmatched_flips", 0) + end.value("promotions", 0), interp.value("captures", 0))
      << end.dump() << "\n" << interp.dump();
  EXPECT_GT(interp.value("duplicates", 0), 0) << "the demo's start shows the same frame for some vblanks: " << interp.dump();
  EXPECT_GE(judged, kJudgedBursts) << "bursts that showed " << kPairsJudged << " generations, frame then pass, of "
                                   << bursts << " (planning left passes too little time):" << seen << "\n"
                                   << g.ask("{\"cmd\":\"render_pass_stats\"}").dump();
  std::printf("render passes: shown%s\n", seen.c_str());
  std::printf("render passes: frame:pose@phase(pixels apart a quarter frame before|at the phase|after)%s\n",
              poses.c_str());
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
