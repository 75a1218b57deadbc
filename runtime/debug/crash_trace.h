// Every way the process ends leaves one record, the run report psx_last_run_report.json in the working folder:
// written at exit, after a soft signal or console event (which record where the exit came from), on a fatal stop
// and from the crash handlers. This header is the contract of the exit origins, the report, the fatal stop and
// the handlers. The report path allocates nothing: it runs on whichever thread meets the event.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct PlatFaultRecord;

// The reason of the first fatal stop (or crash signal); null while there has been none. Any thread.
extern const char* g_psx_fatal_reason;

// Records why the process is leaving ("tcp_quit", "sdl_window_close", "menu_quit", "menu_relaunch", a netplay
// reason, ...). The text is kept by pointer and must live as long as the process; null is ignored. Any thread.
void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);

// Builds the report and writes it (mode "wb", replacing the file). `fault` is the faulting context of a crash
// signal, null from every other caller. The file is complete and valid before the native stack is walked, with
// "native_stack": null standing in, so a death during the walk still leaves a readable report. A dump that starts
// while another thread is dumping waits for it (at most two seconds); a dump from inside a dump is skipped.
void psx_crash_trace_dump(const char* reason, const struct PlatFaultRecord* fault);

// The fatal stop of every subsystem. The first call records the reason ("(fatal)" for null), writes the report
// and the watchdog's fatal dump. Then, without a listening debug server, "FATAL: <reason>" goes to standard error
// and the process exits with status 1; with one, the line "FATAL: <reason> - emulation halted; ..." naming the
// port goes there and the calling thread serves debug requests every millisecond for ever, never resuming the
// guest.
__attribute__((noreturn)) void psx_fatal_halt(const char* reason);

// Installs the handlers, once, from main before any other thread starts: SIGINT and SIGTERM as soft exits; SIGHUP
// and SIGQUIT as the console's close and break events (all four blocked in every thread and taken by a sigwait
// thread that records the origin and calls exit(0)); SIGABRT to psx_signal_handler; SIGSEGV, SIGBUS, SIGILL and
// SIGFPE to the fault report (alternate stack, default action raised again); the exit-time handler. Returns the
// result of registering the exit-time handler (0 on success).
int psx_crash_trace_install_handlers(void);
// A loop on the main thread that must end the process itself (the launcher, and the game session with its render
// and present threads: an exit from the signal thread would run the process's destructors under them). While `ask`
// is set, a soft signal or console event records its origin and calls `ask` (on the sigwait thread) instead of
// exiting; the main thread then leaves normally, so the report carries that origin and the exit status is 0 (a
// fatal halt's serving loop ends at once). A second such signal, or the main thread still there 10 seconds later,
// ends the process from the sigwait thread: the report is written and the exit status is 0. Null removes the hook.
// Any thread.
void psx_crash_trace_set_soft_exit_hook(void (*ask)(void));
// Whether a soft signal was handed to the hook (and the process is on its way out). Any thread.
int psx_crash_trace_soft_exit_pending(void);
// Gives a further thread that runs guest code its own alternate signal stack. Harmless when repeated.
void psx_crash_trace_thread_attach(void);

// The handlers themselves. The soft-exit and console handlers set the origin and call exit(0); they run on the
// sigwait thread, never inside a signal handler. The console handler returns 0 for events it does not handle
// (0 Ctrl-C, 1 Ctrl-Break, 2 close are handled).
void psx_soft_exit_handler(int sig);
int psx_console_ctrl_handler(int event);
void psx_signal_handler(int sig);
void psx_seh_handler(const struct PlatFaultRecord* fault);
void psx_atexit_handler(void);

#ifdef __cplusplus
}
#endif
