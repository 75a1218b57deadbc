// libFuzzer entry for the datashard file reader (built by the CMake project in this folder, with clang). The reader
// stands alone; the checks are the unit tests' fuzz case.
#include "dss_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dss_fuzz_one(data, size);
  return 0;
}
