// libFuzzer entry for the resident pack cache-file reader (built by the CMake project in this folder, with clang).
// The lookups it walks come along; the few neighbours they name get inert stand-ins here.
#include "disc/resident/resident_fuzz_one.h"

#include "mods/psx_mod_plugin.h"

uint64_t s_frame_count = 0;
extern "C" uint64_t psx_get_cycle_count(void) { return 0; }
extern "C" uint8_t psx_mod_read_byte(uint32_t) { return 0; }
namespace TovrikV4::resident {
std::deque<Record>& records() {
  static std::deque<Record> none;
  return none;
}
}  // namespace TovrikV4::resident

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  resident_fuzz_one(data, size);
  return 0;
}
