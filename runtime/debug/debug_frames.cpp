// Per-frame records keyed by the host frame counter: the machine-state history with up to four watched memory
// windows, the ring of activity fingerprints, the ring of displayed VRAM images, and the capture mark that saves
// a widescreen screenshot and freezes the diagnostic rings. Main (guest) thread; the freeze writers read the
// history from the watchdog thread without a lock.
#include "debug/debug_frames.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "debug/debug_internal.h"
#include "debug/debug_text.h"
#include "debug/gpu_timeline.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/ws_engine.h"
#include "host/host_values.h"
#include "input/sio.h"
#include "platform/plat_env.h"
#include "psx_contract.h"
#include "psx_relaxed.h"

// Turns each recorded frame into one slot in several rings, so old frames are overwritten and a
// reader must check the frame number kept in the slot. debug_server_record_frame fills a history
// record from the CPU and devices, lets record_display copy VRAM, then advances the counter and
// stores a fingerprint. debug_frames_after_start has to allocate the history first; without it, or
// without a CPU, a frame is merely counted. debug_server_capture_mark takes its picture through
// write_wide_png and then sets s_capture_frozen, which also stops record_display.
DebugFrameRecord* s_frame_history = nullptr;
uint64_t s_history_count = 0;
uint32_t s_snapshot_addrs[4] = {}, s_snapshot_active[4] = {};

DebugFingerprint s_fp_ring[kFingerprintRing];
uint32_t s_fp_head = 0;
uint64_t s_fp_total = 0;
// One-shot request: debug_server_note_savestate_loaded clears it and then calls
// debug_fingerprint_reset.
uint8_t s_fp_reset_on_load = 0;

uint8_t s_capture_frozen = 0;
uint64_t s_capture_mark_frame = 0, s_capture_mark_count = 0;
char s_capture_wide_path[512] = {};
int32_t s_capture_wide_ok = 0;

// Accumulators: wr, pc, mmio and sp start from a fixed seed, the counts from 0.
constexpr uint64_t kFpSeed = 0x14650FB0739D0383ull;
static uint64_t s_fp[9] = {kFpSeed, kFpSeed, 0, 0, kFpSeed, 0, kFpSeed, 0, 0};

using DisplayRingSlot = DebugDisplayRingSlot;  // pixels carved from s_disp_ring_px
constexpr int kDisplayRing = 64;
constexpr size_t kVramPixels = 1024 * 512;
static DisplayRingSlot s_disp_ring[kDisplayRing];
// One block for all slots, 64 images of 1 MiB each, so 64 MiB. It is allocated at the first
// recorded display and also tells readers whether the ring has started.
static uint16_t* s_disp_ring_px = nullptr;

void debug_fingerprint_reset(void) {
  // Must match the initial values of s_fp above, or runs compared after a reset would start from
  // different accumulators.
  const uint64_t seed[9] = {kFpSeed, kFpSeed, 0, 0, kFpSeed, 0, kFpSeed, 0, 0};
  std::memcpy(s_fp, seed, sizeof s_fp);
  s_fp_head = 0;
  s_fp_total = 0;
}

void debug_frames_after_start(void) {
  // A repeated start keeps the block and its old records and restarts just the count.
  if (!s_frame_history)
    s_frame_history = static_cast<DebugFrameRecord*>(std::calloc(kFrameHistory, sizeof(DebugFrameRecord)));
  s_history_count = 0;
}

static bool display_ring_enabled() {
  static int enabled = -1;  // read on first use
  if (enabled < 0) enabled = plat_env_on_unless_zero("PSX_DISPLAY_RING");
  return enabled != 0;
}

