// The host-span recorder as the libraries below diagnostics call it, by the names diagnostics gives its functions,
// through the table it fills in (platform/plat_span.h); without a recorder a span begins at 0 and ends unrecorded.
// Included only by sources below diagnostics, which defines these names for real. Any thread.
#pragma once
#include <cstdint>

#include "platform/plat_span.h"

// Host microseconds at the start of a span.
static inline uint64_t host_span_begin(void) { return g_plat_span_hooks.begin ? g_plat_span_hooks.begin() : 0; }
// The span of `kind` since `begin`, with its argument.
static inline void host_span_end(int32_t kind, uint64_t begin, int32_t argument) {
  if (g_plat_span_hooks.end) g_plat_span_hooks.end(kind, begin, argument);
}
