// Disc data that plugins append during activation: runs of Mode 2 sectors behind the disc's last sector (served as
// one extra data track) and CD audio tracks in the audio view, both taken from the plugin's own package resources
// without copying. The disc reader asks the hooks here before it touches the image. Activation changes the lists on
// the main thread while the resident pack may read the disc on a thread of its own, so the lists are guarded by one
// reader-writer lock: shared for the hooks, exclusive while they change.
#include <cstring>
#include <exception>
#include <mutex>
#include <shared_mutex>

#include "disc/iso_reader.h"
#include "mods/mod_disc_files.h"
#include "mods/mod_hooks.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_runtime.h"

namespace TovrikV4 {

// The lock isn't recursive: code holding it in either mode must not call a function that takes it
// again.
std::shared_mutex& mod_disc_lists_lock() {
  static std::shared_mutex lock;
  return lock;
}

namespace {

// A raw sector without its first 16 bytes, the sync pattern and header: 2352 - 16 = 2336. The raw
// read rebuilds those 16.
constexpr uint32_t kExtentSectorBytes = 2336;
constexpr uint32_t kRawSectorBytes = 2352;
// End limit for appended sectors. The last one allowed, 449849, has the address 449849 + 150 =
// 449999 frames, or 99:59:74, the highest that two-digit minutes can express.
constexpr uint64_t kExtentEndLimit = 449850;
// Appended audio tracks are numbered from 2, so 98 of them reach track 99.
constexpr uint32_t kMaxTracks = 98;

// Packs 0 to 99 into two decimal digits: 59 gives 59 + 5 * 6 = 89, which is 0x59.
uint8_t bcd(uint32_t v) { return uint8_t(v + (v / 10) * 6); }

bool open_session_disc(PS1::ISOReader& reader) {
  const std::filesystem::path& path = mod_session_disc_path();
  return !path.empty() && reader.Open(path.string());
}

bool disc_hooks_live() { return runtime_mods().disc_patches_enabled; }

}  // namespace

}  // namespace TovrikV4

using namespace TovrikV4;

