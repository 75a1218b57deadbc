// The disc image reader: turns the player's image (a cue sheet with its track files, a single .bin/.img/.iso/.car,
// or a CHD) into a disc read by LBA: 2048-byte user data, 2352-byte raw sectors, a track table, the ISO9660 file
// system of its data track and the subchannel Q a drive would report. One instance per user and thread: the CD-ROM
// controller's on the guest thread (through iso_flat.h); identity checks, mods and tools open their own.
//
// CHD seam. A CHD is one more image kind behind the same reader. The CHD reader (chd_*.h/.cpp) supplies the four
// functions declared at the end of this header and owns PS1::CHDState; the reader keeps one CHDState in `chd` and
// asks it for sectors. `Open` of a ".chd" calls chd_image_open, which fills the track table and the sector count;
// every read of a CHD disc then goes through chd_image_read_sector / chd_image_read_raw_sector (so ISO9660 and
// subchannel Q work on CHDs unchanged). The four functions are defined in chd_image.cpp.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "disc/disc_file.h"

namespace PS1 {

// The 12-byte sync pattern that opens every raw data sector.
extern const uint8_t kSync[12];

struct CDTrack {
  int32_t number = 0;      // 1..99 on a well-formed disc
  bool audio = false;
  uint32_t start_lba = 0;   // INDEX 01
  uint32_t pregap_lba = 0;  // where the track begins, pregap included; start_lba when it has none
};

// One open track file.
struct BinSegment {
  std::string path;  // UTF-8
  DiscFile stream;   // open for the reader's lifetime; read at explicit offsets
  uint32_t start_lba = 0;     // disc LBA of the file's first sector
  uint32_t sector_count = 0;  // whole sectors in the file
  bool raw = false;           // 2352-byte sectors (else 2048)
};

// A run of disc LBAs mapped onto a track file, or onto nothing (file_index -1: pregap/postgap zeros).
struct BinSpan {
  uint32_t start_lba = 0;
  uint32_t sector_count = 0;
  int32_t file_index = -1;
  uint32_t file_sector = 0;  // sector of the file at start_lba
};

struct ISOFileEntry {
  std::string name;  // identifier without its ";1" version suffix
  uint32_t lba = 0;
  uint32_t size = 0;  // bytes
  bool is_directory = false;
};

struct CHDState;  // owned by the CHD reader
struct CHDStateDeleter {
  void operator()(CHDState* s) const;
};

class ISOReader {
 public:
  ISOReader() = default;
  ~ISOReader() { Close(); }
  ISOReader(const ISOReader&) = delete;
  ISOReader& operator=(const ISOReader&) = delete;

  // Opens the image at the UTF-8 `path`, closing any earlier one. The path is opened as given: choosing which file
  // to mount is resolve_disc_path's job. False (and closed) for a missing path, a cue that cannot be read, names no
  // FILE or has a non-BINARY file, a track file that cannot be opened or is empty, 2336-byte tracks or one file
  // with tracks of two sector sizes, a layout beyond 2^31 sectors, and a CHD the CHD reader refuses. A missing
  // ISO9660 volume is not a failure: volume id and root directory stay empty.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return is_open; }

  // 2048 bytes of user data of `lba` into `buffer`: from offset 16 of a raw mode 1 sector, 24 of a mode 2 one
  // (the header's mode byte decides), or the whole of a cooked sector. Pregap and postgap sectors read as zeros.
  // False for a null buffer, a closed reader, an LBA outside the disc or a short read.
  bool ReadSector(uint32_t lba, uint8_t* buffer) const;
  // The 2352-byte sector. Also false for a cooked (2048-byte) file, which holds no raw sectors.
  bool ReadRawSector(uint32_t lba, uint8_t* buffer) const;

