// Replacement images (PNG, JPEG, WebP from texture packs): probed and decoded with a 64 MiB budget. A decode that
// succeeds must give the probed size and exactly width x height x 4 bytes within the budget; one that fails must
// leave the record reset with the reason (tests/hdtex/texture_image_fuzz_one.h).
#include "hdtex/texture_image_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  texture_image_fuzz_one(data, size);
  return 0;
}
