// Stand-in for the CHD reader until it is linked in (see the seam note in iso_reader.h): a ".chd" does not open.
// Weak, so the CHD reader's definitions win; delete this file when wiring it.
#include "disc/iso_reader.h"

namespace PS1 {

__attribute__((weak)) bool chd_image_open(const std::string&, std::unique_ptr<CHDState, CHDStateDeleter>*,
                                          std::vector<CDTrack>*, uint32_t*, std::string* err) {
  if (err) *err = "CHD images are not supported by this build";
  return false;
}
__attribute__((weak)) bool chd_image_read_sector(CHDState*, uint32_t, uint8_t*) { return false; }
__attribute__((weak)) bool chd_image_read_raw_sector(CHDState*, uint32_t, uint8_t*) { return false; }
__attribute__((weak)) void chd_image_free(CHDState*) {}

}  // namespace PS1
