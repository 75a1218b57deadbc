// The settings.toml loader: each accepted key sets its value and was-set flag; anything else is skipped silently.
// Called by the front end at start-up and by the read-modify-save paths, on the main thread; keeps no state.
#include "config/user_settings.h"

#include "config/config_helpers.h"
#include "config/config_read.h"
#include "config/runtime_config.h"
#include "platform/plat_file.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace fs = std::filesystem;

namespace TovrikV4 {

const char* const kDevKeys[kUserSettingsPlayers] = {"p1_device", "p2_device", "p3_device", "p4_device", "p5_device"};
const char* const kAnalogKeys[kUserSettingsPlayers] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog",
                                                       "p5_analog"};
const char* const kModeKeys[kUserSettingsPlayers] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
const char* const kDzKeys[kUserSettingsPlayers] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone",
                                                   "p5_deadzone"};

// A settings file is a few kilobytes; anything near this bound is not one.
static constexpr size_t kMaxSettingsBytes = 4u << 20;

static const char* const kSections[] = {"video",  "hotkeys", "launcher",     "netplay",       "bios",
                                        "disc",   "memcard", "localization", "velloq_timing", "controller"};

namespace {

// Typed lookups that never throw: a missing key and a key of another type both read as absent.
struct Section {
  const toml::value* table = nullptr;

  const toml::value* find(const char* key) const {
    if (!table) return nullptr;
    const toml::table& t = table->as_table();
    auto it = t.find(key);
    return it == t.end() ? nullptr : &it->second;
  }
  bool boolean(const char* key, bool& out) const {
    const toml::value* v = find(key);
    if (!v || !v->is_boolean()) return false;
    out = v->as_boolean();
    return true;
  }
  bool integer(const char* key, int64_t& out) const {
    const toml::value* v = find(key);
    if (!v || !v->is_integer()) return false;
    out = static_cast<int64_t>(v->as_integer());
    return true;
  }
  bool number(const char* key, double& out) const {
    const toml::value* v = find(key);
    if (!v) return false;
    if (v->is_integer()) {
      out = static_cast<double>(v->as_integer());
      return true;
    }
    if (!v->is_floating()) return false;
    out = v->as_floating();
    return true;
  }
  bool string(const char* key, std::string& out) const {
    const toml::value* v = find(key);
    if (!v || !v->is_string()) return false;
    out = v->as_string().str;
    return true;
  }
  bool nonempty(const char* key, std::string& out) const {
    std::string s;
    if (!string(key, s) || s.empty()) return false;
    out = std::move(s);
    return true;
  }
  bool nonempty_path(const char* key, fs::path& out) const {
    std::string s;
    if (!nonempty(key, s)) return false;
    out = plat_path_from_utf8(s);
    return true;
  }
  // An integer in lo..hi, compared as unsigned 64-bit so that a negative number is outside every range.
  bool ranged(const char* key, uint64_t lo, uint64_t hi, int& out) const {
    int64_t v = 0;
    if (!integer(key, v) || static_cast<uint64_t>(v) < lo || static_cast<uint64_t>(v) > hi) return false;
    out = static_cast<int>(v);
    return true;
  }
};

void flag_bool(const Section& s, const char* key, bool& has, bool& value) {
  if (s.boolean(key, value)) has = true;
}

struct Word {
  const char* text;
  int code;
};

// A string key that must be one of `words` exactly (lower case); anything else leaves value and flag alone.
void flag_word(const Section& s, const char* key, std::initializer_list<Word> words, bool& has, int& value) {
  std::string text;
  if (!s.string(key, text)) return;
  for (const Word& w : words) {
    if (text == w.text) {
      value = w.code;
      has = true;
      return;
    }
  }
}

}  // namespace

