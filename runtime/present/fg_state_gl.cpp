// The renderer's drawing state as a recorded frame keeps it: taken when recording of a frame begins and written
// back before the frame is replayed. Render thread only; the caller flushes pending batches before applying.
#include <string.h>

#include "gl/gl_draw.h"
#include "gl/gl_rth.h"
#include "gl/gl_state.h"
#include "gl/gl_wide.h"
#include "present/fg_geometry.h"

void fg_state_capture(int32_t out[FG_STATE_WORDS]) {
  const int32_t s[FG_STATE_WORDS] = {s_semi_en,    s_semi_mode,     s_mask_set,     s_mask_check,   s_tw_mask_x,
                                     s_tw_mask_y,  s_tw_off_x,      s_tw_off_y,     s_mod_r,        s_mod_g,
                                     s_mod_b,      s_mod_raw,       s_area_x1,      s_area_y1,      s_area_x2,
                                     s_area_y2,    s_off_x,         s_off_y,        g_wide_cur != 0, g_wide_cur_base,
                                     view_enabled, view_shift,      view_pad_left,  view_pad_right, s_rths_flat_bd,
                                     s_rths_vp_w,  s_rths_bg_full};
  memcpy(out, s, sizeof s);
}

void fg_state_apply(const int32_t st[FG_STATE_WORDS], int wide) {
  s_semi_en = st[0], s_semi_mode = st[1];
  s_mask_set = st[2] != 0, s_mask_check = st[3] != 0;
  s_tw_mask_x = st[4], s_tw_mask_y = st[5], s_tw_off_x = st[6], s_tw_off_y = st[7];
  s_mod_r = st[8], s_mod_g = st[9], s_mod_b = st[10], s_mod_raw = st[11] != 0;
  s_area_x1 = st[12], s_area_y1 = st[13], s_area_x2 = st[14], s_area_y2 = st[15];
  s_off_x = st[16], s_off_y = st[17];
  g_wide_cur_base = st[19];
  g_wide_cur = wide ? wide_fbo_for(st[19]) : 0;
  view_enabled = st[20], view_shift = st[21], view_pad_left = st[22], view_pad_right = st[23];
  s_rths_flat_bd = st[24], s_rths_vp_w = st[25], s_rths_bg_full = st[26];
  // The per-triangle side channels belong to the draw that set them, not to the replayed frame.
  s_pc_valid = false, s_pq_valid = false, s_projected_uv_valid = false, s_pz_valid = false;
}
