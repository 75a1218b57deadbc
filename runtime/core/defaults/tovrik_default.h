// Marks a stand-in for a neighbour subsystem that is not built yet: a weak definition, so the neighbour's real one
// replaces it at link time without touching the stand-in.
#pragma once

#define TOVRIK_DEFAULT __attribute__((weak))
