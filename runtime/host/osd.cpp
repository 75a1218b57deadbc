// The on-screen display's texts and the host output volume: the notification with its expiry, the status line,
// the diagnostics lines, the volume bar's timer, and the clock they expire by. Linked with the devices (the host
// values' library), because rewind, input, the disc choice and the audio pump call it with or without the rest of
// the front end; the pictures are osd_picture.cpp, the SDL drawing osd_draw.cpp. Main (guest) thread.
#include "host/osd.h"

#include <cstring>

#include "host/osd_state.h"
#include "platform/plat_time.h"

namespace {
// Nothing shown and the volume at 100: a constant, so the state is right before any constructor runs.
constexpr OsdState initial_state() {
  OsdState s{};
  s.s_volume = s.s_vol_pct = 100;
  return s;
}
}  // namespace

OsdState g_osd = initial_state();

namespace {

constexpr int kDefaultMs = 2000;
static_assert(HOST_OSD_NOTICE_LINES == kOsdLines, "the notification's lines are the picture's");

uint32_t host_ms() {
  const uint64_t per_ms = plat_perf_frequency() / 1000;
  return uint32_t(plat_perf_counter() / (per_ms ? per_ms : 1));
}

uint32_t (*s_clock)(void) = host_ms;

uint32_t now() { return s_clock(); }

uint32_t expiry(int ms) { return now() + uint32_t(ms <= 0 ? kDefaultMs : ms); }

bool live(uint32_t expire_ms) { return int32_t(expire_ms - now()) > 0; }

void copy_text(char* dst, const char* src) {
  size_t n = src ? std::strlen(src) : 0;
  if (n > size_t(kOsdTextMax)) n = size_t(kOsdTextMax);
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

// The notification's text: each of its first kOsdLines lines cut to kOsdTextMax characters, the line breaks kept.
void copy_lines(char* dst, const char* src) {
  char* out = dst;
  for (int line = 0; line < kOsdLines && src; ++line) {
    const char* lf = std::strchr(src, '\n');
    size_t n = lf ? size_t(lf - src) : std::strlen(src);
    if (line) *out++ = '\n';
    if (n > size_t(kOsdTextMax)) n = size_t(kOsdTextMax);
    std::memcpy(out, src, n);
    out += n;
    src = lf ? lf + 1 : nullptr;
  }
  *out = 0;
}

int clamp_percent(long long v) { return v < 0 ? 0 : v > 100 ? 100 : int(v); }

}  // namespace

void osd_expire_notification() {
  if (!g_osd.s_active || live(g_osd.s_expire_ms)) return;
  g_osd.s_active = false;
  g_osd.s_msg[0] = 0;
  g_osd.s_needs_clear = true;
  g_osd.s_img_dirty = false;
}

void osd_expire_volume() {
  if (!g_osd.s_vol_active || live(g_osd.s_vol_expire_ms)) return;
  g_osd.s_vol_active = false;
  g_osd.s_needs_clear = true;
  g_osd.s_vol_dirty = false;
}

extern "C" {

// ---- Texts --------------------------------------------------------------------------------------------------------
void host_osd_push(const char* text, int ms) {
  if (!text || !*text) return;
  copy_lines(g_osd.s_msg, text);
  g_osd.s_expire_ms = expiry(ms);
  g_osd.s_active = true;
  g_osd.s_needs_clear = false;
  g_osd.s_img_dirty = false;
  ++g_osd.s_pushes;
}

void host_osd_set_status(const char* text) {
  if (text && *text) {
    copy_text(g_osd.s_status_msg, text);
    g_osd.s_status_active = true;
  } else {
    if (g_osd.s_status_active) g_osd.s_needs_clear = true;
    g_osd.s_status_msg[0] = 0;
    g_osd.s_status_active = false;
  }
  g_osd.s_status_dirty = false;
}

int host_osd_set_diagnostics(const char* line1, const char* line2) {
  char a[kOsdTextMax + 1], b[kOsdTextMax + 1];
  copy_text(a, line1);
  copy_text(b, line2);
  if (!std::strcmp(a, g_osd.s_diagnostic_msg[0]) && !std::strcmp(b, g_osd.s_diagnostic_msg[1])) return 0;
  std::memcpy(g_osd.s_diagnostic_msg[0], a, sizeof a);
  std::memcpy(g_osd.s_diagnostic_msg[1], b, sizeof b);
  const bool active = a[0] || b[0];
  if (!active && g_osd.s_diagnostic_active) g_osd.s_needs_clear = true;
  g_osd.s_diagnostic_active = active;
  g_osd.s_diagnostic_dirty = false;
  return active ? 1 : 0;
}

// ---- Volume -------------------------------------------------------------------------------------------------------
int host_osd_show_volume(int percent, int ms) {
  g_osd.s_vol_pct = clamp_percent(percent);
  g_osd.s_vol_expire_ms = expiry(ms);
  g_osd.s_vol_active = true;
  g_osd.s_vol_dirty = false;
  return int(g_osd.s_vol_expire_ms);
}

int host_volume_get(void) { return g_osd.s_volume; }

void host_volume_set(int percent) { g_osd.s_volume = clamp_percent(percent); }

int host_volume_adjust(int delta) {
  g_osd.s_volume = clamp_percent((long long)g_osd.s_volume + delta);
  host_osd_show_volume(g_osd.s_volume, kDefaultMs);
  return g_osd.s_volume;
}

// ---- Readouts and seams ---------------------------------------------------------------------------------------------
int host_osd_notification(char* buf, int size, int32_t* ms_left) {
  osd_expire_notification();
  const int n = g_osd.s_active ? int(std::strlen(g_osd.s_msg)) : 0;
  if (buf && size > 0) {
    const int k = n < size - 1 ? n : size - 1;
    std::memcpy(buf, g_osd.s_msg, size_t(k));
    buf[k] = 0;
  }
  if (ms_left) *ms_left = g_osd.s_active ? int32_t(g_osd.s_expire_ms - now()) : 0;
  return n;
}

uint32_t host_osd_pushes(void) { return g_osd.s_pushes; }

void host_osd_set_clock(uint32_t (*now_ms)(void)) { s_clock = now_ms ? now_ms : host_ms; }

void host_osd_reset_for_test(void) {
  g_osd = initial_state();
  s_clock = host_ms;
}
}
