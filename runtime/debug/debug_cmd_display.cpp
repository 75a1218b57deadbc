// Pictures of what the guest displays, written to client-named PNG files: the displayed frame at native or
// internal resolution, frames kept in the display ring (and one ring slot's raw VRAM), a fixed band of VRAM, the
// widened surface of the widescreen engine and the host's on-screen-display text. Every file goes through the path
// rule and is written whole or not at all: a failure leaves an older file as it was. Main (guest) thread, inside
// debug_server_poll.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/debug_frames.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/ws_engine.h"
#include "host/osd.h"
#include "present/present_vulkan.h"
#include "platform/plat_file.h"

namespace {

// Paths are read wider than the 511 characters they may have, so a longer one is refused rather than cut short
// and written somewhere the client did not name.
constexpr size_t kPathMax = 1024;
constexpr size_t kPathChars = 511;

// The request's "path", or `def` when absent; false when the key is absent and there is no default.
bool read_path(const char* line, char (&path)[kPathMax], const char* def) {
  // Callers that pass a default may ignore the result, since it is false just when `def` is null.
  // The defaults are short literals, which is what lets strcpy go without a length check.
  if (json_get_str(line, "path", path, int(sizeof path))) return true;
  if (!def) return false;
  std::strcpy(path, def);
  return true;
}

// A pixel buffer that may not be had: images at internal resolution run to hundreds of MiB, and a refusal is a
// reply ("alloc failed"), not the end of the program.
template <class T>
struct Pixels {
  // Owned by this object and freed with it. Null means the allocation failed, so test the object
  // before using data() or an index.
  T* p;
  // A count of 0 is raised to 1 because malloc and calloc may return null for an empty request,
  // which would look like a failure. Unless `zeroed` is set the contents are indeterminate, and
  // the caller must fill every element it will read.
  explicit Pixels(size_t n, bool zeroed = false)
      : p(static_cast<T*>(zeroed ? std::calloc(n ? n : 1, sizeof(T)) : std::malloc((n ? n : 1) * sizeof(T)))) {}
  ~Pixels() { std::free(p); }
  // A copy would hold the same pointer and free it a second time.
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;
  T* data() const { return p; }
  T& operator[](size_t i) const { return p[i]; }
  explicit operator bool() const { return p != nullptr; }
};

bool path_allowed(const char* path, const char* open_error, const char** err) {
  // 511 characters go on to the path rule and 512 are refused here, with the same text as a file
  // that cannot be opened.
  if (std::strlen(path) > kPathChars) {
    *err = open_error;
    return false;
  }
  return debug_path_allowed(path, open_error, err, nullptr);
}

// Writes the image under the path rule: "cannot open file" (`open_error`) when the file cannot be created where the
// client asked, `fail_text` when encoding or writing it fails. Null on success.
const char* write_png(const char* path, const Pixels<uint8_t>& rgb, uint32_t w, uint32_t h,
                      const char* open_error, const char* fail_text) {
  const char* err = nullptr;
  // The path is judged before any encoding, so a refused request costs no PNG work and touches no
  // file.
  if (!path_allowed(path, open_error, &err)) return err;
  return debug_write_png_atomic(path, rgb.data(), w, h, fail_text);
}

// Reads each pixel as 0xAARRGGBB and drops the top byte: 0xFF112233 becomes 0x11, 0x22, 0x33.
// `rgb` needs room for 3 * n bytes.
void argb_to_rgb(const uint32_t* argb, size_t n, uint8_t* rgb) {
  for (size_t i = 0; i < n; ++i) {
    rgb[i * 3] = uint8_t(argb[i] >> 16);
    rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
    rgb[i * 3 + 2] = uint8_t(argb[i]);
  }
}

// Calls both renderers without asking which one is in use. It belongs before a loop that reads
// live pixels through gpu_display_pixel_rgb.
void sync_vram(void) {
  gl_renderer_sync_cpu();
  vk_renderer_sync_cpu();
}

}  // namespace

