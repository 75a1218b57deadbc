// The host's on-screen display and rewind overlay for presentation's GL tests (see host_fakes.h).
#include "host_fakes.h"

#include "present/present_hooks.h"

namespace {
int give(int i, const uint32_t** p, int32_t* w, int32_t* h) {
  const pres::FakeImage& f = pres::g_img[i];
  *p = f.px.empty() ? nullptr : f.px.data();
  *w = f.w;
  *h = f.h;
  return f.answer;
}
int menu_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(3, p, w, h); }
}  // namespace

namespace pres {
FakeImage g_img[4];
int g_osd_flag = 0, g_done_calls = 0;
float g_slide = 0.0f;

void reset_host_fakes() {
  for (FakeImage& i : g_img) i = FakeImage{};
  g_osd_flag = g_done_calls = 0;
  g_slide = 0.0f;
  g_present_host_hooks.psx_host_menu_overlay_image = menu_image;  // the menu overlay comes through the host's table
}
}  // namespace pres

extern "C" {
int host_osd_needs_present(void) { return pres::g_osd_flag; }
int host_osd_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(0, p, w, h); }
int host_osd_volume_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(1, p, w, h); }
int psx_rewind_overlay_image(const uint32_t** p, int32_t* w, int32_t* h) { return give(2, p, w, h); }
void host_osd_present_done(void) { ++pres::g_done_calls; }
float psx_rewind_slide(void) { return pres::g_slide; }
}
