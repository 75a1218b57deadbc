// The disc reader's CHD seam for the parser fuzzers: every CHD is refused here, since the CHD reader has a fuzz
// target of its own (tests/disc/chd_fuzz). Only a path ending in ".chd" reaches it.
#include "disc/iso_reader.h"

namespace PS1 {
bool chd_image_open(const std::string&, std::unique_ptr<CHDState, CHDStateDeleter>*, std::vector<CDTrack>*,
                    uint32_t*, std::string* err) {
  if (err) *err = "no CHD reader in this fuzz target";
  return false;
}
bool chd_image_read_sector(CHDState*, uint32_t, uint8_t*) { return false; }
bool chd_image_read_raw_sector(CHDState*, uint32_t, uint8_t*) { return false; }
void chd_image_free(CHDState*) {}
}  // namespace PS1
