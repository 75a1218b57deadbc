// The relaunch path the launcher leaves for the code-generation host: written as the launcher ends, read after it
// has returned, both on the main thread.
#include <algorithm>
#include <cstring>

#include "recomp_launcher.h"

namespace {
char g_last_relaunch_exe[512];
}

extern "C" int recomp_launcher_relaunch_exe(char* buffer, size_t size) {
  if (!buffer || size == 0 || !g_last_relaunch_exe[0]) return 0;
  const size_t n = std::min(std::strlen(g_last_relaunch_exe), size - 1);
  std::memcpy(buffer, g_last_relaunch_exe, n);
  buffer[n] = 0;
  return 1;
}

extern "C" void recomp_launcher_set_relaunch_exe(const char* path) {
  g_last_relaunch_exe[0] = 0;
  if (!path) return;
  const size_t n = std::min(std::strlen(path), sizeof g_last_relaunch_exe - 1);
  std::memcpy(g_last_relaunch_exe, path, n);
  g_last_relaunch_exe[n] = 0;
}
