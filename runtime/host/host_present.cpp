// The present decision, the software presenter and the frame holds: the last step of every host frame decides how
// the guest's displayed frame reaches the window (the OpenGL renderer's surfaces, its widescreen target, or a CPU
// image scanned out of VRAM for the OpenGL or the software presenter) and does it; the 24-bit movie cut-over, the
// smooth-60 and two-frame blends, the present ring and the held frame live here too. Main (guest) thread.
//
// Contents: state; present ring; smooth-60; 24-bit cut-over; netplay hooks; software presenter; the decision.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "debug/debug_traces.h"
#include "debug/gpu_timeline.h"
#include "gpu/gpu.h"
#include "host/host_mod_setters.h"
#include "host/host_values.h"
#include "host/netplay_glue.h"
#include "host/pause_loops.h"
#include "host/video_telemetry.h"
#include "present/blend.h"
#include "present/present_entries.h"
#include "present/present_vulkan.h"
#include "psx_helpers.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_ws.h"
#include "gpu/ws_engine.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/osd.h"
#include "platform/plat_time.h"
#include "psx_relaxed.h"
#include "state/lobby.h"
#include "state/netplay.h"

// ---- State ----------------------------------------------------------------------------------------------------------
Smooth60State g_smooth_60_state;
// Set by the first blank present so that later blank frames return early; the next visible frame
// clears it.
bool s_disabled_frame_presented = false;
// One-shot request: lets one blank through even if a blank is already showing, and has the OpenGL
// path flush its CPU uploads before the next frame.
bool s_force_present_after_load = false;
bool s_sw_hold_valid = false;
// Placement of the last software present, meaningful while s_sw_hold_valid is set; the held frame
// is redrawn with it.
HostRect s_sw_hold_src = {0, 0, 0, 0}, s_sw_hold_dst = {0, 0, 0, 0};
// Whether the decoder was recent at the last step, whether a gap has re-armed the blanking, and
// how many staged images are still to be painted black.
int32_t s_d24_prev_mdec = 0, s_d24_saw_gap = 0, s_d24_cutover_blank = 0;

