// One fuzz case for the resident pack cache reader: the bytes become a file (in memory) that read_pack_file reads
// with the key and file count its own header names, once as given and once with its table digest made right, so
// that mutated tables reach the record checks behind the digest. A pack that comes back is walked with the
// lookups. Shared by the bounded unit test and the libFuzzer target in resident_fuzz/.
#pragma once
#include "disc/launch/resident_cache.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inline void resident_fuzz_read(const std::vector<uint8_t>& bytes) {
  using namespace TovrikV4::resident;
  int fd = memfd_create("resident-fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  ResidentDigest key{};
  uint32_t files = 0;
  if (bytes.size() >= 64) {
    std::memcpy(key.data(), bytes.data() + 24, 32);
    std::memcpy(&files, bytes.data() + 12, 4);
  }
  if (auto pack = read_pack_file(path, key, files)) {
    const PSXResidentPack* p = pack.get();
    for (uint32_t i = 0; i < psx_resident_file_count(p); ++i) {
      uint32_t b = 0, stored = 0;
      const uint8_t* data = psx_resident_file(p, i, &b, &stored);
      volatile uint8_t sink = stored ? data[stored - 1] : 0;
      (void)sink;
      psx_resident_find_lba(p, psx_resident_file_lba(p, i), stored, nullptr);
      psx_resident_find_lba(p, psx_resident_file_lba(p, i) + stored / 2048, 0, nullptr);
    }
    for (uint32_t i = 0; i < psx_resident_derived_count(p); ++i) {
      uint32_t size = 0;
      const uint8_t* data = psx_resident_derived(p, i, nullptr, nullptr, nullptr, &size);
      volatile uint8_t sink = size ? data[size - 1] : 0;
      (void)sink;
    }
  }
  close(fd);
}

inline void resident_fuzz_one(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  resident_fuzz_read(bytes);
  if (size < 64) return;
  uint32_t F, D, B;
  std::memcpy(&F, data + 12, 4);
  std::memcpy(&D, data + 16, 4);
  std::memcpy(&B, data + 20, 4);
  const uint64_t digest_at = 64 + 20ull * F + 28ull * D + 48ull * B;
  if (digest_at + 32 > size) return;
  const ResidentDigest d = TovrikV4::resident::sha(bytes.data(), digest_at);
  if (std::memcmp(bytes.data() + digest_at, d.data(), 32) == 0) return;  // already read as given
  std::memcpy(bytes.data() + digest_at, d.data(), 32);
  resident_fuzz_read(bytes);
}
