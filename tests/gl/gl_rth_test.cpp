// The renderer on its render thread: frames recorded through GL_RT_BACKEND and replayed by GL_BACKEND against the
// same frames drawn by GL_BACKEND directly (the words and the high-resolution image must not differ), the
// recording side's mirror and record test, start and boundary rules, refused records, and the report.
// Tests whose names end in "NeverTorn" also run under ThreadSanitizer.
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <string>

#include "draw_fixture.h"
#include "gl/gl_backend.h"
#include "gl/gl_dynres.h"
#include "gl/gl_renderer.h"
#include "present/present_paths.h"
#include "gl/gl_rth.h"
#include "gl/gl_rth_fg.h"
#include "gl/gl_state.h"
#include "gl/gl_wide.h"
#include "present/dynres.h"
#include "present/fg_state.h"
#include "support/gl_fixture.h"
#include "gpu/gpu_backend.h"

struct PresentCommandPayload;

// Fakes of the two neighbours the replay calls, both on the render thread: the HD tracker's upload note (a gate
// that holds the render thread, and a look at the decoded draw classification), and presentation's replay of a
// present (which presents it records) with the count of recorded presents the report reads.
namespace {
std::atomic<int> s_gate_closed{0};
std::atomic<int> s_seen_prim{-1}, s_seen_tagged{-1}, s_seen_backdrop{-1};
std::vector<uint32_t> s_replayed;  // render thread; read after a drain
}  // namespace
extern "C" void gpu_hd_textures_track_upload(int x, int, int, int, const uint16_t*) {
  if (x == 7777) {
    s_seen_prim.store(s_rthx_prim);
    s_seen_tagged.store(s_rthx_tagged);
    s_seen_backdrop.store(s_rthx_backdrop);
  }
  while (s_gate_closed.load()) std::this_thread::yield();
}
extern "C" uint64_t s_rth_presents = 0;
// What the last replayed present was handed, and whether frame generation asked for it to be captured (read by the
// frame-generation tests, which run on the thread that presents).
const void* g_test_present_record = nullptr;
int g_test_present_capture = -1;
extern "C" void rth_present_payload(uint16_t, const PresentCommandPayload* p) {
  g_test_present_record = p;
  g_test_present_capture = s_fg_capture_real;
  uint32_t tag;
  memcpy(&tag, reinterpret_cast<const uint8_t*>(p) + 44, 4);
  s_replayed.push_back(tag);
}

