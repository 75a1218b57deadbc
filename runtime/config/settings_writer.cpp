// The settings.toml writer (the game.toml [controller] key edit is in game_toml_edit.cpp). Called by the front end
// when the launcher closes, after live video changes and disc changes, on the main thread; keeps no state.
//
// Contents: value text (UTF-8 check, TOML escapes, locale-free numbers); the settings layout.
#include "config/settings_writer.h"

#include "config/config_helpers.h"
#include "platform/plat_file.h"

#include <fmt/format.h>

#include <cmath>
#include <vector>

namespace fs = std::filesystem;

namespace TovrikV4 {

// ---- value text ---------------------------------------------------------------------------------------------

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
static bool valid_utf8(const std::string& s) {
  // The lead byte tells how many continuation bytes follow and supplies the top bits of the code
  // point; the loop adds six bits for each further byte, and the finished value is then
  // range-checked. An empty string passes.
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    // min is the smallest code point that needs a sequence of this length, so a decoded value
    // below it is an overlong form. C0 80 decodes to 0, under 0x80, and is refused.
    uint32_t cp = 0, min = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      // Reached by a continuation byte in lead position (0x80 to 0xBF) and by 0xF8 to 0xFF, which
      // start no sequence.
      return false;
    }
    // i + extra is the index of the last byte needed, so this must come before the loop reads
    // ahead. A text ending in a lone C3 has extra 1 and stops here.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The bit patterns alone let surrogates and too large values through: ED A0 80 has valid
    // continuation bytes but decodes to 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Builds the file text; the first text that cannot be written stops it with a reason.
class SettingsText {
 public:
  std::string out;
  // Holds the first failure only. Once it is set, out lacks at least one line and must not be
  // used.
  std::string error;

  // The prefix carries the key, its padding and the equals sign; the value must already be valid
  // TOML, since nothing is escaped here.
  void line(const char* prefix, const std::string& value) {
    out += prefix;
    out += value;
    out += '\n';
  }
  void boolean(const char* prefix, bool v) { line(prefix, v ? "true" : "false"); }
  void integer(const char* prefix, int v) { line(prefix, std::to_string(v)); }
  // Six significant digits as %g writes them, but never with a locale's decimal comma.
  void number(const char* prefix, double v) { line(prefix, fmt::format("{:.6g}", v)); }
  // A bad text adds no line and does not stop the caller; it only records the error, which
  // format_user_settings tests after the last section. what names the setting in that message.
  void quoted(const char* prefix, const std::string& v, const char* what) {
    if (!valid_utf8(v)) {
      if (error.empty()) error = std::string(what) + " is not valid UTF-8 text";
      return;
    }
    line(prefix, basic_string(v));
  }
  void quoted(const std::string& prefix, const std::string& v, const char* what) { quoted(prefix.c_str(), v, what); }

