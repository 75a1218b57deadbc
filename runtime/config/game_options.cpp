// game_options.toml reader. Called by the front end once at start-up on the main thread.
#include "config/game_options.h"

#include "config/config_read.h"
#include "platform/plat_file.h"

#include <fmt/format.h>

#include <climits>
#include <sstream>
#include <stdexcept>

namespace TovrikV4 {

// An options file names a handful of cells; the bound only keeps a mistaken path from being read whole.
static constexpr size_t kMaxGameOptionsBytes = 4u << 20;

GameOptions load_game_options(const std::filesystem::path& path) {
  GameOptions result;
  if (path.empty()) return result;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return result;

  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(path, kMaxGameOptionsBytes, &bytes, &err)) throw std::runtime_error(err);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  const toml::value root = toml::parse(in, plat_path_to_utf8(path));

  const toml::value* options = cfg_find(root, "option");
  if (!options) return result;
  for (const toml::value& e : options->as_array()) {
    GameOption o;
    o.name = cfg_require_string(e, "name");
    o.addr = parse_hex(cfg_require_string(e, "addr"), fmt::format("game_options [[option]] '{}' addr", o.name));
    // Checked on the whole value: a size that only wraps to 1 or 2 in 32 bits is still wrong.
    const int64_t size = cfg_require_int(e, "size");
    if (size != 1 && size != 2)
      throw std::runtime_error(fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", o.name, size));
    o.size = static_cast<int32_t>(size);
    if (cfg_has(e, "init_store_pc"))
      o.init_store_pc =
          parse_hex(cfg_require_string(e, "init_store_pc"), fmt::format("game_options '{}' init_store_pc", o.name));
    if (cfg_has(e, "max")) {
      o.max = cfg_require_int(e, "max");
      o.min = cfg_int(e, "min", 0);
      if (o.max < o.min)
        throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", o.name, o.max, o.min));
      // The front end narrows the range to 32 bits; a wider bound would silently wrap there.
      for (const auto& [key, v] : {std::pair<const char*, int64_t>{"min", o.min}, {"max", o.max}})
        if (v < INT32_MIN || v > INT32_MAX)
          throw std::runtime_error(
              fmt::format("game_options '{}' {} ({}) does not fit a signed 32-bit value", o.name, key, v));
      o.has_range = true;
    }
    result.options.push_back(std::move(o));
  }
  return result;
}

}  // namespace TovrikV4
