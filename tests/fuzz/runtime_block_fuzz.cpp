// The runtime block of game.toml on its own: the bytes pass the TOML pre-check and parse, then every table of the
// block is read; it may refuse only with the error kinds it documents.
#include "config/config_read.h"
#include "config/runtime_config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  toml::value root;
  if (!TovrikV4::cfg_parse_text(text, "game.toml", &root, nullptr)) return 0;
  fuzz::expect_documented_errors("parse_runtime_block",
                                 [&] { (void)TovrikV4::parse_runtime_block(root, fuzz::scratch()); });
  return 0;
}
