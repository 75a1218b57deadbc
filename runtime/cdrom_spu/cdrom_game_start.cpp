// The game-start mark's call into the CD-ROM controller: from here on the drive runs at the player's chosen speed
// (the BIOS boots at real speed). Called by the CPU execution layer when the title's own code first runs. Guest
// thread. A file of its own, so that a program that brings its own game-start hook links without this one.
#include "cdrom_spu/cdrom_internal.h"
#include "core/psx_devices.h"

extern "C" void cdrom_notify_game_started(void) {
    g_disc_speed_divisor = g_game_divisor;
    psx_devices_event_stale(PSX_DEV_EV_CDROM);  // whether a read waits for a slow guest may change
}
