// STAND-INS for the services of host_neighbours.h while their subsystems are not built: weak, so each owner's
// real definition replaces its stand-in without touching this file (the owner then deletes it here). Each says
// what is true without its subsystem: no renderer switch takes the value, no option store arms anything. Main
// thread.
#include <cstdio>
#include <cstring>

#include "core/defaults/tovrik_default.h"
#include "host/host_neighbours.h"

extern "C" {
// Without generated code there is no product build to forward to.
TOVRIK_DEFAULT void psx_game_codegen_forward_if_built(int, char**) {}
// Without a title's generated glue the launcher offers no code-generation action, and no rebuilt program can be
// started.
TOVRIK_DEFAULT int psx_game_codegen_setup_apply(RecompLauncherCGameInfo*) { return 0; }
TOVRIK_DEFAULT void psx_game_codegen_relaunch_or_exit(const char*) {}

}

