// Compiled into every program that links the title's features (tovrik_attach_at_start): the dispatcher and the GPU
// reach text translation from before main.
#include "title/text_xlate.h"

namespace {
[[maybe_unused]] const bool s_attached = (title_attach(), true);
}  // namespace
