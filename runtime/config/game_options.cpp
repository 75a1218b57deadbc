// The game_options.toml reader: [[option]] entries naming guest RAM cells of the title's own options.
// Called by the front end on the main thread before the mod runtime starts; keeps no state.
#include "config/game_options.h"

#include "config/config_read.h"
#include "config/toml_precheck.h"
#include "platform/plat_file.h"

#include <fmt/format.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace TovrikV4 {

// A handful of options fits in a few hundred bytes; the bound keeps a mistaken path from being read whole.
static constexpr size_t kMaxGameOptionsBytes = 1u << 20;

// The persistence takes the range as 32-bit signed values; a wider one would wrap silently there.
static int64_t read_range_end(const toml::value& opt, const char* key, const std::string& name) {
  const int64_t v = cfg_require_int(opt, key);
  if (v < INT32_MIN || v > INT32_MAX)
    throw std::runtime_error(
        fmt::format("game_options '{}' {} out of range (-2147483648..2147483647): {}", name, key, v));
  return v;
}

static GameOption read_option(const toml::value& opt) {
  GameOption o;
  o.name = cfg_require_string(opt, "name");
  o.addr = parse_hex(cfg_require_string(opt, "addr"), fmt::format("game_options [[option]] '{}' addr", o.name));
  const int64_t size = cfg_require_int(opt, "size");
  o.size = static_cast<int32_t>(static_cast<uint32_t>(size));
  if (o.size != 1 && o.size != 2)
    throw std::runtime_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size));
  if (cfg_has(opt, "init_store_pc"))
    o.init_store_pc =
        parse_hex(cfg_require_string(opt, "init_store_pc"), fmt::format("game_options '{}' init_store_pc", o.name));
  // A lone min is no range: without a max there is nothing to clamp against.
  if (cfg_has(opt, "max")) {
    o.max = read_range_end(opt, "max", o.name);
    o.min = cfg_has(opt, "min") ? read_range_end(opt, "min", o.name) : 0;
    if (o.max < o.min)
      throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
    o.has_range = true;
  }
  return o;
}

GameOptions load_game_options(const fs::path& path) {
  GameOptions out;
  if (path.empty()) return out;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return out;

  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(path, kMaxGameOptionsBytes, &bytes, &err)) throw std::runtime_error(err);
  const std::string text(bytes.begin(), bytes.end());
  const std::string path_text = plat_path_to_utf8(path);
  if (!toml_precheck(text, &err)) throw std::runtime_error(path_text + ": " + err);
  toml::value root;
  try {
    std::istringstream in(text);
    root = toml::parse(in, path_text);
  } catch (const toml::syntax_error&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(path_text + ": " + e.what());
  }
  return cfg_guard(path_text, [&] {
    GameOptions opts;
    const toml::value* list = cfg_find(root, "option");
    if (!list) return opts;
    for (const toml::value& e : list->as_array()) opts.options.push_back(read_option(e));
    return opts;
  });
}

}  // namespace TovrikV4
