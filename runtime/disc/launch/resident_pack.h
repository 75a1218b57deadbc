/* The resident pack for mod and tool code: a chosen set of the title's disc files, and files derived from them,
 * held in host memory as SHA-256-deduplicated blobs with an index by first sector, and cached on disk so that the
 * next start reads one file instead of the disc. Everything here is flat C for mod code; it runs on the main thread
 * (where the debug server also delivers its requests), takes no lock and keeps process-wide state.
 *
 * Lifetime. A pack belongs to its pack record (one per title and format). It stays valid, and so do the addresses
 * the lookups hand out, until the next psx_resident_prepare for the same title and format starts: that call
 * releases the old pack before it builds or reads the new one, whatever it ends with. At process exit every pack is
 * released.
 *
 * Events. psx_resident_record keeps the `op` pointer, not a copy: pass static texts (string literals) only. */
#ifndef TOVRIK_RESIDENT_PACK_H
#define TOVRIK_RESIDENT_PACK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PSXResidentPack PSXResidentPack; /* defined in resident_model.h for the C++ side */
typedef struct PSXResidentSink PSXResidentSink; /* handed to the derive callback while a pack is built */

/* Adds derived entries for file `file` while a pack is built. Returns non-zero for success; a zero result fails the
 * preparation with the sink's error text (psx_resident_sink_fail) or "<name>: derive failed". `data` is the file's
 * stored bytes (its whole sectors, `stored_bytes` long), valid for the call; `stock` is 1 when they hash to the
 * digest the request gave. */
typedef int (*PSXResidentDeriveFn)(PSXResidentSink* sink, uint32_t file, const uint8_t* data, uint32_t stored_bytes,
                                   int stock, void* user);

/* One requested file. */
typedef struct PSXResidentFileSpec {
  const char* name;   /* path on the disc as the mod runtime resolves it ("DATA/FILE.BIN"); not empty */
  uint32_t size;      /* expected length in bytes; 0 accepts any length */
  const char* sha256; /* null, or 64 lower-case hexadecimal digits: SHA-256 of the file's whole sectors on the
                         original disc (other characters are accepted but never match) */
} PSXResidentFileSpec;

/* The request. Set struct_size to sizeof(PSXResidentSpec) (72 on a 64-bit host; smaller is refused). */
typedef struct PSXResidentSpec {
  uint32_t struct_size;
  const char* title;  /* not empty; none of '.', '/', ':', '\\' (it names a cache folder) */
  const char* format; /* not empty; ASCII letters, digits, '-', '.', '_' only (it names cache files) */
  const PSXResidentFileSpec* files;
  uint32_t file_count;     /* at least 1 */
  uint32_t strict;         /* 0 or 1: 1 fails a file whose expected digest does not match */
  uint32_t max_file_bytes; /* largest accepted file length; 0 means 737280000 */
  PSXResidentDeriveFn derive; /* or null: called once per file, in request order */
  void* derive_user;          /* passed unchanged to derive */
  uint32_t keep;              /* other cache files of this format that pruning keeps; 0 means 3 */
} PSXResidentSpec;

/* A guest address range, `end` exclusive. */
typedef struct PSXResidentGuestRange {
  uint32_t begin;
  uint32_t end;
} PSXResidentGuestRange;

/* ---- Preparing ------------------------------------------------------------------------------------------------
 * Builds (or reuses from its cache file) the pack for `spec` and returns it, read-only and owned by its record; null
 * when the request is malformed (counted as "resident.invalid_spec", nothing else changes) or the preparation
 * failed (the record then shows "failed" and why: psx_resident_status_json). A cache file is used only when the mod
 * runtime has a committed plan (its fingerprint is not empty); it lives in $PSX_RESIDENT_CACHE/<title>, else the
 * mod runtime's game cache root /seamless, else $XDG_CACHE_HOME (or $HOME/.cache)/<title>/seamless, and is named
 * "<format>-<32 hex digits of the key>.pack". Failing to write it keeps the pack in memory. */
const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec);

