// One fuzz case for the CHD reader: the bytes become a file (in memory), which is opened and read the way the
// disc image reader would. Shared by the bounded mutation test and the libFuzzer target in chd_fuzz/.
#pragma once
#include "disc/chd_disc.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

inline void chd_fuzz_one(const uint8_t* data, size_t size) {
  int fd = memfd_create("chd-fuzz", MFD_CLOEXEC);
  if (fd < 0) return;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
  PS1::CHDState s;
  std::string err;
  if (s.Open(path, &err)) {
    uint8_t raw[2352], user[2048];
    // Every sector of a small disc; the edges and span starts of a large one.
    uint32_t n = s.total_sectors < 256 ? s.total_sectors : 256;
    for (uint32_t lba = 0; lba < n; lba++) {
      s.ReadSector(lba, user);
      s.ReadRawSector(lba, raw);
    }
    for (const PS1::CHDSpan& sp : s.spans) {
      s.ReadRawSector(sp.start_lba, raw);
      s.ReadSector(sp.start_lba + sp.sector_count - 1, user);
    }
    s.ReadSector(s.total_sectors, user);
    for (uint32_t h = 0; h < s.file.hunk_count() && h < 4; h++) s.file.read_hunk(h, s.hunk.data());
  }
  close(fd);
}
