// The host front end's thin SDL layer (SDL2): warning boxes, gamepad button names and the window icon; the video
// subsystem, hints and the game window with its fullscreen modes, display measurements and refresh rates; the
// software presenter's renderer, streaming texture, staging buffer, drawing and read-back; the host frame's events,
// clock and keyboard modifiers; bezel artwork decoding. The only host file that includes SDL, so the move to another
// SDL version stays here. Main thread.
//
// Contents: message boxes and names; window icon; video subsystem and hints; window; fullscreen; OpenGL context
// attributes; display measurements and the default window size; software presenter; events and clock; bezel
// artwork.
#include "host/host_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "gl/gl_renderer.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_util.h"
#include "host/host_video.h"
#include "hdtex/texture_image.h"
#include "platform/plat_file.h"

// ---- Message boxes and names ------------------------------------------------------------------------------------
bool host_sdl_message_box(bool warning, const char* title, const char* text) {
  const Uint32 flags = warning ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
  // SDL returns 0 on success, so the comparison turns that into true. The null parent leaves the
  // box unattached to any window.
  return SDL_ShowSimpleMessageBox(flags, title, text, nullptr) == 0;
}

int host_sdl_gamepad_button_from_string(const char* name) {
  // A null, empty or unknown name gives -1, so a caller has one value to test for failure.
  if (!name || !*name) return -1;
  SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
  return b == SDL_CONTROLLER_BUTTON_INVALID ? -1 : static_cast<int>(b);
}

// ---- Window icon -------------------------------------------------------------------------------------------------
namespace {
// The image file at `path` decoded as RGBA rows. Artwork goes through the replacement-image decoder, so the window
// icon and the bezel are held to the texture packs' formats (PNG, JPEG, still WebP) and limits: an oversized or
// hostile file is refused before anything large is allocated.
bool load_rgba(const char* path, DecodedTextureImage* image, std::string* error) {
  std::vector<uint8_t> file;
  // Two limits apply in turn: the first caps the encoded bytes taken from disk, the second is the
  // budget handed to the decoder.
  if (!plat_read_file(path, kTextureImageMaxEncodedBytes, &file, error)) return false;
  return texture_image_decode(file.data(), file.size(), kTextureImageDefaultBudget, *image, *error);
}
}  // namespace

// Setting the icon is best effort: a missing path, a failed decode or a failed surface returns
// quietly, and the window keeps the icon it had.
extern "C" void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
  const char* path = psx_window_icon_path(argv0);
  if (!window || !*path) return;
  DecodedTextureImage image;
  std::string error;
  if (!load_rgba(path, &image, &error)) return;
  // The surface borrows the pixels in image.rgba instead of copying them, so the image must
  // outlive it. Rows are tightly packed: a 64-pixel-wide icon has a pitch of 256 bytes. RGBA32
  // names the byte order R, G, B, A on either endianness.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(image.rgba.data(), int(image.width), int(image.height),
                                                            32, 4 * int(image.width), SDL_PIXELFORMAT_RGBA32);
  if (surface) {
    // SDL takes its own copy of the icon, so the surface can be freed right after.
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
  }
}

// ---- Video subsystem and hints --------------------------------------------------------------------------------------
bool host_sdl_video_init(bool gamepads, std::string* error) {
  const Uint32 want = SDL_INIT_VIDEO | (gamepads ? SDL_INIT_GAMECONTROLLER : 0u);
  // Only subsystems not yet running are started. SDL counts each SDL_InitSubSystem, so asking
  // again for a running one would raise its count; with video up and gamepads wanted, only the
  // game controller bit is left here.
  const Uint32 missing = want & ~SDL_WasInit(want);
  if (!missing || SDL_InitSubSystem(missing) == 0) return true;
  if (error) *error = SDL_GetError();
  return false;
}

void host_sdl_quit() { SDL_Quit(); }

void host_sdl_set_hint(const char* name, const char* value, bool override_priority) {
  // An environment variable of the same name beats a hint set at normal priority; override
  // priority beats the variable.
  SDL_SetHintWithPriority(name, value, override_priority ? SDL_HINT_OVERRIDE : SDL_HINT_NORMAL);
}