namespace {
constexpr uint16_t kPage15 = 5 | (2 << 7);

class GlRenderThread : public ::testing::Test, public drw::DrawBase {
 protected:
  void SetUp() override { begin(); }
  void TearDown() override {
    gl_renderer_render_thread_stop();
    g_rth_test_ring_bytes = 0;
    gl_renderer_render_thread_measure(0);
    gr_use_table_for_tests(nullptr, 0);
    finish();
  }
  void begin() {
    start(2);
    sw_renderer_rebind_vram(coh::vram());
    gr_use_table_for_tests(&GL_BACKEND, 1);
  }
  static const GpuRenderBackend* t() { return gr_current(); }
  static RtStats stats() {
    RtStats s;
    rt_get_stats(&s);
    return s;
  }
};

// One frame of the fixture scenes: an upload, fills, a copy, the drawing-state setters and every draw kind, a
// VRAM poke and HD notes, all through the front end's current table; then wide clears and projected triangles
// into the wide surface of display buffer 0.
void scene_frame(int f) {
  std::mt19937 rng((uint32_t)f * 7919u + 3u);
  auto r = [&](int n) { return (int)(rng() % (uint32_t)n); };
  const GpuRenderBackend* b = gr_current();
  b->set_draw_area(0, 0, 1023, 511);
  b->set_draw_offset(0, 0);
  const int ux = 640 + r(64), uy = r(200), uw = 8 + r(40), uh = 4 + r(30);
  std::vector<uint16_t> px((size_t)uw * uh);
  for (auto& p : px) p = (uint16_t)rng();
  b->vram_transfer_in(ux, uy, uw, uh, px.data());
  // GL_BACKEND has no note slot: the front end notes directly then.
  if (b->hd_texture_note) {
    b->hd_texture_note(GR_HD_NOTE_UPLOAD, ux, uy, uw, uh, 0, 0);
  } else {
    hd_note_exec(GR_HD_NOTE_UPLOAD, ux, uy, uw, uh, 0, 0);
  }
  b->fill_rect(r(900), r(400), 16 + r(100), 8 + r(100), (uint16_t)rng());
  b->copy_rect(r(800), r(400), r(800), r(400), 8 + r(120), 8 + r(60));
  b->set_semi_transparency(r(2), r(4));
  b->set_mask_bits(0, 0);
  b->set_color_modulation(64 + r(128), 64 + r(128), 64 + r(128), r(2));
  b->set_texture_window(0);
  b->set_dither(r(2));
  for (int i = 0; i < 4; ++i) {
    const int x = r(900), y = r(400);
    b->draw_flat_triangle(x, y, x + 10 + r(100), y + r(80), x + r(60), y + 10 + r(90), (uint16_t)(rng() & 0x7FFF));
    b->draw_gouraud_triangle(x + 5, y, (uint16_t)rng(), x + 90, y + 20, (uint16_t)rng(), x + 30, y + 70,
                             (uint16_t)rng());
    b->draw_textured_triangle(x, y, 0, 0, x + 60, y + 5, 60, 0, x + 10, y + 60, 0, 60, 0, 480, kPage15);
    b->draw_shaded_textured_triangle(x + 3, y + 3, 0, 0, 0x808080, x + 70, y + 10, 63, 0, 0x4064C8, x + 20,
                                     y + 66, 0, 63, 0x20F020, 0, 480, kPage15, r(2));
    b->draw_flat_rect(r(1000), r(500), 1 + r(40), 1 + r(30), (uint16_t)rng());
    b->draw_textured_rect(r(900), r(450), 8 + r(50), 8 + r(50), r(32), r(32), 0, 480, kPage15);
    b->draw_textured_rect_scaled(r(900), r(450), 16 + r(50), 16 + r(50), 0, 0, 32, 32, 0, 480, kPage15);
    b->draw_line(r(1000), r(500), r(1000), r(500), (uint16_t)rng());
    b->draw_shaded_line(r(1000), r(500), (uint16_t)rng(), r(1000), r(500), (uint16_t)rng());
  }
  b->vram_write(r(1024), r(512), (uint16_t)rng());
  b->wide_set_target(0);
  b->wide_clear(0, r(400), 8 + r(100), (uint16_t)(rng() & 0x7FFF));
  b->wide_clear_margins(0, r(300), 8 + r(200), (uint16_t)(rng() & 0x7FFF), 1 + r(3));
  for (int i = 0; i < 2; ++i) {
    // Homogeneous positions (w 1..3), some beyond the left edge of the 4:3 area so they are cut.
    GlProjectedVertex v[3];
    for (int k = 0; k < 3; ++k) {
      const double w = 1.0 + r(200) / 100.0;
      v[k] = GlProjectedVertex{(r(400) - 60) * w, r(240) * w, w, (double)r(64), (double)r(64), 0.5, 0.75, 1.0};
    }
    gl_renderer_draw_projected_triangle(v, kPage15, 0, 480, r(2), r(2) ? -1 : r(4), r(2));
  }
  b->wide_disable_target();
}

struct Capture {
  std::vector<uint16_t> words;
  std::vector<uint32_t> hires, wide;
};
Capture capture() {
  Capture c;
  c.wide.resize((size_t)428 * 4 * 512 * 4);
  int ww = 0, wh = 0;
  EXPECT_GT(gr_current()->wide_dump_full(c.wide.data(), (int)c.wide.size(), &ww, &wh, 0), 0);
  c.wide.resize((size_t)ww * wh);
  c.words.resize(drw::kWords);
  EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, c.words.data()), 1);
  c.hires.resize((size_t)320 * 2 * 240 * 2);
  int w = 0, h = 0;
  EXPECT_GT(gl_renderer_read_display_hires(0, 0, 320, 240, c.hires.data(), (int)c.hires.size(), &w, &h), 0);
  return c;
}

