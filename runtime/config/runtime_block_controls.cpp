// The runtime block's [launcher], [audio] and [controller] tables: the launcher's look, the host audio buffer,
// pad modes and devices, dead zones, multitap, the one-button shortcut and JogCon force feedback.
// Called by parse_runtime_block on the main thread.
#include "config/config_helpers.h"
#include "config/config_read.h"
#include "config/runtime_block_read.h"

#include <stdexcept>

namespace TovrikV4 {

// Fills the launcher, audio and pad members from three optional tables, each skipped whole when it
// is missing. Enumerated words pass through a local integer before they become bools. Pad modes
// are built in layers, with a shared default written to both players and then overwritten by a
// player's own key, so the order of reads in the controller table is part of its meaning. The
// shortcut and its button are accepted only as a pair.
static void read_launcher(const toml::value& root, RuntimeConfig& rc) {
  const toml::value* l = rb_section(root, "launcher");
  if (!l) return;
  rb_bool(*l, "quick_controls", rc.quick_controls);
  int32_t word = 0;
  if (cfg_has(*l, "layout")) {
    rb_enum(*l, "layout", {{"tabs", 1}, {"classic", 0}}, "[launcher] layout must be \"classic\" or \"tabs\": {}", word);
    rc.launcher_layout_tabs = word == 1;
  }
  // The presence test matters because `word` may still hold the layout's code; without it, layout
  // = "tabs" and no window key would set the maximized flag.
  if (cfg_has(*l, "window")) {
    rb_enum(*l, "window", {{"maximized", 1}, {"saved", 0}}, "[launcher] window must be \"saved\" or \"maximized\": {}",
            word);
    rc.launcher_window_maximized = word == 1;
  }
}

static void read_audio(const toml::value& root, RuntimeConfig& rc) {
  const toml::value* a = rb_section(root, "audio");
  if (!a) return;
  rb_unsigned_member(*a, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}", rc.audio_buffer_ms);
  rb_bool(*a, "spu_hq", rc.spu_hq);
}

// A pad-mode bool: true is analog, false digital.
static void read_analog_bool(const toml::value& c, const char* key, int32_t& mode, RuntimeConfig& rc) {
  if (!cfg_has(c, key)) return;
  mode = cfg_bool(c, key, true) ? kPadModeAnalog : kPadModeDigital;
  rc.has_pad_modes = true;
}

// A pad-mode text; "hybrid" throws, unknown words read as analog.
static void read_mode_text(const toml::value& c, const char* key, int32_t& mode, RuntimeConfig& rc) {
  if (!cfg_has(c, key)) return;
  mode = pad_mode_from_string(cfg_string(c, key), kPadModeAnalog);
  rc.has_pad_modes = true;
}

static void read_controller(const toml::value& root, RuntimeConfig& rc) {
  const toml::value* cp = rb_section(root, "controller");
  if (!cp) return;
  const toml::value& c = *cp;
  // Later keys overwrite earlier ones: a shared default first, then each player's own.
  if (cfg_has(c, "default_analog")) {
    // A local takes the shared value so that one read can set both players; the guard above keeps
    // this 0 from being stored when the key is absent.
    int32_t mode = 0;
    read_analog_bool(c, "default_analog", mode, rc);
    rc.p1_pad_mode = rc.p2_pad_mode = mode;
  }
  read_analog_bool(c, "p1_analog", rc.p1_pad_mode, rc);
  read_analog_bool(c, "p2_analog", rc.p2_pad_mode, rc);
  // The mode texts form a second layer over the bools: default_mode overwrites both players even
  // where p1_analog or p2_analog was given, and only p1_mode and p2_mode come later.
  if (cfg_has(c, "default_mode")) {
    int32_t mode = 0;
    read_mode_text(c, "default_mode", mode, rc);
    rc.p1_pad_mode = rc.p2_pad_mode = mode;
  }
  read_mode_text(c, "p1_mode", rc.p1_pad_mode, rc);
  read_mode_text(c, "p2_mode", rc.p2_pad_mode, rc);
  rb_string(c, "p1_device", rc.p1_device);
  // The flag follows the text, not the key's presence, so p1_device = "" counts as no device
  // chosen.
  rc.has_p1_device = !rc.p1_device.empty();
  rb_string(c, "p2_device", rc.p2_device);
  rc.has_p2_device = !rc.p2_device.empty();
  rb_bool(c, "lock_mode", rc.lock_mode);
  rb_bool(c, "lock_device", rc.lock_device);
  rb_unsigned_member(c, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}", rc.deadzone,
                     &rc.has_deadzone);
  rb_unsigned_member(c, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}", rc.multitap_port,
                     &rc.has_multitap_port);
  rb_bool(c, "multitap", rc.multitap, &rc.has_multitap);
  rb_bool(c, "multitap_analog", rc.multitap_analog, &rc.has_multitap_analog);
  rb_bool(c, "legacy_pad_config", rc.legacy_pad_config);
  if (cfg_has(c, "direct_shortcut")) {
    const std::string word = cfg_string(c, "direct_shortcut");
    if (word != "rewind" && word != "save_state_menu" && word != "fast_forward" && word != "fast_forward_toggle")
      rb_fail("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, "
              "got '{}'",
              word);
    // Both halves are checked before either member is written. A direct_shortcut_button without
    // direct_shortcut is never looked at, because it is read only inside this block.
    if (!cfg_has(c, "direct_shortcut_button"))
      throw std::runtime_error("[controller] direct_shortcut needs direct_shortcut_button");
    rc.direct_shortcut = word;
    rc.direct_shortcut_button = cfg_string(c, "direct_shortcut_button");
  }
  rb_bool(c, "experimental_jogcon_force_feedback", rc.jogcon_force_feedback);
  rb_bool(c, "experimental_jogcon_force_feedback_invert", rc.jogcon_force_feedback_invert);
  rb_unsigned_member(c, "anti_deadzone", 0, 32767, "[controller] anti_deadzone out of range (0..32767): {}",
                     rc.anti_deadzone, &rc.has_anti_deadzone);
}

// The three tables write separate members, so their order decides only which bad value is reported
// first.
void rb_read_launcher_audio_controller(const toml::value& root, RuntimeConfig& rc) {
  read_launcher(root, rc);
  read_audio(root, rc);
  read_controller(root, rc);
}

}  // namespace TovrikV4