namespace {
// The highest simulation tick already presented (netplay rollback).
uint32_t s_presented_tick_max = 0;
// The two-frame blend's previous frame.
constexpr uint32_t kBlendPixels = 0x50000;
uint32_t prev_buf[kBlendPixels];
// Pixel count of the image in prev_buf; 0 means none, so the next image is stored and shown
// unblended.
uint32_t prev_px = 0;
// Background column streaming seen within the last frames: the generation count and the frame it last moved.
uint32_t s_bg2d_generations = 0;
// Starts just below the wrap so that frame 0 already sees an unsigned distance of 1001, far
// outside the 7-frame window: streaming does not read as active at start-up.
uint32_t s_bg2d_moved_frame = 0xFFFFFFFFu - 1000u;
// Netplay present timing: gaps between presents (collected by the FPS readout) and the last times.
uint64_t s_last_hold_present_ms = 0, s_last_live_catchup_ms = 0, s_last_present_ms = 0;
uint32_t s_catchup_logged_tick = 0xFFFFFFFFu;

// PSX_FRAME_BLEND is "1", read once.
bool frame_blend_on() {
  static int on = -1;
  if (on < 0) {
    const char* env = std::getenv("PSX_FRAME_BLEND");
    on = env && !std::strcmp(env, "1");
  }
  return on == 1;
}

// PSX_NETPLAY_TIMING, read once: on when set, not empty and not beginning with "0".
bool netplay_timing_on() {
  static int on = -1;
  if (on < 0) {
    const char* env = std::getenv("PSX_NETPLAY_TIMING");
    on = env && *env && *env != '0';
  }
  return on == 1;
}

// A netplay software-raster mode without dual quality: every image stays at scale 1.
bool netplay_sw_raster() {
  return (s_netplay_sw_gpu_locked || s_netplay_sim_native_scale) && !gl_renderer_cpu_auth_dual();
}

// Saturates where a plain cast would wrap: 70000 is recorded as 65535, not 4464.
uint16_t sat16(uint64_t v) { return v > 0xFFFF ? 0xFFFF : uint16_t(v); }

// Halves each channel before adding, so no carry can reach the neighbouring channel; the mask
// drops the bit shifted in from the channel above. Alpha is forced opaque. Odd values round down:
// 255 with 255 gives 254.
uint32_t average(uint32_t a, uint32_t b) { return ((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu) + 0xFF000000u; }

}  // namespace

// ---- Present ring ---------------------------------------------------------------------------------------------------
const char* present_ring_kind_name(int kind) {
  static const char* const names[] = {"blank", "native43", "wide", "canonical"};
  return kind >= 0 && kind < 4 ? names[kind] : "unknown";
}

// The returned pointer is the live ring slot, so the caller can amend the record when it changes
// path later in the frame. It holds until the ring comes round to the same slot.
PresentRingRecord* present_ring_commit(int kind, int display_width, int lines, int presented_width) {
  PresentRingRecord& r = s_pres_ring[s_pres_ring_total % kPresentRingSize];
  ++s_pres_ring_total;
  GpuWsDebugInfo dbg;
  std::memset(&dbg, 0, sizeof dbg);
  gpu_ws_get_debug(&dbg);
  const uint32_t frame = uint32_t(s_frame_count);
  if (dbg.bg2d_generations != s_bg2d_generations) {
    s_bg2d_generations = dbg.bg2d_generations;
    s_bg2d_moved_frame = frame;
  }
  // Widened to 64 bits before subtracting, so a tag frame ahead of the counter gives a negative
  // distance; one that does not fit 32 bits is stored as 0x7FFFFFFF.
  const int64_t since = int64_t(frame) - int64_t(dbg.last_tag_frame);
  r.frame = frame;
  r.display_width = uint16_t(display_width);
  r.lines = uint16_t(lines);
  r.presented_width = uint16_t(presented_width);
  r.nw_offset = ws_native_wide_active() && !g_ws_engaged ? uint16_t(2 * ws_nw_configured_offset()) : 0;
  r.kind = uint8_t(kind);
  r.fallback = 0;
  r.ws_game_mode = uint8_t(dbg.game_mode);
  r.presenting_43 = uint8_t(dbg.present_native_43);
  r.frames_since_tag = since > 0x7FFFFFFF || since < -0x7FFFFFFF ? 0x7FFFFFFF : int32_t(since);
  r.gte_verts = sat16(dbg.gte_verts);
  r.ovh_prims = sat16(dbg.ovh_prims);
  // Active on the frame the generation count moved and the six after it: a move at frame 100 reads
  // 1 up to 106 and 0 from 107.
  r.bg2d_active = frame - s_bg2d_moved_frame < 7 ? 1 : 0;
  return &r;
}

// ---- Smooth-60 ------------------------------------------------------------------------------------------------------
void smooth_60_reset() {
  // Forgets the picture but keeps the pixel buffer, its capacity and the announced flag: the
  // memory is reused and the message is not printed again.
  Smooth60State& s = g_smooth_60_state;
  s.hash = 0;
  s.width = s.height = 0;
  s.valid = s.repeat_seen = 0;
}

namespace {
bool smooth_60_store(Smooth60State& s, const uint32_t* p, size_t n) {
  if (s.capacity < n) {
    // The result goes to a temporary because a failed realloc leaves the old block valid;
    // overwriting s.pixels with null would leak it.
    uint32_t* grown = static_cast<uint32_t*>(std::realloc(s.pixels, n * sizeof(uint32_t)));
    if (!grown) return false;
    s.pixels = grown;
    s.capacity = n;
  }
  std::memcpy(s.pixels, p, n * sizeof(uint32_t));
  return true;
}
}  // namespace

extern "C" void smooth_60_present(uint32_t* p, int w, int h, int eligible) {
  Smooth60State& s = g_smooth_60_state;
  // Blends the first changed picture after a repeat. Pictures A A B B come out as A, A, the mean
  // of A and B, then B. A sequence that changes on each call, A B C, sees no repeat and passes
  // untouched.
  const int64_t n64 = int64_t(w) * int64_t(h);
  if (!eligible || !p || !g_smooth_60fps || n64 <= 0) {
    // An ineligible frame drops the history, so a later picture is not blended with one from
    // before the interruption.
    if (s.valid) smooth_60_reset();
    return;
  }
  const size_t n = size_t(n64);
  // Samples about 4096 pixels however large the image: 320x240 is 76800 pixels, a step of 18 and
  // 4267 samples.
  const size_t step = std::max<size_t>(1, n / 4096);
  uint64_t hash = 0x14650FB0739D0383ull;
  for (size_t i = 0; i < n; i += step) hash = (hash ^ p[i]) * 0x100000001B3ull;
  hash = (hash ^ uint64_t(n)) * 0x100000001B3ull;

  if (!s.valid || s.width != w || s.height != h) {
    if (!smooth_60_store(s, p, n)) {
      smooth_60_reset();
      return;
    }
    s.hash = hash;
    s.width = w;
    s.height = h;
    s.valid = 1;
    s.repeat_seen = 0;
    return;
  }
  // The hash covers the samples alone, so equal hashes do not prove a repeat; the full compare
  // decides. Unequal hashes skip that compare.
  if (hash == s.hash && !std::memcmp(p, s.pixels, n * sizeof(uint32_t))) {
    s.repeat_seen = 1;
    return;
  }
  // Two changes in a row mean the picture already moves at the present rate. The new one just
  // becomes the reference; the size is unchanged, so the buffer is large enough.
  if (!s.repeat_seen) {
    std::memcpy(s.pixels, p, n * sizeof(uint32_t));
    s.hash = hash;
    return;
  }
  uint64_t samples = 0, big = 0, sum = 0;
  for (size_t i = 0; i < n; i += step) {
    const uint32_t a = p[i], b = s.pixels[i];
    uint32_t d = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int ca = int(a >> shift & 0xFF), cb = int(b >> shift & 0xFF);
      d += uint32_t(ca > cb ? ca - cb : cb - ca);
    }
    ++samples;
    sum += d;
    if (d > 320) ++big;
  }
  s.repeat_seen = 0;
  // Treats the change as a scene cut when over three quarters of the samples differ by more than
  // 320 (of at most 765) and the mean difference exceeds 360. Black to white is 765 throughout and
  // is shown unblended; averaging would flash a ghost of both scenes.
  if (samples && 4 * big > 3 * samples && sum > 360 * samples) {
    std::memcpy(s.pixels, p, n * sizeof(uint32_t));
    s.hash = hash;
    return;
  }
  // This is the hash of the unblended picture, taken before the loop below rewrites p, so the
  // guest's repeat of that picture still matches.
  s.hash = hash;
  if (!s.announced) {
    s.announced = 1;
    std::printf("tovrik: 60 FPS smoothing active (guest timing preserved)\n");
  }
  for (size_t i = 0; i < n; ++i) {
    // The fresh pixel is saved before p is overwritten. Storing the average instead would make the
    // coming repeat look like another change.
    const uint32_t fresh = p[i];
    p[i] = average(fresh, s.pixels[i]);
    s.pixels[i] = fresh;
  }
}

