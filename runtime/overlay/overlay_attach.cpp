// The overlay pipeline's side of the hooks the machine owns: its bus, DMA, scheduler and dispatcher calls reach
// datashard recording, capture, the shard loader and the shadow comparison here, and nowhere before overlay_attach.
// Main thread, before the guest runs.
#include "core/machine_hooks.h"
#include "overlay/datashard.h"
#include "overlay/overlay_api.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_controls.h"
#include "overlay/overlay_loader.h"

extern "C" void overlay_attach(void) {
  PsxOverlayHooks& h = g_psx_overlay_hooks;
  h.ds_note_read = ds_note_read;
  h.ds_note_write = ds_note_write;
  h.ds_note_dma_write = ds_note_dma_write;
  h.overlay_loader_note_code_write = overlay_loader_note_code_write;
  h.overlay_loader_active_write_check = overlay_loader_active_write_check;
  h.overlay_loader_resync_validation_after_restore = overlay_loader_resync_validation_after_restore;
  h.overlay_capture_before_dma = overlay_capture_before_dma;
  h.overlay_capture_before_code_store = overlay_capture_before_code_store;
  h.overlay_capture_on_dma = overlay_capture_on_dma;
  h.ds_note_thread_switch = ds_note_thread_switch;
  h.overlay_loader_shadow_escape_fixup = overlay_loader_shadow_escape_fixup;
  h.overlay_loader_shadow_scheduler_escape_fixup = overlay_loader_shadow_scheduler_escape_fixup;
  h.overlay_loader_shadow_native_thread_switch_bail = overlay_loader_shadow_native_thread_switch_bail;
  h.overlay_loader_is_candidate = overlay_loader_is_candidate;
  h.overlay_loader_dispatch = overlay_loader_dispatch;
  h.overlay_loader_call_native = overlay_loader_call_native;
  h.overlay_fp_enabled = overlay_fp_enabled;
  h.overlay_regs_snap = overlay_regs_snap;
  h.overlay_fp_log = overlay_fp_log;
  h.psx_overlay_resident_crc_at = psx_overlay_resident_crc_at;
  h.psx_overlay_shadow_diff_active = psx_overlay_shadow_diff_active;
}
