// The launcher entry of the scripted test build of tovrik-game: instead of a window it reports what the runtime
// handed over, answers as TOVRIK_SCRIPTED_LAUNCHER says and edits the records the way a player would. The launcher
// is the neighbour here; everything around it is the product's own code. Main thread.
//
//   TOVRIK_SCRIPTED_LAUNCHER  the result to return (0 play, 1 quit, 2 unavailable, 3 relaunch, 4 regional)
//   TOVRIK_SCRIPTED_DISC      a disc the player picks: checked through the record's disc check, written out
//   TOVRIK_SCRIPTED_BIOS      the BIOS field as the player leaves it ("" clears it)
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "recomp_launcher.h"

namespace {
template <size_t N>
void set_text(char (&dst)[N], const char* src) {
  std::snprintf(dst, N, "%s", src);
}
}  // namespace

extern "C" int recomp_launcher_run_window(const char* title, RecompLauncherCSettings* s, RecompLauncherCGameInfo* info,
                                          const char*, const char* disc, char* out, size_t out_size) {
  const char* script = std::getenv("TOVRIK_SCRIPTED_LAUNCHER");
  const int result = script ? std::atoi(script) : 2;
  std::printf("scripted launcher: title=%s disc=%s needs_setup=%d bios=%s region=%s locked=%d\n", title ? title : "",
              disc ? disc : "", info ? info->needs_setup : -1, s->bios_path, info && info->title_detail ? info->title_detail : "",
              info ? info->media_locked : -1);
  if (const char* pick = std::getenv("TOVRIK_SCRIPTED_DISC")) {
    RecompLauncherCDiscVerify v{};
    const int answered = info && info->disc_verify ? info->disc_verify(pick, &v) : 0;
    std::printf("scripted launcher: picked %s answered=%d verdict=%d handoff=%d\n", pick, answered, v.verdict,
                v.regional_handoff);
    if (out && out_size) std::snprintf(out, out_size, "%s", pick);
  }
  if (const char* bios = std::getenv("TOVRIK_SCRIPTED_BIOS")) set_text(s->bios_path, bios);
  // The player switches the mod-owned extras on (the runtime must not take them), and sets a speed and the
  // multitap's analog pads.
  s->skip_fmv = 1;
  s->turbo_loads = 1;
  s->ff_speed = 25;
  s->multitap_analog = 1;
  std::fflush(stdout);
  return result;
}

// The rest of the entry's surface, so that the real entry's object (which holds these too) stays out of this
// build: no start-up timing, and SDL is the host's either way.
extern "C" void launcher_boot_timing_mark(const char*) {}
extern "C" void recomp_launcher_set_preserve_sdl(int) {}
