// Compiled into every program that links the mod runtime (tovrik_attach_at_start): the machine reaches the plugins
// from before main.
#include "mods/mod_hooks.h"

namespace {
[[maybe_unused]] const bool s_attached = (mod_runtime_attach(), true);
}  // namespace