// Frames 0..59 on wide surfaces, with scale steps 2 -> 1 at frame 20 and back at frame 40, captured every tenth
// frame and at the end; with the render thread at `frames_ahead` (0: direct).
std::vector<Capture> run(int frames_ahead) {
  EXPECT_EQ(gl_renderer_set_dynamic_resolution(1), 2);
  if (frames_ahead) {
    EXPECT_EQ(gl_renderer_render_thread_start(frames_ahead), 1);
  }
  gr_current()->wide_configure(428, 54);
  GlDynresStats d0{}, d1{};
  gl_renderer_dynres_stats(&d0);
  std::vector<Capture> caps;
  for (int f = 0; f < 60; ++f) {
    if (f == 20 || f == 40) {
      EXPECT_EQ(gl_renderer_step_internal_scale_now(f == 20 ? 1 : 2), 1) << f;
      if (frames_ahead) {
        EXPECT_EQ(rt_held(), 0) << "the step is recorded";
      }
    }
    scene_frame(f);
    if (f % 10 == 9) caps.push_back(capture());
    gl_renderer_render_thread_frame_boundary();
  }
  caps.push_back(capture());
  gl_renderer_dynres_stats(&d1);
  EXPECT_EQ(d1.steps - d0.steps, 2u);
  if (frames_ahead) {
    // A GPUREAD of a just-uploaded area after a hand-over returns the uploaded words.
    const uint16_t up[6] = {0x1234, 0x7FFF, 0x0001, 0x8000, 0x4321, 0x2468};
    gr_current()->vram_transfer_in(100, 500, 3, 2, up);
    gl_renderer_render_thread_sync("test");
    uint16_t got[6] = {};
    gr_current()->vram_transfer_out(100, 500, 3, 2, got);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], up[i]) << "word " << i;
    gl_renderer_render_thread_stop();
  }
  EXPECT_EQ(gr_current(), &GL_BACKEND);
  glb_wide_configure(0, 0);
  gl_renderer_set_dynamic_resolution(0);
  return caps;
}

TEST_F(GlRenderThread, RecordedEqualsDirectNeverTorn) {
  // Each run starts from a renderer brought up afresh (no wide surface, no earlier scale step).
  gl_test_renderer_restart(2);
  begin();
  const std::vector<Capture> direct = run(0);
  for (int ahead : {1, 8}) {
    gl_test_renderer_restart(2);
    begin();
    const std::vector<Capture> threaded = run(ahead);
    ASSERT_EQ(threaded.size(), direct.size());
    for (size_t i = 0; i < direct.size(); ++i) {
      size_t bad = 0;
      for (size_t k = 0; k < direct[i].words.size(); ++k) bad += direct[i].words[k] != threaded[i].words[k];
      EXPECT_EQ(bad, 0u) << "VRAM words, frames ahead " << ahead << ", capture " << i;
      EXPECT_TRUE(direct[i].hires == threaded[i].hires) << "hires image, frames ahead " << ahead << ", capture "
                                                        << i;
      EXPECT_TRUE(direct[i].wide == threaded[i].wide) << "wide surface, frames ahead " << ahead << ", capture " << i;
    }
  }
}

TEST_F(GlRenderThread, StartClampsAndRefuses) {
  const struct {
    int ask, want;
  } cases[] = {{0, 1}, {1, 1}, {3, 3}, {20, 8}};
  for (const auto& c : cases) {
    ASSERT_EQ(gl_renderer_render_thread_start(c.ask), 1) << c.ask;
    EXPECT_EQ(gl_renderer_render_thread_start(c.ask), 1) << "already running";
    EXPECT_EQ(stats().max_frames, c.want) << c.ask;
    EXPECT_EQ(gr_current(), &GL_RT_BACKEND);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gr_current(), &GL_BACKEND);
  }
  coh::set_display(true);
  EXPECT_EQ(gl_renderer_render_thread_start(2), 0) << "24-bit display";
  coh::set_display(false);
  g_coh_test_netplay = 1;
  EXPECT_EQ(gl_renderer_render_thread_start(2), 0) << "netplay";
  g_coh_test_netplay = 0;
  EXPECT_EQ(gl_renderer_render_thread_active(), 0);
}

