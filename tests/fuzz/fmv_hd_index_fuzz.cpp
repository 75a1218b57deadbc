// The HD movie loaders: the input as the bytes of an "index.bin" and as a "liste.txt"
// (tests/hdtex/fmv_hd_fuzz_one.h).
#include "hdtex/fmv_hd_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fmv_hd_fuzz_one(data, size);
  return 0;
}