static void record_display(uint64_t n) {
  if (!display_ring_enabled() || s_capture_frozen) return;
  if (!s_disp_ring_px) {
    s_disp_ring_px = static_cast<uint16_t*>(std::calloc(kDisplayRing * kVramPixels, sizeof(uint16_t)));
    if (!s_disp_ring_px) return;
    for (int i = 0; i < kDisplayRing; ++i) s_disp_ring[i].pixels = s_disp_ring_px + size_t(i) * kVramPixels;
  }
  // Frames 64 apart share a slot: frames 5 and 69 both land in slot 5, which is why slot.frame is
  // stored and compared on lookup.
  DisplayRingSlot& slot = s_disp_ring[n % kDisplayRing];
  slot.frame = uint32_t(n);
  // Cleared before anything can return early, so a disabled display or a half-filled image is not
  // taken for a picture of this frame.
  slot.valid = 0;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  if (d.disabled || d.width <= 0 || d.height <= 0) return;
  // Packs the display origin as y in the high half and x in the low half: x 320, y 240 gives
  // 0x00F00140.
  gpu_timeline_note(8, 0, int((uint32_t(d.display_y) << 16) | (uint32_t(d.display_x) & 0xFFFF)));
  slot.info = d;
  // A 24-bit display, or a renderer that cannot supply its framebuffer, falls back to the VRAM
  // array of the GPU core.
  if (d.depth24 || !gl_renderer_fbo_peek_deferred(0, 0, 1024, 512, slot.pixels))
    std::memcpy(slot.pixels, gpu_get_vram(), kVramPixels * sizeof(uint16_t));
  slot.valid = 1;
}

bool debug_display_ring_started(void) { return s_disp_ring_px != nullptr; }

const DebugDisplayRingSlot* debug_display_ring_slot(uint32_t frame) {
  const DisplayRingSlot& s = s_disp_ring[frame % kDisplayRing];
  // Null covers three cases: ring not started, slot empty, or slot since reused by another frame.
  return s_disp_ring_px && s.valid && s.frame == frame ? &s : nullptr;
}

int debug_display_ring_span(uint32_t* oldest, uint32_t* newest) {
  uint32_t lo = UINT32_MAX, hi = 0;
  int any = 0;
  // Slots are not in frame order once the ring wraps, so all are scanned. With none valid the span
  // is 0 to 0 and the result, the number of valid slots, is 0.
  for (const DisplayRingSlot& s : s_disp_ring) {
    if (!s.valid) continue;
    ++any;
    if (s.frame < lo) lo = s.frame;
    if (s.frame > hi) hi = s.frame;
  }
  *oldest = any ? lo : 0;
  *newest = hi;
  return any;
}

extern "C" uint32_t debug_server_record_frame(void) {
  if (s_fmv_quiet) {
    // During quiet playback the counters still move but no slot is written. The old record keeps
    // its old frame number, which lets the history writer skip the gap.
    PSX_RELAXED_ADD(s_frame_count, 1);
    s_history_count = s_frame_count;
    return s_fp_head;
  }
  if (!s_frame_history || !s_cpu) {
    PSX_RELAXED_ADD(s_frame_count, 1);
    return s_fp_head;
  }
  const uint64_t n = s_frame_count;
  DebugFrameRecord& r = s_frame_history[n % kFrameHistory];
  std::memset(&r, 0, sizeof r);
  r.frame = uint32_t(n);
  r.verify = -1;
  std::memcpy(r.gpr, s_cpu->gpr, sizeof r.gpr);
  r.hi = s_cpu->hi;
  r.lo = s_cpu->lo;
  r.sr = s_cpu->cop0[12];
  r.cause = s_cpu->cop0[13];
  r.epc = s_cpu->cop0[14];
  r.i_stat = i_stat;
  r.i_mask = i_mask;
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  r.disp_x = uint16_t(d.display_x);
  r.disp_y = uint16_t(d.display_y);
  r.disp_w = uint16_t(d.width);
  r.disp_h = uint16_t(d.height);
  r.disp_disabled = uint8_t(d.disabled ? 1 : 0);
  r.pad = sio_get_pad_buttons();
  r.sio_stat = sio_peek_stat();
  r.sio_ctrl = sio_peek_ctrl();
  r.total_dispatches = n;
  std::snprintf(r.last_func, sizeof r.last_func, "(no tracking)");
  for (int i = 0; i < 4; ++i) {
    r.snapshot_addr[i] = s_snapshot_addrs[i];
    // Both the flag and a non-zero address are needed; otherwise the 128 bytes stay zero from the
    // memset.
    if (s_snapshot_active[i] && s_snapshot_addrs[i])
      for (uint32_t k = 0; k < 128; ++k) r.snapshot[i][k] = uint8_t(psx_peek_byte(s_snapshot_addrs[i] + k));
  }
  // Must run before the counter moves, so that the image and the history record carry the same
  // frame number n.
  record_display(n);
  PSX_RELAXED_ADD(s_frame_count, 1);
  s_history_count = s_frame_count;
  DebugFingerprint& f = s_fp_ring[s_fp_head];
  // Stamped after the increment, so the fingerprint for history record n carries frame n + 1.
  f = DebugFingerprint{
      uint32_t(s_frame_count), s_fp[0], s_fp[1], s_fp[2], s_fp[3], s_fp[4], s_fp[5], s_fp[6], s_fp[7], s_fp[8],
      psx_get_cycle_count()};
  const uint32_t slot = s_fp_head;
  s_fp_head = (s_fp_head + 1) % kFingerprintRing;
  s_fp_total++;
  return slot;
}

