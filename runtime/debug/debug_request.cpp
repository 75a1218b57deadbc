// Request-key readers and shared reply pieces of the debug commands: the string key reader, the integer key rule,
// the request id, the word-array writer and the function-dump window keys. Main thread (inside commands); the
// readers are pure and may be called from any thread.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_server.h"

// Finds the first "<key>" in the line and returns the character after its closing quote, or null.
static const char* find_key(const char* line, const char* key) {
  char quoted[128];
  std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
  const char* p = std::strstr(line, quoted);
  return p ? p + std::strlen(quoted) : nullptr;
}

extern "C" char* json_get_str(const char* line, const char* key, char* out, int size) {
  if (!line || !key || !out || size <= 0) return nullptr;
  const char* p = find_key(line, key);
  if (!p) return nullptr;
  while (*p == ' ' || *p == ':') ++p;
  int n = 0;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"' && n < size - 1) out[n++] = *p++;
    out[n] = 0;
    return out;
  }
  while (*p && *p != ' ' && *p != ',' && *p != '}' && n < size - 1) out[n++] = *p++;
  out[n] = 0;
  bool digits = n > 0;
  for (int i = 0; i < n && digits; ++i) digits = out[i] >= '0' && out[i] <= '9';
  if (digits) {
    unsigned long long v = std::strtoull(out, nullptr, 10);
    std::snprintf(out, size_t(size), "0x%llX", v);
  }
  return out;
}

extern "C" int32_t debug_json_int(const char* line, const char* key, int32_t def, int* found) {
  if (found) *found = 0;
  if (!line || !key) return def;
  const char* p = find_key(line, key);
  if (!p) return def;
  while (*p == ' ' || *p == ':') ++p;
  if (*p == '"') ++p;
  if (*p != '-' && !(*p >= '0' && *p <= '9')) return def;
  errno = 0;
  long long v = std::strtoll(p, nullptr, 0);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  if (found) *found = 1;
  return int32_t(v);
}

extern "C" int32_t debug_request_id(const char* line) { return debug_json_int(line, "id", 0, nullptr); }

extern "C" void append_word_array(char* buf, size_t size, size_t* pos, const uint32_t* words, uint32_t count) {
  if (!buf || !pos || size < 17 || *pos + 2 >= size) return;
  size_t p = *pos;
  buf[p++] = '[';
  for (uint32_t i = 0; i < count && p < size - 16; ++i) {
    int n = std::snprintf(buf + p, size - p, "%s\"0x%08X\"", i ? "," : "", words[i]);
    if (n < 0 || size_t(n) >= size - p) break;
    p += size_t(n);
  }
  buf[p++] = ']';
  buf[p] = 0;
  *pos = p;
}

extern "C" void fn_dump_parse(const char* line, uint64_t* seq_lo, uint64_t* seq_hi, uint32_t* addr_lo,
                              uint32_t* addr_hi, int32_t* count) {
  char v[64];
  *seq_lo = json_get_str(line, "seq_lo", v, sizeof v) ? std::strtoull(v, nullptr, 0) : 0;
  *seq_hi = json_get_str(line, "seq_hi", v, sizeof v) ? std::strtoull(v, nullptr, 0) : 0;
  *addr_lo = json_get_str(line, "addr_lo", v, sizeof v) ? uint32_t(std::strtoul(v, nullptr, 0)) : 0;
  *addr_hi = json_get_str(line, "addr_hi", v, sizeof v) ? uint32_t(std::strtoul(v, nullptr, 0)) : 0xFFFFFFFFu;
  int32_t c = debug_json_int(line, "count", 256, nullptr);
  *count = c < 1 ? 1 : c > 2048 ? 2048 : c;
}
