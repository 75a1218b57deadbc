// The arming of stereo-pair dumps and the capture records of dumped pairs, as the debug server's commands reach
// them: apart from the pair code so that the debug server links them alone. Guest thread.
#include <cstring>

#include "gl/gl_rt.h"
#include "present/render_pass_gl.h"
#include "present/stereo.h"

extern "C" {
char s_stereo_dump_folder[400];
int s_stereo_dumps_left = 0;
StereoCaptureRecord s_stereo_records[100];
int s_stereo_nrecords = 0;

int gl_renderer_stereo_dump_arm(const char* folder, int count) {
  gl_rth_acquire("stereo_dump_arm");
  s_stereo_nrecords = 0;
  return render_dump_arm(s_stereo_dump_folder, &s_stereo_dumps_left, folder, count, 100);
}
int gl_renderer_stereo_capture_records(StereoCaptureRecord* out, int max) {
  gl_rth_acquire("stereo_capture_records");
  const int n = out && max > 0 ? (max < s_stereo_nrecords ? max : s_stereo_nrecords) : 0;
  if (n) std::memcpy(out, s_stereo_records, sizeof *out * size_t(n));
  return n;
}
}  // extern "C"