void cmd_screenshot_file(int32_t id, const char* line) {
  char path[kPathMax];
  read_path(line, path, "psx_screenshot.png");
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  // Sizes of zero or less must stop here: below they are cast to unsigned, where a negative one
  // would become a huge image.
  if (d.disabled || d.width <= 0 || d.height <= 0) return debug_server_send_error(id, "display disabled");
  // A 24-bit picture is read without the sync, from the pixels as they stand.
  if (!d.depth24) sync_vram();
  // The limits hold the picture to 640 by 512, so the RGB buffer is at most 983040 bytes. A larger
  // display is cut at the right and bottom, not scaled.
  const uint32_t w = uint32_t(d.width < 640 ? d.width : 640), h = uint32_t(d.height < 512 ? d.height : 512);
  Pixels<uint8_t> rgb(size_t(w) * h * 3);
  if (!rgb) return debug_server_send_error(id, "alloc failed");
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Rows are packed without padding: with w = 320, pixel (2, 1) starts at (320 + 2) * 3 = 966.
      uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
      gpu_display_pixel_rgb(&d, int(x), int(y), o, o + 1, o + 2);
    }
  if (const char* err = write_png(path, rgb, w, h, "cannot open file", "png encode failed"))
    return debug_server_send_error(id, err);
  char echoed[kPathChars * 6 + 1];
  debug_json_escape(path, echoed, sizeof echoed);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u}", id, echoed, w, h);
}

// Tries up to three sources in turn: the GL read-back, the general render at internal resolution,
// then the native picture. They write into one buffer, so each attempt has to hand over a complete
// picture or be replaced by the next.
void cmd_screenshot_hires(int32_t id, const char* line) {
  char path[kPathMax];
  read_path(line, path, "psx_screenshot_hires.png");
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  if (d.disabled || d.width <= 0 || d.height <= 0) return debug_server_send_error(id, "display disabled");
  if (d.depth24) return debug_server_send_error(id, "24bpp scanout (unsupported)");
  int scale = gr_scale();
  if (scale < 1) scale = 1;
  int w = d.width < 640 ? d.width : 640, h = d.height < 512 ? d.height : 512;
  // Counts pixels, not bytes: a 320 by 240 display at scale 4 needs 1280 * 960 = 1228800. The
  // native picture is never larger, so it fits the same buffer.
  const size_t full = size_t(scale) * w * scale * h;
  // Zeroed, so a pixel that a renderer leaves untouched comes out black.
  Pixels<uint32_t> argb(full, true);
  if (!argb) return debug_server_send_error(id, "alloc failed");
  bool have = false;
  if (gr_backend() == 1 && scale > 1) {
    int ow = 0, oh = 0;
    // The size must match exactly, because the rows are later read with a width of scale * w; any
    // other size would shear the picture.
    have = gl_renderer_read_display_hires(d.display_x, d.display_y, w, h, argb.data(), int(full), &ow, &oh) >= 1 &&
           ow == scale * w && oh == scale * h;
  }
  // The pitch is in bytes, while the result is compared with a count of pixels. Anything short of
  // the full count is treated as no image.
  if (!have && gr_render_display_hires(argb.data(), scale * w * 4, d.display_x, d.display_y, w, h) < int(full)) {
    // The renderer has no image at internal resolution: the native one, when it can give that.
    if (gr_render_display(argb.data(), w * 4, d.display_x, d.display_y, w, h) < w * h)
      return debug_server_send_error(id, "no display surface");
    // The native picture lies packed at the front of the buffer, so the sizes below and the scale
    // in the reply must follow it.
    scale = 1;
  }
  // From here w and h are output pixels. The render calls above take native sizes, so this has to
  // stay after them.
  w *= scale;
  h *= scale;
  Pixels<uint8_t> rgb(size_t(w) * h * 3);
  if (!rgb) return debug_server_send_error(id, "alloc failed");
  argb_to_rgb(argb.data(), size_t(w) * h, rgb.data());
  if (const char* err = write_png(path, rgb, uint32_t(w), uint32_t(h), "cannot open file", "png encode failed"))
    return debug_server_send_error(id, err);
  char echoed[kPathChars * 6 + 1];
  debug_json_escape(path, echoed, sizeof echoed);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%u,\"height\":%u,\"scale\":%d}", id,
                        echoed, unsigned(w), unsigned(h), scale);
}

