// Compiled into every program that links the host front end (tovrik_attach_at_start): the floors below reach the
// front end from before main.
#include "host/host_startup.h"

namespace {
[[maybe_unused]] const bool s_attached = (host_attach(), true);
}  // namespace
