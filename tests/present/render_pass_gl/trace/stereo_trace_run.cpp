// Stereo pairs of a guest program on llvmpipe with the real frame trace and shed policy (no stand-ins for either):
// one trace record per pair, the eye stages timed, published records matching the pairs the statistics count, and
// shed records once a tiny budget makes the policy shed. ctest runs it once with PSX_STEREO_SHED=0 and once with
// PSX_STEREO_SHED_BUDGET_MS set (read once per process); the frame trace and the statistics are read through the
// debug server, served on this thread, which holds the GL context.
#include <atomic>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "debug/debug_client.h"
#include "debug/debug_server.h"
#include "render_pass_gl_fixture.h"

using namespace rpgl;

namespace {

const Rect kEye{128, 64, 80, 48};
constexpr uint32_t kEye1Code = kCode + 0x100;

struct Eyes {
  uint32_t end[2];
};
int draw_eye(CPUState* ctx, void* user, uint32_t eye) {
  const Eyes* e = static_cast<const Eyes*>(user);
  dirty_ram_run_span(ctx, eye ? kEye1Code : kCode, e->end[eye & 1], 100000);
  return 1;
}

class StereoTrace : public RenderPassGl {
 public:
  // An eye's guest code: a countdown of 2000 turns before its rectangle, so the eye's guest stage lasts microseconds
  // on any machine (the rectangle's dozen words alone can take less than the one microsecond the trace counts in).
  uint32_t guest_eye(const Rect& r, uint32_t bgr, uint32_t at) {
    const uint32_t loop[] = {mips::ADDIU(mips::t2, mips::zero, 2000), mips::ADDIU(mips::t2, mips::t2, -1),
                             mips::BNE(mips::t2, mips::zero, -2), mips::NOP};
    std::memcpy(g_psx_ram + (at & 0x1FFFFF), loop, sizeof loop);
    return guest_rect(r, bgr, 0x60, at + sizeof loop);
  }
  void SetUp() override {
    setenv("PSX_FRAME_TRACE", "1", 1);  // read when the session starts, in the fixture's set-up
    RenderPassGl::SetUp();
    if (!port) {
      port = debug_free_port();
      debug_server_init(port);
    }
  }
  nlohmann::json ask(const std::string& line) {
    std::string reply;
    std::atomic<bool> done{false};
    std::thread client([&] {
      reply = debug_send(port, line + "\n");
      done.store(true);
    });
    while (!done.load()) {
      debug_server_poll();
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    client.join();
    for (char& c : reply)
      if (c == '\n') c = ' ';
    return nlohmann::json::parse(reply);
  }
  static inline int port = 0;
};

TEST_F(StereoTrace, EachPairIsOneRecordAndShedPairsAreMarked) {
  const bool tiny_budget = std::getenv("PSX_STEREO_SHED_BUDGET_MS") != nullptr;
  Eyes e{};
  e.end[0] = guest_eye({kEye.x, kEye.y, 16, 16}, 0x0000FF, kCode);
  e.end[1] = guest_eye({kEye.x, kEye.y, 16, 16}, 0x00FF00, kEye1Code);
  const RenderPassRequest r{16, 1, uint16_t(kEye.x), uint16_t(kEye.y), uint16_t(kEye.w), uint16_t(kEye.h)};
  constexpr int kPairs = 24;
  for (int i = 0; i < kPairs; ++i) render_pair(&ctx, &r, draw_eye, &e, 0);

  const nlohmann::json stats = ask("{\"cmd\":\"stereo_stats\"}");
  const nlohmann::json trace = ask("{\"cmd\":\"frame_trace\",\"max\":0}");
  ASSERT_EQ(trace["enabled"], 1);
  const nlohmann::json& recs = trace["trace"]["records"];
  ASSERT_EQ(recs.size(), size_t(kPairs)) << "one record per pair";
  EXPECT_EQ(stats["attempts"], kPairs);
  int published = 0, shed = 0;
  for (const auto& rec : recs) {
    const uint32_t flags = rec["flags"];
    if (flags & 0x1) {
      ++published;
      for (const char* stage : {"pair_total", "eye_guest_l", "eye_guest_r"})
        EXPECT_GT(rec["stages_us"][stage], 0) << stage << " of record " << rec["seq"];
      EXPECT_GT(rec["prims_l"], 0);
      EXPECT_EQ(rec["pair_age_ms"], 0);
    }
    if (rec["shed"] > 0) {
      ++shed;
      EXPECT_EQ(flags & 0x6, 0x6u) << "a shed pair is stale and shed";
      EXPECT_EQ(flags & 0x80, 0u) << "a shed pair never counts as missing telemetry";
    }
  }
  EXPECT_EQ(stats["pairs"], published) << "published records are the published pairs";
  EXPECT_EQ(stats["shed"], shed);
  if (tiny_budget) {
    EXPECT_GT(shed, 0) << "a budget of 0.001 ms sheds after the first measured pair";
    EXPECT_EQ(stats["budget_source"], 2);
    EXPECT_GT(published, 1) << "probe pairs between the streaks are rendered";
  } else {
    EXPECT_EQ(published, kPairs) << "shedding is switched off";
  }
  unsetenv("PSX_FRAME_TRACE");
}

}  // namespace
