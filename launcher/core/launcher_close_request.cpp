// The close request (recomp_launcher.h, launcher_entry.h), apart from the entry so that a program with an entry of
// its own (the tests' scripted launcher) links the front end's soft exit and the views' frame loop without the real
// entry.
#include <atomic>

#include "launcher_entry.h"
#include "recomp_launcher.h"

// Set from any thread (the host's soft-exit signal thread), taken by the frame loop on the main thread.
static std::atomic<bool> s_close_request{false};

void recomp_launcher_request_close(void) { s_close_request.store(true, std::memory_order_release); }

int launcher_close_request_take(void) { return s_close_request.exchange(false, std::memory_order_acq_rel) ? 1 : 0; }
