// The executable-layout defaults that game.toml takes from the title's PS-X EXE header when it leaves them out.
// Called by the game.toml loader on the main thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

namespace TovrikV4 {

struct ExeLayout {
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;   // the image size rounded up to a multiple of 4096
  uint32_t stack_base = 0;  // the header's stack word; 0 when it names none
};

// The layout of the PS-X EXE at `exe`, or nothing when the file cannot be read or fails the parser's checks
// (the parser's message is dropped: a missing header only removes a source of defaults).
std::optional<ExeLayout> read_exe_layout(const std::filesystem::path& exe);

}  // namespace TovrikV4
