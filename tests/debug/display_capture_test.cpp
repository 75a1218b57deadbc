// Pictures of the displayed frame through the real server over the real GPU front end (software renderer): the
// display ring of frames the recorder kept, the VRAM band, the screenshots and the refusals of the wide surface
// commands without a wide frame, then the video and texture-pack commands' checks without the front end;
// and the same commands against the demo running in tovrik-game.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "debug/debug_ask.h"
#include "debug/debug_frames.h"
#include "debug/debug_internal.h"
#include "debug/game_child.h"
#include "demo_pose.h"
#include "gpu/gpu.h"
#include "gpu/ws_engine.h"
#include "hdtex/gpu_hd_textures.h"
#include "host/osd.h"
#include "psx_contract.h"
#include "present/gl/png_read.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;

namespace {

// Runs `f` on this thread while the server's main thread is held (the GPU and the commands share it).
template <class F>
void with_guest(F f) {
  DebugTestServer& s = debug_test_server();
  s.pumping.store(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  f();
  s.pumping.store(true);
  s.settle();
}

void fill(uint32_t bgr, int x, int y, int w, int h) {
  gpu_write_gp0(0x02000000u | bgr);
  gpu_write_gp0(uint32_t(y) << 16 | uint32_t(x));
  gpu_write_gp0(uint32_t(h) << 16 | uint32_t(w));
}

// A display `width_ticks` dot-clock ticks wide (four a pixel in the 640 mode, eight in the 320 one), lines
// 16..256, from VRAM (0, 0).
void display(uint32_t mode, int width_ticks) {
  gpu_write_gp1(0x06000000u | uint32_t(width_ticks) << 12);
  gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
  gpu_write_gp1(0x08000000u | mode);
  gpu_write_gp1(0x05000000u);
  gpu_write_gp1(0x03000000u);
}

struct InDir {
  fs::path dir = tovrik_test_dir(), old = fs::current_path();
  InDir() { fs::current_path(dir); }
  ~InDir() { fs::current_path(old); }
};

std::vector<uint8_t> png(const fs::path& p, int* w, int* h) { return pres::decode_png(p.string(), w, h); }

}  // namespace

TEST(DisplayCaptures, RingKeepsEachFramesPictureAndTheBandIsVram) {
  InDir in;
  if (!debug_display_ring_started()) {
    EXPECT_EQ(debug_ask("{\"cmd\":\"display_ring_get\",\"frame\":0,\"path\":\"a.png\"}")["error"],
              "display ring not started");
    EXPECT_EQ(debug_ask("{\"cmd\":\"display_ring_stats\"}"),
              ojson::parse("{\"id\":0,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}"));
  }
  for (const auto& [req, err] : std::vector<std::pair<std::string, std::string>>{
           {"{\"cmd\":\"display_ring_get\",\"frame\":-1,\"path\":\"a.png\"}", "missing frame"},
           {"{\"cmd\":\"display_ring_get\",\"path\":\"a.png\"}", "missing frame"},
           {"{\"cmd\":\"display_ring_aux\",\"frame\":0}", "missing path"},
       })
    EXPECT_EQ(debug_ask(req)["error"], err) << req;

  // A 704-pixel display; the first recorded frame shows red at the top left, the 69 after it green.
  uint64_t first = 0;
  with_guest([&] {
    gpu_init();
    display(3, 2816);
    fill(0x0000FF, 0, 0, 16, 16);
    first = s_frame_count;
    debug_server_record_frame();
    fill(0x00FF00, 0, 0, 16, 16);
    fill(0xFF0000, 0, 239, 16, 1);  // the band's last row
    fill(0xFFFFFF, 0, 240, 16, 1);  // and the row below it
    for (int k = 0; k < 69; ++k) debug_server_record_frame();
  });
  const uint64_t newest = first + 69;
  const ojson st = debug_ask("{\"cmd\":\"display_ring_stats\"}");
  EXPECT_EQ(st["valid"], 64);
  EXPECT_EQ(st["oldest_frame"], newest - 63);
  EXPECT_EQ(st["newest_frame"], newest);
  EXPECT_EQ(debug_ask("{\"cmd\":\"display_ring_get\",\"frame\":" + std::to_string(newest + 64) +
                      ",\"path\":\"a.png\"}")["error"],
            "frame not in display ring");
  EXPECT_EQ(debug_ask("{\"cmd\":\"display_ring_get\",\"frame\":" + std::to_string(first) +
                      ",\"path\":\"a.png\"}")["error"],
            "frame not in display ring")
      << "overwritten by the 65th frame after it";

  const ojson got = debug_ask("{\"cmd\":\"display_ring_get\",\"frame\":" + std::to_string(newest) +
                              ",\"path\":\"ring.png\"}");
  ASSERT_EQ(got["ok"], true) << got.dump();
  EXPECT_EQ(got["width"], 640);
  EXPECT_EQ(got["height"], 240);
  EXPECT_EQ(got["depth24"], 0);
  int w = 0, h = 0;
  std::vector<uint8_t> px = png(in.dir / "ring.png", &w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 240);
  EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 3), std::vector<uint8_t>({0, 255, 0}));

  const ojson aux = debug_ask("{\"cmd\":\"display_ring_aux\",\"frame\":" + std::to_string(newest) +
                              ",\"path\":\"ring.vram\"}");
  EXPECT_EQ(aux["vram_words"], 1048576 / 2);
  ASSERT_EQ(fs::file_size(in.dir / "ring.vram"), 1048576u);
  std::ifstream raw(in.dir / "ring.vram", std::ios::binary);
  uint8_t word[2] = {};
  raw.read(reinterpret_cast<char*>(word), 2);
  EXPECT_EQ(word[0] | word[1] << 8, 0x1F << 5) << "green, as it lies in VRAM";

  const ojson band = debug_ask("{\"cmd\":\"dump_buffer\"}");
  EXPECT_EQ(band, ojson::parse("{\"id\":0,\"ok\":true,\"path\":\"psx_buffer.png\",\"y\":0}"));
  px = png(in.dir / "psx_buffer.png", &w, &h);
  ASSERT_EQ(w, 512);
  ASSERT_EQ(h, 240);
  EXPECT_EQ(std::vector<uint8_t>(px.begin() + 239 * 512 * 3, px.begin() + 239 * 512 * 3 + 3),
            std::vector<uint8_t>({0, 0, 255}))
      << "row 239 is the band's last";

  // Paths: outside the working folder refused with no file; a failed write leaves the older file.
  EXPECT_EQ(debug_ask("{\"cmd\":\"dump_buffer\",\"path\":\"../x.png\"}")["ok"], false);
  EXPECT_FALSE(fs::exists(in.dir.parent_path() / "x.png"));
  const std::string long_name(600, 'n');
  EXPECT_EQ(debug_ask("{\"cmd\":\"dump_buffer\",\"path\":\"" + long_name + "\"}")["error"], "cannot open file")
      << "a path longer than 511 characters is refused, not cut";
  EXPECT_EQ(debug_ask("{\"cmd\":\"display_ring_get\",\"frame\":" + std::to_string(newest) +
                      ",\"path\":\"nowhere/a.png\"}")["error"],
            "cannot open file");
}

