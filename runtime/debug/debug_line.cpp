// Framing of the debug server's request line (see debug_line.h). Pure; the I/O thread and the fuzz target.
#include "debug/debug_line.h"

#include <cstring>

DebugLine debug_line_scan(char* buf, size_t old, size_t held, size_t* len) {
  const char* lf = old < held ? static_cast<const char*>(std::memchr(buf + old, '\n', held - old)) : nullptr;
  if (!lf) return held >= kDebugLineBuffer - 1 ? DebugLine::too_long : DebugLine::more;
  size_t n = size_t(lf - buf);
  if (n > 0 && buf[n - 1] == '\r') --n;
  if (n > kDebugLineMax) return DebugLine::too_long;
  buf[n] = 0;
  *len = n;
  return DebugLine::done;
}
