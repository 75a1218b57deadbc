// The arming of render-pass image dumps, as the debug server's command sets it: a folder and a count of promoted
// generations to write (the promotion writes them). Apart from the begin and end so that the debug server links it
// alone. Guest thread.
#include <cstring>

#include "gl/gl_rt.h"
#include "present/render_pass_gl.h"

extern "C" {
char s_pass_dump_folder[400];
int s_pass_dump_left = 0;

int render_dump_arm(char* dst, int* left, const char* folder, int count, int max) {
  const size_t n = folder ? std::strlen(folder) : 0;
  if (!n || n > 399 || count <= 0) {
    dst[0] = 0;
    *left = 0;
    return 0;
  }
  std::memcpy(dst, folder, n + 1);
  *left = count < max ? count : max;
  return *left;
}

int gl_renderer_pass_dump_arm(const char* folder, int count) {
  gl_rth_acquire("pass_dump_arm");
  return render_dump_arm(s_pass_dump_folder, &s_pass_dump_left, folder, count, 0x7FFFFFFF);
}

}  // extern "C"
