// Builds tiny game.toml files in a per-test scratch folder and loads them, for the configuration tests.
#pragma once
#include "config/game_config.h"
#include "load_capture.h"
#include "support/test_tmp.h"

#include <fstream>
#include <optional>
#include <string>

namespace tovrik_test {

// The three places a case adds keys: inside [game], inside [recompiler], and after both.
struct GameToml {
  std::string game =
      "name = \"Fixture\"\nexe = \"game.exe\"\nload_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
      "text_size = \"0x1000\"\nstack_base = \"0x801FFFF0\"\n";
  std::string recompiler = "seeds = \"seeds.toml\"\n";
  std::string tail;
  std::string text() const { return "[game]\n" + game + "\n[recompiler]\n" + recompiler + "\n" + tail; }
};

struct LoadOutcome {
  std::optional<TovrikV4::GameConfig> config;
  std::string error;      // what() of the exception, empty on success
  bool library_error = false;  // the exception came from the TOML library (type or not-found error)
};

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

inline LoadOutcome load_path(const std::filesystem::path& p) {
  LoadOutcome out;
  run_capturing([&] { out.config = TovrikV4::load_game_config(p); }, out.error, out.library_error);
  return out;
}

// Writes `text` as <dir>/game.toml and loads it.
inline LoadOutcome load_text(const std::filesystem::path& dir, const std::string& text) {
  write_text(dir / "game.toml", text);
  return load_path(dir / "game.toml");
}

// `expected` with every "$P" replaced by the file's path text.
inline std::string with_path(std::string expected, const std::filesystem::path& file) {
  for (size_t at; (at = expected.find("$P")) != std::string::npos;) expected.replace(at, 2, file.string());
  return expected;
}

}  // namespace tovrik_test
