// The launcher's own file browser: answers a PickRequest inside the launcher's window when no desktop dialog can,
// one folder at a time, listed afresh every frame. One browser at a time (g_picker). Main thread, inside the frame
// loop.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher_theme.h"
#include "pick_request.h"

struct BuiltinPickerState {
  bool open = false;
  bool embedded = false;
  bool focus_name = false;  // the name field takes the keyboard focus on the next frame
  int32_t kind = 0;
  char title[96] = "Select file";
  char folder[1024] = "";  // as typed or walked to
  char name[1024] = "";  // the selected file's full path (kinds 0 and 1) or the typed save name
  char error[256] = "";
  bool overwrite_armed = false;  // kind 1: the player was told the target exists
  std::vector<std::string> patterns;
  std::string filter_label;
  std::function<void(const char*)> on_done;
};
extern BuiltinPickerState g_picker;

// One listed item.
struct PickerEntry {
  std::string path;
  bool is_dir = false;
};

// Resets the browser (an earlier request's callback is dropped uncalled) and opens it for `req`, starting at the
// request's start path, the model's disc, the AppImage's folder, HOME or the current folder, whichever exists first.
void open_builtin_picker(LauncherModel* m, PickRequest req);
// The browser's body for one frame. `in_popup`: the host is a modal popup, which finishing closes.
void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme& th, bool in_popup);
// Whether a file's name passes the open request's patterns (ASCII case ignored; "*x" matches a name ending in x).
bool builtin_picker_matches(const char* path);
// Closes the browser, then calls the callback with `path` (null: cancelled), so a callback may open a new pick.
void builtin_picker_finish(const char* path);

// The entries of `folder` as the browser lists them: folders only for kind 2, else folders and the files that pass
// the patterns; folders first, then by name folded to lower case. False when the folder cannot be read at all (a
// folder closed to us for lack of permission lists empty and is not a failure).
bool builtin_picker_list(const char* folder, int32_t kind, std::vector<PickerEntry>* out);

