// The flat disc interface of the CD-ROM controller: forwards to PS1::ISOReader and lets the mod runtime serve
// appended extents, replacement CD audio and sector patches. Guest thread; no locks; reads allocate nothing.
#include "disc/iso_flat.h"

#include "disc/iso_reader.h"
#include "disc/iso_subq.h"
#include "platform/plat_span_calls.h"

// Routes calls on an opaque handle to a PS1::ISOReader, with the hook table defined here able to
// step in. Data and raw reads share one path: extent hook, then image, then patch hook, so a patch
// sees the bytes of whichever source answered. Track and lead-out queries count the appended
// extents in, while the CD audio variants switch together on a nonzero replacement track count and
// otherwise fall through to the plain queries. The table is consulted on every call, so filling it
// in also affects handles already open.
IsoFlatModHooks g_iso_flat_mod_hooks = {};

namespace {

constexpr int32_t kSpanDiscRead = 16;  // the diagnostics' span kind for disc reads

PS1::ISOReader* reader(void* h) { return static_cast<PS1::ISOReader*>(h); }

// The mod runtime's part of a read, under the names of its functions; the image alone while it takes none.
const IsoFlatModHooks& mods() { return g_iso_flat_mod_hooks; }
int32_t mod_runtime_cdda_track_count() { return mods().cdda_track_count ? mods().cdda_track_count() : 0; }
uint32_t mod_runtime_cdda_track_start(int32_t t) { return mods().cdda_track_start ? mods().cdda_track_start(t) : 0; }
uint32_t mod_runtime_disc_extent_start() { return mods().disc_extent_start ? mods().disc_extent_start() : 0; }
uint32_t mod_runtime_disc_sector_count(uint32_t base) {
  // Handing `base` back keeps the image's own lead-out, and makes the appended range in
  // iso_read_subq empty.
  return mods().disc_sector_count ? mods().disc_sector_count(base) : base;
}
int mod_runtime_patch_disc_sector(int32_t lba, int raw, uint8_t* sector, int32_t length) {
  return mods().patch_disc_sector ? mods().patch_disc_sector(lba, raw, sector, length) : 0;
}
int32_t mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buf, uint32_t length, int32_t* redirect) {
  return mods().read_cdda_sector ? mods().read_cdda_sector(lba, buf, length, redirect) : 0;
}
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buf, uint32_t length) {
  return mods().read_disc_extent ? mods().read_disc_extent(lba, raw, buf, length) : 0;
}

// Shared by user-data and raw reads: the mod runtime's extent first, else the image; patches apply to both.
int read_common(void* h, int32_t lba, uint8_t* buf, int32_t len, int raw) {
  const int32_t need = raw ? 2352 : 2048;
  // A negative LBA must go before the cast below, where -1 would become 4294967295.
  if (len < need || !buf || !h || lba < 0) return 0;
  const uint32_t ulba = static_cast<uint32_t>(lba);
  const uint64_t t = host_span_begin();
  // The hook is told the caller's whole buffer size, which may exceed `need`; the patch hook gets
  // just the sector's size.
  if (mod_runtime_read_disc_extent(ulba, raw, buf, static_cast<uint32_t>(len))) {
    host_span_end(kSpanDiscRead, t, lba);
  } else {
    const bool ok = raw ? reader(h)->ReadRawSector(ulba, buf) : reader(h)->ReadSector(ulba, buf);
    host_span_end(kSpanDiscRead, t, lba);
    if (!ok) return 0;
  }
  // Reached only with a filled buffer, and outside the timed span. The result is ignored because
  // an unpatched sector is still a good read.
  mod_runtime_patch_disc_sector(lba, raw, buf, need);
  return 1;
}

}  // namespace