TEST_F(GlRenderThread, MirrorAnswersWithoutWaiting) {
  // The recovery count lives as long as the process: earlier cases in the same run may have counted some.
  const uint64_t recoveries_before = gl_renderer_wide_triangle_recovery_count();
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  // No wide surfaces: no opcode 33, one record per operation.
  uint64_t n = stats().records;
  t()->set_draw_area(10, 20, 300, 400);
  EXPECT_EQ(stats().records, n + 1);
  int a[4] = {};
  t()->get_draw_area(&a[0], &a[1], &a[2], &a[3]);
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(a[3], 400);
  EXPECT_EQ(rt_held(), 0) << "the mirror answered";
  EXPECT_EQ(t()->scale(), 2);
  // Wide surfaces configured: the first recorded operation sends the widescreen mode first.
  n = stats().records;
  t()->wide_configure(428, 54);
  EXPECT_EQ(stats().records, n + 2);
  n = stats().records;
  t()->set_draw_offset(0, 0);
  EXPECT_EQ(stats().records, n + 1) << "the triple is sent only when it changes";
  for (int id = 0; id < 4; ++id) {
    t()->wide_set_target(id * 320);
    EXPECT_EQ(s_rthm_cur, 1) << id;
  }
  n = stats().records;
  t()->wide_set_target(999);
  EXPECT_EQ(s_rthm_cur, 0) << "no fifth surface";
  EXPECT_EQ(stats().records, n + 1) << "still recorded";
  t()->wide_set_target(320);
  EXPECT_EQ(s_rthm_cur, 1);
  t()->wide_disable_target();
  EXPECT_EQ(s_rthm_cur, 0);
  t()->wide_configure(0, 0);
  EXPECT_EQ(s_rthm_wide_w, 0);
  EXPECT_EQ(rt_held(), 0);
  // The recovery note is recorded; its count is read after a hand-over (no wide target is current: none counted).
  n = stats().records;
  gl_renderer_note_wide_triangle_recovery(1);
  EXPECT_EQ(stats().records, n + 1);
  EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), recoveries_before);
  EXPECT_EQ(rt_held(), 1);
}

