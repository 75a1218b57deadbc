// The launcher entry as the host's start-up calls it, in a process of its own for each run (the automation script
// and the boot timing are process state): "marks NAME..." prints boot-timing marks ("-" for a null name); "run
// CONFIG [DISC]" starts SDL as the host does, asks the launcher to keep it, runs recomp_launcher_run_window with the
// PSX runtime's record naming CONFIG as config_path, and prints "result=%d out=[%s] windows=%d" (SDL windows left
// open afterwards). Main thread.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "recomp_launcher.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "marks") == 0) {
    for (int i = 2; i < argc; ++i) launcher_boot_timing_mark(std::strcmp(argv[i], "-") == 0 ? nullptr : argv[i]);
    return 0;
  }
  if (argc < 3 || std::strcmp(argv[1], "run") != 0) {
    std::fprintf(stderr, "usage: %s marks NAME... | run CONFIG [DISC]\n", argv[0]);
    return 64;
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return 65;
  }
  recomp_launcher_set_preserve_sdl(1);
  RecompLauncherCGameInfo info{};
  info.title = "Tovrik demo";
  info.platform_label = "PLAYSTATION";
  info.platform_id = "psx";
  info.media_noun = "Disc";
  info.player_count = 2;
  info.config_path = argv[2];
  RecompLauncherCSettings settings{};
  char out[1024] = "";
  const int r = recomp_launcher_run_window("Tovrik entry", &settings, &info, nullptr, argc > 3 ? argv[3] : nullptr,
                                           out, sizeof out);
  int windows = 0;
  for (Uint32 id = 1; id < 64; ++id)
    if (SDL_GetWindowFromID(id)) ++windows;
  std::printf("result=%d out=[%s] windows=%d\n", r, out, windows);
  std::fflush(stdout);
  SDL_Quit();
  return 0;
}
