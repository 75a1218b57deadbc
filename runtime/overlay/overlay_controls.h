// The switches that steer native overlay dispatch and the counters, rings and JSON dumps that observe it. Callers:
// the debug server's command handlers, the host frame's performance line and post-load probe, the run report, the
// rollback self-check and the overlay set-up worker. Main thread (the debug server hands its requests to it).
#pragma once
#include <stdint.h>

#include "core/machine_hooks.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Switches ------------------------------------------------------------------------------------------------------
// Whether shard functions may run (on by default; PSX_OVERLAY_NATIVE_OFF turns it off at start-up). Returns on != 0.
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
// The native blocklist: up to 64 physical entry addresses that never run natively. add masks `addr` to physical and
// returns the count (unchanged when present), -1 when 64 are stored; clear empties it and zeroes the hit count; list
// copies min(count, capacity) entries and returns the count.
int overlay_loader_native_block_add(uint32_t addr);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t* destination, int capacity);
uint64_t overlay_loader_native_block_hits(void);
// While frozen no rescan, lazy load or commit of a published shard binds anything. Returns on != 0.
int overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
// Shadow comparison of native against interpreted calls (diff mode). Returns on != 0.
int overlay_loader_set_diff_mode(int on);
// The dispatch probe: traces one address (physical; 0 disables) through the dispatcher's range path. get copies
// address, count, the candidate's entry, its index (-2 before any probe, -1 none), its range count, whether it
// matched (-1 undecided), the outcome (0 no candidate, 1 range check failed, 2 ran natively, 3 device-touched,
// 4 native execution off or blocked, 5 diverted to the interpreter by the comparison gate) and the candidates whose
// ranges hold the address; null pointers are skipped.
void overlay_loader_cps_probe_set(uint32_t addr);
void overlay_loader_cps_probe_get(uint32_t* addr, uint64_t* count, uint32_t* found, int32_t* candidate,
                                  int32_t* nranges, int32_t* matched, int32_t* outcome, int32_t* in_range);

// ---- Counters (each null pointer is skipped) -------------------------------------------------------------------------
// Bound shards ("loads"), invalidations, exported functions without a manifest record, native and interpreted
// dispatches, stale candidates passed over, the last self-modifying write (pc, address, size), bound shards again
// ("regions"), revalidations.
void overlay_loader_get_counters(uint32_t* loads, uint32_t* invalidations, uint32_t* no_manifest, uint64_t* disp_native,
                                 uint64_t* disp_interp, uint64_t* stale_blocked, uint32_t* last_write_pc,
                                 uint32_t* last_write_addr, uint32_t* last_write_size, uint32_t* regions,
                                 uint32_t* revalidations);
// The candidates that ran native at least once: entry address (physical), module CRC and native runs, at most `max`
// of them in registration order; returns how many were written.
int overlay_loader_native_calls(uint32_t* addr, uint32_t* crc, uint64_t* calls, int max);
// Bind times in microseconds: total, maximum, last.
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
// The hottest native function since the last call (the first slot wins a tie) and its calls; restarts the window.
// Writes 0 and 0 while the table is off (PSX_RUNTIME_PERF_DIAG).
void overlay_loader_take_hot_native(uint32_t* addr, uint64_t* count);
// Valid candidates, self-modification refusals, registered candidates, bound shards, last CRC, rehashes, failed
// rehashes, last CRC again.
void overlay_loader_get_reload_debug(uint32_t* valid, uint32_t* selfmod, uint32_t* candidates, uint32_t* shards,
                                     uint32_t* last_crc, uint32_t* rehashes, uint32_t* rehash_miss,
                                     uint32_t* last_crc2);
int overlay_loader_registered_count(void);
uint64_t overlay_loader_gen_fastpath(void);
int overlay_loader_range_link_count(void);
uint8_t overlay_loader_range_index_overflow(void);
int overlay_loader_lazy_manifest_count(void);
uint8_t overlay_loader_lazy_manifest_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_segment_native(void);
// Active, valid candidates, regions tried by the lazy loader, the cache folder and game id (at most size - 1
// characters), the tried regions (up to `checked_cap`, their number in `checked_out` when both are given), the last
// CRC and whether a lazy load picked a shard.
void overlay_loader_get_status(int* active, int* registered, int* checked_count, char* cache_dir, int cache_dir_size,
                               char* game_id, int game_id_size, uint32_t* checked, int checked_cap, int* checked_out,
                               uint32_t* last_crc, int* file_found);

// ---- Fingerprint log of native calls (PSX_OVERLAY_FP_LOG, read on first use) ---------------------------------------
int overlay_fp_enabled(void);
// The registers a call starts with (the record type is the machine's, core/machine_hooks.h), and the record of one
// call of `target` from them (`ran` 1 when a shard ran it): the CRC of the registers it ended with.
void overlay_regs_snap(OverlayRegsSnapshot* out, CPUState* ctx);
uint32_t overlay_fp_log(uint32_t target, const OverlayRegsSnapshot* before, CPUState* ctx, int ran);
// CRC-32 of registers 1..31, HI and LO of a context (what a fingerprint's "in" and "out" hold).
uint32_t overlay_regs_crc(CPUState* ctx);
// Writes the log to `path` as JSON, oldest record first: the number of records, 0xFFFFFFFF when the file cannot be
// opened.
uint32_t overlay_loader_write_fp_file(const char* path);

// ---- JSON dumps into a caller's buffer (no whitespace; the length the formatting asked for is returned) ----------
int overlay_loader_dump_native_ring(char* buf, int size);
int overlay_loader_dump_candidates(char* buf, int size);
int overlay_loader_dump_candidates_at(uint32_t addr, char* buf, int size);
int overlay_loader_dump_lazy_at(uint32_t addr, char* buf, int size);

// ---- Shadow comparison ------------------------------------------------------------------------------------------------
// One call the comparison gate selected, for the valid candidate `candidate` at `addr`: the interpreter performs it
// on the live context and the shard replays it privately, and the two results are compared. 1 when the call has been
// performed (the interpreted result stands), 0 when the caller must interpret it. `frame_ret` is the return address
// of the dispatcher frame the call runs in (0 when none): the halves of an entry at the point a call came back to
// run in that frame. Main thread.
int overlay_loader_shadow_compare(CPUState* ctx, int candidate, uint32_t addr, uint32_t frame_ret);
// 1 while a comparison runs (the GTE's NCLIP paths keep their side tables untouched meanwhile).
int psx_overlay_shadow_diff_active(void);
// Escapes and thread switches during a comparison: a thread switch inside a native half is refused (1; the call
// bails), and an escape of the delivery epoch `epoch` (or to the scheduler) flushes the escaping shard and cleans
// the comparison up.
int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
// Interpreted halves run, divergences, and the entry of the first divergence's captured detail (0 when none);
// null pointers are skipped. Read by the host frame.
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* addr);
// Comparisons abandoned after the interpreted half, escapes cleaned up, of them during a native half.
void overlay_loader_get_shadow_counters(uint64_t* skipped_device, uint32_t* escapes, uint32_t* escapes_native);
// The counters and the stored divergence records, and the first divergence's differing general registers by name,
// as JSON (no whitespace); each returns the length the formatting asked for.
int overlay_loader_dump_shadow(char* buf, int size);
int overlay_loader_dump_shadow_detail(char* buf, int size);

#ifdef __cplusplus
}
#endif
