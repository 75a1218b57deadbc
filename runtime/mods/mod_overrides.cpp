// Guest-function overrides (func_override_*, psx_mod_plugin.h): host bodies keyed by a guest function's physical
// address, optionally guarded by its first words, and the dispatch hook that runs them. Plugin activation arms and
// disarms package overrides; the host front end installs the hook at every session start; the debug server lists
// the entries. Main (guest) thread; the table changes only between guest runs. The hook allocates nothing.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "mods/psx_mod_plugin.h"
#include "psx_contract.h"
#include "psx_helpers.h"

namespace {

constexpr int kOverrideCapacity = 128;
constexpr int kOverrideNameBytes = 64;  // 63 bytes and the NUL

struct FuncOverrideEntry {
  char name[kOverrideNameBytes];
  uint32_t address;  // physical, never 0
  FuncOverrideFn host_fn;
  FuncOverrideWrapper wrapper;
  void* wrapper_ctx;
  uint64_t hits;
  uint64_t misses;
  uint32_t guard[4];
  uint32_t guard_count;
  uint32_t package;
  int32_t cycle_charge;
};

// Insertion order, which the getters report; s_index holds the same entries by ascending address for the hook.
FuncOverrideEntry s_entries[kOverrideCapacity];
int s_count = 0;
uint8_t s_index[kOverrideCapacity];
uint32_t s_active_phys = 0;  // the override whose body runs
uint32_t s_bypass_phys = 0;  // the next dispatch of this address runs the guest function

void rebuild_index() {
  for (int i = 0; i < s_count; ++i) s_index[i] = uint8_t(i);
  // Stable, so that of equal addresses (never stored twice) the first inserted would be found first.
  std::stable_sort(s_index, s_index + s_count,
                   [](uint8_t a, uint8_t b) { return s_entries[a].address < s_entries[b].address; });
}

FuncOverrideEntry* find(uint32_t phys) {
  const uint8_t* end = s_index + s_count;
  const uint8_t* it =
      std::lower_bound(static_cast<const uint8_t*>(s_index), end, phys, [](uint8_t i, uint32_t p) { return s_entries[i].address < p; });
  return it != end && s_entries[*it].address == phys ? &s_entries[*it] : nullptr;
}

int override_hook(CPUState* ctx, uint32_t phys) {
  FuncOverrideEntry* e = find(phys);
  if (!e) return 0;
  if (phys == s_bypass_phys) {
    s_bypass_phys = 0;
    return 0;
  }
  for (uint32_t j = 0; j < e->guard_count; ++j)
    if (psx_peek_word_untraced((phys | 0x80000000u) + 4u * j) != e->guard[j]) {
      ++e->misses;
      return 0;
    }
  ++e->hits;
  const uint32_t active = s_active_phys;
  s_active_phys = phys;
  const int handled = e->wrapper ? e->wrapper(ctx, e->host_fn, e->wrapper_ctx) : e->host_fn(ctx);
  s_active_phys = active;
  if (!handled) return 0;
  if (e->cycle_charge > 0) psx_advance_cycles(uint32_t(e->cycle_charge));
  return 1;
}

// The checks every adder shares after its own: a full table, physical address 0, a duplicate.
int add_entry(const char* name, uint32_t address, FuncOverrideFn body, const uint32_t* guard, uint32_t guard_count,
              int32_t cycle_charge, uint32_t package, FuncOverrideWrapper wrapper, void* wrapper_ctx) {
  if (s_count >= kOverrideCapacity) return 1;
  const uint32_t phys = address & 0x1FFFFFFFu;
  if (phys == 0) return 2;
  if (find(phys)) return 3;
  FuncOverrideEntry& e = s_entries[s_count++];
  e = FuncOverrideEntry{};
  if (name) {
    const size_t n = strnlen(name, kOverrideNameBytes - 1);
    std::memcpy(e.name, name, n);
    e.name[n] = '\0';
  }
  e.address = phys;
  e.host_fn = body;
  e.wrapper = wrapper;
  e.wrapper_ctx = wrapper_ctx;
  for (uint32_t j = 0; j < guard_count; ++j) e.guard[j] = guard[j];
  e.guard_count = guard_count;
  e.package = package;
  e.cycle_charge = cycle_charge;
  rebuild_index();
  return 0;
}

}  // namespace

