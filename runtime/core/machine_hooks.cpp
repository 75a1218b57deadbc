// The machine's hook tables (core/machine_hooks.h), empty until the floors above fill them in, and what the
// machine does when nobody listens. Main (guest) thread.
#include "core/machine_hooks.h"

#include <cstdio>
#include <cstdlib>

extern "C" {
PsxReports g_psx_reports = {};
CPUState* debug_cpu_ptr = nullptr;
int g_ram_read_watch_active = 0;
int32_t g_parity_trace_armed = 0;

PsxModHooks g_psx_mod_hooks = {};
PsxFrontendHooks g_psx_frontend_hooks = {};
PsxRendererHooks g_psx_renderer_hooks = {};
PsxTitleHooks g_psx_title_hooks = {};
PsxOverlayHooks g_psx_overlay_hooks = {};
int g_shadow_mmio_watch = 0;
int g_call_unit_depth = 0;
uint32_t g_overlay_dispatch_frame_ret = 0;
PsxStateHooks g_psx_state_hooks = {};
int g_psx_savestate_pending = 0;
int g_boot_state_cpu_timing_restored = 0;
int g_text_xlate_dispatch_watch = 0;
uint32_t g_psx_mod_function_entry_hooks = 0;
int g_psx_mod_guest_functions = 0;
uint32_t g_psx_mod_instruction_hooks = 0;
int g_psx_mod_immediate_live = 0;
int g_psx_draw_distance_clamp_live = 0;
int g_mod_boot_plan_pending = 0;

void psx_fatal_halt_unreported(const char* reason) {
  std::fprintf(stderr, "FATAL: %s\n", reason ? reason : "(fatal)");
  std::fflush(stderr);
  std::exit(1);
}
}

__attribute__((visibility("hidden"))) uint32_t g_psx_mod_replacement_count = 0;