extern "C" {

// Finds a resource of the plugin now being run, matched by package, feature and id, so a plugin
// can't reach another's data. The pointer goes straight into the plan's buffer and lasts only as
// long as that buffer. Takes no lock, which lets the track append below call it while holding the
// exclusive one.
int psx_mod_current_resource_bytes(const char* resource_id, const uint8_t** bytes, uint64_t* size) {
  if (bytes) *bytes = nullptr;
  if (size) *size = 0;
  if (!resource_id || !*resource_id || !bytes || !size) return 0;
  const RuntimeMods& m = runtime_mods();
  if (!m.initialized || !m.plan.ok || !m.current_plugin) return 0;
  for (const ModResolution::Resource& r : m.plan.resources)
    if (r.package == m.current_plugin->package && r.feature == m.current_plugin->feature && r.id == resource_id &&
        r.data) {
      *bytes = r.data->data();
      *size = r.data->size();
      return 1;
    }
  return 0;
}

// Everything that can refuse runs before the exclusive lock is taken, so a failed call leaves the
// lists unchanged and readers aren't held up by opening the disc.
int psx_mod_append_disc_extent(const char* resource_id, uint64_t offset, uint32_t sector_count, uint32_t* lba) {
  if (lba) *lba = 0;
  RuntimeMods& m = runtime_mods();
  if (!lba || sector_count == 0 || !m.activating) return 0;
  try {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    if (!psx_mod_current_resource_bytes(resource_id, &bytes, &size)) return 0;
    // The offset is tested first so that the unsigned subtraction can't wrap, and the product is
    // formed in 64 bits.
    if (offset > size || size - offset < uint64_t(sector_count) * kExtentSectorBytes) return 0;
    const uint8_t* sectors = bytes + offset;
    uint32_t base = m.extent_base, start = 0;
    {
      std::shared_lock<std::shared_mutex> read(mod_disc_lists_lock());
      if (!m.disc_extents.empty()) start = m.disc_extents.back().first_sector + m.disc_extents.back().sector_count;
    }
    // The first extent fixes the base at the disc's sector count; later ones follow the previous
    // extent without a gap. On a disc of 300000 sectors, runs of 100 and 50 start at 300000 and
    // 300100. The extents need a track number of their own, hence the refusal at 99 tracks.
    if (m.disc_extents.empty()) {
      PS1::ISOReader reader;
      if (!open_session_disc(reader) || reader.TrackCount() >= 99) return 0;
      base = start = reader.GetSectorCount();
      if (start == 0) return 0;
    }
    if (uint64_t(start) + sector_count > kExtentEndLimit) return 0;
    for (uint32_t s = 0; s < sector_count; ++s) {
      const uint8_t* sub = sectors + uint64_t(s) * kExtentSectorBytes;
      // A Mode 2 sector carries its 4-byte subheader twice; a mismatch suggests data that isn't in
      // this layout or a wrong offset.
      if (std::memcmp(sub, sub + 4, 4) != 0) return 0;
    }
    std::unique_lock<std::shared_mutex> write(mod_disc_lists_lock());
    // Only the pointer is stored, so the plan's resource data must outlive the extent.
    m.disc_extents.push_back({start, sector_count, sectors});
    m.extent_base = base;
    *lba = start;
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

// All or nothing: if one source fails, the tracks added by this call are dropped again and both
// output arrays go back to zero. The exclusive lock is held throughout, so no hook sees a
// half-added set.
int psx_mod_append_cdda_tracks(const PsxModCddaTrackSource* sources, uint32_t count, uint32_t* starts,
                               uint32_t* sector_counts) {
  if (count < 1 || count > kMaxTracks || !starts || !sector_counts) return 0;
  std::memset(starts, 0, sizeof(uint32_t) * count);
  std::memset(sector_counts, 0, sizeof(uint32_t) * count);
  RuntimeMods& m = runtime_mods();
  if (!sources || !m.activating) return 0;
  std::unique_lock<std::shared_mutex> write(mod_disc_lists_lock());
  const size_t before = m.audio_tracks.size();
  if (before + count > kMaxTracks) return 0;
  bool ok = true;
  try {
    for (uint32_t i = 0; i < count && ok; ++i) {
      const PsxModCddaTrackSource& src = sources[i];
      uint32_t start = 0, sectors = 0;
      if (src.resource_id) {
        const uint8_t* bytes = nullptr;
        uint64_t size = 0;
        // A resource source must leave `source_track` at 0, and a disc source must leave offset
        // and count at 0, so a mixed request is refused. The append comes last in the chain and
        // runs only when the range fits.
        ok = src.source_track == 0 && src.sector_count > 0 &&
             psx_mod_current_resource_bytes(src.resource_id, &bytes, &size) && src.offset <= size &&
             size - src.offset >= uint64_t(src.sector_count) * kRawSectorBytes &&
             append_audio_track(src.sector_count, 0, bytes + src.offset, &start);
        sectors = src.sector_count;
      } else {
        PS1::ISOReader reader;
        ok = src.offset == 0 && src.sector_count == 0 && src.source_track >= 1 && open_session_disc(reader) &&
             src.source_track <= reader.TrackCount() && reader.TrackIsAudio(int32_t(src.source_track));
        if (ok) {
          const uint32_t first = reader.TrackStartLBA(int32_t(src.source_track));
          // A track ends where the next one's pregap begins, so the pregap isn't copied into the
          // new track; the last track ends with the image.
          const uint32_t end = src.source_track < reader.TrackCount()
                                   ? reader.TrackPregapLBA(int32_t(src.source_track) + 1)
                                   : reader.GetSectorCount();
          // `first < end` also keeps the subtraction from wrapping.
          ok = first < end && append_audio_track(end - first, first, nullptr, &start);
          sectors = end - first;
        }
      }
      if (ok) {
        starts[i] = start;
        sector_counts[i] = sectors;
      }
    }
  } catch (const std::exception&) {
    ok = false;
  }
  if (ok) return 1;
  m.audio_tracks.resize(before);
  std::memset(starts, 0, sizeof(uint32_t) * count);
  std::memset(sector_counts, 0, sizeof(uint32_t) * count);
  return 0;
}

int psx_mod_mounted_disc(void) { return g_mounted_disc_index ? g_mounted_disc_index() : 0; }

// Where the extra data track begins; 0 means there is none.
uint32_t mod_runtime_disc_extent_start(void) {
  if (!disc_hooks_live()) return 0;
  std::shared_lock<std::shared_mutex> read(mod_disc_lists_lock());
  const RuntimeMods& m = runtime_mods();
  return m.disc_extents.empty() ? 0 : m.extent_base;
}

// Never shrinks the disc: the image's own count stands unless the extents end beyond it.
uint32_t mod_runtime_disc_sector_count(uint32_t image_sectors) {
  if (!disc_hooks_live()) return image_sectors;
  std::shared_lock<std::shared_mutex> read(mod_disc_lists_lock());
  const RuntimeMods& m = runtime_mods();
  if (m.disc_extents.empty() || m.extent_base == 0) return image_sectors;
  const uint32_t end = m.disc_extents.back().first_sector + m.disc_extents.back().sector_count;
  return end > image_sectors ? end : image_sectors;
}

// Returns 0 for a sector outside the extents or a buffer too small for the form asked for; nothing
// is written then.
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* buf, uint32_t length) {
  if (!disc_hooks_live() || !buf || length < (raw ? kRawSectorBytes : 2048u)) return 0;
  std::shared_lock<std::shared_mutex> read(mod_disc_lists_lock());
  const RuntimeMods& m = runtime_mods();
  if (m.disc_extents.empty() || m.extent_base == 0) return 0;
  for (const RuntimeMods::DiscExtent& e : m.disc_extents) {
    if (lba < e.first_sector || lba - e.first_sector >= e.sector_count) continue;
    const uint8_t* sector = e.data + uint64_t(lba - e.first_sector) * kExtentSectorBytes;
    if (!raw) {
      // Skips both subheader copies, 8 bytes, to reach the 2048 bytes of user data.
      std::memcpy(buf, sector + 8, 2048);
      return 1;
    }
    // The sync pattern: a zero, ten 0xFF bytes, a zero.
    std::memset(buf, 0xFF, 12);
    buf[0] = buf[11] = 0;
    // Header addresses count from 150 frames before sector 0, with 75 frames to a second. Sector
    // 300000 gives 300150, which is 66:42:00, stored as 0x66 0x42 0x00.
    const uint32_t n = lba + 150;
    buf[12] = bcd(n / 4500);
    buf[13] = bcd((n / 75) % 60);
    buf[14] = bcd(n % 75);
    buf[15] = 2;
    std::memcpy(buf + 16, sector, kExtentSectorBytes);
    return 1;
  }
  return 0;
}

int32_t mod_runtime_cdda_track_count(void) {
  if (!disc_hooks_live()) return 0;
  std::shared_lock<std::shared_mutex> read(mod_disc_lists_lock());
  const size_t n = runtime_mods().audio_tracks.size();
  // Counts track 1 as well, which isn't in the list; 0 means that no audio view exists.
  return n ? int32_t(n + 1) : 0;
}

uint32_t mod_runtime_cdda_track_start(int32_t track) {
  if (!disc_hooks_live()) return 0;
  std::shared_lock<std::shared_mutex> read(mod_disc_lists_lock());
  const std::vector<RuntimeMods::AudioTrack>& tracks = runtime_mods().audio_tracks;
  if (tracks.empty()) return 0;
  // Track 0 asks for the end of the last track, the lead-out position in the usual convention.
  if (track == 0) return tracks.back().first_sector + tracks.back().sector_count;
  // Track 2 is the first list entry. With three entries, tracks 2 to 4 have a start, while 1 and 5
  // give 0.
  if (track < 2 || size_t(track - 1) > tracks.size()) return 0;
  return tracks[size_t(track - 2)].first_sector;
}

// The result tells the caller where the audio is: 1 when `buf` has been filled, 2 when the sector
// must be read from the image at `*source_lba`, 0 when no appended track holds it. `*source_lba`
// is set only with 2.
int32_t mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* buf, uint32_t length, int32_t* source_lba) {
  if (!disc_hooks_live() || !buf || !source_lba || length < kRawSectorBytes) return 0;
  std::shared_lock<std::shared_mutex> read(mod_disc_lists_lock());
  for (const RuntimeMods::AudioTrack& t : runtime_mods().audio_tracks) {
    if (lba < t.first_sector || lba - t.first_sector >= t.sector_count) continue;
    // Tracks without `pcm` are views of a disc track. For one starting at 5000 with source sector
    // 20000, sector 5010 maps to 20010.
    if (t.pcm) {
      std::memcpy(buf, reinterpret_cast<const uint8_t*>(t.pcm) + uint64_t(lba - t.first_sector) * kRawSectorBytes,
                  kRawSectorBytes);
      return 1;
    }
    *source_lba = int32_t(lba - t.first_sector + t.source_sector);
    return 2;
  }
  return 0;
}

}  // extern "C"
