// libFuzzer entry for replacement image probing and decoding (built by the CMake project in this folder, with clang).
#include "texture_image_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  texture_image_fuzz_one(data, size);
  return 0;
}
