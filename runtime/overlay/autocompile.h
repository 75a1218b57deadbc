// Autocompile: runs the overlay compiler in the background (one run at a time, in its own process group at nice 10,
// output read line by line on a watch thread), hands the shards it announces to a prepare thread and commits them
// on the main thread, retries failed runs with a back-off and reports a configuration that cannot work once as the
// degraded reason. Main thread unless said otherwise.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "overlay/code_provider.h"
#include "overlay/overlay_loader.h"

extern "C" {
// Stores the command (at most 8191 characters; longer refuses autocompile) and the compiler's working folder
// (null: inherit), and reports an interpreter or path it names that does not exist. Called once at set-up.
void autocompile_configure(const char* command, const char* cwd);
// The cache root and capture path handed to the compiler (null: none).
void autocompile_set_cache_paths(const char* cache_dir, const char* captures);
int autocompile_configured(void);
int autocompile_busy(void);
// Starts a run; 0 when refused (not configured, a run active, back-off pending, a shard being prepared or
// committed, or the start failed).
int autocompile_request(void);
// Once per host frame: commits at most one prepared shard and completes a finished run (never waits).
void autocompile_poll_main(void);
// Kills the compiler and everything it started, joins the threads and discards what was not committed.
void autocompile_shutdown(void);
// At exit, after the capture's last versions are written: lets the run in progress end and makes one more over
// what it did not read, for at most limit_ms in all (0: none), polling as the host frame would; says on standard
// output which happened.
// What is still left is marked in the cache folder for the next start. 1 when anything was left to compile.
int autocompile_finish_before_exit(uint32_t limit_ms);
// How long that may take: PSX_OVERLAY_EXIT_COMPILE_MS (milliseconds; 0 leaves it all to the next start), else 60 s.
uint32_t autocompile_exit_limit_ms(void);
// At start-up, after configuration: when the last process left its compile unfinished, the first poll starts a run.
// (A poll also starts one when the loader has set aside a damaged shard since the last.)
void autocompile_resume_if_pending(void);
// One more line for the three-failures warning, after its advice on the command (the bundled toolchain names the C
// compiler it uses); null or empty: none. Set once at set-up.
void autocompile_set_toolchain_note(const char* line);
const char* autocompile_degraded_reason(void);
void autocompile_set_degraded(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// 1 when the include folder's overlay_codegen_hash.h names `hash` (or names none); 0 when stale.
int autocompile_check_toolchain_hash(const char* include_dir, uint32_t hash);
// 1 when gcc, cc or clang lies in a PATH folder (probed once).
int autocompile_toolchain_available(void);
// The status as one JSON object in `buf`; returns its length.
int autocompile_status_json(char* buf, size_t size);
// 1 and the counts when the last "PSX_SHARD_RESULT" of the output tail starts a valid result line.
int parse_shard_result(uint32_t* ok, uint32_t* failed, uint32_t* skipped);
void json_escape_into(char* dst, size_t cap, const char* src, size_t len);
// Resolves the overlay back end for the provider and returns it (1 gcc, 3 tcc).
int code_provider_init(const char* backend, int native_usable);
// The host frame's step: the active provider's poll.
void code_provider_poll(void);
}

// A result line as the compiler protocol defines it: 1 with the three counts, 0 when the line is not valid.
int autocompile_parse_result_line(const char* line, size_t len, uint32_t* ok, uint32_t* failed, uint32_t* skipped);
// Splits a command text as a POSIX shell splits words (quotes and backslashes; no expansion, no operators). False
// with `err` for an unterminated quote or an empty command.
bool autocompile_split_command(const std::string& text, std::vector<std::string>* argv, std::string* err);

// ---- Test seams (atomic; any thread) --------------------------------------------------------------------------------
struct AutocompileLoaderOps {
    OverlayPublished* (*prepare)(const char* path);
    int (*commit)(OverlayPublished* record);
    void (*discard)(OverlayPublished* record);
};
// Replaces the loader's prepare, commit and discard (null: the loader's own).
void autocompile_set_loader_ops(const AutocompileLoaderOps* ops);
// Replaces the millisecond clock of the back-off and the prepare thread's retry sleep (null: the real ones).
void autocompile_set_clock(uint64_t (*clock_ms)(void));
void autocompile_set_sleep(void (*sleep_ms)(uint32_t ms));
// Forgets every value (no run may be active).
void autocompile_reset_for_test();
