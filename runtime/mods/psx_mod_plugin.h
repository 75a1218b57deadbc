/* The plugin interface: every flat function, record and callback type a native plugin uses. Plugins are code linked
 * into the program (built-ins, the title's own plugins, test plugins); they include only this header, from C or C++,
 * and register from a static constructor before main runs. Registration runs on the thread that starts the process;
 * everything else on the main (guest) thread unless a function says otherwise.
 *
 * Conventions: ids and names are NUL-terminated UTF-8 texts; results are 1 for success, 0 for a refusal and -1 where
 * a call that ran nothing must be told apart from a result of 0; a function that fills a caller buffer empties it
 * first; refusals print nothing. Guest addresses compare by physical address (address AND 0x1FFFFFFF).
 *
 * Contents: plugin callbacks; function-entry, filter, guest-function, instruction and memory-address hooks; guest
 * memory and the host-output scope; session services; commands and counters; function replacements; guest-function
 * overrides; immediate sites and the draw-distance clamp; the title's netplay profile. */
#ifndef TOVRIK_PSX_MOD_PLUGIN_H
#define TOVRIK_PSX_MOD_PLUGIN_H

#include <stdint.h>

#include "cpu_state.h"
#include "psx_mod_sites.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Plugin callbacks ------------------------------------------------------------------------------------------
 * A plugin id is 1 to 96 bytes of a-z, 0-9, '-', '.' and '_', neither beginning nor ending with '.'; a mod package
 * names it in a [[plugin]] entry. Each kind of callback is stored once per id: a second registration of the same
 * kind is refused and the first stays in use. A null id or callback is refused. */

/* Run when the plugin is activated for a session, when all plugin sessions are reset, once per vblank while the
 * plugin is active, or after a saved state has been restored. */
typedef void (*PsxModPluginCallback)(void);
/* Mixes into `count` stereo frames at `samples` (2 x count signed 16-bit values, left then right), the SPU's mixed
 * output, in place; it sees what earlier plugins of the plan wrote. */
typedef void (*PsxModPcmCallback)(int16_t* samples, uint32_t count);
/* Function-entry hooks and guest functions: the guest context and the guest address. */
typedef void (*PsxModEntryCallback)(CPUState* ctx, uint32_t address);
/* Function-filter hooks: the guest context and the guest address; the result decides whether the function runs. */
typedef int32_t (*PsxModFilterCallback)(CPUState* ctx, uint32_t address);
/* Memory-address hooks: the read-only context, the instruction's address and word, and the address it would
 * access; returns the address to access instead. */
typedef uint32_t (*PsxModMemoryAddressCallback)(const CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);

int psx_mod_register_activation_plugin(const char* id, PsxModPluginCallback callback);
int psx_mod_register_session_reset_plugin(const char* id, PsxModPluginCallback callback);
int psx_mod_register_vblank_plugin(const char* id, PsxModPluginCallback callback);
int psx_mod_register_pcm_plugin(const char* id, PsxModPcmCallback callback);
int psx_mod_register_savestate_plugin(const char* id, PsxModPluginCallback callback);

/* ---- Hooks on guest code -----------------------------------------------------------------------------------------
 * Registered by plugin id from a static constructor; only the plugins of the session plan are active, in tables
 * rebuilt at every activation. Callbacks run on the main thread inside guest execution: they must not throw through
 * guest code and must not hold objects that need destruction across a guest call (a guest exception leaves them by
 * a non-local exit). */

/* Runs `callback` whenever a guest call reaches `address` (matched by physical address; not 0). Earlier plugins of
 * the plan run first; a callback may skip the guest function with psx_mod_finish_function. */
int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, PsxModEntryCallback callback);
/* As an entry hook; a non-zero result skips the guest function (the guest resumes at ra). */
int psx_mod_register_function_filter_plugin(const char* id, uint32_t address, PsxModFilterCallback callback);
/* A host function the guest reaches by calling a synthetic address (physical 0x0F000000-0x0FFFFFFF, word aligned,
 * at most 0xBFFFFFFF, one plugin per address). It leaves its results in the guest registers; the guest resumes at
 * ra. */
int psx_mod_register_guest_function_plugin(const char* id, uint32_t address, PsxModEntryCallback callback);
/* Runs `callback` before the instruction at `address` (word aligned, main RAM) executes while the word there is
 * still `expected_word`. The callback may change registers and memory but never ctx->pc (the process ends). */
