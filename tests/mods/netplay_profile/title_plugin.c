/* A title's own plugin as its author writes one: C, the plugin header only, registering its netplay profile and
 * its simulation plugin from a static constructor before main. It counts its activations; "etitle.extra" is a second
 * plugin a mod package may name, which the title's netplay plan must leave inactive. */
#include "mods/psx_mod_plugin.h"

int etitle_sim_activations, etitle_extra_activations;

static void on_sim_activation(void) { ++etitle_sim_activations; }
static void on_extra_activation(void) { ++etitle_extra_activations; }

static const PSXModNetplayProfile profile = {
    .simulation_plugin = "etitle.sim",
    .version = "etitle-1",
    .rollback_supported = 1,
    .savestates_supported = 1,
};

int etitle_registered;

__attribute__((constructor)) static void register_title(void) {
  etitle_registered = psx_mod_register_activation_plugin("etitle.sim", on_sim_activation) +
                      psx_mod_register_activation_plugin("etitle.extra", on_extra_activation) +
                      psx_mod_register_netplay_profile(&profile);
}
