// Executable-layout defaults from the title's PS-X EXE header. Called by load_game_config on the main thread.
#include "config/game_exe_layout.h"

#include "core/ps1_exe.h"

#include <string>

namespace TovrikV4 {

std::optional<ExeLayout> read_exe_layout(const std::filesystem::path& exe) {
  std::string error;
  const std::optional<Tovrik::PS1Executable> parsed = Tovrik::PS1ExeParser::parse_file(exe, error);
  if (!parsed) return std::nullopt;
  const Tovrik::PS1ExeHeader& h = parsed->header;
  ExeLayout l;
  l.load_address = h.load_address();
  l.entry_pc = h.entry_pc();
  // The parser caps the image at 8 MiB, so the rounding cannot overflow.
  l.text_size = (h.image_size() + 0xFFFu) & ~0xFFFu;
  // The description's stack default comes from the header word at 0x38; the word at 0x30 is not consulted.
  l.stack_base = h.word(0x38);
  return l;
}

}  // namespace TovrikV4
