// Render-thread present commands: the payload a recorded present carries (header, argument words, images in flag
// order), a refused reservation, and the replay installing the recorded overlay for exactly the one present it
// calls. The host's on-screen display and the rewind overlay are this file's fakes, the replayed present is seen
// through the replay seam; the ring's render thread runs without GL here.
#include "present/present_commands.h"

#include <string.h>

#include <vector>

#include "gl/gl_rt.h"
#include "host_fakes.h"
#include "present_fixture.h"

namespace {
// What the replayed present entries saw.
struct PresentSeen {
  int calls = 0;
  int vram = 0;  // 1 VRAM present, 0 wide present
  int args[6] = {};
  ReplayedOverlay ov = {};
};
PresentSeen s_seen;

// The replayed present as the entries would receive it.
void seen_replay(uint16_t opcode, const uint32_t* args) {
  s_seen.calls++;
  s_seen.vram = opcode == kRtOpPresentVram;
  const int n = s_seen.vram ? 6 : 4;
  for (int i = 0; i < 6; ++i) s_seen.args[i] = i < n ? (int)args[i] : -1;
  s_seen.ov = s_rth_ov;
}
}  // namespace

namespace {
// The records the render thread received, and whether it replays them.
struct Received {
  uint16_t opcode;
  std::vector<uint8_t> payload;
  const uint8_t* at;  // where the payload lay in the ring during the replay
};
std::vector<Received> s_received;
bool s_replay = false;

void capture_exec(void*, const RtCommandHeader* h, const uint8_t* payload) {
  s_received.push_back({h->opcode, std::vector<uint8_t>(payload, payload + h->payload_bytes), payload});
  if (s_replay) rth_present_payload(h->opcode, reinterpret_cast<const PresentCommandPayload*>(payload));
}
void no_ctx(void*, int) {}

void set_image(int i, int w, int h, uint32_t seed) {
  pres::g_img[i].w = w;
  pres::g_img[i].h = h;
  pres::g_img[i].answer = 1;
  pres::g_img[i].px.resize((size_t)(w > 0 ? w : 0) * (h > 0 ? h : 0));
  for (size_t k = 0; k < pres::g_img[i].px.size(); ++k) pres::g_img[i].px[k] = seed * 0x9E3779B1u + (uint32_t)k;
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    pres::reset_host_fakes();
    s_seen = PresentSeen{};
    s_received.clear();
    s_replay = false;
    g_present_replay_test_hook = seen_replay;
    RtStartConfig c{1u << 20, 2, capture_exec, no_ctx, nullptr, nullptr};
    ASSERT_EQ(rt_start(&c), 1);
  }
  void TearDown() override {
    rt_stop();
    g_present_replay_test_hook = nullptr;
    pres::reset_host_fakes();
  }
  // Records one present and returns its payload as the render thread received it.
  Received record(uint16_t opcode, int count, const uint32_t* args) {
    EXPECT_EQ(rth_record_present(opcode, count, args), 1);
    rt_drain();
    EXPECT_EQ(s_received.size(), 1u);
    return s_received.empty() ? Received{} : s_received.back();
  }
};

PresentCommandPayload head_of(const Received& r) {
  PresentCommandPayload h = {};
  if (r.payload.size() >= sizeof h) memcpy(&h, r.payload.data(), sizeof h);
  return h;
}

TEST_F(Commands, OnlyAVolumeImageGivesItsBytesAfterTheHead) {
  set_image(1, 16, 64, 7);
  pres::g_osd_flag = 1;
  pres::g_slide = 0.25f;
  const uint64_t presents = s_rth_presents;
  const uint32_t args[6] = {16, 8, 320, 240, 1, 0};
  const Received r = record(kRtOpPresentVram, 6, args);
  EXPECT_EQ(r.opcode, kRtOpPresentVram);
  ASSERT_EQ(r.payload.size(), 80u + 4096u);
  const PresentCommandPayload h = head_of(r);
  EXPECT_EQ(h.image_flags, 2u);
  EXPECT_EQ(h.image_w[1], 16);
  EXPECT_EQ(h.image_h[1], 64);
  EXPECT_EQ(h.image_w[0] + h.image_w[2] + h.image_w[3] + h.image_h[0] + h.image_h[2] + h.image_h[3], 0);
  EXPECT_EQ(h.osd_needs_present, 1);
  EXPECT_EQ(h.rewind_slide, 0.25f);
  EXPECT_EQ(h.arg_count, 6u);
  EXPECT_EQ(memcmp(h.args, args, sizeof args), 0);
  EXPECT_EQ(h.args[6] | h.args[7], 0u);
  EXPECT_EQ(memcmp(r.payload.data() + 80, pres::g_img[1].px.data(), 4096), 0);
  EXPECT_EQ(pres::g_done_calls, 1);
  EXPECT_EQ(s_rth_presents, presents + 1);
}

