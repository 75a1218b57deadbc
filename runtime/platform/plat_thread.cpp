// pthreads behind the platform layer; the thread's stack bounds come from pthread_getattr_np and are cached per
// thread, because the interpreter asks for the depth often.
#include "platform/plat_thread.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

struct PlatThread {
  pthread_t tid;
  void (*fn)(void*);
  void* arg;
  char name[16];
};

static thread_local PlatStackProvider s_provider = nullptr;
static thread_local PlatStackInfo s_thread_stack;
static thread_local bool s_thread_stack_known = false;

static void* thread_entry(void* p) {
  auto* t = static_cast<PlatThread*>(p);
  plat_thread_set_name(t->name);
  t->fn(t->arg);
  return nullptr;
}

PlatThread* plat_thread_start(const char* name, void (*fn)(void*), void* arg, std::string* err) {
  auto* t = new PlatThread{};
  t->fn = fn;
  t->arg = arg;
  std::strncpy(t->name, name ? name : "", sizeof t->name - 1);
  int rc = pthread_create(&t->tid, nullptr, thread_entry, t);
  if (rc != 0) {
    if (err) *err = std::string("cannot start thread ") + t->name + ": " + std::strerror(rc);
    delete t;
    return nullptr;
  }
  return t;
}

void plat_thread_join(PlatThread* t) {
  if (!t) return;
  pthread_join(t->tid, nullptr);
  delete t;
}

void plat_thread_set_below_normal_priority() {
  // On Linux a nice value belongs to the thread named by its id, so this leaves the rest of the process alone. A
  // thread that is already nicer (a program started with nice 15) stays so: below normal never means above the
  // rest of the program, even where the privilege to raise it is there.
  const id_t tid = (id_t)gettid();
  errno = 0;
  int current = getpriority(PRIO_PROCESS, tid);
  if (errno == 0 && current >= 10) return;
  (void)setpriority(PRIO_PROCESS, tid, 10);
}

void plat_thread_set_name(const char* name) {
  char buf[16] = {};
  std::strncpy(buf, name ? name : "", sizeof buf - 1);
  pthread_setname_np(pthread_self(), buf);
}

static bool thread_stack(PlatStackInfo* out) {
  if (!s_thread_stack_known) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* addr = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || !addr) return false;
    s_thread_stack.base = reinterpret_cast<uintptr_t>(addr) + size;
    s_thread_stack.size_bytes = size;
    s_thread_stack_known = true;
  }
  *out = s_thread_stack;
  return true;
}

bool plat_stack_current(PlatStackInfo* out) {
  if (s_provider) return s_provider(out);
  return thread_stack(out);
}

size_t plat_stack_depth() {
  PlatStackInfo info;
  if (!plat_stack_current(&info)) return 0;
  char here;
  uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
  if (sp > info.base) return 0;
  return info.base - sp;
}

void plat_set_stack_provider(PlatStackProvider provider) { s_provider = provider; }
