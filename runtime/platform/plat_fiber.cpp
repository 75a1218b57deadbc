// Host fibers on POSIX: ucontext (makecontext/swapcontext) on mmap'd stacks with a guard page, plus the
// AddressSanitizer fiber annotations so the sanitizer follows stack switches. Called by the legacy guest scheduler
// on the guest thread; all state is per host thread.
#include "platform/plat_fiber.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "platform/plat_thread.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLAT_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAT_FIBER_ASAN 1
#endif
#endif

#ifdef PLAT_FIBER_ASAN
extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old, size_t* size_old);
}
#endif

struct PsxFiber {
  ucontext_t uc;
  void (*entry)(void*);
  void* param;
  void* map;          // whole mapping, guard page first; null for the main fiber
  size_t map_bytes;
  void* stack_low;    // lowest usable byte (just above the guard page); for the main fiber learnt from ASan
  size_t stack_bytes;
  void* asan_fake_stack;
};

static thread_local PsxFiber* s_main = nullptr;
static thread_local PsxFiber* s_current = nullptr;

static size_t page_bytes() {
  long p = sysconf(_SC_PAGESIZE);
  return p > 0 ? size_t(p) : 4096;
}

// The interpreter's host-stack guard asks the platform layer for the running stack; on a created fiber that is
// the fiber's mapping, not the thread's.
static bool fiber_stack_provider(PlatStackInfo* out) {
  PsxFiber* f = s_current;
  if (!f || !f->map) return false;
  out->base = reinterpret_cast<uintptr_t>(f->stack_low) + f->stack_bytes;
  out->size_bytes = f->stack_bytes;
  return true;
}

static void note_running(PsxFiber* f) {
  s_current = f;
  plat_set_stack_provider(f->map ? fiber_stack_provider : nullptr);
}

static void fiber_finish_switch(PsxFiber* self, PsxFiber* from) {
#ifdef PLAT_FIBER_ASAN
  const void* old_bottom = nullptr;
  size_t old_size = 0;
  __sanitizer_finish_switch_fiber(self->asan_fake_stack, &old_bottom, &old_size);
  // The main fiber's bounds are only known once we have left it.
  if (from && !from->map && !from->stack_low) {
    from->stack_low = const_cast<void*>(old_bottom);
    from->stack_bytes = old_size;
  }
#else
  (void)self;
  (void)from;
#endif
}

static PsxFiber* s_switch_from = nullptr;  // the fiber that started the switch now landing (thread-confined)

static void fiber_trampoline(unsigned hi, unsigned lo) {
  auto* self = reinterpret_cast<PsxFiber*>((uintptr_t(hi) << 32) | uintptr_t(lo));
  fiber_finish_switch(self, s_switch_from);
  note_running(self);
  self->entry(self->param);
  std::fprintf(stderr, "FATAL: host fiber entry returned\n");
  std::abort();
}

PsxFiber* psx_fiber_convert_thread() {
  if (s_current) return s_current;
  auto* f = new (std::nothrow) PsxFiber{};
  if (!f) return nullptr;
  s_main = f;
  note_running(f);
  return f;
}

PsxFiber* psx_fiber_current() { return s_current; }

PsxFiber* psx_fiber_create(size_t stack_bytes, void (*entry)(void*), void* param) {
  if (!s_current || !entry) return nullptr;
  size_t page = page_bytes();
  if (stack_bytes < 65536) stack_bytes = 65536;
  if (stack_bytes > (size_t(1) << 40)) return nullptr;
  stack_bytes = (stack_bytes + page - 1) / page * page;
  auto* f = new (std::nothrow) PsxFiber{};
  if (!f) return nullptr;
  f->map_bytes = stack_bytes + page;
  void* m = mmap(nullptr, f->map_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) {
    delete f;
    return nullptr;
  }
  // Stacks grow down: an overflow runs into the guard page and faults instead of corrupting the next mapping.
  if (mprotect(m, page, PROT_NONE) != 0) {
    munmap(m, f->map_bytes);
    delete f;
    return nullptr;
  }
  f->map = m;
  f->stack_low = static_cast<char*>(m) + page;
  f->stack_bytes = stack_bytes;
  f->entry = entry;
  f->param = param;
  if (getcontext(&f->uc) != 0) {
    munmap(m, f->map_bytes);
    delete f;
    return nullptr;
  }
  f->uc.uc_stack.ss_sp = f->stack_low;
  f->uc.uc_stack.ss_size = f->stack_bytes;
  f->uc.uc_link = nullptr;
  uintptr_t p = reinterpret_cast<uintptr_t>(f);
  makecontext(&f->uc, reinterpret_cast<void (*)()>(fiber_trampoline), 2, unsigned(p >> 32), unsigned(p & 0xFFFFFFFFu));
  return f;
}

void psx_fiber_switch(PsxFiber* fiber) {
  PsxFiber* from = s_current;
  if (!fiber || !from || fiber == from) return;
  s_switch_from = from;
#ifdef PLAT_FIBER_ASAN
  __sanitizer_start_switch_fiber(&from->asan_fake_stack, fiber->stack_low, fiber->stack_bytes);
#endif
  swapcontext(&from->uc, &fiber->uc);
  // Back on `from`: some fiber switched here.
  fiber_finish_switch(from, s_switch_from);
  note_running(from);
}

void psx_fiber_destroy(PsxFiber* fiber) {
  if (!fiber || fiber == s_current || !fiber->map) return;
  munmap(fiber->map, fiber->map_bytes);
  delete fiber;
}

bool psx_fiber_stack(const PsxFiber* fiber, void** low, size_t* size_bytes) {
  if (!fiber || !fiber->map) return false;
  if (low) *low = fiber->stack_low;
  if (size_bytes) *size_bytes = fiber->stack_bytes;
  return true;
}

size_t psx_fiber_stack_kb_from_text(const char* text) {
  if (!text || !*text) return 1024;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (end == text) return 1024;
  if (v <= 256) return 256;  // out-of-range text saturates and lands in one of these two caps
  if (v > 1048576) return 1048576;
  return size_t(v);
}