int psx_mod_register_instruction_plugin(const char* id, uint32_t address, uint32_t expected_word,
                                        PsxModEntryCallback callback);
/* Rewrites the effective address of the load or store `word` at `address`; the result must keep the two low bits
 * of the address it was given. Hooks at one address chain. */
int psx_mod_register_memory_address_plugin(const char* id, uint32_t address, uint32_t word,
                                           PsxModMemoryAddressCallback callback);
/* From an entry hook, with the context it was given: skip the guest function. 1 when recorded, else 0. */
int psx_mod_finish_function(CPUState* ctx);
/* 1 while an entry hook or filter, a guest-function override body or a function replacement runs. */
int psx_mod_function_entry_active(void);
/* A guest-function override owned by a plugin: `name` is "<plugin id>:<what>" (or the plugin id alone), `address`
 * word aligned and not 0 in its low 29 bits, 0 to 4 guard words at `guard`, `cycles` -1 or more. Armed at each
 * activation whose plan holds the plugin. 1 when recorded, 0 for bad arguments or the same name and address again. */
int psx_mod_register_function_override(const char* name, uint32_t address, int (*callback)(CPUState* ctx),
                                       const uint32_t* guard, uint32_t guard_count, int32_t cycles);
/* The title's own netplay hooks (no plugin): 1 when present afterwards, 0 for address 0 or a null callback. They run
 * in netplay sessions, and outside them only when PSX_GAME_FILTER_OFFLINE_PROBE is exactly "1". */
int psx_game_register_netplay_function_entry(uint32_t address, PsxModEntryCallback callback);
int psx_game_register_netplay_function_filter(uint32_t address, PsxModFilterCallback callback);

/* ---- Guest memory and the host-output scope ----------------------------------------------------------------------
 * Plugins reach guest memory only through these. Inside the host-output scope (a "host_output" plugin's hook under
 * a netplay own-view plan) reads are side-effect-free peeks (0 outside RAM, scratchpad and BIOS), writes are
 * dropped and allocations give 0; a "host_output" plugin's other callbacks cannot write either. */
