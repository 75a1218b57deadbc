// The texture packs' text parsers: config.yaml of a DuckStation-style pack, Hashes.ini of a Beetle-style pack, and
// the file-name grammars of both (tests/hdtex/duck_text_fuzz_one.h).
#include <unistd.h>

#include <string>

#include "hdtex/duck_text_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string scratch = [] {
    char dir[] = "/tmp/tovrik-fuzz-duck-XXXXXX";
    return std::string(mkdtemp(dir) ? dir : "/tmp");
  }();
  duck_text_fuzz_one(data, size, scratch);
  return 0;
}
