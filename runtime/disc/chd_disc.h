// A CHD v5 CD image as a disc: the track table from its CHT2/CHTR metadata, the LBA map onto CHD frames, and
// sector reads through one cached hunk. Used by the disc image reader for ".chd" images and by its tests and
// benchmarks; one thread per instance (the reader's), no locks, no allocation once open.
#pragma once
#include "disc/chd_file.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PS1 {

// The TYPE word of a CHD track. The matching text is exact and case-sensitive.
enum class CHDTrackMode : uint32_t {
  MODE1 = 0,           // 2048 user bytes stored per frame
  MODE1_RAW = 1,       // full 2352-byte sector
  MODE2 = 2,           // 2336 bytes: subheader and user data, no sync or header
  MODE2_FORM1 = 3,     // 2048 user bytes
  MODE2_FORM2 = 4,     // 2324 user bytes
  MODE2_FORM_MIX = 5,  // 2336 bytes, as MODE2
  MODE2_RAW = 6,       // full 2352-byte sector
  AUDIO = 7,           // 2352 bytes of 16-bit stereo samples, stored big-endian
};

// Parses a TYPE word; false for any text not in the list above.
bool chd_track_mode_from_text(const char* text, CHDTrackMode* out);
// Where the 2048 bytes of user data start in a stored frame of this mode: 0, 8, 16 or 24.
uint32_t chd_user_data_offset(CHDTrackMode mode);
// True for modes that store the whole 2352-byte sector (MODE1_RAW, MODE2_RAW, AUDIO).
bool chd_mode_is_raw(CHDTrackMode mode);

struct CHDSpan {
  uint32_t start_lba = 0;
  uint32_t sector_count = 0;
  uint64_t frame_offset = 0;  // CHD frame that holds start_lba
  CHDTrackMode mode = CHDTrackMode::MODE1;
  bool has_data = false;  // false: a pregap the CHD does not store, read as zeros
};

struct CHDTrack {
  int32_t number = 0;       // 1..99, in disc order
  bool audio = false;
  uint32_t start_lba = 0;   // index 01
  uint32_t pregap_lba = 0;  // where the track begins, pregap included
};

constexpr uint32_t kChdFrameBytes = 2448;  // 2352 sector bytes, then 96 subchannel bytes (never read)
constexpr uint32_t kChdMaxTracks = 99;

struct CHDState {
  ChdFile file;
  uint32_t hunk_bytes = 0;
  uint32_t frames_per_hunk = 0;
  int64_t cached_hunk = -1;  // hunk held in `hunk`; -1 for none
  uint32_t total_sectors = 0;
  std::vector<uint8_t> hunk;
  std::vector<CHDSpan> spans;    // ascending, non-overlapping; the first span holding an LBA serves it
  std::vector<CHDTrack> tracks;  // never empty while open
  uint64_t hunk_decodes = 0;     // hunks decoded since Open (a repeat read of the cached hunk adds none)

  // Opens the CHD at `path` and lays out its tracks. Fails, closed, with one line in `err` (when given): the
  // container's own failures (chd_file.h), a hunk size that is not a multiple of 2448, metadata that cannot be
  // read, does not parse, numbers its tracks out of sequence, has FRAMES <= 0 or an unknown TYPE, a disc of more
  // than 2^32 sectors, or no track at all.
  bool Open(const std::filesystem::path& path, std::string* err);
  void Close();
  bool IsOpen() const { return file.is_open(); }

  // The first span holding `lba`, or null.
  const CHDSpan* SpanFor(uint32_t lba) const;
  // The stored 2352 bytes of the frame holding `lba` (audio swapped to little-endian samples); 2352 zeros for a
  // pregap the CHD does not store. `out_mode` (when given) receives the span's mode. False for an LBA on no span
  // or a hunk that cannot be read or fails its CRC (the hunk cache is then emptied, so the next read retries).
  bool ReadFrame(uint32_t lba, uint8_t* buffer, CHDTrackMode* out_mode);
  // 2048 bytes of user data, read from where the track's mode stores them.
  bool ReadSector(uint32_t lba, uint8_t* buffer);
  // The full 2352-byte sector; false for tracks that store only cooked (2048/2324/2336-byte) frames.
  bool ReadRawSector(uint32_t lba, uint8_t* buffer);
};

}  // namespace PS1
