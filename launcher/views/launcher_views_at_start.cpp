// Compiled into every program that links the launcher views (tovrik_attach_at_start): the launcher entry runs the
// views' frame loop from before main.
#include "launcher_backend.h"

namespace {
[[maybe_unused]] const bool s_attached = (g_launcher_frame_loop = launcher_backend_run, true);
}  // namespace
