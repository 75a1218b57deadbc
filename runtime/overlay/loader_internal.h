// The shard loader's own tables and the routines its files share: manifests, the cache index and its lazy index,
// the candidate registry, bound shards and the loader's switches and counters. Only runtime/overlay sources (and the
// overlay tests) include this. Main (guest) thread after start-up; the set-up worker before boot; warm-up and
// publish threads touch only what their comments say.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "cpu_state.h"
#include "overlay/overlay_common.h"
#include "overlay/overlay_controls.h"
#include "overlay/overlay_loader.h"
#include "psx_overlay_abi.h"

namespace ovl {

// ---- Fixed capacities ------------------------------------------------------------------------------------------
constexpr int kCacheIdxCap = 4096;        // libraries the cache index holds
constexpr int kLazyCap = 65536;           // lazy manifest entries
constexpr int kLazyLinkCap = 0x80000;     // lazy entry page links
constexpr int kCandCap = 0x8000;          // registered candidates
constexpr int kRangeLinkCap = 0x40000;    // candidate page links
constexpr int kMaxLoadedDlls = 4096;      // loaded paths, owner slots, loaded pairs
constexpr int kPages = 2048;              // 4 KiB pages of an 8 MiB RAM
constexpr int kPathMax = 768;             // a path with its terminator
constexpr int kMaxRanges = 16;
constexpr uint32_t kCodegenHash = 0x0DF37B5Au;  // this build's code generator version tag
constexpr int kCodegenVersion = 18;
constexpr unsigned kFlavour = 2;

// ---- Manifests -------------------------------------------------------------------------------------------------
struct OverlayManifestEntry {
    uint32_t entry;  // guest entry as written (segment bits included)
    uint32_t crc;    // CRC-32 of every range's bytes, concatenated in record order
    int32_t valid;
    uint32_t range_start[kMaxRanges];
    uint32_t range_len[kMaxRanges];
    int32_t range_count;
};

// Parses the manifest file at `manifest_path`. Returns a malloc'ed array the caller frees, or null when the file
// cannot be opened, memory runs out or the manifest is rejected. count and segment are written on success only;
// pair_id and has_pair as soon as the P line is read; pair_id, has_pair and kind may be null.
OverlayManifestEntry* parse_manifest(const char* manifest_path, int* count, uint64_t* pair_id, int* has_pair,
                                     int* kind, uint32_t* segment);
// The same over bytes in memory (the fuzz target, tests).
OverlayManifestEntry* parse_manifest_buffer(const uint8_t* data, size_t size, int* count, uint64_t* pair_id,
                                            int* has_pair, int* kind, uint32_t* segment);
int man_structurally_valid(const OverlayManifestEntry* e);
// The sidecar of a shard path: its ".so" replaced by `ext` (".ranges", ".resident"). 0 when the path has no
// sidecars (shorter than 4 characters, not ending in ".so") or `out` is too small.
int shard_sidecar_path(const char* shard_path, const char* ext, char* out, size_t out_size);
int cache_path_is_bios_resident(const char* shard_path);

// ---- Cache index -----------------------------------------------------------------------------------------------
struct OverlayCacheEntry {
    uint32_t region;        // R of the file name
    uint32_t content_hash;  // H of the file name
    uint32_t segment;       // of the shard's folder
    uint64_t mtime;         // last write, ns since the epoch
    int32_t manifest_funcs;
    int32_t lazy_indexed;
    uint8_t tier;
    uint8_t manifest_ok;
    uint8_t load_failed;
    int32_t bios_resident;
    int32_t suppressed;
    int32_t loaded_check_n;
    int32_t loaded;
    uint8_t set_aside;      // its files were not whole and were moved aside (load_failed is set too)
    char path[kPathMax];    // canonical path of the library
};

struct OverlayLazyEntry {
    int32_t cache_index;
    OverlayManifestEntry fn;
    uint32_t gen_sum;
    uint8_t match_state;  // 255 not compared yet, 0 equal to live RAM, 1 differs
    int32_t addr_next;
    int32_t bundle_next;
};

struct LazyLink {
    int32_t entry;
    int32_t next;
};

extern OverlayCacheEntry s_cache_idx[kCacheIdxCap];
extern int s_cache_idx_count;
extern OverlayLazyEntry s_lazy_man[kLazyCap];
extern int s_lazy_man_n;
extern int32_t s_lazy_bundle_head[kCacheIdxCap];
extern int32_t s_lazy_entry_head[65536];
extern int32_t s_lazy_entry_tail[65536];
extern int32_t s_lazy_page_head[kPages];
extern int32_t s_lazy_page_tail[kPages];
extern LazyLink s_lazy_range_links[kLazyLinkCap];
extern int s_lazy_range_link_n;
extern uint8_t s_lazy_man_overflow;
extern uint32_t s_exact_entry_bitmap[0x800000 / 4 / 32];

// The 16-bit chain hash of an entry address; the segment bits do not move it.
inline uint32_t addr_hash16(uint32_t addr) { return (addr * 31153u) & 0xFFFFu; }

int scan_cache_dir();
void scan_tier_cache_dirs(const char* tier_name, int tier_value);
void scan_one_cache_dir(const char* folder, int tier_value);
void abi_preflight_sweep(const char* folder);
void warn_on_cgtag_mismatch(const char* tier_name);
int parse_hex8(const char* text, uint32_t* value);
// The tier folder "root/game/tier/arch/cgN_hash_gccfg_fF" (at most 767 characters); 0 when it does not fit.
int tier_cache_folder(const char* tier_name, char* out, size_t out_size);
// This build's cache tag: the last component of every tier folder.
void cache_tag(char* out, size_t out_size);
// 0x00000000 for a folder named seg-kuseg, 0xA0000000 for seg-kseg1 (any case), 0x80000000 otherwise.
uint32_t folder_segment_of_path(const char* shard_path);
// Index of the cache entry whose path equals the canonical `path`, or -1.
int cache_index_find(const char* path);
// A cache entry whose files are not whole: it is marked load_failed (interpreted this run), its library (and, with
// `manifest_too`, its manifest) renamed to "<name>.bad" when it lies inside the cache root, so the compiler builds
// it again, and one line naming it and `why` goes to standard error and the loader's message. The set-up worker's
// scan, then the main thread.
void shard_set_aside(int ci, const char* why, bool manifest_too);
// For a manifest the parser refused: 1 when it is there but not whole (a link to nothing, not a regular file, empty,
// cut short or damaged), with the reason in `why`; 0 when there is none (a library without one stays as it is).
int manifest_damaged(const char* manifest_path, char* why, size_t why_size);
// Pairs set aside since start-up (autocompile starts a run when it grows).
extern uint32_t s_set_aside_n;
// The cache and a bound shard run native code: a library or folder not owned by this user or writable by group or
// others is not trusted. 1 when trusted.
int path_trusted(const char* path);
// path_trusted for a library and the folder it lies in.
int library_and_folder_trusted(const char* path);
// Whether a library file is whole enough to map: a regular, non-empty ELF shared library of this machine whose
// program headers and load segments all lie inside the file (the dynamic loader faults on a segment cut short).
// 1 when it is; 0 with the reason in `why`. Reads only the headers; any thread.
int shard_image_check(const char* path, char* why, size_t why_size);
int shard_image_check_fd(int fd, char* why, size_t why_size);
// Maps a shard library once it and its folder are trusted and its file is whole; null with the reason (the loader's
// own text, that the file is not trusted, or what is wrong with the file) in `err`.
void* map_shard(const char* path, char* err, size_t err_size);
// Calls `fn` for every defined function of a mapped image's export directory (its ELF dynamic symbol table), in
// table order, until it returns 0. Returns the number visited, -1 when the image has no symbol table.
int dynsym_each_function(void* lib, int (*fn)(const char* name, void* address, void* user), void* user);

// ---- Candidates and bound shards ---------------------------------------------------------------------------------
struct OverlayCandidate {
    uint32_t addr;     // physical entry
    uint32_t segment;  // 0x00000000, 0x80000000 or 0xA0000000
    PsxGuestFn fn;
    uint32_t range_start[kMaxRanges];  // physical
    uint32_t range_len[kMaxRanges];
    int32_t range_count;
    uint32_t crc;
    uint32_t gen_sum;
    int32_t state;  // 0 valid, 1 stale, 2 refused
    int32_t dll;
    uint8_t tier;
    int32_t next;
    uint32_t diff_passes;
    uint32_t device_touch;
    uint64_t native_calls;  // native runs of this candidate since it was registered
};

// Whether one of the candidate's code runs holds the physical address.
inline bool cand_holds(const OverlayCandidate& c, uint32_t phys) {
    for (int r = 0; r < c.range_count; r++)
        if (phys >= c.range_start[r] && phys - c.range_start[r] < c.range_len[r]) return true;
    return false;
}

struct IdxSlot {
    uint32_t addr;  // 0 = free
    int32_t head;
};

struct RangeLink {
    int32_t candidate;
    int32_t next;
};

struct OverlayLoadedPair {
    uint64_t pair_id;
    OverlayManifestEntry* entries;
    int count;
    uint8_t tier;
    int kind;
};

struct OverlayWarmSlot {
    std::atomic<int> state{0};  // 0 idle, 1 queued, 2 mapped, 3 cancelled, -1 mapping failed
    std::atomic<void*> handle{nullptr};
};

extern OverlayCandidate s_cand[kCandCap];
extern int s_cand_n;
extern IdxSlot s_idx[65536];
extern int32_t s_range_page_head[kPages];
extern int32_t s_range_page_tail[kPages];
extern RangeLink s_range_links[kRangeLinkCap];
extern int s_range_link_n;
extern uint8_t s_range_index_overflow;
extern uint32_t s_range_candidate_generation;
extern int32_t s_valid_count;
extern char s_loaded_paths[kMaxLoadedDlls][kPathMax];
extern int s_nloaded_paths;
extern PsxOverlayFlushFn s_dll_flush[kMaxLoadedDlls];
extern int s_ndlls;
extern OverlayLoadedPair s_loaded_pairs[kMaxLoadedDlls];
extern int s_loaded_pair_n;
extern uint64_t s_cand_overflow, s_pair_aliases;
extern uint32_t s_no_manifest;
extern uint64_t s_load_total_us, s_load_max_us, s_load_last_us;
extern OverlayWarmSlot s_image_warm[kCacheIdxCap];
extern std::atomic<int> g_overlay_image_warm_pending, g_overlay_image_warm_loaded;
extern std::atomic<uint64_t> s_image_warm_not_before_ms;
extern int s_capacity_warm_dropped;
extern int s_image_warm_off;
// The shares of the last warm-up queue: threads started and the items of each (diagnostics, tests).
extern int s_warm_last_threads;
extern int s_warm_last_share[8];

int load_one_dll(const char* path, void* premapped);
int cand_register(uint32_t addr, PsxGuestFn fn, const OverlayManifestEntry* record, int dll, int tier);
int loaded_pair_find(int tier, int kind, uint64_t pair_id, const OverlayManifestEntry* records, int count);
void loaded_pair_commit(int tier, int kind, uint64_t pair_id, const OverlayManifestEntry* records, int count);
void load_bios_resident_shards();
// Starts the warm-up threads for these cache indices; returns the number of threads started.
int overlay_image_warm_queue(const int* indices, int count);
// Start-up warm-up list (512 MiB rule) queued.
void overlay_image_warm_startup();
// A bind path about to load this shard: a queued warm-up is cancelled (1 -> 3).
void warm_cancel_queued(int cache_index);
// After the bind: a mapped warm image (2) is released once, so only the bind's own reference stays.
void warm_release_mapped(int cache_index);
// Whether the canonical path is among the loaded paths.
int loaded_path_known(const char* path);
// The candidate chain head of a physical address in s_idx, or -1.
int idx_find(uint32_t addr);
// Resets the candidate page index and the range PC cache (loader start-up).
void range_index_reset();
void range_pc_cache_reset();

// ---- Validation against live RAM ---------------------------------------------------------------------------------
// Sum of the watched-page generations over the ranges that start below 8 MiB, are non-empty and fit in RAM.
uint32_t ranges_gen_sum(const uint32_t* start, const uint32_t* len, int count);
// CRC-32 of the ranges' live bytes in order; 0 (failure) when a range does not lie in RAM.
int ranges_crc(const uint32_t* start, const uint32_t* len, int count, uint32_t* crc);

// ---- Loader state ------------------------------------------------------------------------------------------------
extern char s_cache_dir[512];
extern char s_game_id[64];
extern uint32_t s_config_hash;
extern char s_cache_root_canon[kPathMax];
extern std::atomic<int> s_cache_root_canon_ok;
extern std::atomic<uint8_t> s_active;
extern int s_load_freeze;
extern char s_last_msg[256];
extern uint32_t s_lazy_watched_code_gen, s_lazy_loader_gen;

// One remembered miss of the dispatcher: it holds while all four values still equal the current ones.
struct OverlayLazyMissEntry {
    uint32_t addr, code_gen, watched_gen, loader_gen;
};
extern OverlayLazyMissEntry s_lazy_miss_cache[16384];

int loader_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Computes the canonical cache root once (s_cache_root_canon); 0 while the root does not canonicalize.
int cache_root_canonical();
// Whether a canonical path lies inside the canonical cache root (below it, not the root itself).
int cache_root_holds(const char* canon);
// Advances the lazy-miss generation; when it wraps the miss cache is cleared and the generation becomes 1.
void lazy_loader_gen_advance();
void lazy_miss_cache_clear();

// ---- Region lookup, checked regions, blocklist (region lookup) ------------------------------------------------
extern uint32_t s_checked[256];
extern int s_nchecked;
extern uint32_t s_last_crc;
extern int s_last_file_found;
extern uint64_t s_gen_fastpath, s_stale_blocked, s_native_block_hits;
extern uint32_t s_rehashes, s_rehash_miss, s_invalidations, s_revalidations;
extern uint32_t s_native_block[64];
extern int s_native_block_n;

int overlay_find_by_range(uint32_t segment, uint32_t address);
int range_candidate_matches(int c, uint32_t segment, uint32_t address);
int lazy_man_matches(int e);
int try_load_region(uint32_t segment, uint32_t address);
int overlay_native_blocked(uint32_t address);
// The start of the run of dirty pages directly below the page of `phys` (never below page 0x10 for addresses from
// 0x10000 below the overlay-region floor, never below the floor's page above it, down to page 0 below 0x10000).
uint32_t recovered_region_start(uint32_t phys);

// ---- Dispatch knobs and records (native dispatch, controls) -----------------------------------------------------
extern int s_native_exec;
extern int s_diff_mode;
extern uint32_t s_diff_addr;
extern int s_native_hot_enabled;
extern int s_irq_post_dispatch_pump;
extern int s_suppress_irq;
extern uint32_t s_irq_ratelimit, s_irq_callcount;
extern uint8_t s_irq_suppress_cdrom_only, s_irq_defer_cdrom;
extern uint32_t s_irq_budget_cycles;
extern uint64_t s_irq_last_check_cycle;
extern uint64_t s_irq_suppressed;
// Non-zero while the safe point's gate has more to decide than "is anything pending": a shard body skips a quiet
// safe point only while it is 0. Every writer of the gate's switches refolds it; s_ci_skip_none is the gate's count
// of quiet checks, which a body adds to where it skips one.
extern uint32_t g_gate_slow;
extern uint64_t s_ci_skip_none;
void gate_refold();
extern uint64_t s_disp_native, s_disp_interp, s_segment_native, s_segment_alias_interp;
extern uint64_t s_native_calls_total, s_would_run_native, s_diffgate_interp;
extern uint32_t s_selfmod, s_last_write_pc, s_last_write_addr, s_last_write_size;
// A shadow comparison is running, and the candidate whose native half runs (-1 none).
extern uint8_t s_in_shadow;
extern int s_shadow_cand;

struct NativeCallRecord {
    uint32_t addr, crc, frame;
    uint64_t seq;
    uint32_t returned;
};
struct NativeHotSlot {
    uint32_t addr;
    uint64_t count;
};
constexpr int kRingSize = 16384;
constexpr int kActiveStack = 64;
extern NativeCallRecord s_nring[kRingSize];
extern uint64_t s_nring_pos, s_nring_seq;
extern NativeHotSlot s_native_hot[256];
extern int s_active_stack[kActiveStack];
extern int32_t s_active_depth;
extern uint32_t s_native_inprogress;

// Dispatch probe (range path).
extern uint32_t s_cps_probe_pc;
extern uint64_t s_cps_probe_count;
extern uint32_t s_cps_probe_found;
extern int32_t s_cps_probe_ci, s_cps_probe_nrange, s_cps_probe_matched, s_cps_probe_outcome, s_cps_probe_ncand_inrange;

// Runs the shard function of candidate `c` with the flush-hook and execution-phase protocol of a native run.
void run_candidate_fn(int c, CPUState* ctx);

}  // namespace ovl
