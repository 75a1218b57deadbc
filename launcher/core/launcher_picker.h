/* The launcher's native file dialogs: open, save and folder pickers through the desktop's dialog program (zenity,
 * started from an argument vector), a filter check on opened files, and the dialog self-test that runs instead of
 * the launcher. Each picker writes a UTF-8 path into the caller's buffer, emptied first and cut to its size, and
 * blocks until the dialog closes. A bad buffer is a null buffer or a size of 0. UI thread (or a worker thread of
 * the caller's; nothing here is shared between calls). */
#ifndef TOVRIK_LAUNCHER_PICKER_H
#define TOVRIK_LAUNCHER_PICKER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the native dialogs can be shown: zenity is on PATH and a display (DISPLAY or WAYLAND_DISPLAY) is set;
 * otherwise 0 and the views use their built-in browser. */
int launcher_native_file_picker_available(void);

/* The "try" pickers answer 1 chosen, 0 cancelled (or, for files, rejected by the filter), and -1 when there is no
 * native dialog to ask (a bad buffer, no dialog available, zenity failing to start or ending with a status other
 * than OK or cancel): the views then open their built-in browser. */

/* Open file, titled `title` ("Select file" when null), offering `patterns` ("*.cue", ...; a count <= 0 or a null
 * array offers and checks nothing) under `filter_description`. The chosen file must match a pattern by its
 * extension (ASCII case ignored; "*" and "*.*" match any name, a name without a dot only those): otherwise a
 * warning box says "That file type is not allowed for this picker." and how to choose, and the answer is 0. */
int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                           const char* filter_description, char* out, size_t out_size);
/* Save file ("Save file" when the title is null), asking before it replaces a file; no filter check. */
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                                const char* filter_description, char* out, size_t out_size);
/* Select folder ("Select folder" when the title is null), opening in `start_folder` when one is given. */
int launcher_try_pick_folder(const char* title, char* out, size_t out_size);
int launcher_try_pick_folder_in(const char* title, const char* start_folder, char* out, size_t out_size);

/* The same as yes-or-no: 1 chosen, else 0. */
int launcher_pick_file(const char* title, const char* const* patterns, int pattern_count,
                       const char* filter_description, char* out, size_t out_size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                            const char* filter_description, char* out, size_t out_size);
int launcher_pick_folder(const char* title, char* out, size_t out_size);
/* An open-file dialog titled "Select game file", without a filter. */
int launcher_pick_rom(char* out, size_t out_size);

/* With RECOMP_UI_PICKER_SELFTEST set (not "", "0" or "false"): prints "[picker-selftest] native_available=%d",
 * asks for a file titled "Select game file" when a dialog is available, prints "[picker-selftest] result=%d
 * path=[%s]" and "[picker-selftest] builtin_fallback=yes" (no native dialog answered) or "=no" on standard output,
 * and answers 1: the launcher then does not open. Otherwise 0, silently. */
int launcher_file_picker_selftest(void);

#ifdef __cplusplus
}
#endif

#endif
