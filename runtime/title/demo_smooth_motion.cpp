// The demo title's smooth-motion plugin: presentation-only temporal blending fed by render passes, which re-run the
// demo's own drawing of the frame about to be shown with the cube turned on by a fraction of a frame. Registered
// before main; it acts only while a package names it (assets/mods/bundled/tovrik.demo.smooth-motion). Main (guest)
// thread, inside the demo's calls.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "demo_pose.h"
#include "demo_symbols.h"
#include "mods/psx_mod_plugin.h"
#include "psx_mod_render.h"

namespace {

constexpr const char* kPlugin = "tovrik.demo.smooth-motion";
constexpr const char* kPackage = "tovrik.demo.smooth-motion";
constexpr const char* kFeature = "smooth-motion";

// The pose demo_cube_draw was last called with for the frame being drawn, and the buffer that frame is in.
struct Frame {
  uint32_t pitch, yaw, buffer;
  bool drawn;
} s_frame{};

// The demo's rotation R = Ry(yaw) Rx(pitch) at angles of 256 steps per turn, in doubles.
void demo_rotation(double pitch, double yaw, double r[3][3]) {
  const double p = pitch * 2.0 * M_PI / 256.0, y = yaw * 2.0 * M_PI / 256.0;
  const double sx = std::sin(p), cx = std::cos(p), sy = std::sin(y), cy = std::cos(y);
  const double m[3][3] = {{cy, sy * sx, sy * cx}, {0, cx, -sx}, {-sy, cy * sx, cy * cx}};
  std::memcpy(r, m, sizeof m);
}

// The camera a pass draws with: the guest's own pose of this frame, turned on to where the cube stands `phase` (0..1)
// of a frame later (pitch one step and yaw two steps per frame). The pose rotates the guest's view-space point about
// the eye, so the view offset puts the cube's centre back: D (R v + T) + (T - D T) = D R v + T.
GteRenderPose pose_at(double phase) {
  double now[3][3], later[3][3], d[3][3];
  demo_rotation(s_frame.pitch, s_frame.yaw, now);
  demo_rotation(s_frame.pitch + phase, s_frame.yaw + 2.0 * phase, later);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d[i][j] = later[i][0] * now[j][0] + later[i][1] * now[j][1] + later[i][2] * now[j][2];
  GteRenderPose pose;
  std::memset(&pose, 0, sizeof pose);
  pose.enable = sizeof pose;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) pose.rotation[3 * i + j] = int32_t(std::lround(d[i][j] * 4096.0));
  const double t[3] = {DEMO_GTE_TRX, DEMO_GTE_TRY, DEMO_GTE_TRZ};
  for (int i = 0; i < 3; ++i)
    pose.view[i] = int32_t(std::lround(t[i] - (d[i][0] * t[0] + d[i][1] * t[1] + d[i][2] * t[2])));
  return pose;
}

// One pass: the frame drawn again into its buffer, as the main loop draws it, at the pass's phase.
int draw_pass(CPUState* ctx, void*, uint32_t phase_q16) {
  const GteRenderPose pose = pose_at(double(phase_q16) / 65536.0);
  if (!psx_mod_render_view(&pose)) return 0;
  const uint32_t back = DEMO_ADDR_demo_gpu_show;
  psx_mod_call_guest(ctx, DEMO_ADDR_demo_gpu_begin, back, s_frame.buffer, 0, 0, 0);
  psx_mod_call_guest(ctx, DEMO_ADDR_demo_cube_draw, back, s_frame.pitch, s_frame.yaw, 0, 0);
  psx_mod_call_guest(ctx, DEMO_ADDR_demo_gpu_draw, back, 0, 0, 0, 0);
  return 1;
}

void activate() {
  s_frame = {};
  // Blending follows the guest's flips and holds each frame whole between the passes' pictures; the rate is the
  // option's (the display's refresh by default). A generation opens on the frame about to be shown, so it matches
  // that frame's flip.
  psx_mod_activate_render_pass_rate(kPackage, kFeature, "rate", 0);
}

void on_cube_draw(CPUState* ctx, uint32_t) {
  s_frame.pitch = ctx->gpr[4] & 255u;
  s_frame.yaw = ctx->gpr[5] & 255u;
  s_frame.drawn = true;
}

// demo_gpu_show(buffer): the frame is complete in its buffer and about to be shown.
void on_show(CPUState* ctx, uint32_t) {
  if (!s_frame.drawn) return;
  s_frame.drawn = false;
  s_frame.buffer = ctx->gpr[4];
  const uint32_t y = s_frame.buffer ? DEMO_BUFFER_Y1 : DEMO_BUFFER_Y0;
  // A frame of passes: size, period 1 (one guest frame), window offset 0, then the rectangle, little-endian.
  uint8_t request[20];
  const uint32_t head[3] = {sizeof request, 1, 0};
  const uint16_t rect[4] = {0, uint16_t(y), DEMO_SCREEN_W, DEMO_SCREEN_H};
  std::memcpy(request, head, sizeof head);
  std::memcpy(request + 12, rect, sizeof rect);
  psx_mod_render_pass_frame(ctx, request, draw_pass, nullptr);
}

__attribute__((constructor)) void register_demo_smooth_motion() {
  psx_mod_register_activation_plugin(kPlugin, activate);
  psx_mod_register_function_entry_plugin(kPlugin, DEMO_ADDR_demo_cube_draw, on_cube_draw);
  psx_mod_register_function_entry_plugin(kPlugin, DEMO_ADDR_demo_gpu_show, on_show);
}

}  // namespace