/* Called only by a derive callback. Adds a derived entry for `file` (below the request's file count) with the
 * caller's `id`, 16 `tag` bytes (null: zeros) and `length` bytes of `data` (null only when `length` is 0). Identical
 * content, also a file's own sectors, is stored once. 1 on success; 0 for a bad argument or when storing fails (the
 * sink's error then says why, for example "pack size limit"). */
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t id, const uint8_t* tag, const uint8_t* data,
                      uint32_t length);

/* Called only by a derive callback that is about to return 0: the text the preparation fails with (copied). */
void psx_resident_sink_fail(PSXResidentSink* sink, const char* text);

/* ---- Lookups on a finished pack. Every one accepts a null pack (0 or null). Addresses stay valid while the pack
 * lives (see Lifetime above). */
uint32_t psx_resident_file_count(const PSXResidentPack* pack);
/* The stored bytes of file `index` (request order); `bytes` and `stored` (whole sectors) when given. Null, writing
 * nothing, for an index out of range. */
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* bytes, uint32_t* stored);
uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index);
uint32_t psx_resident_modified_files(const PSXResidentPack* pack);
/* The user data (consecutive 2048-byte sectors) of `byte_count` bytes from sector `lba`, taken from the file with
 * the highest first sector not above `lba` (only that file is considered); its index through `file` when given.
 * Null when no file starts at or below `lba` or that file's stored bytes do not cover the range. A count of 0 just
 * past a file's last stored sector gives the address just past its data. */
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t byte_count, uint32_t* file);
uint32_t psx_resident_derived_count(const PSXResidentPack* pack);
/* Derived entry `index` (emission order): its bytes and, through the outputs given, the file it was derived from,
 * its id, its 16 tag bytes and its size. Null, writing nothing, for an index out of range. */
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* id,
                                    uint8_t* tag16, uint32_t* size);

/* 1 when the guest bytes of `count` ranges, in order (read through psx_mod_read_byte), hash to `expected_sha256`
 * (64 lower-case hexadecimal digits); 0 otherwise, for a null argument, a count of 0 or a range that ends before it
 * begins. */
int psx_resident_guest_ranges_match(const PSXResidentGuestRange* ranges, uint32_t count, const char* expected_sha256);

/* ---- Events: code that serves disc data from a pack records what it did into a ring of the last 8192 events.
 * `op` must be a static text (it is kept, not copied); null or empty is recorded as "?". Returns 1 when `served`
 * is not 0, else 0, so a caller can return the result. Allocates nothing. */
int psx_resident_record(const char* op, int32_t file, uint32_t lba, uint32_t bytes, int served);

/* ---- JSON for the debug server ("resident_status", "resident_events"). Both build the whole compact text and copy
 * it with its terminating zero into `out` only when it fits (length below `capacity`), returning 1; otherwise they
 * return 0 and leave `out` untouched, so the caller retries with a larger buffer (the status from 4096 bytes up to
 * 4 MiB, the events from 64 KiB up to 16 MiB).
 *
 * Status: an array of one object per pack record, in creation order:
 *   {"title":..,"format":..,"state":..,"error":..,"path":..,"files":N,"modified":N,"derived":N,"blobs":N,
 *    "bytes":N,"ms":N.N}
 * state is "verified", "prepared", "prepared (uncached: no mod plan)", "prepared (memory only: <why>)" or "failed";
 * a record without a pack shows 0 for the five counts. */
int psx_resident_status_json(char* out, uint32_t capacity);
/* Events: {"total":N,"capacity":8192,"entries":[{"seq":N,"frame":N,"cycle":N,"op":"..","file":N,"lba":N,
 * "bytes":N,"served":0|1},...]}: the newest `limit` events among the last 8192 whose host frame lies in
 * [frame_lo, frame_hi], oldest first. The debug server's defaults: frame_lo 0, frame_hi UINT64_MAX, limit 4096. */
int psx_resident_events_json(char* out, uint32_t capacity, uint64_t frame_lo, uint64_t frame_hi, uint32_t limit);

#ifdef __cplusplus
}
#endif

#endif