// ---- 24-bit cut-over ------------------------------------------------------------------------------------------------
extern "C" void depth24_cutover_step(int is_24bit, int recent, int within_30) {
  // Leaving 24-bit mode cancels pending blanking and counts as a gap, so the next movie starts
  // with blanking again.
  if (!is_24bit) {
    s_d24_prev_mdec = 0;
    s_d24_cutover_blank = 0;
    s_d24_saw_gap = 1;
    return;
  }
  if (!within_30) s_d24_saw_gap = 1;
  // While the decoder was active within the longer window, a new start counts only after a gap. A
  // short stall (recent 1, 0, 1 with within_30 staying 1) therefore does not blank the middle of a
  // movie.
  const bool trigger = within_30 ? (recent && s_d24_saw_gap) : recent != 0;
  // Acts on the rising edge alone; a decoder that stays recent does not restart the count.
  if (trigger && !s_d24_prev_mdec) {
    s_d24_cutover_blank = 2;
    s_d24_saw_gap = 0;
  }
  s_d24_prev_mdec = recent ? 1 : 0;
}

extern "C" void depth24_cutover_tick(int is_24bit) {
  depth24_cutover_step(is_24bit, is_24bit ? mdec_recently_active(3) : 0, is_24bit ? mdec_recently_active(30) : 0);
}

