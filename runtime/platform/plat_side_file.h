// The one-line side files a player's folders keep (disc.cfg, bios.cfg, rom.cfg): their first line, read so that
// whatever lies under the name (a named pipe, a device, a folder, a huge file without a line end) can neither
// block start-up nor make the program hold more than a line. Called by the runtime's cached-path reader, the
// code-generation host and the launcher; any thread, no state.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

// The longest first line a side file may have: a path of this platform (PATH_MAX holds its terminator too).
inline constexpr size_t kPlatSideFileLineMax = 4096;

enum class PlatSideFile {
  Line,     // a regular file, or a link to one: `*line` holds its first line
  Missing,  // nothing of that name (nor a folder on the way): the caller goes on as without the file
  Refused,  // something else: `*why` says what, as words that follow the file's name ("is a named pipe, not a file")
};

// Reads the first line of the side file at `path`: the bytes before its first LF (a CR before it kept), or the
// whole file when it has none. Only a regular file is opened (a link to one counts; a name that is anything else is
// never opened, and the open itself cannot block), and at most `max_line_bytes` + 1 bytes of it are read. Refused
// when the name is no regular file, cannot be read, when its first line is longer than `max_line_bytes` (a cut
// path could name another file) or holds a NUL byte (which would cut it). `*line` and `*why` are cleared first.
PlatSideFile plat_side_file_first_line(const std::filesystem::path& path, size_t max_line_bytes, std::string* line,
                                       std::string* why);

// True when a side file may be written at `path`: nothing is there yet, or a regular file (or a link to one).
// False with `*why` worded as above when something else is: opening a pipe for writing waits for a reader, and a
// device is not the player's file to overwrite.
bool plat_side_file_writable(const std::filesystem::path& path, std::string* why);

// Tells the player, on standard error, what a side file the caller passes over is: "<prefix><path> <why>; <outcome>"
// ("tovrik: ", "[launcher] " ...; "read as if it were missing", "not written"). Once a run for each file and
// reason, whichever reader meets it first and however it names the file (the runtime, the launcher and the
// code-generation host read the same files). Any thread.
void plat_side_file_tell(const char* prefix, const std::filesystem::path& path, const std::string& why,
                         const char* outcome);
