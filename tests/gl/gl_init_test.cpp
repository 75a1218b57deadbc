// The renderer brought up on a real context (llvmpipe under SDL's offscreen driver): start-up lines and report,
// adaptive swap interval, the allocation retry, copy scratch sizes, init after shutdown, the fallback on a missing
// entry point, and the utilities' failure messages.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "gl/gl_renderer.h"
#include "gl/gl_state.h"
#include "support/gl_fixture.h"

namespace {
// Brings the renderer up in-process under different conditions and checks three kinds of evidence
// against each other: the captured log, the scale report, and the renderer's own globals reached
// through gl_state.h. Cases that need a failure arm a global test hook or flag, restart, and
// disarm it at once. The last case needs callbacks for the output capture, so small structs carry
// their results out through a void pointer.
bool has(const std::string& log, const std::string& part) { return log.find(part) != std::string::npos; }

// Each case sets the environment it needs and restores the process's.
struct EnvGuard {
  // Held as a pointer, not copied, so the string must outlive the guard; the cases pass literals.
  const char* name;
  // A copy, because the pointer from getenv may no longer be valid once the variable is changed.
  std::string old;
  // Tells an unset variable from one set to the empty string, which old alone cannot.
  bool had;
  EnvGuard(const char* n, const char* v) : name(n) {
    const char* o = getenv(n);
    had = o != nullptr;
    if (o) old = o;
    // A null value removes the variable for the guard's lifetime.
    if (v)
      setenv(n, v, 1);
    else
      unsetenv(n);
  }
  ~EnvGuard() {
    if (had)
      setenv(name, old.c_str(), 1);
    else
      unsetenv(name);
  }
};

TEST(GlInit, ReadyAtScale2WithReport) {
  ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
  // Unset before the restart, so limits inherited from the caller's environment cannot change the
  // numbers expected below.
  EnvGuard a("PSX_GL_MAX_DIM", nullptr), b("PSX_GL_VRAM_BUDGET_MB", nullptr), c("PSX_GL_HIRES_WINDOW", nullptr);
  // Minus one is SDL's value for adaptive sync; the check for 1 further down proves that init fell
  // back to plain sync.
  s_swap_interval = -1;
  ASSERT_EQ(gl_test_renderer_restart(2), 1) << gl_test_log();
  const std::string& log = gl_test_log();
  EXPECT_TRUE(has(log, "tovrik: OpenGL context created (")) << log;
  EXPECT_TRUE(has(log, "llvmpipe")) << log;
  EXPECT_TRUE(has(log, "tovrik: GL GPU pipeline ready (internal scale 2x, mask-bit stencil, texture window, GPU "
                       "copy/upload)\n"))
      << log;
  EXPECT_TRUE(has(log, "tovrik: GL textured batching = HLE\n")) << log;
  EXPECT_FALSE(has(log, "clamped")) << log;
  EXPECT_EQ(s_swap_interval, 1);  // SDL refuses adaptive sync here

  GlScaleInfo info{};
  EXPECT_EQ(gl_renderer_scale_info(&info), 1);
  EXPECT_EQ(info.requested_scale, 2);
  EXPECT_EQ(info.effective_scale, 2);
  // VRAM is 1024 x 512, so scale 2 gives 2048 x 1024.
  EXPECT_EQ(info.fbo_w, 2048);
  EXPECT_EQ(info.fbo_h, 1024);
  EXPECT_EQ(info.gl_max_dim, 16384);
  EXPECT_EQ(info.gl_budget_mib, 2048);
  EXPECT_EQ(info.gl_max_scale, 32);
  EXPECT_EQ(info.hr_scale, 2);
  EXPECT_EQ(info.windowed, 0);
  EXPECT_EQ(info.gl_alloc_retries, 0);
  EXPECT_EQ(info.drawable_w, 64);
  EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);

  int num = 32, den = 9;
  EXPECT_EQ(gl_renderer_fit_wide_aspect(640, &num, &den), 0);  // 16384 at 2x holds 8192 columns
}

TEST(GlInit, AllocationRetriesOneScaleLower) {
  // Scales above 3 fail: the request for 4x is refused once, then 3x succeeds, hence one retry and
  // a width of 3 x 1024 = 3072.
  g_gl_test_fail_alloc_above = 3;
  const int ok = gl_test_renderer_restart(4);
  // Cleared before the assertion, since a failed ASSERT returns from the case and would leave the
  // hook armed for later ones.
  g_gl_test_fail_alloc_above = 0;
  ASSERT_EQ(ok, 1) << gl_test_log();
  EXPECT_TRUE(has(gl_test_log(), "tovrik: GL hr surface 4096x2048 (4x) failed to allocate; retrying at 3x\n"))
      << gl_test_log();
  GlScaleInfo info{};
  gl_renderer_scale_info(&info);
  EXPECT_EQ(info.effective_scale, 3);
  EXPECT_EQ(info.fbo_w, 3072);
  EXPECT_EQ(info.gl_alloc_retries, 1);
  EXPECT_EQ(s_scratch_w, 2048);
  EXPECT_EQ(s_scratch_h, 1536);
}

