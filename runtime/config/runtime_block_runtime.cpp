// The runtime block's [localization], [runtime], [velloq_timing] and [timing] tables: languages, the debug port,
// BIOS and overlay switches, CD-ROM warm routes, the overlay region floor and the guest cycle scale with its RAM
// gates. Called by parse_runtime_block on the main thread.
#include "config/config_read.h"
#include "config/runtime_block_read.h"

#include <fmt/format.h>

#include <cstdio>
#include <stdexcept>

namespace TovrikV4 {

// The CD-ROM controller keeps fixed tables of these sizes.
static constexpr size_t kMaxWarmRoutes = 16;
static constexpr size_t kMaxRouteLbas = 64;
// The largest positive signed 32-bit number, which also makes the later casts to uint32_t
// lossless.
static constexpr uint64_t kMaxLba = 0x7FFFFFFF;
// The cycle-scale gate check runs per guest store; eight predicates keep it a short loop.
static constexpr size_t kMaxCycleScaleGates = 8;

// Collects the default language and the list of selectable ones. A `languages` value that is not
// an array is ignored rather than refused, and so is an entry without a code.
static void read_localization(const toml::value& root, RuntimeConfig& rc) {
  const toml::value* loc = rb_section(root, "localization");
  if (!loc) return;
  // `default` is read after `language`, so it wins when both are given.
  rb_string(*loc, "language", rc.language);
  rb_string(*loc, "default", rc.language);
  const toml::value* langs = cfg_find(*loc, "languages");
  if (!langs || !langs->is_array()) return;
  for (const toml::value& e : langs->as_array()) {
    const toml::value* code = cfg_find(e, "code");
    if (!code) continue;
    RuntimeConfig::LanguageOption opt;
    opt.code = toml::get<std::string>(*code);
    // The code is read first because it is the fallback label: an entry with only code = "fr" is
    // listed as "fr".
    opt.label = cfg_string(e, "label", opt.code);
    if (!opt.code.empty()) rc.languages.push_back(std::move(opt));
  }
}

// Checks one route completely in a local before appending it, so rc never holds a partly read
// route. Both spellings of the key come through here, and `label` tells the user which table an
// error belongs to.
static void read_warm_cd_route(RuntimeConfig& rc, const toml::value& entry, const std::string& label) {
  const toml::value* arm = cfg_find(entry, "arm_lba");
  const toml::value* lbas = cfg_find(entry, "lbas");
  if (!arm || !lbas) throw std::runtime_error(label + " arm_lba and lbas are required");
  RuntimeConfig::WarmCdRoute route;
  const int64_t arm_raw = static_cast<int64_t>(arm->as_integer());
  // The unsigned cast lets one comparison refuse both negative values and those above the limit;
  // -1 becomes a huge number.
  if (static_cast<uint64_t>(arm_raw) > kMaxLba)
    throw std::runtime_error(fmt::format("{} arm_lba out of range: {}", label, arm_raw));
  route.arm_lba = static_cast<uint32_t>(arm_raw);
  const toml::array& list = lbas->as_array();
  // Besides the size limit, this guarantees that the lbas.front() calls in the duplicate check
  // below have an element to read.
  if (list.empty() || list.size() > kMaxRouteLbas) throw std::runtime_error(label + " lbas must contain 1..64 entries");
  for (const toml::value& e : list) {
    const int64_t lba = static_cast<int64_t>(e.as_integer());
    if (static_cast<uint64_t>(lba) > kMaxLba) throw std::runtime_error(fmt::format("{} LBA out of range: {}", label, lba));
    route.lbas.push_back(static_cast<uint32_t>(lba));
  }
  uint64_t rate = 0;
  // The label becomes part of the format string, so it must not contain braces of its own. The
  // temporary string lives until the whole condition has been evaluated, which keeps the c_str()
  // pointer valid during the call.
  if (rb_unsigned(entry, "instant_max_per_frame", 1, 4096,
                  (label + " instant_max_per_frame out of range (1..4096): {}").c_str(), rate))
    route.instant_max_per_frame = static_cast<uint32_t>(rate);
  // A route is identified by its arm LBA together with its first LBA. With arm 100 and lbas [200,
  // 201] already stored, arm 100 with [300] is accepted, but arm 100 with [200, 250] is a
  // duplicate.
  for (const RuntimeConfig::WarmCdRoute& r : rc.warm_cd_routes)
    if (r.arm_lba == route.arm_lba && r.lbas.front() == route.lbas.front())
      throw std::runtime_error(
          fmt::format("{} duplicates route arm {} / first LBA {}", label, route.arm_lba, route.lbas.front()));
  rc.warm_cd_routes.push_back(std::move(route));
}

// The single table is read before the array, so its route comes first in the list and the array's
// entries are checked against it for duplicates.
static void read_warm_cd_routes(const toml::value& rt, RuntimeConfig& rc) {
  if (const toml::value* single = cfg_find(rt, "warm_cd_route")) {
    std::fputs("tovrik: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n", stderr);
    read_warm_cd_route(rc, *single, "[runtime.warm_cd_route]");
  }
  const toml::value* many = cfg_find(rt, "warm_cd_routes");
  if (!many) return;
  // is_array is tested first so that a value of another type gets this message instead of the type
  // error as_array would raise.
  if (!many->is_array() || many->as_array().empty() || many->as_array().size() > kMaxWarmRoutes)
    throw std::runtime_error("[[runtime.warm_cd_routes]] must contain 1..16 routes");
  const toml::array& list = many->as_array();
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_table()) throw std::runtime_error("[[runtime.warm_cd_routes]] entries must be tables");
    // Entry numbers in messages count from 0.
    read_warm_cd_route(rc, list[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i));
  }
}