TEST_F(GlRenderThread, HandOversAndBoundaries) {
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  // An HD switch while an upload is open waits for it; the upload's close switches without another acquire.
  t()->vram_upload_open(1);
  EXPECT_EQ(rt_held(), 0) << "not HD-native yet";
  gl_renderer_set_hd_texture_mode(1);
  EXPECT_EQ(s_hd_authority_pending, 1);
  EXPECT_EQ(s_hd_native_authority, 0);
  const uint64_t acq = stats().acquires;
  t()->vram_upload_open(0);
  EXPECT_EQ(s_hd_native_authority, 1);
  EXPECT_EQ(stats().acquires, acq);
  gl_renderer_set_hd_texture_mode(0);  // an entry: acquires
  EXPECT_EQ(rt_held(), 1);
  gl_renderer_render_thread_frame_boundary();
  EXPECT_EQ(rt_held(), 0) << "released at the boundary";

  // The display turns 24-bit: the next operation acquires ("depth24"); held while it lasts.
  coh::set_display(true);
  t()->fill_rect(0, 0, 8, 8, 0x1F);
  EXPECT_EQ(rt_held(), 1);
  RtAcquireEvent ev;
  ASSERT_EQ(rt_acquire_events(&ev, 1), 1);
  EXPECT_STREQ(ev.reason, "depth24");
  gl_renderer_render_thread_frame_boundary();
  EXPECT_EQ(rt_held(), 1) << "still 24-bit";
  coh::set_display(false);
  t()->fill_rect(0, 0, 8, 8, 0x1F);  // the first draw after the movie ends the 24-bit upload skip
  coh::at(500, 300) = 0x2222;       // a direct write into the emulation side's copy
  gl_renderer_render_thread_frame_boundary();
  EXPECT_EQ(rt_held(), 0);
  EXPECT_EQ(s_vram, s_rth_vram_priv);
  EXPECT_EQ(s_rth_vram_priv[300 * 1024 + 500], 0x2222) << "the whole VRAM copied at the release";

  // Measurement and frame generation off: boundaries write only frame-end markers.
  gl_renderer_render_thread_measure(0);
  rt_drain();
  uint64_t n = stats().records;
  gl_renderer_render_thread_frame_boundary();
  gl_renderer_render_thread_frame_boundary();
  EXPECT_EQ(stats().records, n) << "no opcode 37";
  gl_renderer_render_thread_measure(1);
  n = stats().records;
  t()->fill_rect(0, 0, 8, 8, 0x1F);
  gl_renderer_render_thread_frame_boundary();
  EXPECT_EQ(stats().records, n + 2);
  rt_drain();
  RtFrameCosts c0{}, c1{};
  gl_renderer_render_thread_costs(&c0);
  // A frame with an acquire inside is dropped, never counted.
  t()->fill_rect(0, 0, 8, 8, 0x1F);
  gl_renderer_render_thread_sync("inside");
  gl_renderer_render_thread_frame_boundary();
  // Later frames are counted (GPU results are read one or more frames late).
  for (int i = 0; i < 200 && c1.frames == c0.frames; ++i) {
    t()->fill_rect(0, 0, 8, 8, 0x1F);
    gl_renderer_render_thread_frame_boundary();
    rt_drain();
    gl_renderer_render_thread_costs(&c1);
  }
  EXPECT_EQ(c1.dropped, c0.dropped + 1);
  EXPECT_GT(c1.frames, c0.frames);
  EXPECT_GE(c1.cost_ns, c1.cpu_ns);
  gl_renderer_render_thread_stop();

  // Without GPU timing: no GPU frames, and the cost is the CPU time.
  setenv("PSX_DYNRES_GPU_TIMER", "0", 1);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  gl_renderer_render_thread_costs(&c0);
  for (int i = 0; i < 5; ++i) {
    t()->fill_rect(0, 0, 8, 8, 0x1F);
    gl_renderer_render_thread_frame_boundary();
  }
  rt_drain();
  gl_renderer_render_thread_costs(&c1);
  unsetenv("PSX_DYNRES_GPU_TIMER");
  EXPECT_EQ(c1.frames, c0.frames + 5);
  EXPECT_EQ(c1.gpu_frames, c0.gpu_frames);
  EXPECT_EQ(c1.cost_ns - c0.cost_ns, c1.cpu_ns - c0.cpu_ns);
  gl_renderer_render_thread_costs(nullptr);

  // The render-thread cost controller's sample: a baseline first, then what the frames since cost; measurement
  // switched off in between gives a baseline again.
  DynrtSample d{};
  gl_renderer_dynrt_costs(&d);
  EXPECT_EQ(d.measured, 0) << "the first sample is a baseline";
  gl_renderer_render_thread_costs(&c0);
  for (int i = 0; i < 3; ++i) {
    t()->fill_rect(0, 0, 8, 8, 0x1F);
    gl_renderer_render_thread_frame_boundary();
  }
  rt_drain();
  gl_renderer_render_thread_costs(&c1);
  gl_renderer_dynrt_costs(&d);
  EXPECT_EQ(d.measured, 3);
  EXPECT_DOUBLE_EQ(d.cost, double(c1.cost_ns - c0.cost_ns) * 1e-9);
  EXPECT_GT(d.cost, 0.0);
  EXPECT_EQ(d.generation, 0.0) << "no frame generation";
  EXPECT_GE(d.backpressure, 0.0);
  EXPECT_EQ(d.budget, 0.0) << "the caller's";
  gl_renderer_render_thread_measure(0);
  t()->fill_rect(0, 0, 8, 8, 0x1F);
  gl_renderer_render_thread_frame_boundary();
  rt_drain();
  gl_renderer_dynrt_costs(&d);
  EXPECT_EQ(d.measured, 0) << "measurement was off";
  EXPECT_EQ(gl_renderer_render_thread_measure(1), 1) << "and is on again";
  gl_renderer_dynrt_costs(nullptr);
}

