// The on-screen display's state, shared by its texts and volume (osd.cpp, which the devices call) and its pictures
// and present decision (osd_picture.cpp, which presentation calls). Two objects, so that a program of
// presentation's tests can bring pictures of its own and still link the devices. Main (guest) thread.
#pragma once
#include <cstdint>

constexpr int kOsdTextMax = 63, kOsdLineChars = 64, kOsdLines = 4;
constexpr int kOsdImgMaxW = 16 * kOsdLineChars + 8, kOsdImgMaxH = 16 * kOsdLines + 8;  // 1032 x 72
constexpr int kOsdVolW = 32, kOsdVolH = 240;

struct OsdState {
  char s_msg[kOsdLines * (kOsdTextMax + 1)];  // the notification: up to four lines, each ended by '\n' but the last
  uint32_t s_expire_ms;
  bool s_active;
  char s_status_msg[kOsdTextMax + 1];
  bool s_status_active;
  char s_diagnostic_msg[2][kOsdTextMax + 1];
  bool s_diagnostic_active;
  int s_volume, s_vol_pct;  // the host output volume and the percentage the bar shows, 0..100
  uint32_t s_vol_expire_ms;
  bool s_vol_active;
  // Each is true while its picture matches what it shows; every change clears it, which forces a rebuild.
  bool s_img_dirty, s_status_dirty, s_diagnostic_dirty, s_vol_dirty;
  // Content has just disappeared: one more present removes it from the screen.
  bool s_needs_clear;
  uint32_t s_pushes;
};
extern OsdState g_osd;

// A notification or volume bar whose expiry tick is not in the future (signed 32-bit difference, so the clock may
// wrap) is turned off, and one more present is owed.
void osd_expire_notification();
void osd_expire_volume();
