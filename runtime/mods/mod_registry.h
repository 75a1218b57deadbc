// The plugin registry: what each plugin id registered (callbacks and hook lists), the media preparers and the
// built-in resolvers, and the plugin audit that checks the registered ids against the packages' manifests.
// Registration runs from static constructors before main, on the thread that starts the process; every later use is
// on the main (guest) thread. No lock: the tables are function-local statics, created on first use.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/psx_mod_plugin.h"

namespace TovrikV4 {

// Types of the package manager that preparers and resolvers receive; the registry only stores the callbacks.
struct ModPackage;
struct ModSelection;
struct ModPrepareContext;
struct ModBuiltinResolverContext;
// One guarded write of a plan; the package manager's plan record names it ModResolution::Write.
struct ModResolutionWrite;

// A function-entry hook fills only `entry`, a filter hook only `filter`, a guest function only `entry`.
struct ModFunctionEntryHook {
  uint32_t address = 0;
  PsxModEntryCallback entry = nullptr;
  PsxModFilterCallback filter = nullptr;
};

// An instruction hook fills only `instruction` and `word` is the instruction it expects; a memory-address hook fills
// only `memory_address` and `word` is the load or store it serves. `address` is physical and word aligned.
struct ModInstructionHook {
  uint32_t address = 0;
  uint32_t word = 0;
  PsxModEntryCallback instruction = nullptr;
  PsxModMemoryAddressCallback memory_address = nullptr;
};

struct RegisteredPlugin {
  PsxModPluginCallback savestate = nullptr;
  PsxModPluginCallback activation = nullptr;
  PsxModPluginCallback session_reset = nullptr;
  PsxModPluginCallback vblank = nullptr;
  PsxModPcmCallback pcm = nullptr;
  std::vector<ModFunctionEntryHook> entry_hooks;      // entry and filter hooks, registration order
  std::vector<ModFunctionEntryHook> guest_functions;  // physical addresses, registration order
  std::vector<ModInstructionHook> instruction_hooks;  // instruction and memory-address hooks, registration order
  uint8_t override_marker = 0;                        // the id owns guest-function overrides
};

// Builds a feature's outputs from the player's media (prepare) or reports outputs an earlier preparation left
// (probe, may be empty): fills the map of resource id to file path, sets the error text on failure. The context is
// declared in mods/mod_prepare.h.
using ModMediaPrepareCallback = std::function<bool(const ModPrepareContext&,
                                                   std::map<std::string, std::filesystem::path>&, std::string&)>;
struct MediaPreparer {
  ModMediaPrepareCallback prepare;
  ModMediaPrepareCallback probe;
};

// Builds the guarded writes of a package whose manifest names "builtin:<id>" as its resolver: appends to the
// writes, adds error texts, returns false on failure.
using ModBuiltinResolver = std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                                              std::vector<ModResolutionWrite>&, std::vector<std::string>&)>;

struct ModPluginAudit {
  std::vector<std::string> undeclared;  // registered ids no manifest declares, ascending
  std::vector<std::string> declared;    // every [[plugin]] id of every manifest read, ascending, unique
  std::vector<std::string> errors;      // one line per unreadable root or manifest
  size_t manifests = 0;                 // manifests read successfully
};

// 1 to 96 bytes of a-z, 0-9, '-', '.' and '_', neither first nor last byte '.'.
bool mod_plugin_id_valid(const std::string& id);

// ---- Registration: true when something was stored; false changes nothing stored before and prints nothing. An id
// gets its entry with its first registration that passes the argument checks.

