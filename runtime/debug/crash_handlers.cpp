// Exit origins, the fatal stop and the handlers that lead every ending to the run report: soft signals and the
// console's close and break events (taken by a sigwait thread, which records the origin and exits normally),
// SIGABRT, the fault signals and the exit-time handler. Installed by main; the handlers run on the thread that
// meets the event. Inside signal handlers only the report (open/write, bounded prints into static buffers), atomics
// and sigaction/raise are used; nothing there calls exit or stdio.
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/freeze_watchdog.h"
#include "platform/plat_crash.h"
#include "platform/plat_thread.h"
#include "platform/plat_time.h"

extern "C" {
const char* g_psx_fatal_reason = nullptr;
}

static std::atomic<const char*> s_exit_origin{"unknown"};
static std::atomic<bool> s_fatal_reason_set{false};

// Sets the fatal reason only while none is recorded; the first stop's reason is the one every report keeps.
static void set_fatal_reason_once(const char* reason) {
  bool expected = false;
  if (s_fatal_reason_set.compare_exchange_strong(expected, true))
    __atomic_store_n(&g_psx_fatal_reason, reason, __ATOMIC_RELEASE);
}

extern "C" void psx_crash_trace_set_exit_origin(const char* origin) {
  if (origin) s_exit_origin.store(origin, std::memory_order_release);
}

extern "C" const char* psx_crash_trace_exit_origin(void) { return s_exit_origin.load(std::memory_order_acquire); }

namespace {
[[noreturn]] void soft_exit_now();
std::atomic<bool> s_soft_exit_pending{false};
}  // namespace

// ---- Fatal stop ------------------------------------------------------------------------------------------------
extern "C" void psx_fatal_halt(const char* reason) {
  static std::atomic<bool> s_halted{false};
  bool expected = false;
  if (s_halted.compare_exchange_strong(expected, true)) {
    const char* r = reason ? reason : "(fatal)";
    set_fatal_reason_once(r);
    psx_crash_trace_dump(r, nullptr);
    freeze_heartbeat_fatal_dump(r);
  }
  int listening = 0, port = 0;
  debug_server_get_status(&listening, &port, nullptr);
  if (!listening) {
    // The reason also goes to standard error, so an ending without the server still says why.
    std::fprintf(stderr, "FATAL: %s\n", __atomic_load_n(&g_psx_fatal_reason, __ATOMIC_ACQUIRE));
    std::fflush(stderr);
    std::exit(1);  // the exit-time handler writes nothing: a fatal reason is set
  }
  std::fprintf(stderr,
               "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem "
               "ring queries.\n",
               __atomic_load_n(&g_psx_fatal_reason, __ATOMIC_ACQUIRE), port);
  std::fflush(stderr);
  for (;;) {  // the guest never resumes; outside tools query the halted machine
    // A soft signal handed to the game's hook ends the halted process at once: its report is the fatal one.
    if (s_soft_exit_pending.load(std::memory_order_acquire)) soft_exit_now();
    debug_server_poll();
    plat_sleep_us(1000);
  }
}

// ---- Handlers --------------------------------------------------------------------------------------------------
static const char* soft_exit_origin(int sig) {
  return sig == SIGINT ? "signal_sigint" : sig == SIGTERM ? "signal_sigterm" : "signal_soft";
}
static const char* const kConsoleOrigins[] = {"console_ctrl_c", "console_ctrl_break", "console_close"};

extern "C" void psx_soft_exit_handler(int sig) {
  psx_crash_trace_set_exit_origin(soft_exit_origin(sig));
  std::exit(0);  // the exit-time handler writes the report
}

extern "C" int psx_console_ctrl_handler(int event) {
  if (event < 0 || event > 2) return 0;  // not ours: the next handler runs
  psx_crash_trace_set_exit_origin(kConsoleOrigins[event]);
  std::exit(0);
}

