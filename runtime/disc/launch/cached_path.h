// Small file-system services the BIOS and disc choice rest on: the one-line cached-path files bios.cfg and
// disc.cfg beside the executable, the search of a relative path in a folder and its parents, the file picker used
// when a BIOS or disc must be asked for at start-up (refused when no window may be shown), the file really
// mounted for a chosen disc image, and the disc of the running game when a mod substitutes its own. Text that
// crosses to the launcher, the files and the log is UTF-8. Main thread (find_upward also on the launcher's job
// thread); none of these reports an error.
#pragma once
#include <filesystem>
#include <string>

// The picker's filter lists: pairs of NUL-terminated label and ";"-separated patterns, ended by an empty text.
extern const char kBiosPickerFilter[];
extern const char kDiscPickerFilter[];

// The executable's folder (exe_dir_from_argv of `argv0`) joined with `file_name` ("bios.cfg", "disc.cfg").
std::filesystem::path sidecar_cfg_path(const char* argv0, const char* file_name);

// The path remembered in the cached-path file: its first line with every trailing CR and LF removed, anchored on
// the executable's folder (a relative line is joined to it, an absolute one kept). Empty when the file is
// missing, unreadable or its first line is empty. A name that is no regular file (a link to one counts), and a
// first line longer than kPlatSideFileLineMax, read as a missing file, with one line on standard error (once a
// run) naming the file and what it is; nothing of it is opened that could block, and no more than a line is read.
std::filesystem::path read_cached_path(const char* argv0, const char* file_name);

// Rewrites the cached-path file (truncating it) with one line: `path` relative to the executable's folder when it
// lies inside it, else absolute, every backslash written as '/', then a newline. An empty path writes an empty
// line. A file that cannot be written is skipped silently; a name that is something other than a regular file
// (a named pipe, whose open would wait for a reader) is skipped with the reader's line.
void write_cached_path(const char* argv0, const char* file_name, const std::filesystem::path& path);

// The nearest folder, starting with `start` itself (made absolute; its parent when it is not a folder, such as the
// executable file) and going up to the root, in which `relative` exists (file or folder). Returns that folder,
// not the joined path; empty when there is none. A start that cannot be made absolute starts from the current
// folder.
std::filesystem::path find_upward(std::filesystem::path start, const std::filesystem::path& relative);

// Asks the player for a file. Headless or with a hidden window, and when no picker program is available, prints
// "tovrik: headless — cannot prompt for '<title>'.\n  Supply it on the command line:  <option> <path>   (or set
// it in game.toml).\n" on standard error and returns false. Otherwise runs zenity from an argument vector with the
// title and one filter per pair of `filters` (a multi-string as above; each pattern also upper-cased, "*.*" as
// "*"); a confirmed choice of an existing file is stored in `out` and gives true; a cancel or failure gives false
// with `out` unchanged. Blocks until the dialog closes.
bool pick_runtime_file(const std::string& title, const char* filters, std::filesystem::path& out,
                       const char* option);

// The file the disc reader mounts for the chosen image (resolve_disc_path's mount_path): a track file that a
// multi-track cue sheet beside it names becomes that cue sheet.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);

// The UTF-8 text of the image really mounted this run: the mod runtime's substituted disc when it has one (then
// "tovrik: stock disc remains <path>; mounting private mod cache <substitute>" is printed on standard output),
// else `path`. The answer is remembered as the mounted disc (session_mounted_disc_path).
std::string session_disc_path(const std::filesystem::path& path);

// The text session_disc_path last returned: the disc this run mounts; empty before the first call. Any thread (the
// mod runtime's disc reads may run on another one).
std::string session_mounted_disc_path();
