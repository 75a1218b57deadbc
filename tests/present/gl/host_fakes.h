// The host's on-screen display and rewind overlay as presentation's GL tests see them: four images (notification,
// volume, rewind overlay, menu overlay) with the answer each query gives, the needs-present flag, the slide and a
// count of present-done calls. reset() empties them. Main thread of the test program (read by the render thread
// while it records).
#pragma once
#include <stdint.h>

#include <vector>

namespace pres {
struct FakeImage {
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  int answer = 0;  // what the query returns
};
extern FakeImage g_img[4];  // notification, volume, rewind, menu
extern int g_osd_flag, g_done_calls;
extern float g_slide;
void reset_host_fakes();
}  // namespace pres
