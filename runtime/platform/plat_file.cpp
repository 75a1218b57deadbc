// Host files: bounded reads, atomic replacement (temporary + fsync + rename) and durable moves of a caller's
// temporary, executable-relative paths.
// Any thread; no shared state besides a counter that keeps temporary names unique within the process.
#include "platform/plat_file.h"

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

static std::atomic<uint32_t> s_tmp_counter{0};

static std::string errno_text(int e) { return std::strerror(e); }

bool plat_read_file(const fs::path& path, size_t max_bytes, std::vector<uint8_t>* out, std::string* err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (err) *err = "cannot open " + path.string() + ": " + errno_text(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int e = errno;
    ::close(fd);
    if (err) *err = "cannot read " + path.string() + ": " + (e ? errno_text(e) : std::string("not a regular file"));
    return false;
  }
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    if (err) *err = path.string() + " is " + std::to_string(st.st_size) + " bytes, more than the limit of " +
                    std::to_string(max_bytes);
    return false;
  }
  std::vector<uint8_t> buf;
  buf.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == buf.size()) {
      // The file may have grown since fstat; read one more byte to find out, within the limit.
      if (buf.size() >= max_bytes) {
        uint8_t probe;
        ssize_t n = ::read(fd, &probe, 1);
        if (n > 0) {
          ::close(fd);
          if (err) *err = path.string() + " is larger than the limit of " + std::to_string(max_bytes) + " bytes";
          return false;
        }
        break;
      }
      buf.resize(std::min(max_bytes, buf.size() + 65536));
    }
    ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      if (err) *err = "cannot read " + path.string() + ": " + errno_text(e);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  buf.resize(got);
  *out = std::move(buf);
  return true;
}

static bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

fs::path plat_follow_links(const fs::path& path) {
  fs::path p = path;
  for (int depth = 0; depth < 40; ++depth) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    fs::path t = fs::read_symlink(p, ec);
    if (ec) return p;
    p = t.is_absolute() ? t : p.parent_path() / t;
  }
  return p;
}

static void fsync_folder_of(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

bool plat_atomic_replace(const fs::path& path, const void* data, size_t size, std::string* err,
                         PlatReplaceStage* stage) {
  if (stage) *stage = PlatReplaceStage::Temporary;
  const fs::path target = plat_follow_links(path);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  // Appended, not "." + name: GCC 12 misreads the insert at the front of a temporary as an overlapping copy.
  std::string tmp_name = ".";
  tmp_name += target.filename().string();
  tmp_name += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(s_tmp_counter.fetch_add(1));
  const std::string tmp = (dir / tmp_name).string();
  mode_t mode = 0644;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (err) *err = "cannot create a temporary file beside " + target.string() + ": " + errno_text(errno);
    return false;
  }
  auto fail = [&](const char* what) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    if (err) *err = std::string("cannot replace ") + target.string() + ": " + what + ": " + errno_text(e);
    return false;
  };
  if (!write_all(fd, static_cast<const uint8_t*>(data), size)) return fail("write failed");
  if (::fchmod(fd, mode) != 0) return fail("chmod failed");
  if (::fsync(fd) != 0) return fail("fsync failed");
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    if (err) *err = "cannot replace " + target.string() + ": close failed: " + errno_text(e);
    return false;
  }
  if (stage) *stage = PlatReplaceStage::Rename;
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    if (err) *err = "cannot replace " + target.string() + ": rename failed: " + errno_text(e);
    return false;
  }
  if (stage) *stage = PlatReplaceStage::None;
  // Make the rename itself durable; a failure here cannot undo the replacement, so it is not reported.
  fsync_folder_of(target);
  return true;
}

bool plat_atomic_replace(const fs::path& path, const std::string& text, std::string* err) {
  return plat_atomic_replace(path, text.data(), text.size(), err);
}

bool plat_file_commit(std::FILE* f) {
  if (std::fflush(f) != 0) return false;
  return ::fsync(::fileno(f)) == 0;
}

bool plat_move_replace(const fs::path& from, const fs::path& to, std::string* err) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    if (err) *err = "cannot move " + from.string() + " to " + to.string() + ": " + errno_text(errno);
    return false;
  }
  fsync_folder_of(to);
  return true;
}

std::FILE* plat_create_exclusive(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = e;
  }
  return f;
}

int plat_rename_noreplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool plat_commit_move(int fd, const fs::path& tmp, const fs::path& dest, bool replace, std::string* err) {
  auto fail = [&](const char* what, int e) {
    ::unlink(tmp.c_str());
    if (err) *err = "cannot move " + tmp.string() + " to " + dest.string() + ": " + what + ": " + errno_text(e);
    return false;
  };
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail("fsync failed", e);
  }
  if (::close(fd) != 0) return fail("close failed", errno);
  if (replace) {
    if (::rename(tmp.c_str(), dest.c_str()) != 0) return fail("rename failed", errno);
  } else {
    if (::link(tmp.c_str(), dest.c_str()) != 0) return fail("link failed", errno);
    ::unlink(tmp.c_str());
  }
  // Make the move itself durable; a failure here cannot undo it, so it is not reported.
  fsync_folder_of(dest);
  return true;
}

