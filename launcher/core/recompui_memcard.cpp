// The launcher's new-card file: the runtime's blank card image written to a file created exclusively with owner
// read and write only. Called by launcher_model_new_memcard on the UI thread; touches no shared state.
#include "recompui_memcard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "input/memcard.h"

namespace {

// Removes the file this call created, unless something else has taken its name since (the inode differs): a
// failed card must not block the slot's next attempt, and nothing but our own file may be deleted.
void remove_if_ours(const char* path, const struct stat& ours) {
  struct stat now;
  if (::lstat(path, &now) == 0 && now.st_dev == ours.st_dev && now.st_ino == ours.st_ino) ::unlink(path);
}

}  // namespace

extern "C" int32_t recompui_memcard_format_file(const char* path) {
  if (!path || !*path) return -1;
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[MEMCARD_BYTES]);
  if (!image) return -1;
  memcard_format(image.get());

  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat created;
  if (::fstat(fd, &created) != 0) {
    // Without the inode the file cannot be told from another one later; it is left alone.
    ::close(fd);
    return -1;
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    remove_if_ours(path, created);
    return -1;
  }
  const bool wrote = std::fwrite(image.get(), 1, MEMCARD_BYTES, f) == size_t(MEMCARD_BYTES);
  const bool flushed = std::fflush(f) == 0;
  const bool closed = std::fclose(f) == 0;
  if (wrote && flushed && closed) return 0;
  remove_if_ours(path, created);
  return -1;
}