TEST_F(Commands, ImagesFollowInFlagOrderAndUnusableOnesAreLeftOut) {
  set_image(0, 3, 2, 1);
  set_image(1, 5, 0, 2);  // no height
  set_image(2, 4, 4, 3);
  pres::g_img[2].answer = 0;    // the query says none, whatever it filled in
  set_image(3, 2, 7, 4);
  const uint32_t args[4] = {64, 0, 240, 1};
  const Received r = record(kRtOpPresentWide, 4, args);
  const PresentCommandPayload h = head_of(r);
  EXPECT_EQ(h.image_flags, kPresentImageNotification | kPresentImageMenu);
  ASSERT_EQ(r.payload.size(), 80u + 4u * 6u + 4u * 14u);
  EXPECT_EQ(memcmp(r.payload.data() + 80, pres::g_img[0].px.data(), 24), 0);
  EXPECT_EQ(memcmp(r.payload.data() + 104, pres::g_img[3].px.data(), 56), 0);
  // Count 4: the words after the fourth stay zero and the count is at offset 76.
  for (int i = 4; i < 8; ++i) EXPECT_EQ(h.args[i], 0u) << "word " << i;
  uint32_t count = 0;
  memcpy(&count, r.payload.data() + 76, 4);
  EXPECT_EQ(count, 4u);
}

TEST_F(Commands, RefusedReservationRecordsNothing) {
  rt_stop();
  set_image(1, 16, 64, 7);
  const uint64_t presents = s_rth_presents;
  const uint32_t args[6] = {0, 0, 320, 240, 0, 0};
  EXPECT_EQ(rth_record_present(kRtOpPresentVram, 6, args), 0);
  EXPECT_EQ(pres::g_done_calls, 0);
  EXPECT_EQ(s_rth_presents, presents);
  RtStartConfig c{1u << 20, 2, capture_exec, no_ctx, nullptr, nullptr};
  ASSERT_EQ(rt_start(&c), 1);
}

TEST_F(Commands, ReplayCallsThePresentWithTheRecordedOverlayInstalledForThatCallOnly) {
  s_replay = true;
  set_image(0, 8, 2, 11);
  set_image(2, 4, 3, 12);
  pres::g_osd_flag = 1;
  pres::g_slide = 0.5f;
  const uint32_t vram_args[6] = {16, 8, 320, 240, 1, 1};
  const Received r = record(kRtOpPresentVram, 6, vram_args);
  ASSERT_EQ(s_seen.calls, 1);
  EXPECT_EQ(s_seen.vram, 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(s_seen.args[i], (int)vram_args[i]) << "word " << i;
  const ReplayedOverlay& ov = s_seen.ov;
  EXPECT_EQ(ov.active, 1);
  EXPECT_EQ(ov.osd_needs_present, 1);
  EXPECT_EQ(ov.rewind_slide, 0.5f);
  EXPECT_EQ(ov.image_w[0], 8);
  EXPECT_EQ(ov.image_h[0], 2);
  EXPECT_EQ(ov.image_w[2], 4);
  EXPECT_EQ(ov.image_h[2], 3);
  EXPECT_EQ(ov.image[1], nullptr);
  EXPECT_EQ(ov.image[3], nullptr);
  // The pointers lie in the payload being replayed, one image after the other.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(ov.image[0]), r.at + 80);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(ov.image[2]), r.at + 80 + 64);
  EXPECT_EQ(memcmp(r.payload.data() + 80 + 64, pres::g_img[2].px.data(), 48), 0);
  EXPECT_EQ(s_rth_ov.active, 0) << "inactive after the replay";
  EXPECT_EQ(s_rth_ov.image[0], nullptr);

  s_received.clear();
  const uint32_t wide_args[4] = {64, 0, 240, 1};
  record(kRtOpPresentWide, 4, wide_args);
  ASSERT_EQ(s_seen.calls, 2);
  EXPECT_EQ(s_seen.vram, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s_seen.args[i], (int)wide_args[i]) << "word " << i;
  EXPECT_EQ(s_seen.ov.active, 1);
  EXPECT_EQ(s_rth_ov.active, 0);
}
}  // namespace