TEST(DisplayCaptures, ScreenshotsOfTheDisplayedFrame) {
  InDir in;
  // 1024 pixels of an interlaced 480-line display: the shot is 640 x 480.
  with_guest([] {
    gpu_init();
    display(3 | 4 | 0x20, 4095);
    fill(0x0000FF, 0, 0, 16, 16);
  });
  const ojson shot = debug_ask("{\"cmd\":\"screenshot_file\",\"path\":\"s.png\"}");
  ASSERT_EQ(shot["ok"], true) << shot.dump();
  EXPECT_EQ(shot["width"], 640);
  EXPECT_EQ(shot["height"], 480);
  int w = 0, h = 0;
  std::vector<uint8_t> px = png(in.dir / "s.png", &w, &h);
  ASSERT_EQ(w * h, 640 * 480);
  EXPECT_EQ(std::vector<uint8_t>(px.begin(), px.begin() + 3), std::vector<uint8_t>({255, 0, 0}));
  ojson forwarded = debug_ask("{\"cmd\":\"screenshot\",\"path\":\"s.png\"}");
  EXPECT_EQ(forwarded, shot) << "without a wide compositor screenshot is screenshot_file";

  with_guest([] { display(1, 2560); });  // 320 x 240
  const ojson hires = debug_ask("{\"cmd\":\"screenshot_hires\"}");
  EXPECT_EQ(hires, ojson::parse("{\"id\":0,\"ok\":true,\"path\":\"psx_screenshot_hires.png\",\"width\":320,"
                                "\"height\":240,\"scale\":1}"));
  px = png(in.dir / "psx_screenshot_hires.png", &w, &h);
  EXPECT_EQ(w * 1000 + h, 320240);

  with_guest([] { gpu_write_gp1(0x08000000u | 1 | 0x10); });  // 24-bit
  EXPECT_EQ(debug_ask("{\"cmd\":\"screenshot_hires\"}")["error"], "24bpp scanout (unsupported)");
  with_guest([] { gpu_write_gp1(0x03000001u); });
  for (const char* cmd : {"screenshot_file", "screenshot_hires", "screenshot_wide_hires"})
    EXPECT_EQ(debug_ask(std::string("{\"cmd\":\"") + cmd + "\"}")["error"], "display disabled") << cmd;
  with_guest([] { display(1, 2560); });

  for (const auto& [req, err] : std::vector<std::pair<std::string, std::string>>{
           {"{\"cmd\":\"wide_full\",\"alpha\":1}", "no wide surface (SW backend? native-wide engaged?)"},
           // The software compositor widens only a wide game frame.
           {"{\"cmd\":\"wide_shot\"}", "native-wide not engaged (extra=0; need a wide game frame)"},
           {"{\"cmd\":\"screenshot_wide_hires\"}", "no wide surface (native-wide not engaged?)"},
           {"{\"cmd\":\"host_osd_shot\"}", "need path"},
           {"{\"cmd\":\"host_osd_shot\",\"path\":\"osd.png\"}", "no host OSD text image"},
       })
    EXPECT_EQ(debug_ask(req)["error"], err) << req;
  for (const char* f : {"psx_wide_full.png", "psx_wide.png", "psx_screenshot_wide_hires.png", "osd.png"})
    EXPECT_FALSE(fs::exists(in.dir / f)) << f;

  // A status line on screen: the text image is written at its own size.
  const uint32_t* osd = nullptr;
  int32_t ow = 0, oh = 0;
  int shown = 0;
  with_guest([&] {
    host_osd_set_status("capture");
    shown = host_osd_image(&osd, &ow, &oh);
  });
  ASSERT_EQ(shown, 1);
  const ojson o = debug_ask("{\"cmd\":\"host_osd_shot\",\"path\":\"osd.png\"}");
  with_guest([] { host_osd_set_status(nullptr); });
  EXPECT_EQ(o, ojson::parse("{\"id\":0,\"ok\":true,\"width\":" + std::to_string(ow) + ",\"height\":" +
                            std::to_string(oh) + "}"));
  png(in.dir / "osd.png", &w, &h);
  EXPECT_EQ(w * 10000 + h, ow * 10000 + oh);
}