void record_note(uint16_t sub, int x) {
  uint8_t* p = rt_cmd_begin(kRthHdNote, sub, 28);
  ASSERT_NE(p, nullptr);
  const int32_t w[7] = {1, x, 0, 1, 1, 0, 0};
  memcpy(p, w, sizeof w);
  rt_cmd_commit();
}

TEST_F(GlRenderThread, ReplayDecodesSubBitsAndSkipsStalePresentsNeverTorn) {
  ASSERT_EQ(gl_renderer_render_thread_start(8), 1);
  record_note(7, 7777);
  rt_drain();
  EXPECT_EQ(s_seen_prim.load(), 1);
  EXPECT_EQ(s_seen_tagged.load(), 1);
  EXPECT_EQ(s_seen_backdrop.load(), 1);
  EXPECT_EQ(s_rthx_prim, 0) << "cleared after the record";

  // The render thread held back while six frames, each with a present, are queued: when it runs it is behind,
  // and drops every second present (never two in a row) until it has caught up.
  s_replayed.clear();
  const uint64_t stale0 = s_rth_presents_stale;
  s_gate_closed.store(1);
  record_note(0, 0);
  for (uint32_t i = 1; i <= 6; ++i) {
    uint8_t* p = rt_cmd_begin(kRthPresentVram, 0, 80);
    ASSERT_NE(p, nullptr);
    memcpy(p + 44, &i, 4);
    rt_cmd_commit();
    rt_frame_end();
  }
  s_gate_closed.store(0);
  rt_drain();
  EXPECT_EQ(s_replayed, (std::vector<uint32_t>{2, 4, 5, 6}));
  EXPECT_EQ(s_rth_presents_stale - stale0, 2u);
  // Unknown opcodes are ignored.
  for (uint16_t op : {uint16_t(35), uint16_t(43), uint16_t(900)}) {
    ASSERT_NE(rt_cmd_begin(op, 0, 4), nullptr);
    rt_cmd_commit();
  }
  rt_drain();
  EXPECT_EQ(rt_held(), 0);
}

TEST_F(GlRenderThread, OversizeUploadRunsDirectly) {
  g_rth_test_ring_bytes = 1u << 20;
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  std::vector<uint16_t> px((size_t)1024 * 512);
  for (size_t i = 0; i < px.size(); ++i) px[i] = coh::pattern((int)i + 5);
  t()->vram_transfer_in(0, 0, 1024, 512, px.data());
  RtAcquireEvent ev;
  ASSERT_EQ(rt_acquire_events(&ev, 1), 1);
  EXPECT_STREQ(ev.reason, "oversize_upload");
  EXPECT_EQ(stats().oversize, 1u);
  std::vector<uint16_t> got(px.size());
  t()->vram_transfer_out(0, 0, 1024, 512, got.data());
  EXPECT_TRUE(got == px);
}

