/* The launcher entry's own services (its door for the host, recomp_launcher_run_window, and the boot timing are in
 * recomp_launcher.h): the status file of a netplay hand-off, and what the entry needs of the launcher views, their
 * frame loop. Main thread. */
#ifndef TOVRIK_LAUNCHER_ENTRY_H
#define TOVRIK_LAUNCHER_ENTRY_H

#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Logical size of the launcher window when launcher-window.ini gives none, and the range a remembered size must lie
 * in to be read or written. */
enum {
    LAUNCHER_WINDOW_DEFAULT_W = 1100,
    LAUNCHER_WINDOW_DEFAULT_H = 880,
    LAUNCHER_WINDOW_MIN = 200,
    LAUNCHER_WINDOW_MAX = 16384,
};

/* Writes "<record>.status": {"ok":true} or {"ok":false,"why":"..."} and a newline, the message with a backslash
 * before each backslash and double quote and every byte below 0x21 as a space. Nothing for a null or empty record
 * path or a file that cannot be created. */
void handoff_status(const char* record_path, int ok, const char* why);

/* Whether recomp_launcher_request_close was called since the last take; clears the request. The frame loop asks once
 * a frame. Main thread. */
int launcher_close_request_take(void);

/* The views' frame loop over the open window (GL context current), the initialised model with its bindings and the
 * theme, on the calling thread, until the player decides; never ends while a background job runs. Result: the
 * model's exit request, 1 play, 2 quit, 3 play after a relaunch (launcher/views). */
int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);
/* The frame loop the entry runs: the views stand above the launcher core and put theirs here (every program that
 * links them, before main); a test may put its own. Without one the entry's window closes at once with result -1. */
typedef int (*LauncherFrameLoop)(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme);
extern LauncherFrameLoop g_launcher_frame_loop;

#ifdef __cplusplus
}
#endif

#endif
