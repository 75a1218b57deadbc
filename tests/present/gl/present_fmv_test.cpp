// HD movie frames through the 24-bit CPU-frame present: a movie root written here (one movie of three source frames,
// an FMVHD003 index of 8 x 8 luma signatures computed by this test, flat-coloured PNG frames), a source picture shown
// on a 24-bit display at the frame's LBA, or on a 15-bit one while the host says a movie plays: once the decoders
// have its frame the window shows the HD frame fitted by its own aspect; any other 15-bit picture is shown as it is. End to end: a short clip encoded by the MDEC tests'
// encoder (the Python model, run as child processes), decoded by the MDEC at 24 bits and presented frame by frame
// shows each frame's own HD frame, PNG ones exactly and JPEG ones within 2.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cdrom_spu/mdec_device.h"
#include "gl/gl_sdl.h"
#include "hdtex/gpu_fmv_hd.h"
#include "host_fakes.h"
#include "present/present_paths.h"
#include "present/present_swap.h"
#include "present_fixture.h"
#include "support/guest_machine.h"
#include "support/test_tmp.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

// Source frame f: grey cells whose pattern moves far between neighbouring frames.
std::vector<uint32_t> source_picture(uint32_t f) {
  std::vector<uint32_t> p(320 * 240);
  for (int y = 0; y < 240; y++)
    for (int x = 0; x < 320; x++) {
      const uint32_t v = ((uint32_t(x * 8 / 320) + uint32_t(y * 6 / 240) * 3 + f * 5) % 8) * 30;
      p[size_t(y) * 320 + x] = 0xFF000000u | v << 16 | v << 8 | v;
    }
  return p;
}

// The 8 x 8 cell means of luma (77 R + 150 G + 29 B) >> 8 over the whole 320 x 240 picture.
std::vector<uint8_t> signature(const std::vector<uint32_t>& p) {
  std::vector<uint8_t> cells;
  for (int j = 0; j < 8; j++)
    for (int i = 0; i < 8; i++) {
      uint64_t sum = 0, n = 0;
      for (int y = 240 * j / 8; y < 240 * (j + 1) / 8; y++)
        for (int x = 320 * i / 8; x < 320 * (i + 1) / 8; x++, n++) {
          const uint32_t px = p[size_t(y) * 320 + x];
          sum += (77 * ((px >> 16) & 255) + 150 * ((px >> 8) & 255) + 29 * (px & 255)) >> 8;
        }
      cells.push_back(uint8_t(sum / n));
    }
  return cells;
}

void put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; i++) b->push_back(uint8_t(v >> (8 * i)));
}

bool write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool write_png_rgba(const fs::path& path, int w, int h, const std::vector<uint8_t>& rgba) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = uint32_t(w);
  img.height = uint32_t(h);
  img.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&img, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

bool write_png(const fs::path& path, int w, int h, const uint8_t rgb[3]) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = rgb[0], px[i + 1] = rgb[1], px[i + 2] = rgb[2], px[i + 3] = 255;
  return write_png_rgba(path, w, h, px);
}

const uint8_t kHd[3][3] = {{200, 30, 40}, {30, 180, 60}, {50, 60, 220}};

std::vector<uint32_t> s_window;
void before_swap() {
  int w = 0, h = 0;
  present_window_size(&w, &h);
  s_window = pres::read_colour(0, 0, 0, w, h);
}

// A 640 x 480 window for the movie root, screenshots taken before each swap, no gamma, scanlines or smoothing.
SDL_Window* open_movie_window(const fs::path& root) {
  gpu_fmv_hd_shutdown();
  setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
  SDL_Window* win = glsdl_create_hidden_window(640, 480);
  if (!win || glsdl_make_current(win, s_ctx) != 1) return nullptr;
  s_win = win;
  g_present_test_before_swap = before_swap;
  gl_renderer_set_post_gamma(1.0f);
  gl_renderer_set_scanlines(0, 0.5f);
  gl_renderer_set_fmv_chroma_smoothing(0);
  return win;
}

void close_movie_window(SDL_Window* win) {
  g_present_test_before_swap = nullptr;
  gl_renderer_note_present_depth24(0);
  gpu_fmv_hd_shutdown();
  unsetenv("PSX_FMV_HD_DIR");
  s_win = gl_test_window();
  glsdl_make_current(s_win, s_ctx);
  glsdl_destroy_window(win);
}

