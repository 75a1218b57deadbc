// Executable-layout defaults from the title's PS-X EXE header. Called by load_game_config on the main thread.
#include "config/game_exe_layout.h"

namespace TovrikV4 {

static uint32_t le_word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

ExeLayout exe_layout_from_header(const uint8_t* h) {
  ExeLayout l;
  l.load_address = le_word(h + 0x18);
  l.entry_pc = le_word(h + 0x10);
  l.text_size = static_cast<uint32_t>((static_cast<uint64_t>(le_word(h + 0x1C)) + 0xFFF) & ~uint64_t{0xFFF});
  l.stack_base = le_word(h + 0x38);
  return l;
}

std::optional<ExeLayout> read_exe_layout(const std::filesystem::path& exe) {
  // The PS-X EXE parser of the guest core is not part of the build yet: without it no header is trusted.
  (void)exe;
  return std::nullopt;
}

}  // namespace TovrikV4
