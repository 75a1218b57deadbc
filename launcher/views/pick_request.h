// File, save-target and folder requests of the launcher's pages: one PickRequest, the desktop dialog first, the
// built-in browser when no desktop dialog can run, and one on_done call with the path or null. Main thread, inside
// the frame loop (a desktop dialog blocks the frame until it closes).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "launcher_model.h"

// One question for a path. Movable, not copied: the built-in browser takes it over when it answers.
struct PickRequest {
  int32_t kind = 0;  // 0 open an existing file, 1 a file name to save to, 2 a folder; others go to the browser
  std::string title;  // empty: "Select file", "Save file" or "Select folder" by kind
  std::vector<std::string> patterns;  // "*.cue", ...; empty accepts every file
  std::string filter_label;  // one description for the whole list; empty: none
  std::string start_path;  // a file or folder to start in; only the folder dialog and the browser use it
  bool embedded = false;  // the browser is drawn inside the setup wizard's window
  // Called once with the path (valid only during the call) or null on cancel; may be empty.
  std::function<void(const char*)> on_done;

  PickRequest() = default;
  PickRequest(PickRequest&&) = default;
  PickRequest& operator=(PickRequest&&) = default;
  PickRequest(const PickRequest&) = delete;
  PickRequest& operator=(const PickRequest&) = delete;
};

// Receives the desktop dialog's path; on_done's pointer points into it. Every caller stores at most 511 bytes, so
// an answer that fills the buffer to its last byte may have been cut and is refused.
extern char g_pick_buf[512];
// Set once a desktop dialog reported an error (or a request of another kind came) and the browser answered
// instead; never cleared while the launcher runs. The game panel offers its built-in browse button from it.
extern bool g_native_picker_failed;

// Runs `req`: the desktop dialog answers before this returns (on_done called once), or the built-in browser takes
// the request over and answers in a later frame. `m` may be null.
void ui_pick(LauncherModel* m, PickRequest req);
// Kind 0 with `title` and `filter_label` (null: empty), no start path, not embedded.
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns, const char* filter_label,
                  std::function<void(const char*)> on_done);
// Kind 2 with `title` (null: empty).
void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> on_done);

// The request for the game's disc or ROM image: "Select game file" for an empty title, the non-null entries of
// `patterns` (null or a count of 0: none), and a start path from the model's rom_path or RECOMP_DISC_HINT,
// whichever first names an existing regular file. on_done is empty.
PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns, int count,
                             const char* filter_label, bool embedded);
// rom_pick_request whose answer becomes the model's disc (launcher_model_set_rom), then ui_pick.
void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* filter_label, bool embedded);
// The BIOS image ("Select BIOS file" for a null or empty title) by the game's BIOS filter, or "*.bin" and "*.rom"
// under "BIOS image (.bin .rom)" when the game gives no list; starts at the model's BIOS path; the answer goes to
// launcher_model_request_bios_path.
void request_bios_picker(LauncherModel* m, const char* title, bool embedded);
