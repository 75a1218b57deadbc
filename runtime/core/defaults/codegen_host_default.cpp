// Stand-in for the code-generation host until runtime/overlay provides it: there is no launcher pipeline that can
// regenerate or rebuild the title, so setup reports failure, nothing is forwarded, and a relaunch request ends the
// program instead of pretending it restarted. Main thread.
#include <cstdio>
#include <cstdlib>

#include "core/defaults/tovrik_default.h"

extern "C" {
struct RecompLauncherCGameInfo;
struct CodegenHostConfig;

TOVRIK_DEFAULT int tovrik_codegen_host_apply(const RecompLauncherCGameInfo*, const CodegenHostConfig*) { return 0; }
TOVRIK_DEFAULT void tovrik_codegen_host_forward_if_built(const CodegenHostConfig*, int, char**) {}
TOVRIK_DEFAULT void tovrik_codegen_host_relaunch_or_exit(const char* argument) {
    std::fprintf(stderr, "tovrik: cannot relaunch (%s): the code-generation host is not part of this build\n",
                 argument ? argument : "");
    std::exit(1);
}
}
