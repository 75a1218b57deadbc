// The two presents of GPU-drawn surfaces: the displayed VRAM rectangle at internal resolution (from the VRAM surface
// or a high-resolution window tile) and the widescreen target of the display's base column. Both record themselves
// for the render thread while it runs, skip a present that would show nothing new, and take a pending
// dynamic-resolution step at their tail. Emulation thread, or the render thread replaying present commands.
#include <string.h>

#include "core/machine_hook_calls.h"
#include "gl/gl_coherence.h"
#include "gl/gl_rt.h"
#include "gl/gl_rth.h"
#include "gl/gl_state.h"
#include "gpu/gpu.h"
#include "hdtex/gpu_fmv_hd.h"
#include "present/blend.h"
#include "present/post_stages.h"
#include "present/present_commands.h"
#include "present/present_paths.h"
#include "present/present_surfaces.h"
#include "present/stereo.h"


extern "C" {
// ---- VRAM surfaces --------------------------------------------------------------------------------------------------
void gl_renderer_present_vram(int x, int y, int w, int h, int filter, int force_4_3) {
  gpu_fmv_hd_reset_tracking();
  // Crop offsets are taken relative to the live display origin, so the replaying thread leaves
  // them as they are. A present at x = 8 of a display starting at 0 gives s_present_crop_dx = 8.
  if (!rt_on_render_thread()) {
    GpuDisplayInfo info;
    memset(&info, 0, sizeof info);
    gpu_get_display_info(&info);
    s_present_crop_dx = x - info.display_x;
    s_present_crop_dy = y - info.display_y;
    s_present_crop_w = w;
    s_present_crop_h = h;
  }
  // A recorded present draws nothing here. When recording is refused, the context is taken back
  // from the render thread and the same call goes on to draw directly.
  if (rth_record_mode()) {
    const uint32_t args[6] = {(uint32_t)x, (uint32_t)y, (uint32_t)w, (uint32_t)h, (uint32_t)filter,
                              (uint32_t)force_4_3};
    if (rth_record_present(kRtOpPresentVram, 6, args)) return present_tail();
    gl_rth_acquire("present_oversize");
  }
  if (!s_ctx || !s_raster_ok) return present_tail();
  // Queued drawing and uploads must land before the dirty test and the copy below, or the present
  // would work from an outdated surface.
  gl_flush_batches(10748, 10749);
  flush_cpu_upload();
  if (stereo_present_pair(x, y, w, h)) return present_tail();
  present_take_forced_request();
  // A repeat is dropped only when path, rectangle and contents all match the last present and
  // neither a forced present nor the cadence demands a swap. The path counts because both
  // functions share the s_last_ values.
  if (s_force_present_remaining <= 0 && s_last_present_path == kPresentVram && x == s_last_dx && y == s_last_dy &&
      w == s_last_dw && h == s_last_dh && !present_tiles_dirty(x, y, w, h) && !present_cadence_forbids_skip()) {
    ++s_probe_skip;
    // Position packed into one word, x low and y from bit 16: x = 320, y = 16 gives 0x00100140.
    gpu_timeline_note(7, 2, (int)((uint32_t)x | (uint32_t)y << 16));
    gl_perf_present_enter();
    return present_tail();
  }
  gl_perf_present_enter();
  int ww, wh, fx, fy, fw, fh;
  present_window_size(&ww, &wh);
  if (force_4_3)
    present_fit(ww, wh, 4, 3, &fx, &fy, &fw, &fh);
  else
    present_fit(ww, wh, s_aspect_num, s_aspect_den, &fx, &fy, &fw, &fh);
  GLuint src_tex = s_hr_tex, src_fbo = s_hr_fbo, cap_fbo = s_hr_fbo;
  float units_w = 1024.0f, units_h = 512.0f;
  int sx = x, scale = s_out_scale > 0 ? s_out_scale : 1;
  bool vram_surface = true;
  // A tile spans the full VRAM height, so only the column is rebased: x = 352 in a tile covering
  // [320, 640) gives sx = 32 and units_w = 320. Dirty tracking and the s_last_ values keep using
  // the VRAM column x.
  if (s_hiw) {
    GlWindowTile* t = hiw_ensure(x, x + w);
    s_hiw_last_x0 = x;
    s_hiw_last_x1 = x + w;
    if (t) {
      src_tex = t->tex;
      src_fbo = cap_fbo = t->fbo;
      units_w = (float)(t->x1 - t->x0);
      sx = x - t->x0;
      vram_surface = false;
    } else {
      // Without a tile the source stays the VRAM surface, whose own scale can differ from
      // s_out_scale in window mode.
      scale = s_hr_scale;
      cap_fbo = 0;  // this display presents at 1x, which blending does not capture
    }
  }
  present_clear_margins(ww, wh, fx, fy, fw, fh);
  // A nonzero result hands this frame to frame generation, so the bezel, quad and counted swap
  // below are bypassed. The dirty state and s_last_ values are still updated, otherwise the next
  // identical present could not be skipped.
  if (const int taken =
          interp_capture(cap_fbo, sx, y, w, h, filter, force_4_3, kPresentVram, x, y, present_tiles_dirty(x, y, w, h))) {
    hold_publish_interpolated(taken, cap_fbo, sx, y, w, h, force_4_3, filter);
    interp_present_source_interval();
    present_dirty_rect(x, y, x + w - 1, y + h - 1, 0);
    present_count_forced();
    s_last_present_path = kPresentVram;
    s_last_dx = x, s_last_dy = y, s_last_dw = w, s_last_dh = h;
    return present_tail();
  }
  present_bezel(ww, wh, fx, fy, fw, fh);
  // The texture may be allocated for a larger scale than the one drawn, so its extent in guest
  // units grows by that ratio. With allocation 4 and scale 2 the units become 2048 x 1024, and
  // column 320 falls on texel 640 of 4096. Window tiles are excluded.
  if (vram_surface && s_hr_scale > 0 && s_hr_alloc > s_hr_scale) {
    units_w *= (float)s_hr_alloc / s_hr_scale;
    units_h *= (float)s_hr_alloc / s_hr_scale;
  }
  present_target_quad(src_tex, units_w, units_h, sx, y, w, h, filter, fx, fy, fw, fh, 1, 1, scale);
  postfx_note_source(src_fbo, src_tex, units_w, units_h, sx, y, w, h);
  pres_record(kPresentVram, x, y, w, h, fx, fy, fw, fh);
  gpu_timeline_note(6, 2, (int)((uint32_t)x | (uint32_t)y << 16));
  hold_capture_source(src_fbo, src_tex, units_w, units_h, sx, y, w, h, filter, scale, fx, fy, fw, fh,
                      force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den);
  present_swap_counted();
  // Corners are inclusive here, hence the - 1, while hiw_ensure takes an exclusive right edge.
  // Clearing follows the swap, once the contents have been handed over.
  present_dirty_rect(x, y, x + w - 1, y + h - 1, 0);
  present_count_forced();
  s_last_present_path = kPresentVram;
  s_last_dx = x, s_last_dy = y, s_last_dw = w, s_last_dh = h;
  coh_record(8, x, y, x + w - 1, y + h - 1);
  present_tail();
}

// ---- Widescreen target ----------------------------------------------------------------------------------------------
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int filter) {
  gpu_fmv_hd_reset_tracking();
  if (rth_record_mode()) {
    // The recording side's answer stands for the replay's: only a base it has a target for is recorded.
    if (!s_ctx || !s_raster_ok || g_wide_w <= 0) return 0;
    // Returning 0 tells the caller at once that no target has this base. These exits do not run
    // present_tail, whereas each return of 1 does.
    bool known = false;
    for (int i = 0; i < kGlWideSlots; ++i) known = known || (s_wide_fbo[i] && s_wide_base[i] == base_x);
    if (!known) return 0;
    const uint32_t args[4] = {(uint32_t)base_x, (uint32_t)y, (uint32_t)h, (uint32_t)filter};
    if (rth_record_present(kRtOpPresentWide, 4, args)) {
      present_tail();
      return 1;
    }
    gl_rth_acquire("present_oversize");
  }
  if (!s_ctx || !s_raster_ok || g_wide_w <= 0) return 0;
  int i = 0;
  while (i < kGlWideSlots && !(s_wide_fbo[i] && s_wide_base[i] == base_x)) ++i;
  if (i == kGlWideSlots) return 0;
  if (s_alloc_scale) {
    // Presented rows accumulate per slot as a half-open range clamped to 0..512, where y0 >= y1
    // means empty. A stored 0..240 joined by y = 256, h = 240 becomes 0..496. Skipped presents
    // widen it too.
    const int r0 = y < 0 ? 0 : y, r1 = y + h > 512 ? 512 : y + h;
    if (s_dyn_wide_y0[i] >= s_dyn_wide_y1[i]) {
      s_dyn_wide_y0[i] = r0;
      s_dyn_wide_y1[i] = r1;
    } else {
      if (r0 < s_dyn_wide_y0[i]) s_dyn_wide_y0[i] = r0;
      if (r1 > s_dyn_wide_y1[i]) s_dyn_wide_y1[i] = r1;
    }
  }
  gl_flush_batches(10956, 10957);
  hiw_flush_queue();
  present_take_forced_request();
  // s_last_dx holds the base column on this path. Dirtiness is asked by rows alone, so a change at
  // any column of these rows prevents the skip.
  if (s_force_present_remaining <= 0 && s_last_present_path == kPresentWide && base_x == s_last_dx &&
      y == s_last_dy && g_wide_w == s_last_dw && h == s_last_dh && !present_rows_dirty(y, y + h) && !present_cadence_forbids_skip()) {
    ++s_probe_skip;
    gpu_timeline_note(7, 1, (int)((uint32_t)base_x | (uint32_t)y << 16));
    gl_perf_present_enter();
    present_tail();
    return 1;
  }
  gl_perf_present_enter();
  int ww, wh, fx, fy, fw, fh;
  present_window_size(&ww, &wh);
  present_fit(ww, wh, s_aspect_num, s_aspect_den, &fx, &fy, &fw, &fh);
  // The centre must be filled before interp_capture and the quad, since both read this
  // framebuffer. Placed after the skip test, the copy costs nothing for a repeated frame.
  wide_blit_center(s_wide_fbo[i], base_x);
  present_clear_margins(ww, wh, fx, fy, fw, fh);
  if (const int taken = interp_capture(s_wide_fbo[i], 0, y, g_wide_w, h, filter, 0, kPresentWide, base_x, y,
                                       present_rows_dirty(y, y + h))) {
    hold_publish_interpolated(taken, s_wide_fbo[i], 0, y, g_wide_w, h, 0, filter);
    interp_present_source_interval();
    present_clear_rows(y, y + h);
    present_count_forced();
    s_last_present_path = kPresentWide;
    s_last_dx = base_x, s_last_dy = y, s_last_dw = g_wide_w, s_last_dh = h;
    present_tail();
    return 1;
  }
  // Same correction as for an oversized VRAM surface, as a whole factor: a target allocated at 4
  // and drawn at 2 gives k = 2, doubling both unit extents.
  const int k = s_out_scale > 0 && s_wide_as[i] > s_out_scale ? s_wide_as[i] / s_out_scale : 1;
  present_target_quad(s_wide_tex[i], (float)(g_wide_w * k), (float)(512 * k), 0, y, g_wide_w, h, filter, fx, fy, fw,
                      fh, 1, 1, s_out_scale);
  postfx_note_source(s_wide_fbo[i], s_wide_tex[i], (float)(g_wide_w * k), (float)(512 * k), 0, y, g_wide_w, h);
  const int inner = g_wide_w - 2 * g_wide_off;
  // Outside window mode the centre also exists in the VRAM surface, so post-processing is told
  // where to find it. With g_wide_w = 428 and g_wide_off = 54, the inner 320 columns start at
  // base_x there and at column 54 in the wide target.
  if (!s_hiw && inner > 0 && wide_center_copy_applies()) {
    const float a = s_hr_scale > 0 && s_hr_alloc > s_hr_scale ? (float)s_hr_alloc / s_hr_scale : 1.0f;
    postfx_note_center(s_hr_fbo, s_hr_tex, 1024 * a, 512 * a, base_x, y, inner, h, g_wide_off, g_wide_w);
  }
  pres_record(kPresentWide, base_x, y, g_wide_w, h, fx, fy, fw, fh);
  gpu_timeline_note(6, 1, (int)((uint32_t)base_x | (uint32_t)y << 16));
  hold_capture_source(s_wide_fbo[i], s_wide_tex[i], (float)(g_wide_w * k), (float)(512 * k), 0, y, g_wide_w, h, filter,
                      s_out_scale, fx, fy, fw, fh, s_aspect_num, s_aspect_den);
  present_swap_counted();
  present_clear_rows(y, y + h);
  present_count_forced();
  s_last_present_path = kPresentWide;
  s_last_dx = base_x, s_last_dy = y, s_last_dw = g_wide_w, s_last_dh = h;
  // Columns are relative to the wide target, starting at 0, unlike the VRAM present, which records
  // VRAM columns.
  coh_record(8, 0, y, g_wide_w - 1, y + h - 1);
  present_tail();
  return 1;
}

}
