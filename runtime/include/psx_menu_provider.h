/* The in-game menu contract between the host front end and a menu provider (the launcher core's built-in one or an
 * installed one): the provider's table of six entry points, the host's record of fourteen callbacks through which
 * the provider reads and changes the running game, and the live video settings the two exchange. Plain C records
 * with a leading version; a side rejects a version it does not know. Both sides include this header.
 *
 * Threads. The host calls `attach`, `event`, `is_open`, `set_open` and `detach` on its main (guest) thread and
 * `draw` on the thread that presents (the main thread, or the render thread when one runs). A provider may
 * serialise its entry points with a mutex of its own and call `PsxMenuHost` slots with it held, from either
 * thread (its `draw` reaches `disc_count` and `netplay_active`). The host therefore keeps every slot safe to call
 * from both threads at once: a slot never calls a provider entry point (the provider's mutex need not be
 * recursive), never waits for the render, guest or event thread (its requests are posted into a mailbox and
 * applied later, at the host frame's pause service), and takes only host locks that the host never holds while it
 * calls into the provider. */
#ifndef TOVRIK_PSX_MENU_PROVIDER_H
#define TOVRIK_PSX_MENU_PROVIDER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct RecompLauncherCGameInfo;
struct RecompLauncherCSettings;

enum { PSX_MENU_HOST_VERSION = 2, PSX_MENU_PROVIDER_VERSION = 2 };

/* Live video settings: nine 32-bit fields in this order. A provider changes the fullscreen mode, renderer, render
 * thread, present thread and vsync fields and passes the others back unchanged. */
typedef struct PsxHostVideoSettings {
    int32_t fullscreen;          /* 0 windowed, 1 borderless on the window's display, 2 exclusive */
    int32_t frame_generation;    /* 0 or 1 */
    int32_t renderer;            /* 0 software, 1 OpenGL, 2 Vulkan */
    int32_t internal_resolution; /* -2 while dynamic resolution is on, else the configured request */
    int32_t scale;               /* the integer scale the renderer started with */
    int32_t render_thread;       /* 0 or 1 */
    int32_t present_thread;      /* 0 or 1 */
    int32_t supersample_milli;   /* supersampling in thousandths */
    int32_t vsync;               /* -1 adaptive, 0 off, 1 on, 2 variable refresh */
} PsxHostVideoSettings;

/* The host's record (version 2), handed to the provider's `attach`; the provider keeps the pointer until
 * `detach`. Slots in this order; every slot is safe from the main and the render thread (see above). */
typedef struct PsxMenuHost {
    uint32_t version;
    /* A pause request (non-zero) is refused with 0 while netplay was active at attach; else 1 (the host pauses at
     * its next pause service while the provider reports its menu open). */
    int (*set_paused)(int paused);
    /* 1 while netplay was active at attach (or at the last pause service). */
    int (*netplay_active)(void);
    /* Copies the settings the host last published (nothing for null). */
    void (*video_get)(PsxHostVideoSettings* out);
    /* Posts the settings for the host to apply; the restart bits of the change: bit 0 renderer, bit 1 scale or
     * resolution, bit 2 threads, bit 31 (negative result) a change other than fullscreen during netplay. 0 for
     * null. */
    int (*video_apply)(const PsxHostVideoSettings* settings);
    /* Posts a mod change: `option` null or empty enables (`value` "true") or disables the feature, else sets the
     * option. 0 for a null package, feature or value, and during netplay unless the option may change live on the
     * host; else whether the option applies live (0 for a feature switch). */
    int (*mod_set)(const char* package, const char* feature, const char* option, const char* value);
    /* Asks for the key bindings to be read again; the previous request flag. */
    int (*reload_bindings)(void);
    /* kind 0 quit, 1 back to the front end, 2 relaunch for restart-only settings, other kinds quit; a later
     * request replaces an earlier one. Returns kind + 1. */
    int (*request_exit)(int kind);
    int (*disc_count)(void);             /* discs of the title's set (1 for a single disc) */
    int (*disc_mounted)(void);           /* 1-based disc in the drive, 0 none */
    const char* (*disc_path)(int disc);  /* the image of disc n, null outside 1..count */
    /* -1 outside 1..count, 3 during netplay (disc changes unavailable), else 0 with the change posted. */
    int (*disc_insert)(int disc);
    /* Fills the game information the menu shows (without zeroing the record). */
    void (*launcher_game_info)(struct RecompLauncherCGameInfo* info);
    /* Fills the launcher's view of the live settings (video fields and the players' input sources). */
    void (*launcher_settings_get)(struct RecompLauncherCSettings* settings);
    /* Posts a whole launcher settings record; its restart bits as `video_apply`. 0 for null. */
    int (*launcher_settings_apply)(const struct RecompLauncherCSettings* settings);
    /* UTF-8 path of the "assets" folder beside the program. */
    const char* assets_path;
    /* 1 when no provider was installed and the built-in one was taken by default: it attaches only for a title of
     * two or more discs. */
    uint32_t multi_disc_only;
} PsxMenuHost;

/* A provider (version 2). `user` is passed back as the first argument of every entry point. */
typedef struct PsxMenuProvider {
    uint32_t version;
    const char* name;
    void* user;
    /* Builds the menu over the SDL window and its current OpenGL context; 1 on success. Main thread. */
    int (*attach)(void* user, void* sdl_window, void* gl_context, const PsxMenuHost* host);
    /* Offers one SDL event (an SDL_Event*); 1 when the menu consumed it. Main thread. */
    int (*event)(void* user, const void* sdl_event);
    int (*is_open)(void* user);
    void (*set_open)(void* user, int open);
    /* Draws over the current frame in the current OpenGL context, width x height pixels. Presenting thread. */
    void (*draw)(void* user, int width, int height);
    /* Closes the menu and releases everything `attach` made. Main thread. */
    void (*detach)(void* user);
} PsxMenuProvider;

#ifdef __cplusplus
}
#endif

#endif
