// The post-load probe in process, stepped as the host frame steps it, with the GPU's GP0 port as the guest's drawing:
// a guest that stops drawing after the load (stall histograms when the probe ends), one that resumes (STALL_END),
// the switch off, and a gp near I/O whose probe words must not read the GPU's VRAM-to-CPU port.
#include <cstdlib>
#include <regex>
#include <string>

#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "cpu_state.h"
#include "gpu/gpu.h"
#include "host/frame/frame_fixture.h"
#include "host/post_load_probe.h"
#include "include/cpu_state.h"
#include "include/psx_contract.h"

namespace {

// The probe of one load: arms it with the switch as given, then runs `frames` host-frame ends, the guest writing a
// GP0 word (a no-op) in the frames `draws` says; returns what the probe printed.
template <class Draws>
std::string run_probe(const char* env, int frames, Draws draws) {
  if (env)
    setenv("PSX_POST_LOAD_PROBE", env, 1);
  else
    unsetenv("PSX_POST_LOAD_PROBE");
  post_load_probe_reset_for_test();
  testing::internal::CaptureStderr();
  post_load_probe_arm();
  for (int f = 1; f <= frames; ++f) {
    if (draws(f)) gpu_write_gp0(0x00000000);
    post_load_probe_frame_end(false, true);
  }
  unsetenv("PSX_POST_LOAD_PROBE");
  return testing::internal::GetCapturedStderr();
}

int probe_lines(const std::string& text) {
  int n = 0;
  for (size_t at = text.find("post_load_probe #"); at != std::string::npos; at = text.find("post_load_probe #", at + 1))
    ++n;
  return n;
}

class PostLoadProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_init();
    saved_ = debug_cpu_ptr;
  }
  void TearDown() override {
    debug_cpu_ptr = saved_;
    post_load_probe_reset_for_test();
  }
  CPUState* saved_ = nullptr;
};

TEST_F(PostLoadProbe, OffLeavesLoadsSilentAndTheCycleDiagnosticsOff) {
  for (const char* env : {static_cast<const char*>(nullptr), "0", "yes"}) {
    g_plp_cycle_diag = 1;
    const std::string out = run_probe(env, 5, [](int) { return true; });
    EXPECT_EQ(out, "") << (env ? env : "unset");
    EXPECT_EQ(g_plp_cycle_diag, 0) << (env ? env : "unset");
    EXPECT_EQ(post_load_probe_left(), 0);
  }
}

TEST_F(PostLoadProbe, AGuestThatStopsDrawingPrintsBothHistogramsBeforeDone) {
  CPUState ctx{};
  ctx.pc = 0x80012340;
  ctx.gpr[31] = 0x80010010;
  debug_cpu_ptr = &ctx;
  g_plp_cycle_diag = 0;
  const std::string out = run_probe("1", 300, [](int f) { return f <= 40; });
  EXPECT_NE(out.find("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)"),
            std::string::npos);
  EXPECT_EQ(probe_lines(out), 32 + (300 - 40)) << "1-32 while drawing (33-40: no multiple of 15), then every stall";
  const size_t stall = out.find("post_load_probe stall_pcs (done-still-stalled):");
  const size_t live = out.find("post_load_probe live_pcs (done-still-stalled): 0x80012340\xC3\x97" "260\n");
  const size_t done = out.find("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=40\n");
  const std::string tail = out.substr(out.size() > 800 ? out.size() - 800 : 0);
  ASSERT_NE(live, std::string::npos) << tail;
  ASSERT_NE(done, std::string::npos) << tail;
  EXPECT_LT(live, done);
  // The stall PCs (the last interrupt check, resume and function addresses) are 0 here unless the process ran code.
  if (stall != std::string::npos) {
    EXPECT_LT(stall, live) << "stall PCs first";
  }
  EXPECT_EQ(out.find("STALL_END"), std::string::npos);
  EXPECT_EQ(g_plp_cycle_diag, 0) << "switched off after the last probe";
  EXPECT_EQ(post_load_probe_left(), 0);
}

TEST_F(PostLoadProbe, AGuestThatResumesEndsItsStall) {
  CPUState ctx{};
  ctx.pc = 0x80015550;
  debug_cpu_ptr = &ctx;
  // The stall ends inside two dispatcher frames: the line names their depth.
  g_psx_dispatch_depth = 2;
  const std::string out = run_probe("1", 300, [](int f) { return f < 50 || f > 70; });
  g_psx_dispatch_depth = 0;
  const std::regex end(R"(post_load_probe STALL_END at #71 after 21 vblanks \(irq_pc=0x[0-9A-F]{8} resume=0x[0-9A-F]{8} )"
                       R"(func=0x[0-9A-F]{8} live=0x80015550 ra=0x00000000 unit=-?\d+ disp=2\))");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(out, m, end)) << out.substr(0, 400);
  EXPECT_NE(out.find("post_load_probe live_pcs (end): 0x80015550\xC3\x97" "21\n"), std::string::npos);
  EXPECT_EQ(out.find("done-still-stalled"), std::string::npos);
  // Probes 50..70 stalled print; the drawing ones past 32 only on multiples of 15 and the last.
  EXPECT_NE(out.find("post_load_probe #61:"), std::string::npos);
  EXPECT_EQ(out.find("post_load_probe #71:"), std::string::npos);
  EXPECT_NE(out.find("post_load_probe #75:"), std::string::npos);
  EXPECT_NE(out.find("post_load_probe #300:"), std::string::npos);
  EXPECT_NE(out.find("post_load_probe DONE: n=300"), std::string::npos);
}

TEST_F(PostLoadProbe, AGpNearIoReadsNoDevicePort) {
  // Two pixels into VRAM at (0, 0), then a VRAM-to-CPU read of them started.
  gpu_write_gp0(0xA0000000);
  gpu_write_gp0(0x00000000);
  gpu_write_gp0(0x00010002);
  gpu_write_gp0(0x56781234);
  gpu_write_gp0(0xC0000000);
  gpu_write_gp0(0x00000000);
  gpu_write_gp0(0x00010002);
  CPUState ctx{};
  ctx.gpr[28] = 0x1F800E18;  // gp + 0x9F8 is GPUREAD (0x1F801810), gp + 0xA48 0x1F801860
  debug_cpu_ptr = &ctx;
  const std::string out = run_probe("1", 1, [](int) { return false; });
  EXPECT_NE(out.find(" gp9f8=0 gpA48=0 "), std::string::npos) << out;
  EXPECT_EQ(gpu_read_gpuread(), 0x56781234u) << "the guest's next GPUREAD load still returns the first word";
}

}  // namespace
