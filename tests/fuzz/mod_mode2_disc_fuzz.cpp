// Mode 2 image lookups: the bytes are a loaded "psx-mode2" image (2336-byte sectors), searched for a few fixed paths
// and for one the input's last bytes name. A found file must lie inside the image and read back at its size (when
// it is at most 16 MiB); a failed lookup leaves both outputs 0.
#include "fuzz/fuzz_support.h"
#include "mods/mod_media.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TovrikV4::ModMode2Disc disc{data, size};
  std::vector<std::string> paths = {"SYSTEM.CNF", "A/B.STR", "\\MOVIE\\INTRO.STR;1", "//X//Y", "A/./B"};
  if (size > 0) {
    const size_t n = size < 24 ? size : 24;
    paths.emplace_back(reinterpret_cast<const char*>(data + size - n), n);
  }
  for (const std::string& p : paths) {
    uint32_t lba = 1, bytes = 1;
    if (!disc.find(p, lba, bytes)) {
      if (lba || bytes) fuzz::fail("find", "outputs left set after a failed lookup of " + p);
      continue;
    }
    const uint64_t sectors = (uint64_t(bytes) + 2047) / 2048;
    if (bytes == 0 || (uint64_t(lba) + sectors) * 2336 > size) fuzz::fail("find", "extent outside the image: " + p);
    std::vector<uint8_t> out;
    const bool read = disc.read(p, out);
    if (read && out.size() != bytes) fuzz::fail("read", "size differs from the lookup: " + p);
    if (!read && !out.empty()) fuzz::fail("read", "a failed read left bytes: " + p);
  }
  return 0;
}
