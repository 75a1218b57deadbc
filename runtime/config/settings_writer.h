// The two writers of the player's choices: settings.toml in its fixed, hand-editable layout, and one boolean key of
// game.toml's [controller] table edited in place so the rest of that hand-written file stays as it was. Both
// replace their file atomically: a crash or a full disk leaves the old file whole. Main thread.
#pragma once
#include "config/user_settings.h"

#include <filesystem>
#include <string>

namespace TovrikV4 {

// Writes the values of `s` whose flag is set to `path` (creating missing parent folders) and returns true when the
// file was replaced. Paths inside the file's folder are stored relative to it. Returns false, leaving the old file
// untouched and the reason in `*err` when given, when a text or path is not valid UTF-8 (the file would not load
// again) or the file cannot be written. A symlinked `path` is followed: its target is replaced.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& s, std::string* err = nullptr);

// The exact text save_user_settings writes for `s`, with paths made relative to `folder`; false and `*err` for
// text that is not valid UTF-8.
bool format_user_settings(const UserSettings& s, const std::filesystem::path& folder, std::string& out,
                          std::string* err = nullptr);

// Sets `key` (a bare TOML key) to `value` in the [controller] table of the game.toml at `path`: an existing
// uncommented line for the key is replaced whole (with the rest of its value when that spans lines), else the
// line is added at the end of the table, else a new [controller] table is appended. Only lines that begin
// outside multi-line strings, arrays and inline tables count. CR LF line ends come back as LF. Returns false
// without touching anything, `*err` saying why, for a null, empty or non-bare key; for a game.toml that exists but
// cannot be read or does not load as TOML; for a table or key written in a form other than a plain [controller]
// header and a bare key line (a quoted header, [[controller]], an inline table, dotted or quoted keys); when the
// edited text would not load back with the new value and every other value unchanged; and when the write fails.
// A missing file is created with the table alone.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value,
                                      std::string* err = nullptr);

}  // namespace TovrikV4
