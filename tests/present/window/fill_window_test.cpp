// The cost of a presented frame in tovrik-game on the demo, in a 1280 x 960 X window with the OpenGL renderer at
// scale 1, read as a player's tools read it: the fill ledger of the last presented frame over the debug server
// (present_fill), the GL present ring (gl_present_ring) and the run report's copy of the ledger at the end.
#include "window/demo_window_run.h"

namespace demo_window {
namespace {

uint64_t pass_pixels(const ojson& fill, const std::string& pass) {
  uint64_t n = 0;
  for (const auto& e : fill["passes"])
    if (e.value("pass", "") == pass) n += e.value("pixels", uint64_t(0));
  return n;
}

// A default frame draws its 320 x 240 display into the window once and keeps those texels for a held frame: no other
// pass of the renderer's or presentation's, so the frame stays within the display area plus one window pass.
TEST(FillWindow, ADefaultFrameDrawsItsDisplayAreaAndOneWindowPass) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  Scratch s;
  s.settings("window_width = 1280\n");
  GameChild g = start(s, {}, 400);
  ASSERT_TRUE(g.wait_listening(30000 * slow())) << g.output;
  g.ask_until("{\"cmd\":\"frame\"}", [](const ojson& j) { return j.value("frame", 0) >= 150; }, 1200 * slow());
  // The demo reads its assets from the disc before its scene runs: frames of that time present nothing.
  g.ask_until("{\"cmd\":\"gl_present_ring\",\"n\":1}", [](const ojson& j) { return j.value("total", 0) >= 60; },
              1200 * slow());
  const ojson fill = g.ask("{\"cmd\":\"present_fill\"}");
  // The OpenGL renderer takes over from the start-up presenter within the first frames.
  ASSERT_GT(fill.value("frames", 0), 10) << fill.dump();
  EXPECT_EQ(fill["window"], ojson::array({1280, 960})) << fill.dump();
  EXPECT_EQ(fill["display"], ojson::array({320, 240})) << fill.dump();
  EXPECT_EQ(pass_pixels(fill, "compose"), 1280u * 960u) << fill.dump();
  EXPECT_EQ(pass_pixels(fill, "hold"), 320u * 240u) << fill.dump();
  EXPECT_GT(pass_pixels(fill, "guest_draw"), 0u) << "the cube is drawn: " << fill.dump();
  EXPECT_EQ(fill.value("budget", uint64_t(0)), 320u * 240u + 1280u * 960u);
  EXPECT_LE(fill.value("overhead", ~uint64_t(0)), fill.value("budget", uint64_t(0))) << fill.dump();

  // Every present of the run so far showed the VRAM surfaces' display area in the whole window.
  const ojson ring = g.ask("{\"cmd\":\"gl_present_ring\",\"n\":50}");
  ASSERT_EQ(ring["events"].size(), 50u) << ring.dump().substr(0, 400);
  uint32_t ticks = 0;
  for (const auto& e : ring["events"]) {
    EXPECT_EQ(e[2], "vram") << e.dump();
    EXPECT_EQ(e[5], ojson::array({0, 0, 1280, 960})) << e.dump();
    EXPECT_GE(e[3].get<uint32_t>(), ticks) << "present times only grow";
    ticks = e[3].get<uint32_t>();
  }

  ASSERT_TRUE(g.wait_for("tovrik: frames=400 seconds=", 180000 * slow())) << g.output;
  plat_process_wait(g.p, 30000);
  std::ifstream report(g.dir / "psx_last_run_report.json");
  ASSERT_TRUE(report.good()) << "no run report in " << g.dir;
  const ojson r = ojson::parse(report, nullptr, false);
  ASSERT_FALSE(r.is_discarded());
  ASSERT_TRUE(r.contains("present_fill")) << "the run report carries the last frame's ledger";
  EXPECT_EQ(r["present_fill"]["window"], ojson::array({1280, 960}));
  EXPECT_LE(r["present_fill"].value("overhead", ~uint64_t(0)), r["present_fill"].value("budget", uint64_t(0)));
}

}  // namespace
}  // namespace demo_window
