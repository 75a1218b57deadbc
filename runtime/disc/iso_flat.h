/* The disc as the CD-ROM controller sees it: flat functions over an opaque reader handle, where the mod runtime
 * takes part in every read (appended extents, replaced CD audio, sector patches). A null handle is legal
 * everywhere and means "no disc". Guest thread only; nothing here locks, and sector reads allocate nothing. */
#ifndef TOVRIK_DISC_ISO_FLAT_H
#define TOVRIK_DISC_ISO_FLAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new reader opened on the UTF-8 `path` (opened as given, so resolve it first), or null when it does not open. */
void* iso_open(const char* path);
/* Closes and frees the reader; nothing for null. */
void iso_close(void* h);

/* Sector reads return 1 with the data in `buf` or 0 with `buf` unspecified. `len` is the buffer's size: below the
 * minimum (2048 user data, 2352 raw and CD audio, 12 for Q) the call fails without touching anything. */
int iso_read_sector(void* h, int32_t lba, uint8_t* buf, int32_t len);
int iso_read_raw_sector(void* h, int32_t lba, uint8_t* buf, int32_t len);
/* The 12-byte Q record of `lba`; *valid is set to 1 on success. */
int iso_read_subq(void* h, uint32_t lba, uint8_t* buf, int32_t len, int32_t* valid);

/* Lead-out LBA including appended extents; 0 for null. */
uint32_t iso_sector_count(void* h);
/* Tracks, plus one data track when extents are appended; 1 for null. */
int32_t iso_track_count(void* h);
uint32_t iso_track_start_lba(void* h, int32_t track);
uint32_t iso_track_pregap_lba(void* h, int32_t track);
int iso_track_is_audio(void* h, int32_t track);

/* The same questions as CD audio playback asks them: replacement audio tracks of the mod runtime, when it has
 * any, stand in for the disc's. */
int32_t iso_cdda_track_count(void* h);
uint32_t iso_cdda_track_start_lba(void* h, int32_t track);
uint32_t iso_cdda_track_pregap_lba(void* h, int32_t track);
int iso_cdda_track_is_audio(void* h, int32_t track);
uint32_t iso_cdda_sector_count(void* h);
int iso_read_cdda_sector(void* h, int32_t lba, uint8_t* buf, int32_t len);

/* What the mod runtime adds to every read, filled in when it enables its disc patches (each member as the mod
 * runtime's function of that name documents it). While a member is null the disc is the image alone: no appended
 * extent or replacement audio, nothing patched. Written on the main thread before a disc is read. */
typedef struct IsoFlatModHooks {
  int32_t (*cdda_track_count)(void);
  uint32_t (*cdda_track_start)(int32_t track);
  uint32_t (*disc_extent_start)(void);
  uint32_t (*disc_sector_count)(uint32_t base);
  int (*patch_disc_sector)(int32_t lba, int raw, uint8_t* sector, int32_t length);
  int32_t (*read_cdda_sector)(uint32_t lba, uint8_t* buf, uint32_t length, int32_t* redirect);
  int (*read_disc_extent)(uint32_t lba, int raw, uint8_t* buf, uint32_t length);
} IsoFlatModHooks;
extern IsoFlatModHooks g_iso_flat_mod_hooks;

#ifdef __cplusplus
}
#endif

#endif
