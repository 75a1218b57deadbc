// tovrik-game copied for a test that lets it write beside itself: the launcher saves settings.toml and its window
// size in the program's folder when it closes, and every other run of the build's own program would read them. The
// copy: dir/bin holding the program and the folders named that lie beside the built one, as an installed copy lies,
// with the empty dir/no-bin beside it (a PATH without the desktop's file dialogs).
#pragma once
#include <filesystem>
#include <initializer_list>
#include <system_error>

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

// The build's tovrik-game in dir/program with its BIOS beside it, for a run whose own files (settings.toml with the
// window's size, input.ini, keybinds.ini) must stay the case's: a hard link where the folders allow, else a copy.
// What the program looks for further up (its assets) it still finds from a folder below the build's test-tmp. Kept
// for the next run in the same folder.
inline std::filesystem::path link_build_program(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path prog = dir / "program";
  if (fs::exists(prog / "tovrik-game")) return prog / "tovrik-game";
  fs::create_directories(prog / "bios");
  std::error_code ec;
  fs::create_hard_link(TOVRIK_GAME, prog / "tovrik-game", ec);
  if (ec) fs::copy_file(TOVRIK_GAME, prog / "tovrik-game", fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(TOVRIK_GAME).parent_path() / "bios" / "openbios.bin", prog / "bios" / "openbios.bin",
                fs::copy_options::overwrite_existing);
  return prog / "tovrik-game";
}
