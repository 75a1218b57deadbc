// The session setters the built-in enhancement plugins and the title's presentation plugins call during activation;
// the session start clears what they store and applies it when the devices start. Main (guest) thread.
#include <cstdio>

#include "host/host_mod_setters.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "mods/psx_mod_plugin.h"
#include "present/blend.h"

extern "C" {

// Both arguments are unsigned, so one upper bound each is enough: a caller's -1 arrives as
// 4294967295 and is refused. The globals are written after both checks, so a refused call leaves
// the earlier pair whole.
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
  if (multiplier > 1024 || release_frames > 60) {
    std::fprintf(stderr, "tovrik: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                 release_frames);
    return 0;
  }
  g_mod_load_wall_multiplier = static_cast<int32_t>(multiplier);
  g_mod_load_release_frames = static_cast<int32_t>(release_frames);
  return 1;
}

// Exactly one of the two forms must match. (4, 0) stores divisor 4 and rate -1; (0, 16) stores
// divisor 0 and rate 16; (0, 0) and (4, 16) fit neither and are refused.
int psx_mod_set_disc_speed(uint32_t multiplier, uint32_t instant_budget) {
  const bool speed = multiplier && multiplier <= 1024 && !instant_budget;
  const bool instant = !multiplier && instant_budget >= 1 && instant_budget <= 256;
  if (!speed && !instant) {
    std::fprintf(stderr, "tovrik: mod rejected disc speed (divisor %u, instant budget %u)\n", multiplier,
                 instant_budget);
    return 0;
  }
  g_mod_disc_speed_divisor = static_cast<int32_t>(multiplier);
  // -1 replaces an instant budget left by an earlier call, so the two forms cannot be in force
  // together.
  g_mod_disc_instant_rate = instant ? static_cast<int32_t>(instant_budget) : -1;
  return 1;
}

int psx_mod_set_bezel_artwork(const char* path) {
  // A null path and an empty one are refused alike; whether the file exists is not tested here.
  if (!path || !*path) {
    std::fprintf(stderr, "tovrik: mod rejected empty bezel artwork path\n");
    return 0;
  }
  g_bezel_path = path;
  std::printf("tovrik: mod selected bezel artwork %s\n", path);
  return 1;
}

int psx_mod_set_frame_interpolation(uint32_t fps) {
  // Zero skips the range test because it selects the display's own rate; 1 to 59 and anything
  // above 1000 are refused.
  if (fps != 0 && (fps < 60 || fps > 1000)) {
    std::fprintf(stderr, "tovrik: mod rejected invalid interpolated frame rate %u FPS\n", fps);
    return 0;
  }
  // Blending draws with the OpenGL renderer and paces its own presents, which a synchronised swap would hold back.
  g_video_renderer = 1;
  g_video_vsync = 0;
  mod_runtime_note_vsync_forced_off();
  g_frame_interpolation = 1;
  g_frame_interpolation_fps = static_cast<int32_t>(fps);
  if (fps)
    std::printf("tovrik: mod selected presentation-only temporal blending at %u presents/s; guest timing remains "
                "stock (no motion vectors)\n",
                fps);
  else
    std::printf("tovrik: mod selected display-refresh presentation-only temporal blending; guest timing remains "
                "stock (no motion vectors)\n");
  return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t mode) {
  static const char* const kNames[] = {"linear crossfade", "motion-adaptive clarity",
                                       "hold (render passes supply in-between frames)"};
  // This bound also guards kNames, which is indexed by mode below and has three entries: a new
  // mode needs a name there too.
  if (mode > 2) {
    std::fprintf(stderr, "tovrik: mod rejected invalid frame-interpolation blend %u\n", mode);
    return 0;
  }
  g_frame_interpolation_blend = static_cast<int32_t>(mode);
  // Passed to the renderer straight away as well as stored; the source setter below just stores
  // its value.
  gl_renderer_set_interpolation_blend(static_cast<int>(mode));
  std::printf("tovrik: frame-interpolation blend = %s\n", kNames[mode]);
  return 1;
}

int psx_mod_set_frame_interpolation_source(uint32_t source) {
  if (source > 1) {
    std::fprintf(stderr, "tovrik: mod rejected invalid frame-interpolation source %u\n", source);
    return 0;
  }
  g_frame_interpolation_source = static_cast<int32_t>(source);
  std::printf("tovrik: frame-interpolation source = %s\n", source ? "guest frame flips" : "every guest VBlank");
  return 1;
}
}
