// A frame drawn the way a guest program draws it (support/gpu_dma_frame.h): the real core, DMA controller, GPU
// front end and software rasteriser run together; pixels are checked at hand-computed values.
#include <gtest/gtest.h>

#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "support/gpu_dma_frame.h"
#include "support/guest_machine.h"

namespace {

TEST(GpuDmaFrame, OrderingListAndBlockTransfersDrawAndReadBack) {
  tovrik_boot_guest_machine();
  gpu_init();
  gr_set_backend(0);
  dma_frame::draw();
  for (const auto& p : dma_frame::probes()) EXPECT_EQ(gpu_get_vram()[p.y * 1024 + p.x], p.want) << p.what;
  EXPECT_EQ(dma_frame::read_back(), dma_frame::kReadBack);
}

}  // namespace