 private:
  static std::string basic_string(const std::string& v) {
    std::string q = "\"";
    for (char ch : v) {
      // Where char is signed, the bytes of a multi-byte character are negative and would pass the
      // c < 0x20 test, so the comparison uses the unsigned value.
      const unsigned char c = static_cast<unsigned char>(ch);
      switch (ch) {
        case '"': q += "\\\""; break;
        case '\\': q += "\\\\"; break;
        case '\b': q += "\\b"; break;
        case '\t': q += "\\t"; break;
        case '\n': q += "\\n"; break;
        case '\f': q += "\\f"; break;
        case '\r': q += "\\r"; break;
        default:
          if (c < 0x20 || c == 0x7F)
            q += fmt::format("\\u{:04X}", c);
          else
            q += ch;
      }
    }
    return q + "\"";
  }
};

// Paths inside the settings folder are stored relative to it, so a portable install keeps working when the
// folder moves. Backslashes are ordinary file-name characters on this platform and are kept.
static std::string path_text(const fs::path& p, const fs::path& folder) {
  return plat_path_to_utf8(relative_to_folder(p, folder));
}

// ---- the settings layout ------------------------------------------------------------------------------------

static const char* renderer_word(int code) { return code == 2 ? "vulkan" : code == 1 ? "opengl" : "software"; }

static const char* vsync_word(int code) {
  // The loader also accepts "off" for 0 and "vsync" for 1, so a file using those words comes back
  // from a save with "immediate" and "on".
  if (code == 0) return "immediate";
  if (code < 0) return "adaptive";
  return code == 2 ? "vrr" : "on";
}

static double limited_speed(double v) {
  // NaN fails both comparisons of the clamp below and would reach the file, so it has to be caught
  // first.
  if (!std::isfinite(v)) return 4.0;
  // The loader ignores a speed outside 1 to 5, so an unclamped value would be lost on the next
  // load. 7.3 is written as 5, and 2.26 is rounded to 2.3.
  v = v < 1.0 ? 1.0 : v > 5.0 ? 5.0 : v;
  return std::floor(v * 10.0 + 0.5) / 10.0;
}

static void write_video(SettingsText& t, const UserSettings& s) {
  // This header is written even when no video value is set. It needs no leading newline because
  // the file's opening comment ends with a blank line.
  t.out += "[video]\n";
  if (s.has_renderer) t.quoted("renderer          = ", renderer_word(s.renderer), "[video] renderer");
  if (s.has_window_width) t.integer("window_width      = ", s.window_width);
  // A whole number such as 1.0 comes out as "1", a TOML integer; the loader's number lookup
  // accepts integers as well as floats.
  if (s.has_fov_scale) t.number("fov_scale         = ", s.fov_scale);
  if (s.has_auto_skip_fmv) t.boolean("auto_skip_fmv     = ", s.auto_skip_fmv);
  if (s.has_fast_boot) t.boolean("fast_boot         = ", s.fast_boot);
  if (s.has_bios_hle) t.boolean("bios_hle          = ", s.bios_hle);
  if (s.has_fullscreen) t.integer("fullscreen        = ", s.fullscreen);
  if (s.has_low_latency_input) t.boolean("low_latency_input = ", s.low_latency_input);
  if (s.has_render_thread) t.boolean("render_thread = ", s.render_thread);
  if (s.has_present_thread) t.boolean("present_thread = ", s.present_thread);
  if (s.has_frame_generation) t.boolean("frame_generation = ", s.frame_generation);
  if (s.has_vsync) t.quoted("vsync             = ", vsync_word(s.vsync), "[video] vsync");
  if (s.has_frame_interpolation) t.boolean("frame_interpolation = ", s.frame_interpolation);
  if (s.has_frame_interpolation_fps) t.integer("frame_interpolation_fps = ", s.frame_interpolation_fps);
  if (s.has_aspect_ratio)
    t.quoted("aspect_ratio      = ", std::to_string(s.aspect_w) + ":" + std::to_string(s.aspect_h),
             "[video] aspect_ratio");
  if (s.has_adaptive_view) t.boolean("adaptive_view     = ", s.adaptive_view);
}

static void write_audio(SettingsText& t, const UserSettings& s) {
  if (!s.has_volume) return;
  t.out += "\n[audio]\n";
  // The loader refuses a volume outside 0 to 100, so 130 is stored as 100 instead of being dropped
  // on reload.
  t.integer("volume = ", s.volume < 0 ? 0 : s.volume > 100 ? 100 : s.volume);
}

static void write_hotkeys(SettingsText& t, const UserSettings& s) {
  // This condition has to name every key written below. A key left out of it would not be saved
  // when it is the only one set.
  if (!(s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_speed || s.has_fast_forward_mode ||
        s.has_fast_forward_pad || s.has_fast_forward_toggle_pad))
    return;
  t.out += "\n[hotkeys]\n";
  if (s.has_rewind_pad) t.integer("rewind_pad = ", s.rewind_pad);
  if (s.has_save_state_menu_pad) t.integer("save_state_menu_pad = ", s.save_state_menu_pad);
  if (s.has_fast_forward_speed) t.number("fast_forward_speed = ", limited_speed(s.fast_forward_speed));
  if (s.has_fast_forward_mode)
    t.quoted("fast_forward_mode = ", s.fast_forward_toggle ? "toggle" : "hold", "[hotkeys] fast_forward_mode");
  if (s.has_fast_forward_pad) t.integer("fast_forward_pad = ", s.fast_forward_pad);
  if (s.has_fast_forward_toggle_pad) t.integer("fast_forward_toggle_pad = ", s.fast_forward_toggle_pad);
}

static void write_files(SettingsText& t, const UserSettings& s, const fs::path& folder) {
  if (s.has_skip_launcher) {
    t.out += "\n[launcher]\n";
    t.boolean("skip_launcher = ", s.skip_launcher);
  }
  // The loader treats an empty name or URL as absent, so an empty one gets no line, and no header
  // if the other is missing too.
  const bool name = s.has_player_name && !s.player_name.empty();
  const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
  if (name || lobby) {
    t.out += "\n[netplay]\n";
    if (name) t.quoted("player_name = ", s.player_name, "[netplay] player_name");
    if (lobby) t.quoted("lobby_url = ", s.lobby_url, "[netplay] lobby_url");
  }
  if (s.has_bios_path) {
    t.out += "\n[bios]\n";
    t.quoted("path = ", path_text(s.bios_path, folder), "[bios] path");
  }
  if (s.has_disc_path || s.has_disc_selected) {
    t.out += "\n[disc]\n";
    if (s.has_disc_path) t.quoted("path = ", path_text(s.disc_path, folder), "[disc] path");
    if (s.has_disc_selected) t.integer("selected = ", s.disc_selected);
  }
  if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2) {
    t.out += "\n[memcard]\n";
    if (s.has_memcard_dir) t.quoted("dir     = ", path_text(s.memcard_dir, folder), "[memcard] dir");
    if (s.has_card1) t.quoted("card1   = ", path_text(s.card1, folder), "[memcard] card1");
    if (s.has_card2) t.quoted("card2   = ", path_text(s.card2, folder), "[memcard] card2");
    if (s.has_enable1) t.boolean("enable1 = ", s.enable1);
    if (s.has_enable2) t.boolean("enable2 = ", s.enable2);
  }
}

