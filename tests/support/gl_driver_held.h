// For test programs that open an OpenGL window in process under LeakSanitizer: SDL unloads the GL driver when the
// window goes, and what the driver keeps for the life of the process is then reported from a module without a name,
// which no suppression can match. Held loaded from the start, the driver keeps its name, which the programs' driver
// suppressions know. Nothing in other builds.
#pragma once
#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#endif

inline void hold_gl_driver_loaded() {
#if defined(__SANITIZE_ADDRESS__)
  for (const char* lib : {"libGL.so.1", "libGLX_mesa.so.0", "libEGL_mesa.so.0", "libGLdispatch.so.0",
                          "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
    dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
#endif
}
