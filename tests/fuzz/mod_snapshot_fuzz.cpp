// The plugin snapshot blob of a savestate: the bytes are validated and read against two providers of packages in
// the session plan and one versioned guard. A blob that validates must also read, a provider may only ever be handed
// a payload inside the input, and reading a rejected blob must restore nothing.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"

namespace TovrikV4 {
// The session record alone: the blob functions read only the plan's packages.
RuntimeMods& runtime_mods() {
  static RuntimeMods m;
  return m;
}
// No netplay session: the plan's packages decide.
std::string netplay_profile_active_simulation_plugin() { return {}; }
}  // namespace TovrikV4

namespace {

const uint8_t* s_begin = nullptr;
size_t s_size = 0;
int s_reads = 0;

void inside(const void* payload, uint32_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  if (p < s_begin || p + size > s_begin + s_size) fuzz::fail("snapshot", "a payload outside the blob");
}
uint32_t four() { return 4; }
int write_four(void* d, uint32_t n) {
  std::memset(d, 0, n);
  return 1;
}
int validate_any(const void* payload, uint32_t size) {
  inside(payload, size);
  return 1;
}
int validate_even(const void* payload, uint32_t size) {
  inside(payload, size);
  return size % 2 == 0;
}
void read_any(const void* payload, uint32_t size) {
  inside(payload, size);
  ++s_reads;
}

bool set_up() {
  static const PSXModSnapshotProvider a = {1, four, write_four, validate_any, read_any, nullptr};
  static const PSXModSnapshotProvider b = {3, four, write_four, validate_even, read_any, nullptr};
  static TovrikV4::ModPackage pa, pb;
  pa.id = "a";
  pb.id = "b.pkg";
  TovrikV4::RuntimeMods& m = TovrikV4::runtime_mods();
  m.initialized = true;
  m.plan.ok = true;
  m.plan.packages = {&pa, &pb};
  return psx_mod_register_snapshot_provider("a", &a) && psx_mod_register_snapshot_provider("b.pkg", &b) &&
         psx_mod_register_snapshot_guard("a.old", nullptr, 2, validate_any);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = set_up();
  if (!ready) fuzz::fail("snapshot", "registration failed");
  if (size > (16u << 20) + 1) return 0;
  s_begin = data;
  s_size = size;
  s_reads = 0;
  const int valid = psx_mod_snapshot_validate(data, uint32_t(size));
  const int read = psx_mod_snapshot_read(data, uint32_t(size));
  if (valid && !read) fuzz::fail("snapshot", "a valid blob that does not read");
  if (!read && s_reads) fuzz::fail("snapshot", "a rejected blob restored a record");
  return 0;
}