// Persisted captures live below the project: the folder text must not name a root, a drive or a parent.
static void check_persist_dir(const std::string& dir) {
  static const char* const kLabel = "runtime.overlay_capture_persist_dir";
  // A TOML string can carry an embedded NUL, and an interface that takes C strings would cut the
  // folder name there, leaving a different path from the one checked below.
  if (dir.find('\0') != std::string::npos) rb_fail("{} must not contain a NUL byte", kLabel);
  // Both slashes count as separators on every host, so a given game.toml is accepted or refused
  // alike everywhere.
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!dir.empty()) {
    // The first arm handles a colon in second place: "C:caps" is refused although no slash follows
    // the drive. The second arm refuses a leading separator, as in "/caps"; "caps/a" passes.
    const bool absolute = dir.size() >= 2 && dir[1] == ':' ? (is_letter(dir[0]) || is_sep(dir[0])) : is_sep(dir[0]);
    if (absolute) rb_fail("{} must be project-relative", kLabel);
  }
  size_t start = 0;
  // Runs one step past the last character so that a final part without a trailing separator is
  // tested too. In "a/../b" the separator at index 4 closes the part that began at 2, whose two
  // characters are "..", so it is refused; "a..b" is one part and passes.
  for (size_t i = 0; i <= dir.size(); ++i) {
    if (i == dir.size() || is_sep(dir[i])) {
      if (dir.compare(start, i - start, "..") == 0 && i - start == 2) rb_fail("{} must stay inside the project", kLabel);
      // After a trailing separator this equals dir.size(), which compare still accepts as the
      // start of an empty part.
      start = i + 1;
    }
  }
}

// Takes the floor as an integer or as hex text and puts both through the same page test.
static void read_region_floor(const toml::value& rt, RuntimeConfig& rc) {
  const toml::value* v = cfg_find(rt, "overlay_region_floor");
  if (!v) return;
  static const char* const kRange =
      "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): {}";
  uint32_t floor = 0;
  if (v->is_integer()) {
    const int64_t raw = static_cast<int64_t>(v->as_integer());
    // Tested before narrowing, since 0x100010000 would otherwise be cut to 0x10000 and pass.
    if (static_cast<uint64_t>(raw) > 0xFFFFFFFFull) rb_fail(kRange, std::to_string(raw));
    floor = static_cast<uint32_t>(raw);
  } else {
    floor = parse_hex(toml::get<std::string>(*v), "runtime.overlay_region_floor");
  }
  // The segment bits may carry a KSEG0/KSEG1 prefix; the low 16 bits are the floor's offset within a 64 KiB page.
  const uint32_t page = floor & 0x1FFF0000u;
  // The mask drops the segment bits and the low 16 bits. 0x80010000 gives page 0x10000 and passes,
  // 0x8000F000 gives 0 and fails, and 0x80800000 gives 0x800000 and fails.
  if (page < 0x10000u || page > 0x7F0000u) rb_fail(kRange, fmt::format("0x{:08X}", floor));
  // The value is stored as written, with its segment prefix and low bits, so a user of it must
  // mask it before comparing it with physical addresses.
  rc.overlay_region_floor = floor;
  rc.has_overlay_region_floor = true;
}

