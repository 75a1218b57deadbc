/* The launcher views' entry: the frame loop that is the launcher's whole on-screen life, run once by the launcher
 * core's run-window entry on an open window with a current GL context. Main thread. */
#ifndef TOVRIK_LAUNCHER_BACKEND_H
#define TOVRIK_LAUNCHER_BACKEND_H

#include "launcher_entry.h" /* launcher_backend_run, the loop itself */
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "Dear ImGui": the drawing back end's name, for logs. */
const char* launcher_backend_name(void);

/* Called at the start of every pass of the loop with the frame index, before anything is read from the model. Null
 * (the product's setting) calls nothing; a test host sets a scenario's model fields through it. */
typedef void (*LauncherFrameObserver)(LauncherPlatform* platform, LauncherModel* model, int frame, void* user);
void launcher_backend_set_frame_observer(LauncherFrameObserver observer, void* user);
/* Called inside every frame of the views, after the page and before the browser and the card manager, so a test
 * host can draw a window of its own in the real loop. Null (the product's setting) draws nothing. */
typedef void (*LauncherFrameDrawer)(LauncherModel* model, const LauncherTheme* theme, void* user);
void launcher_backend_set_frame_drawer(LauncherFrameDrawer drawer, void* user);

#ifdef __cplusplus
}
#endif

#endif
