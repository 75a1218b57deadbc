// The GPU's DMA frame (support/gpu_dma_frame.h) drawn on GL_BACKEND: the real bus, DMA controller and front end,
// with the OpenGL renderer drawing. The hand-computed probes hold on the GPU's own image, and the DMA read-back
// brings the same words into RAM. ctest also runs this in a real X window under xvfb-run.
#include "coh_fixture.h"
#include "gl/gl_backend.h"
#include "gpu/gpu_backend.h"
#include "support/gpu_dma_frame.h"
#include "support/guest_machine.h"

namespace {

class GlDmaFrame : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_NE(gl_test_window(), nullptr) << gl_test_error();
    tovrik_boot_guest_machine();
    gpu_init();
    gr_set_backend(0);
    ASSERT_EQ(gl_test_renderer_restart(GetParam()), 1) << gl_test_log();
    coh::reset_state();
    gr_use_table_for_tests(&GL_BACKEND, 1);
  }
  void TearDown() override {
    gr_use_table_for_tests(nullptr, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    coh::reset_state();
  }
};

TEST_P(GlDmaFrame, OrderingListAndBlockTransfersDrawAndReadBack) {
  const uint64_t seq = s_coh_seq;
  dma_frame::draw();
  gl_flush_batches(1, 1);
  uint64_t prims = 0;
  for (uint64_t i = seq; i < s_coh_seq; ++i) prims += s_coh_ring[i % kGlCohRing].kind == kCohPrim;
  EXPECT_GE(prims, 3u) << "the primitives were drawn on GL";
  for (const auto& p : dma_frame::probes()) {
    uint16_t w = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(p.x, p.y, 1, 1, &w), 1);
    EXPECT_EQ(w, p.want) << p.what << " at scale " << GetParam();
  }
  EXPECT_EQ(dma_frame::read_back(), dma_frame::kReadBack) << "at scale " << GetParam();
  // The CPU copy, brought up to date, holds the same picture.
  gl_renderer_sync_cpu();
  for (const auto& p : dma_frame::probes()) EXPECT_EQ(coh::at(p.x, p.y), p.want) << p.what << " in the CPU copy";
}

INSTANTIATE_TEST_SUITE_P(Scales, GlDmaFrame, ::testing::Values(1, 2));
}  // namespace
