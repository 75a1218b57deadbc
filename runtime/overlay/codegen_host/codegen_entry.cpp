// Start-up entry of the code-generation host that the generated game module forwards to: answers the setup
// self-check (`--setup-selfcheck`) with its JSON report and ends the process; otherwise returns at once.
// Main thread, first thing at start-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "overlay/codegen_host/codegen_host.h"

extern "C" void tovrik_codegen_host_forward_if_built(const CodegenHostConfig* cfg, int argc, char** argv) {
  bool asked = false;
  for (int i = 1; i < argc && !asked; ++i) asked = argv[i] && std::strcmp(argv[i], "--setup-selfcheck") == 0;
  if (!asked) return;
  std::exit(codegen_host::host_setup_selfcheck(cfg, stdout));
}