const char* host_sdl_error() { return SDL_GetError(); }

void host_sdl_flush_quit_events() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  // A quit request still waiting in the operating system is not in SDL's queue yet, so the pump
  // comes first; flushing alone would let it turn up later. Events of other types stay queued.
  SDL_PumpEvents();
  SDL_FlushEvent(SDL_QUIT);
}

// ---- Window --------------------------------------------------------------------------------------------------------
SDL_Window* host_sdl_create_window(const char* title, int w, int h, uint32_t flags, std::string* error) {
  Uint32 f = 0;
  if (flags & kHostWindowOpenGL) f |= SDL_WINDOW_OPENGL;
  if (flags & kHostWindowResizable) f |= SDL_WINDOW_RESIZABLE;
  if (flags & kHostWindowHighDpi) f |= SDL_WINDOW_ALLOW_HIGHDPI;
  // Exactly one of hidden and shown is set, so a window appears at once unless the caller asked
  // for it hidden.
  f |= (flags & kHostWindowHidden) ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  SDL_Window* window =
      SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, f);
  if (!window && error) *error = SDL_GetError();
  return window;
}

void host_sdl_destroy_window(SDL_Window* window) {
  if (window) SDL_DestroyWindow(window);
}

std::string host_sdl_window_title(SDL_Window* window) {
  const char* t = window ? SDL_GetWindowTitle(window) : nullptr;
  return t ? t : "";
}

void host_sdl_set_window_title(SDL_Window* window, const char* title) {
  if (window && title) SDL_SetWindowTitle(window, title);
}

void host_sdl_window_size(SDL_Window* window, int* w, int* h, int* px_w, int* px_h) {
  // The first pair is in window coordinates, the second in pixels; on a high-DPI display at scale
  // 2 a 1280-wide window reports 2560 pixels. A null window gives zeros, and each output pointer
  // may be null.
  int a = 0, b = 0, c = 0, d = 0;
  if (window) {
    SDL_GetWindowSize(window, &a, &b);
    SDL_GetWindowSizeInPixels(window, &c, &d);
  }
  if (w) *w = a;
  if (h) *h = b;
  if (px_w) *px_w = c;
  if (px_h) *px_h = d;
}

bool host_sdl_window_hidden(SDL_Window* window) {
  return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN) != 0;
}

uint32_t host_sdl_window_flags(SDL_Window* window) {
  // The reverse of the mapping used when a window is created, limited to the flags that have a
  // host counterpart; a null window gives 0.
  const Uint32 f = window ? SDL_GetWindowFlags(window) : 0;
  uint32_t out = 0;
  if (f & SDL_WINDOW_OPENGL) out |= kHostWindowOpenGL;
  if (f & SDL_WINDOW_RESIZABLE) out |= kHostWindowResizable;
  if (f & SDL_WINDOW_ALLOW_HIGHDPI) out |= kHostWindowHighDpi;
  if (f & SDL_WINDOW_HIDDEN) out |= kHostWindowHidden;
  return out;
}

int host_sdl_window_display(SDL_Window* window) {
  return window && SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetWindowDisplayIndex(window) : -1;
}

double host_sdl_display_refresh_hz(int display, int* w, int* h) {
  SDL_DisplayMode mode;
  // The order of the tests matters: mode is filled only when SDL_GetCurrentDisplayMode succeeds,
  // and it is read afterwards only when ok is true. A rate of 0 means unspecified in SDL, so it
  // counts as a failure and gives 0.0 with a 0 x 0 size.
  const bool ok = SDL_WasInit(SDL_INIT_VIDEO) && display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 &&
                  mode.refresh_rate > 0;
  if (w) *w = ok ? mode.w : 0;
  if (h) *h = ok ? mode.h : 0;
  return ok ? double(mode.refresh_rate) : 0.0;
}