fs::path plat_exe_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

fs::path plat_resolve_exe_relative(const fs::path& p) {
  if (TovrikV4::host_path_is_absolute(p)) return p;
  return plat_exe_dir() / p;
}

fs::path plat_path_from_utf8(const std::string& utf8) { return fs::path(utf8); }
std::string plat_path_to_utf8(const fs::path& p) { return p.string(); }

namespace TovrikV4 {
bool host_path_is_absolute(const fs::path& p) {
  const std::string& s = p.native();
  return !s.empty() && s[0] == '/';
}

fs::path host_resolve(const fs::path& base, const fs::path& path) {
  if (host_path_is_absolute(path)) return path;
  fs::path joined = base / path;
  if (!host_path_is_absolute(joined)) joined = fs::absolute(joined);
  return joined;
}

fs::path host_absolute(const fs::path& path, std::error_code& ec) {
  ec.clear();
  if (host_path_is_absolute(path)) return path;
  return fs::absolute(path, ec);
}
}  // namespace TovrikV4

// ---- The executable's folder ------------------------------------------------------------------------------------
namespace {
fs::path (*s_exe_dir_seam)(void) = nullptr;
}  // namespace

void plat_exe_dir_seam(fs::path (*folder)(void)) { s_exe_dir_seam = folder; }

fs::path exe_dir_from_argv(const char* argv0) {
  if (s_exe_dir_seam)
    if (fs::path staged = s_exe_dir_seam(); !staged.empty()) return staged;
  fs::path dir = plat_exe_dir();
  if (!dir.empty()) return dir;
  std::error_code ec;
  if (const char* app = std::getenv("APPIMAGE"); app && *app) {
    fs::path abs = fs::absolute(plat_path_from_utf8(app), ec);
    if (!ec && !abs.empty()) return abs.parent_path();
  }
  if (argv0 && *argv0) {
    fs::path abs = fs::absolute(plat_path_from_utf8(argv0), ec);
    if (!ec && !abs.empty()) return abs.parent_path();
  }
  return ".";
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path) {
  if (path.empty()) return {};
  return TovrikV4::host_resolve(exe_dir_from_argv(argv0), path);
}

// ---- Lock files ---------------------------------------------------------------------------------------------------
namespace {

// A holder's name: its process id alone on the first line. Anything else (a half-written line, "-1", text) names
// no one.
long parse_holder(const char* text, size_t len) {
  size_t i = 0;
  long v = 0;
  for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (v > (LONG_MAX - 9) / 10) return 0;
    v = v * 10 + (text[i] - '0');
  }
  return i > 0 && i < len && text[i] == '\n' ? v : 0;
}

}  // namespace

const char* plat_file_kind(unsigned mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

PlatFileLock plat_lock_file_try(const std::filesystem::path& path) {
  PlatFileLock r;
  // O_NOFOLLOW: a link at the lock's name is refused, never followed to truncate what it points at (or to create
  // its missing target); O_NONBLOCK: a pipe there cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    r.error = errno;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      r.state = PlatFileLock::NotRegular;
      r.kind = plat_file_kind(st.st_mode);
    }
    return r;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    r.error = errno;
    ::close(fd);
    return r;
  }
  if (!S_ISREG(st.st_mode)) {  // a pipe or a device opened in place of a file that was created
    r.state = PlatFileLock::NotRegular;
    r.kind = plat_file_kind(st.st_mode);
    ::close(fd);
    return r;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    char pid[24];
    const int n = std::snprintf(pid, sizeof pid, "%ld\n", long(::getpid()));
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, pid, size_t(n), 0) == n) {}  // the name is a courtesy to the others
    r.state = PlatFileLock::Taken;
    r.fd = fd;
    return r;
  }
  if (errno != EWOULDBLOCK) {  // a file system without locks: nobody can be kept out, so nobody is
    r.error = errno;
    ::close(fd);
    return r;
  }
  r.state = PlatFileLock::Held;
  // The holder names itself just after taking the lock: a file still empty (or half written) is read again for a
  // moment, so two programs started together do not report an unnamed holder.
  char text[24] = {};
  for (int tries = 0; tries < 50; ++tries) {
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got > 0 && std::memchr(text, '\n', size_t(got))) {
      r.holder = parse_holder(text, size_t(got));
      break;
    }
    ::usleep(2000);
  }
  ::close(fd);
  return r;
}
