// The host's frame-interpolation setters as plugins call them during activation: what each accepts, what it stores
// for the devices' start, and the refusal that stores nothing.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/host_mod_setters.h"
#include "host/host_session.h"
#include "host/host_state.h"

namespace {

// Puts the six settings back when it leaves scope: the member initializers copy the globals at
// construction and the destructor writes them back, so it must be declared before a test's first
// assignment to them.
struct Saved {
  int32_t renderer = g_video_renderer, vsync = g_video_vsync, on = g_frame_interpolation,
          fps = g_frame_interpolation_fps, blend = g_frame_interpolation_blend, source = g_frame_interpolation_source;
  ~Saved() {
    g_video_renderer = renderer, g_video_vsync = vsync, g_frame_interpolation = on, g_frame_interpolation_fps = fps;
    g_frame_interpolation_blend = blend, g_frame_interpolation_source = source;
  }
};

TEST(HostModSetters, FrameInterpolationRateTakesTheDisplayOrSixtyToAThousand) {
  struct Case {
    const char* name;
    uint32_t fps;
    bool accepted;
  } const cases[] = {{"display refresh", 0, true}, {"lowest", 60, true},     {"120 Hz panel", 120, true},
                     {"highest", 1000, true},      {"below 60", 30, false},  {"59", 59, false},
                     {"above 1000", 1001, false},  {"huge", 0xFFFFFFFFu, false}};
  // The table pairs each limit with a value outside it: 60 with 59, 1000 with 1001. 0 lies below
  // 60 yet is accepted, and 0xFFFFFFFF would be -1 if it were read as a signed rate.
  for (const Case& c : cases) {
    Saved saved;
    // Each start value differs from what an accepted call leaves, so every store shows. No case
    // passes 7, so a refused rate that was stored anyway would show too.
    g_video_renderer = 0, g_video_vsync = 1, g_frame_interpolation = 0, g_frame_interpolation_fps = 7;
    EXPECT_EQ(psx_mod_set_frame_interpolation(c.fps), c.accepted ? 1 : 0) << c.name;
    if (c.accepted) {
      EXPECT_EQ(g_frame_interpolation, 1) << c.name;
      EXPECT_EQ(g_frame_interpolation_fps, int32_t(c.fps)) << c.name;
      EXPECT_EQ(g_video_renderer, 1) << c.name << ": blending needs the OpenGL renderer";
      EXPECT_EQ(g_video_vsync, 0) << c.name << ": blending paces its own presents";
    } else {
      // A refusal must leave all four settings alone, the renderer and vsync included.
      EXPECT_EQ(g_frame_interpolation, 0) << c.name;
      EXPECT_EQ(g_frame_interpolation_fps, 7) << c.name;
      EXPECT_EQ(g_video_renderer, 0) << c.name;
      EXPECT_EQ(g_video_vsync, 1) << c.name;
    }
  }
}

TEST(HostModSetters, BlendAndSourceKeepTheirRanges) {
  Saved saved;
  // Both start at 0, so the 2 and the 1 read back below can only come from the setters.
  g_frame_interpolation_blend = g_frame_interpolation_source = 0;
  EXPECT_EQ(psx_mod_set_frame_interpolation_blend(2), 1);
  EXPECT_EQ(g_frame_interpolation_blend, 2) << "hold: render passes supply the in-between frames";
  EXPECT_EQ(psx_mod_set_frame_interpolation_blend(3), 0);
  EXPECT_EQ(g_frame_interpolation_blend, 2) << "a refused blend keeps the stored one";
  EXPECT_EQ(psx_mod_set_frame_interpolation_source(1), 1);
  EXPECT_EQ(g_frame_interpolation_source, 1) << "guest frame flips";
  EXPECT_EQ(psx_mod_set_frame_interpolation_source(2), 0);
  EXPECT_EQ(g_frame_interpolation_source, 1);
}

}  // namespace
