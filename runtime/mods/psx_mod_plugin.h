/* The plugin interface: every flat function, record and callback type a native plugin uses. Plugins are code linked
 * into the program (built-ins, the title's own plugins, test plugins); they include only this header, from C or C++,
 * and register from a static constructor before main runs. Registration runs on the thread that starts the process;
 * everything else on the main (guest) thread unless a function says otherwise.
 *
 * Conventions: ids and names are NUL-terminated UTF-8 texts; results are 1 for success, 0 for a refusal and -1 where
 * a call that ran nothing must be told apart from a result of 0; a function that fills a caller buffer empties it
 * first; refusals print nothing. Guest addresses compare by physical address (address AND 0x1FFFFFFF).
 *
 * Contents: plugin callbacks; commands and counters. */
#ifndef TOVRIK_PSX_MOD_PLUGIN_H
#define TOVRIK_PSX_MOD_PLUGIN_H

#include <stdint.h>

#include "cpu_state.h"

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
/* Mixes into `count` signed 16-bit samples at `samples`. */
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

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_MOD_PLUGIN_H */
