// The active hooks of the session's plugins, the plugin call context kept around every plugin callback, and the
// disc request provider. Built by plugin activation, read by the dispatchers on the main (guest) thread.
#pragma once
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/machine_hooks.h"
#include "modpkg/mod_resolution.h"
#include "hdtex/gpu_hd_textures.h"
#include "mods/psx_mod_plugin.h"

namespace TovrikV4 {

// One hook of a sorted table: 32 bytes, so a lookup walks contiguous records. `plugin` is null for the title's
// netplay hooks.
struct ActiveFunctionEntryHook {
  uint32_t address = 0;  // physical
  PsxModEntryCallback entry = nullptr;
  PsxModFilterCallback filter = nullptr;
  const ModResolution::Plugin* plugin = nullptr;
};

struct ActiveInstructionHook {
  uint32_t address = 0;  // physical, word aligned, main RAM
  uint32_t word = 0;
  PsxModEntryCallback instruction = nullptr;
  const ModResolution::Plugin* plugin = nullptr;
  PsxModMemoryAddressCallback memory_address = nullptr;
};

struct FunctionOverridePlugin {
  std::string name;
  std::string plugin_id;
  uint32_t address = 0;  // as registered
  FuncOverrideFn callback = nullptr;
  uint32_t guard_words[4] = {};
  uint32_t guard_count = 0;
  int32_t cycles = 0;
  bool armed = false;
};

std::vector<FunctionOverridePlugin>& function_override_plugins();

// Entry and filter hooks of the plan's plugins plus the title's netplay hooks; published as the dispatchers' count.
void update_function_entry_count();
// Fills the three tables from the plan's plugins (empty without a plan in force) and publishes their counts.
void build_function_entry_hooks();
// Fills pcm_hooks from the plan's plugins and installs the mixer as the SPU's PCM overlay when any was added.
void build_pcm_hooks();
// Guards the appended extents, audio tracks and file replacements: shared for disc reads, exclusive while they
// change.
std::shared_mutex& mod_disc_lists_lock();
// Lays a CD audio track of `sector_count` sectors after the appended ones (the first at LBA 150), during activation
// only, at most 98 tracks ending by LBA 449849. `pcm`: the track's 2352-byte sectors, or null for one copied from
// the disc at `source_lba`. 1 with the start LBA, else 0 with 0 stored.
int append_audio_track(uint32_t sector_count, uint32_t source_lba, const uint8_t* pcm, uint32_t* start_out);

extern int32_t function_entry_depth;
extern int32_t s_host_output_depth;

// True when writes on behalf of the running plugin must be dropped.
bool mod_host_output_write_blocked();

// Text of the last activation failure; empty when there was none.
extern std::string s_override_activation_error;

// The wrapper through which armed package overrides run their host body with the owning plugin's call context.
int invoke_package_override(CPUState* cpu, FuncOverrideFn body, void* plugin);

// The disc request provider and its owner (cleared by activation).
extern PsxModDiscRequestProvider g_disc_request_provider;
extern const ModResolution::Plugin* g_disc_request_owner;
// A plan is in force: the runtime is initialised and the plan passed.
bool mod_plan_in_force();

}  // namespace TovrikV4

// The memory functions of the host-output copy of the CPU context: side-effect-free reads, dropped stores.
extern "C" {
uint32_t ho_peek_word(uint32_t address);
uint32_t ho_peek_half(uint32_t address);
uint32_t ho_peek_byte(uint32_t address);
void ho_drop_word(uint32_t address, uint32_t value);
void ho_drop_half(uint32_t address, uint32_t value);
void ho_drop_byte(uint32_t address, uint32_t value);
}

// (Presentation's local-view scope, psx_mod_local_view_scope, is psx_mod_render.h's; the HD texture session every
// activation ends, gpu_hd_textures_shutdown, hdtex/gpu_hd_textures.h's.)

extern "C" {
// The hooks the machine calls behind its gate words (core/machine_hooks.h), for the dispatchers, the interpreter,
// overlay shards and the GPU: a plugin's function-entry hook at `target` (1 when it took the call), the memory
// address an instruction hook rewrote for the load or store `word` at `pc`, and the frame hooks at every vblank.
int psx_mod_function_entry(CPUState* cpu, uint32_t target);
// The plugin call context around an exception delivery or a render pass: saved (1 while a plugin call is running)
// and put back.
int mod_runtime_function_entry_context_save(ModEntryContext* out);
void mod_runtime_function_entry_context_restore(const ModEntryContext* in);
uint32_t psx_mod_memory_address(CPUState* cpu, uint32_t pc, uint32_t word, uint32_t address);
// The contract's psx_mod_dispatch_guest_function and psx_mod_instruction (cpu/contract_globals.c) forward here: a
// plugin's replacement of the guest function at `address` (1 when it ran and set pc = ra), and the instruction
// hooks of the word at `pc`.
int mod_runtime_dispatch_guest_function(CPUState* cpu, uint32_t address);
void mod_runtime_instruction(CPUState* cpu, uint32_t pc, uint32_t word);
void mod_runtime_on_vblank(void);
// The host frame's one disc request a vblank: the 1-based disc number the provider plugin asks for (0 none), with
// *change_now non-zero to change at once; 0 (and *change_now 0) without a provider, a plan in force or a started
// game, and under netplay.
int mod_runtime_disc_request(int* change_now);
// Plugin activation at a game-session start (mod_activation.cpp): undoes the previous session's plugin state, runs
// the plan's activation callbacks and builds the hook tables; the text of the last activation failure, null for none
// (mod_activation_error.cpp).
void mod_runtime_activate_plugins(void);
const char* mod_runtime_activation_error(void);
// Fills the machine's mod hook table with the mod runtime's functions (idempotent). Every program that links the
// mod runtime runs it before main (mods_at_start.cpp).
void mod_runtime_attach(void);
}
