// The plugin registry's tables, registrations and queries, and the flat registration forms of the plugin interface.
// Registrations run from static constructors before main (so every table is a function-local static, created by
// whichever constructor comes first); queries run on the main (guest) thread. No lock.
#include "mods/mod_registry.h"

#include <algorithm>

namespace TovrikV4 {

namespace {

// Ordered by id, so every walk over the table runs in ascending id order. Map nodes do not move
// when others are inserted, so a reference from plugin_entry or a pointer from find_plugin
// survives later registrations; only the test clear ends it.
std::map<std::string, RegisteredPlugin>& registered_plugins() {
  static std::map<std::string, RegisteredPlugin> s_table;
  return s_table;
}

std::map<std::string, MediaPreparer>& media_preparer_table() {
  static std::map<std::string, MediaPreparer> s_table;
  return s_table;
}

std::map<std::string, ModBuiltinResolver>& resolver_table() {
  static std::map<std::string, ModBuiltinResolver> s_table;
  return s_table;
}

// Null when the id has no entry; never creates one.
const RegisteredPlugin* find_plugin(const std::string& id) {
  const auto& t = registered_plugins();
  auto it = t.find(id);
  return it == t.end() ? nullptr : &it->second;
}

// The id's entry, created on first use: only called once every argument check has passed.
RegisteredPlugin& plugin_entry(const std::string& id) { return registered_plugins()[id]; }

// One callback kind: refused for a bad id or null callback, then when the slot is taken.
template <typename Callback>
bool register_callback(const std::string& id, Callback callback, Callback RegisteredPlugin::*slot) {
  if (!mod_plugin_id_valid(id) || !callback) return false;
  RegisteredPlugin& p = plugin_entry(id);
  // The first registration wins, and repeating it with the same callback is refused too. A taken
  // slot means the entry existed before this call, so a refusal here leaves no empty entry behind.
  if (p.*slot) return false;
  p.*slot = callback;
  return true;
}

// Compares physical addresses, so 0x80012340 and 0xA0012340 collide: both mask to 0x00012340.
// Entry callbacks and filters share one list, so a plugin gets one hook of either kind per
// address. Other ids are not looked at, so two plugins may hook the same function.
bool entry_hook_collides(const std::string& id, uint32_t address) {
  const RegisteredPlugin* p = find_plugin(id);
  if (!p) return false;
  return std::any_of(p->entry_hooks.begin(), p->entry_hooks.end(), [&](const ModFunctionEntryHook& h) {
    return (h.address & 0x1FFFFFFFu) == (address & 0x1FFFFFFFu);
  });
}

// The address rules shared by instruction and memory-address hooks: word aligned, in KUSEG/KSEG0/KSEG1, and inside
// the 8 MiB RAM window once masked.
bool instruction_address_ok(uint32_t address) {
  // The upper bound has to test the unmasked address: masking would fold 0xC0001000, which is in
  // KSEG2, down to 0x00001000 and let it pass. At the window's end, 0x807FFFFC masks to 0x007FFFFC
  // and passes, while 0x80800000 masks to 0x00800000 and is refused.
  return (address & 3u) == 0 && address <= 0xBFFFFFFFu && (address & 0x1FFFFFFFu) < 0x00800000u;
}

// The top six bits are the MIPS primary opcode: 0x20 to 0x26 are the loads, 0x28 to 0x2B and 0x2E
// the stores, 0x32 and 0x3A the coprocessor 2 load and store. For example 0x8C820004 >> 26 is
// 0x23, a lw, so it is accepted.
bool is_load_or_store(uint32_t word) {
  const uint32_t op = word >> 26;
  return (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x32 || op == 0x3A;
}

// Leaves override_marker out: mod_plugin_registered tests the marker itself, while
// mod_registered_plugin_ids skips plugins that have nothing else. A new callback kind must be
// added here, or a plugin holding only that kind counts as unregistered.
bool has_any_callback(const RegisteredPlugin& p) {
  return p.savestate || p.activation || p.session_reset || p.vblank || p.pcm || !p.entry_hooks.empty() ||
         !p.guest_functions.empty() || !p.instruction_hooks.empty();
}

}  // namespace

// Accepts 1 to 96 characters. Plain range comparisons keep the answer independent of the locale;
// upper-case letters are refused. Dots are barred only at the two ends, so "a..b" passes.
bool mod_plugin_id_valid(const std::string& id) {
  if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
  });
}

