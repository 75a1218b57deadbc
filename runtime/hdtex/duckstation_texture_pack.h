// The DuckStation-style texture pack: the replacement-name grammar and the XXH3 hashes over VRAM that the names
// carry, and the pack opened from a folder ("replacements", "dumps", config.yaml) into an indexed catalogue with its
// options. Called by the texture-pack front end (create, destroy, queries on its thread) and by the launcher's pack
// check; the name and hash functions are pure and run on any thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "hdtex/hdtex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DuckTexturePack DuckTexturePack;

// What one replacement name stands for. Texels per VRAM word: 4 (P4), 2 (P8), 1 (C16).
typedef struct DuckTextureKey {
  uint64_t texture_hash;     // XXH3-64 of the hashed VRAM area
  uint64_t palette_hash;     // XXH3-64 of the palette words; 0 for C16
  uint16_t vram_width;       // hashed area in VRAM words, 1..1024
  uint16_t vram_height;      // hashed area in rows, 1..512
  uint16_t offset_x;         // replaced area inside the hashed area, in texels
  uint16_t offset_y;
  uint16_t texel_width;      // replaced area in texels, at least 1
  uint16_t texel_height;
  uint8_t kind;              // 1 texture page ("texpage"), 0 VRAM upload ("texupload")
  uint8_t texture_format;    // 0 P4, 1 P8, 2 C16
  uint8_t semi_transparent;  // the "ST" mark
  uint8_t palette_min;       // first palette entry used (P4, P8)
  uint8_t palette_max;       // last palette entry used (P4, P8)
} DuckTextureKey;

// The options of config.yaml the pack's other parts read; the three cache limits live elsewhere in the pack.
typedef struct DuckTexturePackConfig {
  uint16_t MaxVRAMWriteSplits;
  uint16_t MaxVRAMWriteCoalesceWidth;
  uint16_t MaxVRAMWriteCoalesceHeight;
  uint16_t DumpTextureWidthThreshold;
  uint16_t DumpTextureHeightThreshold;
  uint16_t DumpVRAMWriteWidthThreshold;
  uint16_t DumpVRAMWriteHeightThreshold;
  uint8_t DumpTexturePages;
  uint8_t DumpFullTexturePages;
  uint8_t DumpTextureForceAlphaChannel;
  uint8_t DumpVRAMWriteForceAlphaChannel;
  uint8_t DumpC16Textures;
  uint8_t ReducePaletteRange;
  uint8_t ConvertCopiesToWrites;
  uint8_t ReplacementScaleLinearFilter;
} DuckTexturePackConfig;

typedef struct DuckTexturePackInfo {
  const char* root;         // the resolved pack root (valid until the next get_info or destruction)
  const char* diagnostics;  // notes, then the last error and the dump error, joined by "; "
  uint64_t entry_count;     // catalogue entries, ambiguous ones included
  uint64_t ambiguous_count;
  uint64_t note_count;
  uint64_t dumps_queued;
  uint64_t pending_sources;
  uint64_t pending_observations;
  uint64_t snapshot_bytes;
  uint64_t decoded_images;
  uint64_t decode_evictions;
  uint64_t decoded_bytes;
} DuckTexturePackInfo;

// ---- Names and hashes --------------------------------------------------------------------------------------

// 1 with `key` filled when `name` (a bare file name, at most 192 bytes, optionally ending in .png, .jpg, .jpeg or
// .webp in any case) is a valid replacement name; else 0 and `key` untouched.
int duck_texture_parse_name(const char* name, DuckTextureKey* key);
// Writes the name of a valid key (no extension). 1 when the key is valid and the whole name fitted with its NUL;
// 0 otherwise (the buffer may then hold a cut name).
int duck_texture_format_name(const DuckTextureKey* key, char* out, size_t out_size);
// 1 when the key obeys every validity rule of the grammar (0 for null).
int duck_texture_key_valid(const DuckTextureKey* key);
// XXH3-64 (seed 0) of `count` words taken low byte first; 0 for more than 524288 words or null with a count.
uint64_t duck_texture_hash_words_le(const uint16_t* words, uint64_t count);
// The same over a VRAM rectangle (rows top to bottom, each `width` words from column x), never wrapping. 0 for
// null VRAM, fewer than 524288 words, an empty rectangle or one past the right or bottom edge.
uint64_t duck_texture_hash_rect(const uint16_t* vram, uint64_t vram_words, uint16_t x, uint16_t y, uint16_t width,
                                uint16_t height);

// ---- Pack ---------------------------------------------------------------------------------------------------

// Opens the pack at `root` (UTF-8). 1 with the pack stored (owned by the caller, ended by
// duck_texture_pack_destroy); 0 with null stored and the reason in `err` (cut, terminated; optional).
int duck_texture_pack_create(const char* root, DuckTexturePack** out_pack, char* err, size_t err_size);
void duck_texture_pack_destroy(DuckTexturePack* pack);
// Zeroes `info` (null does nothing) and fills it for a non-null pack.
void duck_texture_pack_get_info(DuckTexturePack* pack, DuckTexturePackInfo* info);
// Copies the options; a null pack writes zeros; a null record does nothing.
void duck_texture_pack_get_config(const DuckTexturePack* pack, DuckTexturePackConfig* config);
int duck_texture_pack_linear_filter(const DuckTexturePack* pack);
uint64_t duck_texture_pack_revision(const DuckTexturePack* pack);

// ---- Upload tracking ----------------------------------------------------------------------------------------
// Rectangles are VRAM words and rows. The VRAM handed in is 1024 x 512 words, row-major; calls that read it take
// the number of words it holds and refuse fewer than 524288. One thread at a time (the session's).