double host_sdl_display_max_refresh_hz(int display, int w, int h) {
  if (!SDL_WasInit(SDL_INIT_VIDEO) || display < 0) return 0.0;
  double best = 0.0;
  // A negative count reports an error and simply skips the loop, giving 0.0. Only modes of exactly
  // w x h count: with 1920x1080 at 60 and 144 and 2560x1440 at 165, a query for 1920x1080 yields
  // 144.
  const int n = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) == 0 && mode.w == w && mode.h == h && mode.refresh_rate > best)
      best = mode.refresh_rate;
  }
  return best;
}

// ---- Fullscreen -----------------------------------------------------------------------------------------------------
namespace {
// SDL2 applies window changes at once or with the next event pump; pumping stands in for SDL3's synchronisation.
void sync_window(SDL_Window*) { SDL_PumpEvents(); }

// The fullscreen display mode closest to the desktop mode of the window's display (same size and refresh rate),
// or, with PSX_EXCLUSIVE_REFRESH_HZ between 30 and 1000, the closest mode at that rate when it has the desktop's
// size and lies within 0.2 % of the rate asked for.
bool exclusive_mode(SDL_Window* window, SDL_DisplayMode* out) {
  const int display = SDL_GetWindowDisplayIndex(window);
  SDL_DisplayMode desktop;
  if (display < 0 || SDL_GetDesktopDisplayMode(display, &desktop) != 0) return false;
  SDL_DisplayMode want = desktop;
  // This match is the fallback, so it is found before the environment is looked at; a rate that
  // cannot be met leaves it in *out.
  if (!SDL_GetClosestDisplayMode(display, &want, out)) return false;
  const char* env = std::getenv("PSX_EXCLUSIVE_REFRESH_HZ");
  // Text that is not a number becomes 0.0, which falls outside the range below and keeps the
  // fallback.
  const double hz = env && *env ? std::atof(env) : 0.0;
  if (hz >= 30.0 && hz <= 1000.0) {
    // SDL2 stores whole hertz, so the request is rounded but the result is checked against the
    // unrounded value. 59.94 asks for 60, and the difference of 0.06 is within 0.12, so it passes;
    // 59.5 also asks for 60, but 0.5 is too far off. SDL may return a larger or differently timed
    // mode, hence the size and rate tests.
    want.refresh_rate = static_cast<int>(std::lround(hz));
    SDL_DisplayMode at_rate;
    if (SDL_GetClosestDisplayMode(display, &want, &at_rate) && at_rate.w == desktop.w && at_rate.h == desktop.h &&
        std::fabs(at_rate.refresh_rate - hz) <= hz * 0.002)
      *out = at_rate;
  }
  return true;
}
}  // namespace

