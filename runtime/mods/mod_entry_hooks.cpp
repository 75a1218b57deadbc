// Function-entry, filter and guest-function hooks: the sorted tables built from the plan's plugins, the calls from
// the dispatchers, the skip request, the title's netplay hooks and the record of package function overrides that
// activation arms. Function entry is the hottest path of the guest: a lookup is one binary search over contiguous
// 32-byte records, and nothing here allocates or holds an object with a destructor while a callback runs (a guest
// exception leaves a callback by a non-local exit). Main (guest) thread.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/machine_hooks.h"
#include "mods/mod_hooks.h"
#include "mods/mod_plugin_call.h"
#include "mods/mod_runtime.h"
#include "psx_contract.h"
#include "state/netplay.h"

namespace TovrikV4 {

// Each record points at its plugin inside the plan's own list, so a plan that is replaced or
// resized leaves these pointers stale until build_function_entry_hooks runs again.
std::vector<ActiveFunctionEntryHook>& active_function_entry_hooks() {
  static std::vector<ActiveFunctionEntryHook> hooks;
  return hooks;
}
// Whole-function replacements. Their filter stays null, and dispatch runs just the first record
// found at an address.
std::vector<ActiveFunctionEntryHook>& active_guest_functions() {
  static std::vector<ActiveFunctionEntryHook> hooks;
  return hooks;
}
std::vector<ActiveInstructionHook>& active_instruction_hooks() {
  static std::vector<ActiveInstructionHook> hooks;
  return hooks;
}
// Filled by psx_mod_register_function_override in call order and left alone by
// build_function_entry_hooks, so a rebuild of the hook tables does not lose it.
std::vector<FunctionOverridePlugin>& function_override_plugins() {
  static std::vector<FunctionOverridePlugin> overrides;
  return overrides;
}

namespace {

// The title's own hooks carry no plugin and do not depend on the plan, which is why rebuilding the
// plugin tables does not clear them.
std::vector<ActiveFunctionEntryHook>& game_netplay_entry_hooks() {
  static std::vector<ActiveFunctionEntryHook> hooks;
  return hooks;
}

// -1 until PSX_GAME_FILTER_OFFLINE_PROBE is read (once per process).
int offline_probe = -1;

// Gives the first record whose address is not below phys, which may be the end of the table or
// another address, so callers must test both. With addresses 0x10000, 0x10000, 0x20000, a search
// for 0x10000 gives 0 and one for 0x18000 gives 2.
template <class Hook>
size_t lower_bound_index(const std::vector<Hook>& table, uint32_t phys) {
  return size_t(std::lower_bound(table.begin(), table.end(), phys,
                                 [](const Hook& h, uint32_t p) { return h.address < p; }) -
                table.begin());
}

// The sort is stable because several hooks may share an address: they then run in the order they
// were added, which for plugins is plan order. The binary search depends on this sort after every
// insertion.
template <class Hook>
void sort_by_address(std::vector<Hook>& table) {
  std::stable_sort(table.begin(), table.end(), [](const Hook& a, const Hook& b) { return a.address < b.address; });
}

// True while a netplay own-view plan is loaded and the caller is outside a local view scope;
// plugins must not alter the guest then.
bool own_view_outside_local_view() { return runtime_mods().netplay_view_plan && psx_mod_local_view_scope() == 0; }

// Register 31 is the MIPS return address, so the guest carries on as if the function had just
// returned.
void resume_at_ra(CPUState* cpu) { cpu->pc = cpu->gpr[31]; }

// Calls the title's callbacks directly, without run_plugin_call, so no plugin becomes current. The
// first filter that returns nonzero ends the walk and skips the guest function.
int game_netplay_function_entry(CPUState* cpu, uint32_t address) {
  const std::vector<ActiveFunctionEntryHook>& table = game_netplay_entry_hooks();
  if (table.empty()) return 0;
  if (!psx_netplay_active()) {
    // Offline, the hooks stay silent unless the variable is exactly "1". The environment is read
    // on the first offline call that finds a hook registered.
    if (offline_probe < 0) {
      const char* v = std::getenv("PSX_GAME_FILTER_OFFLINE_PROBE");
      offline_probe = v && std::strcmp(v, "1") == 0 ? 1 : 0;
    }
    if (offline_probe != 1) return 0;
  }
  // Dropping the top three bits makes the cached and uncached views of an address equal:
  // 0x80012340 and 0xA0012340 both become 0x00012340.
  const uint32_t phys = address & 0x1FFFFFFFu;
  for (size_t i = lower_bound_index(table, phys); i < table.size() && table[i].address == phys; ++i) {
    const ActiveFunctionEntryHook h = table[i];
    if (h.entry) h.entry(cpu, address);
    if (h.filter && h.filter(cpu, address) != 0) {
      resume_at_ra(cpu);
      return 1;
    }
  }
  return 0;
}

// Runs one record of the normal path; true when it asks to skip the guest function.
bool run_entry_record(const ActiveFunctionEntryHook& h, CPUState* cpu, uint32_t address) {
  bool skip = false;
  run_plugin_call(h.plugin, cpu, [&] {
    // There is no matching decrement because the depth is part of the context that a plugin call
    // saves and restores.
    ++function_entry_depth;
    if (h.entry) {
      h.entry(cpu, address);
      // Must be read inside the call: the request belongs to the same saved context and is gone
      // once the call has returned.
      skip = runtime_mods().finish_requested;
    }
    // An entry callback that already asked to skip keeps its own filter from running.
    if (!skip && h.filter) skip = h.filter(cpu, address) != 0;
  });
  return skip;
}

// A "host_output" plugin's entry hook on a copy of the context whose stores go nowhere; never skips.
void run_host_output_record(const ActiveFunctionEntryHook& h, CPUState* cpu, uint32_t address) {
  // Register changes land in the copy and are lost, and the peek readers give 0 where a read would
  // have side effects. The caller has checked that h.entry is set.
  CPUState copy = *cpu;
  copy.read_word = ho_peek_word;
  copy.read_half = ho_peek_half;
  copy.read_byte = ho_peek_byte;
  copy.write_word = ho_drop_word;
  copy.write_half = ho_drop_half;
  copy.write_byte = ho_drop_byte;
  // Keeps the old depth for both ways out. While the depth is above zero,
  // psx_mod_host_output_scope refuses guest allocations and skip requests; leaving it raised would
  // extend that to later calls.
  const int32_t depth = s_host_output_depth++;
  try {
    run_plugin_call(h.plugin, &copy, [&] {
      h.entry(&copy, address);
      runtime_mods().finish_requested = false;
    });
  } catch (...) {
    s_host_output_depth = depth;
    throw;
  }
  s_host_output_depth = depth;
}

}  // namespace

// Must run after any change to either table. The sum lets psx_mod_function_entry leave on one
// test, and title hooks alone are enough to keep that test open.
void update_function_entry_count() {
  g_psx_mod_function_entry_hooks = uint32_t(active_function_entry_hooks().size() + game_netplay_entry_hooks().size());
  g_psx_title_path_gen++;
}

bool mod_plan_in_force() {
  const RuntimeMods& m = runtime_mods();
  return m.initialized && m.plan.ok;
}

// Clearing comes first, so without a valid plan all three tables end up empty and their counts
// zero. The counts are published last because the dispatchers use them to decide whether to search
// at all.
void build_function_entry_hooks() {
  std::vector<ActiveFunctionEntryHook>& entries = active_function_entry_hooks();
  std::vector<ActiveFunctionEntryHook>& guests = active_guest_functions();
  std::vector<ActiveInstructionHook>& instructions = active_instruction_hooks();
  entries.clear();
  guests.clear();
  instructions.clear();
  if (mod_plan_in_force()) {
    for (const ModResolution::Plugin& p : runtime_mods().plan.plugins) {
      for (const ModFunctionEntryHook& h : mod_function_entry_hooks(p.id))
        entries.push_back({h.address & 0x1FFFFFFFu, h.entry, h.filter, &p});
      for (const ModFunctionEntryHook& h : mod_guest_functions(p.id)) guests.push_back({h.address, h.entry, nullptr, &p});
      for (const ModInstructionHook& h : mod_instruction_hooks(p.id))
        instructions.push_back({h.address, h.word, h.instruction, &p, h.memory_address});
    }
  }
  sort_by_address(entries);
  sort_by_address(guests);
  sort_by_address(instructions);
  update_function_entry_count();
  g_psx_mod_guest_functions = int(guests.size());
  g_psx_title_path_gen++;
  g_psx_mod_instruction_hooks = uint32_t(instructions.size());
}

}  // namespace TovrikV4