extern "C" void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* pixels, int width) {
  if (!pixels || width == 0 || !info) return;
  // The buffer must hold width times frame_height pixels. The scan-out is staged even when the
  // image is then painted black.
  const int rows = gpu_depth24_stage_scanout(info, pixels, width, g_video_depth24_trailing_margin);
  // A blank is spent only when the scan-out produced rows, so an empty one does not use up the
  // count.
  if (rows > 0 && width >= 8 && s_d24_cutover_blank > 0) {
    --s_d24_cutover_blank;
    const size_t n = size_t(width) * size_t(std::max(0, info->frame_height));
    std::fill(pixels, pixels + n, 0xFF000000u);
  }
}

// ---- Netplay hooks --------------------------------------------------------------------------------------------------
namespace {
void note_gap(uint64_t now_ms, uint64_t* last_ms) {
  // Zero in *last_ms means no present yet, hence no gap to record. A clock reading of 0 is stored
  // as 1 to keep the two apart.
  if (psx_netplay_active() && netplay_timing_on() && *last_ms) netplay_present_gap_record(uint32_t(now_ms - *last_ms));
  *last_ms = now_ms ? now_ms : 1;
}
}  // namespace

extern "C" void netplay_hold_last_present_tick() {
  // The frame period rounded to whole milliseconds and kept within 8 to 33: 16.7 becomes 17.
  int interval = int(g_frame_period_ms + 0.5);
  interval = std::clamp(interval, 8, 33);
  // Comes before the interval test, so interpolation is suspended even on calls that present
  // nothing. The next visible frame in host_present_frame sets it anew.
  if (g_gl_active) gl_renderer_set_interpolation_suspended(1);
  const uint64_t now = host_sdl_ticks_ms();
  // Limits held presents to one per interval, so a replay that calls this for each resimulated
  // frame is not slowed by a present each time.
  if (s_last_hold_present_ms && now - s_last_hold_present_ms < uint64_t(interval)) return;
  if (g_gl_active) {
    // With no frame to hold, neither time is stamped and the next call tries again at once.
    if (!gl_renderer_present_hold_last()) return;
  } else if (g_vk_active) {
    // The Vulkan presenter keeps its own last frame.
  } else if (sdl_renderer && s_sw_hold_valid) {
    host_present_hold_software();
  }
  note_gap(now, &s_last_present_ms);
  s_last_hold_present_ms = now ? now : 1;
}

extern "C" bool netplay_replay_catchup_should_live_present(uint32_t remaining) {
  const uint64_t now = host_sdl_ticks_ms();
  // Near the frontier (24 frames or fewer) the hold lasts until live play resumes. With more left,
  // one replayed frame per 150 ms may show, so a long catch-up does not look frozen.
  if (remaining <= 24 || (s_last_live_catchup_ms && now - s_last_live_catchup_ms < 150)) return false;
  // A true answer uses up the 150 ms slot, so this should be asked only when the frame will then
  // be presented.
  s_last_live_catchup_ms = now ? now : 1;
  const uint32_t sim = psx_netplay_sim_tick();
  if (sim != s_catchup_logged_tick) {
    s_catchup_logged_tick = sim;
    std::printf("tovrik: rb catchup frontier_rem=%u sim=%u target=%u present=live\n", remaining, sim,
                sim + remaining);
  }
  return true;
}

extern "C" void netplay_note_present() {
  if (!psx_netplay_active() || !netplay_timing_on()) return;
  note_gap(host_sdl_ticks_ms(), &s_last_present_ms);
}

namespace {
bool crop_present_to_netplay_local_viewport(uint32_t* p, int* width, int rows) {
  if (!p || rows <= 0 || *width <= 1 || !g_netplay_local_viewport || !psx_netplay_active()) return false;
  const int slot = netplay_local_viewport_slot();
  if (slot != 0 && slot != 1) return false;
  // For an odd width the middle column is dropped: 321 gives halves of 160, and slot 1 starts at
  // column 161.
  const int w = *width, half = w / 2, start = slot == 1 ? w - half : 0;
  // Packs the half in place, top row first. A destination row never lies beyond its source, so no
  // unread row is overwritten. Rows must be packed at *width pixels on entry.
  for (int y = 0; y < rows; ++y) std::memmove(p + size_t(y) * half, p + size_t(y) * w + start, size_t(half) * 4);
  *width = half;
  return true;
}
}  // namespace

