// Compiled into every program that links the renderer's group (tovrik::renderer): the GPU, the core and savestates
// reach the OpenGL renderer, presentation and the HD texture packs from before main.
#include "present/present_hooks.h"

namespace {
[[maybe_unused]] const bool s_attached = (renderer_attach(), true);
}  // namespace
