/* The launcher's window: SDL start, the OpenGL 3.3 core context, a size and place that fit the player's screen, the
 * mapping between window coordinates and the launcher's logical UI units (a UI scale of its own where the system
 * does not scale the window), the icon, the swap and a close that may leave SDL running for the game; and image
 * files turned into RGBA pixels and OpenGL textures, with an optional colour key, for the launcher's artwork.
 *
 * Every platform function accepts a null record and then does nothing (open answers false). Main thread: SDL
 * video and the GL context belong to it. */
#ifndef TOVRIK_LAUNCHER_PLATFORM_H
#define TOVRIK_LAUNCHER_PLATFORM_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

/* ---- Window ---------------------------------------------------------------------------------------------------- */

/* One per launcher run, owned by the caller of launcher_platform_open, which clears it. */
typedef struct LauncherPlatform {
    struct SDL_Window* window; /* null when closed */
    void* gl_context;          /* SDL's GL context, current on the main thread while open; null when closed */
    int32_t logical_width, logical_height; /* the drawing area in logical UI units */
    int32_t pixel_width, pixel_height;     /* the drawable in pixels */
    float ui_scale;   /* for fonts and sizes: the display scale, or VTQ_FORCE_SCALE */
    float unit_scale; /* window coordinates per logical unit: 1, or window width / logical width when the launcher
                         scales itself */
    bool close_requested; /* set by the views when the player closes the window or SDL quits */
} LauncherPlatform;

/* Starts SDL (video, game controllers, sensors) and opens the window with its context. `width` x `height` is the
 * wished size in logical units: it is fitted to the usable area of the screen before the window is made, then
 * sized and centred in window coordinates (a size that does not fit is capped, centred and maximized). A size
 * <= 0 skips both. VTQ_FORCE_USABLE_BOUNDS ("WxH") stands in for the screen's usable area; the window is hidden
 * when VTQ_SCRIPT and VTQ_TEST_HIDDEN are both set. False after printing "[launcher] SDL_Init failed: ...",
 * "[launcher] SDL_CreateWindow failed: ..." or "[launcher] SDL_GL_CreateContext failed: ..."; SDL is then quit
 * when launcher_platform_set_quit_sdl asked for it. Title null means "Launcher". */
bool launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height);
/* Recomputes the pixel size, the UI scale (the display scale; VTQ_FORCE_SCALE in 1..4 replaces it), the unit
 * scale and the logical size from the window as it is now. The views call it once a frame after their events. */
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_maximize(LauncherPlatform* p);
/* The window icon from an image file; any failure leaves the icon as it was, silently. */
void launcher_platform_set_icon(LauncherPlatform* p, const char* image_path);
void launcher_platform_present(LauncherPlatform* p);
/* Destroys the context and the window (free the textures first), then quits SDL when asked to. */
void launcher_platform_close(LauncherPlatform* p);
/* 1: closing the launcher, or failing to open it, quits SDL (the default); 0: SDL outlives it, for the game. */
void launcher_platform_set_quit_sdl(int quit);

/* ---- Images and textures --------------------------------------------------------------------------------------- */

/* An OpenGL texture of a picture; all zero when it failed to load. Freed by its owner with launcher_texture_free,
 * while the context is still current. */
typedef struct LauncherTexture {
    uint32_t id; /* 0: no texture */
    int32_t width, height;
} LauncherTexture;

/* Largest picture the launcher decodes, in pixels: a 4096 x 4096 picture is the biggest square. */
enum { LAUNCHER_IMAGE_MAX_PIXELS = 16777216 };

/* Decodes a PNG, JPEG or TGA file (UTF-8 path) into width x height x 4 bytes R, G, B, A, rows top to bottom,
 * freed with launcher_image_free. Null for a null or empty path, a file that does not open or decode, or a
 * picture above LAUNCHER_IMAGE_MAX_PIXELS (refused from its header, before any decode). The out pointers are
 * written only when given, and only on success. */
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(uint8_t* pixels);
/* Gives alpha 0 to every pixel whose red, green and blue each lie within `tolerance` of the first (top-left)
 * pixel's, the first included; other alphas stay. Nothing for a negative tolerance or an empty picture. */
void launcher_image_colorkey(uint8_t* rgba, int width, int height, int tolerance);
/* Pictures decoded so far in this process: a picture refused from its header adds nothing. */
uint64_t launcher_image_decodes(void);

/* A linear-filtered, edge-clamped RGBA texture of an image file, in the current context. Refused (all zero),
 * before anything is decoded, when the file is no picture, above LAUNCHER_IMAGE_MAX_PIXELS or wider or taller than
 * GL_MAX_TEXTURE_SIZE. */
LauncherTexture launcher_texture_load(const char* path);
/* The same with the colour key of launcher_image_colorkey; a tolerance <= 0 keys the exact colour only. */
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
/* Deletes the texture and zeroes its name (width and height stay); null and empty records are fine. */
void launcher_texture_free(LauncherTexture* t);

#ifdef __cplusplus
}
#endif

#endif