using namespace TovrikV4;

extern "C" {

// Returns 1 when the guest body must not run, with pc already at the return address, and 0 to run
// it. Plugin hooks go before the title's netplay hooks, so a plugin that skips also keeps the
// title's hooks from running.
int psx_mod_function_entry(CPUState* cpu, uint32_t address) {
  if (!cpu || g_psx_mod_function_entry_hooks == 0) return 0;
  const std::vector<ActiveFunctionEntryHook>& table = active_function_entry_hooks();
  const uint32_t phys = address & 0x1FFFFFFFu;
  // In the own view only entry callbacks of host-output plugins run, on a copy; their filters are
  // passed over. The title's hooks still get the real context and can skip.
  if (own_view_outside_local_view()) {
    for (size_t i = lower_bound_index(table, phys); i < table.size() && table[i].address == phys; ++i) {
      const ActiveFunctionEntryHook h = table[i];
      if (h.plugin && h.plugin->netplay_host_output && h.entry) run_host_output_record(h, cpu, address);
    }
    return game_netplay_function_entry(cpu, address);
  }
  for (size_t i = lower_bound_index(table, phys); i < table.size() && table[i].address == phys; ++i) {
    // A copy: a callback may end the session and rebuild the table under us.
    const ActiveFunctionEntryHook h = table[i];
    if (run_entry_record(h, cpu, address)) {
      // Register 31 is read after the callbacks, so a value they put there decides where the guest
      // resumes.
      resume_at_ra(cpu);
      return 1;
    }
  }
  return game_netplay_function_entry(cpu, address);
}

// Only records the request: the callback runs on to its end, and run_entry_record then acts on it.
// Returns 0 unless a plugin is current and cpu is the very context it was called with.
int psx_mod_finish_function(CPUState* cpu) {
  RuntimeMods& m = runtime_mods();
  if (psx_mod_host_output_scope() || !cpu || cpu != m.current_cpu || !m.current_plugin) return 0;
  m.finish_requested = true;
  return 1;
}

// Returns 1 when a plugin ran in place of the guest function. The upper limit is tested before
// masking, since 0xC0012340 would otherwise match a hook at 0x00012340.
int mod_runtime_dispatch_guest_function(CPUState* cpu, uint32_t address) {
  if (address > 0xBFFFFFFFu || !cpu || g_psx_mod_guest_functions == 0) return 0;
  if (own_view_outside_local_view()) return 0;
  const std::vector<ActiveFunctionEntryHook>& table = active_guest_functions();
  const uint32_t phys = address & 0x1FFFFFFFu;
  const size_t i = lower_bound_index(table, phys);
  if (i >= table.size() || table[i].address != phys) return 0;
  const ActiveFunctionEntryHook h = table[i];
  run_plugin_call(h.plugin, cpu, [&] { h.entry(cpu, address); });
  resume_at_ra(cpu);
  return 1;
}

// Registering the same callback again at the same physical address succeeds without adding a
// record, so it does not run twice.
static int register_game_netplay_hook(uint32_t address, PsxModEntryCallback entry, PsxModFilterCallback filter) {
  if (address == 0 || (!entry && !filter)) return 0;
  const uint32_t phys = address & 0x1FFFFFFFu;
  std::vector<ActiveFunctionEntryHook>& table = game_netplay_entry_hooks();
  for (const ActiveFunctionEntryHook& h : table)
    if (h.address == phys && h.entry == entry && h.filter == filter) return 1;
  table.push_back({phys, entry, filter, nullptr});
  sort_by_address(table);
  update_function_entry_count();
  return 1;
}

int psx_game_register_netplay_function_entry(uint32_t address, PsxModEntryCallback callback) {
  return callback ? register_game_netplay_hook(address, callback, nullptr) : 0;
}
int psx_game_register_netplay_function_filter(uint32_t address, PsxModFilterCallback callback) {
  return callback ? register_game_netplay_hook(address, nullptr, callback) : 0;
}

// Hooks are filed under the plugin id and reach the active table when build_function_entry_hooks
// finds that id in the plan.
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, PsxModEntryCallback callback) {
  if (!id || address == 0 || !callback) return 0;
  return mod_register_function_entry_plugin(id, address, callback) ? 1 : 0;
}
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, PsxModFilterCallback callback) {
  if (!id || address == 0 || !callback) return 0;
  return mod_register_function_filter_plugin(id, address, callback) ? 1 : 0;
}
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, PsxModEntryCallback callback) {
  return id && mod_register_guest_function_plugin(id, address, callback) ? 1 : 0;
}
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t expected_word,
                                        PsxModEntryCallback callback) {
  return id && mod_register_instruction_plugin(id, address, expected_word, callback) ? 1 : 0;
}
// Shares the instruction table with the plain instruction hooks; the memory_address field of the
// record tells them apart.
int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t word,
                                           PsxModMemoryAddressCallback callback) {
  return id && mod_register_memory_address_plugin(id, address, word, callback) ? 1 : 0;
}

