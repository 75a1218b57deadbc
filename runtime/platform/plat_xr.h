// What an XR runtime offers the head-mounted display layer: at a frame's start the pose and field of view of both
// eyes, at its end one swapchain image per eye to fill through a copy callback. No runtime ships with this build;
// until a binding to one is installed the layer sees none and stays inert. Guest thread (the thread holding the GL
// context), like the layer that calls it.
#pragma once
#include <stdint.h>

extern "C" {

typedef struct PlatXrView {
  double orientation[4];  // x, y, z, w
  double position[3];     // metres, the runtime's stage space
  double fov[4];          // left, right, up, down, radians
} PlatXrView;

// Fills one eye's swapchain texture (a GL texture name) of width x height; 1 when the copy was made.
typedef int (*PlatXrCopyFn)(int eye, uint32_t texture, int width, int height);

typedef struct PlatXrRuntime {
  void* user;
  // Opens a frame of eye images width x height at `time` (seconds) and fills both views; 1 when the frame is open
  // and the views are tracked, 0 when the runtime has no frame to give.
  int (*begin_frame)(void* user, int width, int height, double time, PlatXrView views[2]);
  // Ends the open frame, calling `copy` once for each eye it submits; 1 when submitted.
  int (*end_frame)(void* user, PlatXrCopyFn copy);
} PlatXrRuntime;

// Installs the runtime the layer talks to (copied), or none with null.
void plat_xr_install(const PlatXrRuntime* runtime);
// The installed runtime, or null.
const PlatXrRuntime* plat_xr_runtime(void);

}  // extern "C"