static void read_video(const Section& v, UserSettings& u) {
  flag_word(v, "renderer", {{"opengl", 1}, {"vulkan", 2}, {"software", 0}}, u.has_renderer, u.renderer);
  if (v.ranged("window_width", 640, 7680, u.window_width)) u.has_window_width = true;
  // The projection reader takes (0, 8] only; a value outside it must not survive a save as the player's choice.
  double fov = 0.0;
  if (v.number("fov_scale", fov) && std::isfinite(fov) && fov > 0.0 && fov <= 8.0) {
    u.fov_scale = fov;
    u.has_fov_scale = true;
  }
  flag_bool(v, "auto_skip_fmv", u.has_auto_skip_fmv, u.auto_skip_fmv);
  flag_bool(v, "turbo_loads", u.has_turbo_loads, u.turbo_loads);
  flag_bool(v, "fast_boot", u.has_fast_boot, u.fast_boot);
  flag_bool(v, "bios_hle", u.has_bios_hle, u.bios_hle);
  int64_t n = 0;
  bool b = false;
  if (v.integer("fullscreen", n)) {
    // Any other integer means a mode this build does not know: windowed, but still the player's choice.
    u.fullscreen = n >= 0 && n <= 2 ? static_cast<int>(n) : 0;
    u.has_fullscreen = true;
  } else if (v.boolean("fullscreen", b)) {
    u.fullscreen = b ? 1 : 0;
    u.has_fullscreen = true;
  }
  flag_bool(v, "low_latency_input", u.has_low_latency_input, u.low_latency_input);
  flag_bool(v, "render_thread", u.has_render_thread, u.render_thread);
  flag_bool(v, "present_thread", u.has_present_thread, u.present_thread);
  flag_bool(v, "frame_generation", u.has_frame_generation, u.frame_generation);
  flag_word(v, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"vrr", 2}, {"adaptive", -1}},
            u.has_vsync, u.vsync);
  flag_bool(v, "frame_interpolation", u.has_frame_interpolation, u.frame_interpolation);
  if (v.integer("frame_interpolation_fps", n)) {
    u.frame_interpolation_fps = static_cast<int>(static_cast<int32_t>(n));
    u.has_frame_interpolation_fps = n == 0 || (n >= 90 && n <= INT32_MAX);
  }
  std::string text;
  if (v.string("aspect_ratio", text) && parse_aspect_ratio(text, u.aspect_w, u.aspect_h)) u.has_aspect_ratio = true;
  flag_bool(v, "adaptive_view", u.has_adaptive_view, u.adaptive_view);
}

static void read_hotkeys(const Section& h, UserSettings& u) {
  if (h.ranged("rewind_pad", 0, kHotkeyPadMax, u.rewind_pad)) u.has_rewind_pad = true;
  if (h.ranged("save_state_menu_pad", 0, kHotkeyPadMax, u.save_state_menu_pad)) u.has_save_state_menu_pad = true;
  double speed = 0.0;
  // The range is tested before rounding, so 5.04 is refused rather than rounded down to 5.0.
  if (h.number("fast_forward_speed", speed) && std::isfinite(speed) && speed >= 1.0 && speed <= 5.0) {
    u.fast_forward_speed = std::floor(speed * 10.0 + 0.5) / 10.0;
    u.has_fast_forward_speed = true;
  }
  std::string mode;
  if (h.string("fast_forward_mode", mode) && (mode == "toggle" || mode == "hold")) {
    u.fast_forward_toggle = mode == "toggle";
    u.has_fast_forward_mode = true;
  }
  if (h.ranged("fast_forward_pad", 0, kHotkeyPadMax, u.fast_forward_pad)) u.has_fast_forward_pad = true;
  if (h.ranged("fast_forward_toggle_pad", 0, kHotkeyPadMax, u.fast_forward_toggle_pad))
    u.has_fast_forward_toggle_pad = true;
}

static void read_controller(const Section& c, UserSettings& u) {
  for (int i = 0; i < kUserSettingsPlayers; ++i) {
    if (c.nonempty(kDevKeys[i], u.pad_device[i])) u.has_pad_device[i] = true;
    bool analog = false;
    if (c.boolean(kAnalogKeys[i], analog)) {
      u.pad_mode[i] = analog ? kPadModeAnalog : kPadModeDigital;
      u.has_pad_mode[i] = true;
    }
    // Read after the analog key, so the mode text wins when both are present.
    std::string mode;
    if (c.string(kModeKeys[i], mode)) {
      u.pad_mode[i] = pad_mode_from_settings_string(mode, kPadModeAnalog);
      u.has_pad_mode[i] = true;
    }
    if (c.ranged(kDzKeys[i], 0, 32767, u.pad_deadzone[i])) u.has_pad_deadzone[i] = true;
  }
  flag_bool(c, "multitap", u.has_multitap, u.multitap);
  flag_bool(c, "multitap_analog", u.has_multitap_analog, u.multitap_analog);
  flag_bool(c, "jogcon_force_feedback", u.has_jogcon_force_feedback, u.jogcon_force_feedback);
  // The shared dead zone fills every player without one of its own; a per-player key therefore wins.
  if (c.ranged("deadzone", 0, 32767, u.deadzone)) {
    u.has_deadzone = true;
    for (int i = 0; i < kUserSettingsPlayers; ++i) {
      if (u.has_pad_deadzone[i]) continue;
      u.pad_deadzone[i] = u.deadzone;
      u.has_pad_deadzone[i] = true;
    }
  }
}

