// The game.toml loader's frame: finding and parsing the file, the [game] identity block with the executable
// layout and disc identity, and the order of the section readers. Called once by the front end on the main
// thread before the launcher; keeps no state between calls.
#include "config/game_config.h"

#include "config/config_helpers.h"
#include "config/config_read.h"
#include "config/game_exe_layout.h"
#include "config/game_sections.h"
#include "platform/plat_file.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace TovrikV4 {

// A description is a few kilobytes; the bound only keeps a mistaken path (a disc image) from being slurped whole.
static constexpr size_t kMaxGameTomlBytes = 16u << 20;

static constexpr uint32_t kDefaultStackBase = 0x801FFFF0;
static constexpr int64_t kMaxPlayers = 8;

static bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An absent key gives an empty list; a present one must list 64-digit hashes, stored lower-case. The messages say
// "game." even when the block was written as [program].
static std::vector<std::string> read_hash_list(const toml::value& table, const std::string& key) {
  std::vector<std::string> out;
  if (!cfg_has(table, key)) return out;
  out = cfg_string_list(table, key);
  if (out.empty()) throw std::runtime_error("game." + key + " must not be empty");
  for (std::string& h : out) {
    bool ok = h.size() == 64;
    for (size_t i = 0; ok && i < h.size(); ++i) ok = is_hex_digit(h[i]);
    if (!ok) throw std::runtime_error("game." + key + " requires 64 hexadecimal characters per hash");
    h = ascii_lower(std::move(h));
  }
  return out;
}

static void read_identity(const toml::value& game, const GameTomlSource& src, GameConfig& cfg, std::string& exe_text) {
  cfg.name = cfg_require_string(game, "name");
  cfg.id = cfg_string(game, "id");
  cfg.region = cfg_string(game, "region");
  // Two multitaps give the console at most eight pads; the whole value is compared, so 4294967297 is no 1. The
  // front end opens one offline pad for 0, so 0 stays accepted.
  const int64_t players = cfg_int(game, "players", 1);
  if (players < 0 || players > kMaxPlayers)
    throw std::runtime_error(fmt::format("game.players out of range (0..{}): {}", kMaxPlayers, players));
  cfg.players = static_cast<int32_t>(players);

  if (cfg_has(game, "exe"))
    exe_text = cfg_require_string(game, "exe");
  else if (cfg_has(game, "rom"))
    exe_text = cfg_require_string(game, "rom");
  else
    throw std::runtime_error(fmt::format("{}: [game] missing 'exe' or 'rom' field", src.path_text));
  cfg.exe_path = cfg_resolve(cfg.project_root, exe_text);

  auto opt_hex = [&](const char* key) -> std::optional<uint32_t> {
    if (!cfg_has(game, key)) return std::nullopt;
    return cfg_require_hex(game, key, std::string("game.") + key);
  };
  const std::optional<uint32_t> load = opt_hex("load_address");
  const std::optional<uint32_t> entry = opt_hex("entry_pc");
  const std::optional<uint32_t> text = opt_hex("text_size");
  const std::optional<uint32_t> stack = opt_hex("stack_base");
  // The executable is opened only when the description leaves a layout value out; an unreadable one just means
  // there is no header to take defaults from.
  std::optional<ExeLayout> header;
  if (!load || !entry || !text || !stack) header = read_exe_layout(cfg.exe_path);

  if (load)
    cfg.load_address = *load;
  else if (header)
    cfg.load_address = header->load_address;
  else
    throw std::runtime_error(
        "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
  cfg.entry_pc = entry ? *entry : header ? header->entry_pc : cfg.load_address;
  if (text)
    cfg.text_size = *text;
  else if (header)
    cfg.text_size = header->text_size;
  else
    throw std::runtime_error("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
  cfg.stack_base = stack ? *stack : (header && header->stack_base != 0) ? header->stack_base : kDefaultStackBase;

  if (cfg_has(game, "discs")) {
    for (const std::string& d : cfg_string_list(game, "discs")) cfg.discs.push_back(cfg_resolve(cfg.project_root, d));
  } else if (cfg_has(game, "disc")) {
    cfg.discs.push_back(cfg_resolve(cfg.project_root, cfg_require_string(game, "disc")));
  }
  cfg.disc_serials = cfg_string_list(game, "disc_serials");
  cfg.has_disc_crc = cfg_has(game, "disc_crc");
  cfg.disc_crc = cfg_hex(game, "disc_crc", "game.disc_crc", 0);
  cfg.disc_sha1 = ascii_lower(cfg_string(game, "disc_sha1"));
  cfg.required_disc_sha256 = read_hash_list(game, "required_disc_sha256");
  cfg.required_disc_fps = read_hash_list(game, "required_disc_fps");
}

// Everything read from the parsed document, in the order of the file's sections.
static void read_document(const toml::value& root, const std::string& path_text, GameConfig& cfg) {
  const toml::value* game = cfg_table(root, "game");
  if (!game) game = cfg_table(root, "program");
  if (!game) throw std::runtime_error(fmt::format("{}: missing [game] (or [program]) block", path_text));

  GameTomlSource src{root, path_text, {}};
  read_identity(*game, src, cfg, src.exe_text);
  read_game_netplay(src, cfg);
  read_game_recompiler(src, cfg);
  read_game_codegen_lists(src, cfg);
  read_game_load_accel(src, cfg);
  read_game_widescreen(src, cfg);
  read_game_widescreen_cull(src, cfg);
  read_game_widescreen_backgrounds(src, cfg);
  cfg.runtime = parse_runtime_block(root, cfg.project_root);
  read_game_closing_tables(src, cfg);
}

GameConfig load_game_config(const fs::path& path) {
  GameConfig cfg;
  cfg.config_path = host_path_is_absolute(path) ? path : fs::absolute(path);
  const std::string path_text = plat_path_to_utf8(cfg.config_path);

  cfg.project_root = find_project_root(cfg.config_path);
  const toml::value root = cfg_parse_file(cfg.config_path, path_text, kMaxGameTomlBytes, "game config not found");
  cfg_guard(path_text, [&] { read_document(root, path_text, cfg); });
  return cfg;
}

}  // namespace TovrikV4