// Switches between windowed (0), a borderless window covering the display (1) and exclusive
// fullscreen (2). Each change first drops SDL's fullscreen state and then builds the new mode, so
// 1 to 2 and 2 to 1 work without a stop at 0. It returns 0 on success and -1 on failure, and
// state->mode changes only once the new mode is in place.
extern "C" int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* state, int mode) {
  if (!window || !state || mode < 0 || mode >= 3) return -1;
  if (mode == state->mode) return 0;
  // The window's look and place are recorded only when leaving windowed mode. Doing it on a change
  // from 1 to 2 would save the borderless, display-sized window as the one to return to.
  if (state->mode == 0) {
    const Uint32 f = SDL_GetWindowFlags(window);
    state->bordered = (f & SDL_WINDOW_BORDERLESS) ? 0 : 1;
    state->maximized = (f & SDL_WINDOW_MAXIMIZED) ? 1 : 0;
    state->resizable = (f & SDL_WINDOW_RESIZABLE) ? 1 : 0;
    // A maximized window reports its maximized geometry, so it is restored and the change pumped
    // through before position and size are read. The saved flag maximizes it again on the return
    // to mode 0.
    if (state->maximized) {
      SDL_RestoreWindow(window);
      sync_window(window);
    }
    SDL_GetWindowPosition(window, &state->x, &state->y);
    SDL_GetWindowSize(window, &state->w, &state->h);
    state->cursor_visible = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE ? 1 : 0;
  }
  SDL_Rect bounds{};
  SDL_DisplayMode chosen{};
  // The target bounds or mode are looked up before fullscreen is dropped and the window is moved,
  // while its display index still names the display the user had it on.
  if (mode == 1) {
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return -1;
  } else if (mode == 2 && !exclusive_mode(window, &chosen)) {
    return -1;
  }
  if (SDL_SetWindowFullscreen(window, 0) != 0) return -1;
  // The mode set here is what SDL_WINDOW_FULLSCREEN uses further down, so it has to precede that
  // call. Null clears an earlier exclusive choice.
  if (SDL_SetWindowDisplayMode(window, mode == 2 ? &chosen : nullptr) != 0) return -1;
  SDL_RestoreWindow(window);
  sync_window(window);
  if (mode == 1) {
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowResizable(window, SDL_FALSE);
    // The bounds are in the desktop's global coordinates: on a second display to the right of a
    // 1920-wide one, x is 1920, which keeps the window on that display.
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    sync_window(window);
    state->mode = 1;
    SDL_ShowCursor(SDL_DISABLE);
    return 0;
  }
  // Modes 0 and 2 share this path. Coming from mode 1 the window is borderless and display-sized,
  // so its windowed border, size and position are put back even when exclusive fullscreen follows.
  SDL_SetWindowBordered(window, state->bordered ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(window, state->resizable ? SDL_TRUE : SDL_FALSE);
  if (state->w > 0 && state->h > 0) SDL_SetWindowSize(window, state->w, state->h);
  SDL_SetWindowPosition(window, state->x, state->y);
  // A failure here returns before state->mode is written, so the state still names the previous
  // mode.
  if (mode == 2 && SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) return -1;
  if (mode == 0 && state->maximized) SDL_MaximizeWindow(window);
  state->mode = mode;
  // Fullscreen hides the cursor; windowed mode shows it only if it was visible when the state was
  // saved.
  SDL_ShowCursor(mode == 0 && state->cursor_visible ? SDL_ENABLE : SDL_DISABLE);
  return 0;
}

// ---- OpenGL context attributes ------------------------------------------------------------------------------------
extern "C" void configure_core_gl_context_attributes(void) {
  // SDL applies these attributes to windows and contexts created afterwards, so this has to run
  // before the OpenGL window is made. They ask for a 3.3 core context with double buffering and at
  // least 8 stencil bits.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

bool host_sdl_gl_context_current() { return SDL_GL_GetCurrentContext() != nullptr; }
void* host_sdl_gl_current_context() { return SDL_GL_GetCurrentContext(); }
void host_sdl_set_window_size(SDL_Window* window, int w, int h) {
  if (window) SDL_SetWindowSize(window, w, h);
}

// ---- Display measurements and the default window size -------------------------------------------------------------
bool host_sdl_usable_bounds(int* w, int* h) {
  SDL_Rect r{};
  // Display 0 is measured, less the areas the desktop reserves, such as a taskbar or dock. On
  // failure both sizes are 0.
  const bool ok = SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayUsableBounds(0, &r) == 0 && r.w > 0;
  if (w) *w = ok ? r.w : 0;
  if (h) *h = ok ? r.h : 0;
  return ok;
}

int host_sdl_display_height_px(SDL_Window* window) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
  int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
  // A window whose display cannot be determined is measured against display 0, as when no window
  // is given.
  if (display < 0) display = 0;
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.h <= 0) return 0;
  double density = 1.0;
  if (window) {
    int w = 0, h = 0, pw = 0, ph = 0;
    host_sdl_window_size(window, &w, &h, &pw, &ph);
    // The display mode may be in window coordinates, so the window's own ratio of pixels to
    // coordinates converts it: a mode 900 high with a 1280-wide window of 2560 pixels gives 1800.
    // Without a window the ratio stays 1.
    if (w > 0 && pw > 0) density = double(pw) / double(w);
  }
  if (density <= 0.0) density = 1.0;
  return static_cast<int>(std::lround(mode.h * density));
}

extern "C" void clamp_window_aspect(int* w, int* h, int aspect_num, int aspect_den) {
  int uw = 0, uh = 0;
  // When the display cannot be measured, uw and uh are 0 and are passed on as such.
  host_sdl_usable_bounds(&uw, &uh);
  clamp_window_aspect_in(w, h, aspect_num, aspect_den, uw, uh);
}

