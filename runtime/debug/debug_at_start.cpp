// Compiled into every program that links the debug library (tovrik_attach_at_start): the floors below report to the
// debug library's rings and run report from before main.
#include "debug/debug_server.h"

namespace {
[[maybe_unused]] const bool s_attached = (debug_attach(), true);
}  // namespace