TEST(VideoCommands, ChecksBeforeTheFrontEnd) {
  for (const auto& [req, err] : std::vector<std::pair<std::string, std::string>>{
           {"{\"cmd\":\"video_set\"}", "video_set needs internal_resolution and/or supersample"},
           {"{\"cmd\":\"video_set\",\"internal_resolution\":-1000000}",
            "video_set needs internal_resolution and/or supersample"},
           {"{\"cmd\":\"video_set\",\"internal_resolution\":0}",
            "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
           {"{\"cmd\":\"video_set\",\"internal_resolution\":8641,\"supersample\":999}",
            "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)"},
           {"{\"cmd\":\"video_set\",\"supersample\":999}", "invalid supersample (1000..4000 thousandths)"},
           {"{\"cmd\":\"video_set\",\"supersample\":4001}", "invalid supersample (1000..4000 thousandths)"},
           {"{\"cmd\":\"dynres_force\"}", "need scale (0 releases)"},
           {"{\"cmd\":\"dynres_force\",\"scale\":-1}", "need scale (0 releases)"},
           {"{\"cmd\":\"dynres_force\",\"scale\":0}", "dynamic resolution is not on"},
           {"{\"cmd\":\"dynres_check\"}", "need seq"},
           {"{\"cmd\":\"dynres_check\",\"seq\":\"2,1\"}", "runtime scale steps are not available"},
           {"{\"cmd\":\"hd_textures\",\"dump\":2}", "replacements and dump must be 0 or 1"},
           {"{\"cmd\":\"hd_textures\",\"reload\":1}", "no texture pack is configured; enable the mod and click Play"},
       })
    EXPECT_EQ(debug_ask(req)["error"], err) << req;
  const ojson ok = debug_ask("{\"cmd\":\"video_set\",\"internal_resolution\":-2}");
  EXPECT_EQ(ok["ok"], true) << ok.dump();
  EXPECT_EQ(ok["internal_resolution"], -2);
  const ojson info = debug_ask("{\"cmd\":\"video_info\"}");
  EXPECT_EQ(info["backend"], "software");
  EXPECT_EQ(info.size(), 40u);
  EXPECT_EQ(debug_ask("{\"cmd\":\"dynres\"}")["ok"], true);
  EXPECT_EQ(debug_ask("{\"cmd\":\"display_timing\"}")["ok"], true);
}

TEST(VideoCommands, TexturePackReportAndReload) {
  const fs::path pack = tovrik_test_dir() / "pack\\one";
  fs::create_directories(pack);
  char msg[512] = {};
  with_guest([&] { ASSERT_EQ(gpu_hd_textures_configure(pack.c_str(), 1, 0, msg, sizeof msg), 1) << msg; });
  const ojson rep = debug_ask("{\"cmd\":\"hd_textures\"}");
  EXPECT_EQ(rep["root"], pack.string()) << "the backslash escaped, read back as one";
  EXPECT_EQ(rep["replacements"], true);
  EXPECT_EQ(rep["replacement_backend_supported"], false);
  EXPECT_EQ(rep.size(), 25u);
  EXPECT_EQ(debug_ask("{\"cmd\":\"hd_textures\",\"reload\":1}")["ok"], true);
  const ojson off = debug_ask("{\"cmd\":\"hd_textures\",\"replacements\":0,\"dump\":0}");
  EXPECT_EQ(off["replacements"], false) << off.dump();
  with_guest([] { gpu_hd_textures_shutdown(); });
}

// The demo running in tovrik-game: its HUD in the screenshot, one vblank a frame in the timeline, every command of
// this family answering one JSON object; then, with the file size limit lowered under the child, a screenshot over
// an older file fails as "png encode failed" and leaves that file and no temporary.
TEST(DisplayCapturesDemo, ScreenshotTimelineAndEveryCommand) {
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);  // inherited: a write past the limit fails instead
  GameChild c = GameChild::demo();
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(c.wait_listening(60000)) << c.output.substr(0, 3000);
  c.ask_until("{\"cmd\":\"frame\"}", [](const ojson& j) { return j.value("frame", 0) >= 120; }, 1200);

  const ojson shot = c.ask("{\"cmd\":\"screenshot_file\",\"path\":\"shot.png\"}");
  ASSERT_EQ(shot["ok"], true) << shot.dump();
  int w = 0, h = 0;
  const std::vector<uint8_t> px = png(c.dir / "shot.png", &w, &h);
  ASSERT_EQ(w, shot["width"].get<int>());
  ASSERT_GT(h, DEMO_HUD_Y);
  const uint8_t* hud = &px[(size_t(DEMO_HUD_Y + 2) * size_t(w) + DEMO_HUD_X + 2) * 3];
  EXPECT_EQ(std::vector<int>({hud[0] >> 3, hud[1] >> 3, hud[2] >> 3}),
            std::vector<int>({DEMO_HUD_R >> 3, DEMO_HUD_G >> 3, DEMO_HUD_B >> 3}));

  const ojson tl = c.ask("{\"cmd\":\"gpu_timeline\"}");
  ASSERT_EQ(tl["truncated"], false) << tl.dump().substr(0, 400);
  // The window is the newest frame and the seven before it; the newest one's vblank may be still to come.
  const int hi = tl["frames"][1];
  std::map<int, int> vblanks;
  for (const auto& e : tl["events"]) {
    EXPECT_GE(e[2].get<int>(), hi - 7);
    if (e[3] == "vblank") ++vblanks[e[2].get<int>()];
  }
  for (int f = hi - 7; f < hi; ++f) EXPECT_EQ(vblanks[f], 1) << "frame " << f << ": " << tl.dump().substr(0, 400);
  EXPECT_LE(vblanks[hi], 1);

  for (const char* req : {
           "{\"cmd\":\"screenshot\",\"path\":\"a.png\"}", "{\"cmd\":\"screenshot_hires\",\"path\":\"b.png\"}",
           "{\"cmd\":\"host_osd_shot\",\"path\":\"c.png\"}", "{\"cmd\":\"display_ring_stats\"}",
           "{\"cmd\":\"display_ring_get\",\"frame\":100,\"path\":\"d.png\"}",
           "{\"cmd\":\"display_ring_aux\",\"frame\":100,\"path\":\"d.vram\"}", "{\"cmd\":\"dump_buffer\",\"y\":256}",
           "{\"cmd\":\"wide_full\"}", "{\"cmd\":\"screenshot_wide_hires\"}", "{\"cmd\":\"wide_shot\"}",
           "{\"cmd\":\"video_info\"}", "{\"cmd\":\"video_set\",\"supersample\":1000}", "{\"cmd\":\"display_timing\"}",
           "{\"cmd\":\"dynres\"}", "{\"cmd\":\"dynres_force\",\"scale\":0}", "{\"cmd\":\"dynres_check\",\"seq\":\"1\"}",
           "{\"cmd\":\"hd_textures\"}", "{\"cmd\":\"present_shot_seq\"}"}) {
    const ojson j = c.ask(req);
    EXPECT_TRUE(j.is_object() && j.contains("ok")) << req;
  }
  const ojson info = c.ask("{\"cmd\":\"video_info\"}");
  EXPECT_EQ(info["display_w"], shot["width"]);

  // The limit applies to files the child writes from now on; the older file is bigger than it.
  const std::string before(4096, 'o');
  std::ofstream(c.dir / "keep.png", std::ios::binary) << before;
  const struct rlimit lim = {64, 64};
  ASSERT_EQ(::prlimit(plat_process_pid(c.p), RLIMIT_FSIZE, &lim, nullptr), 0);
  EXPECT_EQ(c.ask("{\"cmd\":\"screenshot_file\",\"path\":\"keep.png\"}")["error"], "png encode failed");
  std::ifstream kept(c.dir / "keep.png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), before);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(c.dir))
    if (e.path().filename().string().find("keep") != std::string::npos) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>({"keep.png"})) << "no temporary stays";
}

