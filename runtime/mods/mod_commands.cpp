// Plugin commands (run by the debug server's "mod_cmd") and named event counters (listed by its "mod_counters").
// Commands: registration and lookup under g_mod_commands_lock, from any thread; a handler runs with the lock
// released so that it may register commands or run others. Counters: main (guest) thread, no lock.
#include "mods/mod_commands.h"

#include <cstring>

namespace TovrikV4 {

// Plain arrays and a mutex with a constant initialiser: usable from static constructors that run before ours.
ModCommand g_mod_commands[kModCommandCapacity];
int g_mod_command_count = 0;
std::mutex g_mod_commands_lock;

ModCounter g_mod_counters[kModCounterCapacity];
uint64_t g_mod_counter_count = 0;
uint64_t g_mod_counter_overflow = 0;

uint64_t g_mod_vblanks = 0;

}  // namespace TovrikV4

using namespace TovrikV4;

extern "C" {

int psx_mod_register_command(const char* name, PsxModCommandHandler handler) {
  if (!name || !*name || !handler) return 0;
  const size_t len = strnlen(name, kModCommandNameBytes);
  if (len >= size_t(kModCommandNameBytes)) return 0;
  std::lock_guard<std::mutex> lock(g_mod_commands_lock);
  for (int i = 0; i < g_mod_command_count; ++i)
    if (!std::strcmp(g_mod_commands[i].name, name)) {
      g_mod_commands[i].handler = handler;
      return 1;
    }
  if (g_mod_command_count >= kModCommandCapacity) return 0;
  ModCommand& c = g_mod_commands[g_mod_command_count++];
  std::memcpy(c.name, name, len + 1);
  c.handler = handler;
  return 1;
}

int32_t psx_mod_run_command(const char* name, const char* arguments, char* reply, int32_t reply_size) {
  if (!reply || reply_size <= 0) return -1;
  PsxModCommandHandler handler = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_mod_commands_lock);
    if (name)
      for (int i = 0; i < g_mod_command_count && !handler; ++i)
        if (!std::strcmp(g_mod_commands[i].name, name)) handler = g_mod_commands[i].handler;
  }
  reply[0] = '\0';
  if (!handler) return -1;
  const int32_t result = handler(arguments ? arguments : "", reply, uint32_t(reply_size));
  reply[reply_size - 1] = '\0';
  return result;
}

void psx_mod_counter_add(const char* name, uint32_t increment) {
  if (!name || !*name) return;
  for (uint64_t i = 0; i < g_mod_counter_count; ++i) {
    ModCounter& c = g_mod_counters[i];
    if (c.name == name || !std::strcmp(c.name, name)) {
      c.total += increment;
      c.last_vblank = g_mod_vblanks;
      return;
    }
  }
  if (g_mod_counter_count >= uint64_t(kModCounterCapacity)) {
    g_mod_counter_overflow += increment;
    return;
  }
  g_mod_counters[g_mod_counter_count++] = ModCounter{name, increment, g_mod_vblanks};
}

int32_t psx_mod_counters_snapshot(const char** names, uint64_t* totals, uint64_t* last_vblanks, int32_t capacity,
                                  uint64_t* overflow) {
  const uint64_t n = capacity > 0 && uint64_t(capacity) < g_mod_counter_count ? uint64_t(capacity)
                     : capacity > 0                                          ? g_mod_counter_count
                                                                             : 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (names) names[i] = g_mod_counters[i].name;
    if (totals) totals[i] = g_mod_counters[i].total;
    if (last_vblanks) last_vblanks[i] = g_mod_counters[i].last_vblank;
  }
  if (overflow) *overflow = g_mod_counter_overflow;
  return int32_t(g_mod_counter_count);
}

}