void cmd_wide_shot(int32_t id, const char* line) {
  char path[kPathMax];
  read_path(line, path, "psx_wide.png");
  const char* err = nullptr;
  // write_wide_png is called directly, without write_png in between, so the path rule has to be
  // applied here first.
  if (!path_allowed(path, "cannot open file", &err)) return debug_server_send_error(id, err);
  int w = 0, h = 0;
  // A non-null result is the error text, sent as it is; w and h are used just on success.
  if ((err = write_wide_png(path, &w, &h))) return debug_server_send_error(id, err);
  char echoed[kPathChars * 6 + 1];
  debug_json_escape(path, echoed, sizeof echoed);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, echoed, w, h);
}

void cmd_screenshot(int32_t id, const char* line) {
  // The wide surface is chosen when the renderer supports it and the engine reports extra width.
  // The choice also decides the default name: psx_wide.png here, psx_screenshot.png otherwise.
  if (gr_wide_supported() && ws_nw_extra() > 0) return cmd_wide_shot(id, line);
  cmd_screenshot_file(id, line);
}

void cmd_host_osd_shot(int32_t id, const char* line) {
  char path[kPathMax];
  if (!read_path(line, path, nullptr)) return debug_server_send_error(id, "need path");
  // The image is borrowed from the OSD code: it is read here and not freed.
  const uint32_t* px = nullptr;
  int32_t w = 0, h = 0;
  if (!host_osd_image(&px, &w, &h) || !px || w <= 0 || h <= 0)
    return debug_server_send_error(id, "no host OSD text image");
  Pixels<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  if (!rgb) return debug_server_send_error(id, "alloc failed");
  argb_to_rgb(px, size_t(w) * size_t(h), rgb.data());
  // Both failures carry the same text, so the client cannot tell a file that would not open from
  // one that could not be encoded.
  if (const char* err = write_png(path, rgb, uint32_t(w), uint32_t(h), "png write failed", "png write failed"))
    return debug_server_send_error(id, err);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

// ---- Display ring ------------------------------------------------------------------------------------------------

namespace {

// The slot for the request's frame, or null with the reply sent.
const DebugDisplayRingSlot* ring_slot(int32_t id, const char* line, int32_t* frame, char (&path)[kPathMax]) {
  int found = 0;
  *frame = debug_json_int(line, "frame", -1, &found);
  // The comma operator sends the reply and then yields null, so callers just return on null and
  // must not reply again. Negative frames are turned away before the cast to unsigned, where -1
  // would become 4294967295.
  if (!found || *frame < 0) return debug_server_send_error(id, "missing frame"), nullptr;
  if (!read_path(line, path, nullptr)) return debug_server_send_error(id, "missing path"), nullptr;
  if (!debug_display_ring_started()) return debug_server_send_error(id, "display ring not started"), nullptr;
  const DebugDisplayRingSlot* s = debug_display_ring_slot(uint32_t(*frame));
  if (!s) debug_server_send_error(id, "frame not in display ring");
  return s;
}

}  // namespace

void cmd_display_ring_get(int32_t id, const char* line) {
  // Comes before the lookup so that the render thread is synchronised before the ring is read;
  // cmd_display_ring_aux and cmd_display_ring_stats keep the same order.
  gl_renderer_render_thread_sync("display_ring");
  int32_t frame = 0;
  char path[kPathMax];
  // The pointer refers to the ring's own slot, not to a copy, and it is in use until the pixels
  // have been converted.
  const DebugDisplayRingSlot* s = ring_slot(id, line, &frame, path);
  if (!s) return;
  const uint32_t w = uint32_t(s->info.width < 640 ? s->info.width : 640);
  const uint32_t h = uint32_t(s->info.height < 512 ? s->info.height : 512);
  Pixels<uint8_t> rgb(size_t(w) * h * 3);
  if (!rgb) return debug_server_send_error(id, "alloc failed");
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
      // Reads the slot's own pixels with the display settings stored beside them, so the live VRAM
      // plays no part and needs no sync.
      gpu_display_pixel_rgb_in(s->pixels, &s->info, int(x), int(y), o, o + 1, o + 2);
    }
  if (const char* err = write_png(path, rgb, w, h, "cannot open file", "png encode failed"))
    return debug_server_send_error(id, err);
  char echoed[kPathChars * 6 + 1];
  debug_json_escape(path, echoed, sizeof echoed);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"width\":%u,\"height\":%u,"
                        "\"depth24\":%d}",
                        id, frame, echoed, w, h, s->info.depth24 ? 1 : 0);
}

