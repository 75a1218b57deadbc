// Compiled into every program that links the overlay pipeline (tovrik_attach_at_start): the machine reaches the
// capture, the shard loader and the comparison from before main.
#include "overlay/overlay_api.h"

namespace {
[[maybe_unused]] const bool s_attached = (overlay_attach(), true);
}  // namespace
