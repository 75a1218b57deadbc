// Pieces of the [widescreen.cull] reader shared between its files (private to runtime/config). Main thread.
#pragma once
#include "config/game_config.h"

#include <toml.hpp>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace TovrikV4 {

// The widescreen engine keeps at most 64 sxy folds.
inline constexpr size_t kMaxSxyCullSites = 64;

// Appends the hex strings of `key` (labelled "widescreen.cull.<key>") to `list`; an absent key leaves it as is.
void read_cull_site_list(const toml::value& table, const std::string& key, std::vector<uint32_t>& list);

// Reads and checks one [[widescreen.cull.sxy]] entry. `used` holds the word addresses (address & 0x1FFFFFFC)
// taken by earlier entries of the file; the entry's own are added. Throws "<path>: [[widescreen.cull.sxy]] ...".
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& path, std::set<uint32_t>& used);

// Reads and checks [widescreen.cull.aspect_cone] into ws_aspect_cone and ws_aspect_cone_sites.
void read_aspect_cone(const toml::value& cone, const std::string& path, GameConfig& cfg);

}  // namespace TovrikV4