// ---- Software presenter ------------------------------------------------------------------------------------------
namespace {
// Counts renderers made and destroyed: a renderer takes its textures with it, and a new one may reuse the old
// address, so cached on-screen textures remember the generation they were made in.
uint32_t s_renderer_generation = 1;
}  // namespace

extern "C" SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags) {
  if (!window) return nullptr;
  Uint32 f = 0;
  // Bit 0 of flags asks for hardware acceleration and bit 1 for vsync, so 3 asks for both. Index
  // -1 lets SDL take the first driver that supports them.
  if (flags & 1) f |= SDL_RENDERER_ACCELERATED;
  if (flags & 2) f |= SDL_RENDERER_PRESENTVSYNC;
  ++s_renderer_generation;
  return SDL_CreateRenderer(window, -1, f);
}

SDL_Renderer* host_sdl_create_default_renderer(SDL_Window* window, std::string* error) {
  // The generation must move whenever a renderer is made or destroyed; otherwise
  // host_sdl_blit_argb could use a texture that belonged to an earlier renderer at the same
  // address.
  ++s_renderer_generation;
  SDL_Renderer* r = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!r && error) *error = window ? SDL_GetError() : "no window";
  return r;
}

void host_sdl_destroy_renderer(SDL_Renderer* renderer) {
  ++s_renderer_generation;
  if (renderer) SDL_DestroyRenderer(renderer);
}

