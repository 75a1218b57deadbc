// Whether netplay may run in rollback mode: always without a title profile, else as the profile says. The machine
// asks it through its mod table (mod_runtime_attach). Main thread.
#include "mods/psx_mod_plugin.h"

extern "C" int psx_mod_netplay_rollback_supported(void) {
  const PSXModNetplayProfile* p = psx_mod_netplay_profile();
  return !p || p->rollback_supported != 0;
}
