// The HDT1 tracking state of a Beetle-style texture pack (it arrives inside savestates): the bytes are checked and
// loaded into a pack that already tracks uploads. Check and load must agree, a refused load leaves the tracking as
// it was, and an accepted block saves back to exactly its own bytes (tests/hdtex/hdtex_state_fuzz_one.h).
#include "hdtex/hdtex_state_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hdtex_state_fuzz_one(data, size);
  return 0;
}
