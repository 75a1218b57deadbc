// tovrik-game copied for a test that lets it write beside itself: the launcher saves settings.toml and its window
// size in the program's folder when it closes, and every other run of the build's own program would read them. The
// copy: dir/bin holding the program and the folders named that lie beside the built one, as an installed copy lies,
// with the empty dir/no-bin beside it (a PATH without the desktop's file dialogs).
#pragma once
#include <filesystem>
#include <initializer_list>

// The copy's folder, dir/bin.
inline std::filesystem::path copy_launcher_program(const std::filesystem::path& dir,
                                                   std::initializer_list<const char*> folders) {
  namespace fs = std::filesystem;
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  fs::create_directories(dir / "no-bin");
  fs::copy_file(TOVRIK_GAME, bin / "tovrik-game");
  for (const char* folder : folders) {
    const fs::path from = fs::path(TOVRIK_GAME).parent_path() / folder;
    if (fs::exists(from)) fs::copy(from, bin / folder, fs::copy_options::recursive);
  }
  return bin;
}