uint8_t psx_mod_read_byte(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
/* A word store that also marks the word as code written by the host, so compiled code there is checked again. */
void psx_mod_write_code_word(uint32_t address, uint32_t word);
int psx_mod_host_output_scope(void);
/* Zeroed memory that lives until the next boot: the mod arena (1 MiB from 0x9F000000) and the GPU-DMA arena (8 MiB
 * from 0x80800000). `alignment` 0 or a power of two up to 4096; 0 when refused or full. */
uint32_t psx_mod_alloc_guest_memory(uint32_t size, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t size, uint32_t alignment);

/* ---- Session services ------------------------------------------------------------------------------------------ */

/* Asks once per vblank which disc the player's drive should hold: returns a 1-based disc number or 0, and sets
 * *change_now non-zero to change at once. Accepted only from an activation callback outside netplay; null clears
 * the provider from anywhere. */
typedef int (*PsxModDiscRequestProvider)(int* change_now);
void psx_mod_set_disc_request_provider(PsxModDiscRequestProvider provider);
/* 1 once the title's own code (not the BIOS shell) has started. */
int psx_mod_game_started(void);

/* ---- Disc data of the plugin's package --------------------------------------------------------------------------
 * During its activation callback a plugin may append data sectors behind the disc's last sector and CD audio tracks,
 * from resources of its own package (the bytes are used in place, not copied). The title sees them through the
 * normal disc and CD paths once disc patches are enabled. */

/* One appended audio track: `sector_count` 2352-byte CD-DA sectors at `offset` of the resource `resource_id`, or
 * (resource_id null, offset and sector_count 0) a copy of the disc's own audio track `source_track`. */
typedef struct PsxModCddaTrackSource {
  const char* resource_id;
  uint64_t offset;
  uint32_t sector_count;
  uint32_t source_track;
} PsxModCddaTrackSource;

/* The loaded bytes of the running plugin's resource `resource_id` (its own package and feature). */
int psx_mod_current_resource_bytes(const char* resource_id, const uint8_t** bytes, uint64_t* size);
/* Appends `sector_count` 2336-byte Mode 2 sectors (subheader copies equal) at `offset` of the resource behind the
 * disc or the extents before; *lba gets the first LBA. Ends by LBA 449850. */
int psx_mod_append_disc_extent(const char* resource_id, uint64_t offset, uint32_t sector_count, uint32_t* lba);
/* Appends `count` audio tracks (at most 98 in all) in the audio view, where the first starts at LBA 150; each
 * start and length goes into `starts` and `sector_counts`. All or nothing. */
int psx_mod_append_cdda_tracks(const PsxModCddaTrackSource* sources, uint32_t count, uint32_t* starts,
                               uint32_t* sector_counts);
/* The 1-based roster number of the mounted disc, 0 with a single disc. */
int psx_mod_mounted_disc(void);

/* ---- Commands and counters -------------------------------------------------------------------------------------
 * Commands are named text commands that outside tools run through the debug server ("mod_cmd"); counters count
 * named events for its "mod_counters" listing. Both tables persist for the life of the process. Command
 * registration and lookup take a lock of their own (any thread); a handler runs without it held, so a handler may
 * register commands itself. Counters take no lock: main thread. */

/* Runs a command: `arguments` (never null, at most 1023 bytes from the debug server), the reply buffer and its size
 * in bytes. The reply is a NUL-terminated text; the caller forces the last byte to NUL afterwards. */
typedef int32_t (*PsxModCommandHandler)(const char* arguments, char* reply, uint32_t reply_size);

/* Registers `handler` under `name` (1 to 63 bytes), or replaces the handler of a name already registered. At most
 * 16 names. Returns 1 when registered or replaced, 0 for a null, empty or too long name, a null handler or a full
 * table. */
int psx_mod_register_command(const char* name, PsxModCommandHandler handler);
/* Runs the command `name` with `arguments` (null stands for "") into `reply` of `reply_size` bytes. Returns -1
 * without touching `reply` when it is null or `reply_size` is 0 or less; -1 with an empty reply when no command of
 * that name is registered; otherwise the handler's result, with the reply's last byte set to NUL. */
int32_t psx_mod_run_command(const char* name, const char* arguments, char* reply, int32_t reply_size);

/* Adds `increment` to the counter named `name`, creating it on first use. The name pointer itself is kept (the text
 * is not copied): it must live as long as the process. Equal texts count as one counter, whatever the pointer. At
 * most 128 counters; increments of further names add to the overflow total. A null or empty name is ignored. */
void psx_mod_counter_add(const char* name, uint32_t increment);
/* Copies the first min(in use, capacity) counters' name pointers, totals and vblank of their last change into the
 * three arrays (each of `capacity` entries), the overflow total into `*overflow` when it is given, and returns the
 * number of counters in use, which may exceed `capacity`. */
int32_t psx_mod_counters_snapshot(const char** names, uint64_t* totals, uint64_t* last_vblanks, int32_t capacity,
                                  uint64_t* overflow);

/* ---- Function replacements -------------------------------------------------------------------------------------
 * A host function that runs instead of the guest function at an address whenever a call to it passes the dispatcher
 * for RAM code (compiled or interpreted). Up to 64 addresses; the table stays until an entry is removed or the next
 * plugin activation empties it. Main thread. */

/* Takes the guest context and the address as dispatched (unmasked). Non-zero: the call was handled and the guest
 * continues at the return address register ra held when the call was dispatched, whatever the function did to ra.
 * Zero: the guest function runs after all. */
typedef int (*PsxModFunctionReplacement)(CPUState* ctx, uint32_t address);

/* Sets (non-null `function`) or removes (null) the replacement of the function at `address`, keyed by its physical
 * address. Returns 1 when the table holds the requested state afterwards (removing an absent address included), 0
 * for address 0, an unaligned address or a 65th address. */
int psx_mod_set_function_replacement(uint32_t address, PsxModFunctionReplacement function);
void psx_mod_clear_function_replacements(void);
/* The dispatchers' entry: runs the replacement of `address` (physical match, so a misaligned address never matches)
 * and returns 1 with ctx->pc set to the noted ra when it handled the call, else 0. */
int psx_mod_try_function_replacement(CPUState* ctx, uint32_t address);
/* Replacement functions running (nested), and its restore after a non-local exit out of one. */
int32_t psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int32_t depth);

