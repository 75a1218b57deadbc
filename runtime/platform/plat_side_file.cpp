// First lines of side files: a look at what the name is before anything is opened, a non-blocking open of a
// regular file only, and a read bounded by the longest line kept. Any thread.
#include "platform/plat_side_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

namespace {

// What a name that is no regular file is, in words that follow the name.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a named pipe, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
  return "is not a regular file";
}

std::string unreadable(int e) { return std::string("cannot be read (") + std::strerror(e) + ")"; }

}  // namespace

PlatSideFile plat_side_file_first_line(const std::filesystem::path& path, size_t max_line_bytes, std::string* line,
                                       std::string* why) {
  line->clear();
  why->clear();
  auto refuse = [&](std::string text) {
    *why = std::move(text);
    return PlatSideFile::Refused;
  };
  // Looked at before it is opened: opening a device can act on it, and opening a pipe waits for a writer.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? PlatSideFile::Missing : refuse(unreadable(errno));
  if (!S_ISREG(st.st_mode)) return refuse(kind_of(st.st_mode));
  // O_NONBLOCK: should the name become a pipe between the look and the open, the open still returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? PlatSideFile::Missing : refuse(unreadable(errno));
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = errno;
    ::close(fd);
    return refuse(S_ISREG(st.st_mode) ? unreadable(e) : kind_of(st.st_mode));
  }
  // One byte past the longest line tells a line that fits from one that does not.
  std::vector<char> buf(max_line_bytes + 1);
  size_t got = 0, end = std::string::npos;
  while (got < buf.size() && end == std::string::npos) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return refuse(unreadable(e));
    }
    if (n == 0) break;
    const void* lf = std::memchr(buf.data() + got, '\n', size_t(n));
    if (lf) end = size_t(static_cast<const char*>(lf) - buf.data());
    got += size_t(n);
  }
  ::close(fd);
  if (end == std::string::npos) {
    if (got > max_line_bytes)
      return refuse("has a first line longer than " + std::to_string(max_line_bytes) + " bytes");
    end = got;
  }
  if (std::memchr(buf.data(), '\0', end)) return refuse("has a NUL byte in its first line");
  line->assign(buf.data(), end);
  return PlatSideFile::Line;
}

bool plat_side_file_writable(const std::filesystem::path& path, std::string* why) {
  why->clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return true;  // nothing there (or nothing readable): the write finds out
  if (S_ISREG(st.st_mode)) return true;
  *why = kind_of(st.st_mode);
  return false;
}

void plat_side_file_tell(const char* prefix, const std::filesystem::path& path, const std::string& why,
                         const char* outcome) {
  static std::mutex lock;
  static std::set<std::string> told;
  // One file may be named by several paths (relative to the working folder, absolute beside the program): known
  // by its device and inode where it has them.
  struct stat st;
  const std::string key = (::stat(path.c_str(), &st) == 0
                               ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)
                               : path.string()) + " " + why;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!told.insert(key).second) return;
  }
  std::fprintf(stderr, "%s%s %s; %s\n", prefix ? prefix : "", path.c_str(), why.c_str(), outcome);
  std::fflush(stderr);
}
