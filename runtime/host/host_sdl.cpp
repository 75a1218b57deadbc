// The host front end's thin SDL layer (SDL2): warning boxes, gamepad button names and the window icon. The only
// host file that includes SDL, so the move to another SDL version stays here. Main thread.
#include "host/host_sdl.h"

#include <SDL.h>

#include <vector>

#include "host/host_util.h"
#include "platform/plat_file.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

bool host_sdl_message_box(bool warning, const char* title, const char* text) {
  const Uint32 flags = warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
  return SDL_ShowSimpleMessageBox(flags, title, text, nullptr) == 0;
}

int host_sdl_gamepad_button_from_string(const char* name) {
  if (!name || !*name) return -1;
  SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
  return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : static_cast<int>(b);
}

extern "C" void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
  const char* path = psx_window_icon_path(argv0);
  if (!window || !*path) return;
  std::vector<uint8_t> file;
  std::string err;
  if (!plat_read_file(path, 64u << 20, &file, &err) || file.empty()) return;
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 4);
  if (!pixels) return;
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, 4 * w, SDL_PIXELFORMAT_RGBA32);
  if (surface) {
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
  }
  stbi_image_free(pixels);
}
