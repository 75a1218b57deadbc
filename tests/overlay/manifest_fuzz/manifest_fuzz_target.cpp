// libFuzzer entry for the overlay shard manifest parser (built by the CMake project in this folder, with clang).
// The parser stands alone; the checks are the unit tests' fuzz case.
#include "manifest_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  manifest_fuzz_one(data, size);
  return 0;
}