static void read_runtime(const toml::value& root, const std::filesystem::path& project_root, RuntimeConfig& rc) {
  const toml::value* rtp = rb_section(root, "runtime");
  if (!rtp) return;
  const toml::value& rt = *rtp;
  rb_string(rt, "language", rc.language);
  rb_unsigned_member(rt, "debug_port", 0, 65535, "[runtime] debug_port out of range (0..65535): {}", rc.debug_port,
                     &rc.has_debug_port);
  rb_string(rt, "window_title", rc.window_title, &rc.has_window_title);
  if (cfg_has(rt, "controller")) {
    // Lowercased before the test, so "DualShock" is accepted and stored as "dualshock".
    rc.controller = ascii_lower(cfg_string(rt, "controller"));
    if (rc.controller != "digital" && rc.controller != "dualshock")
      rb_fail("[runtime] controller must be 'digital' or 'dualshock', got '{}'", rc.controller);
    rc.has_controller = true;
  }
  if (cfg_has(rt, "memcard_dir")) {
    rc.memcard_dir = cfg_resolve(project_root, cfg_string(rt, "memcard_dir"));
    rc.has_memcard_dir = true;
  }
  rb_string(rt, "disc_speed", rc.disc_speed, &rc.has_disc_speed);
  rb_unsigned_member(rt, "instant_max_per_frame", 1, 4096, "[runtime] instant_max_per_frame out of range (1..4096): {}",
                     rc.instant_max_per_frame, &rc.has_instant_max_per_frame);
  read_warm_cd_routes(rt, rc);
  rb_bool(rt, "fast_boot", rc.fast_boot);
  rb_bool(rt, "openbios", rc.openbios);
  rb_bool(rt, "bios_hle", rc.bios_hle);
  rb_bool(rt, "bios_hle_keep_intro", rc.bios_hle_keep_intro);
  rb_bool(rt, "hide_hidden_mod_features", rc.hide_hidden_mod_features);
  rb_bool(rt, "hle_scheduler", rc.hle_scheduler);
  rb_bool(rt, "overlay_cache", rc.overlay_cache);
  rb_bool(rt, "overlay_capture_history", rc.overlay_capture_history);
  if (cfg_has(rt, "overlay_capture_persist_dir")) {
    std::string dir = cfg_string(rt, "overlay_capture_persist_dir");
    // Must run before the store. Unlike memcard_dir, this folder is kept as the given text and is
    // not resolved against the project root here.
    check_persist_dir(dir);
    rc.overlay_capture_persist_dir = std::move(dir);
  }
  rb_bool(rt, "turbo_loads", rc.turbo_loads, &rc.has_turbo_loads);
  rb_bool(rt, "offer_turbo_loads", rc.offer_turbo_loads, &rc.has_offer_turbo_loads);
  rb_bool(rt, "turbo_audio_sink", rc.turbo_audio_sink);
  rb_bool(rt, "idle_skip_store_counters", rc.idle_skip_store_counters);
  cfg_append_hex_list(rt, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                      rc.idle_skip_store_counter_sites);
  rb_bool(rt, "idle_skip", rc.idle_skip);
  rb_string(rt, "overlay_autocompile_cmd", rc.overlay_autocompile_cmd);
  // An empty command counts as none given, so the flag comes from the text rather than from the
  // key's presence.
  rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
  rb_string(rt, "overlay_autocompile_cmd_tcc", rc.overlay_autocompile_cmd_tcc);
  rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
  rb_string(rt, "overlay_backend", rc.overlay_backend);
  read_region_floor(rt, rc);
  cfg_append_hex_list(rt, "overlay_native_block", "runtime.overlay_native_block", rc.overlay_native_block);
}

void rb_read_localization_and_runtime(const toml::value& root, const std::filesystem::path& project_root,
                                      RuntimeConfig& rc) {
  // Must come before read_runtime: both write rc.language, and the later [runtime] language is
  // meant to override the two [localization] keys.
  read_localization(root, rc);
  read_runtime(root, project_root, rc);
}

