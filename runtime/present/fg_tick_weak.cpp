// Stand-ins for what frame generation by redraw reads of its neighbours until they are built (each goes when the
// real one lands): the history instance the frame-boundary wiring keeps (none yet: no sequence has frames to
// redraw), depth reprojection (no resources, every warp refused, nothing measured), the camera-fit timing, the
// capture's held payload and rejections (none held, none rejected), and the HD texture front end's dump
// suppression (no dumps are written from a redraw anyway while it does not exist).
#include <stdint.h>

#include "core/defaults/tovrik_default.h"
#include "present/fg_tick.h"

TOVRIK_DEFAULT double s_fg_match_ms = 0.0;
TOVRIK_DEFAULT uint64_t s_rp_frames = 0, s_rp_fallback = 0, s_rp_older_frames = 0, s_rp_zn = 0;
TOVRIK_DEFAULT double s_rp_pzs_last = 0.0, s_rp_t_z = 0.0, s_rp_t_w = 0.0;
TOVRIK_DEFAULT int32_t s_rp_ls_li[2] = {-1, -1};
// The capture's: the copy of the held real present (made when it accepts a plan) and the rejection record.
TOVRIK_DEFAULT uint8_t* s_fg_real_p = nullptr;
TOVRIK_DEFAULT uint64_t s_fg_rejected = 0;
TOVRIK_DEFAULT char s_fg_reject_why[64] = "";

extern "C" {
TOVRIK_DEFAULT FgHistory* fg_history_instance(void) { return nullptr; }
TOVRIK_DEFAULT void rp_free(void) {}
TOVRIK_DEFAULT int rp_resources(void) { return 0; }
TOVRIK_DEFAULT int fg_reproject(FgRecordedFrame*, FgRecordedFrame*, double, uint32_t, int, int, int, int, float, int) {
  return 0;
}
TOVRIK_DEFAULT void gpu_hd_textures_suppress_dumps(int) {}
}