/* ---- Guest-function overrides ----------------------------------------------------------------------------------
 * Up to 128 host bodies keyed by the physical address of a guest function's first instruction, each optionally
 * guarded by up to four words that must stand at the start of the function. The dispatchers ask the hook that
 * func_override_install sets (g_psx_func_override_hook) before they run a guest function. Main thread; the table is
 * changed only between guest runs. */

/* A host body: non-zero when it handled the call (the guest resumes at ra). */
typedef int (*FuncOverrideFn)(CPUState* ctx);
/* Runs instead of the body it is given, with its own context pointer. */
typedef int (*FuncOverrideWrapper)(CPUState* ctx, FuncOverrideFn body, void* wrapper_ctx);

/* Adders: `name` may be null (at most 63 bytes kept), `address` in any segment, `cycle_charge` guest cycles charged
 * after a handled call (0 and -1 charge nothing). Return 0 when added, 1 when 128 entries exist, 2 for bad arguments,
 * 3 when an entry of that physical address exists; checked in that order after each adder's own checks (2): a null
 * body or a charge below -1 for all of them. */
int func_override_add(const char* name, uint32_t address, FuncOverrideFn body, int32_t cycle_charge);
/* Guarded by `guard_count` (1 to 4) words at `guard`, which must not be null. Not a package override. */
int func_override_add_guarded(const char* name, uint32_t address, FuncOverrideFn body, const uint32_t* guard,
                              uint32_t guard_count, int32_t cycle_charge);
/* A package override with 0 to 4 guard words (`guard` may be null only for 0). */
int func_override_add_package(const char* name, uint32_t address, FuncOverrideFn body, const uint32_t* guard,
                              uint32_t guard_count, int32_t cycle_charge);
/* As func_override_add_package, run through `wrapper` (not null) with `wrapper_ctx` (not null). */
int func_override_add_package_scoped(const char* name, uint32_t address, FuncOverrideFn body, const uint32_t* guard,
                                     uint32_t guard_count, int32_t cycle_charge, FuncOverrideWrapper wrapper,
                                     void* wrapper_ctx);
/* Installs the hook while any entry exists, else removes it. */
void func_override_install(void);
/* Removes every package override, keeping the others in order; returns how many went. When any went, no body counts
 * as running any more and the hook is installed again as func_override_install does; else the hook is untouched. */
int func_override_reset_package_armed(void);
/* 1 while an override's body runs. */
int func_override_active(void);
/* From inside a body: runs the overridden guest function itself once (a nested call to it is overridden again) with
 * the current ra as return address, and restores ra. Does nothing outside a body. */
void func_override_call_original(CPUState* ctx);
/* Calls the guest function at `target` with `return_address` in ra, then puts the previous ra back. */
void func_override_guest_call(CPUState* ctx, uint32_t target, uint32_t return_address);
int func_override_count(void);
/* Entry `index` in insertion order: the name (cut to name_size - 1 bytes and a NUL), physical address and hits into
 * the outputs that are not null; 1, or 0 for an index out of range. */
int func_override_get(int index, char* name, uint32_t name_size, uint32_t* address, uint64_t* hits);
/* As func_override_get, plus the guard misses, guard count and cycle charge. */
int func_override_get_ex(int index, char* name, uint32_t name_size, uint32_t* address, uint64_t* hits,
                         uint64_t* misses, int32_t* guard_count, int32_t* cycle_charge);

/* ---- Immediate sites and the draw-distance clamp ---------------------------------------------------------------
 * The title's constants a mod may swap: immediate sites grouped in 64 selector slots whose variant a plugin picks
 * during its activation, and register clamps at draw-distance sites switched on as a whole. Sites come from
 * game.toml, installed once at start-up by the host front end; selections and the switch are cleared at every
 * session start. Non-zero selections are refused in netplay sessions. Main thread. */

/* 1 while at least one site is installed and one selector is non-zero; 1 while the clamp is on and a clamp site is
 * installed. Read by the interpreter on every fetched word. */
extern int g_psx_mod_immediate_live;
extern int g_psx_draw_distance_clamp_live;

/* Installs the sites whose selector is below 64 and count 1 to 15 (others dropped silently); a list above 4096
 * keeps the first 4096 with a warning on stderr. Returns the number kept. */
