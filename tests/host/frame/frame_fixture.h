// Shared fixtures of the host frame tests: the fakes of the later host services (what they saw and what they
// answer), the on-screen notices the host's own display shows, SDL's offscreen video and dummy audio drivers brought
// up for a case, a software presenter on an offscreen window, and a GPU showing a filled display.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gpu.h"

namespace frametest {

struct Fakes {
  int render_thread = 0;  // what gl_renderer_render_thread_active answers
};
Fakes& fakes();
// Back to the answers above and empty logs.
void reset_fakes();
// Software presents the video telemetry counted since the last reset_fakes.
int presented();
// Notices pushed since the last reset_host_frame or clear_notices, and the one shown now ("" for none).
int notices_pushed();
std::string notice_shown();
void clear_notices();

// Puts the host frame's state back to a fresh session: fakes, present path, counters, fast-forward, cadence.
void reset_host_frame();

// SDL's offscreen video (and game-controller) subsystem for the case; SDL_Quit at the end.
class SdlVideo : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// An offscreen window of w x h with the software presenter on it (SDL's software renderer), its 640 x 576 texture
// and staging buffer, logical size 640 x 480 at scale 1; false with the reason.
bool open_presenter(int w, int h, std::string* error);
void close_presenter();

// gpu_init, then a 15-bit 320-wide NTSC display from VRAM (0, 0) showing `lines` lines, every pixel 15-bit `pixel`.
void show_filled_display(int lines, uint16_t pixel);

}  // namespace frametest