TEST_F(GlRenderThread, ReportKeysInOrder) {
  gl_renderer_render_thread_stop();
  char buf[4096];
  // Before any acquire of a running thread the list is empty.
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  const int n = gl_renderer_render_thread_json(buf, sizeof buf);
  ASSERT_GT(n, 0);
  const std::string s(buf, (size_t)n);
  const char* keys[] = {"\"active\":1", "\"held\":", "\"max_frames\":2", "\"records\":", "\"bytes\":",
                        "\"frames_produced\":", "\"frames_consumed\":", "\"presents\":", "\"presents_stale\":",
                        "\"acquires\":", "\"releases\":", "\"oversize\":", "\"backpressure_waits\":",
                        "\"backpressure_ms\":", "\"ring_full_waits\":", "\"ring_full_ms\":", "\"acquire_ms\":",
                        "\"render_busy_ms\":", "\"render_idle_ms\":", "\"ring_high_water\":", "\"recent_acquires\":[",
                        "\"present_thread\":{\"active\":0,\"slots\":", "\"queued_high\":"};
  size_t at = 0;
  for (const char* k : keys) {
    const size_t p = s.find(k, at);
    ASSERT_NE(p, std::string::npos) << k << " in " << s;
    at = p;
  }
  if (stats().acquires == 0) {
    EXPECT_NE(s.find("\"recent_acquires\":[],\"present_thread\""), std::string::npos) << s;
  }
  gl_renderer_render_thread_sync("reported");
  const int m = gl_renderer_render_thread_json(buf, sizeof buf);
  EXPECT_NE(std::string(buf, (size_t)m).find("\"reason\":\"reported\"}"), std::string::npos);
  // A short buffer: stops appending, returns the length reached.
  char small[40];
  const int k = gl_renderer_render_thread_json(small, sizeof small);
  EXPECT_GE(k, (int)sizeof small);
  EXPECT_LT(k, m);
}
}  // namespace