int psx_mod_immediate_set_sites(const PSXModImmediateSite* sites, int count);
int psx_mod_immediate_site_count(void);
/* Clears every selector and the session marks. */
void psx_mod_immediate_reset(void);
/* Clears every selector and starts a selection session, a netplay one when `netplay` is non-zero. */
void psx_mod_immediate_begin_session(int netplay);
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
/* During activation only: stores `variant` (0 to 15) for `slot` (0 to 63). Returns 1 when stored and sites are
 * installed, 0 when refused or stored with no site installed; a non-zero variant in a netplay session is refused
 * and makes psx_mod_immediate_session_valid answer 0. */
int psx_mod_set_immediate_selector(uint32_t slot, uint32_t variant);
/* The slot's variant; 0 for a slot of 64 or more. */
uint32_t psx_mod_immediate_selector(uint32_t slot);
uint32_t psx_mod_immediate_select(uint32_t slot);
/* 0 when a non-zero selection was refused in this netplay session, else 1. */
int psx_mod_immediate_session_valid(void);
/* The fetched `word` at `address` with the selected immediate of its site, or unchanged. */
uint32_t psx_mod_immediate_patch(uint32_t address, uint32_t word);

/* Installs the clamp sites (a list above 256 keeps the first 256 with a warning on stderr); returns the number
 * installed. */
int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count);
int psx_draw_distance_clamp_site_count(void);
/* The installed site at `address` (physical match) expecting `word`, or null. */
const PSXDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t address, uint32_t word);
void psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);

/* ---- The title's netplay profile --------------------------------------------------------------------------------
 * How the title plays in netplay: its simulation plugin, an optional renderer plugin and settings feature, or a
 * loading feature that replaces the disc loader, the display aspects allowed and the engine facilities the session
 * may use. The runtime keeps only the record's address: the record and its texts must outlive the process. Texts
 * are NUL-terminated; null means absent. Registered once, from a static constructor; the readers run on the main
 * thread (the state digest also on the guest thread while a session runs). */
typedef struct PSXModNetplayProfile {
    const char* simulation_plugin;     /* required */
    const char* version;               /* required, 1 to 63 characters */
    int32_t rollback_supported;
    int32_t savestates_supported;
    int32_t netplay_fast_boot;
    uint32_t aspect_mask;              /* bit 0: 4:3, bit 1: 16:9, bit 2: 21:9; at most 7 */
    const char* renderer_plugin;
    uint32_t (*state_digest)(void);
    int32_t requires_texture_banks;    /* only the OpenGL renderer (1) may run, with texture banks */
    const char* settings_package;
    const char* settings_feature;
    const char* renderer_option;
    const char* renderer_option_value;
    const char* loading_package;       /* a profile has a settings feature or a loading feature, never both */
    const char* loading_feature;
    const char* loading_plugin;
} PSXModNetplayProfile;

/* 1 when stored (or when this very record is already the profile), 0 when refused or another one is stored. */
int psx_mod_register_netplay_profile(const PSXModNetplayProfile* profile);
const PSXModNetplayProfile* psx_mod_netplay_profile(void);
/* The profile's version, else `fallback`. */
const char* psx_mod_netplay_version(const char* fallback);
int psx_mod_netplay_rollback_supported(void);
/* 0 only while a profiled session is active and the profile forbids save states. */
int psx_mod_netplay_savestates_supported(void);
void psx_mod_netplay_set_active(int active);
int psx_mod_netplay_is_active(void);
/* `base` without a profile; else base XOR an FNV-1a of the version, the aspect and the loading choice. */
uint32_t psx_mod_netplay_session_id(uint32_t base);
/* Empty clears (1). Else 64 hexadecimal digits, kept lower-cased, and only with a settings or loading profile. */
int psx_mod_netplay_set_options_identity(const char* identity);
/* `base`: empty or 64 hexadecimal digits (null counts as empty); `out`: 65 bytes. Without a profile the lower-cased
 * base, else the SHA-256 of the profile's identity pieces. 0 for a bad base or a null buffer. */
int psx_mod_netplay_content_identity(const char* base, char* out);
int psx_mod_netplay_set_aspect(uint32_t aspect);
int psx_mod_netplay_aspect(void);
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
int psx_mod_netplay_requires_texture_banks(void);
int psx_mod_netplay_renderer_allowed(int renderer);
/* 1 when (package, feature) is the profile's loading feature. */
int psx_mod_netplay_loading_feature(const char* package_id, const char* feature_id);
void psx_mod_netplay_set_loading(int on);
int psx_mod_netplay_loading(void);

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_MOD_PLUGIN_H */
