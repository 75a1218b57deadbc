// The launcher core's shared helpers: the "opens for reading" test and full paths. Any thread.
#include "launcher_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace launcher_core {

bool file_opens(const char* path) {
  if (empty(path)) return false;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The type is read from the open descriptor, so it describes the very file that was opened; a
  // folder opens read-only without error and is turned away here.
  const bool ok = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return ok;
}

bool refuse_long_path(const char* path, size_t keep, const char* what, char* detail, size_t detail_size) {
  // A length equal to keep passes: with keep 255, 255 bytes are accepted and 256 refused. A null
  // or empty path is not refused.
  if (empty(path) || std::strlen(path) <= keep) return false;
  if (detail && detail_size)
    std::snprintf(detail, detail_size,
                  "This path is longer than the %zu characters the launcher can keep; choose a file in a folder with "
                  "a shorter path.", keep);
  std::fprintf(stderr, "[launcher] %s not loaded, its path is longer than %zu characters: %s\n", what, keep, path);
  return true;
}

std::string full_path(const char* path) {
  if (empty(path)) return {};
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) return {};
  // Dots are resolved as text, without following links: "/a/link/../b" becomes "/a/b" wherever
  // link points.
  return abs.lexically_normal().string();
}

const char* file_name_part(const char* path) {
  const char* name = or_empty(path);
  // The result points into path itself, so it lives only as long as path; "a/b\c.bin" gives
  // "c.bin", "a/" gives "".
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

}  // namespace launcher_core
