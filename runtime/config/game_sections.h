// The section readers of the game.toml loader (private to runtime/config). Each reads its tables from the parsed
// root into the record under construction and throws on the first refused value; load_game_config calls them in
// file-format order. Main thread.
#pragma once
#include "config/game_config.h"

#include <toml.hpp>

#include <string>

namespace TovrikV4 {

// What every section reader needs besides the record: the parsed root, the file's absolute path as message text,
// and the identity block's executable text (the default out stem derives from it).
struct GameTomlSource {
  const toml::value& root;
  std::string path_text;
  std::string exe_text;
};

void read_game_netplay(const GameTomlSource& src, GameConfig& cfg);
void read_game_recompiler(const GameTomlSource& src, GameConfig& cfg);     // up to its patches
void read_game_codegen_lists(const GameTomlSource& src, GameConfig& cfg);  // [video], [data_shards], the lists
void read_game_load_accel(const GameTomlSource& src, GameConfig& cfg);
void read_game_widescreen(const GameTomlSource& src, GameConfig& cfg);     // top-level [widescreen] keys
void read_game_widescreen_cull(const GameTomlSource& src, GameConfig& cfg);
void read_game_widescreen_backgrounds(const GameTomlSource& src, GameConfig& cfg);  // bg2d, backdrop, dome
void read_game_closing_tables(const GameTomlSource& src, GameConfig& cfg);  // draw_distance, quality, mod_immediate

}  // namespace TovrikV4
