// Positioned reads over a POSIX descriptor (pread), opened close-on-exec. Any thread; no shared state.
#include "disc/disc_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

DiscFile& DiscFile::operator=(DiscFile&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    // Ownership moves with the descriptor: were it left in `o`, both destructors would close the
    // same number.
    o.fd_ = -1;
  }
  return *this;
}

bool DiscFile::open(const std::filesystem::path& path) {
  close();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // POSIX lets a folder be opened read-only, so the open alone does not rule one out.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void DiscFile::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close harmless, which open() and the destructor rely on.
  fd_ = -1;
}

long long DiscFile::size() const {
  if (fd_ < 0) return -1;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return -1;
  if (S_ISREG(st.st_mode)) return static_cast<long long>(st.st_size);
  // Moving the descriptor's position does not matter, since read_at passes its own offset to
  // pread.
  off_t end = ::lseek(fd_, 0, SEEK_END);  // block devices report no size through fstat
  return end < 0 ? -1 : static_cast<long long>(end);
}

long long DiscFile::read_at(uint64_t offset, void* buf, size_t n) const {
  if (fd_ < 0) return -1;
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_, static_cast<uint8_t*>(buf) + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of file: the caller gets the shorter count, not an error.
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<long long>(got);
}