extern "C" {

int func_override_add(const char* name, uint32_t address, FuncOverrideFn body, int32_t cycle_charge) {
  if (!body || cycle_charge < -1) return 2;
  return add_entry(name, address, body, nullptr, 0, cycle_charge, 0, nullptr, nullptr);
}

int func_override_add_guarded(const char* name, uint32_t address, FuncOverrideFn body, const uint32_t* guard,
                              uint32_t guard_count, int32_t cycle_charge) {
  if (guard_count < 1 || guard_count > 4 || !guard || !body || cycle_charge < -1) return 2;
  return add_entry(name, address, body, guard, guard_count, cycle_charge, 0, nullptr, nullptr);
}

int func_override_add_package(const char* name, uint32_t address, FuncOverrideFn body, const uint32_t* guard,
                              uint32_t guard_count, int32_t cycle_charge) {
  if (guard_count > 4 || !body || cycle_charge < -1 || (!guard && guard_count)) return 2;
  return add_entry(name, address, body, guard, guard_count, cycle_charge, 1, nullptr, nullptr);
}

int func_override_add_package_scoped(const char* name, uint32_t address, FuncOverrideFn body, const uint32_t* guard,
                                     uint32_t guard_count, int32_t cycle_charge, FuncOverrideWrapper wrapper,
                                     void* wrapper_ctx) {
  if (guard_count > 4 || !body || cycle_charge < -1 || (!guard && guard_count) || !wrapper || !wrapper_ctx) return 2;
  return add_entry(name, address, body, guard, guard_count, cycle_charge, 1, wrapper, wrapper_ctx);
}

void func_override_install(void) {
  g_psx_func_override_hook = s_count > 0 ? override_hook : nullptr;
  g_psx_title_path_gen++;
}

int func_override_reset_package_armed(void) {
  int kept = 0;
  for (int i = 0; i < s_count; ++i)
    if (!s_entries[i].package) s_entries[kept++] = s_entries[i];
  const int removed = s_count - kept;
  if (removed == 0) return 0;
  s_count = kept;
  rebuild_index();
  s_active_phys = 0;
  s_bypass_phys = 0;
  func_override_install();
  return removed;
}

int func_override_active(void) { return s_active_phys != 0; }

void func_override_call_original(CPUState* ctx) {
  if (!ctx || s_active_phys == 0) return;
  const uint32_t target = s_active_phys;
  const uint32_t ra = ctx->gpr[31];
  const uint32_t bypass = s_bypass_phys;
  s_bypass_phys = target;
  psx_dispatch_call(ctx, target | 0x80000000u, ra);
  ctx->gpr[31] = ra;
  s_bypass_phys = bypass;
}

void func_override_guest_call(CPUState* ctx, uint32_t target, uint32_t return_address) {
  if (!ctx) return;
  const uint32_t ra = ctx->gpr[31];
  ctx->gpr[31] = return_address;
  psx_dispatch_call(ctx, target, return_address);
  ctx->gpr[31] = ra;
}

int func_override_count(void) { return s_count; }

int func_override_get_ex(int index, char* name, uint32_t name_size, uint32_t* address, uint64_t* hits,
                         uint64_t* misses, int32_t* guard_count, int32_t* cycle_charge) {
  if (index < 0 || index >= s_count) return 0;
  const FuncOverrideEntry& e = s_entries[index];
  if (name && name_size > 0) {
    const size_t n = std::min<size_t>(std::strlen(e.name), name_size - 1);
    std::memcpy(name, e.name, n);
    name[n] = '\0';
  }
  if (address) *address = e.address;
  if (hits) *hits = e.hits;
  if (misses) *misses = e.misses;
  if (guard_count) *guard_count = int32_t(e.guard_count);
  if (cycle_charge) *cycle_charge = e.cycle_charge;
  return 1;
}

int func_override_get(int index, char* name, uint32_t name_size, uint32_t* address, uint64_t* hits) {
  return func_override_get_ex(index, name, name_size, address, hits, nullptr, nullptr, nullptr);
}

}  // extern "C"
