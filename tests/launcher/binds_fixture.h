// What the binding-store tests share: a scratch folder (launcher_fixture.h) with its input.ini, keybinds.ini and
// config.ini paths, the inode test that tells a rewrite (a replacement is a new file) from an untouched file, and a
// PSX model whose bindings are loaded from the scratch folder.
#pragma once
#include <sys/stat.h>

#include <memory>
#include <string>

#include "launcher_binds.h"
#include "launcher_fixture.h"

namespace launcher_test {

// The inode of `p`, 0 when it does not exist: every store write replaces the file, so an unchanged inode means the
// file was not written.
inline ino_t inode_of(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

inline size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A scratch folder with the three binding files' paths (none of them exists until a store writes it).
struct BindFiles : Scratch {
  const std::string ini = (work() / "input.ini").string();
  const std::string kb = (work() / "keybinds.ini").string();
  const std::string cfg = (work() / "config.ini").string();
  fs::path input_ini() const { return ini; }
  fs::path keybinds() const { return kb; }
  fs::path config() const { return cfg; }
};

// A PSX model (two players unless the test changes it) initialised in the scratch folder; load() loads its
// bindings from there.
struct PsxBinds : BindFiles {
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  explicit PsxBinds(int players = 2) {
    RecompLauncherCGameInfo g = psx_info();
    g.player_count = players;
    RecompLauncherCSettings s{};
    launcher_model_init(m.get(), &s, &g, nullptr);
  }
  void load() { launcher_binds_load(m.get(), cfg.c_str(), kb.c_str()); }
  // Player index 0..7 on a gamepad with that GUID (no name, not connected), as a stored setting gives it.
  void gamepad_player(int i, const char* guid) {
    m->settings.input_source[i] = 2;
    std::snprintf(m->settings.gamepad_guid[i], sizeof m->settings.gamepad_guid[i], "%s", guid);
  }
};

}  // namespace launcher_test
