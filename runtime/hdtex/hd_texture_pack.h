// The Beetle-style texture pack: a folder of PNGs named "<texture crc>-<clut crc>.png", the uploads the guest made
// into VRAM (followed through later overwrites), the HDT1 state that carries that tracking across savestates, and
// the matcher that tells a textured draw which replacement stands for what it samples, and the decode cache that
// turns entries into leased RGBA8 pixels on a background thread.
// Called by the texture-pack front end. Catalogue queries may run on any thread while the pack lives; tracking,
// state and matching are called from one thread at a time (the front end's) and take no lock. The decode calls
// take the pack's decode lock and may run on any thread; the decode thread is the pack's own.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "hdtex/hdtex.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HdTexturePack HdTexturePack;

// The CLUT hash of an index key: the replacement stands for any palette.
#define HD_TEXTURE_CLUT_INDEX 0xFFFFFFFFu

// One catalogue entry. Both texts stay valid while the pack lives.
typedef struct HdTexturePackEntry {
  uint32_t hash;      // texture hash of the key
  uint32_t clut;      // CLUT hash (HD_TEXTURE_CLUT_INDEX for an index key)
  const char* path;   // the PNG that supplies the image (the first of its files in path order)
  const char* alias;  // the Hashes.ini text for the key, "" when none
} HdTexturePackEntry;

typedef struct HdTexturePackInfo {
  const char* root;             // absolute, lexically normal pack root
  const char* replacement_dir;  // folder holding the numeric PNGs
  uint64_t png_files;           // numeric PNGs found, duplicates included
  uint64_t usable_entries;      // keys minus ambiguous keys
  uint64_t ambiguous_keys;      // keys with more than one PNG
  uint64_t hashes_ini_entries;  // distinct valid keys read from Hashes.ini
} HdTexturePackInfo;

// The replacement found for a draw, and where the draw's first sampled word lies inside the matched upload.
typedef struct HdTexturePackMatch {
  uint32_t texture_hash;   // the entry's hash
  uint32_t clut_hash;      // the entry's CLUT hash (HD_TEXTURE_CLUT_INDEX for an index entry)
  const char* path;        // the entry's PNG, valid while the pack lives
  const char* alias;       // the entry's Hashes.ini text, "" when none
  uint64_t upload_serial;  // the matched upload
  uint16_t upload_width;   // its width in words
  uint16_t upload_height;  // its height in rows
  uint16_t source_x;       // column inside the upload of the draw's first sampled word
  uint16_t source_y;       // row inside the upload of the draw's first sampled row
} HdTexturePackMatch;

// ---- Catalogue ---------------------------------------------------------------------------------------------

// Opens the pack at `root` (UTF-8; null or "" takes TOVRIK_HD_TEXTURE_ROOT). 1 with the pack stored through
// `out_pack` (owned by the caller, ended by hd_texture_pack_destroy); 0 with `*out_pack` null and the reason in
// `err` (cut to `err_cap` bytes, always terminated; optional).
int hd_texture_pack_create(const char* root, HdTexturePack** out_pack, char* err, size_t err_cap);
// Frees the pack with everything it holds. Null does nothing.
void hd_texture_pack_destroy(HdTexturePack* pack);
// -1 null pack, 0 key absent, 2 key ambiguous, 1 found (`out` filled). `out` (optional) is zeroed first.
int hd_texture_pack_lookup(const HdTexturePack* pack, uint32_t hash, uint32_t clut, HdTexturePackEntry* out);
// 1 when some key of the catalogue has this texture hash (ambiguous keys included), else 0 (also for null).
int hd_texture_pack_has_texture(const HdTexturePack* pack, uint32_t hash);
// FNV-1a of the sorted key set (never 0); 0 for a null pack. Independent of file names and annotations.
uint32_t hd_texture_pack_identity(const HdTexturePack* pack);
// Zeroes `out` (null does nothing) and fills it for a non-null pack.
void hd_texture_pack_get_info(const HdTexturePack* pack, HdTexturePackInfo* out);

// ---- Upload tracking ---------------------------------------------------------------------------------------
// VRAM coordinates wrap (x mod 1024, y mod 512); an upload that crosses an edge continues at the other side.

// Records the upload of w x h words (w 1..1024, h 1..512, both taken as 16-bit values) at (x, y): hashes the first
// w x h of `words` and takes the words it covers away from older uploads. 1 recorded, 0 refused (bad size, null
// words, fewer than w x h words; tracking unchanged). `out_hash` (optional) is 0, or the CRC-32 on success.
int hd_texture_pack_track_upload(HdTexturePack* pack, int x, int y, uint32_t w, uint32_t h, const uint16_t* words,
                                 uint64_t word_count, uint32_t* out_hash);