bool mod_register_activation_plugin(const std::string& id, PsxModPluginCallback callback) {
  return register_callback(id, callback, &RegisteredPlugin::activation);
}
bool mod_register_session_reset_plugin(const std::string& id, PsxModPluginCallback callback) {
  return register_callback(id, callback, &RegisteredPlugin::session_reset);
}
bool mod_register_vblank_plugin(const std::string& id, PsxModPluginCallback callback) {
  return register_callback(id, callback, &RegisteredPlugin::vblank);
}
bool mod_register_pcm_plugin(const std::string& id, PsxModPcmCallback callback) {
  return register_callback(id, callback, &RegisteredPlugin::pcm);
}
bool mod_register_savestate_plugin(const std::string& id, PsxModPluginCallback callback) {
  return register_callback(id, callback, &RegisteredPlugin::savestate);
}

bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, PsxModEntryCallback callback) {
  if (!mod_plugin_id_valid(id) || !callback || address == 0 || entry_hook_collides(id, address)) return false;
  // The address is stored as given, segment bits included, whereas guest functions and instruction
  // hooks are stored masked. Code that compares entry hook addresses must mask both sides, as
  // entry_hook_collides does.
  plugin_entry(id).entry_hooks.push_back({address, callback, nullptr});
  return true;
}

bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, PsxModFilterCallback callback) {
  if (!mod_plugin_id_valid(id) || !callback || address == 0 || entry_hook_collides(id, address)) return false;
  // Exactly one of the two callback pointers is set in each element, which is how a reader of the
  // list tells a filter from an entry callback.
  plugin_entry(id).entry_hooks.push_back({address, nullptr, callback});
  return true;
}

bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, PsxModEntryCallback callback) {
  if (!mod_plugin_id_valid(id) || !callback || address > 0xBFFFFFFFu || (address & 3u)) return false;
  const uint32_t phys = address & 0x1FFFFFFFu;
  // The accepted physical range lies above the 8 MiB RAM window, so a guest function never shares
  // an address with an instruction hook. 0x8F000010 masks to 0x0F000010 and passes; 0x80010000
  // masks to 0x00010000 and is refused.
  if (phys < 0x0F000000u || phys > 0x0FFFFFFFu) return false;
  // Guest functions are synthetic call targets, so one physical address can belong to one plugin only.
  for (const auto& [other, p] : registered_plugins())
    for (const ModFunctionEntryHook& h : p.guest_functions)
      if (h.address == phys) return false;
  plugin_entry(id).guest_functions.push_back({phys, callback, nullptr});
  return true;
}

bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t expected_word,
                                     PsxModEntryCallback callback) {
  if (!mod_plugin_id_valid(id) || !callback || !instruction_address_ok(address)) return false;
  const uint32_t phys = address & 0x1FFFFFFCu;
  // Any hook this id already has at the address refuses the new one, whatever its word or kind.
  if (const RegisteredPlugin* p = find_plugin(id))
    for (const ModInstructionHook& h : p->instruction_hooks)
      if (h.address == phys) return false;
  plugin_entry(id).instruction_hooks.push_back({phys, expected_word, callback, nullptr});
  return true;
}

bool mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t word,
                                        PsxModMemoryAddressCallback callback) {
  if (!is_load_or_store(word)) return false;
  if (!mod_plugin_id_valid(id) || !callback || !instruction_address_ok(address)) return false;
  const uint32_t phys = address & 0x1FFFFFFCu;
  // Here only a memory-address hook with the same address and the same word is a duplicate, so one
  // plugin can cover several expected words at one address.
  if (const RegisteredPlugin* p = find_plugin(id))
    for (const ModInstructionHook& h : p->instruction_hooks)
      if (h.memory_address && h.address == phys && h.word == word) return false;
  plugin_entry(id).instruction_hooks.push_back({phys, word, nullptr, callback});
  return true;
}

// Records only that the id exists, for a plugin without callbacks of its own; a second marker for
// the same id is refused.
bool mod_register_function_override_marker(const std::string& id) {
  if (!mod_plugin_id_valid(id)) return false;
  RegisteredPlugin& p = plugin_entry(id);
  if (p.override_marker) return false;
  p.override_marker = 1;
  return true;
}

bool mod_register_media_preparer(const std::string& id, ModMediaPrepareCallback prepare,
                                 ModMediaPrepareCallback probe) {
  // Only prepare is mandatory. An empty probe is stored as it is, and a probe-only run of
  // prepare_resources then fails for the packages that name this preparer.
  if (!mod_plugin_id_valid(id) || !prepare) return false;
  // try_emplace leaves an existing entry untouched, and its second member is false then, so a
  // duplicate id reports failure.
  return media_preparer_table().try_emplace(id, MediaPreparer{std::move(prepare), std::move(probe)}).second;
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
  if (!mod_plugin_id_valid(id) || !resolver) return false;
  return resolver_table().try_emplace(id, std::move(resolver)).second;
}