// Reads one 32-bit word of a gate. The range is tested on the 64-bit value, so negative numbers
// and anything above 0xFFFFFFFF throw instead of being cut.
static uint32_t read_gate_word(const toml::value& gate, const char* key) {
  const int64_t raw = static_cast<int64_t>(cfg_require(gate, key).as_integer());
  if (static_cast<uint64_t>(raw) > 0xFFFFFFFFull)
    throw std::runtime_error(fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key));
  return static_cast<uint32_t>(raw);
}

// Accepts one table or an array of tables and treats a single table as a list of one. An empty
// array adds no gates.
static void read_cycle_scale_gates(const toml::value& timing, RuntimeConfig& rc) {
  const toml::value* g = cfg_find(timing, "guest_cycle_scale_gate");
  if (!g) return;
  // Holds pointers into the parsed document instead of copies; they stay valid because `timing`
  // outlives this call.
  std::vector<const toml::value*> entries;
  if (g->is_table()) {
    entries.push_back(g);
  } else {
    for (const toml::value& e : g->as_array()) entries.push_back(&e);
  }
  if (entries.size() > kMaxCycleScaleGates)
    throw std::runtime_error("[timing] guest_cycle_scale_gate: at most 8 predicates");
  for (const toml::value* e : entries) {
    RuntimeConfig::GuestCycleScaleGatePred pred;
    pred.addr = read_gate_word(*e, "addr");
    // Size and mask are optional and keep the struct's initial values when absent, while addr and
    // value are read unconditionally.
    if (cfg_has(*e, "size")) pred.size = read_gate_word(*e, "size");
    if (cfg_has(*e, "mask")) pred.mask = read_gate_word(*e, "mask");
    pred.value = read_gate_word(*e, "value");
    // Main RAM only (the 8 MiB window below 0x00800000 in any segment), aligned to the access size.
    const bool size_ok = pred.size == 1 || pred.size == 2 || pred.size == 4;
    // Size is tested first because size - 1 is an alignment mask only for powers of two. For size
    // 4 the combined mask is 0x1F800003: 0x80012344 gives 0 and passes, 0x80012346 leaves 2 and
    // fails, and 0x1F800000 fails on the upper bits. The top three bits are not tested, so any
    // segment prefix passes.
    if (!size_ok || (pred.addr & (0x1F800000u | (pred.size - 1))) != 0)
      throw std::runtime_error(
          "[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    rc.guest_cycle_scale_gates.push_back(pred);
  }
}

void rb_read_velloq_and_timing(const toml::value& root, RuntimeConfig& rc) {
  if (const toml::value* vt = rb_section(root, "velloq_timing")) {
    // Set by the table's presence alone, even when it is empty.
    rc.has_velloq_timing = true;
    // The words settings.toml accepts: a game.toml that says anything else names a mode no reader knows.
    if (cfg_has(*vt, "mode")) {
      rc.velloq_mode = ascii_lower(cfg_string(*vt, "mode"));
      static const char* const kModes[] = {"off", "easy", "stock", "medium", "custom", "permissive"};
      bool known = false;
      for (const char* m : kModes) known = known || rc.velloq_mode == m;
      if (!known)
        rb_fail("[velloq_timing] mode must be \"off\", \"easy\", \"stock\", \"medium\", \"custom\" or "
                "\"permissive\": {}",
                rc.velloq_mode);
    }
    rb_unsigned_member(*vt, "extra_early", 0, 60, "[velloq_timing] extra_early out of range (0..60): {}",
                       rc.velloq_extra_early);
    rb_unsigned_member(*vt, "extra_late", 0, 60, "[velloq_timing] extra_late out of range (0..60): {}",
                       rc.velloq_extra_late);
  }
  if (const toml::value* tm = rb_section(root, "timing")) {
    rb_unsigned_member(*tm, "guest_cycle_scale", 1, 64, "[timing] guest_cycle_scale must be 1..64",
                       rc.guest_cycle_scale);
    rb_bool(*tm, "guest_cycle_scale_gated", rc.guest_cycle_scale_gated);
    rb_bool(*tm, "guest_cycle_scale_batch", rc.guest_cycle_scale_batch);
    // Gates are read and checked whether or not guest_cycle_scale_gated is on.
    read_cycle_scale_gates(*tm, rc);
  }
}

}  // namespace TovrikV4