TEST(PresentFmv, TwentyFourBitFrameShowsItsHdFrame) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
  pres::reset_host_fakes();
  const fs::path root = tovrik_test_dir() / "fmv";
  fs::create_directories(root / "clip" / "frames");
  ASSERT_TRUE(write_file(root / "liste.txt", {'c', 'l', 'i', 'p', '\n'}));
  std::vector<uint8_t> ix = {'F', 'M', 'V', 'H', 'D', '0', '0', '3'};
  put32(&ix, 3);
  for (uint32_t v : {8u, 8u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 100u, 400u}) put32(&ix, v);
  for (uint32_t f = 0; f < 3; f++) {
    const std::vector<uint8_t> s = signature(source_picture(f));
    ix.insert(ix.end(), s.begin(), s.end());
  }
  for (uint32_t lba : {100u, 200u, 300u}) put32(&ix, lba);
  ASSERT_TRUE(write_file(root / "clip" / "index.bin", ix));
  for (int f = 0; f < 3; f++) {
    char name[32];
    snprintf(name, sizeof name, "%06d.png", f);
    ASSERT_TRUE(write_png(root / "clip" / "frames" / name, 64, 48, kHd[f]));
  }
  SDL_Window* win = open_movie_window(root);
  ASSERT_NE(win, nullptr);

  const std::vector<uint32_t> picture = source_picture(1);
  const uint32_t grey = pres::rgba(int(picture[0] >> 16 & 255), int(picture[0] >> 8 & 255), int(picture[0] & 255),
                                   255);
  gl_renderer_note_present_depth24(0);
  gl_renderer_note_present_movie(0);
  gl_renderer_present(picture.data(), 320, 240, 0, 0, 0, 1000, 1, 0, 1, 100, 250, 1);
  EXPECT_EQ(s_window[size_t(479) * 640], grey) << "15-bit: the picture itself";

  // A 24-bit display, and a 15-bit one the host says shows a movie: frame 1's HD frame replaces the picture.
  const uint32_t want = pres::rgba(kHd[1][0], kHd[1][1], kHd[1][2], 255);
  uint32_t frame = 2;
  for (const int depth24 : {1, 0}) {
    SCOPED_TRACE(depth24 ? "24-bit" : "15-bit movie");
    gpu_fmv_hd_reset_tracking();
    gl_renderer_note_present_depth24(depth24);
    gl_renderer_note_present_movie(1);
    bool shown = false;
    for (int i = 0; i < 3000 && !shown; ++i, ++frame) {
      gl_renderer_present(picture.data(), 320, 240, 0, 0, 0, 1000 + uint64_t(frame), frame, 0, 1, 100, 250, 1);
      shown = s_window[size_t(240) * 640 + 320] == want;
      if (!shown) {
        ASSERT_EQ(s_window[size_t(479) * 640], grey) << "until its HD frame is ready the picture is shown";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    EXPECT_TRUE(shown) << "frame 1's HD frame replaces the picture";
    EXPECT_EQ(s_window[0], want) << "the 4:3 HD frame fills the 4:3 window";
  }
  gl_renderer_note_present_movie(0);
  gl_renderer_note_present_depth24(0);

  close_movie_window(win);
}

// ---- The clip end to end ------------------------------------------------------------------------------------------
constexpr int kClipFrames = 12;

// Clip frame f: the source at 320 x 240 (scale 1) in flat 16 x 16 cells, whole MDEC macroblocks; the HD frame at
// 640 x 480 (scale 2) the same cells doubled, their 16 x 16 quarters a checkerboard 12 apart, so a window showing
// the decoded picture is told from one showing the HD frame. The pattern moves by five cells a frame: neighbouring
// frames are far apart in luma.
uint32_t clip_texel(int f, int x, int y, int scale) {
  const uint32_t cx = uint32_t(x / scale / 16), cy = uint32_t(y / scale / 16);
  const uint32_t v = (cx + 3 * cy + 5 * uint32_t(f)) % 8;
  const uint32_t lift = scale == 2 && ((x / 16 + y / 16) & 1) ? 12 : 0;
  const uint32_t r = 20 + v * 30 + lift, g = 230 - v * 25 + lift, b = (40 + v * 70 + cy * 9) % 240 + lift;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

std::vector<uint32_t> clip_picture(int f, int scale) {
  std::vector<uint32_t> p(size_t(320 * scale) * 240 * scale);
  for (int y = 0; y < 240 * scale; y++)
    for (int x = 0; x < 320 * scale; x++) p[size_t(y) * 320 * scale + x] = clip_texel(f, x, y, scale);
  return p;
}

// RGB bytes of 0xAARRGGBB words.
std::vector<uint8_t> rgb_bytes(const std::vector<uint32_t>& p) {
  std::vector<uint8_t> out;
  for (uint32_t px : p) out.insert(out.end(), {uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px)});
  return out;
}

// Quality 100 with full-resolution chroma, so flat 16 x 16 blocks come back within a step or two.
bool write_jpeg(const fs::path& path, int w, int h, const std::vector<uint8_t>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  for (int i = 0; i < c.num_components; i++) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t(c.next_scanline) * size_t(w) * 3;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

// Runs the MDEC tests' encoder on every source frame at once, one child each; the run-length halfwords per frame.
std::vector<std::vector<uint16_t>> encode_clip(const fs::path& dir) {
  std::vector<pid_t> kids;
  for (int f = 0; f < kClipFrames; f++) {
    const std::string in = (dir / ("src" + std::to_string(f) + ".rgb")).string();
    const std::string out = (dir / ("src" + std::to_string(f) + ".hw")).string();
    if (!write_file(in, rgb_bytes(clip_picture(f, 1)))) return {};
    const char* argv[] = {TOVRIK_PYTHON, MDEC_MODEL_PY, "encode", "320", "240", in.c_str(), out.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, TOVRIK_PYTHON, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return {};
    kids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : kids) {
    int status = 0;
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  std::vector<std::vector<uint16_t>> streams;
  for (int f = 0; ok && f < kClipFrames; f++) {
    FILE* in = std::fopen((dir / ("src" + std::to_string(f) + ".hw")).c_str(), "rb");
    if (!in) return {};
    std::vector<uint16_t> hw;
    uint16_t h;
    while (std::fread(&h, 2, 1, in) == 1) hw.push_back(h);
    std::fclose(in);
    streams.push_back(hw);
  }
  return streams;
}

// The MDEC's 24-bit picture of one frame's stream: the textbook matrix, the encoder's tables (Q[0] 2, the rest 16)
// for both kinds of block, then one decode command; macroblocks come out left to right, top to bottom.
std::vector<uint32_t> mdec_picture(const std::vector<uint16_t>& hw) {
  std::vector<uint8_t> out;
  auto drain = [&out] {
    while (!(mdec_read(0x1F801824u) & 0x80000000u)) {
      const uint32_t w = mdec_read(0x1F801820u);
      for (int i = 0; i < 4; i++) out.push_back(uint8_t(w >> (8 * i)));
    }
  };
  std::vector<uint32_t> words;
  std::vector<uint16_t> m;
  for (int u = 0; u < 8; u++)
    for (int x = 0; x < 8; x++)
      m.push_back(uint16_t(int(std::lround(32768.0 * (u ? 1.0 : std::sqrt(0.5)) * std::cos((2 * x + 1) * u * M_PI / 16)))));
  words.push_back(0x60000000u);
  for (size_t i = 0; i < m.size(); i += 2) words.push_back(m[i] | uint32_t(m[i + 1]) << 16);
  words.push_back(0x40000001u);
  for (int t = 0; t < 2; t++)
    for (int i = 0; i < 64; i += 4) words.push_back(i == 0 ? 0x10101002u : 0x10101010u);
  std::vector<uint16_t> data = hw;
  if (data.size() % 2) data.push_back(0xFE00u);
  words.push_back(0x30000000u | uint32_t(data.size() / 2));
  for (size_t i = 0; i < data.size(); i += 2) words.push_back(data[i] | uint32_t(data[i + 1]) << 16);
  for (uint32_t w : words) {
    drain();
    mdec_write(0x1F801820u, w);
  }
  drain();
  std::vector<uint32_t> p(320 * 240);
  if (out.size() != p.size() * 3) return {};
  for (size_t mb = 0; mb < 20 * 15; mb++)
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        const uint8_t* c = &out[(mb * 256 + size_t(y) * 16 + x) * 3];
        p[(mb / 20 * 16 + y) * 320 + mb % 20 * 16 + x] = 0xFF000000u | uint32_t(c[0]) << 16 | c[1] << 8 | c[2];
      }
  return p;
}

// Largest channel difference between the window (bottom-up GL rows of rgba words) and HD frame f.
int window_distance(const std::vector<uint32_t>& window, int f) {
  int worst = 0;
  for (int y = 0; y < 480; y++)
    for (int x = 0; x < 640; x++) {
      const uint32_t got = window[size_t(479 - y) * 640 + x], want = clip_texel(f, x, y, 2);
      for (int k = 0; k < 3; k++) {
        const int d = std::abs(int(got >> (8 * k) & 255) - int(want >> (16 - 8 * k) & 255));
        worst = d > worst ? d : worst;
      }
    }
  return worst;
}

TEST(PresentFmv, MdecClipShowsEachFrameOwnHdFrame) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
  pres::reset_host_fakes();
  const fs::path root = tovrik_test_dir() / "fmv_clip";
  fs::remove_all(root);
  fs::create_directories(root / "clip" / "frames");
  const std::vector<std::vector<uint16_t>> streams = encode_clip(root);
  ASSERT_EQ(streams.size(), size_t(kClipFrames)) << "the encoder ran for every frame";

  ASSERT_TRUE(write_file(root / "liste.txt", {'c', 'l', 'i', 'p', '\n'}));
  std::vector<uint8_t> ix = {'F', 'M', 'V', 'H', 'D', '0', '0', '3'};
  put32(&ix, kClipFrames);
  for (uint32_t v : {8u, 8u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 100u, 400u}) put32(&ix, v);
  for (int f = 0; f < kClipFrames; f++) {
    const std::vector<uint8_t> s = signature(clip_picture(f, 1));  // from the undecoded source
    ix.insert(ix.end(), s.begin(), s.end());
  }
  for (int f = 0; f < kClipFrames; f++) put32(&ix, 100u + 25u * uint32_t(f));
  ASSERT_TRUE(write_file(root / "clip" / "index.bin", ix));
  for (int f = 0; f < kClipFrames; f++) {
    const std::vector<uint8_t> rgb = rgb_bytes(clip_picture(f, 2));
    char name[32];
    snprintf(name, sizeof name, "%06d.%s", f, f % 2 ? "png" : "jpg");
    if (f % 2) {
      std::vector<uint8_t> rgba;
      for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
      ASSERT_TRUE(write_png_rgba(root / "clip" / "frames" / name, 640, 480, rgba));
    } else {
      ASSERT_TRUE(write_jpeg(root / "clip" / "frames" / name, 640, 480, rgb));
    }
  }

  tovrik_boot_guest_machine();
  mdec_init();
  std::vector<std::vector<uint32_t>> pictures;
  for (int f = 0; f < kClipFrames; f++) {
    pictures.push_back(mdec_picture(streams[size_t(f)]));
    ASSERT_EQ(pictures.back().size(), size_t(320 * 240)) << "frame " << f << " decoded whole";
  }

  SDL_Window* win = open_movie_window(root);
  ASSERT_NE(win, nullptr);
  gl_renderer_note_present_depth24(1);

  uint64_t cycles = 1000;
  uint32_t host_frame = 1;
  for (int f = 0; f < kClipFrames; f++) {
    const int32_t delivered = 100 + 25 * f + 10;
    int dist = 255;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (dist != 0 && !(f % 2 == 0 && dist <= 2) && std::chrono::steady_clock::now() < give_up) {
      gl_renderer_present(pictures[size_t(f)].data(), 320, 240, 0, 0, 0, cycles += 564480, host_frame++, 0, 1, 100,
                          delivered, uint32_t(f + 1));
      dist = window_distance(s_window, f);
      for (int n : {f - 1, f + 1}) {
        if (n < 0 || n >= kClipFrames) continue;
        ASSERT_GT(window_distance(s_window, n), 2) << "frame " << f << " shows " << n;
      }
      if (dist > 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (f % 2) {
      EXPECT_EQ(dist, 0) << "frame " << f << ": its PNG frame exactly";
    } else {
      EXPECT_LE(dist, 2) << "frame " << f << ": its JPEG frame within 2";
    }
  }

  close_movie_window(win);
}
}  // namespace
