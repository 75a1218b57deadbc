// libFuzzer entry for the boot-state check and quiet loader (built by the CMake project in this folder, with clang).
#include "state_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    st::state_fuzz_one(data, size);
    return 0;
}