static void write_controller(SettingsText& t, const UserSettings& s) {
  bool any = s.has_deadzone || s.has_multitap || s.has_multitap_analog || s.has_jogcon_force_feedback;
  // A single per-player value is enough to need the table, so all players are checked before the
  // header is written.
  for (int i = 0; i < kUserSettingsPlayers; ++i) any = any || s.has_pad_device[i] || s.has_pad_mode[i] || s.has_pad_deadzone[i];
  if (!any) return;
  t.out += "\n[controller]\n";
  for (int i = 0; i < kUserSettingsPlayers; ++i) {
    if (s.has_pad_device[i]) t.quoted(std::string(kDevKeys[i]) + " = ", s.pad_device[i], "[controller] device");
    // Only the mode key is written, not the loader's analog key. On load the mode text is read
    // second and overrides analog.
    if (s.has_pad_mode[i]) t.quoted(std::string(kModeKeys[i]) + "   = ", pad_mode_to_string(s.pad_mode[i]), "mode");
    // The temporary string lives until the end of the full statement, so the pointer stays valid
    // during the call.
    if (s.has_pad_deadzone[i]) t.integer((std::string(kDzKeys[i]) + " = ").c_str(), s.pad_deadzone[i]);
  }
  if (s.has_multitap) t.boolean("multitap  = ", s.multitap);
  if (s.has_multitap_analog) t.boolean("multitap_analog = ", s.multitap_analog);
  if (s.has_jogcon_force_feedback) t.boolean("jogcon_force_feedback = ", s.jogcon_force_feedback);
  // The shared line fills, on reload, every player without a line of its own. It carries the shared value when
  // the player set one (so it survives the save), else player 1's.
  if (s.has_deadzone)
    t.integer("deadzone  = ", s.deadzone);
  else if (s.has_pad_deadzone[0])
    t.integer("deadzone  = ", s.pad_deadzone[0]);
}

static void write_language_and_timing(SettingsText& t, const UserSettings& s) {
  if (s.has_language) {
    t.out += "\n[localization]\n";
    t.quoted("language = ", s.language, "[localization] language");
  }
  if (s.has_velloq_mode || s.has_velloq_extra_early || s.has_velloq_extra_late) {
    t.out += "\n[velloq_timing]\n";
    if (s.has_velloq_mode) t.quoted("mode = ", s.velloq_mode, "[velloq_timing] mode");
    if (s.has_velloq_extra_early) t.integer("extra_early = ", s.velloq_extra_early);
    if (s.has_velloq_extra_late) t.integer("extra_late = ", s.velloq_extra_late);
  }
}

bool format_user_settings(const UserSettings& s, const fs::path& folder, std::string& out, std::string* err) {
  SettingsText t;
  t.out =
      "# tovrik user settings - written by the launcher. Safe to hand-edit.\n"
      "# Overrides the bundled game.toml; the command line overrides this file.\n\n";
  write_video(t, s);
  write_audio(t, s);
  write_hotkeys(t, s);
  write_files(t, s, folder);
  write_controller(t, s);
  write_language_and_timing(t, s);
  // Checked once, after all sections have run. On failure the caller's out is left unchanged.
  if (!t.error.empty()) {
    if (err) *err = "settings not saved: " + t.error;
    return false;
  }
  out = std::move(t.out);
  return true;
}

bool save_user_settings(const fs::path& path, const UserSettings& s, std::string* err) {
  std::error_code ec;
  // The parent folder is the base for stored paths, and a bare file name has none until it is made
  // absolute. ec stays clear when the path is already absolute.
  const fs::path abs = host_path_is_absolute(path) ? path : fs::absolute(path, ec);
  if (ec) {
    if (err) *err = "cannot resolve " + plat_path_to_utf8(path) + ": " + ec.message();
    return false;
  }
  std::string text;
  // The text is built before the disk is touched, so an invalid value creates no folder and leaves
  // the old file in place.
  if (!format_user_settings(s, abs.parent_path(), text, err)) return false;
  // A folder that cannot be created shows up as the failure to create the temporary file beside the target.
  if (abs.has_parent_path()) fs::create_directories(abs.parent_path(), ec);
  return plat_atomic_replace(abs, text, err);
}

}  // namespace TovrikV4