namespace {
// A present record of the VRAM display area x, y, w x h (argument words at byte 44).
void record_present_vram(int x, int y, int w, int h) {
  uint8_t* p = rt_cmd_begin(kRthPresentVram, 0, 80);
  ASSERT_NE(p, nullptr);
  memset(p, 0, 80);
  const uint32_t a[6] = {(uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)h, 0, 0};
  memcpy(p + 44, a, sizeof a);
  const uint32_t count = 6;
  memcpy(p + 76, &count, 4);
  rt_cmd_commit();
}

TEST_F(GlRenderThread, FrameGenerationCapturesFramesAndSeesRepeatsNeverTorn) {
  s_replayed.clear();
  s_fg_broken = 0;
  const uint64_t dups0 = s_fg_dups, flips0 = s_fg_flips, logged0 = s_fg_captured, stale0 = s_rth_presents_stale;
  s_fg_on = 1;  // before the render thread exists: it reads the switch while it replays
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  // Frame 1 registers display buffer (0,0 320x240); frame 2 draws into it, frame 3 shows it twice.
  record_present_vram(0, 0, 320, 240);
  gl_renderer_render_thread_frame_boundary();
  t()->set_draw_area(0, 0, 319, 239);
  t()->fill_rect(0, 0, 16, 16, 0x1F);
  t()->draw_flat_triangle(1, 1, 30, 2, 5, 40, 0x7C00);
  record_present_vram(320, 0, 320, 240);  // another buffer: the list for buffer 0 goes on
  gl_renderer_render_thread_frame_boundary();
  record_present_vram(0, 0, 320, 240);  // a new real frame of buffer 0: its list completes
  record_present_vram(0, 0, 320, 240);  // a repeat, nothing pending: shown by the plain rule
  gl_renderer_render_thread_frame_boundary();  // opcode 37 closes the window; it is not captured
  rt_drain();
  EXPECT_EQ(s_fg_dups, dups0 + 1);
  EXPECT_EQ(s_fg_flips, flips0 + 3);
  EXPECT_EQ(s_replayed.size() + (s_rth_presents_stale - stale0), 4u) << "without a plan: the plain rule";
  ASSERT_GE(s_fg_newer, 0);
  const GlFgList& done = s_fg_l[s_fg_newer];
  EXPECT_EQ(done.complete, 1);
  EXPECT_EQ(done.disp_w, 320);
  EXPECT_GE(s_fg_captured - logged0, 3u) << "area, fill and triangle at least";
  // A hand-over on the render thread spoils the history; the next present forgets the other lists.
  gl_renderer_render_thread_sync("fg_test");
  EXPECT_EQ(s_fg_broken, 1);
  record_present_vram(0, 8, 320, 240);
  gl_renderer_render_thread_frame_boundary();
  rt_drain();
  EXPECT_EQ(s_fg_broken, 0);
  EXPECT_EQ(s_fg_partial, 1);
  for (int i = 0; i < 4; ++i)
    if (i != s_fg_cur) EXPECT_EQ(s_fg_l[i].complete, 0) << i;
  // The guest frame pace: a boundary far more than two guest frames after the last one is late.
  s_fg_late_flag.store(0);
  gl_renderer_render_thread_frame_boundary();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // beyond the tolerance whatever the phase
  gl_renderer_render_thread_frame_boundary();
  EXPECT_EQ(s_fg_late_flag.load(), 1);
  gl_renderer_render_thread_stop();
  s_fg_on = 0;
  s_fg_late_flag.store(0);
}

TEST_F(GlRenderThread, PresentTraceReadersKeepTheLast4096) {
  using pres::s_pres_ring;
  using pres::s_pres_seq;
  const uint64_t seq0 = s_pres_seq;
  s_pres_seq = 5000;
  for (uint64_t i = 5000 - 4096; i < 5000; ++i) s_pres_ring[i % kPresentRingSize].frame = (uint32_t)i;
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  EXPECT_EQ(gl_renderer_pres_total(), 5000u);
  RtAcquireEvent ev;
  ASSERT_EQ(rt_acquire_events(&ev, 1), 1);
  EXPECT_STREQ(ev.reason, "pres_total") << "read with the context taken back";
  PresentRecord r{};
  const struct {
    uint64_t index;
    int ok;
  } cases[] = {{5000 - 4096, 1}, {4999, 1}, {5000 - 4097, 0}, {5000, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(gl_renderer_pres_get(c.index, &r), c.ok) << c.index;
    if (c.ok) {
      EXPECT_EQ(r.frame, (uint32_t)c.index);
    }
  }
  EXPECT_EQ(gl_renderer_pres_get(4999, nullptr), 0);
  s_pres_seq = seq0;
}
}  // namespace


namespace {
// Records a dynamic-resolution step as dyn_record_step does, with the display given here.
void record_step(int scale, int x, int y, int w, int h) {
  uint8_t* p = rt_cmd_begin(kRthDynStep, 0, 24);
  ASSERT_NE(p, nullptr);
  const int32_t v[6] = {scale, 0, x, y, w, h};
  memcpy(p, v, sizeof v);
  rt_cmd_commit();
}

TEST_F(GlRenderThread, ScaleStepsCarryTheRecordedDisplay) {
  ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 2);
  ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
  // The front end shows 320 x 240 at (0, 0); the drawing area lies beside it.
  t()->set_draw_area(512, 0, 831, 239);
  GlDynresStats d{};
  record_step(1, 0, 0, 320, 240);
  rt_drain();
  gl_renderer_dynres_stats(&d);
  EXPECT_EQ(d.carried_rects, 2) << "the display and the drawing area";
  // Recorded while the display was at (512, 0): the drawing area lies inside it, whatever the front end shows now.
  record_step(2, 512, 0, 320, 240);
  rt_drain();
  gl_renderer_dynres_stats(&d);
  EXPECT_EQ(d.to_scale, 2);
  EXPECT_EQ(d.carried_rects, 1) << "the display of the record";
  EXPECT_EQ(rt_held(), 0);

  // A 24-bit display: a step now takes the context and applies here; a request only sets the pending scale.
  coh::set_display(true);
  EXPECT_EQ(gl_renderer_step_internal_scale_now(1), 1);
  EXPECT_EQ(rt_held(), 1);
  EXPECT_EQ(s_hr_scale, 1);
  coh::set_display(false);
  gl_renderer_render_thread_frame_boundary();
  ASSERT_EQ(rt_held(), 0);
  coh::set_display(true);
  EXPECT_EQ(gl_renderer_request_internal_scale(2), 1);
  RtAcquireEvent ev;
  ASSERT_EQ(rt_acquire_events(&ev, 1), 1);
  EXPECT_STREQ(ev.reason, "depth24");
  EXPECT_EQ(s_dyn_pending, 2);
  EXPECT_EQ(s_hr_scale, 1);
  coh::set_display(false);
  gl_renderer_render_thread_stop();
  s_dyn_pending = 0;
  gl_renderer_set_dynamic_resolution(0);
  gl_test_renderer_restart(2);
}
}  // namespace