// Forgets the words of every tracked upload inside the rectangle; uploads left with none are dropped. An invalid
// rectangle (w or h 0 or too large) is ignored.
void hd_texture_pack_invalidate(HdTexturePack* pack, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// Forgets every upload; the next serial keeps counting. Null does nothing.
void hd_texture_pack_reset_tracking(HdTexturePack* pack);
// Uploads tracked now; 0 for null.
uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack* pack);
// Comma-separated JSON objects, newest upload first, one for each upload that still holds the word at (x, y):
// {"serial","hash","w","h","rect","src","in_pack"}. Returns the number of complete records; a record that does
// not fit is cut off (terminated) and not counted. 0 without a buffer (or capacity) or with a null pack.
int hd_texture_pack_debug_uploads_at(const HdTexturePack* pack, uint32_t x, uint32_t y, char* out, size_t cap);

// ---- HDT1 tracking state -----------------------------------------------------------------------------------

// Writes the tracking as an HDT1 block allocated with malloc (the caller frees it). A null pack gives the empty
// 24-byte block. 0 with null and 0 stored when the tracking cannot be written (more than 8192 uploads, more than
// 262144 fragments or 8 MiB) or either output pointer is missing.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** out_data, size_t* out_size);
// 1 when the block is a valid HDT1 block; nothing is applied.
int hd_texture_pack_tracking_state_check(const uint8_t* data, size_t size);
// 1 when the block is valid; for a non-null pack its uploads and next serial then replace the tracking. 0 with the
// tracking unchanged otherwise.
int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, size_t size);

// ---- Matching and hashes -----------------------------------------------------------------------------------

// CRC-32 (as zlib computes it) of `count` words taken low byte first; 0 for null or none.
uint32_t hd_texture_crc32_words_le(const uint16_t* words, uint64_t count);
// CRC-32 of the palette a draw of `texture_format` uses: 16 words (P4) or 256 (P8) of row clut_y mod 512 from
// column clut_x, wrapping at 1024. 0 for C16, an invalid format, null VRAM or fewer than 524288 words.
uint32_t hd_texture_hash_clut(const uint16_t* vram, uint64_t vram_words, uint32_t clut_x, uint32_t clut_y,
                              int texture_format);
// -1 invalid input (null pack or query, format above 2, null VRAM, fewer than 524288 words), 0 no match, 1 exactly
// one tracked upload holds every sampled word and has a usable entry (`out` filled), 2 ambiguous. `out` (optional)
// is zeroed first.
int hd_texture_pack_match(const HdTexturePack* pack, const HdTextureDrawQuery* query, HdTexturePackMatch* out);
// The same from the GPU's texture-page attribute word (format 3 gives -1).
int hd_texture_pack_match_draw(const HdTexturePack* pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y,
                               uint8_t u_min, uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t* vram,
                               uint64_t vram_words, HdTexturePackMatch* out);

// ---- Decode cache and preload ------------------------------------------------------------------------------
// Images decoded on demand are held within a byte budget (64 MiB at creation) and the least recently used ones
// give way; preloaded images are outside the budget and never evicted. Nothing here waits for a decode.

// 1 the image is ready; 0 pending (queued now, queued earlier, decoding, or the queue of 32 is full: ask again
// later); -1 refused (null pack, key absent or ambiguous, budget 0, or the image failed to decode earlier, which
// holds for the pack's life unless a preload stores it). The first queued request starts the decode thread.
int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t hash, uint32_t clut);
// 1 with a lease in `out` (release it with hd_texture_pixels_release); 0 not ready; -1 for a null `out` or pack,
// a failed image, or when the lease cannot be allocated. `out` is zeroed first.
int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t hash, uint32_t clut, HdTexturePixels* out);
// Sets the on-demand budget and evicts down to it. Null does nothing.
void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes);
// Decodes every non-ambiguous entry not yet preloaded, on up to `threads` threads, as far as `cap_bytes` (for all
// preloaded images of the pack together) allows, and keeps them for the pack's life. 1 when every such entry is
// now preloaded, 0 when some are not, -1 for a null pack, a cap below the bytes already preloaded, or a failure of
// the preload itself. `stats` (optional) is zeroed first and then filled, also on -1.
int hd_texture_pack_preload(HdTexturePack* pack, uint64_t cap_bytes, uint32_t threads, HdTexturePreloadStats* stats);

#ifdef __cplusplus
}
#endif
