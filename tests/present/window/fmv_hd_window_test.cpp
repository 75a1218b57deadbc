// The demo's movie with its HD frame pack installed as a player installs one (fmv_hd/ beside the program, as the
// build writes it): in both halves of the movie (15-bit and 24-bit) every presented picture is the pack's frame of
// the source frame the MDEC decoded for it, fitted to the window; without the pack it is the emulated display with
// the movie centred in it. Test thread.
#include <cmath>
#include <string>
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
// window's filter blends in the border), at every third pixel across and down: enough to tell the movie's frames.
double psnr_over(const Shot& s, const Box& b, const Picture& pic) {
  double err = 0;
  size_t n = 0;
  for (int y = b.y0 + 2; y < b.y1 - 2; y += 3)
    for (int x = b.x0 + 2; x < b.x1 - 2; x += 3) {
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

// The 16 x 16 cells of mean luma ((77 R + 150 G + 29 B) >> 8) of a source picture, the signature rule of the pack.
std::vector<double> cells_of(const Picture& p) {
  std::vector<double> c;
  for (int j = 0; j < 16; ++j)
    for (int i = 0; i < 16; ++i) {
      double sum = 0;
      int n = 0;
      for (int y = p.h * j / 16; y < p.h * (j + 1) / 16; ++y)
        for (int x = p.w * i / 16; x < p.w * (i + 1) / 16; ++x, ++n) {
          const uint8_t* q = &p.rgb[(size_t(y) * p.w + x) * 3];
          sum += (77 * q[0] + 150 * q[1] + 29 * q[2]) >> 8;
        }
      c.push_back(n ? double(int(sum) / n) : 0.0);
    }
  return c;
}

double mean_diff(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || a.size() != b.size()) return 1e9;
  double d = 0;
  for (size_t i = 0; i < a.size(); ++i) d += std::fabs(a[i] - b[i]);
  return d / double(a.size());
}

// A source picture as a 15-bit display shows the decoder's picture of it: each channel rounded to five bits as the
// MDEC's 15-bit output rounds it, and widened again as the display reads it (c << 3 | c >> 2).
Picture as_15bit(Picture p) {
  for (uint8_t& v : p.rgb) {
    const unsigned c = std::min(31u, ((unsigned(v) & ~3u) + 4u) >> 3);
    v = uint8_t(c << 3 | c >> 2);
  }
  return p;
}

// Where the emulated display, fitted to the shot, shows the 160 x 128 movie: in the middle of its 320 x 240.
Box movie_box(const Shot& s) {
  const double k = std::min(s.w / 320.0, s.h / 240.0);
  const int cx = s.w / 2, cy = s.h / 2, hw = int(80 * k), hh = int(64 * k);
  return {cx - hw, cy - hh, cx + hw, cy + hh};
}

// One lookup of the program's list: the host frame, the HD frame shown (-1: the emulated picture) and the cells of
// the picture the decoder made, as the lookup saw it.
struct Lookup {
  long frame = 0;
  int shown = -1;
  std::vector<double> cells;
};
std::vector<Lookup> recent_lookups(GameChild& g) {
  std::vector<Lookup> out;
  const ojson r = g.ask("{\"cmd\":\"fmv_hd\",\"recent\":1}");
  for (const auto& e : r.value("recent", ojson::array())) {
    Lookup l;
    l.frame = e[0].get<long>();
    l.shown = e[1].get<int>();
    const std::string hex = e[3].get<std::string>();
    for (size_t i = 0; i + 1 < hex.size(); i += 2) l.cells.push_back(double(std::stoi(hex.substr(i, 2), nullptr, 16)));
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace

// With the pack installed, every presented picture of the movie, in its 15-bit half and in its 24-bit half, is the
// HD frame of the very source frame the MDEC decoded for that display: each picture of a burst is told by its
// pixels, found in the program's list of recent lookups (the same run of frames), and the picture that lookup saw,
// as the decoder made it, is nearer that source frame's signature than either neighbour's. A drive reading ahead
// while a picture shows must not move the HD frame on before the picture does.
TEST(FmvHdWindow, EveryMoviePictureShowsTheHdFrameOfItsOwnDecode) {
  std::vector<Picture> hd, pictures15;
  std::vector<std::vector<double>> source, source15;
  for (int f = 0; f < 60; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "MOVIE/frames/%06d.png", f);
    hd.push_back(load(fs::path(TOVRIK_DEMO_FMV_HD) / name));
    std::snprintf(name, sizeof name, "media/movie/%03d.png", f);
    const Picture src = load(fs::path(TOVRIK_DEMO_DIR) / name);
    ASSERT_EQ(hd.back().w, 640) << f;
    ASSERT_EQ(src.w, 160) << f;
    source.push_back(cells_of(src));
    pictures15.push_back(as_15bit(src));
    source15.push_back(cells_of(pictures15.back()));
  }
  Scratch s;
  fs::copy(TOVRIK_DEMO_FMV_HD, s.dir / "fmv_hd", fs::copy_options::recursive);
  const std::string disc = movie_disc(s.dir);
  GameChild g = start(s, {"PSX_PRESENT_SHOT_BURST=24"}, 100000, {}, disc);
  ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
  ASSERT_TRUE(g.wait_for("15-bit display", 60000 * slow())) << g.output;
  // Both halves of the movie (frames 0 to 29 on a 15-bit display, 30 to 59 on a 24-bit one) until each has enough
  // judged pictures; the movie plays in a loop of four seconds.
  int judged[2] = {0, 0}, b = 0;
  std::string seen;
  for (; (judged[0] < 20 || judged[1] < 20) && b < 40 && !::testing::Test::HasFatalFailure(); ++b) {
    const std::vector<Shot> shots = burst(g, "movie" + std::to_string(b));
    const std::vector<Lookup> lookups = recent_lookups(g);
    ASSERT_EQ(shots.size(), 24u);
    std::vector<int> shown;
    for (const Shot& shot : shots) {
      const Box box = lit_box(shot);
      // The host blanks the display's first pictures after a switch to 24 bits (what they would show is the 15-bit
      // frame read as 24-bit): the emulated black picture, shown for a lookup that found nothing.
      if (box.y1 <= box.y0) {
        shown.push_back(-1);
        continue;
      }
      ASSERT_GT(box.y1 - box.y0, 16) << shot.file.filename();
      const auto [frame, q] = best_of(shot, box, hd);
      if (q < 30.0) {
        // The HD frames of a movie's first pictures are asked for when the first one is found, and the emulated
        // picture shows until the first is decoded; the movie starts again every four seconds.
        const auto [first, eq] = best_of(shot, movie_box(shot), pictures15);
        ASSERT_GE(eq, 30.0) << shot.file.filename() << ": neither one of the pack's frames (PSNR " << q
                            << ") nor the emulated movie";
        EXPECT_LT(first, 4) << shot.file.filename() << ": the emulated picture well after the movie's start";
        shown.push_back(-1);
        continue;
      }
      EXPECT_GE(box.y1 - box.y0, shot.h - 2) << shot.file.filename() << ": the HD frame fills the window's height";
      shown.push_back(frame);
    }
    // The burst's run of pictures among the lookups: one lookup a present, in order.
    size_t at = lookups.size();
    for (size_t o = 0; o + shown.size() <= lookups.size() && at == lookups.size(); ++o) {
      bool same = true;
      for (size_t i = 0; i < shown.size() && same; ++i) same = lookups[o + i].shown == shown[i];
      if (same) at = o;
    }
    std::string run;
    for (int f : shown) run += " " + std::to_string(f);
    ASSERT_LT(at, lookups.size()) << "burst " << b << " showed" << run << ", not a run of the program's lookups";
    for (size_t i = 0; i < shown.size(); ++i) {
      const Lookup& l = lookups[at + i];
      const int h = shown[i];
      if (h < 0) continue;
      ASSERT_EQ(l.cells.size(), 256u) << "frame " << l.frame;
      const auto& sources = h < 30 ? source15 : source;
      const double mine = mean_diff(l.cells, sources[h]);
      const double before = h > 0 ? mean_diff(l.cells, sources[h - 1]) : 1e9;
      const double after = h + 1 < 60 ? mean_diff(l.cells, sources[h + 1]) : 1e9;
      char line[96];
      std::snprintf(line, sizeof line, " %ld:%d(%.2f|%.2f|%.2f)", l.frame, h, before, mine, after);
      seen += line;
      EXPECT_LT(mine, before) << "frame " << l.frame << " showed HD frame " << h << " for the decode of an earlier one";
      EXPECT_LT(mine, after) << "frame " << l.frame << " showed HD frame " << h << " for the decode of a later one";
      ++judged[h < 30 ? 0 : 1];
    }
  }
  EXPECT_GE(judged[0], 20) << "pictures of the 15-bit half judged in " << b << " bursts";
  EXPECT_GE(judged[1], 20) << "pictures of the 24-bit half judged in " << b << " bursts";
  std::printf("fmv_hd: host frame:HD frame(distance of the decoded picture to the sources before|at|after)%s\n",
              seen.c_str());
}

// Without the pack the emulated display shows: the 160 x 128 movie in the middle of 320 x 240, the console's own
// decoded picture, in the 24-bit half as in the 15-bit one. Each picture is told by its half (the 15-bit one draws
// the frame count above the movie) and the movie frame it shows, and bursts are taken until both halves have shown
// eight, so the case follows the movie's own frames, not the clock: the two pictures the host blanks as the display
// switches to 24 bits come only there, between the halves.
TEST(FmvHdWindow, WithoutThePackTheEmulatedMovieShows) {
  std::vector<Picture> halves[2];  // the source frames of each half as that half shows them
  for (int f = 0; f < 60; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "media/movie/%03d.png", f);
    const Picture src = load(fs::path(TOVRIK_DEMO_DIR) / name);
    ASSERT_EQ(src.w, 160) << f;
    halves[f < 30 ? 0 : 1].push_back(f < 30 ? as_15bit(src) : src);
  }
  Scratch s;
  const std::string disc = movie_disc(s.dir);
  GameChild g = start(s, {"PSX_PRESENT_SHOT_BURST=8"}, 100000, {}, disc);
  ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
  ASSERT_TRUE(g.wait_for("15-bit display", 60000 * slow())) << g.output;
  int judged[2] = {0, 0}, b = 0;
  std::string seen;
  for (; (judged[0] < 8 || judged[1] < 8) && b < 40 && !::testing::Test::HasFatalFailure(); ++b) {
    const std::vector<Shot> shots = burst(g, "movie" + std::to_string(b));
    ASSERT_EQ(shots.size(), 8u);
    std::vector<int> frames;  // the movie frame of each picture, -1 blanked
    std::string run;
    for (const Shot& shot : shots) {
      SCOPED_TRACE(shot.file.filename().string());
      const Box lit = lit_box(shot), movie = movie_box(shot);
      if (lit.y1 <= lit.y0) {
        frames.push_back(-1);
        run += " blank";
        continue;
      }
      const int half = lit.y0 >= movie.y0 - 4 ? 1 : 0;
      auto [frame, q] = best_of(shot, movie, halves[half]);
      frame += 30 * half;
      frames.push_back(frame);
      run += ' ';
      run += std::to_string(frame);
      EXPECT_GE(q, 30.0) << "the emulated movie's frame " << frame << " (PSNR over the movie's place)";
      ++judged[half];
      if (!half) continue;
      // What the 24-bit half lights is the movie alone.
      EXPECT_NEAR(double(lit.x1 - lit.x0) / (lit.y1 - lit.y0), 1.25, 0.03) << "the movie's 5:4 rectangle";
      EXPECT_NEAR(double(lit.y1 - lit.y0) / shot.h, 128.0 / 240.0, 0.03);
    }
    seen += "\n  burst " + std::to_string(b) + ":" + run;
    // The movie's frames go on, and start again from the first after the last; a blanked picture lies between the
    // last 15-bit one and the first 24-bit one.
    for (size_t i = 0; i < frames.size(); ++i) {
      int before = -1, after = -1;
      for (size_t k = i; k-- > 0 && before < 0;) before = frames[k];
      for (size_t k = i + 1; k < frames.size() && after < 0; ++k) after = frames[k];
      const std::string at = "burst " + std::to_string(b) + " picture " + std::to_string(i) + ":" + run;
      if (frames[i] < 0) {
        EXPECT_LT(before, 30) << at << ": blanked after a 24-bit picture";
        EXPECT_TRUE(after < 0 || after >= 30) << at << ": blanked before a 15-bit picture";
      } else if (before >= 0) {
        EXPECT_TRUE(frames[i] >= before || (before >= 30 && frames[i] < 30)) << at << ": the movie went back";
      }
    }
  }
  EXPECT_GE(judged[0], 8) << "pictures of the 15-bit half in " << b << " bursts:" << seen;
  EXPECT_GE(judged[1], 8) << "pictures of the 24-bit half in " << b << " bursts:" << seen;
  std::printf("fmv without the pack: the movie frame of each picture%s\n", seen.c_str());
}
