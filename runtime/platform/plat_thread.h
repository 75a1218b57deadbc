// Host threads: named threads, and the running stack's bounds for the interpreter's host-stack guard.
// A fiber layer reports the running fiber's stack through plat_set_stack_provider.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct PlatThread;

// Starts `fn(arg)` on a new thread named `name` (at most 15 characters are kept). Null on failure with `err`.
PlatThread* plat_thread_start(const char* name, void (*fn)(void*), void* arg, std::string* err);
// Waits for the thread to end and frees the handle.
void plat_thread_join(PlatThread* t);
// Names the calling thread.
void plat_thread_set_name(const char* name);
// Lowers the calling thread below normal priority (nice 10), for background work that must not compete with
// emulation and rendering. Only this thread changes; one that is already nicer keeps its value, and a refusal is
// ignored.
void plat_thread_set_below_normal_priority();

// The stack the calling code runs on: `base` is its highest address (stacks grow down), `size_bytes` its usable size.
struct PlatStackInfo {
  uintptr_t base = 0;
  size_t size_bytes = 0;
};

// Fills `out` for the calling thread, or from the stack provider when one is set on this thread.
bool plat_stack_current(PlatStackInfo* out);
// Bytes of the current stack in use below its base at the point of the call; 0 when unknown.
size_t plat_stack_depth();

// A provider reports the running fiber's stack in place of the thread's. Per thread; null restores the thread's.
using PlatStackProvider = bool (*)(PlatStackInfo* out);
void plat_set_stack_provider(PlatStackProvider provider);
