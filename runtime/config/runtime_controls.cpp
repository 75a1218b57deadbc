// The [launcher], [audio] and [controller] tables of the game.toml runtime block: the launcher's look, the host
// audio buffer, pad modes and devices, dead zones, multitap and the one-button shortcut.
// Called by parse_runtime_block on the main thread.
#include "config/config_helpers.h"
#include "config/config_read.h"
#include "config/runtime_sections.h"

namespace TovrikV4 {

// Turns the launcher, audio and controller tables into RuntimeConfig members, one reader per
// table, each writing its own group of members. The defaults already in `rc` act as the fallback,
// so an absent key changes nothing and a partly filled table is fine. A refused value throws at
// once, and keys read before it have by then been stored. In the controller reader the order of
// the pad-mode calls decides which key wins.
void read_runtime_launcher(const toml::value& t, RuntimeConfig& rc) {
  rc.quick_controls = cfg_bool(t, "quick_controls", rc.quick_controls);
  // The test is on the optional, not on the number inside it: "classic" yields an engaged 0 and so
  // stores false explicitly, while an absent key skips the assignment.
  if (auto v = rt_enum(t, "layout", {{"tabs", 1}, {"classic", 0}}, "[launcher] layout must be \"classic\" or \"tabs\": {}"))
    rc.launcher_layout_tabs = *v != 0;
  if (auto v = rt_enum(t, "window", {{"maximized", 1}, {"saved", 0}},
                       "[launcher] window must be \"saved\" or \"maximized\": {}"))
    rc.launcher_window_maximized = *v != 0;
}

void read_runtime_audio(const toml::value& t, RuntimeConfig& rc) {
  if (auto v = rt_uint_in(t, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}"))
    rc.audio_buffer_ms = static_cast<uint32_t>(*v);
  rc.spu_hq = cfg_bool(t, "spu_hq", rc.spu_hq);
}

void read_runtime_controller(const toml::value& t, RuntimeConfig& rc) {
  // Each later key overwrites what an earlier one set.
  auto analog_flag = [&](const char* key, bool p1, bool p2) {
    // Returning before the flag is set keeps `has_pad_modes` false when no pad key is present. A
    // key written as false still counts as given and selects digital.
    if (!cfg_has(t, key)) return;
    const int mode = cfg_bool(t, key, true) ? kPadModeAnalog : kPadModeDigital;
    if (p1) rc.p1_pad_mode = mode;
    if (p2) rc.p2_pad_mode = mode;
    rc.has_pad_modes = true;
  };
  auto mode_text = [&](const char* key, bool p1, bool p2) {
    if (!cfg_has(t, key)) return;
    const int mode = pad_mode_from_string(cfg_require_string(t, key), kPadModeAnalog);
    if (p1) rc.p1_pad_mode = mode;
    if (p2) rc.p2_pad_mode = mode;
    rc.has_pad_modes = true;
  };
  // Order is the precedence: the pair of defaults comes before the per-port keys, and the text
  // keys come after the boolean ones. With default_analog = false and p1_analog = true, both ports
  // become digital, then port 1 returns to analog. A default_mode key would then overwrite both
  // again.
  analog_flag("default_analog", true, true);
  analog_flag("p1_analog", true, false);
  analog_flag("p2_analog", false, true);
  mode_text("default_mode", true, true);
  mode_text("p1_mode", true, false);
  mode_text("p2_mode", false, true);
  rc.p1_device = cfg_string(t, "p1_device", rc.p1_device);
  // Presence is judged by content rather than by the key, so an empty device string counts as not
  // given.
  rc.has_p1_device = !rc.p1_device.empty();
  rc.p2_device = cfg_string(t, "p2_device", rc.p2_device);
  rc.has_p2_device = !rc.p2_device.empty();
  rc.lock_mode = cfg_bool(t, "lock_mode", rc.lock_mode);
  rc.lock_device = cfg_bool(t, "lock_device", rc.lock_device);
  // An explicit 0 still sets `has_deadzone`, which keeps "no dead zone" distinct from "not
  // configured".
  if (auto v = rt_uint_in(t, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}")) {
    rc.deadzone = static_cast<uint32_t>(*v);
    rc.has_deadzone = true;
  }
  if (cfg_has(t, "multitap_port")) {
    const int64_t port = cfg_require_int(t, "multitap_port");
    // Compared as a 64-bit value before the narrowing cast, so a huge number cannot wrap round to
    // 1 or 2.
    if (port != 1 && port != 2) throw std::runtime_error(fmt::format("[controller] multitap_port must be 1 or 2, got {}", port));
    rc.multitap_port = static_cast<uint32_t>(port);
    rc.has_multitap_port = true;
  }
  if ((rc.has_multitap = cfg_has(t, "multitap"))) rc.multitap = cfg_bool(t, "multitap", true);
  if ((rc.has_multitap_analog = cfg_has(t, "multitap_analog"))) rc.multitap_analog = cfg_bool(t, "multitap_analog", true);
  rc.legacy_pad_config = cfg_bool(t, "legacy_pad_config", rc.legacy_pad_config);
  if (cfg_has(t, "direct_shortcut")) {
    const std::string word = cfg_require_string(t, "direct_shortcut");
    if (word != "rewind" && word != "save_state_menu" && word != "fast_forward" && word != "fast_forward_toggle")
      throw std::runtime_error(fmt::format(
          "[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got '{}'",
          word));
    // The shortcut and its button are accepted only as a pair. A button without a shortcut is
    // never read, because this whole block is skipped.
    if (!cfg_has(t, "direct_shortcut_button"))
      throw std::runtime_error("[controller] direct_shortcut needs direct_shortcut_button");
    rc.direct_shortcut = word;
    rc.direct_shortcut_button = cfg_require_string(t, "direct_shortcut_button");
  }
  rc.jogcon_force_feedback = cfg_bool(t, "experimental_jogcon_force_feedback", rc.jogcon_force_feedback);
  rc.jogcon_force_feedback_invert =
      cfg_bool(t, "experimental_jogcon_force_feedback_invert", rc.jogcon_force_feedback_invert);
  if (auto v = rt_uint_in(t, "anti_deadzone", 0, 32767, "[controller] anti_deadzone out of range (0..32767): {}")) {
    rc.anti_deadzone = static_cast<uint32_t>(*v);
    rc.has_anti_deadzone = true;
  }
}

}  // namespace TovrikV4