bool mod_plugin_registered(const std::string& id) {
  const RegisteredPlugin* p = find_plugin(id);
  return p && (has_any_callback(*p) || p->override_marker);
}

std::vector<std::string> mod_registered_plugin_ids() {
  std::vector<std::string> ids;
  for (const auto& [id, p] : registered_plugins())
    if (has_any_callback(p)) ids.push_back(id);
  return ids;
}

PsxModPcmCallback mod_pcm_callback(const std::string& id) {
  const RegisteredPlugin* p = find_plugin(id);
  return p ? p->pcm : nullptr;
}

// Returns a copy, so a registration that grows the plugin's list cannot invalidate the caller's
// walk. An unknown id gives an empty list, the same as a plugin without such hooks.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id) {
  const RegisteredPlugin* p = find_plugin(id);
  return p ? p->entry_hooks : std::vector<ModFunctionEntryHook>{};
}
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id) {
  const RegisteredPlugin* p = find_plugin(id);
  return p ? p->guest_functions : std::vector<ModFunctionEntryHook>{};
}
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id) {
  const RegisteredPlugin* p = find_plugin(id);
  return p ? p->instruction_hooks : std::vector<ModInstructionHook>{};
}

// Does nothing for an unknown id or an empty slot. The callback is called bare: the context that
// run_plugin_call saves and sets is not touched here.
void mod_invoke_activation_plugin(const std::string& id) {
  if (const RegisteredPlugin* p = find_plugin(id); p && p->activation) p->activation();
}
void mod_invoke_vblank_plugin(const std::string& id) {
  if (const RegisteredPlugin* p = find_plugin(id); p && p->vblank) p->vblank();
}
void mod_invoke_savestate_plugin(const std::string& id) {
  if (const RegisteredPlugin* p = find_plugin(id); p && p->savestate) p->savestate();
}

void mod_reset_plugin_sessions() {
  // Copied first: a reset callback may register (the table only grows), which must not disturb the walk.
  std::vector<PsxModPluginCallback> resets;
  for (const auto& [id, p] : registered_plugins())
    if (p.session_reset) resets.push_back(p.session_reset);
  // Runs for every registered plugin, selected or not. A reset callback registered during this
  // loop first runs at the next reset.
  for (PsxModPluginCallback cb : resets) cb();
}

// The live table, not a copy. prepare_resources holds an iterator into it while a preparer runs,
// which stays valid because entries are only ever added.
const std::map<std::string, MediaPreparer>& media_preparers() { return media_preparer_table(); }
const std::map<std::string, ModBuiltinResolver>& builtin_resolvers() { return resolver_table(); }

// Registrations made by static constructors do not run again, so a test that needs them must
// repeat them. Media preparers and resolvers stay.
void mod_clear_plugins_for_tests() { registered_plugins().clear(); }
void mod_clear_builtin_resolvers_for_tests() { resolver_table().clear(); }

}  // namespace TovrikV4

// ---- Flat forms: a null id is refused; the id is copied into a string for the operation of the same kind. -------
extern "C" {
// The null test must come first, since building a std::string from a null pointer is undefined. A
// 0 does not tell a bad id from a null callback or a taken slot.
int psx_mod_register_activation_plugin(const char* id, PsxModPluginCallback callback) {
  return id && TovrikV4::mod_register_activation_plugin(id, callback) ? 1 : 0;
}
int psx_mod_register_session_reset_plugin(const char* id, PsxModPluginCallback callback) {
  return id && TovrikV4::mod_register_session_reset_plugin(id, callback) ? 1 : 0;
}
int psx_mod_register_vblank_plugin(const char* id, PsxModPluginCallback callback) {
  return id && TovrikV4::mod_register_vblank_plugin(id, callback) ? 1 : 0;
}
int psx_mod_register_pcm_plugin(const char* id, PsxModPcmCallback callback) {
  return id && TovrikV4::mod_register_pcm_plugin(id, callback) ? 1 : 0;
}
int psx_mod_register_savestate_plugin(const char* id, PsxModPluginCallback callback) {
  return id && TovrikV4::mod_register_savestate_plugin(id, callback) ? 1 : 0;
}
}
