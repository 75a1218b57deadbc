// The one XR runtime binding of the process. Guest thread.
#include "platform/plat_xr.h"

namespace {
PlatXrRuntime s_runtime{};
bool s_installed = false;
}  // namespace

extern "C" void plat_xr_install(const PlatXrRuntime* runtime) {
  s_installed = runtime && runtime->begin_frame && runtime->end_frame;
  s_runtime = s_installed ? *runtime : PlatXrRuntime{};
}

extern "C" const PlatXrRuntime* plat_xr_runtime(void) { return s_installed ? &s_runtime : nullptr; }
