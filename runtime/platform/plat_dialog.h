// File dialogs and message boxes through zenity, the desktop's dialog program, started from an argument vector:
// the start-up picker of the BIOS and disc and the launcher's open, save and folder pickers. Blocks the calling
// thread until the dialog closes; any thread.
#pragma once
#include <string>
#include <vector>

// What a dialog answered.
enum PlatDialogAnswer {
  PLAT_DIALOG_CHOSEN = 1,     // confirmed, with a non-empty answer
  PLAT_DIALOG_CANCELLED = 0,  // closed or cancelled (zenity's status 1), or confirmed with an empty answer
  PLAT_DIALOG_FAILED = -1,    // zenity ran and ended with any other status
  PLAT_DIALOG_MISSING = -2,   // zenity could not be started
};

// 1 when a dialog can be shown: zenity is on PATH and a display (DISPLAY or WAYLAND_DISPLAY) is set.
bool plat_dialog_available();

// One zenity filter argument, "--file-filter=<label> | <globs>", for a label and its ";"-separated patterns: each
// pattern as given and upper-cased (the dialog matches names by case, while a label promises ".BIN" as much as
// ".bin"), "*.*" as "*", empty ones and repeats dropped.
std::string zenity_filter(const std::string& label, const std::string& patterns);

// Runs zenity with `args` (everything after the program name). The first line of its standard output, without
// its line end, goes into `answer` when the result is PLAT_DIALOG_CHOSEN; standard error (the toolkit's chatter)
// stays ours.
PlatDialogAnswer plat_dialog_run(const std::vector<std::string>& args, std::string* answer);

// A modal warning box with one OK button; its text is shown as it stands, never read as markup.
void plat_dialog_warning(const std::string& title, const std::string& text);
