// The runtime block reader of game.toml: its table order, [localization], [runtime] with the warm CD routes and the
// overlay region floor, [velloq_timing] and [timing]; [video] and the control tables have their own files.
// Called once by load_game_config on the main thread.
#include "config/config_read.h"
#include "config/runtime_sections.h"

#include <cmath>
#include <cstdio>

namespace TovrikV4 {

std::optional<uint64_t> rt_uint_in(const toml::value& t, const std::string& key, uint64_t lo, uint64_t hi,
                                   const char* message) {
  if (!cfg_has(t, key)) return std::nullopt;
  const int64_t v = cfg_require_int(t, key);
  const uint64_t u = static_cast<uint64_t>(v);
  if (u < lo || u > hi) throw std::runtime_error(fmt::format(fmt::runtime(message), v));
  return u;
}

std::optional<int> rt_enum(const toml::value& t, const std::string& key,
                           std::initializer_list<std::pair<const char*, int>> words, const char* message) {
  if (!cfg_has(t, key)) return std::nullopt;
  const std::string text = cfg_require_string(t, key);
  for (const auto& [word, value] : words)
    if (text == word) return value;
  throw std::runtime_error(fmt::format(fmt::runtime(message), text));
}

double toml_number(const toml::value& table, const std::string& key) {
  const toml::value& v = cfg_require(table, key);
  if (v.is_integer()) return static_cast<double>(v.as_integer());
  return v.as_floating();
}

static void read_localization(const toml::value& t, RuntimeConfig& rc) {
  if (cfg_has(t, "language")) rc.language = cfg_require_string(t, "language");
  if (cfg_has(t, "default")) rc.language = cfg_require_string(t, "default");
  const toml::value* langs = cfg_find(t, "languages");
  if (!langs || !langs->is_array()) return;
  for (const toml::value& e : langs->as_array()) {
    if (!cfg_has(e, "code")) continue;
    RuntimeConfig::LanguageOption opt;
    opt.code = cfg_require_string(e, "code");
    opt.label = cfg_has(e, "label") ? cfg_require_string(e, "label") : opt.code;
    if (!opt.code.empty()) rc.languages.push_back(std::move(opt));
  }
}

static void read_warm_cd_route(RuntimeConfig& rc, const toml::value& entry, const std::string& label) {
  if (!cfg_has(entry, "arm_lba") || !cfg_has(entry, "lbas"))
    throw std::runtime_error(label + " arm_lba and lbas are required");
  RuntimeConfig::WarmCdRoute route;
  const int64_t arm = cfg_require_int(entry, "arm_lba");
  if (static_cast<uint64_t>(arm) > 0x7FFFFFFFu)
    throw std::runtime_error(fmt::format("{} arm_lba out of range: {}", label, arm));
  route.arm_lba = static_cast<uint32_t>(arm);
  const toml::array& lbas = cfg_require(entry, "lbas").as_array();
  if (lbas.empty() || lbas.size() > 64) throw std::runtime_error(label + " lbas must contain 1..64 entries");
  for (const toml::value& l : lbas) {
    const int64_t lba = static_cast<int64_t>(l.as_integer());
    if (static_cast<uint64_t>(lba) > 0x7FFFFFFFu)
      throw std::runtime_error(fmt::format("{} LBA out of range: {}", label, lba));
    route.lbas.push_back(static_cast<uint32_t>(lba));
  }
  if (cfg_has(entry, "instant_max_per_frame")) {
    const int64_t m = cfg_require_int(entry, "instant_max_per_frame");
    if (static_cast<uint64_t>(m) < 1 || static_cast<uint64_t>(m) > 4096)
      throw std::runtime_error(fmt::format("{} instant_max_per_frame out of range (1..4096): {}", label, m));
    route.instant_max_per_frame = static_cast<uint32_t>(m);
  }
  for (const RuntimeConfig::WarmCdRoute& r : rc.warm_cd_routes)
    if (r.arm_lba == route.arm_lba && r.lbas[0] == route.lbas[0])
      throw std::runtime_error(
          fmt::format("{} duplicates route arm {} / first LBA {}", label, route.arm_lba, route.lbas[0]));
  rc.warm_cd_routes.push_back(std::move(route));
}

// The persisted-capture folder is joined to the project root later, so it must stay a plain relative path.
static void check_persist_dir(const std::string& dir) {
  const char* const what = "runtime.overlay_capture_persist_dir";
  if (dir.find('\0') != std::string::npos) throw std::runtime_error(fmt::format("{} must not contain a NUL byte", what));
  if (!dir.empty()) {
    const char c0 = dir[0];
    const bool drive_like = dir.size() > 1 && dir[1] == ':' &&
                            ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z') || c0 == '/' || c0 == '\\');
    if (drive_like || c0 == '/' || c0 == '\\') throw std::runtime_error(fmt::format("{} must be project-relative", what));
  }
  size_t start = 0;
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') {
      if (dir.compare(start, i - start, "..") == 0 && i - start == 2)
        throw std::runtime_error(fmt::format("{} must stay inside the project", what));
      start = i + 1;
    }
  }
}

