// The plugin command table and the named event counters behind psx_mod_register_command, psx_mod_run_command,
// psx_mod_counter_add and psx_mod_counters_snapshot (psx_mod_plugin.h). The command table is guarded by its own
// mutex (any thread); the counters belong to the main (guest) thread, where the debug server also runs its commands.
#pragma once
#include <cstdint>
#include <mutex>

#include "mods/psx_mod_plugin.h"

namespace TovrikV4 {

constexpr int kModCommandCapacity = 16;
constexpr int kModCommandNameBytes = 64;  // the name and its NUL
constexpr int kModCounterCapacity = 128;

struct ModCommand {
  char name[kModCommandNameBytes];
  PsxModCommandHandler handler;
};

struct ModCounter {
  const char* name;  // the caller's pointer, never copied
  uint64_t total;
  uint64_t last_vblank;  // g_mod_vblanks at the last increment
};

// Registration order; entries past the count are unused. Never cleared.
extern ModCommand g_mod_commands[kModCommandCapacity];
extern int g_mod_command_count;
extern std::mutex g_mod_commands_lock;

// Creation order. Never cleared.
extern ModCounter g_mod_counters[kModCounterCapacity];
extern uint64_t g_mod_counter_count;
extern uint64_t g_mod_counter_overflow;  // increments of new names that found the table full

// Vblanks counted by the mod runtime; the counters stamp their last change with it. Main thread.
extern uint64_t g_mod_vblanks;

}  // namespace TovrikV4