  // The lead-out LBA; 0 when closed.
  uint32_t GetSectorCount() const;
  uint32_t TrackCount() const { return static_cast<uint32_t>(tracks.size()); }
  // The first track numbered `n`; 0 / false when there is none.
  uint32_t TrackStartLBA(int32_t n) const;
  uint32_t TrackPregapLBA(int32_t n) const;
  bool TrackIsAudio(int32_t n) const;
  // The first span holding `lba`, or null (always null for a CHD).
  const BinSpan* SpanForLBA(uint32_t lba) const;
  std::string GetVolumeID() const { return volume_id; }
  std::string GetBinPath() const { return bin_path; }
  // root_lba in the low 32 bits, root_size in the high 32 bits.
  uint64_t GetRootDirectory() const { return uint64_t(root_size) << 32 | root_lba; }

  // Whether the first data file of `path` (a cue's first FILE, or the image itself) stores 2352-byte sectors,
  // decided as Open decides it. False when it cannot tell (unreadable, empty, 2336-byte or disagreeing tracks).
  static bool FirstFileIsRaw(const std::string& path, bool* out_raw);

  // ---- ISO9660 (iso9660.cpp). Paths name a file in the root or one directory below it ("DATA/FILE.BIN"); names
  // compare without letter case; a leading "/" or "\" means the root.
  // Reads the primary volume descriptor at sector 16 into volume_id and the root directory; false when absent.
  bool ParseVolumeDescriptor();
  // The little-endian half of a both-byte-order 32-bit field.
  static uint32_t Read733(const uint8_t* p);
  // Parses the directory record at `record`, whose length byte must be readable bytes. False for records of 32
  // bytes or less and identifiers that are empty or run past the record.
  static bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry* entry);
  // Entries of the directory extent at `lba` of `size` bytes, without "." and ".."; empty when the extent is not
  // entirely on the disc or cannot be read.
  std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size) const;
  // The root ("") or a directory of the root.
  std::vector<ISOFileEntry> ListFiles(const std::string& directory) const;
  bool FindFile(const std::string& path, ISOFileEntry* entry) const;
  // Copies up to `max_bytes` of the file into `buffer`; returns the bytes copied (fewer when a sector fails).
  uint64_t ReadFile(const std::string& path, uint8_t* buffer, uint64_t max_bytes) const;
  uint32_t GetFileSize(const std::string& path) const;

  // ---- Subchannel Q (iso_subq.cpp). The 12-byte Q record of `lba` from the track table (no image carries
  // subchannel data we use). False, writing nothing, for null outputs or a closed reader.
  bool ReadSubChannelQ(uint32_t lba, uint8_t* out12, bool* valid) const;

  // Fields, in the order every user of the reader knows them.
  bool is_open = false;
  std::string volume_id;
  std::string bin_path;
  uint32_t root_lba = 0;
  uint32_t root_size = 0;
  std::vector<CDTrack> tracks;
  std::vector<BinSegment> segments;
  std::vector<BinSpan> spans;
  uint32_t total_sectors = 0;
  std::unique_ptr<CHDState, CHDStateDeleter> chd;

 private:
  bool OpenTrackFiles(const std::string& path);
};

// ---- Implemented by the CHD reader (see the seam note at the top). All on the reader's thread.
// Opens the CHD at `path`. On success `*out` owns the image, `*tracks` holds its track table in disc order (never
// empty) and `*total_sectors` its lead-out LBA; on failure returns false with the outputs untouched and, when
// `err` is given, one line saying why.
bool chd_image_open(const std::string& path, std::unique_ptr<CHDState, CHDStateDeleter>* out,
                    std::vector<CDTrack>* tracks, uint32_t* total_sectors, std::string* err);
// 2048 bytes of user data of `lba`; false outside the disc or when the hunk cannot be decoded.
bool chd_image_read_sector(CHDState* chd, uint32_t lba, uint8_t* out2048);
// The 2352-byte sector; false also when the image stores no raw frames for `lba`.
bool chd_image_read_raw_sector(CHDState* chd, uint32_t lba, uint8_t* out2352);
// Releases everything the image holds (CHDStateDeleter calls it).
void chd_image_free(CHDState* chd);

}  // namespace PS1