// ---- Capture mark -------------------------------------------------------------------------------------------------
extern "C" const char* write_wide_png(const char* path, int* out_w, int* out_h) {
  // Comes first, ahead of every query about the displayed frame.
  gl_renderer_sync_cpu();
  if (!gr_wide_supported()) return "active backend has no wide compositor";
  const int extra = ws_nw_extra();
  if (extra < 1) return "native-wide not engaged (extra=0; need a wide game frame)";
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  if (d.disabled || d.width <= 0 || d.height <= 0) return "display disabled";
  int scale = gr_scale();
  if (scale < 1) scale = 1;
  int base_w = d.width + extra, base_x = d.display_x;
  // A local netplay viewport replaces both the width and the left edge computed from the display.
  if (gpu_ws_netplay_local_viewport_width() >= 1) {
    base_w = gpu_ws_netplay_local_viewport_width();
    base_x = gpu_ws_netplay_local_viewport_base_x();
  }
  // For example, width 320 with extra 106 at scale 2 and height 240 gives a picture of 852 by 480.
  const int w = scale * base_w, h = scale * d.height;
  // The back end writes whole rows of its wide surface, which is the present width wide: rows of the render buffer
  // are at least that long, so a surface wider than the picture cannot write past the buffer.
  const int pitch_px = scale * (base_w > ws_nw_present_width() ? base_w : ws_nw_present_width());
  uint32_t* argb = static_cast<uint32_t*>(std::malloc(size_t(pitch_px) * size_t(h) * 4));
  if (!argb) return "alloc failed";
  // The third-party order matters for cleanup: from here each failure path must free argb, and
  // after the next allocation rgb too.
  if (gr_render_wide_display(argb, pitch_px * 4, base_x, d.display_y, d.height) < 1) {
    std::free(argb);
    return "no wide surface for displayed buffer";
  }
  uint8_t* rgb = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(h) * 3));
  if (!rgb) {
    std::free(argb);
    return "alloc failed";
  }
  for (size_t y = 0; y < size_t(h); ++y)
    for (size_t x = 0; x < size_t(w); ++x) {
      // Reads with the render pitch but writes with the picture width, which drops any surplus
      // columns on the right. The top byte of the pixel is discarded.
      const uint32_t px = argb[y * size_t(pitch_px) + x];
      uint8_t* o = rgb + (y * size_t(w) + x) * 3;
      o[0] = uint8_t(px >> 16);
      o[1] = uint8_t(px >> 8);
      o[2] = uint8_t(px);
    }
  std::free(argb);
  // Written whole or not at all, under the rule for client-named files: an older file survives a failure.
  const char* err = nullptr;
  if (!debug_path_allowed(path, "cannot open file", &err, nullptr)) {
    std::free(rgb);
    return err;
  }
  err = debug_write_png_atomic(path, rgb, uint32_t(w), uint32_t(h), "png encode failed");
  std::free(rgb);
  if (err) return err;
  if (out_w) *out_w = w;
  if (out_h) *out_h = h;
  return nullptr;
}

extern "C" void debug_server_capture_mark(void) {
  if (s_capture_frozen) return;
  s_capture_mark_frame = s_frame_count;
  s_capture_mark_count++;
  std::snprintf(s_capture_wide_path, sizeof s_capture_wide_path, "capture_mark_%llu_wide.png",
                (unsigned long long)s_frame_count);
  // A failed screenshot is kept as 0 in this flag and does not stop the freeze.
  s_capture_wide_ok = write_wide_png(s_capture_wide_path, nullptr, nullptr) == nullptr ? 1 : 0;
  s_capture_frozen = 1;
  gpu_gp0_ring_set_frozen(1);
  // Placed before the image ring is frozen, so that the render thread is synchronised first.
  gl_renderer_render_thread_sync("capture_mark");
  present_image_ring_set_frozen(1);
  gpu_timeline_set_frozen(1);
}
