// A read-only host file read at explicit offsets, so a sector read is one positioned read and never disturbs
// another read's position. Used by the disc image reader and the file hash; one owner, any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>

class DiscFile {
 public:
  DiscFile() = default;
  ~DiscFile() { close(); }
  DiscFile(DiscFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  DiscFile& operator=(DiscFile&& o) noexcept;
  DiscFile(const DiscFile&) = delete;
  DiscFile& operator=(const DiscFile&) = delete;

  // Opens `path` for reading; false for a missing or unreadable path and for a folder. Closes any earlier file.
  bool open(const std::filesystem::path& path);
  void close();
  bool is_open() const { return fd_ >= 0; }
  // Size in bytes (regular files and block devices); -1 when it cannot be learned.
  long long size() const;
  // Reads up to `n` bytes at `offset`, retrying interrupted and partial reads. Returns the bytes read (fewer only
  // at the end of the file), or -1 on a read error.
  long long read_at(uint64_t offset, void* buf, size_t n) const;

 private:
  int fd_ = -1;
};
