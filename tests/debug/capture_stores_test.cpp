// The two capture stores a capture mark freezes: the present image ring (thumbnails of presented frames, pushed
// here in process, written out as PNG by sequence) and the GPU timeline (notes from many threads at once, the
// window the command lists, the mark and its release), and a bare-metal program whose GPU events the timeline
// holds with the values it wrote (EXE mode over TCP).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "debug/debug_ask.h"
#include "debug/game_child.h"
#include "debug/gpu_timeline.h"
#include "present/gl/png_read.h"
#include "support/mips_asm.h"
#include "support/test_tmp.h"

namespace fs = std::filesystem;
using ojson = nlohmann::ordered_json;
using namespace mips;

namespace {

// The box filter as the ring's producer interface describes it, over an ARGB image, as RGB565.
std::vector<uint16_t> box_model(const std::vector<uint32_t>& px, int w, int h, int tw) {
  std::vector<uint16_t> out;
  for (int i = 0; i < 120; ++i) {
    const int r0 = h * i / 120, r1 = std::min(h, std::max(r0 + 1, h * (i + 1) / 120));
    for (int j = 0; j < tw; ++j) {
      const int c0 = w * j / tw, c1 = std::min(w, std::max(c0 + 1, w * (j + 1) / tw));
      unsigned r = 0, g = 0, b = 0, n = 0;
      for (int y = r0; y < r1; ++y)
        for (int x = c0; x < c1; ++x, ++n) {
          r += px[y * w + x] >> 16 & 255;
          g += px[y * w + x] >> 8 & 255;
          b += px[y * w + x] & 255;
        }
      out.push_back(uint16_t((r / n >> 3) << 11 | (g / n >> 2) << 5 | (b / n >> 3)));
    }
  }
  return out;
}

}  // namespace

TEST(PresentImageRing, ThumbnailsPushedReadBackAsTheirPixels) {
  for (const auto& [w, h, want] : {std::tuple{320, 240, 160}, {1, 1000, 1}, {10000, 100, 720}, {0, 240, 0}})
    EXPECT_EQ(present_image_ring_thumb_w(w, h), want) << w << "x" << h;

  // A gradient 640x480 frame, then 600 more small pushes so the first slot is overwritten.
  std::vector<uint32_t> grad(640 * 480);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) grad[y * 640 + x] = 0xFF000000u | uint32_t(x * 255 / 639) << 16 | uint32_t(y * 255 / 479) << 8 | 0x40;
  present_image_ring_push_argb(7, grad.data(), 640, 480, 640);
  uint32_t oseq = 0, nseq = 0;
  present_image_ring_sequence_span(&oseq, &nseq);
  const uint32_t grad_seq = nseq;
  ASSERT_GT(grad_seq, 0u) << "the ring accepts pushes";

  // By sequence: the PNG holds the thumbnail's pixels expanded, without low bits replicated.
  const fs::path dir = tovrik_test_dir();
  const fs::path cwd = fs::current_path();
  fs::current_path(dir);
  const ojson got = debug_ask("{\"cmd\":\"present_image_ring_get\",\"sequence\":" + std::to_string(grad_seq) +
                              ",\"path\":\"thumb.png\"}");
  // Refusals write nothing: not the file named, nor the one a path cut to 511 characters would name.
  std::string dots;
  for (int i = 0; i < 252; ++i) dots += "./";
  struct Refusal {
    const char* name;
    std::string keys, error;
    fs::path unwritten;
  };
  const Refusal refusals[] = {
      {"no path", "\"frame\":7", "need frame or sequence and path", {}},
      {"outside the working folder", "\"frame\":7,\"path\":\"../x.png\"",
       "path outside the working folder (--debug-any-path allows it)", dir.parent_path() / "x.png"},
      {"longer than 511 characters", "\"frame\":7,\"path\":\"" + dots + "cut.png-long.png\"", "png write failed",
       dir / "cut.png"},
  };
  for (const Refusal& r : refusals) {
    const ojson reply = debug_ask("{\"cmd\":\"present_image_ring_get\"," + r.keys + "}");
    EXPECT_EQ(reply.value("error", ""), r.error) << r.name << ": " << reply.dump();
    if (!r.unwritten.empty()) EXPECT_FALSE(fs::exists(r.unwritten)) << r.name;
  }
  EXPECT_EQ(debug_ask("{\"cmd\":\"present_image_ring_get\",\"frame\":7,\"path\":\"" + dots + "cut.png\"}")["ok"],
            true)
      << "511 characters are taken";
  EXPECT_TRUE(fs::exists(dir / "cut.png"));
  fs::current_path(cwd);
  ASSERT_EQ(got["ok"], true) << got.dump();
  EXPECT_EQ(got["frame"], 7);
  EXPECT_EQ(got["width"], 160);
  EXPECT_EQ(got["height"], 120);
  int pw = 0, ph = 0;
  const std::vector<uint8_t> png = pres::decode_png((dir / "thumb.png").string(), &pw, &ph);
  ASSERT_EQ(pw, 160);
  ASSERT_EQ(ph, 120);
  const std::vector<uint16_t> model = box_model(grad, 640, 480, 160);
  int wrong = 0;
  for (size_t i = 0; i < model.size(); ++i) {
    const uint16_t p = model[i];
    wrong += png[i * 3] != ((p >> 8) & 0xF8) || png[i * 3 + 1] != ((p >> 3) & 0xFC) || png[i * 3 + 2] != ((p << 3) & 0xF8);
  }
  EXPECT_EQ(wrong, 0);

  std::vector<uint8_t> small(4 * 4 * 120, 0x80);
  for (int k = 0; k < 600; ++k) present_image_ring_push(uint32_t(100 + k), small.data(), 4, 16, k & 1);
  present_image_ring_sequence_span(&oseq, &nseq);
  EXPECT_EQ(nseq - oseq, 599u);
  EXPECT_EQ(oseq, grad_seq + 1) << "the 601st push overwrote the oldest";
  const ojson st = debug_ask("{\"cmd\":\"present_image_ring_stats\"}");
  EXPECT_EQ(st["count"], 600);
  EXPECT_EQ(st["oldest"], 100);
  EXPECT_EQ(st["newest"], 699);
  EXPECT_EQ(st["capacity"], 600);
  EXPECT_EQ(debug_ask("{\"cmd\":\"present_image_ring_get\",\"sequence\":" + std::to_string(grad_seq) +
                      ",\"path\":\"x.png\"}")["error"],
            "image not in presented-image ring");
}

