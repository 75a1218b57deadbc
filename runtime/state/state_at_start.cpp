// Compiled into every program that links the state library (tovrik_attach_at_start): the machine reaches
// savestates, rewind, the self-check and the netplay session from before main.
#include "state/state_attach.h"

namespace {
[[maybe_unused]] const bool s_attached = (state_attach(), true);
}  // namespace
