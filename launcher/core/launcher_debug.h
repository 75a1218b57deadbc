/* The launcher's scripted automation: VTQ_SCRIPT holds ";"-separated commands (view switches, mod and player
 * choices, binding captures, injected keys, clicks, text and gamepad input, window resizes, waits, PNG screenshots
 * and quit) that the views' frame loop runs one per frame, after drawing and before presenting, so that a
 * screenshot shows exactly the frame the earlier commands produced. Input goes in as ordinary SDL events, the path
 * real input takes.
 *
 * The script is process state, loaded once per frame loop and consumed front to back. Main thread only. */
#ifndef TOVRIK_LAUNCHER_DEBUG_H
#define TOVRIK_LAUNCHER_DEBUG_H

#include <stdbool.h>
#include <stdint.h>

#include "launcher_model.h"
#include "launcher_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Commands loaded at most, and the longest script read (characters beyond it are cut). */
enum { LAUNCHER_SCRIPT_MAX_COMMANDS = 64, LAUNCHER_SCRIPT_MAX_CHARS = 2047 };

/* Loads VTQ_SCRIPT (unset or empty: nothing changes): empty commands dropped, leading spaces of each skipped, the
 * first 64 kept; prints "[dbg] script: %d commands" when any were loaded. */
void launcher_debug_init(void);
/* True once a script with at least one command was loaded. */
bool launcher_debug_active(void);
/* Commands loaded, and the index of the next one to run (for the frame loop's checks and tests). */
int launcher_debug_command_count(void);
int launcher_debug_command_index(void);
/* One step with the model: skips a pending wait, runs the next command, or answers true when the script has ended
 * (quit, or one step after its last command), setting the model's exit request to quit (2). False when no script
 * is active or the model already has an exit request. */
bool launcher_debug_step(LauncherPlatform* p, LauncherModel* m);
/* One step without a model (a modal is up or a job runs): only size, click, key, text, wait, shot and quit run;
 * any other command stays pending. True when the script has ended. */
bool launcher_debug_step_pending(LauncherPlatform* p);

/* Reads the current GL read buffer (width x height from its lower-left corner) and writes it as an RGB PNG, rows top
 * to bottom, to `path`; prints "[dbg] shot -> %s (%dx%d)" or "[dbg] shot FAILED -> %s". False for a size <= 0 or
 * a failed encode or write. */
bool launcher_capture_png(const char* path, int width, int height);

/* Injected input. A button of 32 or above, an axis of 6 or above and a value outside -32768..32767 push nothing. */
void synth_pad_button(unsigned button);
void synth_pad_axis(unsigned axis, int value);
void synth_click(LauncherPlatform* p, float x, float y);
void synth_key(LauncherPlatform* p, int32_t keycode);

#ifdef __cplusplus
}
#endif

#endif