const char* host_sdl_renderer_name(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (!renderer || SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return "";
  return info.name;
}

void host_sdl_renderer_logical_size(SDL_Renderer* renderer, int w, int h) {
  if (renderer) SDL_RenderSetLogicalSize(renderer, w, h);
}

extern "C" int ensure_sdl_pixel_buf_capacity(size_t pixels) {
  // The buffer only grows. Growing does not keep the old pixels: the new block starts zeroed and
  // the old one is freed, so pointers taken from sdl_pixel_buf earlier are no longer valid. If
  // allocation fails, the old buffer and capacity stay in place.
  if (pixels <= sdl_pixel_buf_capacity && sdl_pixel_buf) return 1;
  // At least one element is allocated, since calloc may return null for a size of zero and that
  // would look like a failure.
  uint32_t* grown = static_cast<uint32_t*>(std::calloc(pixels ? pixels : 1, sizeof(uint32_t)));
  if (!grown) {
    std::printf("tovrik: failed to allocate %zu present pixels\n", pixels);
    return 0;
  }
  std::free(sdl_pixel_buf);
  sdl_pixel_buf = grown;
  sdl_pixel_buf_capacity = pixels;
  return 1;
}

namespace {
// The present texture's scale mode as last set: -1 unknown, 0 nearest, 1 linear.
int s_texture_linear = -1;
}  // namespace

extern "C" int ensure_sdl_present_texture(int w, int h) {
  if (sdl_texture && sdl_texture_width >= w && sdl_texture_height >= h) return 0;
  // Each side grows on its own and never shrinks here: a 640x240 texture asked for 320x480 becomes
  // 640x480. The texture can thus be larger than the picture, and drawing needs a source
  // rectangle.
  const int nw = std::max(w, sdl_texture_width), nh = std::max(h, sdl_texture_height);
  SDL_Texture* texture =
      sdl_renderer && nw > 0 && nh > 0
          ? SDL_CreateTexture(sdl_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, nw, nh)
          : nullptr;
  if (!texture) {
    std::printf("tovrik: SDL_CreateTexture %dx%d failed: %s\n", nw, nh, sdl_renderer ? SDL_GetError() : "no renderer");
    return -1;
  }
  // The old texture goes only after the new one exists, so a failed creation leaves the previous
  // one usable. The call also zeroes the recorded size, which is why the new values are stored
  // after it.
  host_sdl_destroy_present_texture();
  sdl_texture = texture;
  sdl_texture_width = nw;
  sdl_texture_height = nh;
  SDL_SetTextureScaleMode(texture, g_video_aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  s_texture_linear = g_video_aa ? 1 : 0;
  return 0;
}

void host_sdl_destroy_present_texture() {
  if (sdl_texture) SDL_DestroyTexture(sdl_texture);
  sdl_texture = nullptr;
  sdl_texture_width = sdl_texture_height = 0;
  // With the mode unknown, the next request to set it cannot be skipped as already done.
  s_texture_linear = -1;
}

bool host_sdl_renderer_set_vsync(SDL_Renderer* renderer, bool on) {
  return renderer && SDL_RenderSetVSync(renderer, on ? 1 : 0) == 0;
}

void host_sdl_render_clear_black(SDL_Renderer* renderer) {
  if (!renderer) return;
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
}

void host_sdl_texture_update(SDL_Texture* texture, int x, int y, int w, int h, const uint32_t* pixels, int pitch) {
  if (!texture || !pixels || w <= 0 || h <= 0) return;
  // The rectangle places the pixels within the texture, while pixels points at the first pixel of
  // the rectangle itself; pitch is the byte distance between source rows.
  const SDL_Rect r{x, y, w, h};
  SDL_UpdateTexture(texture, &r, pixels, pitch);
}

void host_sdl_texture_set_linear(SDL_Texture* texture, bool linear) {
  if (!texture) return;
  // The last mode is remembered for the present texture alone; for other textures the call is made
  // each time.
  if (texture == sdl_texture && s_texture_linear == (linear ? 1 : 0)) return;
  SDL_SetTextureScaleMode(texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  if (texture == sdl_texture) s_texture_linear = linear ? 1 : 0;
}

extern "C" void psx_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const HostRect* src,
                                    const HostRect* dst) {
  if (!renderer || !texture) return;
  const SDL_Rect s = src ? SDL_Rect{src->x, src->y, src->w, src->h} : SDL_Rect{};
  const SDL_FRect d = dst ? SDL_FRect{float(dst->x), float(dst->y), float(dst->w), float(dst->h)} : SDL_FRect{};
  // A null source means the whole texture and a null destination the whole target, so the
  // placeholder rectangles built above are not passed on in those cases.
  SDL_RenderCopyF(renderer, texture, src ? &s : nullptr, dst ? &d : nullptr);
}

bool host_sdl_render_present(SDL_Renderer* renderer) {
  if (!renderer) return false;
  SDL_RenderPresent(renderer);
  // SDL2's present call returns nothing, so true means only that there was a renderer to present.
  return true;
}

void host_sdl_render_output_size(SDL_Renderer* renderer, int* w, int* h) {
  int a = 0, b = 0;
  if (renderer) SDL_GetRendererOutputSize(renderer, &a, &b);
  if (w) *w = a;
  if (h) *h = b;
}

// Reads what has been drawn into tightly packed RGB rows, top row first. It belongs after drawing
// and before the present, since the back buffer's contents are undefined once presented. rgb, w
// and h are written only on success.
bool host_sdl_render_read_rgb(SDL_Renderer* renderer, std::vector<uint8_t>* rgb, int* w, int* h, std::string* error) {
  int ow = 0, oh = 0;
  if (!renderer || SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) {
    if (error) *error = renderer ? SDL_GetError() : "no renderer";
    return false;
  }
  // Read as ARGB8888 (every driver reads that), then convert to RGB24.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, ow, oh, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) {
    if (error) *error = SDL_GetError();
    return false;
  }
  // Without a rectangle SDL reads the viewport, which a logical size letterboxes: the whole target is read with the
  // logical size lifted for the read (what was drawn stays).
  int lw = 0, lh = 0;
  SDL_RenderGetLogicalSize(renderer, &lw, &lh);
  if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(renderer, 0, 0);
  // Null selects the whole target, clearing a viewport that would otherwise remain in force during
  // the read.
  SDL_RenderSetViewport(renderer, nullptr);
  const SDL_Rect whole{0, 0, ow, oh};
  const bool read =
      SDL_RenderReadPixels(renderer, &whole, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) == 0;
  // The logical size goes back before the result is examined, so a failed read restores it too.
  if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(renderer, lw, lh);
  SDL_Surface* converted = read ? SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGB24, 0) : nullptr;
  if (!converted) {
    if (error) *error = SDL_GetError();
    SDL_FreeSurface(surface);
    return false;
  }
  rgb->resize(size_t(ow) * size_t(oh) * 3);
  // SDL may pad surface rows, so they are copied one by one. At a width of 641 a row holds 1923
  // bytes, but its pitch is 1924 when rounded up to 4; one block copy would shift each later row.
  for (int y = 0; y < oh; ++y)
    std::memcpy(rgb->data() + size_t(y) * ow * 3,
                static_cast<const uint8_t*>(converted->pixels) + size_t(y) * converted->pitch, size_t(ow) * 3);
  SDL_FreeSurface(converted);
  SDL_FreeSurface(surface);
  *w = ow;
  *h = oh;
  return true;
}