static void read_sections(const toml::value& root, UserSettings& u) {
  auto section = [&](const char* name) {
    const toml::table& t = root.as_table();
    auto it = t.find(name);
    return Section{it == t.end() ? nullptr : &it->second};
  };
  read_video(section("video"), u);
  read_hotkeys(section("hotkeys"), u);
  flag_bool(section("launcher"), "skip_launcher", u.has_skip_launcher, u.skip_launcher);
  const Section np = section("netplay");
  if (np.nonempty("player_name", u.player_name)) u.has_player_name = true;
  if (np.nonempty("lobby_url", u.lobby_url)) u.has_lobby_url = true;
  if (section("bios").nonempty_path("path", u.bios_path)) u.has_bios_path = true;
  const Section disc = section("disc");
  if (disc.nonempty_path("path", u.disc_path)) u.has_disc_path = true;
  int64_t selected = 0;
  if (disc.integer("selected", selected)) {
    u.disc_selected = selected < 2 ? 1 : selected > INT32_MAX ? INT32_MAX : static_cast<int>(selected);
    u.has_disc_selected = true;
  }
  const Section mc = section("memcard");
  if (mc.nonempty_path("dir", u.memcard_dir)) u.has_memcard_dir = true;
  if (mc.nonempty_path("card1", u.card1)) u.has_card1 = true;
  if (mc.nonempty_path("card2", u.card2)) u.has_card2 = true;
  flag_bool(mc, "enable1", u.has_enable1, u.enable1);
  flag_bool(mc, "enable2", u.has_enable2, u.enable2);
  if (section("localization").nonempty("language", u.language)) u.has_language = true;
  const Section vt = section("velloq_timing");
  std::string mode;
  if (vt.string("mode", mode)) {
    mode = ascii_lower(std::move(mode));
    static const char* const kModes[] = {"off", "easy", "stock", "medium", "custom", "permissive"};
    for (const char* m : kModes) {
      if (mode == m) {
        u.velloq_mode = mode;
        u.has_velloq_mode = true;
      }
    }
  }
  if (vt.ranged("extra_early", 0, 60, u.velloq_extra_early)) u.has_velloq_extra_early = true;
  if (vt.ranged("extra_late", 0, 60, u.velloq_extra_late)) u.has_velloq_extra_late = true;
  read_controller(section("controller"), u);
  // [audio] is not one of the sections a damaged file is refused for: a value of that name is skipped.
  const toml::table& t = root.as_table();
  const auto audio = t.find("audio");
  const Section au{audio != t.end() && audio->second.is_table() ? &audio->second : nullptr};
  if (au.ranged("volume", 0, 100, u.volume)) u.has_volume = true;
}

UserSettings load_user_settings(const fs::path& path) {
  if (path.empty()) return {};
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (st.type() == fs::file_type::not_found || st.type() == fs::file_type::none) return {};

  UserSettings failed;
  failed.parse_failed = true;
  auto fail = [&](std::string why) {
    failed.parse_error = std::move(why);
    return failed;
  };
  switch (st.type()) {
    case fs::file_type::regular: break;
    case fs::file_type::directory: return fail("is a folder, not a file");
    case fs::file_type::fifo: return fail("is a named pipe, not a file");
    case fs::file_type::socket: return fail("is a socket, not a file");
    case fs::file_type::block:
    case fs::file_type::character: return fail("is a device, not a file");
    default: return fail("is not a regular file");
  }
  std::vector<uint8_t> bytes;
  std::string err;
  if (!plat_read_file(path, kMaxSettingsBytes, &bytes, &err)) return fail("could not be read (" + err + ")");
  toml::value root;
  CfgParseFailure where;
  if (!cfg_parse_text(std::string(bytes.begin(), bytes.end()), plat_path_to_utf8(path), &root, nullptr, &where)) {
    failed.parse_line = where.line;
    failed.parse_reason = where.reason;
    return fail("has a TOML syntax error");
  }
  // A section written as a plain value is as unusable as a syntax error: the file is set aside whole.
  for (const char* name : kSections) {
    const toml::table& t = root.as_table();
    auto it = t.find(name);
    if (it != t.end() && !it->second.is_table()) return fail(std::string("has a [") + name + "] that is not a table");
  }
  // Past the parse the readers only look values up; should the library still throw, the file counts as unreadable
  // rather than breaking the promise never to throw.
  try {
    UserSettings u;
    read_sections(root, u);
    return u;
  } catch (...) {
    return fail("could not be read");
  }
}

}  // namespace TovrikV4
