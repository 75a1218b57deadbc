/* A plugin that applies its options live, as a plugin author writes one: "test.live" registers an activation
 * callback and an option-changed callback from its static constructor; the callback accepts every change, and
 * records what it was given and what psx_mod_current_option_value reads meanwhile. Main thread. */
#include <stdio.h>
#include <string.h>

#include "mods/psx_mod_plugin.h"

char live_plugin_option[64], live_plugin_value[64], live_plugin_current[64];
int live_plugin_calls, live_plugin_activations;

static void on_activation(void) { ++live_plugin_activations; }

static int on_option_changed(const char* option, const char* value) {
  ++live_plugin_calls;
  snprintf(live_plugin_option, sizeof live_plugin_option, "%s", option);
  snprintf(live_plugin_value, sizeof live_plugin_value, "%s", value);
  if (!psx_mod_current_option_value(option, live_plugin_current, (int32_t)sizeof live_plugin_current))
    strcpy(live_plugin_current, "(none)");
  return 1;
}

__attribute__((constructor)) static void live_plugin_register(void) {
  psx_mod_register_activation_plugin("test.live", on_activation);
  psx_mod_register_option_changed_plugin("test.live", on_option_changed);
}
