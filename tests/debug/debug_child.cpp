// The program the crash, exit and start-up tests run in child processes: each scenario ends the process the way
// the runtime would (exit, fatal stop, signal, crash), or serves the debug server for a while, in the working folder
// the test chose. Usage: test_debug_child SCENARIO [ARGS...]. Main thread.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/psx_memory.h"
#include "debug/crash_trace.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/freeze_watchdog.h"
#include "platform/plat_process.h"
#include "support/guest_machine.h"

extern void (*g_crash_trace_before_walk)(void);

namespace {

CPUState s_cpu_state;
int s_bulk_depth = 0;

void serve_for_ms(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (ms < 0 || std::chrono::steady_clock::now() < end) {
    debug_server_poll();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The read itself, left alone by the undefined-behaviour checker so the fault reaches our handler.
__attribute__((noinline, no_sanitize("undefined"))) int read_null(volatile int* p) { return *p; }

void say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

}  // namespace

// The stuck main thread of the watchdog scenarios: exported, so the stack walk names it.
extern "C" __attribute__((noinline)) void spin_here(void) {
  for (volatile uint64_t n = 0;; n = n + 1) {
  }
}

// write_bulk's worker, replaced here by one that polls again from inside the command: the pending request must
// not run a second time. A request holding "slow" keeps the handler busy past the I/O thread's patience.
extern "C" const char* debug_bulk_write(const char* line) {
  if (std::strstr(line, "slow")) {
    std::this_thread::sleep_for(std::chrono::seconds(32));
    return "late reply";
  }
  if (s_bulk_depth > 0) return "ran twice";
  ++s_bulk_depth;
  debug_server_poll();
  debug_server_poll();
  --s_bulk_depth;
  return nullptr;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string what = argv[1];
  const char* arg = argc > 2 ? argv[2] : "";
  tovrik_boot_guest_machine();
  psx_cpu_state_init(&s_cpu_state);

  if (what == "serve") {  // serve PORT MS: listen, answer requests for MS milliseconds, exit 0
    debug_server_init(std::atoi(arg));
    say("serving");
    serve_for_ms(argc > 3 ? std::atoi(argv[3]) : 1000);
    debug_server_shutdown();
    return 0;
  }
  if (what == "spawn") {  // spawn PORT: list the descriptors a started program holds while the server listens
    debug_server_init(std::atoi(arg));
    PlatRunResult r = plat_run({"ls", "-l", "/proc/self/fd"}, {}, nullptr, stdout, 10000);
    std::fflush(stdout);
    return int(r.exit_code);
  }

  psx_crash_trace_install_handlers();
  if (what == "exit") {  // exit ORIGIN: leave normally after recording where from
    if (*arg) psx_crash_trace_set_exit_origin(arg);
    psx_crash_trace_set_exit_origin(nullptr);  // ignored: the origin stays
    std::exit(0);
  }
  if (what == "fatal") {  // fatal REASON|-: a fatal stop with no listener ("-" passes null)
    debug_server_set_cpu(&s_cpu_state);
    psx_fatal_halt(std::strcmp(arg, "-") == 0 ? nullptr : arg);
  }
  if (what == "fatal_listen") {  // fatal_listen PORT: a fatal stop while the server listens
    debug_server_init(std::atoi(arg));
    psx_fatal_halt("halted \"here\"");
  }
  if (what == "segv") {  // a read through a null pointer, with a CPU state handed over
    s_cpu_state.gpr[31] = 0x80010010;
    s_cpu_state.pc = 0x80010000;
    debug_server_set_cpu(&s_cpu_state);
    return read_null(nullptr);
  }
  if (what == "freeze_spin") {  // the watchdog runs while main spins without advancing the frame counter
    debug_server_set_cpu(&s_cpu_state);
    freeze_heartbeat_start("psx-runtime");
    say("spinning");
    spin_here();
  }
  if (what == "freeze_paused") {  // the same, paused: heartbeats but never a verdict
    freeze_heartbeat_start("psx-runtime");
    freeze_heartbeat_set_paused(1);
    say("spinning");
    spin_here();
  }
  if (what == "freeze_fatal") {  // freeze_fatal PORT: a fatal stop with the watchdog ticking and the server listening
    debug_server_set_cpu(&s_cpu_state);
    freeze_heartbeat_start("psx-runtime");
    debug_server_init(std::atoi(arg));
    psx_fatal_halt("bad \"q\" back\\slash\nline");
  }
  if (what == "abort") std::abort();
  if (what == "wait") {  // wait: until a signal ends the process
    say("ready");
    for (;;) pause();
  }
  if (what == "kill_in_walk") {  // the process dies between the first write of the report and the stack walk
    g_crash_trace_before_walk = [] { kill(getpid(), SIGKILL); };
    psx_crash_trace_dump("walk", nullptr);
    return 3;
  }
  return 2;
}
