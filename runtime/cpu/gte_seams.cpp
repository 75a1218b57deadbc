// The GTE's calls into the GPU widescreen engine, through the table its test seam fills (gte_test_seams.h); the
// engine's own functions until a test installs others. Guest thread.
#include "cpu/gte_internal.h"
#include "gpu/gpu_ws.h"
#include "gpu/ws_engine.h"

namespace Tovrik::GTE {

namespace {
constexpr GteSeams kEngine = {gpu_ws_present_native_43, gpu_ws_precise_nclip_enabled, psx_ws_note_gte_project,
                              gpu_ws_note_gte_sxy};
}  // namespace

// Filled when the program loads (no constructor runs), so a command before main already reaches the engine.
GteSeams g_gte_seams = kEngine;

}  // namespace Tovrik::GTE

extern "C" void gte_set_seams(const GteSeams* seams) {
  using Tovrik::GTE::g_gte_seams;
  using Tovrik::GTE::kEngine;
  const GteSeams s = seams ? *seams : GteSeams{};
  g_gte_seams.gpu_ws_present_native_43 = s.gpu_ws_present_native_43 ? s.gpu_ws_present_native_43
                                                                     : kEngine.gpu_ws_present_native_43;
  g_gte_seams.gpu_ws_precise_nclip_enabled = s.gpu_ws_precise_nclip_enabled ? s.gpu_ws_precise_nclip_enabled
                                                                             : kEngine.gpu_ws_precise_nclip_enabled;
  g_gte_seams.psx_ws_note_gte_project = s.psx_ws_note_gte_project ? s.psx_ws_note_gte_project
                                                                   : kEngine.psx_ws_note_gte_project;
  g_gte_seams.gpu_ws_note_gte_sxy = s.gpu_ws_note_gte_sxy ? s.gpu_ws_note_gte_sxy : kEngine.gpu_ws_note_gte_sxy;
}