extern "C" {

// The caller owns the handle and releases it with iso_close. An image without an ISO9660 volume
// descriptor still opens.
void* iso_open(const char* path) {
  if (!path) return nullptr;
  auto* r = new PS1::ISOReader();
  if (r->Open(path)) return r;
  delete r;
  return nullptr;
}

void iso_close(void* h) { delete reader(h); }

int iso_read_sector(void* h, int32_t lba, uint8_t* buf, int32_t len) { return read_common(h, lba, buf, len, 0); }

// Image sectors stored as 2048 bytes in a track file have no raw form, so this returns 0 for them
// unless the extent hook serves them.
int iso_read_raw_sector(void* h, int32_t lba, uint8_t* buf, int32_t len) { return read_common(h, lba, buf, len, 1); }

int iso_read_subq(void* h, uint32_t lba, uint8_t* buf, int32_t len, int32_t* valid) {
  if (len < 12 || !buf || !h || !valid) return 0;
  const uint32_t e = mod_runtime_disc_extent_start();
  // The hook's count is the exclusive end: with extents from 200000 and a count of 200500, LBA
  // 200499 is the last one answered here, as relative sector 499.
  if (e != 0 && lba >= e && lba < mod_runtime_disc_sector_count(e)) {
    // Appended extents read as one more data track behind the disc's last.
    subq_build(buf, 0x41, reader(h)->TrackCount() + 1, lba - e, lba);
    *valid = 1;
    return 1;
  }
  bool flag = false;
  // A return of 1 can still come with *valid 0, so callers test both; on 0, *valid is left
  // untouched.
  if (!reader(h)->ReadSubChannelQ(lba, buf, &flag)) return 0;
  *valid = flag ? 1 : 0;
  return 1;
}

uint32_t iso_sector_count(void* h) { return h ? mod_runtime_disc_sector_count(reader(h)->GetSectorCount()) : 0; }

int32_t iso_track_count(void* h) {
  if (!h) return 1;
  const int32_t n = static_cast<int32_t>(reader(h)->TrackCount());
  return mod_runtime_disc_extent_start() ? n + 1 : n;
}

uint32_t iso_track_start_lba(void* h, int32_t track) {
  if (!h) return 0;
  const uint32_t e = mod_runtime_disc_extent_start();
  // On a three-track image, track 4 is the appended one. Other numbers go to the reader, which
  // answers 0 for a track it lacks.
  if (e && track == static_cast<int32_t>(reader(h)->TrackCount()) + 1) return e;
  return reader(h)->TrackStartLBA(track);
}

uint32_t iso_track_pregap_lba(void* h, int32_t track) {
  if (!h) return 0;
  const uint32_t e = mod_runtime_disc_extent_start();
  // Same answer as the start LBA, so the appended track has no pregap.
  if (e && track == static_cast<int32_t>(reader(h)->TrackCount()) + 1) return e;
  return reader(h)->TrackPregapLBA(track);
}

int iso_track_is_audio(void* h, int32_t track) { return h && reader(h)->TrackIsAudio(track) ? 1 : 0; }

int32_t iso_cdda_track_count(void* h) {
  const int32_t k = mod_runtime_cdda_track_count();
  if (k) return k;
  return iso_track_count(h);
}

uint32_t iso_cdda_track_start_lba(void* h, int32_t track) {
  if (mod_runtime_cdda_track_count()) return mod_runtime_cdda_track_start(track);
  return iso_track_start_lba(h, track);
}

uint32_t iso_cdda_track_pregap_lba(void* h, int32_t track) {
  // Replacement tracks have no pregap.
  if (mod_runtime_cdda_track_count()) return mod_runtime_cdda_track_start(track);
  return iso_track_pregap_lba(h, track);
}

int iso_cdda_track_is_audio(void* h, int32_t track) {
  const int32_t k = mod_runtime_cdda_track_count();
  // Track 1 stays data: with k = 3, tracks 2 and 3 are audio, 1 and 4 are not.
  if (k) return track > 1 && track <= k ? 1 : 0;
  return iso_track_is_audio(h, track);
}

uint32_t iso_cdda_sector_count(void* h) {
  // Track 0 stands for the lead-out in this hook call.
  if (mod_runtime_cdda_track_count()) return mod_runtime_cdda_track_start(0);
  return iso_sector_count(h);
}

int iso_read_cdda_sector(void* h, int32_t lba, uint8_t* buf, int32_t len) {
  if (len < 2352 || !buf || !h) return 0;
  // Without replacement audio this is a plain raw read, extents and patches included.
  if (!mod_runtime_cdda_track_count()) return iso_read_raw_sector(h, lba, buf, len);
  if (lba < 0) return 0;
  int32_t redirect = 0;
  const int32_t r = mod_runtime_read_cdda_sector(static_cast<uint32_t>(lba), buf, static_cast<uint32_t>(len), &redirect);
  if (r == 1) return 1;
  // Result 2 means the audio lies in the image at `redirect`. It is read straight from the reader,
  // so neither extents nor patches apply; any result but 1 or 2 fails without trying the image.
  if (r == 2) return redirect >= 0 && reader(h)->ReadRawSector(static_cast<uint32_t>(redirect), buf) ? 1 : 0;
  return 0;
}

}  // extern "C"

