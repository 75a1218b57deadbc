// OpenGL renderer bring-up costs on the machine's driver (Mesa's llvmpipe in CI): the whole init from context
// creation to "ready" at internal scales 1 and 2, and the build of each program from its GLSL source. Mesa may keep
// compiled shaders in its disk cache between runs; MESA_SHADER_CACHE_DISABLE=true measures cold compiles.
#include <benchmark/benchmark.h>

#include "gl/gl_renderer.h"
#include "gl/gl_shaders.h"
#include "gl/gl_state.h"
#include "support/gl_fixture.h"

namespace {
void BM_GlInitToReady(benchmark::State& state) {
  const int scale = (int)state.range(0);
  if (!gl_test_window()) {
    state.SkipWithError(gl_test_error());
    return;
  }
  for (auto _ : state) {
    if (!gl_test_renderer_restart(scale)) {
      state.SkipWithError("GL init failed");
      break;
    }
  }
  gl_test_renderer_down();
}
BENCHMARK(BM_GlInitToReady)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(8);

struct Program {
  const char* vs;
  const char* fs;
  int dual;
};
const Program kPrograms[] = {
    {kGlFullscreenUvVs, kGlPresentFs, 0}, {kGlGeoVs, kGlGeoFs, 0},           {kGlTexVs, kGlTexFs, 1},
    {kGlBlitVs, kGlBlitFs, 0},            {kGlFullscreenVs, kGlPackFs, 0},   {kGlFullscreenVs, kGlStencilFs, 0},
};
const char* const kNames[] = {"present", "geometry", "textured", "blit", "pack", "stencil"};

void BM_GlProgramBuild(benchmark::State& state) {
  const Program& p = kPrograms[state.range(0)];
  state.SetLabel(kNames[state.range(0)]);
  if (!gl_test_renderer_up(1)) {
    state.SkipWithError("GL init failed");
    return;
  }
  for (auto _ : state) {
    GLuint prog = build_program_ex(p.vs, p.fs, p.dual);
    if (!prog) {
      state.SkipWithError("program build failed");
      break;
    }
    glFinish();
    if (p_glDeleteProgram) p_glDeleteProgram(prog);
  }
}
BENCHMARK(BM_GlProgramBuild)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(8);
}  // namespace