// The software compositor's wide surface in native-wide 16:9 (53 extra columns a side of a 320-wide display).
TEST(DisplayCaptures, WideSurfaceShots) {
  InDir in;
  with_guest([] {
    gpu_init();
    display(1, 2560);
    psx_mod_set_world_scene_predicate(+[] { return 1; });  // a 3D world scene: drawn wide
    gpu_ws_configure(16, 9, 0, 0, 2);
    for (uint32_t w : {0xE1000400u, 0xE3000000u, 0xE4000000u | 239u << 10 | 319u, 0xE5000000u}) gpu_write_gp0(w);
    // A blue rectangle over the display: a draw, which the wide surface receives (a fill reaches VRAM only).
    for (uint32_t w : {0x60FF0000u, 0u, 240u << 16 | 320u}) gpu_write_gp0(w);
  });
  ASSERT_GT(ws_nw_extra(), 0);
  const ojson colour = debug_ask("{\"cmd\":\"wide_full\",\"path\":\"c.png\"}");
  const ojson alpha = debug_ask("{\"cmd\":\"wide_full\",\"alpha\":1,\"path\":\"a.png\"}");
  ASSERT_EQ(colour["ok"], true) << colour.dump();
  EXPECT_EQ(alpha["width"], colour["width"]);
  EXPECT_EQ(alpha["height"], colour["height"]);
  int w = 0, h = 0;
  const std::vector<uint8_t> c = png(in.dir / "c.png", &w, &h), a = png(in.dir / "a.png", &w, &h);
  ASSERT_EQ(w, colour["width"].get<int>());
  ASSERT_EQ(a.size(), c.size());
  int not_grey = 0;
  for (size_t i = 0; i < a.size(); i += 3) not_grey += a[i] != a[i + 1] || a[i] != a[i + 2];
  EXPECT_EQ(not_grey, 0);
  EXPECT_NE(a, c);

  // With the native-wide extra in force, screenshot is wide_shot: the picture wider than the display.
  const ojson wide = debug_ask("{\"cmd\":\"wide_shot\",\"path\":\"w.png\"}");
  ASSERT_EQ(wide["ok"], true) << wide.dump();
  EXPECT_EQ(wide["width"], 320 + ws_nw_extra());
  EXPECT_EQ(wide["height"], 240);
  EXPECT_EQ(debug_ask("{\"cmd\":\"screenshot\",\"path\":\"w.png\"}"), wide);
  const std::vector<uint8_t> px = png(in.dir / "w.png", &w, &h);
  const uint8_t* mid = &px[(size_t(120) * size_t(w) + size_t(w) / 2) * 3];
  EXPECT_EQ(std::vector<int>({mid[0], mid[1], mid[2]}), std::vector<int>({0, 0, 255 >> 3 << 3 | 255 >> 5}))
      << "the blue display in the middle";

  // A display band from line 312: 240 lines asked, the 512-row surface holds 200 of them.
  with_guest([] { gpu_write_gp1(0x05000000u | 312u << 10); });
  const ojson band = debug_ask("{\"cmd\":\"screenshot_wide_hires\"}");
  EXPECT_EQ(band["height"], 200) << band.dump();
  EXPECT_EQ(band["scale"], 1);
  png(in.dir / "psx_screenshot_wide_hires.png", &w, &h);
  EXPECT_EQ(h, 200);

  with_guest([] {
    gpu_ws_configure(4, 3, 0, 0, 0);
    psx_mod_set_world_scene_predicate(nullptr);
  });
}