void cmd_display_ring_aux(int32_t id, const char* line) {
  gl_renderer_render_thread_sync("display_ring");
  int32_t frame = 0;
  char path[kPathMax];
  const DebugDisplayRingSlot* s = ring_slot(id, line, &frame, path);
  if (!s) return;
  const char* err = nullptr;
  if (!path_allowed(path, "cannot open file", &err)) return debug_server_send_error(id, err);
  // The whole VRAM in 16-bit words: 1024 * 512 = 524288 words, or 1048576 bytes. The file is the
  // raw memory, with no header.
  constexpr uint32_t kWords = 1024 * 512;
  struct stat st;
  std::string why;
  // lstat looks at the name itself, so a symbolic link is refused before anything is written. When
  // lstat fails, as it does for a file that does not exist yet, the write goes ahead.
  if ((lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) ||
      !plat_atomic_replace(path, s->pixels, size_t(kWords) * 2, &why))
    return debug_server_send_error(id, "cannot open file");
  char echoed[kPathChars * 6 + 1];
  debug_json_escape(path, echoed, sizeof echoed);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"path\":\"%s\",\"vram_words\":%u}", id, frame, echoed,
                        kWords);
}

void cmd_display_ring_stats(int32_t id, const char*) {
  gl_renderer_render_thread_sync("display_ring");
  // A ring that has not been started still gets an ok reply, with all three figures 0. A client
  // must look at `valid` before it takes the oldest frame to be frame 0.
  uint32_t oldest = 0, newest = 0;
  int valid = 0;
  if (debug_display_ring_started()) valid = debug_display_ring_span(&oldest, &newest);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":64,\"valid\":%d,\"oldest_frame\":%u,\"newest_frame\":%u}",
                        id, valid, oldest, newest);
}

// ---- VRAM band and wide surface --------------------------------------------------------------------------------

void cmd_dump_buffer(int32_t id, const char* line) {
  const int32_t y0 = debug_json_int(line, "y", 0, nullptr);
  char path[kPathMax];
  read_path(line, path, "psx_buffer.png");
  sync_vram();
  // A made-up display rather than the guest's: zeroing it sets display_x to 0 and depth24 to off,
  // so the band is read as 16-bit pixels from the left edge, whatever the guest is showing.
  GpuDisplayInfo d{};
  d.display_y = y0;
  d.width = 512;
  d.height = 240;
  Pixels<uint8_t> rgb(512 * 240 * 3);
  if (!rgb) return debug_server_send_error(id, "alloc failed");
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 512; ++x) {
      uint8_t* o = &rgb[(size_t(y) * 512 + x) * 3];
      gpu_display_pixel_rgb(&d, x, y, o, o + 1, o + 2);
    }
  if (const char* err = write_png(path, rgb, 512, 240, "cannot open file", "png encode failed"))
    return debug_server_send_error(id, err);
  char echoed[kPathChars * 6 + 1];
  debug_json_escape(path, echoed, sizeof echoed);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"y\":%d}", id, echoed, y0);
}

