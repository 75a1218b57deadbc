/* The launcher's ini files (input.ini, keybinds.ini, config.ini and the dormant consoles' files): whole-file reads,
 * the one-key writer the hotkeys and the dormant stores use, and the line and text helpers the binding stores
 * share. Every rewrite replaces the file in one step (a temporary file renamed over it), so a short write never
 * costs the lines of the file that the launcher does not own; write failures are silent. UI thread. */
#ifndef TOVRIK_LAUNCHER_INI_H
#define TOVRIK_LAUNCHER_INI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The whole file as bytes (no line-end translation) followed by a zero byte, in memory the caller frees with free();
 * its length (without the zero) goes to `out_len` when given. Null and length 0 when the file cannot be opened or
 * read (a folder included). */
char* read_whole(const char* path, size_t* out_len);

/* Sets `key` of `section` in the ini file at `path` to `value` (null as ""), keeping every other line: the first
 * assignment of the key in the first section of that name (names and keys in any letter case) is replaced, else
 * its first commented-out assignment ("# key = ..."), else the line goes after the section's last non-blank line; a
 * missing section is appended after an empty line. Lines are written back with line feeds only. A missing file is an
 * empty one. Nothing for a null path, section or key. */
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

/* Reads the window size file launcher-window.ini at `path`: 1 with the size when the file's last "logical_width="
 * and "logical_height=" lines (keys at column 0, each line counted to its 255th character) both hold a number in
 * LAUNCHER_WINDOW_MIN..LAUNCHER_WINDOW_MAX (launcher_entry.h) followed by nothing but blanks; 0 otherwise, the
 * outputs untouched. */
int launcher_window_size_read(const char* path, int* width, int* height);

#ifdef __cplusplus
}

#include <string>
#include <string_view>
#include <vector>

namespace launcher_core {

// Characters of a line that count when a store reads its file; the rest of a longer line is dropped, never read
// as a line of its own (the tail of a long comment must not bind anything). The runtime reads the same way.
constexpr size_t kIniLineMax = 255;

// The lines of `text` split at line feeds, a carriage return before the line feed dropped, each cut to `max`
// characters; a last line without a line feed counts when non-empty.
std::vector<std::string> ini_split_lines(std::string_view text, size_t max = kIniLineMax);
// The whole file into `text`; false (and "") when it cannot be read.
bool ini_read_text(const char* path, std::string* text);
// The file's lines as ini_split_lines gives them; false (and no lines) when the file cannot be read.
bool ini_read_lines(const char* path, std::vector<std::string>* lines);
// Replaces the file with exactly `text` in one step; false, silently, when it cannot be written (the old file is
// then intact) and when it exists but cannot be read (a writer that could not see it must not replace it).
bool ini_write_file(const char* path, const std::string& text);
// The same with `lines`, each followed by a line feed.
bool ini_write_lines(const char* path, const std::vector<std::string>& lines);

// The first assignment of `key` in the first section named `section` (both in any letter case) of the file, its
// value trimmed; false when the file, the section or the key is missing.
bool ini_find_value(const char* path, std::string_view section, std::string_view key, std::string* value);
// A section line: its first character after blanks is "[".
bool ini_starts_section(std::string_view line);
// After blanks, `key` (in any letter case when `any_case`), then optional blanks and "=".
bool ini_assigns(std::string_view line, std::string_view key, bool any_case);

// `s` without leading and trailing spaces, tabs, carriage returns, line feeds, vertical tabs and form feeds.
std::string_view ini_trim(std::string_view s);
// `s` without leading spaces and tabs.
std::string_view ini_skip_blanks(std::string_view s);
// ASCII lower case of `s`, cut to `max` characters.
std::string ini_lower(std::string_view s, size_t max = std::string::npos);
// True when the texts are equal ignoring ASCII case.
bool ini_ieq(std::string_view a, std::string_view b);
// True when `s` begins with `prefix` ignoring ASCII case.
bool ini_istarts(std::string_view s, std::string_view prefix);

}  // namespace launcher_core

#endif

#endif
