// HD movie frames: a fixture root written here (movie list, FMVHD003 indexes from the test's own signature code,
// frames written with libpng and libjpeg-turbo), the root and legacy switches, the list and index rules with the
// 64-bit size mend, the stream and LBA windows, the local and global thresholds, regions and visible widths,
// sub-frame timing, the fallback to older frames while decoding, JPEG before PNG, shutdown, the debug fragment,
// decoders under load, and a bounded slice of the loaders' fuzz cases.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "fmv_hd_fuzz_one.h"
#include "hdtex/gpu_fmv_hd.h"
#include "hdtex/gpu_fmv_hd_internal.h"
#include "hdtex_fixture.h"
#include "image_fixture.h"

namespace {

namespace fs = std::filesystem;
using Pixels = std::vector<uint32_t>;

// A source picture of frame f: grey cells whose pattern moves far between neighbouring frames.
Pixels source_picture(uint32_t f, int w = 320, int h = 240) {
  Pixels p(size_t(w) * h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint32_t v = ((uint32_t(x * 8 / w) + uint32_t(y * 6 / h) * 3 + f * 5) % 8) * 30;
      p[size_t(y) * w + x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  return p;
}

Pixels brighter(const Pixels& p, uint32_t d) {
  Pixels out = p;
  for (uint32_t& px : out) {
    const uint32_t r = std::min<uint32_t>(((px >> 16) & 255) + d, 255), g = std::min<uint32_t>(((px >> 8) & 255) + d, 255),
                   b = std::min<uint32_t>((px & 255) + d, 255);
    px = 0xFF000000u | r << 16 | g << 8 | b;
  }
  return out;
}

// The index geometry of a movie and the test's own signature of a picture under it (dy 0).
struct Geometry {
  uint32_t sw = 8, sh = 8, region_w = 0, region_h = 0, ref_w = 0, ref_h = 0;
  int32_t region_x = 0, region_y = 0;
};

std::vector<uint8_t> signature_of(const Pixels& p, int width, int height, int visible, const Geometry& g) {
  const int64_t l = visible > 0 && visible < width ? visible : width;
  const int64_t rw = g.ref_w ? g.ref_w : l, rh = g.ref_h ? g.ref_h : height;
  int64_t G = g.region_w * l / rw, E = g.region_h * height / rh;
  if (G <= 0 || G >= l) G = l;
  if (E <= 0 || E >= height) E = height;
  int64_t x0 = g.region_x >= 0 ? g.region_x * l / rw : (l - G) / 2;
  if (x0 + G > l) x0 = l - G;
  const int64_t y0 = (g.region_y >= 0 ? g.region_y : (rh - int64_t(g.region_h)) / 2) * height / rh;
  std::vector<uint8_t> cells;
  for (uint32_t j = 0; j < g.sh; j++)
    for (uint32_t i = 0; i < g.sw; i++) {
      uint64_t sum = 0, n = 0;
      for (int64_t y = y0 + E * j / g.sh; y < y0 + E * (j + 1) / g.sh; y++)
        for (int64_t x = x0 + G * i / g.sw; x < x0 + G * (i + 1) / g.sw; x++, n++) {
          const uint32_t px = p[size_t(y) * width + x];
          sum += (77 * ((px >> 16) & 255) + 150 * ((px >> 8) & 255) + 29 * (px & 255)) >> 8;
        }
      cells.push_back(n ? uint8_t(sum / n) : 0);
    }
  return cells;
}

void put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back(uint8_t(v >> (8 * i)));
}

// An index: header, signatures, then (FMVHD003) the LBA table.
struct Index {
  const char* magic = "FMVHD003";
  Geometry g;
  uint32_t k = 1, rate_num = 0, rate_den = 0;
  int32_t first_lba = 100, last_lba = 400;
  std::vector<std::vector<uint8_t>> sigs;
  std::vector<uint32_t> table = {100, 200, 300};
  std::vector<uint8_t> bytes(uint32_t frames_override = 0) const {
    std::vector<uint8_t> b(magic, magic + 8);
    const bool v3 = std::strcmp(magic, "FMVHD003") == 0;
    put32(&b, frames_override ? frames_override : uint32_t(sigs.size()));
    for (uint32_t v : {g.sw, g.sh, k, rate_num, rate_den, g.region_w, g.region_h, g.ref_w, g.ref_h}) put32(&b, v);
    put32(&b, uint32_t(g.region_x));
    put32(&b, uint32_t(g.region_y));
    if (v3) put32(&b, uint32_t(first_lba)), put32(&b, uint32_t(last_lba));
    for (const auto& s : sigs) b.insert(b.end(), s.begin(), s.end());
    if (v3)
      for (uint32_t t : table) put32(&b, t);
    return b;
  }
};

// The colour of HD frame i, flat, so JPEG keeps it within a step or two.
std::array<uint8_t, 3> hd_colour(uint32_t i) { return {uint8_t(20 + i * 9), uint8_t(230 - i * 7), uint8_t(40 + (i * 37) % 150)}; }

std::vector<uint8_t> hd_rgba(uint32_t i, uint32_t w, uint32_t h) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  const auto c = hd_colour(i);
  for (size_t p = 0; p < size_t(w) * h; p++) px[p * 4] = c[0], px[p * 4 + 1] = c[1], px[p * 4 + 2] = c[2], px[p * 4 + 3] = 255;
  return px;
}

// A movie folder: the index and `hd_frames` PNG frames of 32 x 24.
void write_movie(const fs::path& dir, const Index& index, uint32_t hd_frames) {
  fs::create_directories(dir / "frames");
  imgfix::write_bytes(dir / "index.bin", index.bytes());
  for (uint32_t i = 0; i < hd_frames; i++) {
    char name[32];
    std::snprintf(name, sizeof(name), "%06u.png", i);
    ASSERT_TRUE(hdfix::write_png(dir / "frames" / name, 32, 24, hd_rgba(i, 32, 24)));
  }
}

Index default_index(uint32_t k = 1) {
  Index ix;
  ix.k = k;
  for (uint32_t f = 0; f < 3; f++) ix.sigs.push_back(signature_of(source_picture(f), 320, 240, 0, ix.g));
  return ix;
}

// The debug fragment as an object.
std::string braced(const char* fragment) { return std::string(1, '{').append(fragment).append(1, '}'); }

// Decoders of chosen frames (a mask of frame numbers below 64) wait until the test lets them go.
std::mutex s_gate_mutex;
std::condition_variable s_gate_cv;
std::atomic<uint64_t> s_gate_held{0};
void gate(int32_t, int32_t frame) {
  if (frame < 0 || frame >= 64) return;
  std::unique_lock<std::mutex> lk(s_gate_mutex);
  s_gate_cv.wait(lk, [&] { return (s_gate_held.load() >> frame & 1) == 0; });
}
void set_gate(int32_t frame, bool held) {
  std::lock_guard<std::mutex> hold(s_gate_mutex);
  if (held) s_gate_held |= uint64_t(1) << frame;
  else s_gate_held &= ~(uint64_t(1) << frame);
  s_gate_cv.notify_all();
}
void open_gates() {
  std::lock_guard<std::mutex> hold(s_gate_mutex);
  s_gate_held = 0;
  s_gate_cv.notify_all();
}

// Each test starts from a stopped module pointed at its own root.
class FmvHd : public ::testing::Test {
 protected:
  fs::path root;
  uint64_t cycle = 1000;
  uint64_t frame_count = 0;
  int32_t decode_serial = 1;
  uint64_t misses_before = 0;
  void SetUp() override {
    gpu_fmv_hd_shutdown();
    gpu_fmv_hd_stats(nullptr, nullptr, &misses_before);
    fmvhd::g_decode_test_hold = nullptr;
    root = tovrik_test_dir();
    fs::create_directories(root);
    setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
    unsetenv("PSX_FMV_HD_LEGACY");
  }
  void TearDown() override {
    open_gates();
    fmvhd::g_decode_test_hold = nullptr;
    gpu_fmv_hd_shutdown();
    unsetenv("PSX_FMV_HD_DIR");
    unsetenv("PSX_FMV_HD_LEGACY");
  }
  void list(const std::string& text) { hdfix::write_text(root / "liste.txt", text); }
  FmvHdQuery query(int32_t delivered, int32_t stream = 100) {
    FmvHdQuery q{};
    q.guest_cycle = cycle;
    q.frame_count = frame_count++;
    q.stream_lba = stream;
    q.delivered_lba = delivered;
    q.decode_serial = decode_serial;
    return q;
  }
  int look(const Pixels& p, int32_t delivered, FmvHdFrame* out, int w = 320, int h = 240, int visible = 0) {
    const FmvHdQuery q = query(delivered);
    return gpu_fmv_hd_lookup(p.data(), w, h, visible, &q, out);
  }
  // Repeats the lookup until it returns 1 (decoders catching up); false after a few seconds.
  bool look_until_ready(const Pixels& p, int32_t delivered, FmvHdFrame* out, int w = 320, int h = 240,
                        int visible = 0) {
    for (int i = 0; i < 4000; i++) {
      if (look(p, delivered, out, w, h, visible) == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  nlohmann::json debug() {
    char buf[1024];
    const int n = gpu_fmv_hd_debug_json(buf, sizeof(buf));
    EXPECT_GT(n, 0);
    EXPECT_LT(n, int(sizeof(buf)));
    return nlohmann::json::parse(braced(buf), nullptr, false);
  }
  // Misses of this test (the counters outlive shutdown).
  uint64_t misses() {
    uint64_t m = 0;
    gpu_fmv_hd_stats(nullptr, nullptr, &m);
    return m - misses_before;
  }
};

uint32_t frame_index(const FmvHdFrame& f) {
  for (uint32_t i = 0; i < 64; i++) {
    const auto c = hd_colour(i);
    if (std::abs(f.pixels[0] - c[0]) <= 2 && std::abs(f.pixels[1] - c[1]) <= 2 && std::abs(f.pixels[2] - c[2]) <= 2)
      return i;
  }
  return 999;
}

TEST_F(FmvHd, RootSwitchAndListRules) {
  // "0" is off; "00" is a root like any other.
  list("m0\n");
  write_movie(root / "m0", default_index(), 3);
  setenv("PSX_FMV_HD_DIR", "0", 1);
  FmvHdFrame out{};
  EXPECT_EQ(look(source_picture(1), 250, &out), 0);
  EXPECT_EQ(debug()["init"], 1);
  EXPECT_EQ(debug()["enabled"], 0);
  gpu_fmv_hd_shutdown();
  const fs::path cwd = fs::current_path();
  fs::create_directories(root / "cwd" / "00");
  fs::copy(root / "m0", root / "cwd" / "00" / "m0", fs::copy_options::recursive);
  fs::copy_file(root / "liste.txt", root / "cwd" / "00" / "liste.txt");
  fs::current_path(root / "cwd");
  setenv("PSX_FMV_HD_DIR", "00", 1);
  look(source_picture(1), 250, &out);
  fs::current_path(cwd);
  EXPECT_EQ(debug()["enabled"], 1);
  EXPECT_EQ(debug()["movies"], 1);
  gpu_fmv_hd_shutdown();

  // The name rules, seen by the list walk.
  const std::string text = "a\r\n\r\n#x\nb/c\nd\\e\nf:g\n.\n..\r..x\n";
  std::vector<std::string> names;
  fmvhd::walk_list(reinterpret_cast<const uint8_t*>(text.data()), text.size(), [&](const std::string& n) {
    names.push_back(n);
    return true;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "..x"}));

  // 17 valid movies: 16 kept. Filtered names are never loaded even when such a folder exists.
  setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
  std::string many = "#m0\n..\n";
  for (int i = 0; i < 17; i++) {
    const std::string name = std::string(1, 'v').append(std::to_string(i));
    write_movie(root / name, default_index(), 0);
    many.append(name).append(1, '\n');
  }
  list(many);
  look(source_picture(1), 250, &out);
  EXPECT_EQ(debug()["movies"], 16);
}

TEST_F(FmvHd, IndexRulesAndTheSizeMend) {
  const Index good = default_index();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool legacy;
    bool loads;
  };
  Index v2 = good;
  v2.magic = "FMVHD002";
  std::vector<uint8_t> short3 = good.bytes();
  short3.resize(63);
  // The mend: N = 0x40000000 and 64 x 64 cells make S and T wrap to 0 in 32 bits.
  Index huge = good;
  huge.g.sw = huge.g.sh = 64;
  huge.sigs.clear();
  huge.table.clear();
  Index flat = good, past = good, lbas = good, nk = good, zero = good;
  flat.table = {100, 200, 200};
  past.table = {100, 200, 0x40000001u};
  lbas.first_lba = 300, lbas.last_lba = 200;
  nk.k = 0x3FFFFFFF;  // 3 x K passes 0x7FFFFFDF
  zero.g.sw = 0;
  std::vector<uint8_t> truncated = good.bytes();
  truncated.pop_back();
  const Case cases[] = {
      {"v3", good.bytes(), false, true},
      {"v2 without legacy", v2.bytes(), false, false},
      {"v2 with legacy", v2.bytes(), true, true},
      {"v3 of 63 bytes", short3, true, false},
      {"wrapping sizes", huge.bytes(0x40000000u), false, false},
      {"table not increasing", flat.bytes(), false, false},
      {"table value past 2^30", past.bytes(), false, false},
      {"last LBA before first", lbas.bytes(), false, false},
      {"N x K too large", nk.bytes(), false, false},
      {"signature width 0", zero.bytes(), false, false},
      {"truncated table", truncated, false, false},
  };
  for (const Case& c : cases) {
    fmvhd::Movie m;
    uint64_t bytes = 0;
    EXPECT_EQ(fmvhd::load_index(c.bytes.data(), c.bytes.size(), c.legacy, 0, &m, &bytes), c.loads) << c.what;
  }
  fmvhd::Movie m;
  uint64_t bytes = 0;
  const std::vector<uint8_t> b = good.bytes();
  EXPECT_FALSE(fmvhd::load_index(b.data(), b.size(), false, fmvhd::kIndexBudget - 200, &m, &bytes));
  ASSERT_TRUE(fmvhd::load_index(b.data(), b.size(), false, 0, &m, &bytes));
  EXPECT_EQ(bytes, 3u * 64 + 12);
  EXPECT_EQ(m.lbas, (std::vector<uint32_t>{100, 200, 300}));

  // The legacy switch is exactly "1".
  for (const char* value : {"1", "10", "01"}) {
    gpu_fmv_hd_shutdown();
    list("m\n");
    fs::create_directories(root / "m");
    imgfix::write_bytes(root / "m" / "index.bin", v2.bytes());
    setenv("PSX_FMV_HD_LEGACY", value, 1);
    FmvHdFrame out{};
    look(source_picture(0), 0, &out);
    EXPECT_EQ(debug()["movies"], std::strcmp(value, "1") == 0 ? 1 : 0) << value;
  }
}

TEST_F(FmvHd, MatchingWindowsAndThresholds) {
  list("m0\n");
  write_movie(root / "m0", default_index(), 3);
  FmvHdFrame out{};
  const Pixels f1 = source_picture(1);
  // Outside the movie's stream: never matched.
  FmvHdQuery q = query(250, 50);
  EXPECT_EQ(gpu_fmv_hd_lookup(f1.data(), 320, 240, 0, &q, &out), 0);
  EXPECT_EQ(misses(), 1u);
  // Frame 1 at LBA 250: nothing decoded yet, then frame 1's pixels; repeated with the same serial.
  EXPECT_EQ(look(f1, 250, &out), 0);
  EXPECT_EQ(misses(), 1u);
  ASSERT_TRUE(look_until_ready(f1, 250, &out));
  EXPECT_EQ(out.width, 32);
  EXPECT_EQ(out.height, 24);
  EXPECT_EQ(std::vector<uint8_t>(out.pixels, out.pixels + 32 * 24 * 4), hd_rgba(1, 32, 24));
  const uint64_t serial = out.serial;
  ASSERT_EQ(look(f1, 250, &out), 1);
  EXPECT_EQ(out.serial, serial);
  EXPECT_EQ(debug()["cur_src"], 1);
  // At LBA 150 only frame 0 is a candidate.
  gpu_fmv_hd_reset_tracking();
  EXPECT_EQ(look(f1, 150, &out), 0);
  EXPECT_EQ(misses(), 2u);

  // Distance 14: accepted next to a current match, refused by a fresh search.
  gpu_fmv_hd_reset_tracking();
  ASSERT_EQ(look(f1, 250, &out), 1);
  const Pixels plus14 = brighter(f1, 14);
  EXPECT_EQ(look(plus14, 250, &out), 1);
  EXPECT_EQ(debug()["last_best_dist"], 14);
  gpu_fmv_hd_reset_tracking();
  EXPECT_EQ(look(plus14, 250, &out), 0);
  EXPECT_EQ(misses(), 3u);
  EXPECT_EQ(look(brighter(f1, 9), 250, &out), 1);  // within the fresh threshold
  EXPECT_EQ(debug()["last_best_dist"], 9);

  // Visible widths: 0 or not below the width take the whole width; a smaller one cuts the picture.
  gpu_fmv_hd_reset_tracking();
  EXPECT_EQ(look(f1, 250, &out, 320, 240, 400), 1);
  Pixels wide(330 * 240, 0xFFFFFFFFu);
  for (int y = 0; y < 240; y++) std::copy_n(&f1[size_t(y) * 320], 320, &wide[size_t(y) * 330]);
  gpu_fmv_hd_reset_tracking();
  EXPECT_EQ(look(wide, 250, &out, 330, 240, 320), 1);
  EXPECT_EQ(debug()["last_best_dist"], 0);
  gpu_fmv_hd_reset_tracking();
  look(wide, 250, &out, 330, 240, 0);
  EXPECT_NE(debug()["last_best_dist"], 0);  // the white columns count
}

// A streaming read delivers the next picture's sectors while one is shown: the frame on screen is the one whose
// decode was reported, from the moment its picture shows (double buffering shows it a present later), whatever
// the drive delivers meanwhile. Matched by the LBA delivered now, frame 1 would be looked for among frame 2's
// sectors and the picture of frame 1 shown as the emulated one, or frame 2 shown for it.
TEST_F(FmvHd, TheStreamWindowIsWhereThePictureOnScreenWasDecoded) {
  list("m0\n");
  write_movie(root / "m0", default_index(), 3);
  const Pixels f1 = source_picture(1), f2 = source_picture(2);
  FmvHdFrame out{};
  ASSERT_TRUE(look_until_ready(f1, 250, &out));
  EXPECT_EQ(frame_index(out), 1u);
  for (int32_t lba : {290, 320, 350}) {  // on into frame 2's sectors
    ASSERT_EQ(look(f1, lba, &out), 1) << lba;
    EXPECT_EQ(frame_index(out), 1u) << lba;
  }
  decode_serial++;  // frame 2 decoded at 360; its picture is drawn but not shown yet
  ASSERT_EQ(look(f1, 360, &out), 1);
  EXPECT_EQ(frame_index(out), 1u) << "the picture on screen is still frame 1";
  ASSERT_TRUE(look_until_ready(f2, 380, &out));
  EXPECT_EQ(frame_index(out), 2u) << "frame 2's picture, decoded at 360";
  EXPECT_EQ(misses(), 0u);
}

// A movie that loops starts its stream again in the frame that decodes its last picture: that picture came from
// the old stream's sectors and shows a present later; the new stream's first picture comes with its own decode.
TEST_F(FmvHd, TheLastPictureBeforeTheStreamStartsAgainIsTheOldStreams) {
  list("m0\n");
  write_movie(root / "m0", default_index(), 3);
  const Pixels f0 = source_picture(0), f1 = source_picture(1), f2 = source_picture(2);
  FmvHdFrame out{};
  uint64_t generation = 0;
  auto at = [&](const Pixels& p, int32_t delivered) {
    FmvHdQuery q = query(delivered);
    q.stream_generation = generation;
    return gpu_fmv_hd_lookup(p.data(), 320, 240, 0, &q, &out);
  };
  auto shows = [&](const Pixels& p, int32_t delivered, uint32_t frame) {
    for (int i = 0; i < 4000; i++) {
      if (at(p, delivered) == 1 && frame_index(out) == frame) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  ASSERT_TRUE(shows(f1, 250, 1));
  ASSERT_EQ(at(f1, 310), 1);  // the drive on into frame 2's sectors
  decode_serial++, generation++;  // frame 2 decoded, and the stream started again at the movie's first sector
  ASSERT_EQ(at(f1, 100), 1);
  EXPECT_EQ(frame_index(out), 1u) << "frame 1 still on screen";
  EXPECT_TRUE(shows(f2, 102, 2)) << "frame 2, decoded from the old stream";
  decode_serial++;  // frame 0 of the new stream
  EXPECT_TRUE(shows(f0, 108, 0)) << "the new stream's first picture";
  EXPECT_EQ(misses(), 0u);
}

TEST_F(FmvHd, CentredRegionAtTwiceTheReference) {
  Index ix;
  ix.g.region_w = 160, ix.g.region_h = 120, ix.g.ref_w = 320, ix.g.ref_h = 240, ix.g.region_x = -1, ix.g.region_y = -1;
  for (uint32_t f = 0; f < 3; f++) ix.sigs.push_back(signature_of(source_picture(f), 320, 240, 0, ix.g));
  list("m0\n");
  write_movie(root / "m0", ix, 3);
  const Pixels small = source_picture(2);
  Pixels big(640 * 480);
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) big[size_t(y) * 640 + x] = small[size_t(y / 2) * 320 + x / 2];
  FmvHdFrame out{};
  ASSERT_TRUE(look_until_ready(big, 350, &out, 640, 480));
  EXPECT_EQ(debug()["last_best_dist"], 0);
  EXPECT_EQ(debug()["last_best_frame"], 2);
  EXPECT_EQ(frame_index(out), 2u);
}

TEST_F(FmvHd, SubFramesJpegFirstAndReanchoring) {
  Index ix = default_index(4);
  ix.rate_num = 15, ix.rate_den = 1;
  list("m0\n");
  write_movie(root / "m0", ix, 12);
  // Frame 5 also as a JPEG: the JPEG is taken.
  const std::vector<uint8_t> jpeg_px = hd_rgba(40, 32, 24);
  imgfix::write_bytes(root / "m0" / "frames" / "000005.jpg", imgfix::jpeg_rgb(32, 24, jpeg_px));
  const Pixels f1 = source_picture(1);
  FmvHdFrame out{};
  const uint64_t start = cycle;
  ASSERT_TRUE(look_until_ready(f1, 250, &out));  // anchored at `start`
  for (uint64_t since : {0ull, 500000ull, 1000000ull, 2000000ull, 3000000ull}) {
    cycle = start + since;
    const double x = 15.0 * (double(since) / 33868800.0) / 1.0 * 4;
    const uint32_t sub = x >= 4 ? 3 : x > 0 ? uint32_t(x) : 0;
    const uint32_t want = sub == 1 ? 40 : 4 + sub;  // frame 5 shows the JPEG's colour
    bool seen = false;
    for (int i = 0; i < 4000 && !seen; i++) {
      seen = look(f1, 250, &out) == 1 && frame_index(out) == want;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(seen) << since << " wanted " << want << " got " << frame_index(out);
  }
  // A new decode serial re-anchors the timing at that query.
  decode_serial++;
  cycle += 2000000;
  ASSERT_EQ(look(f1, 250, &out), 1);
  EXPECT_EQ(frame_index(out), 4u);
  cycle += 2000000;
  ASSERT_EQ(look(f1, 250, &out), 1);
  EXPECT_EQ(frame_index(out), 7u);
}

TEST_F(FmvHd, OlderReadyFramesWhileTheWantedOneDecodes) {
  Index ix = default_index(4);
  list("m0\n");
  write_movie(root / "m0", ix, 12);
  fmvhd::g_decode_test_hold = &gate;
  // Frame 0 held: nothing ready at or before it gives 0, and it is no miss. Frame 8 is held for later.
  set_gate(0, true);
  set_gate(8, true);
  FmvHdFrame out{};
  const Pixels f0 = source_picture(0);
  for (int i = 0; i < 50; i++) EXPECT_EQ(look(f0, 150, &out), 0);
  EXPECT_EQ(misses(), 0u);
  // Frame 8 (source frame 2, first sub-frame) held: the newest ready one before it, frame 7.
  set_gate(0, false);
  ASSERT_TRUE(look_until_ready(f0, 150, &out));
  const Pixels f2 = source_picture(2);
  decode_serial++;  // the next picture, decoded at LBA 350
  ASSERT_TRUE(look_until_ready(f2, 350, &out));
  EXPECT_EQ(frame_index(out), 7u);
  set_gate(8, false);
  bool caught_up = false;
  for (int i = 0; i < 4000 && !caught_up; i++) {
    caught_up = look(f2, 350, &out) == 1 && frame_index(out) == 8;
    if (!caught_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(caught_up);
}

TEST_F(FmvHd, ShutdownRereadsAndDebugFragment) {
  list("m0\n");
  write_movie(root / "m0", default_index(), 3);
  FmvHdFrame out{};
  const Pixels f1 = source_picture(1);
  ASSERT_TRUE(look_until_ready(f1, 250, &out));
  look(source_picture(0), 250, &out);  // a miss
  uint64_t hd = 0, queries = 0, miss = 0;
  gpu_fmv_hd_stats(&hd, &queries, &miss);
  EXPECT_GE(hd, 1u);

  char buf[1024];
  const int n = gpu_fmv_hd_debug_json(buf, sizeof(buf));
  const nlohmann::json j = nlohmann::json::parse(braced(buf));
  const char* keys[] = {"init", "enabled", "movies", "queries", "hd_frames", "misses", "last_src", "last_best_dist",
                        "last_best_frame", "cur_src", "dy", "guest_cycle", "epoch", "stream_generation",
                        "stream_lba", "delivered_lba", "decode_serial"};
  size_t at = 0;
  for (const char* k : keys) {
    const size_t found = std::string(buf).find(std::string(1, '"').append(k).append("\":"), at);
    ASSERT_NE(found, std::string::npos) << k;
    EXPECT_TRUE(j.contains(k));
    at = found;
  }
  EXPECT_EQ(j.size(), 17u);
  EXPECT_EQ(j["last_src"], (nlohmann::json{320, 240}));
  EXPECT_EQ(j["delivered_lba"], 250);
  EXPECT_EQ(j["queries"], queries);
  char tiny[8];
  EXPECT_EQ(gpu_fmv_hd_debug_json(tiny, sizeof(tiny)), n);
  EXPECT_EQ(std::strlen(tiny), 7u);
  EXPECT_EQ(gpu_fmv_hd_debug_json(nullptr, 0), n);

  // After shutdown the list is read afresh; the counters stay.
  gpu_fmv_hd_shutdown();
  uint64_t hd2 = 0, q2 = 0, m2 = 0;
  gpu_fmv_hd_stats(&hd2, &q2, &m2);
  EXPECT_EQ(hd2, hd);
  EXPECT_EQ(q2, queries);
  EXPECT_EQ(m2, miss);
  EXPECT_EQ(debug()["init"], 0);
  write_movie(root / "m1", default_index(), 3);
  list("m0\nm1\n");
  look(f1, 250, &out);
  EXPECT_EQ(debug()["movies"], 2);
}

TEST_F(FmvHd, DecodersRequestsAndShutdownNeverTorn) {
  Index ix = default_index(12);
  list("m0\n");
  write_movie(root / "m0", ix, 36);
  FmvHdFrame out{};
  for (int round = 0; round < 4; round++) {
    for (int i = 0; i < 60; i++) {
      const uint32_t f = uint32_t(i / 20);
      cycle += 400000;
      if (look(source_picture(f), int32_t(100 + f * 100 + 50), &out) == 1) {
        ASSERT_EQ(out.width, 32);
        const uint32_t got = frame_index(out);
        EXPECT_LT(got, 36u);
      }
    }
    gpu_fmv_hd_shutdown();  // while decoders are busy
  }
}

TEST(FmvHdFuzz, LoadersSlice) {
  Index ix = default_index();
  std::vector<std::vector<uint8_t>> seeds = {ix.bytes(), std::vector<uint8_t>{'a', '\n', '#', 'b', '\r', '.', '.'}};
  uint32_t s = 12345;
  for (const auto& seed : seeds) {
    fmv_hd_fuzz_one(seed.data(), seed.size());
    for (int i = 0; i < 2000; i++) {
      std::vector<uint8_t> b = seed;
      for (int k = 0; k < 4; k++) {
        s = s * 1664525u + 1013904223u;
        if (b.empty()) break;
        b[(s >> 8) % b.size()] = uint8_t(s >> 24);
      }
      s = s * 1664525u + 1013904223u;
      if ((s >> 28) == 0) b.resize((s >> 4) % (b.size() + 1));
      fmv_hd_fuzz_one(b.data(), b.size());
    }
  }
}

}  // namespace
