// The title's own state digest folded into the netplay state digest while a profiled session runs. An object of its
// own, so a program that supplies the digest itself (a savestate test) links without this one. Guest thread while a
// session runs; the profile never changes once registered.
#include "mods/psx_mod_plugin.h"

extern "C" {

int psx_mod_netplay_has_state_digest(void) {
  const PSXModNetplayProfile* p = psx_mod_netplay_profile();
  return psx_mod_netplay_is_active() && p && p->state_digest;
}

uint32_t psx_mod_netplay_state_digest(void) {
  return psx_mod_netplay_has_state_digest() ? psx_mod_netplay_profile()->state_digest() : 0;
}

}  // extern "C"
