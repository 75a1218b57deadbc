// The present image ring: 120-row RGB565 thumbnails of the last 600 presented frames, tagged with their frame and
// a sequence number, for a tool to write any of them to a PNG. The pushes are the producer interface for the
// present paths; none calls them in this system, so the ring stays empty and its commands say so. The pixel store
// is allocated whole on first use so that a push never allocates. Pushes run on the thread that presents; the
// commands take the render thread back before they read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "debug/gpu_timeline.h"
#include "gl/gl_rt.h"
#include "platform/plat_env.h"

namespace {

constexpr int kSlots = 600, kHeight = 120, kMaxWidth = 720;
constexpr size_t kSlotBytes = size_t(kMaxWidth) * kHeight * 2;  // 172800
// The path is read wider than the 511 characters it may have, so a longer one is refused rather than cut short and
// written somewhere the client did not name.
constexpr size_t kPathMax = 1024;
constexpr size_t kPathChars = 511;

struct Slot {
  uint32_t frame, sequence;
  uint16_t width;
  uint8_t valid;
  uint16_t* pixels;
};
Slot s_ring[kSlots];
uint8_t* s_pixels = nullptr;
uint32_t s_head = 0, s_sequence = 0;
int s_frozen = 0;
int s_enabled = -1;

bool ready() {
  if (s_frozen) return false;
  if (s_enabled < 0) {
    s_enabled = plat_env_on_unless_zero("PSX_PRESENT_IMAGE_RING");
  }
  if (!s_enabled) return false;
  if (!s_pixels) {
    s_pixels = static_cast<uint8_t*>(std::calloc(kSlots, kSlotBytes));
    if (!s_pixels) {
      s_enabled = 0;
      return false;
    }
    for (int i = 0; i < kSlots; ++i) s_ring[i].pixels = reinterpret_cast<uint16_t*>(s_pixels + size_t(i) * kSlotBytes);
  }
  return true;
}

Slot& claim(uint32_t frame, int width) {
  Slot& s = s_ring[s_head];
  s_head = (s_head + 1) % kSlots;
  s.frame = frame;
  s.sequence = ++s_sequence;
  s.width = uint16_t(width);
  s.valid = 1;
  return s;
}

uint16_t rgb565(uint32_t r, uint32_t g, uint32_t b) { return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

uint8_t* expand(const Slot& s) {
  const size_t n = size_t(s.width) * kHeight;
  uint8_t* rgb = static_cast<uint8_t*>(std::malloc(n * 3));
  if (!rgb) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    const uint16_t p = s.pixels[i];
    rgb[i * 3 + 0] = uint8_t((p >> 8) & 0xF8);
    rgb[i * 3 + 1] = uint8_t((p >> 3) & 0xFC);
    rgb[i * 3 + 2] = uint8_t((p << 3) & 0xF8);
  }
  return rgb;
}

template <class Match>
int copy_first(Match match, uint8_t** rgb, int* width, int* height, uint32_t* frame) {
  if (!rgb || !s_pixels) return 0;
  for (const Slot& s : s_ring) {
    if (!s.valid || !match(s)) continue;
    *rgb = expand(s);
    if (!*rgb) return 0;
    if (width) *width = s.width;
    if (height) *height = kHeight;
    if (frame) *frame = s.frame;
    return 1;
  }
  return 0;
}

}  // namespace

extern "C" int present_image_ring_accepting(void) { return ready() ? 1 : 0; }

extern "C" int present_image_ring_thumb_w(int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  const long long t = (static_cast<long long>(w) * kHeight + h / 2) / h;
  return int(t < 1 ? 1 : t > kMaxWidth ? kMaxWidth : t);
}

extern "C" void present_image_ring_push(uint32_t frame, const uint8_t* pixels, int width, int stride, int bottom_up) {
  if (!pixels || width < 1 || width > kMaxWidth || !ready()) return;
  Slot& s = claim(frame, width);
  for (int y = 0; y < kHeight; ++y) {
    const uint8_t* row = pixels + ptrdiff_t(bottom_up ? kHeight - 1 - y : y) * stride;
    for (int x = 0; x < width; ++x)
      s.pixels[size_t(y) * width + x] = rgb565(row[x * 4], row[x * 4 + 1], row[x * 4 + 2]);
  }
}