TEST(GpuTimeline, NotesFromEightThreadsNeverTorn) {
  const uint64_t before = gpu_timeline_total();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 4000; ++i) gpu_timeline_note(9, t, i);
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(gpu_timeline_total(), before + 32000);
  std::set<std::pair<uint32_t, uint32_t>> seen;
  for (uint64_t s = before; s < before + 32000; ++s) {
    GpuTimelineEvent e{};
    ASSERT_TRUE(gpu_timeline_get(s, &e));
    EXPECT_EQ(e.kind, 9);
    seen.insert({e.a, e.b});
  }
  EXPECT_EQ(seen.size(), 32000u) << "each thread's every note is held exactly once";
}

TEST(GpuTimeline, WindowsMarkAndRelease) {
  // More notes than the ring holds: every event left is one of these.
  for (int i = 0; i < 33000; ++i) gpu_timeline_note(1, 0, 0);
  const ojson all = debug_ask("{\"cmd\":\"gpu_timeline\",\"from\":0,\"to\":2000000000}");
  EXPECT_EQ(all["truncated"], true);
  EXPECT_EQ(all["events"].size(), 4096u);
  EXPECT_EQ(all["events"][0].size(), 6u);
  EXPECT_EQ(all["events"][0][3], "vblank");
  EXPECT_EQ(debug_ask("{\"cmd\":\"gpu_timeline\",\"from\":9,\"to\":3}")["error"], "to < from");
  const ojson to5 = debug_ask("{\"cmd\":\"gpu_timeline\",\"to\":5}");
  for (const auto& e : to5["events"]) EXPECT_LE(e[2].get<int>(), 5);

  EXPECT_EQ(debug_ask("{\"cmd\":\"capture_mark\",\"op\":\"Mark\"}")["error"], "op must be status|mark|release");
  const uint64_t count0 = debug_ask("{\"cmd\":\"capture_mark\"}")["count"].get<uint64_t>();
  debug_ask("{\"cmd\":\"capture_mark\",\"op\":\"mark\"}");
  const ojson twice = debug_ask("{\"cmd\":\"capture_mark\",\"op\":\"mark\"}");
  EXPECT_EQ(twice["count"].get<uint64_t>(), count0 + 1) << "a mark in force takes no second";
  EXPECT_EQ(twice["frozen"], 1);
  EXPECT_EQ(twice["wide_ok"], 0) << "no renderer has a wide surface here";
  const uint64_t frozen_total = gpu_timeline_total();
  gpu_timeline_note(1, 0, 0);
  EXPECT_EQ(gpu_timeline_total(), frozen_total);
  EXPECT_EQ(debug_ask("{\"cmd\":\"capture_mark\",\"op\":\"release\"}")["frozen"], 0);
  gpu_timeline_note(1, 0, 0);
  EXPECT_EQ(gpu_timeline_total(), frozen_total + 1);
}