// Tracks a CPU-to-VRAM write that has landed: the area is invalidated, then snapshotted and hashed, or merged with
// the previous upload when the coalescing options allow. 1 tracked, 0 not (bad area or VRAM, no room).
int duck_texture_pack_track_upload(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                   const uint16_t* vram, uint64_t vram_words);
// Declares an area overwritten (wrapping at the VRAM edges); wider than 1024 or higher than 512 resets tracking.
void duck_texture_pack_invalidate(DuckTexturePack* pack, uint16_t x, uint16_t y, uint16_t width, uint16_t height);
// Forgets all tracking (pending dumps are finalized and flushed first).
void duck_texture_pack_reset_tracking(DuckTexturePack* pack);
// Before a VRAM-to-VRAM copy: 1 when it is followed (an end is expected), else 0 (the destination is then
// invalidated when the area is bad).
int duck_texture_pack_begin_copy(DuckTexturePack* pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x,
                                 uint16_t dst_y, uint16_t width, uint16_t height, const uint16_t* vram,
                                 uint64_t vram_words);
// After the copy: 1 when a pending copy was completed, else 0.
int duck_texture_pack_end_copy(DuckTexturePack* pack, const uint16_t* vram, uint64_t vram_words);
// Carries the old pack's tracking into the new one (after a reload). 1 done (or the same pack), 0 with the new
// pack unchanged.
int duck_texture_pack_copy_tracking(DuckTexturePack* new_pack, const DuckTexturePack* old_pack);

// ---- Worker and decode cache -------------------------------------------------------------------------------
// Entry ids are catalogue index + 1. Decodes run on the pack's worker thread (below normal priority, started on
// first need); callers poll. These calls may come from any thread.

// 1 ready; 0 queued, decoding, or no room to queue yet (ask again); -1 never (null pack, id 0 or past the
// catalogue, ambiguous entry, decode budget 0, failed decode, allocation failure).
int duck_texture_pack_request_decode(DuckTexturePack* pack, uint64_t id);
// 1 with a lease in `out` (zeroed first); 0 absent, queued or decoding; -1 failed, null pack, or no lease could
// be made. A null `out` gives -1. Never queues.
int duck_texture_pack_acquire_decoded(DuckTexturePack* pack, uint64_t id, HdTexturePixels* out);
// Drops the lease and zeroes the record (null does nothing).
void duck_texture_pixels_release(HdTexturePixels* pixels);
// Sets the decode budget and evicts least recently used images down to it.
void duck_texture_pack_set_decode_budget(DuckTexturePack* pack, uint64_t bytes);

// ---- Part search ------------------------------------------------------------------------------------------
// One replacement part found for a draw; coordinates are texture-page texels.
typedef struct DuckTextureMatch {
  DuckTextureKey key;
  uint64_t entry_id;                       // catalogue index + 1
  const char* path;                        // the replacement file, owned by the pack
  int32_t origin_u, origin_v;              // where the replacement's texel (0, 0) lies
  uint16_t width, height;                  // the replacement's size in texels
  int32_t cover_u, cover_v;                // first texel of the part of the draw it covers
  uint16_t covered_width, covered_height;  // size of that part
} DuckTextureMatch;

// Every replacement covering some of the draw's texels, in a fixed order (page parts first, larger first, then
// catalogue order and position), bounded in work and answered from a cache when the draw repeats. -1 error,
// over budget, more than 64 matches or an output too small; 0 none (also for a query that is no valid area);
// 1 with the matches; 2 when one of them is ambiguous. `count` is 0 unless 1 is returned. The session's thread.
int duck_texture_pack_match_parts(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                  DuckTextureMatch* out, size_t capacity, size_t* count);
// The single match that covers the whole UV box: 1 with it in `out` (zeroed first), 2 when several do, 0 when
// none does; otherwise the search's result. duck_texture_pack_match searches as for an opaque draw.
int duck_texture_pack_match(DuckTexturePack* pack, const HdTextureDrawQuery* query, DuckTextureMatch* out);
int duck_texture_pack_match_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                 DuckTextureMatch* out);

// Decodes, before play, every non-ambiguous entry's image that fits under `cap_bytes` (preloaded images included)
// on up to `threads` threads; those images are never evicted. 1 all preloaded, 0 some not, -1 null pack, a cap
// below what is already preloaded, or a failure of the preload itself. `stats` is optional.
int duck_texture_pack_preload(DuckTexturePack* pack, uint64_t cap_bytes, uint32_t threads,
                              HdTexturePreloadStats* stats);

// ---- Texture dumping ----------------------------------------------------------------------------------------
// PNGs in the pack's "dumps" folder named as their replacements must be. Producers run on the session's thread
// and wait while 8 jobs or 32 MiB of pictures are queued (authoring mode); the worker writes the files.

// Records what a textured draw read. 1 something new to dump, 0 not, -1 an error (message in `err`).
int duck_texture_pack_dump_draw(DuckTexturePack* pack, const HdTextureDrawQuery* query, int semi_transparent,
                                char* err, size_t err_size);
// Queues dumps of everything pending, keeping the observations. 1, or -1 with a message.
int duck_texture_pack_checkpoint_dumps(DuckTexturePack* pack, char* err, size_t err_size);
// Queues dumps of everything, forgets the observations and waits until every queued dump is written. 1, or -1.
int duck_texture_pack_flush_dumps(DuckTexturePack* pack, char* err, size_t err_size);
// Flushes, then forgets which names were dumped and clears the dump and tracking errors.
void duck_texture_pack_reset_dump(DuckTexturePack* pack);

#ifdef __cplusplus
}
#endif