extern "C" void present_image_ring_push_argb(uint32_t frame, const uint32_t* pixels, int src_w, int src_h,
                                             int stride) {
  if (!pixels || src_w <= 0 || src_h <= 0 || !ready()) return;
  const int width = present_image_ring_thumb_w(src_w, src_h);
  Slot& s = claim(frame, width);
  for (int i = 0; i < kHeight; ++i) {
    const int r0 = int(int64_t(src_h) * i / kHeight);
    int r1 = int(int64_t(src_h) * (i + 1) / kHeight);
    if (r1 < r0 + 1) r1 = r0 + 1;
    if (r1 > src_h) r1 = src_h;
    for (int j = 0; j < width; ++j) {
      const int c0 = int(int64_t(src_w) * j / width);
      int c1 = int(int64_t(src_w) * (j + 1) / width);
      if (c1 < c0 + 1) c1 = c0 + 1;
      if (c1 > src_w) c1 = src_w;
      uint64_t r = 0, g = 0, b = 0, n = 0;
      for (int y = r0; y < r1; ++y)
        for (int x = c0; x < c1; ++x) {
          const uint32_t p = pixels[size_t(y) * size_t(stride) + size_t(x)];
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
          ++n;
        }
      s.pixels[size_t(i) * width + j] = n ? rgb565(uint32_t(r / n), uint32_t(g / n), uint32_t(b / n)) : 0;
    }
  }
}

extern "C" void present_image_ring_set_frozen(int frozen) { s_frozen = frozen != 0 ? 1 : 0; }
extern "C" int present_image_ring_frozen(void) { return s_frozen; }

extern "C" int present_image_ring_span(uint32_t* oldest, uint32_t* newest, int* count) {
  uint32_t lo = UINT32_MAX, hi = 0;
  int n = 0;
  for (const Slot& s : s_ring) {
    if (!s.valid) continue;
    ++n;
    if (s.frame < lo) lo = s.frame;
    if (s.frame > hi) hi = s.frame;
  }
  if (oldest) *oldest = n ? lo : 0;
  if (newest) *newest = hi;
  if (count) *count = n;
  return n;
}

extern "C" uint32_t present_image_ring_sequence_span(uint32_t* oldest, uint32_t* newest) {
  uint32_t lo = UINT32_MAX, hi = 0;
  for (const Slot& s : s_ring) {
    if (!s.valid) continue;
    if (s.sequence < lo) lo = s.sequence;
    if (s.sequence > hi) hi = s.sequence;
  }
  if (oldest) *oldest = hi ? lo : 0;
  if (newest) *newest = hi;
  return hi;
}

extern "C" int present_image_ring_get_rgb(uint32_t frame, uint8_t** rgb, int* width, int* height) {
  return copy_first([frame](const Slot& s) { return s.frame == frame; }, rgb, width, height, nullptr);
}

extern "C" int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t** rgb, int* width, int* height,
                                                   uint32_t* frame) {
  return copy_first([sequence](const Slot& s) { return s.sequence == sequence; }, rgb, width, height, frame);
}

void cmd_present_image_ring_stats(int32_t id, const char*) {
  gl_renderer_render_thread_sync("present_image_ring");
  uint32_t oldest = 0, newest = 0, oseq = 0, nseq = 0;
  int count = 0;
  present_image_ring_span(&oldest, &newest, &count);
  present_image_ring_sequence_span(&oseq, &nseq);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,\"newest_sequence\":%u,"
      "\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
      id, oldest, newest, count, oseq, nseq, s_frozen, kSlots, kHeight);
}

void cmd_present_image_ring_get(int32_t id, const char* line) {
  gl_renderer_render_thread_sync("present_image_ring");
  const int32_t frame = debug_json_int(line, "frame", -1, nullptr);
  const int32_t sequence = debug_json_int(line, "sequence", -1, nullptr);
  char path[kPathMax];
  if ((frame < 0 && sequence < 0) || !json_get_str(line, "path", path, sizeof path)) {
    debug_server_send_error(id, "need frame or sequence and path");
    return;
  }
  uint8_t* rgb = nullptr;
  int w = 0, h = 0;
  uint32_t found_frame = uint32_t(frame < 0 ? 0 : frame);
  const int ok = sequence >= 0 ? present_image_ring_get_sequence_rgb(uint32_t(sequence), &rgb, &w, &h, &found_frame)
                               : present_image_ring_get_rgb(found_frame, &rgb, &w, &h);
  if (!ok) {
    debug_server_send_error(id, "image not in presented-image ring");
    return;
  }
  const char* err = std::strlen(path) > kPathChars
                        ? "png write failed"
                        : debug_write_png_atomic(path, rgb, uint32_t(w), uint32_t(h), "png write failed");
  std::free(rgb);
  if (err) {
    debug_server_send_error(id, err);
    return;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d}", id,
                        found_frame, sequence >= 0 ? sequence : -1, w, h);
}
