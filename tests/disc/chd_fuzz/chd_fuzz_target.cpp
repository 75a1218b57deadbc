// libFuzzer entry for the CHD open and read paths (built by the CMake project in this folder, with clang).
#include "disc/chd_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  chd_fuzz_one(data, size);
  return 0;
}