static void read_region_floor(const toml::value& t, RuntimeConfig& rc) {
  const toml::value* v = cfg_find(t, "overlay_region_floor");
  if (!v) return;
  static const char* const kRange =
      "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): ";
  uint32_t floor;
  if (v->is_integer()) {
    const int64_t i = static_cast<int64_t>(v->as_integer());
    if (static_cast<uint64_t>(i) > 0xFFFFFFFFu) throw std::runtime_error(kRange + std::to_string(i));
    floor = static_cast<uint32_t>(i);
  } else {
    floor = parse_hex(toml::get<std::string>(*v), "runtime.overlay_region_floor");
  }
  const uint32_t region = floor & 0x1FFF0000u;
  if (region < 0x10000u || region > 0x7F0000u) throw std::runtime_error(kRange + fmt::format("0x{:08X}", floor));
  rc.overlay_region_floor = floor;
  rc.has_overlay_region_floor = true;
}

static void read_runtime(const toml::value& t, const std::filesystem::path& project_root, RuntimeConfig& rc) {
  if (cfg_has(t, "language")) rc.language = cfg_require_string(t, "language");
  if (auto port = rt_uint_in(t, "debug_port", 0, 65535, "[runtime] debug_port out of range (0..65535): {}")) {
    rc.debug_port = static_cast<uint16_t>(*port);
    rc.has_debug_port = true;
  }
  if ((rc.has_window_title = cfg_has(t, "window_title"))) rc.window_title = cfg_require_string(t, "window_title");
  if ((rc.has_controller = cfg_has(t, "controller"))) {
    rc.controller = ascii_lower(cfg_require_string(t, "controller"));
    if (rc.controller != "digital" && rc.controller != "dualshock")
      throw std::runtime_error(
          fmt::format("[runtime] controller must be 'digital' or 'dualshock', got '{}'", rc.controller));
  }
  if ((rc.has_memcard_dir = cfg_has(t, "memcard_dir")))
    rc.memcard_dir = cfg_resolve(project_root, cfg_require_string(t, "memcard_dir"));
  if ((rc.has_disc_speed = cfg_has(t, "disc_speed"))) rc.disc_speed = cfg_require_string(t, "disc_speed");
  if (auto m = rt_uint_in(t, "instant_max_per_frame", 1, 4096,
                          "[runtime] instant_max_per_frame out of range (1..4096): {}")) {
    rc.instant_max_per_frame = static_cast<uint32_t>(*m);
    rc.has_instant_max_per_frame = true;
  }

  if (const toml::value* single = cfg_find(t, "warm_cd_route")) {
    std::fputs("tovrik: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n", stderr);
    read_warm_cd_route(rc, *single, "[runtime.warm_cd_route]");
  }
  if (const toml::value* routes = cfg_find(t, "warm_cd_routes")) {
    if (!routes->is_array() || routes->as_array().empty() || routes->as_array().size() > 16)
      throw std::runtime_error("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    const toml::array& list = routes->as_array();
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_table()) throw std::runtime_error("[[runtime.warm_cd_routes]] entries must be tables");
      read_warm_cd_route(rc, list[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i));
    }
  }

  rc.fast_boot = cfg_bool(t, "fast_boot", rc.fast_boot);
  rc.openbios = cfg_bool(t, "openbios", rc.openbios);
  rc.bios_hle = cfg_bool(t, "bios_hle", rc.bios_hle);
  rc.bios_hle_keep_intro = cfg_bool(t, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
  rc.hide_hidden_mod_features = cfg_bool(t, "hide_hidden_mod_features", rc.hide_hidden_mod_features);
  rc.hle_scheduler = cfg_bool(t, "hle_scheduler", rc.hle_scheduler);
  rc.overlay_cache = cfg_bool(t, "overlay_cache", rc.overlay_cache);
  rc.overlay_capture_history = cfg_bool(t, "overlay_capture_history", rc.overlay_capture_history);
  if (cfg_has(t, "overlay_capture_persist_dir")) {
    rc.overlay_capture_persist_dir = cfg_require_string(t, "overlay_capture_persist_dir");
    check_persist_dir(rc.overlay_capture_persist_dir);
  }
  if ((rc.has_turbo_loads = cfg_has(t, "turbo_loads"))) rc.turbo_loads = cfg_bool(t, "turbo_loads", false);
  if ((rc.has_offer_turbo_loads = cfg_has(t, "offer_turbo_loads")))
    rc.offer_turbo_loads = cfg_bool(t, "offer_turbo_loads", false);
  rc.turbo_audio_sink = cfg_bool(t, "turbo_audio_sink", rc.turbo_audio_sink);
  rc.idle_skip_store_counters = cfg_bool(t, "idle_skip_store_counters", rc.idle_skip_store_counters);
  cfg_append_hex_list(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                      rc.idle_skip_store_counter_sites);
  rc.idle_skip = cfg_bool(t, "idle_skip", rc.idle_skip);
  rc.overlay_autocompile_cmd = cfg_string(t, "overlay_autocompile_cmd");
  rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
  rc.overlay_autocompile_cmd_tcc = cfg_string(t, "overlay_autocompile_cmd_tcc");
  rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
  rc.overlay_backend = cfg_string(t, "overlay_backend");
  read_region_floor(t, rc);
  cfg_append_hex_list(t, "overlay_native_block", "runtime.overlay_native_block", rc.overlay_native_block);
}

