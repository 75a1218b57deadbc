// The head-mounted display interface with no XR runtime behind it: plugin entries, the surface store, the desktop
// mirror choice and the pose arithmetic. Guest thread.
#pragma once
#include <stdint.h>

#include "gl/gl_api.h"
#include "platform/plat_xr.h"
#include "psx_mod_render.h"

extern "C" {

// PsxOpenXRSurface is the plugin interface's (psx_mod_render.h).

typedef struct VrPoseView {
  uint32_t size;
  int32_t rotation[9];  // row-major, 4.12
  int32_t translation[3];
  uint32_t one, zero;
  int32_t projection[4];  // fx, fy, ox, oy in 16.16
  uint32_t precise;
  double rotation_f[9];
  double translation_f[3];
} VrPoseView;

typedef struct VrPoseTransform {
  double rotation[9];
} VrPoseTransform;

// (The plugins' entries, psx_mod_openxr_*, are the mod interface's: psx_mod_render.h.)
int psx_openxr_enable(int on);
int psx_openxr_recenter(void);
int psx_openxr_shutdown(void);
int psx_openxr_input(void* record);
void psx_openxr_input_snapshot(void* out);
int psx_openxr_hands(void* record);
int psx_openxr_session_active(void);
void psx_openxr_stats(void* out);  // 864 bytes
const char* psx_openxr_stage(void);
int psx_openxr_surface_valid(const PsxOpenXRSurface* s);
int psx_openxr_surface(const PsxOpenXRSurface* s);
int psx_openxr_surface_get(uint32_t slot, PsxOpenXRSurface* out);
// The runtime side: a frame opens and closes only through an XR runtime bound in the platform layer; with none both
// answer 0. End hands `copy` to the runtime for each eye it submits.
int psx_openxr_begin(int width, int height, double time);
int psx_openxr_end(const void* layers, int (*copy)(int, GLuint, int, int));
// The view of `eye` of the open frame; 0 when no frame is open.
int xr_frame_view(int eye, PlatXrView* out);
int psx_openxr_interp_gate(int a, int b, int c, int d);
// 0 off, 1 left eye, 2 both side by side, 3 right eye (PSX_VR_DESKTOP_MIRROR, read once).
int xr_mirror_mode(void);
void xr_mirror_reread(void);  // tests: forget the value read
int xr_mirror_active(void);
int matrix(const double orientation[4], double out[9]);
int vr_pose_to_view(const double eye_q[4], const double eye_p[3], const double anchor_q[4], const double anchor_p[3],
                    const double fov[4], double scale, int32_t width, int32_t height, VrPoseView* out);
// Draws `tex` over the bound framebuffer (width x height), rows flipped when asked, with rgb^(1/gamma) and, when
// linearising, the sRGB-to-linear curve. 1 drawn; 0 without the program or the present vertex array.
int openxr_color_draw(GLuint tex, int width, int height, int flip, float gamma, int linearise);
// The runtime's copy callbacks: eye `eye` of the current stereo pair, or the desktop picture's native-surface
// rectangle of the window, into an XR swapchain texture of width x height. 1 copied.
int openxr_copy_eye(int eye, GLuint swapchain_tex, int width, int height);
int openxr_copy_native(int unused, GLuint swapchain_tex, int width, int height);
// A present's window rectangle (path as in the present records): the native surface is due for paths up to 3.
void xr_native_surface_note(int path, int x, int y, int w, int h);
extern int s_native_surface_rect[4];
int vr_pose_to_transform(const double obj_q[4], const double obj_p[3], const double ref_q[4], const double ref_p[3],
                         double scale, VrPoseTransform* out, double translation[3]);

}  // extern "C"
static_assert(sizeof(PsxOpenXRSurface) == 64, "the plugin interface passes a 64-byte surface");
static_assert(sizeof(VrPoseView) == 176, "a pose view is 176 bytes");
