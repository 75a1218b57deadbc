// The on-screen display's pictures and present decision: the notification (else the status line) and the
// diagnostics lines composed into one ARGB picture with the 8 x 8 font drawn doubled, the volume bar's picture,
// and whether a present is owed to show or remove them. Rebuilt only after a change. Called by the presenters
// (the software presenter through osd_draw.cpp); main (guest) thread.
#include <cstring>

#include "core/machine_state_calls.h"
#include "host/osd.h"
#include "host/osd_state.h"
#include "host/overlay_draw.h"

namespace {

constexpr uint32_t kBackground = 0xFF202020u, kText = 0xFFFFFFFFu, kVolFrame = 0xFFE0E0E0u, kVolFill = 0xFFFFFFFFu;

uint32_t s_img[kOsdImgMaxW * kOsdImgMaxH];
int s_img_w = 0, s_img_h = 0;
uint32_t s_vol_img[kOsdVolW * kOsdVolH];

void build_image() {
  // The first line, then the diagnostics lines, each after a line break when something precedes it.
  const char* first = g_osd.s_active ? g_osd.s_msg : g_osd.s_status_active ? g_osd.s_status_msg : "";
  const char* d1 = g_osd.s_diagnostic_msg[0];
  const char* d2 = g_osd.s_diagnostic_msg[1];
  char text[sizeof g_osd.s_msg + 2 * (kOsdTextMax + 1)];
  std::strcpy(text, first);
  if (*first && *d1) std::strcat(text, "\n");
  std::strcat(text, d1);
  if (*d2 && (*first || *d1)) std::strcat(text, "\n");
  std::strcat(text, d2);

  // Up to three lines of up to 64 characters each.
  char lines[kOsdLines][kOsdLineChars + 1];
  int count = 0, longest = 0;
  for (const char* p = text; *p && count < kOsdLines;) {
    const char* lf = std::strchr(p, '\n');
    size_t len = lf ? size_t(lf - p) : std::strlen(p);
    if (len > size_t(kOsdLineChars)) len = size_t(kOsdLineChars);
    std::memcpy(lines[count], p, len);
    lines[count][len] = 0;
    if (int(len) > longest) longest = int(len);
    ++count;
    if (!lf) break;
    p = lf + 1;
  }
  s_img_w = count ? 16 * longest + 8 : 8;
  s_img_h = count ? 16 * count + 8 : 24;
  if (s_img_w > kOsdImgMaxW) s_img_w = kOsdImgMaxW;
  if (s_img_h > kOsdImgMaxH) s_img_h = kOsdImgMaxH;
  for (int i = 0; i < s_img_w * s_img_h; ++i) s_img[i] = kBackground;
  // Glyph pixel (c, r) of character k on line n covers the 2 x 2 block at (4 + 16k + 2c, 4 + 16n + 2r). The font
  // folds lower case to upper case and shows what it has no glyph for as its "?".
  const overlay_draw::Canvas canvas{s_img, s_img_w, s_img_h, 0, 0};
  for (int i = 0; i < count; ++i) overlay_draw::text(canvas, 4, 4 + 16 * i, lines[i], kText, 2);
  g_osd.s_img_dirty = g_osd.s_status_dirty = g_osd.s_diagnostic_dirty = true;
}

void build_volume_image() {
  for (int y = 0; y < kOsdVolH; ++y)
    for (int x = 0; x < kOsdVolW; ++x) {
      const bool frame = y < 4 || y >= kOsdVolH - 4 || x < 4 || x >= kOsdVolW - 4;
      s_vol_img[y * kOsdVolW + x] = frame ? kVolFrame : kBackground;
    }
  if (g_osd.s_vol_pct > 0) {
    // round(percent x 2.32) of the 232 rows inside the frame, from the bottom.
    const int pct = g_osd.s_vol_pct < 100 ? g_osd.s_vol_pct : 100;
    const int rows = (pct * 232 + 50) / 100;
    for (int y = kOsdVolH - 4 - rows; y < kOsdVolH - 4; ++y)
      for (int x = 4; x < kOsdVolW - 4; ++x) s_vol_img[y * kOsdVolW + x] = kVolFill;
  }
  g_osd.s_vol_dirty = true;
}

int give(const uint32_t* px, int w, int h, const uint32_t** pixels, int32_t* width, int32_t* height) {
  if (pixels) *pixels = px;
  if (width) *width = px ? w : 0;
  if (height) *height = px ? h : 0;
  return px ? 1 : 0;
}

}  // namespace

extern "C" {

int host_osd_needs_present(void) {
  if (psx_rewind_needs_present() || psx_savestate_menu_needs_present()) return 1;
  osd_expire_notification();
  if (g_osd.s_active || g_osd.s_status_active || g_osd.s_diagnostic_active) return 1;
  if (!g_osd.s_vol_active) return g_osd.s_needs_clear ? 1 : 0;
  osd_expire_volume();
  return 1;  // a live bar, or one more present to remove the bar that just expired
}

int host_osd_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
  osd_expire_notification();
  if (!g_osd.s_active && !g_osd.s_status_active && !g_osd.s_diagnostic_active)
    return give(nullptr, 0, 0, pixels, width, height);
  if (!g_osd.s_img_dirty || !g_osd.s_status_dirty || !g_osd.s_diagnostic_dirty) build_image();
  return give(s_img, s_img_w, s_img_h, pixels, width, height);
}

int host_osd_volume_image(const uint32_t** pixels, int32_t* width, int32_t* height) {
  osd_expire_volume();
  if (!g_osd.s_vol_active) return give(nullptr, 0, 0, pixels, width, height);
  if (!g_osd.s_vol_dirty) build_volume_image();
  return give(s_vol_img, kOsdVolW, kOsdVolH, pixels, width, height);
}

void host_osd_present_done(void) {
  if (!g_osd.s_active && !g_osd.s_status_active && !g_osd.s_diagnostic_active && !g_osd.s_vol_active)
    g_osd.s_needs_clear = false;
}
}