static void read_velloq(const toml::value& t, RuntimeConfig& rc) {
  rc.has_velloq_timing = true;
  if (cfg_has(t, "mode")) rc.velloq_mode = ascii_lower(cfg_require_string(t, "mode"));
  auto extra = [&](const char* key, int32_t& out) {
    if (!cfg_has(t, key)) return;
    const int64_t v = cfg_require_int(t, key);
    if (static_cast<uint64_t>(v) > 60)
      throw std::runtime_error(fmt::format("[velloq_timing] {} out of range (0..60): {}", key, v));
    out = static_cast<int32_t>(v);
  };
  extra("extra_early", rc.velloq_extra_early);
  extra("extra_late", rc.velloq_extra_late);
}

static uint32_t read_gate_word(const toml::value& t, const std::string& key, uint32_t fallback) {
  if (!cfg_has(t, key)) return fallback;
  const int64_t v = cfg_require_int(t, key);
  if (static_cast<uint64_t>(v) > 0xFFFFFFFFu)
    throw std::runtime_error("[timing] guest_cycle_scale_gate: " + key + " must be 0..0xFFFFFFFF");
  return static_cast<uint32_t>(v);
}

static void read_timing(const toml::value& t, RuntimeConfig& rc) {
  if (cfg_has(t, "guest_cycle_scale")) {
    const int64_t s = cfg_require_int(t, "guest_cycle_scale");
    if (static_cast<uint64_t>(s) < 1 || static_cast<uint64_t>(s) > 64)
      throw std::runtime_error("[timing] guest_cycle_scale must be 1..64");
    rc.guest_cycle_scale = static_cast<uint32_t>(s);
  }
  rc.guest_cycle_scale_gated = cfg_bool(t, "guest_cycle_scale_gated", rc.guest_cycle_scale_gated);
  rc.guest_cycle_scale_batch = cfg_bool(t, "guest_cycle_scale_batch", rc.guest_cycle_scale_batch);
  const toml::value* gates = cfg_find(t, "guest_cycle_scale_gate");
  if (!gates) return;
  std::vector<const toml::value*> entries;
  if (gates->is_table()) {
    entries.push_back(gates);
  } else {
    for (const toml::value& e : gates->as_array()) entries.push_back(&e);
  }
  if (entries.size() > 8) throw std::runtime_error("[timing] guest_cycle_scale_gate: at most 8 predicates");
  for (const toml::value* e : entries) {
    (void)e->as_table();
    RuntimeConfig::GuestCycleScaleGatePred g;
    (void)cfg_require(*e, "addr");
    (void)cfg_require(*e, "value");
    g.addr = read_gate_word(*e, "addr", g.addr);
    g.size = read_gate_word(*e, "size", g.size);
    g.mask = read_gate_word(*e, "mask", g.mask);
    g.value = read_gate_word(*e, "value", g.value);
    if ((g.size != 1 && g.size != 2 && g.size != 4) || (g.addr & (0x1F800000u | (g.size - 1))) != 0)
      throw std::runtime_error(
          "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    rc.guest_cycle_scale_gates.push_back(g);
  }
}

RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root) {
  RuntimeConfig rc;
  if (const toml::value* t = cfg_table(root, "localization")) read_localization(*t, rc);
  if (const toml::value* t = cfg_table(root, "runtime")) read_runtime(*t, project_root, rc);
  if (const toml::value* t = cfg_table(root, "velloq_timing")) read_velloq(*t, rc);
  if (const toml::value* t = cfg_table(root, "timing")) read_timing(*t, rc);
  if (const toml::value* t = cfg_table(root, "video")) read_runtime_video(*t, project_root, rc);
  if (const toml::value* t = cfg_table(root, "launcher")) read_runtime_launcher(*t, rc);
  if (const toml::value* t = cfg_table(root, "audio")) read_runtime_audio(*t, rc);
  if (const toml::value* t = cfg_table(root, "controller")) read_runtime_controller(*t, rc);
  return rc;
}

}  // namespace TovrikV4
