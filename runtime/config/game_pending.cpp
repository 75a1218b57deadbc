// Section readers of game.toml still to be built: their tables are not read yet.
#include "config/game_sections.h"

namespace TovrikV4 {
void read_game_widescreen_cull(const GameTomlSource&, GameConfig&) {}
void read_game_widescreen_backgrounds(const GameTomlSource&, GameConfig&) {}
void read_game_closing_tables(const GameTomlSource&, GameConfig&) {}
bool draw_distance_clamp_reads(uint32_t, uint32_t) { return false; }
std::string mod_immediate_site_error(const ModImmediateSite&) { return "not checked"; }
}  // namespace TovrikV4