// Refused for a bad id, a null callback, or that callback kind already set for the id (the first stays).
bool mod_register_activation_plugin(const std::string& id, PsxModPluginCallback callback);
bool mod_register_session_reset_plugin(const std::string& id, PsxModPluginCallback callback);
bool mod_register_vblank_plugin(const std::string& id, PsxModPluginCallback callback);
bool mod_register_pcm_plugin(const std::string& id, PsxModPcmCallback callback);
bool mod_register_savestate_plugin(const std::string& id, PsxModPluginCallback callback);
// Appends to the id's entry hooks with the address unchanged. Refused for a bad id, a null callback, address 0, or
// an entry or filter hook of the id whose address equals this one in the low 29 bits.
bool mod_register_function_entry_plugin(const std::string& id, uint32_t address, PsxModEntryCallback callback);
bool mod_register_function_filter_plugin(const std::string& id, uint32_t address, PsxModFilterCallback callback);
// Appends {address AND 0x1FFFFFFF} to the id's guest functions. Refused for a bad id, a null callback, an address
// above 0xBFFFFFFF or not a multiple of 4, a physical address outside 0x0F000000-0x0FFFFFFF, or a guest function
// of any id at that physical address.
bool mod_register_guest_function_plugin(const std::string& id, uint32_t address, PsxModEntryCallback callback);
// Appends {address AND 0x1FFFFFFC, expected word} to the id's instruction hooks. Refused for a bad id, a null
// callback, an address not a multiple of 4 or above 0xBFFFFFFF, a physical address of 0x00800000 or more, or any
// hook of the id at that physical address.
bool mod_register_instruction_plugin(const std::string& id, uint32_t address, uint32_t expected_word,
                                     PsxModEntryCallback callback);
// As the instruction hook, for a load or store `word` (primary opcode 0x20-0x26, 0x28-0x2B, 0x2E, 0x32 or 0x3A;
// checked first); the duplicate test looks only at the id's memory-address hooks with the same address and word.
bool mod_register_memory_address_plugin(const std::string& id, uint32_t address, uint32_t word,
                                        PsxModMemoryAddressCallback callback);
// Marks the id as owner of guest-function overrides; refused for a bad id or a second marking.
bool mod_register_function_override_marker(const std::string& id);
// Refused for a bad id, an empty prepare callback, or an id already present (the first registration stays).
bool mod_register_media_preparer(const std::string& id, ModMediaPrepareCallback prepare,
                                 ModMediaPrepareCallback probe);
// Refused for a bad id, an empty resolver, or an id already present.
bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);

// ---- Queries

// True when the id has any callback, any non-empty hook list or the override marker.
bool mod_plugin_registered(const std::string& id);
// The ids with any callback or non-empty hook list, ascending; an id holding only the override marker is left out.
std::vector<std::string> mod_registered_plugin_ids();
// The id's pcm callback; null when the id or its callback is missing.
PsxModPcmCallback mod_pcm_callback(const std::string& id);
// Copies of the id's lists in registration order; empty for an unknown id.
std::vector<ModFunctionEntryHook> mod_function_entry_hooks(const std::string& id);
std::vector<ModFunctionEntryHook> mod_guest_functions(const std::string& id);
std::vector<ModInstructionHook> mod_instruction_hooks(const std::string& id);
// Call the id's callback of that kind when it has one.
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_invoke_savestate_plugin(const std::string& id);
// Calls every session_reset callback, ids ascending.
void mod_reset_plugin_sessions();
// The media preparers and built-in resolvers by id, ascending.
const std::map<std::string, MediaPreparer>& media_preparers();
const std::map<std::string, ModBuiltinResolver>& builtin_resolvers();

// Reads every regular file named exactly "manifest.toml" below each root (recursively, not through directory links)
// with the package manager's manifest reader and compares the [[plugin]] ids with the registered ones. Never fails
// as a whole: a root that is not a directory adds "<root>: not a directory", a manifest the reader refuses adds its
// message (which begins with the manifest's path), a file-system error ends that root's walk with "<root>: <reason>".
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path>& roots);

// Empty the plugin table and the resolver table. Tests only.
void mod_clear_plugins_for_tests();
void mod_clear_builtin_resolvers_for_tests();

}  // namespace TovrikV4
