// Files and paths on the host: whole-file reads, atomic replacement and durable moves, the executable's folder.
// Called by every subsystem that reads or writes host files; safe from any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Reads the whole file at `path` into `out` (replacing its contents). Fails when the file cannot be opened or
// read, or is larger than `max_bytes`; `err` then holds one line naming the path and the reason.
bool plat_read_file(const std::filesystem::path& path, size_t max_bytes, std::vector<uint8_t>* out, std::string* err);

// Replaces `path` with exactly `size` bytes of `data` so that a reader (or a crash at any moment) sees either the
// old file or the new one, never a mix: a temporary file in the same folder is written, flushed, fsynced and
// renamed over the target, then the folder is fsynced. A symlinked target is followed (the link stays, its target
// is replaced). An existing file's permission bits are kept. On failure the old file is intact, the temporary
// is removed, `err` says why and `stage` (when given) tells which step failed.
enum class PlatReplaceStage {
  None,       // nothing failed
  Temporary,  // creating, writing, syncing or closing the temporary file
  Rename,     // moving the temporary file over the target
};
bool plat_atomic_replace(const std::filesystem::path& path, const void* data, size_t size, std::string* err,
                         PlatReplaceStage* stage = nullptr);
bool plat_atomic_replace(const std::filesystem::path& path, const std::string& text, std::string* err);

// Commits a file written through `f` to disk: flushes the stream, then asks the system to write the file's data
// through to the device. False when either step fails (the stream stays open; the caller closes it).
bool plat_file_commit(std::FILE* f);

// Moves `from` over `to`, replacing an existing file in one step, and returns only once the move itself is on disk
// (the folder that holds `to` is synced). False with `err` saying why when the move fails; `from` is then left in
// place. A failure to sync the folder after the move cannot undo it and is not reported.
bool plat_move_replace(const std::filesystem::path& from, const std::filesystem::path& to, std::string* err);

// Finishes a file the caller wrote through `fd` under the temporary name `tmp` in the folder of `dest`, for
// callers whose temporary names plat_atomic_replace cannot choose: commits the data to disk, closes `fd`, moves
// the file to `dest` and commits the folder entry. With `replace` an existing `dest` is replaced atomically;
// without it the move fails when `dest` exists (so a file that appeared meanwhile is never overwritten). `fd` is
// closed in every case; on failure the temporary is removed, `dest` is untouched and `err` says why.
bool plat_commit_move(int fd, const std::filesystem::path& tmp, const std::filesystem::path& dest, bool replace,
                      std::string* err);

// Creates `path` for writing only when no file of that name exists (open with O_CREAT | O_EXCL), so two writers
// choosing one temporary name can never share it. Null on failure, with errno as the system left it.
std::FILE* plat_create_exclusive(const std::filesystem::path& path);

// What plat_lock_file_try found at `path`.
struct PlatFileLock {
  enum State {
    Taken,        // `fd` holds the lock
    Held,         // another open file holds it, whatever the file says; `holder` is the process it names (0: none)
    NotRegular,   // a symbolic link, a folder, a pipe or another file that is not a regular one; `kind` says which
    Unavailable,  // it cannot be opened or created (a read-only folder, no room); `error` is the system's reason
  };
  State state = Unavailable;
  int fd = -1;
  long holder = 0;
  int error = 0;
  const char* kind = "";
};

// Takes the advisory lock on `path` without waiting, and writes this process's id into it for the others to name.
// The lock file is a regular file of its own, created when missing (mode 0644) and never removed (a lock file that
// came and went could be held twice); a final symbolic link is not followed and nothing but a regular file is
// opened, so the lock never truncates or creates a file elsewhere. Whether another holds it comes from the lock call
// alone; the name it reads is a positive process id on a line of its own, waited for up to 100 ms (a holder that
// took the lock just now names itself a moment later), else 0. The descriptor of a lock taken is close-on-exec;
// closing its last copy releases the lock, and so does the end of the process. Any thread.
PlatFileLock plat_lock_file_try(const std::filesystem::path& path);

// What a file of mode `mode` (a stat st_mode) is, for a message: "a symbolic link", "a folder", "a named pipe",
// "a socket", "a device", else "not a regular file". Any thread.
const char* plat_file_kind(unsigned mode);

// The file a chain of symbolic links at `path` ends at (up to 40 links; a missing final target is fine), `path`
// itself when it is no link. A relative link target is taken from the link's folder. Any thread.
std::filesystem::path plat_follow_links(const std::filesystem::path& path);

// Renames `from` to `to` unless `to` exists, in one step (renameat2 with RENAME_NOREPLACE; on a file system without
// it, a hard link to the new name and the removal of the old one). 0 on success, EEXIST when `to` exists, else the
// system's error number; `from` stays in place on failure.
int plat_rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The folder that holds the running executable (from /proc/self/exe); empty if it cannot be read.
std::filesystem::path plat_exe_dir();

// `p` unchanged when absolute, else joined to the executable's folder.
std::filesystem::path plat_resolve_exe_relative(const std::filesystem::path& p);

// A path from UTF-8 text and back; paths are UTF-8 bytes on this platform, so both are lossless.
std::filesystem::path plat_path_from_utf8(const std::string& utf8);
std::string plat_path_to_utf8(const std::filesystem::path& p);

namespace TovrikV4 {
// True when the path text names an absolute path on this platform: it begins with "/". Never fails.
bool host_path_is_absolute(const std::filesystem::path& p);
// `path` unchanged when absolute; otherwise `base` / `path`, made absolute against the current directory when
// that is still relative (throws std::filesystem::filesystem_error when the current directory cannot be read).
std::filesystem::path host_resolve(const std::filesystem::path& base, const std::filesystem::path& path);
// `path` unchanged with `ec` cleared when absolute; otherwise its absolute form against the current directory,
// with `ec` set (and an empty path returned) when the current directory cannot be read. Never throws.
std::filesystem::path host_absolute(const std::filesystem::path& path, std::error_code& ec);
}  // namespace TovrikV4

// The folder of the running executable: plat_exe_dir, else the folder of $APPIMAGE made absolute, else that of
// `argv0` made absolute (null or empty skips it), else "."; a step whose absolute form fails is skipped. Any thread.
std::filesystem::path exe_dir_from_argv(const char* argv0);
// `path` anchored on the executable's folder (TovrikV4::host_resolve: absolute paths kept); empty stays empty.
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& path);
// A seam for tests and benchmarks that stage a folder of their own: while `folder` is set and answers a non-empty
// path, exe_dir_from_argv reports that path. The product never sets it. Main thread.
void plat_exe_dir_seam(std::filesystem::path (*folder)(void));
