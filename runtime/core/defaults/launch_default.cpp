// What programs without the launch layer (device tests, benchmarks, tools) have in place of its resident-pack
// reports, whose real definitions live with the pack records in runtime/disc/launch: no pack is ever prepared
// there, so the status lists none and the event log is empty. Main (guest) thread.
#include <cstdio>

#include "disc/launch/resident_pack.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT int psx_resident_status_json(char* out, uint32_t capacity) {
  if (!out || capacity < 3) return 0;
  std::snprintf(out, capacity, "[]");
  return 1;
}
TOVRIK_DEFAULT int psx_resident_events_json(char* out, uint32_t capacity, uint64_t, uint64_t, uint32_t) {
  static const char empty[] = "{\"total\":0,\"capacity\":0,\"entries\":[]}";
  if (!out || capacity < sizeof empty) return 0;
  std::snprintf(out, capacity, "%s", empty);
  return 1;
}
}
