// The render-pass tests' common ground: guest code run by the interpreter on the real bus and clock, the renderer
// stand-in reset and a fresh session before every case, with verification on and a low watchdog.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "cdrom_spu/spu.h"
#include "cpu/interp_fixture.h"
#include "gpu/gpu.h"
#include "present/render_pass.h"
#include "present/render_pass_internal.h"
#include "render_pass_renderer_double.h"

namespace rp_test {
using namespace mips;

constexpr uint32_t kCode = 0x80030000u, kData = 0x80050000u;
constexpr uint32_t LH(uint32_t rt, int32_t off, uint32_t base) { return I(0x21, base, rt, uint32_t(off)); }

struct SpanRun {
  uint32_t start, end;
  uint64_t limit;
  int result;
};
inline int run_span(CPUState* ctx, void* user, uint32_t) {
  SpanRun* r = static_cast<SpanRun*>(user);
  dirty_ram_run_span(ctx, r->start, r->end, r->limit);
  return r->result;
}
inline int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}

class RenderPassTest : public InterpTest {
 public:
  void SetUp() override {
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    setenv("PSX_RENDER_PASS_WATCHDOG", "20000", 1);
    InterpTest::SetUp();
    gpu_init();
    spu_init();
    g_rd = RendererDouble{};
    g_rd_fast_forward = 0;
    render_pass_reset_session();
    ctx.pc = kCode;
  }
  RenderPassRequest req(uint32_t parameter = 0x8000, uint32_t size = 16) {
    return RenderPassRequest{size, parameter, 0, 0, 320, 240};
  }
  RenderPassStats stats() {
    RenderPassStats s;
    render_pass_get_stats(&s);
    return s;
  }
  // Guest code that stores to RAM and then reads the SPU status register.
  SpanRun spu_reader() {
    put(kCode, {LUI(t0, 0x8005), ADDIU(t1, zero, 0x1234), SW(t1, 0, t0), LUI(t0, 0x1F80), LH(t2, 0x1DAE, t0),
                ADDIU(v0, t2, 1), NOP});
    return SpanRun{kCode, kCode + 28, 1000, 1};
  }
};

// Switches read once and the process-wide checkpoint's first save are tried in a fresh process: the test program
// itself, run for one case with TOVRIK_RP_CHILD naming what to check. Exit code 0 is a pass.
struct ChildResult {
  int code = -1;
  std::string out;
};
inline ChildResult run_child(const char* filter, const char* what, const char* watchdog) {
  int fds[2];
  ChildResult r;
  if (pipe(fds) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    setenv("TOVRIK_RP_CHILD", what, 1);
    if (watchdog)
      setenv("PSX_RENDER_PASS_WATCHDOG", watchdog, 1);
    else
      unsetenv("PSX_RENDER_PASS_WATCHDOG");
    const std::string arg = std::string("--gtest_filter=") + filter;
    execl("/proc/self/exe", "test_render_pass", arg.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace rp_test
