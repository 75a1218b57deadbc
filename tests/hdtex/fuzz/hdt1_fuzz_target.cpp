// libFuzzer entry for the HDT1 tracking-state parser (built by the CMake project in this folder, with clang).
#include "hdtex_state_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hdtex_state_fuzz_one(data, size);
  return 0;
}
