/* Whole-word access to the progress counters the freeze watchdog samples from its own thread while the emulation
 * thread advances them (the guest clock, the frame counter, the exception and bail counters, the current function).
 * Each counter has one writing thread, so a relaxed load plus a relaxed store is enough: no locked instruction (on
 * x86-64 these are the plain moves an increment compiles to), yet no torn word and no data race for the sampler.
 * The writing thread may keep reading its counters plainly; only its stores and other threads' loads go through
 * these. Compiles as C; GCC and Clang builtins on ordinary integer objects. */
#ifndef TOVRIK_PSX_RELAXED_H
#define TOVRIK_PSX_RELAXED_H

#if defined(__TINYC__)
/* The tiny C compiler that may build a BIOS module has no atomic builtins: an aligned volatile word access is the
 * same single move, and that code is never under the race detector. */
#define PSX_RELAXED_LOAD(var) (*(volatile __typeof__(var)*)&(var))
#define PSX_RELAXED_STORE(var, value) ((void)(*(volatile __typeof__(var)*)&(var) = (value)))
#else
#define PSX_RELAXED_LOAD(var) __atomic_load_n(&(var), __ATOMIC_RELAXED)
#define PSX_RELAXED_STORE(var, value) __atomic_store_n(&(var), (value), __ATOMIC_RELAXED)
#endif
/* Single writer only: the load and the store are two accesses, not one read-modify-write. */
#define PSX_RELAXED_ADD(var, n) PSX_RELAXED_STORE(var, PSX_RELAXED_LOAD(var) + (n))

/* A function that peeks, from another thread, at state the emulation thread owns and writes plainly (device
 * registers, guest RAM, the CPU registers) for diagnostics that accept a stale or mixed view. Making every guest
 * store atomic is not an option, so these reads are kept out of ThreadSanitizer's view instead; counters go
 * through the relaxed forms above. */
#if defined(__GNUC__) || defined(__clang__)
#define PSX_DIAG_PEEK __attribute__((noinline, no_sanitize("thread")))
#else
#define PSX_DIAG_PEEK
#endif

#endif