// ---- On-screen pictures ----------------------------------------------------------------------------------------------
void host_sdl_render_screen_size(SDL_Renderer* renderer, int* w, int* h) {
  int a = 0, b = 0;
  if (renderer) {
    // This is the space draw coordinates are given in: the logical size if one is set, otherwise
    // the output size in pixels.
    SDL_RenderGetLogicalSize(renderer, &a, &b);
    if (a <= 0 || b <= 0) SDL_GetRendererOutputSize(renderer, &a, &b);
  }
  if (w) *w = a;
  if (h) *h = b;
}

void host_sdl_render_lift_logical_size(SDL_Renderer* renderer, int* w, int* h) {
  int a = 0, b = 0;
  // The previous logical size is handed back for host_sdl_render_restore_logical_size. 0 x 0 means
  // none was set, and the restore then does nothing.
  if (renderer) SDL_RenderGetLogicalSize(renderer, &a, &b);
  if (renderer && a > 0 && b > 0) SDL_RenderSetLogicalSize(renderer, 0, 0);
  if (w) *w = a;
  if (h) *h = b;
}

void host_sdl_render_restore_logical_size(SDL_Renderer* renderer, int w, int h) {
  if (renderer && w > 0 && h > 0) SDL_RenderSetLogicalSize(renderer, w, h);
}

void host_sdl_blit_argb(SDL_Renderer* renderer, HostBlitSlot* slot, const uint32_t* pixels, int w, int h, int x, int y,
                        int dw, int dh) {
  // The slot keeps one streaming texture between calls, remade when the picture's size or the
  // renderer changes. The pixels are uploaded on each call, so the caller may change them freely.
  // The source is w * h packed ARGB values.
  if (!renderer || !slot || !pixels || w <= 0 || h <= 0) return;
  // This test must precede the next one: a texture from an older generation has been freed with
  // its renderer, so its pointer is only dropped, while the next test destroys one that is still
  // alive.
  if (slot->texture && slot->renderer_generation != s_renderer_generation) slot->texture = nullptr;  // went with it
  if (slot->texture && (slot->w != w || slot->h != h || slot->renderer != renderer)) {
    SDL_DestroyTexture(slot->texture);
    slot->texture = nullptr;
  }
  if (!slot->texture) {
    slot->texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!slot->texture) return;
    // The alpha in the pixels blends the picture over what is already drawn.
    SDL_SetTextureBlendMode(slot->texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(slot->texture, SDL_ScaleModeNearest);
    slot->w = w;
    slot->h = h;
    slot->renderer = renderer;
    slot->renderer_generation = s_renderer_generation;
  }
  SDL_UpdateTexture(slot->texture, nullptr, pixels, w * 4);
  // A destination size of 0 or less on either axis falls back to the picture's own size on that
  // axis.
  const SDL_Rect dst{x, y, dw > 0 ? dw : w, dh > 0 ? dh : h};
  SDL_RenderCopy(renderer, slot->texture, nullptr, &dst);
}

// ---- Events and clock -----------------------------------------------------------------------------------------------
namespace {
// It has static storage because the HostEvent handed out points at it; that pointer's contents
// hold until the next poll overwrites them.
SDL_Event s_event;
}  // namespace