TEST(GpuTimeline, AProgramsGpuWritesAreItsEvents) {
  constexpr uint32_t kLoad = 0x80010000u, kList = kLoad + 0x400;
  std::vector<uint32_t> c;
  auto store = [&c](uint32_t offset, uint32_t value) {
    c.push_back(LUI(t1, value >> 16));
    c.push_back(ORI(t1, t1, value & 0xFFFF));
    c.push_back(SW(t1, int32_t(offset), t0));
  };
  c.push_back(LUI(t0, 0x1F80));
  store(0x1810, 0x02203040u);               // fill in colour 0x203040
  store(0x1810, 0x00200040u);               // at x 64, y 32
  store(0x1810, 0x00100030u);               // 48 x 16
  store(0x1810, 0xE3000000u | 5 | 7 << 10);  // drawing area top left (5, 7)
  store(0x1814, 0x05000000u | 0x40 | 0x10 << 10);  // display start (64, 16)
  store(0x1814, 0x04000002u);               // GPU DMA direction: CPU to GP0
  c.push_back(LW(t1, 0x10F0, t0));          // DPCR: enable channel 2
  c.push_back(NOP);
  c.push_back(ORI(t1, t1, 0x800));
  c.push_back(SW(t1, 0x10F0, t0));
  store(0x10A0, kList);                     // DMA 2 in linked-list mode from the list below
  store(0x10A4, 0);
  store(0x10A8, 0x01000401u);
  c.push_back(BEQ(zero, zero, -1));         // spin until the test ends the run
  c.push_back(NOP);
  while (c.size() < (kList - kLoad) / 4) c.push_back(NOP);
  c.push_back(0x01000000u | ((kList + 8) & 0xFFFFFF));  // one GP0 word, then the last node
  c.push_back(0x00000000u);
  c.push_back(0x00FFFFFFu);

  const fs::path dir = tovrik_test_dir();
  GameChild g = GameChild::exe(host_test::write_exe_at(dir / "timeline.exe", c, kLoad, 0x801FFF00u));
  ASSERT_TRUE(g.wait_listening()) << g.output;
  std::map<std::string, std::pair<uint32_t, uint32_t>> got;
  for (int tries = 0; tries < 100 && got.size() < 5; ++tries) {
    const ojson t = ojson::parse(debug_send(g.port, "{\"cmd\":\"gpu_timeline\",\"from\":0,\"to\":100000}\n"), nullptr,
                                 false);
    ASSERT_FALSE(t.is_discarded());
    for (const auto& e : t["events"]) got[e[3].get<std::string>()] = {e[4].get<uint32_t>(), e[5].get<uint32_t>()};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  using P = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(got["fill"], P(32u << 16 | 64u, 16u << 16 | 48u));
  EXPECT_EQ(got["draw_area"], P(5u, 7u));
  EXPECT_EQ(got["disp_start"], P(0x40u, 0x10u));
  EXPECT_EQ(got["ll_start"].first, kList & 0x1FFFFFu);
  EXPECT_EQ(got["ll_end"], P(2u, 3u)) << "two nodes walked: their two headers and one command word";
}