// The name is a plugin id, optionally followed by a colon and more text: "pack:jump" belongs to
// "pack", while ":jump" and "pack:" are refused. An address must be word-aligned and not physical
// zero. Unlike the netplay hooks, a repeated name and address returns 0.
int psx_mod_register_function_override(const char* name, uint32_t address, int (*callback)(CPUState*),
                                       const uint32_t* guard, uint32_t guard_count, int32_t cycles) {
  if (!name || !*name || (address & 0x1FFFFFFFu) == 0 || (address & 3u) || !callback || guard_count > 4 ||
      (guard_count > 0 && !guard) || cycles < -1)
    return 0;
  const std::string full = name;
  const size_t colon = full.find(':');
  if (colon == 0 || (colon != std::string::npos && colon + 1 == full.size())) return 0;
  std::vector<FunctionOverridePlugin>& overrides = function_override_plugins();
  for (const FunctionOverridePlugin& o : overrides)
    if (o.name == full && o.address == address) return 0;
  FunctionOverridePlugin o;
  o.name = full;
  o.plugin_id = colon == std::string::npos ? full : full.substr(0, colon);
  o.address = address;
  o.callback = callback;
  // The guard words are copied, so the caller's array need not outlive the call.
  for (uint32_t j = 0; j < guard_count; ++j) o.guard_words[j] = guard[j];
  o.guard_count = guard_count;
  o.cycles = cycles;
  overrides.push_back(std::move(o));
  // Reads the id from the stored record because the strings of o have been moved away.
  mod_register_function_override_marker(overrides.back().plugin_id);
  return 1;
}

}  // extern "C"