bool host_sdl_poll_event(HostEvent* out) {
  // False means the queue is empty or video is not running. An event with no host kind still
  // returns true, with kind left at its zero value, so a polling loop goes on past it and can
  // still read the raw event through sdl.
  if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_PollEvent(&s_event)) return false;
  HostEvent e{};
  e.sdl = &s_event;
  // 0 is a valid SDL joystick instance, so -1 marks an event that concerns no pad.
  e.instance = -1;
  switch (s_event.type) {
    case SDL_QUIT:
      e.kind = kHostEventQuit;
      break;
    case SDL_WINDOWEVENT:
      // Closing the window is reported as a quit; other window events keep the zero kind.
      if (s_event.window.event == SDL_WINDOWEVENT_CLOSE) e.kind = kHostEventQuit;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      e.kind = s_event.type == SDL_KEYDOWN ? kHostEventKeyDown : kHostEventKeyUp;
      e.key = s_event.key.keysym.sym;
      e.scancode = s_event.key.keysym.scancode;
      e.mods = s_event.key.keysym.mod;
      e.repeat = s_event.key.repeat != 0;
      e.ctrl = (s_event.key.keysym.mod & KMOD_CTRL) != 0;
      break;
    case SDL_CONTROLLERDEVICEADDED:
      e.kind = kHostEventPadAdded;
      // For an added pad SDL2 puts the device index in this field, whereas for a removed pad it is
      // the joystick instance id. The two are different numberings and must not be compared with
      // each other.
      e.instance = s_event.cdevice.which;
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      e.kind = kHostEventPadRemoved;
      e.instance = s_event.cdevice.which;
      break;
    default:
      break;
  }
  *out = e;
  return true;
}

bool host_sdl_key_down_queued(bool (*pred)(const HostEvent&)) {
  if (!pred || !SDL_WasInit(SDL_INIT_VIDEO)) return false;
  SDL_Event queued[64];
  // Events are looked at, not removed, so the normal poll still delivers them. Nothing is pumped
  // here: only key presses already queued are seen, and at most the first 64. An error gives -1
  // and skips the loop.
  const int n = SDL_PeepEvents(queued, 64, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
  for (int i = 0; i < n; ++i) {
    const SDL_KeyboardEvent& k = queued[i].key;
    HostEvent e{};
    e.kind = kHostEventKeyDown;
    e.key = k.keysym.sym;
    e.scancode = k.keysym.scancode;
    e.mods = k.keysym.mod;
    e.repeat = k.repeat != 0;
    e.ctrl = (k.keysym.mod & KMOD_CTRL) != 0;
    e.instance = -1;
    // This points into the local array, so the predicate must not keep it after returning.
    e.sdl = &queued[i];
    if (pred(e)) return true;
  }
  return false;
}

// The 64-bit count does not wrap after about 49 days, as a 32-bit millisecond count would.
uint64_t host_sdl_ticks_ms() { return SDL_GetTicks64(); }

uint32_t host_sdl_key_mods() { return SDL_WasInit(SDL_INIT_VIDEO) ? uint32_t(SDL_GetModState()) : 0; }

void host_sdl_update_gamepads() {
  // Refreshes the pads' state without going through the event loop, and does nothing until the
  // game controller subsystem is running.
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_GameControllerUpdate();
}

void host_sdl_pump_events() {
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
}

void host_sdl_delay(uint32_t ms) { SDL_Delay(ms); }

// ---- Bezel artwork -----------------------------------------------------------------------------------------------
bool host_decode_rgba_file(const std::string& path, std::vector<uint8_t>* rgba, int* w, int* h, std::string* error) {
  DecodedTextureImage image;
  // load_rgba needs somewhere to write its message, while error may be null here, so the text goes
  // through a local string.
  std::string why;
  if (!load_rgba(path.c_str(), &image, &why)) {
    if (error) *error = why;
    return false;
  }
  // Swapping hands over the decoded buffer without a copy. The outputs are touched only after a
  // successful decode.
  rgba->swap(image.rgba);
  *w = int(image.width);
  *h = int(image.height);
  return true;
}