void cmd_wide_full(int32_t id, const char* line) {
  const int32_t base_x = debug_json_int(line, "base_x", 0, nullptr);
  const int32_t alpha = debug_json_int(line, "alpha", 0, nullptr);
  char path[kPathMax];
  read_path(line, path, "psx_wide_full.png");
  gl_renderer_sync_cpu();
  // Counted in pixels: at four bytes each the buffer takes 16 MiB. The dump is given this count as
  // its limit.
  constexpr int kCapacity = 4194304;
  // Held by a plain pointer, so each return before the free further down must release it itself.
  uint32_t* argb = static_cast<uint32_t*>(std::malloc(size_t(kCapacity) * 4));
  if (!argb) return debug_server_send_error(id, "alloc failed");
  int w = 0, h = 0;
  if (gr_wide_dump_full(argb, kCapacity, &w, &h, base_x) <= 0 || w <= 0 || h <= 0) {
    std::free(argb);
    return debug_server_send_error(id, "no wide surface (SW backend? native-wide engaged?)");
  }
  const size_t n = size_t(w) * size_t(h);
  Pixels<uint8_t> rgb(n * 3);
  if (!rgb) {
    std::free(argb);
    return debug_server_send_error(id, "alloc failed");
  }
  if (alpha) {
    // Shows the top byte of each pixel as grey: 0x80112233 becomes 128, 128, 128.
    for (size_t i = 0; i < n; ++i) rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = uint8_t(argb[i] >> 24);
  } else {
    argb_to_rgb(argb, n, rgb.data());
  }
  // Released before the PNG is encoded, so the two large buffers do not both stay allocated during
  // that work.
  std::free(argb);
  if (const char* err = write_png(path, rgb, uint32_t(w), uint32_t(h), "cannot open file", "png encode failed"))
    return debug_server_send_error(id, err);
  char echoed[kPathChars * 6 + 1];
  debug_json_escape(path, echoed, sizeof echoed);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d}", id, echoed, w, h);
}

void cmd_screenshot_wide_hires(int32_t id, const char* line) {
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  // The display's own x is the default, so the display info must be fetched before this line.
  const int32_t base_x = debug_json_int(line, "base_x", d.display_x, nullptr);
  char path[kPathMax];
  read_path(line, path, "psx_screenshot_wide_hires.png");
  if (d.disabled || d.height <= 0) return debug_server_send_error(id, "display disabled");
  int scale = gr_scale();
  if (scale < 1) scale = 1;
  const int width = ws_nw_present_width() > 0 ? ws_nw_present_width() : 0;
  // Counts from row 0 down to the bottom of the display, not just its height, because the dump
  // starts at the top of the surface and the band is cut out afterwards.
  const int lines = d.display_y + d.height > 0 ? d.display_y + d.height : 0;
  const uint64_t n = uint64_t(scale) * uint64_t(scale) * uint64_t(width) * uint64_t(lines);
  // The buffer holds 67108864 pixels unless the estimate is larger and at most 268435455, which
  // keeps it just under 1 GiB. Scale 16 with 640 by 480 needs 256 * 307200 = 78643200 pixels and
  // gets exactly that; at scale 4 the 4915200 needed fall under the default. An estimate above the
  // upper limit also gets the default.
  const uint64_t cap = n >= 67108865ull && n <= 268435455ull ? n : 67108864ull;
  uint32_t* argb = static_cast<uint32_t*>(std::malloc(size_t(cap) * 4));
  if (!argb) return debug_server_send_error(id, "alloc failed");
  int sw = 0, sh = 0;
  if (gr_wide_dump_full(argb, int(cap), &sw, &sh, base_x) <= 0 || sw <= 0) {
    std::free(argb);
    return debug_server_send_error(id, "no wide surface (native-wide not engaged?)");
  }
  int top = scale * d.display_y;
  if (top < 0) top = 0;
  int rows = scale * d.height;
  // Cuts the band to what the surface has. At scale 2 with display_y 16 and height 240, top is 32
  // and rows 480; a surface of 500 rows leaves 468. One of 32 rows or fewer leaves none, which is
  // also how a zero sh is caught.
  if (sh < top + rows) rows = sh - top;
  if (rows <= 0) {
    std::free(argb);
    return debug_server_send_error(id, "display band outside the surface");
  }
  Pixels<uint8_t> rgb(size_t(sw) * size_t(rows) * 3);
  if (!rgb) {
    std::free(argb);
    return debug_server_send_error(id, "alloc failed");
  }
  // Skips the `top` rows above the band. They are sw pixels wide without padding, so one run of sw
  // * rows pixels is the whole band.
  argb_to_rgb(argb + size_t(top) * size_t(sw), size_t(sw) * size_t(rows), rgb.data());
  std::free(argb);
  if (const char* err = write_png(path, rgb, uint32_t(sw), uint32_t(rows), "cannot open file", "png encode failed"))
    return debug_server_send_error(id, err);
  char echoed[kPathChars * 6 + 1];
  debug_json_escape(path, echoed, sizeof echoed);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"scale\":%d}", id, echoed,
                        sw, rows, scale);
}
