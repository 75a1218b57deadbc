// Host fibers: cooperative stacks on one host thread, used by the legacy guest scheduler (one fiber per guest
// thread). POSIX form: ucontext switches on mmap'd stacks with a PROT_NONE guard page below each stack, with the
// AddressSanitizer fiber annotations on every switch. Per host thread; a fiber runs only on the thread that made it.
#pragma once
#include <cstddef>

struct PsxFiber;

// Turns the calling thread into a fiber (its "main fiber") and returns it; returns the current fiber when the thread
// already is one. Null only when the record cannot be allocated.
PsxFiber* psx_fiber_convert_thread();
// The running fiber, or null before psx_fiber_convert_thread.
PsxFiber* psx_fiber_current();
// A new fiber that will run `entry(param)` on a stack of `stack_bytes` (rounded up to whole pages, at least 64 KiB)
// once switched to. Null when the thread is not a fiber yet or the stack cannot be mapped. `entry` must never
// return: a fiber ends by switching away and being destroyed from another fiber (a return stops the process).
PsxFiber* psx_fiber_create(size_t stack_bytes, void (*entry)(void* param), void* param);
// Saves the running fiber and continues `fiber` where it last switched away (or at its entry). Switching to the
// running fiber or to null does nothing. Returns when some fiber switches back to the caller.
void psx_fiber_switch(PsxFiber* fiber);
// Frees a fiber made by psx_fiber_create and its stack. Null, the main fiber and the running fiber are ignored.
void psx_fiber_destroy(PsxFiber* fiber);
// The usable stack of a made fiber: its lowest usable byte (the guard page lies just below) and its size.
// False for the main fiber and null.
bool psx_fiber_stack(const PsxFiber* fiber, void** low, size_t* size_bytes);

// Stack size of a guest thread fiber in KiB from the text of PSX_FIBER_STACK_KB: 1024 when null, empty or not a
// number; values up to 256 give 256; values above 1048576 (1 GiB) give 1048576.
size_t psx_fiber_stack_kb_from_text(const char* text);