// ---- Soft exits the main thread carries out ------------------------------------------------------------------------
static std::atomic<void (*)(void)> s_soft_exit_hook{nullptr};

extern "C" void psx_crash_trace_set_soft_exit_hook(void (*ask)(void)) {
  s_soft_exit_hook.store(ask, std::memory_order_release);
}

extern "C" int psx_crash_trace_soft_exit_pending(void) { return s_soft_exit_pending.load(std::memory_order_acquire); }

extern "C" void psx_signal_handler(int sig) {
  static char reason[64];
  std::snprintf(reason, sizeof reason, "signal_%d", sig);
  psx_crash_trace_dump(reason, nullptr);
  set_fatal_reason_once(reason);
  freeze_heartbeat_fatal_dump(reason);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);  // pending until this handler returns, then the default action ends the process
}

extern "C" void psx_seh_handler(const PlatFaultRecord* fault) {
  psx_crash_trace_dump("seh", fault);
  set_fatal_reason_once("seh");
  freeze_heartbeat_fatal_dump("seh");
}

extern "C" void psx_atexit_handler(void) {
  if (!__atomic_load_n(&g_psx_fatal_reason, __ATOMIC_ACQUIRE)) psx_crash_trace_dump("atexit", nullptr);
}

// ---- Installation ------------------------------------------------------------------------------------------------
namespace {

// Soft exits and the console events. They are blocked in every thread and taken here, so the exit runs in
// normal context, as the console thread of another system would run it; while a hook is set, the main thread is
// asked to make the exit itself.
constexpr int kSoftSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

const char* origin_of(int sig) {
  return sig == SIGHUP ? kConsoleOrigins[2] : sig == SIGQUIT ? kConsoleOrigins[1] : soft_exit_origin(sig);
}

// The exit the main thread did not make in time: the report with the recorded origin, then out without the
// exit-time handlers (they would tear down what the main thread is still using).
[[noreturn]] void soft_exit_now() {
  psx_atexit_handler();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

void soft_signal_main(void*) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSoftSignals) sigaddset(&set, s);
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    void (*ask)(void) = s_soft_exit_hook.load(std::memory_order_acquire);
    if (!ask) {
      if (sig == SIGHUP)
        psx_console_ctrl_handler(2);
      else if (sig == SIGQUIT)
        psx_console_ctrl_handler(1);
      else
        psx_soft_exit_handler(sig);
      continue;
    }
    psx_crash_trace_set_exit_origin(origin_of(sig));
    s_soft_exit_pending.store(true, std::memory_order_release);
    ask();
    // The main thread ends the process meanwhile; a second signal, or its absence, ends it here.
    const timespec grace{10, 0};
    siginfo_t info;
    const int again = sigtimedwait(&set, &info, &grace);
    if (again > 0) psx_crash_trace_set_exit_origin(origin_of(again));
    soft_exit_now();
  }
}

void abort_entry(int sig) { psx_signal_handler(sig); }

}  // namespace

extern "C" int psx_crash_trace_install_handlers(void) {
  static bool installed = false;
  if (installed) return 0;
  installed = true;
  plat_maps_refresh();
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSoftSignals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);  // inherited by every thread started from here on
  std::string err;
  static PlatThread* s_signal_thread = nullptr;  // runs until the process ends
  s_signal_thread = plat_thread_start("psx-signals", soft_signal_main, nullptr, &err);
  if (!s_signal_thread) {
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);  // nobody would take them: keep their default actions
    std::fprintf(stderr, "tovrik: soft-exit signals are not handled: %s\n", err.c_str());
  }
  struct sigaction sa {};
  sa.sa_handler = abort_entry;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGABRT, &sa, nullptr);
  plat_crash_install_fault_handler(psx_seh_handler);
  return std::atexit(psx_atexit_handler);
}

extern "C" void psx_crash_trace_thread_attach(void) { plat_crash_thread_attach(); }
