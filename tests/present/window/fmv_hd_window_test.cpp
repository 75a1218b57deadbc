// The demo's movie with its HD frame pack installed as a player installs one (fmv_hd/ beside the program, as the
// build writes it): in the 24-bit half of the movie every presented picture is one of the pack's frames, fitted to
// the window, and without the pack it is the emulated display with the movie centred in it. Test thread.
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/plat_process.h"
#include "window/demo_window_run.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

using namespace demo_window;

namespace {

// The demo's disc with "scene=2" on its boot line, mastered into `dir`.
std::string movie_disc(const fs::path& dir) {
  const fs::path stage = dir / "stage";
  fs::copy(fs::path(TOVRIK_DEMO_DIR) / "disc", stage, fs::copy_options::recursive);
  std::ifstream in(stage / "SYSTEM.CNF", std::ios::binary);
  std::string cnf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string boot = "cdrom:\\TVRK_000.01;1";
  cnf.insert(cnf.find(boot) + boot.size(), " scene=2");
  std::ofstream(stage / "SYSTEM.CNF", std::ios::binary | std::ios::trunc) << cnf;
  std::string log;
  const PlatRunResult r = plat_run({PYTHON3, MKDISC, stage.string(), "--out", (dir / "movie").string(), "--volume",
                                    "TOVRIK_DEMO", "--audio", TOVRIK_DEMO_MUSIC, "--mode2", "MOVIE.STR"},
                                   PlatSpawnOptions{}, [&](std::string_view l) { (log += l) += '\n'; }, nullptr, 60000);
  EXPECT_EQ(r.exit_code, 0u) << log;
  return (dir / "movie.cue").string();
}

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

Picture load(const fs::path& p) {
  Picture pic;
  int n = 0;
  if (stbi_uc* d = stbi_load(p.string().c_str(), &pic.w, &pic.h, &n, 3)) {
    pic.rgb.assign(d, d + size_t(pic.w) * pic.h * 3);
    stbi_image_free(d);
  }
  return pic;
}

// The box of a shot's pixels brighter than the black around a picture.
struct Box {
  int x0, y0, x1, y1;  // x1, y1 past the end
};
Box lit_box(const Shot& s) {
  Box b{s.w, s.h, 0, 0};
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const uint8_t* p = &s.rgb[(size_t(y) * s.w + x) * 3];
      if (p[0] + p[1] + p[2] > 24)
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
    }
  return b;
}

// PSNR of the shot's box `b` against `pic` stretched over it (nearest texel, two pixels in from the edges, where the
// window's filter blends in the border).
double psnr_over(const Shot& s, const Box& b, const Picture& pic) {
  double err = 0;
  size_t n = 0;
  for (int y = b.y0 + 2; y < b.y1 - 2; ++y)
    for (int x = b.x0 + 2; x < b.x1 - 2; ++x) {
      const int px = int((x - b.x0 + 0.5) * pic.w / (b.x1 - b.x0)), py = int((y - b.y0 + 0.5) * pic.h / (b.y1 - b.y0));
      const uint8_t* a = &s.rgb[(size_t(y) * s.w + x) * 3];
      const uint8_t* c = &pic.rgb[(size_t(py) * pic.w + px) * 3];
      for (int k = 0; k < 3; ++k, ++n) err += (double(a[k]) - c[k]) * (double(a[k]) - c[k]);
    }
  return n ? (err ? 10 * std::log10(255.0 * 255.0 * double(n) / err) : 99.0) : 0.0;
}

// The best of `pics` for the shot's box: its index and PSNR.
std::pair<int, double> best_of(const Shot& s, const Box& b, const std::vector<Picture>& pics) {
  std::pair<int, double> best{-1, 0.0};
  for (size_t i = 0; i < pics.size(); ++i) {
    const double q = psnr_over(s, b, pics[i]);
    if (q > best.second) best = {int(i), q};
  }
  return best;
}

}  // namespace

TEST(FmvHdWindow, TheInstalledPackReplacesTheMoviesPicturesInThePresent) {
  std::vector<Picture> hd, source;
  for (int f = 0; f < 60; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "MOVIE/frames/%06d.png", f);
    hd.push_back(load(fs::path(TOVRIK_DEMO_FMV_HD) / name));
    std::snprintf(name, sizeof name, "media/movie/%03d.png", f);
    source.push_back(load(fs::path(TOVRIK_DEMO_DIR) / name));
    ASSERT_EQ(hd.back().w, 640) << f;
    ASSERT_EQ(source.back().w, 160) << f;
  }
  for (const bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "pack installed" : "no pack");
    Scratch s;
    if (installed) fs::copy(TOVRIK_DEMO_FMV_HD, s.dir / "fmv_hd", fs::copy_options::recursive);
    const std::string disc = movie_disc(s.dir);
    GameChild g = start(s, {"PSX_PRESENT_SHOT_BURST=8"}, 100000, {}, disc);
    ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
    ASSERT_TRUE(g.wait_for("24-bit display", 60000 * slow())) << g.output;
    // The line is printed as the guest switches; the pictures of the 24-bit half follow a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (installed) {
      const ojson st = g.ask_until("{\"cmd\":\"fmv_hd\"}", [](const ojson& j) { return j.value("hd_frames", 0) > 0; });
      ASSERT_GT(st.value("hd_frames", 0), 0) << st.dump();
    }
    // The MDEC's decodes before and after the burst: picture k is the movie's (k + 1)th decode on its first pass.
    const int before = g.ask("{\"cmd\":\"fmv_hd\"}").value("decode_serial", -1);
    const std::vector<Shot> shots = burst(g, "movie");
    const int after = g.ask("{\"cmd\":\"fmv_hd\"}").value("decode_serial", -1);
    ASSERT_EQ(shots.size(), 8u);
    for (const Shot& shot : shots) {
      SCOPED_TRACE(shot.file.filename().string());
      const Box b = lit_box(shot);
      ASSERT_GT(b.x1 - b.x0, 16);
      ASSERT_GT(b.y1 - b.y0, 16);
      // Either way the picture keeps the movie's 5:4 shape: the HD frame's own, or the movie's rectangle on the
      // 4:3 display.
      EXPECT_NEAR(double(b.x1 - b.x0) / (b.y1 - b.y0), 1.25, 0.03);
      if (installed) {
        // The HD frame fills the window's height, pixel for pixel one of the pack's frames of the 24-bit half.
        EXPECT_GE(b.y1 - b.y0, shot.h - 2);
        const auto [frame, q] = best_of(shot, b, hd);
        EXPECT_GE(q, 30.0);
        EXPECT_GE(frame, 30);
        // The frame the guest shows, or the next one: the drive reads a slot ahead of the picture on screen, and a
        // frame matches while the sectors delivered lie in its part of the stream.
        if (before > 0) {
          EXPECT_GE(frame, before - 2);
          EXPECT_LE(frame, after);
        }
      } else {
        // The emulated display: the 160 x 128 movie in the middle of 320 x 240, the console's decoded picture.
        EXPECT_NEAR(double(b.y1 - b.y0) / shot.h, 128.0 / 240.0, 0.03);
        const auto [frame, q] = best_of(shot, b, source);
        EXPECT_GE(q, 30.0);
        EXPECT_GE(frame, 30);
      }
    }
  }
}
