// JSON escaping of echoed text and the rule for files a client asks a debug command to write. Main thread (the
// escaping is pure and runs anywhere).
#include "debug/debug_text.h"

#include "debug/debug_server.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/plat_file.h"
#include "present/png_write.h"

const char kDebugPathOutside[] = "path outside the working folder (--debug-any-path allows it)";

static std::atomic<int> s_any_path{0};

extern "C" void debug_set_any_path(int on) { s_any_path.store(on ? 1 : 0, std::memory_order_relaxed); }
extern "C" int debug_any_path(void) { return s_any_path.load(std::memory_order_relaxed); }

void debug_json_escape(const char* in, char* out, size_t cap, const char* null_text) {
  if (!out || cap == 0) return;
  if (!in) in = null_text ? null_text : "";
  static const char hex[] = "0123456789ABCDEF";
  size_t o = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p; ++p) {
    char piece[7];
    size_t n = 0;
    if (*p == '"' || *p == '\\') {
      piece[n++] = '\\';
      piece[n++] = char(*p);
    } else if (*p < 0x20) {
      std::memcpy(piece, "\\u00", 4);
      n = 4;
      piece[n++] = hex[*p >> 4];
      piece[n++] = hex[*p & 15];
    } else {
      piece[n++] = char(*p);
    }
    if (o + n > cap - 1) break;
    std::memcpy(out + o, piece, n);
    o += n;
  }
  out[o] = 0;
}

// 1 when `path` is relative, has no ".." component and its folder resolves inside the working folder; -1 when such
// a path names a folder that does not exist (nothing can be written there, so it is a failed open, not a refusal);
// else 0.
static int path_inside_working_folder(const char* path) {
  if (!path[0] || path[0] == '/') return 0;
  for (const char* p = path; *p;) {
    const char* slash = std::strchr(p, '/');
    const size_t n = slash ? size_t(slash - p) : std::strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') return 0;
    if (!slash) break;
    p = slash + 1;
  }
  const std::string s = path;
  const size_t cut = s.rfind('/');
  const std::string folder = cut == std::string::npos ? std::string(".") : s.substr(0, cut ? cut : 1);
  char cwd[PATH_MAX], real[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return 0;
  if (!realpath(folder.c_str(), real)) return errno == ENOENT ? -1 : 0;
  const size_t cl = std::strlen(cwd);
  if (std::strncmp(real, cwd, cl) != 0) return 0;
  return real[cl] == 0 || real[cl] == '/' || (cl == 1 && cwd[0] == '/') ? 1 : 0;
}

bool debug_path_allowed(const char* path, const char* open_error, const char** err, bool* folder_missing) {
  *err = nullptr;
  if (folder_missing) *folder_missing = false;
  if (!path || !path[0]) {
    *err = open_error;
    return false;
  }
  if (debug_any_path()) return true;
  const int inside = path_inside_working_folder(path);
  if (inside > 0) return true;
  if (inside < 0 && folder_missing) {
    *folder_missing = true;
    return true;
  }
  *err = inside < 0 ? open_error : kDebugPathOutside;
  return false;
}

int debug_open_output(const char* path, const char* open_error, const char** err) {
  if (!debug_path_allowed(path, open_error, err, nullptr)) return -1;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) *err = open_error;
  return fd;
}

bool debug_json_hex(const char* line, const char* key, uint32_t* out) {
  char v[64];
  if (!json_get_str(line, key, v, sizeof v)) return false;
  *out = uint32_t(strtoul(v, nullptr, 16));  // base 16 takes an optional "0x" itself
  return true;
}

const char* debug_write_png_atomic(const char* path, const uint8_t* rgb, uint32_t width, uint32_t height,
                                   const char* fail_text) {
  const char* err = nullptr;
  if (!debug_path_allowed(path, fail_text, &err, nullptr)) return err;
  // The replace below would write through a link to wherever it points: a link is outside the rule's reach.
  struct stat st;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) return kDebugPathOutside;
  char* png = nullptr;
  size_t size = 0;
  FILE* mem = open_memstream(&png, &size);
  if (!mem) return fail_text;
  const int encoded = png_write_rgb(mem, rgb, width, height);
  const bool closed = std::fclose(mem) == 0;
  std::string why;
  const bool ok = encoded && closed && plat_atomic_replace(path, png, size, &why);
  std::free(png);
  return ok ? nullptr : fail_text;
}
