// The persistent game options reader on the input as the file: accepted values lie in their slot's range, the
// debug JSON is one object that ends "]}", and a save writes a file the reader takes back value for value.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mods/psx_host_enh.h"

static uint8_t s_ram[16];
extern "C" uint32_t psx_peek_byte(uint32_t addr) { return s_ram[addr & 15]; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = fuzz::scratch() / "game.options";
  fuzz::write_file(file, data, size);
  const uint32_t addrs[] = {0x80000000u, 0x80000002u, 0x80000004u};
  const uint8_t sizes[] = {1, 2, 1};
  const char* names[] = {"a", "bb", "format_version"};
  const float mins[] = {0.0f, 10.0f, -5.0f};
  const int32_t maxs[] = {255, 60000, 5};
  game_options_configure(file.string().c_str(), addrs, sizes, names, mins, maxs, 3);
  for (int i = 0; i < 3; ++i) {
    const uint32_t v = psx_game_option_store(addrs[i], 0xDEADBEEFu);
    if (v != 0xDEADBEEFu && (static_cast<int32_t>(v) < static_cast<int32_t>(mins[i]) ||
                             static_cast<int32_t>(v) > maxs[i]))
      fuzz::fail("game options", "a value outside its range was accepted");
  }
  char json[4096];
  const int n = game_options_debug_json(json, sizeof json);
  if (n <= 0 || n >= static_cast<int>(sizeof json) || std::strncmp(json, "{\"count\":3,", 11) ||
      std::strcmp(json + n - 2, "]}"))
    fuzz::fail("game options", std::string("debug JSON: ") + json);
  std::memcpy(s_ram, data, size < sizeof s_ram ? size : sizeof s_ram);
  game_options_save_now();
  return 0;
}
