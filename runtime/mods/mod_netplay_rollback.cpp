// Whether netplay may run in rollback mode: always without a title profile, else as the profile says. An object of
// its own, so a program that answers the question itself (a netplay test) links without this one. Main thread.
#include "mods/psx_mod_plugin.h"

extern "C" int psx_mod_netplay_rollback_supported(void) {
  const PSXModNetplayProfile* p = psx_mod_netplay_profile();
  return !p || p->rollback_supported != 0;
}
