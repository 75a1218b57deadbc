// The host-span recorder: timed host work (disc reads, overlay capture and loading, compiler runs) reported by the
// libraries below diagnostics, which fills the table in when it starts (debug_attach). While a member is null no
// recorder listens: a span begins at 0 and ends unrecorded. Any thread; the table is written once, before the
// threads that report start.
#pragma once
#include <cstdint>

struct PlatSpanHooks {
  // Host microseconds at the start of a span.
  uint64_t (*begin)(void);
  // The span of `kind` since `begin`, with its argument.
  void (*end)(int32_t kind, uint64_t begin, int32_t argument);
};
extern PlatSpanHooks g_plat_span_hooks;
