// Scene detection: the native 4:3 fallback for movies and 2D screens, the gameplay decision, the GTE game-mode
// window, the gameplay gate, the retained-predicate hold and the overhang latch.
#include <cstdlib>

#include "ws_test_support.h"

namespace {
using wstest::set_frame;
using wstest::WsTest;

int s_retained_answer = 0;
int retained(int arg) { return arg == 0 ? s_retained_answer : -1; }

class WsScene : public WsTest {};

TEST_F(WsScene, MovieOrTwentyFourBitDisplayPresentsNative43) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_full_2d(1);
  EXPECT_FALSE(gpu_ws_present_native_43());
  set_frame(5001);  // the movie probe runs once per frame
  display(320, true);
  EXPECT_TRUE(gpu_ws_present_native_43());
  EXPECT_EQ(psx_ws_x_margin(), 0);
  gpu_ws_configure(16, 9, 0, 0, 0);
  EXPECT_FALSE(gpu_ws_present_native_43()) << "widescreen off never falls back";
}

TEST_F(WsScene, ForceTwoDimensionalIsReadOnce) {
  unsetenv("PSX_WS_FORCE_2D");
  gpu_ws_configure(16, 9, 0, 0, 1);
  const bool before = ws_game_mode();
  setenv("PSX_WS_FORCE_2D", "1", 1);
  EXPECT_EQ(ws_game_mode(), before);
  unsetenv("PSX_WS_FORCE_2D");
  EXPECT_FALSE(before) << "nothing marks gameplay";
}

TEST_F(WsScene, GteGameModeHoldsFortyFiveFramesThenSpriteTagsDecide) {
  gpu_ws_configure(16, 9, 0x80001000u, 0, 1);
  gpu_ws_set_gte_game_mode(1);
  set_frame(1000);
  psx_ws_note_gte_project(1);
  psx_ws_note_gte_project(1);
  EXPECT_FALSE(ws_game_mode()) << "two projected vertices are not enough";
  psx_ws_note_gte_project(1);
  EXPECT_TRUE(ws_game_mode());
  set_frame(1045);
  EXPECT_TRUE(ws_game_mode());
  set_frame(1046);
  EXPECT_FALSE(ws_game_mode());
  CPUState cpu{};
  cpu.gpr[4] = 0x80002000u;
  psx_ws_sprite_tag(&cpu);
  EXPECT_TRUE(ws_game_mode());
  set_frame(1049);
  EXPECT_FALSE(ws_game_mode());
}

TEST_F(WsScene, GameplayGateDecidesWhateverTheActivity) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  gpu_ws_set_full_2d(1);
  const uint32_t values[3] = {2, 5, 9};
  gpu_ws_set_gameplay_state_gate(0x80001234u, values, 3);
  wstest::ram_write(0x1234, 4);
  EXPECT_FALSE(ws_game_mode());
  EXPECT_TRUE(gpu_ws_present_native_43());
  wstest::ram_write(0x1234, 9);
  EXPECT_TRUE(ws_game_mode());
}

TEST_F(WsScene, OverhangingPolygonsLatchTheWidescreenPicture) {
  gpu_ws_configure(16, 9, 0, 0, 1);
  const uint32_t values[1] = {1};
  gpu_ws_set_gameplay_state_gate(0x1000, values, 1);
  wstest::ram_write(0x1000, 1);  // gameplay
  set_frame(300);
  EXPECT_TRUE(gpu_ws_present_native_43()) << "no evidence of a wide 3D scene";
  // Four untagged triangles reaching 40 pixels past the left edge in two consecutive frames.
  for (uint64_t f : {301, 302}) {
    set_frame(f);
    for (int i = 0; i < 4; ++i) gputest::gp0({0x20000000, 0x0000FFD8, 0x00000010, 0x00100000});
  }
  EXPECT_FALSE(gpu_ws_present_native_43());
  set_frame(308);
  EXPECT_FALSE(gpu_ws_present_native_43()) << "six frames after the run the heuristic still says wide";
  set_frame(309);
  EXPECT_FALSE(gpu_ws_present_native_43()) << "the latch holds";
  set_frame(316);
  EXPECT_TRUE(gpu_ws_present_native_43()) << "seven frames after the last refresh";
}

TEST_F(WsScene, RetainedPredicateHoldsTheVerdictOfItsScene) {
  gpu_ws_configure(16, 9, 0, 0, 2);
  gpu_ws_set_full_2d(1);  // the verdict itself is always "wide"
  psx_mod_set_retained_scene_predicate(retained);
  s_retained_answer = 0;
  set_frame(400);
  EXPECT_FALSE(gpu_ws_present_native_43());
  set_frame(401);
  display(320, true);  // a movie: held as native
  EXPECT_TRUE(gpu_ws_present_native_43());
  set_frame(402);
  display(320, false);
  s_retained_answer = 1;  // retain the current scene: the held result stays
  EXPECT_TRUE(gpu_ws_present_native_43());
  s_retained_answer = 2;
  EXPECT_TRUE(gpu_ws_present_native_43()) << "same display area: still held";
  gpu_write_gp1(0x05000000 | 320);  // the display area moved: the hold is dropped
  EXPECT_FALSE(gpu_ws_present_native_43());
}

}  // namespace
