// Field-of-view angle sites and the aspect-cone cull: the object memory with its hysteresis band, the guard band,
// the queue guard and the memory cleared on return to 4:3.
#include "gpu/ws_cull.h"
#include "ws_test_support.h"

namespace {
using wstest::ram_write;
using wstest::WsTest;

constexpr uint32_t kSite = 0x80070000u, kSlt = 0x00A6102A, kForward = 0x80060000u, kQueue = 0x80090000u;
constexpr uint32_t kObjA = 0x80080000u, kObjB = 0x80080100u, kObjC = 0x80080200u;

class WsCone : public WsTest {
 protected:
  void SetUp() override {
    WsTest::SetUp();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_cull_guard_pixels(20);  // margin 73 with the guard; guard-free part 53
    ram_write(kForward, 0x10000000);   // x 0, z 4096
    ram_write(kForward + 4, 0);        // y 0
    const uint32_t addrs[1] = {kSite}, words[1] = {kSlt};
    const int32_t cos[1] = {922}, obj[1] = {4}, xr[1] = {5}, zr[1] = {6}, yr[1] = {7};
    const uint32_t queues[3] = {kQueue, 0, 0}, masks[3] = {1u << 3, 0, 0};
    const int32_t caps[3] = {10, 0, 0};
    gpu_ws_set_aspect_cone(addrs, words, cos, obj, xr, zr, yr, nullptr, 1, kForward, nullptr, 8, 10, 2, queues, caps,
                           masks);
    ram_write(kQueue, 0);
  }
  // The cone at depth 1000 reaches 483 units sideways at margin 0; 643 with the guard-free margin 53 (n 73 less
  // the 20 guard pixels), 703 at 73 and 733 with the 10-pixel hysteresis band.
  static int32_t at(uint32_t obj, int32_t ox, int32_t unwidened = 1) {
    return psx_ws_aspect_cone_result(kSite, unwidened, obj, ox, 1000, 0);
  }
};

TEST_F(WsCone, AngleSitesWidenTheirImmediate) {
  const uint32_t addrs[1] = {0x80071000u}, words[1] = {0x28420200};  // SLTI v0, v0, 512
  gpu_ws_set_angle_sites(addrs, words, 1);
  gpu_ws_set_cull_guard_pixels(0);
  int32_t out = 0;
  EXPECT_FALSE(psx_ws_angle_site(0x71000, 0x28420201, &out)) << "another word at the site";
  ASSERT_TRUE(psx_ws_angle_site(0xA0071000u, 0x28420200, &out));
  EXPECT_EQ(out, 604);
  gpu_ws_configure(4, 3, 0, 0, 1);
  ASSERT_TRUE(psx_ws_angle_site(0x71000, 0x28420200, &out));
  EXPECT_EQ(out, 512);
  EXPECT_EQ(ws_angle_43_identity, 1u);
}

TEST_F(WsCone, ConeKeepsWhatTheWiderPictureShows) {
  EXPECT_EQ(at(kObjA, 900, 0), 0) << "the title keeps it";
  EXPECT_EQ(ws_aspect_cone_vanilla_keep, 1u);
  EXPECT_EQ(at(kObjA, 600), 0);
  EXPECT_EQ(ws_aspect_cone_visible_keep, 1u);
  EXPECT_EQ(at(kObjB, 700), 0) << "in the guard band";
  EXPECT_EQ(ws_aspect_cone_guard_keep, 1u);
  EXPECT_EQ(at(kObjC, 720), 1) << "never visible: no hysteresis";
  EXPECT_EQ(at(kObjB, 720), 0) << "seen before: kept within the hysteresis band";
  EXPECT_EQ(ws_aspect_cone_hysteresis_keep, 1u);
  EXPECT_EQ(at(kObjB, 760), 1);
  EXPECT_EQ(ws_aspect_cone_outside_reject, 2u);
}

TEST_F(WsCone, QueueGuardRejectsWhenTheTitlesQueueIsNearlyFull) {
  ram_write(kObjA + 8, 3);  // type 3: the first queue
  ram_write(kQueue, 8);     // capacity 10 less reserve 2
  EXPECT_EQ(at(kObjA, 700), 1);
  EXPECT_EQ(ws_aspect_cone_queue_reject, 1u);
  EXPECT_EQ(at(kObjA, 600), 0) << "inside the guard-free cone the queue is not asked";
  ram_write(kQueue, 7);
  EXPECT_EQ(at(kObjA, 700), 0);
  EXPECT_EQ(ws_aspect_cone_queue_highwater[0], 8u);
  EXPECT_EQ(at(0, 700), 1) << "no object address";
}

TEST_F(WsCone, ReturnToFourThreeForgetsTheObjects) {
  EXPECT_EQ(at(kObjB, 700), 0);
  gpu_ws_configure(16, 9, 0, 0, 0);
  EXPECT_EQ(at(kObjB, 720), 1) << "identity";
  EXPECT_EQ(ws_aspect_cone_43_identity, 1u);
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(at(kObjB, 720), 1) << "no longer remembered as visible";
  // The site hook reads the object and the offsets from the named registers.
  uint32_t regs[32] = {};
  regs[4] = kObjA;
  regs[5] = 0xFFFF0258;  // low half 600
  regs[6] = 1000;
  int32_t out = -1;
  EXPECT_FALSE(psx_ws_aspect_cone_site(regs, kSite, kSlt + 1, 1, &out));
  ASSERT_TRUE(psx_ws_aspect_cone_site(regs, kSite, kSlt, 1, &out));
  EXPECT_EQ(out, 0);
}

}  // namespace
