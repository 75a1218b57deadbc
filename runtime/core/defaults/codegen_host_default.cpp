// Stand-in for the code-generation host's launcher wiring until it lands (the host itself, with its start-up
// self-check, is runtime/overlay/codegen_host): setup reports failure and a relaunch request ends the program instead
// of pretending it restarted. Main thread.
#include <cstdio>
#include <cstdlib>

#include "core/defaults/tovrik_default.h"

extern "C" {
struct RecompLauncherCGameInfo;
struct CodegenHostConfig;

TOVRIK_DEFAULT int tovrik_codegen_host_apply(const RecompLauncherCGameInfo*, const CodegenHostConfig*) { return 0; }
TOVRIK_DEFAULT void tovrik_codegen_host_relaunch_or_exit(const char* argument) {
    std::fprintf(stderr, "tovrik: cannot relaunch (%s): the code-generation host is not part of this build\n",
                 argument ? argument : "");
    std::exit(1);
}
}
