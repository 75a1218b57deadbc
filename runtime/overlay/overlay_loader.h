// The overlay shard loader's outer surface: start-up with the cache coordinates, rescans, the restore hooks, the
// two-step publication of a freshly compiled shard, the backend choice, the cache's file names and paths, and the
// loader's one message line. Start-up runs once on the overlay set-up worker before boot; publication's prepare step
// on the publish thread; everything else on the main (guest) thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Start-up, rescan, restore hooks ----------------------------------------------------------------------------
// Start-up (once, set-up worker): the cache root (at most 511 characters are kept), the title's game id (63) and the
// configuration hash; fills the service table, scans the cache, binds the BIOS-resident shards, starts the warm-up,
// reads the PSX_ overlay switches and makes the loader active. Cannot fail: a missing cache is an empty index.
void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash);
// The built-in code generator version tag, part of every cache folder name (0x0DF37B5A).
uint32_t overlay_loader_codegen_hash(void);
// Rescans the cache and binds new BIOS-resident shards; nothing before start-up, while loading is frozen or while
// netplay re-simulates. Main thread.
void overlay_loader_rescan(void);
// After a savestate was loaded: the miss cache is forgotten and the checked-region list emptied.
void overlay_loader_clear_lazy_miss(void);
// After guest RAM was restored wholesale: every candidate is rehashed at its next use.
void overlay_loader_resync_validation_after_restore(void);
// Called for every DMA block overlay capture records; the loader needs nothing from it.
void overlay_loader_check_cache(uint32_t address, uint32_t length);

// ---- Publication of a freshly compiled shard ---------------------------------------------------------------------
typedef struct OverlayPublished {
    void* handle;      // the mapped library
    char path[768];    // its canonical path
} OverlayPublished;
// Publish thread: checks that `path` names a shard file inside the cache root (after links are resolved), opens it
// without following a final link, checks where the open file really lies and maps it. Null on any refusal.
OverlayPublished* overlay_loader_prepare_published(const char* path);
// Main thread: binds a prepared shard. Candidates registered, -1 for a duplicate pair, 0 when nothing was bound
// (frozen, no longer valid, already loaded, refused). Frees the record in every case.
int overlay_loader_commit_published(OverlayPublished* record);
// Unmaps a prepared shard and frees the record; null is ignored.
void overlay_loader_discard_prepared(OverlayPublished* record);
// 1 when `path` canonicalises to a shard file name directly or deeper inside the cache root; its canonical form
// goes to `out_canonical` (768 bytes). 0 before start-up.
int published_path_valid(const char* path, char* out_canonical);

// ---- Compiler backend ------------------------------------------------------------------------------------------
// Resolves the title's wanted backend ("gcc", "tcc", "auto-no-gcc", "auto" or null) against PSX_OVERLAY_BACKEND and
// whether gcc is available: 1 (gcc) or 3 (tcc). Records it as the active backend and writes the backend message.
int overlay_backend_resolve(const char* wanted, int gcc_available);
int overlay_backend_active(void);
// "gcc", "auto", "tcc", "auto-no-gcc" for ids 1-4, "auto" for any other id.
const char* overlay_backend_name(int id);
const char* overlay_backend_last_msg(void);

// ---- Cache file names and paths -----------------------------------------------------------------------------------
// 1 for "RRRRRRRR_HHHHHHHH.so" or "RRRRRRRR_HHHHHHHH_XXXXXXXX.so" (hex digits of either case, ".so" in lower case),
// with R and H written through the pointers (either may be null).
int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* content_hash);
// The canonical path (links resolved, absolute, no "." or ".." components) of an existing file or folder; 0 when
// it does not exist or does not fit `out_size` with its terminator.
int overlay_path_canonicalize(const char* path, char* out, size_t out_size);
// The same for an open file descriptor (the path the file really lies at).
int overlay_path_canonicalize_handle(int fd, char* out, size_t out_size);

// ---- Library access and cache enumeration on this platform ---------------------------------------------------------
// Maps a library with every symbol bound now and kept local; null on failure with the loader's text in `err`.
void* psx_overlay_posix_library_open(const char* path, char* err, size_t err_size);
// The address of an exported symbol, or null.
void* psx_overlay_posix_library_symbol(void* lib, const char* name);
// The `index`th defined function of the mapped image's dynamic symbol table: 1 with its name and address, 0 past
// the end, -1 when the image has no symbol table.
int psx_overlay_posix_library_entry(void* lib, int index, const char** name, void** address);
// Unmaps a library; null is ignored.
void psx_overlay_posix_library_close(void* lib);
// Calls `fn` for every file of `folder` whose name matches "*_*.so"; returns the number of names passed, -1 when
// the folder cannot be read. `fn` returns 0 to stop.
int psx_overlay_posix_scan_cache_dir(const char* folder, int (*fn)(const char* name, void* user), void* user);
// The first folder beside `tag_folder` (same parent) whose name begins "cg", differs from its own name and holds a
// file matching "*_*.so": its name goes to `out`, 1; 0 when there is none.
int psx_overlay_posix_find_other_cache_tag(const char* tag_folder, char* out, size_t out_size);

// ---- Validation -------------------------------------------------------------------------------------------------
// The delay-slot coverage check of a range set in live RAM: 1 when every branch and jump of the ranges has its delay
// slot inside the set, holding no control transfer, and no word is one a body cannot reproduce (branch-likely,
// coprocessor branch, a REGIMM word that is no branch). 0 otherwise, also for 0 or more than 16 ranges or a range
// that is not whole words inside RAM.
int ranges_delay_slots_hashed(const uint32_t* start, const uint32_t* length, uint32_t count);

// Cached shards set aside since start-up because their files were not whole (each renamed to "<name>.bad" and named
// in one line on standard error); the compiler builds them again. Main thread (the set-up worker before boot).
uint32_t overlay_loader_set_aside_count(void);

// ---- Loader message ------------------------------------------------------------------------------------------------
// The last loader message (the debug server reads this; the loader prints only the line of a shard it set aside).
const char* overlay_loader_last_msg(void);
// The architecture folder of the shard and BIOS-module caches: "linux-x64".
const char* overlay_loader_arch_abi(void);

#ifdef __cplusplus
}
#endif
