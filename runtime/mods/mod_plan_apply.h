// Applying a committed plan: the disc side (indexes of the plan's disc writes and overlays, laid over every sector
// the disc reader hands out) and the memory side (guarded writes into the title when it first dispatches to its boot
// entry, and again after a savestate restore). Main (guest) thread; the sector step may run wherever an effective
// read runs, sharing the indexes read-only.
#pragma once
#include <cstdint>

#include "modpkg/mod_resolution.h"

extern "C" {
// The disc reader's hook after every sector (2352 bytes raw, 2048 user data): the plan's disc changes once
// mod_runtime_enable_disc_patches was called. The result means nothing to the caller.
int mod_runtime_patch_disc_sector(int32_t lba, int raw, uint8_t* sector, int32_t length);
// Lets the disc reader's sectors see the plan (once at start-up, until the next initialisation): fills the flat disc
// interface's hooks (disc/iso_flat.h) with the functions below and mod_runtime_patch_disc_sector.
void mod_runtime_enable_disc_patches(void);
// The disc as the plan's plugins extend it, for the flat disc interface; each answers as the image alone would
// until disc patches are enabled. The first appended extent's LBA (0 for none), the lead-out with the extents after
// `base` sectors of the image, and one extent sector (1 when `lba` lies in one; raw: 2352 bytes, else 2048).
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t base);
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buf, uint32_t length);
// Replacement CD audio: the track count with the data track (0 for none), a track's start LBA (track 0: the audio
// lead-out), and one sector (1 with its PCM in `buf`, 2 with the disc LBA to read instead in *redirect, 0 for none).
int32_t mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int32_t track);
int32_t mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buf, uint32_t length, int32_t* redirect);
// The dispatch trace's first call for every dispatch: applies or rejects the plan at the boot entry.
void mod_runtime_on_dispatch(uint32_t target);
// After a savestate restore: the plan's memory writes again (guarded when the boot entry was not reached yet),
// then each plan plugin's savestate callback.
void mod_runtime_on_savestate_loaded(void);
}

namespace TovrikV4 {

// Rebuilds the four sector indexes from the session plan: a write under the sector of its first byte, an overlay
// under every sector it touches; main-memory writes and empty overlays are not indexed.
void build_disc_index();

// Lays the session plan's file patches, guarded writes and overlays over one sector of `length` bytes (at most
// 2352) in the raw or user space. Works on a copy: the buffer changes only when every guard of the call held. A
// failed guard prints one line, disables the disc side for the session and leaves the sector as read. False then
// (and when nothing applies or the disc side is off).
bool patch_committed_disc_sector(uint32_t lba, int raw, uint8_t* sector, uint32_t length);
// The same for a caller that holds mod_disc_lists_lock (shared) already.
bool patch_disc_sector_held(uint32_t lba, int raw, uint8_t* sector, uint32_t length);

// Lets the next dispatch to the boot entry apply the session plan (plan installation calls it).
void mod_boot_reset();

// Stores one main-executable write into guest memory and marks the range as host-written code.
void apply_main_write(const ModResolution::Write& write);

}  // namespace TovrikV4