// ---- Software presenter ---------------------------------------------------------------------------------------------
extern "C" void software_present_with_telemetry(SDL_Renderer* renderer) {
  // The screenshot is read before the present, because SDL does not keep the back buffer's
  // contents afterwards.
  char path[512];
  if (present_shot_take(path, sizeof path)) {
    std::string error;
    present_shot_done(present_shot_write_renderer(renderer, path, &error) ? 1 : 0);
  }
  int w = 0, h = 0;
  host_sdl_render_output_size(renderer, &w, &h);
  psx_video_telemetry_compose(1, gr_scale(), 0, 0, w, h, 0, 0);
  psx_video_telemetry_present(host_sdl_render_present(renderer) ? 1 : 0);
}

// Redraws the whole frame from the texture, since the back buffer does not survive a present. The
// on-screen display is drawn afresh, so it stays current during a hold; without a held picture it
// appears over black.
void host_present_hold_software() {
  if (!sdl_renderer) return;
  host_sdl_render_clear_black(sdl_renderer);
  if (s_sw_hold_valid && sdl_texture) psx_sdl_render_copy(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
  host_osd_draw_sdl(sdl_renderer);
  software_present_with_telemetry(sdl_renderer);
}

extern "C" void host_present_blank(const GpuDisplayInfo* info) {
  if (g_smooth_60_state.valid) smooth_60_reset();
  // Recorded ahead of the early return, so the ring also lists blank frames that were not
  // presented again. A null info is recorded as size 0.
  present_ring_commit(0, info ? info->width : 0, info ? info->height : 0, 0);
  if (s_disabled_frame_presented && !s_force_present_after_load) return;
  s_disabled_frame_presented = true;
  s_force_present_after_load = false;
  if (g_gl_active) {
    gl_renderer_present_blank();
  } else if (g_vk_active) {
    vk_renderer_present_blank();
  } else {
    if (!(sdl_renderer && sdl_texture) && ensure_sw_sdl_present() != 0) return;
    host_sdl_render_clear_black(sdl_renderer);
    host_osd_draw_sdl(sdl_renderer);
    software_present_with_telemetry(sdl_renderer);
  }
}

// Cuts the links to earlier pictures: with prev_px at 0 and the smoothing history invalid, the
// next frame is shown unblended, and no old texture is held.
void host_present_reset_state() {
  s_disabled_frame_presented = false;
  s_force_present_after_load = false;
  s_sw_hold_valid = false;
  s_d24_prev_mdec = s_d24_saw_gap = s_d24_cutover_blank = 0;
  prev_px = 0;
  smooth_60_reset();
}

namespace {
// The software presenter's part of a present: the texture, the destination, the present and its guard.
void present_software(const GpuDisplayInfo& info, int tex_w, int tex_h, int lines, bool centre) {
  if (!(sdl_renderer && sdl_texture) && ensure_sw_sdl_present() != 0) return;
  if (ensure_sdl_present_texture(tex_w, tex_h) != 0) return;
  host_sdl_texture_update(sdl_texture, 0, 0, tex_w, tex_h, sdl_pixel_buf, tex_w * 4);
  gpu_timeline_note(6, 3, int(uint32_t(info.display_y) << 16 | uint32_t(info.display_x & 0xFFFF)));
  const int gd = netplay_sw_raster() ? 1 : std::max(1, g_video_scale);
  // The texture can be taller than this image. One black row beneath it keeps linear filtering
  // from mixing in leftovers of an earlier, taller image at the bottom edge.
  if (tex_h < gd * 576 && tex_h < sdl_texture_height) {
    static std::vector<uint32_t> black;
    if (black.size() < size_t(tex_w)) black.assign(size_t(tex_w), 0xFF000000u);
    host_sdl_texture_update(sdl_texture, 0, tex_h, tex_w, 1, black.data(), tex_w * 4);
  }
  HostRect dst;
  // A centred picture takes the 4:3 area: with a logical width of 853 and gd 1, it is 640 wide at
  // x 106. Otherwise it fills the logical width.
  dst.w = centre ? gd * 640 : g_logical_w;
  dst.x = (g_logical_w - dst.w) / 2;
  dst.y = 0;
  dst.h = gd * 480;
  // Pictures under 240 lines keep their line height and get bars: 224 lines at gd 1 become 448
  // high at y 16.
  if (centre && lines >= 1 && lines <= 239) {
    dst.h = std::max(1, lines * gd * 480 / 240);
    dst.y = (gd * 480 - dst.h) / 2;
  }
  host_sdl_texture_set_linear(sdl_texture, !info.depth24 && g_video_aa);
  const HostRect src = {0, 0, tex_w, tex_h};
  host_sdl_render_clear_black(sdl_renderer);
  psx_sdl_render_copy(sdl_renderer, sdl_texture, &src, &dst);
  host_osd_draw_sdl(sdl_renderer);
  s_sw_hold_src = src;
  s_sw_hold_dst = dst;
  s_sw_hold_valid = true;
  latency_ring_mark(2);
  const uint64_t t0 = plat_perf_counter();
  software_present_with_telemetry(sdl_renderer);
  const double ms = double(plat_perf_counter() - t0) * 1000.0 / double(plat_perf_frequency());
  latency_ring_mark(3);
  netplay_note_present();
  // Slow presents are counted in total, not in a row. From the third one over 250 ms, vsync is
  // switched off; if SDL refuses, the flag stays clear and the next slow present tries again.
  if (g_present_vsync_disabled || ms <= 250.0) return;
  PSX_RELAXED_ADD(g_present_slow_count, 1);
  if (g_present_slow_count >= 3 && host_sdl_renderer_set_vsync(sdl_renderer, false))
    PSX_RELAXED_STORE(g_present_vsync_disabled, 1);
}
}  // namespace

// ---- The decision ---------------------------------------------------------------------------------------------------
extern "C" bool host_present_frame() {
  // False tells the caller that this call presented nothing; the tick counter and the flags below
  // stay untouched.
  if (gpu_depth24_present_hold_tick()) return false;
  const uint32_t sim = psx_netplay_sim_tick();
  if (psx_netplay_is_resimulating()) {
    // Ticks 0 and 0xFFFFFFFF carry no usable position. With 500 already presented, a rollback to
    // 495 holds the picture through 500, and 501 is new and goes out, unless movie playback keeps
    // the hold.
    const bool stale = sim == 0 || sim == 0xFFFFFFFFu || sim <= s_presented_tick_max;
    if (psx_netplay_rb_fmv_media_active() ||
        (stale && !netplay_replay_catchup_should_live_present(netplay_frames_to_frontier()))) {
      netplay_hold_last_present_tick();
      return true;
    }
  }
  // Moves upwards only. Letting 0xFFFFFFFF in would make every later tick look already presented.
  if (sim >= 1 && sim <= 0xFFFFFFFEu && sim > s_presented_tick_max) s_presented_tick_max = sim;
  if (s_force_present_after_load && g_gl_active) gl_renderer_flush_cpu_uploads();
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  // Stepped before the disabled-display return, so a change of colour depth during blank frames is
  // noticed too.
  depth24_cutover_tick(info.depth24);

  if (info.disabled || info.width <= 0 || info.height <= 0) {
    host_present_blank(&info);
    return true;
  }
  s_disabled_frame_presented = false;
  s_force_present_after_load = false;
  const bool d24 = info.depth24 != 0;
  const int lines = d24 ? (info.frame_height ? info.frame_height : info.height) : info.height;

  // Movies and frames marked for 4:3 skip the wide path; the flag also centres the picture and
  // suspends interpolation below.
  const bool native43 = d24 || g_ws_engaged || gpu_ws_present_native_43();
  if (g_gl_active) gl_renderer_set_interpolation_suspended(native43 || mdec_recently_active(2) ? 1 : 0);

  HostRect view = {0, 0, 0, 0};
  const bool local_view = !d24 && netplay_game_local_view(&info, &view.x, &view.y, &view.w, &view.h);
  const int slot = netplay_local_viewport_slot();
  const int vp_w = netplay_local_viewport_width();
  // A split view is wide only when the player's viewport has a width of its own. Otherwise the
  // native picture is cut in half, here or in the crop step.
  const bool wide_split = slot >= 0 && ws_native_wide_active() && gr_wide_supported() && vp_w > 0;
  const bool wide = !d24 && !native43 && !g_ws_engaged && ws_native_wide_active() && gr_wide_supported() &&
                    !local_view && (slot < 0 || wide_split);
  int pw = wide ? (wide_split ? vp_w : info.width + ws_nw_extra()) : info.width;

  const int s = std::max({gr_scale(), int(g_video_scale), 1});
  const int s4 = std::min(s, 4);
  // 24-bit images have `lines` rows and the others info.height, so the larger count sizes the
  // buffer. Every CPU path below relies on this allocation.
  if (!ensure_sdl_pixel_buf_capacity(size_t(pw) * size_t(std::max(lines, info.height)) * size_t(s4 * s4)))
    return false;

  // Says whether the session is native-wide. A CPU image in such a session that was not rendered
  // wide is centred as 4:3 instead of being stretched.
  const bool nw_flag = g_ws_engaged || g_ws_anamorphic ? false
                       : g_netplay_local_viewport && !g_netplay_local_viewport_projection ? g_ws_projection_mode == 2
                                                                                           : g_ws_native_wide != 0;
  PresentRingRecord* rec = present_ring_commit(native43 ? 1 : wide ? 2 : 3, info.width, lines, pw);

  // A movie on a 15-bit display while HD movie frames are installed goes the way of a 24-bit one, as a CPU frame:
  // the replacement recognises the picture the decoder made, which only that path hands over. A picture every
  // tenth of a second or more often keeps the decoder within the window.
  const bool movie15 = g_gl_active && !d24 && !wide && !local_view && slot < 0 && mdec_recently_active(12) &&
                       gl_renderer_fmv_hd_available();
  // Presents straight from the renderer's surfaces, without a CPU image. 24-bit frames leave done
  // false, as does a wide target that cannot be presented; both continue on the CPU path.
  if (g_gl_active && !g_gl_fbo_present && !movie15) {
    bool done = false;
    if (local_view) {
      gl_renderer_present_vram(info.display_x + view.x, info.display_y + view.y, view.w, view.h, g_video_aa, 1);
      done = true;
    } else if (!d24 && slot >= 0 && !wide_split) {
      // Same split as the CPU crop: the right half is counted back from the right edge, so an odd
      // middle column is left out.
      const int half = info.width / 2;
      gl_renderer_present_vram(slot == 1 ? info.display_x + info.width - half : info.display_x, info.display_y, half,
                               info.height, g_video_aa, nw_flag);
      done = true;
    } else if (!d24) {
      if (wide) {
        done = gl_renderer_present_wide_fbo(wide_split ? netplay_local_viewport_base_x() : info.display_x,
                                            info.display_y, info.height, g_video_aa) != 0;
      } else {
        gl_renderer_present_vram(info.display_x, info.display_y, pw, info.height, g_video_aa, nw_flag || native43);
        done = true;
      }
    }
    if (done) {
      netplay_note_present();
      return true;
    }
  }

  // The pixel reads below take VRAM from the CPU side, so the renderer's drawing has to be there
  // first.
  if (g_gl_active && !d24) gl_renderer_sync_cpu();
  if (g_vk_active && slot < 0) {
    if (d24) {
      depth24_stage_scanout(&info, sdl_pixel_buf, info.width);
      vk_renderer_present_cpu(sdl_pixel_buf, info.width, lines, 0);
    } else if (!vk_renderer_present_wide(info.display_x, info.display_y, info.height, g_video_aa)) {
      vk_renderer_present_vram(info.display_x, info.display_y, info.width, info.height);
    }
    netplay_note_present();
    return true;
  }

  int scale = g_gl_active || netplay_sw_raster() ? 1 : std::max(1, int(g_video_scale));
  if (d24 || scale < 2) scale = 1;
  // The back end draws at its own scale: a larger image than it has would be read past its rows.
  if (scale > 1 && gr_scale() < scale) scale = 1;
  int row_w = pw * scale;
  int rows = d24 ? lines : info.height;
  bool rendered_wide = false;
  if (wide) {
    const size_t need = size_t(row_w) * size_t(info.height) * size_t(scale);
    // The size is checked before rendering because the image is written at full scale; one that
    // does not fit counts as a failed render.
    const int got = need <= sdl_pixel_buf_capacity
                        ? gr_render_wide_display(sdl_pixel_buf, row_w * 4, info.display_x, info.display_y, info.height)
                        : 0;
    if (got >= 1) {
      rendered_wide = true;
    } else {
      // The wide render failed: the record is corrected to canonical, and the widths shrink to the
      // native picture so that crop, blend and upload agree with what is drawn next.
      rec->kind = 3;
      rec->fallback = 1;
      rec->presented_width = uint16_t(info.width);
      pw = info.width;
      row_w = pw * scale;
    }
  }
  if (!rendered_wide) {
    if (scale < 2) {
      if (d24) {
        depth24_stage_scanout(&info, sdl_pixel_buf, pw);
      } else {
        for (int y = 0; y < info.height; ++y) {
          uint32_t* row = sdl_pixel_buf + size_t(y) * pw;
          for (int x = 0; x < pw; ++x) row[x] = gpu_display_pixel_argb(&info, x, y);
        }
      }
    } else {
      gr_render_display_hires(sdl_pixel_buf, row_w * 4, info.display_x, info.display_y, pw, info.height);
    }
  }
  int img_rows = rows * scale;
  bool cropped = false;
  if (local_view) {
    // Packs the game's rectangle to the front of the buffer, scaled with the image: a 160x120 view
    // at x 160 and scale 2 becomes 320x240 taken from column 320.
    const int vx = view.x * scale, vy = view.y * scale, vw = view.w * scale, vh = view.h * scale;
    for (int y = 0; y < vh; ++y)
      std::memmove(sdl_pixel_buf + size_t(y) * vw, sdl_pixel_buf + size_t(vy + y) * row_w + vx, size_t(vw) * 4);
    row_w = vw;
    img_rows = vh;
  } else if (crop_present_to_netplay_local_viewport(sdl_pixel_buf, &row_w, img_rows)) {
    cropped = true;
  }

  bool centre = d24 || native43 || (nw_flag && !rendered_wide);
  // A cropped half fills the window's width, whatever the 4:3 flags say.
  if (cropped) centre = false;
  // Called for ineligible frames as well, since that call is what discards the old history.
  smooth_60_present(sdl_pixel_buf, row_w, img_rows, !d24 && !native43 && !g_gl_active && !g_vk_active);

  // Skipped while smooth-60 is on, which would otherwise average the same picture twice.
  if (frame_blend_on() && !g_gl_active && !g_vk_active && scale == 1 && !rendered_wide && !d24 && !g_smooth_60fps) {
    const uint32_t n = uint32_t(cropped ? img_rows * row_w : info.height * pw);
    // Images above 327680 pixels (640x512) do not fit prev_buf and pass unblended.
    if (n <= kBlendPixels) {
      if (n != prev_px) {
        std::memcpy(prev_buf, sdl_pixel_buf, size_t(n) * 4);
        prev_px = n;
      } else {
        for (uint32_t i = 0; i < n; ++i) {
          const uint32_t fresh = sdl_pixel_buf[i];
          // The unblended pixel is kept, so each output mixes two guest frames and no longer trail
          // builds up.
          sdl_pixel_buf[i] = average(fresh, prev_buf[i]);
          prev_buf[i] = fresh;
        }
      }
    }
  }

  const int tex_w = row_w, tex_h = img_rows;
  if (g_gl_active) {
    // The filter and the two notes describe the image about to be handed over, so they come before
    // the present call.
    gl_renderer_set_fmv_filter(g_video_fmv_filter);
    gl_renderer_note_present_depth24(d24 ? 1 : 0);
    gl_renderer_note_present_movie(d24 || movie15 ? 1 : 0);
    gl_renderer_present(sdl_pixel_buf, tex_w, tex_h, g_video_aa, centre ? 1 : 0, 0, psx_cycle_count,
                        uint32_t(s_frame_count), psx_fmv_timeline_epoch(), uint32_t(cdrom_get_stream_generation()),
                        cdrom_get_stream_start_lba(), cdrom_get_delivered_lba(), mdec_get_decode_count());
    netplay_note_present();
    return true;
  }
  present_software(info, tex_w, tex_h, lines, centre);
  return true;
}
