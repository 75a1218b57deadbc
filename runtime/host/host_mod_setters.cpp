// The session setters the built-in enhancement plugins call during activation; the session start clears what they
// store and applies it when the devices start. Main (guest) thread.
#include <cstdio>

#include "host/host_mod_setters.h"
#include "host/host_session.h"

extern "C" {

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

int psx_mod_set_disc_speed(uint32_t multiplier, uint32_t instant_budget) {
  const bool speed = multiplier && multiplier <= 1024 && !instant_budget;
  const bool instant = !multiplier && instant_budget >= 1 && instant_budget <= 256;
  if (!speed && !instant) {
    std::fprintf(stderr, "tovrik: mod rejected disc speed (divisor %u, instant budget %u)\n", multiplier,
                 instant_budget);
    return 0;
  }
  g_mod_disc_speed_divisor = static_cast<int32_t>(multiplier);
  g_mod_disc_instant_rate = instant ? static_cast<int32_t>(instant_budget) : -1;
  return 1;
}

int psx_mod_set_bezel_artwork(const char* path) {
  if (!path || !*path) {
    std::fprintf(stderr, "tovrik: mod rejected empty bezel artwork path\n");
    return 0;
  }
  g_bezel_path = path;
  std::printf("tovrik: mod selected bezel artwork %s\n", path);
  return 1;
}
}
