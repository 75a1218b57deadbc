// The two memory cards as host files: card images loaded into slots, blank cards for missing files, 128-byte
// frames for the card protocol, the write-through of every change by an atomic replace, and read-only views for
// the launcher and the debug server. A card file is a raw 131072-byte image (frame n at 128 * n), optionally
// followed by an extension block of 1 to 131072 bytes that is kept unchanged.
// Guest thread, except memcard_summary_path (any thread: it touches no slot).
#pragma once
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { MEMCARD_BYTES = 131072, MEMCARD_FRAMES = 1024, MEMCARD_FRAME_BYTES = 128, MEMCARD_PATH_MAX = 512 };

// What memcard_init_slots binds: per port an explicit path (null or empty: "cardN.mcd" in the folder) and an
// enable (0 leaves the port without a card).
typedef struct MemcardSlotPaths {
    const char* path1;
    int32_t enable1;
    const char* path2;
    int32_t enable2;
} MemcardSlotPaths;

// A card file as the launcher shows it.
typedef struct MemcardSummary {
    int32_t exists;
    int32_t valid;          // 131072 bytes read and the "MC" header
    int32_t used_entries;   // directory frames 1-15 whose byte 0 is 0x50-0x5F
    int32_t total_entries;  // always 15
    uint8_t used[15];
    int64_t mtime_s;
    int64_t size_bytes;
} MemcardSummary;

// An optional extension codec: the load hook sees a card's image and raw extension block (a negative result
// rejects the card for writing); the save hook encodes the extension block into `out` (capacity 131072 bytes)
// and returns its length.
typedef int32_t (*MemcardExtensionLoad)(int port, const uint8_t* image, const uint8_t* ext, uint32_t ext_len);
typedef int32_t (*MemcardExtensionSave)(int port, const uint8_t* image, uint8_t* out, uint32_t capacity);

// Binds and loads both cards: per port the explicit path, else "<folder>/cardN.mcd". A missing file gets a blank
// card; an existing file that cannot be read, is short or is not a regular file leaves the port empty (one line on
// stderr says why) and is never replaced. A path that is a symbolic link binds the file at its end, resolved once
// here: that file is read, locked and replaced (the link stays a link). A bound card is locked against other
// programs (the lock is "<card file>.lock" beside it, a regular file naming the holder's process): a card another
// program holds leaves the port empty, and so does a lock name that is not a regular file (never followed) and a
// file the other port has already, whatever path names it.
void memcard_init_slots(const char* folder, const MemcardSlotPaths* paths);
void memcard_init(const char* folder);
// Creates the folder and its parents (errors ignored: the card files report them).
void memcard_ensure_dir(const char* folder);
// Reads an open card file into slot `port`: 0, or -1 when the image is short. A block after the image that
// cannot be kept loads the card but refuses every flush (-2), so the file never loses it.
int load_card_image(int port, FILE* f);
// The blank card into a 131072-byte buffer.
void memcard_format(uint8_t* image);
// Writes a blank card file: 0 or -1.
int memcard_format_file(const char* path);
// Copies frame `frame` of a present card: 0, or -1 for a bad port or frame or an absent card.
int memcard_read_sector(int port, uint32_t frame, uint8_t out[128]);
// Stores frame `frame` into a present card and marks it dirty: 0 or -1 as above.
int memcard_write_sector(int port, uint32_t frame, const uint8_t data[128]);
// Writes a dirty card to its file (atomic replace); the result goes to memcard_last_flush_result.
void memcard_flush(int port);
void memcard_flush_all(void);
// 0 success, -1 write failed (the old file is intact, the image stays dirty), -2 flush refused; -1 for a bad port.
int32_t memcard_last_flush_result(int port);
// Flushes both cards and unbinds them, their locks released: before another program takes over the cards.
void memcard_release_all(void);
// Why the last bind of `port` left it empty ("not a card image", "in use by process 1234", ...); null when it did
// not, or for a bad port.
const char* memcard_refusal(int port);
// The same as a player reads it on the screen ("in use by another copy of the game": no process ids or system
// texts); null when the last bind did not leave the port empty, or for a bad port.
const char* memcard_refusal_shown(int port);
uint32_t memcard_is_present(int port);
int memcard_export_raw(int port, uint8_t out[131072]);
// Replaces the card's image (dropping its extension block) and writes the file: the flush result, or -1.
int memcard_import_raw(int port, const uint8_t image[131072]);
// Writes each present card as cardN.mcd into `folder` and binds it there: 0, or -1 for an empty or too long
// folder. The old files stay.
int memcard_rebind_dir(const char* folder);
// Replaces the paths given non-empty; no file access. 0, or -1 when a path is too long (nothing changes then).
int memcard_rebind_paths(const char* path1, const char* path2);
// Replaces one port's path (creating its folder); an empty path unbinds the card. 0 or -1.
int memcard_rebind_path(int port, const char* path);
// Reloads both cards from their paths: 0.
int memcard_reload_bound(void);
// Inspects a card file: 0, or -1 for a null output.
int memcard_summary_path(const char* path, MemcardSummary* out);
// Slot facts for the debug server: the path as bound (512 bytes; a link's own name), the first two image bytes, present and dirty. 0 or -1.
int memcard_debug_info(int port, char* out_path, uint8_t out_header[2], uint32_t* present, uint32_t* dirty);
// Copies up to `length` image bytes from `offset` of a present card: the bytes copied.
uint32_t memcard_debug_read_buffer(int port, uint32_t offset, uint32_t length, uint8_t* out);
// Installs both hooks (or removes both when either is null).
void memcard_set_extension_codec(MemcardExtensionLoad load, MemcardExtensionSave save);
int memcard_extension_codec_active(void);

#ifdef __cplusplus
}
#endif