TEST(GlInit, CopyScratchFollowsTheScale) {
  // The width stays 2048 while the height is 512 x scale: 1024 at 2x, 2048 at 4x, and 1536 at the
  // 3x of the case above.
  const int cases[][3] = {{2, 2048, 1024}, {4, 2048, 2048}};
  for (const auto& c : cases) {
    ASSERT_EQ(gl_test_renderer_restart(c[0]), 1) << gl_test_log();
    EXPECT_EQ(s_scratch_w, c[1]) << "scale " << c[0];
    EXPECT_EQ(s_scratch_h, c[2]) << "scale " << c[0];
    // Asks the driver for the texture's real size, so the recorded size and the storage cannot
    // drift apart unnoticed.
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, c[1]);
    EXPECT_EQ(h, c[2]);
  }
}

TEST(GlInit, BindsReachTheDriverAfterInitShutdownInit) {
  ASSERT_EQ(gl_test_renderer_restart(1), 1) << gl_test_log();
  // The second start runs with function pointers already redirected by the first.
  ASSERT_EQ(gl_test_renderer_restart(1), 1) << gl_test_log();
  EXPECT_EQ(p_glBindFramebuffer, &gl_bind_fb_redirect);
  ASSERT_NE(p_glBindFramebuffer_raw, nullptr);
  // Equality here would mean init had saved its own redirect as the driver's entry.
  EXPECT_NE(p_glBindFramebuffer_raw, &gl_bind_fb_redirect);
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ((GLuint)bound, s_hr_fbo);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The surface was cleared to transparent black with an empty stencil.
  EXPECT_EQ(s_stencil_valid, 1);
  EXPECT_EQ(s_present_dirty[31], ~0ull);
  EXPECT_EQ(s_last_present_path, -1);
}

TEST(GlInit, MissingEntryFallsBackToSoftware) {
  g_gl_test_unresolved_entry = "glBlitFramebuffer";
  const int ok = gl_test_renderer_restart(2);
  g_gl_test_unresolved_entry = nullptr;
  EXPECT_EQ(ok, 0);
  EXPECT_TRUE(has(gl_test_log(), "tovrik: GL pipeline init failed — falling back to software renderer\n"))
      << gl_test_log();
  EXPECT_EQ(s_ctx, nullptr);
  EXPECT_EQ(s_raster_ok, 0);
  EXPECT_EQ(s_conv, nullptr);
  GlScaleInfo info{};
  EXPECT_EQ(gl_renderer_scale_info(&info), 0);
  EXPECT_EQ(info.fbo_w, 0);
  // Shutdown must tolerate a failed init, and a repeat of itself.
  gl_renderer_shutdown();
  gl_renderer_shutdown();
  EXPECT_EQ(s_raster_ok, 0);
}

TEST(GlInit, DynamicResolutionRequestedBeforeTheContext) {
  // Set before the restart because the levels are reported and their objects created during init.
  s_dyn_on = 1;
  const int ok = gl_test_renderer_restart(2);
  s_dyn_on = 0;
  ASSERT_EQ(ok, 1) << gl_test_log();
  EXPECT_TRUE(has(gl_test_log(),
                  "tovrik: GL dynamic resolution: levels 1x..2x (surfaces allocated at the level, ceiling 2x)\n"))
      << gl_test_log();
  EXPECT_EQ(s_alloc_scale, 2);
  EXPECT_NE(s_dyn_tl_fbo, 0u);
  EXPECT_NE(s_dyn_rs_prog, 0u);
  gl_test_renderer_down();
  EXPECT_EQ(s_dyn_tl_fbo, 0u);  // names of a dead context are forgotten
}

struct Broken {
  GLuint prog;
};
// The vertex stage is valid and the fragment stage uses an undeclared name, so the compiler's
// message should quote that name.
void build_broken(void* p) {
  static_cast<Broken*>(p)->prog = build_program_ex("#version 330\nvoid main() { gl_Position = vec4(0.0); }\n",
                                                   "#version 330\nout vec4 frag;\nvoid main() { frag = nope; }\n", 0);
}
struct Incomplete {
  int ok;
  GLuint fbo;
};
void fbo_without_storage(void* p) {
  auto* c = static_cast<Incomplete*>(p);
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);  // an object of the 2D target, but no image
  glBindTexture(GL_TEXTURE_2D, 0);
  c->ok = make_fbo(&c->fbo, tex, 0);
  // Runs even though make_fbo failed; GL ignores a zero name here.
  p_glDeleteFramebuffers(1, &c->fbo);
  glDeleteTextures(1, &tex);
}

TEST(GlInit, UtilityFailuresAreReported) {
  ASSERT_EQ(gl_test_renderer_up(1), 1) << gl_test_log();
  // Starts nonzero, so the zero expected below must have been written by the failed build.
  Broken b{1};
  const std::string compile_log = gl_test_capture_stdout(build_broken, &b);
  EXPECT_EQ(b.prog, 0u);
  EXPECT_TRUE(has(compile_log, "tovrik: GL shader compile failed: ")) << compile_log;
  EXPECT_TRUE(has(compile_log, "nope")) << compile_log;

  Incomplete c{1, 0};
  const std::string fbo_log = gl_test_capture_stdout(fbo_without_storage, &c);
  EXPECT_EQ(c.ok, 0);
  EXPECT_EQ(fbo_log, "tovrik: GL FBO incomplete (0x8CD6)\n");  // GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT
  EXPECT_EQ(s_last_fbo_status, 0x8CD6u);
}
}  // namespace
