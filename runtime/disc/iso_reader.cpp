// Disc image reader: opening images, laying track files out on the disc, sector reads and track queries.
// ISO9660 is in iso9660.cpp, subchannel Q in iso_subq.cpp, CHD behind the seam in iso_reader.h.
// Whoever owns a reader calls it from one thread; a sector read is one positioned read and allocates nothing.
#include "disc/iso_reader.h"

#include "disc/cue_sheet.h"
#include "platform/plat_file.h"

#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace PS1 {

const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kUserBytes = 2048;
// LBAs travel as int32 through the CD-ROM controller; a layout past this cannot be addressed.
constexpr uint64_t kMaxSectors = 0x7FFFFFFFu;

// Raw or cooked for a track file, from the sector size its cue tracks give (hint) or, with no hint, its first
// bytes. False for a layout the reader does not support.
bool stored_file_is_raw(const DiscFile& file, long long size, int64_t hint, bool* out_raw) {
  if (hint == -1 || hint == 2336) return false;
  if (hint == 2352) {
    *out_raw = true;
    return true;
  }
  if (hint != 0) {
    *out_raw = false;
    return true;
  }
  uint8_t head[12];
  long long got = file.read_at(0, head, sizeof head);
  if (got == static_cast<long long>(sizeof head))
    *out_raw = std::memcmp(head, kSync, sizeof head) == 0;
  else
    *out_raw = size % kRawBytes == 0;
  return true;
}

// The common nonzero sector size of the cue tracks stored in file `i`: 0 when none gives one, -1 when they differ.
int64_t sector_size_hint(const std::vector<TovrikV4::CueTrackRef>& tracks, uint64_t i) {
  int64_t hint = 0;
  for (const auto& t : tracks) {
    if (t.file_index != i || t.sector_size == 0) continue;
    if (hint == 0)
      hint = t.sector_size;
    else if (hint != t.sector_size)
      return -1;
  }
  return hint;
}

// First sector of a cue track in its file: INDEX 00 when given, else INDEX 01.
uint32_t first_sector(const TovrikV4::CueTrackRef& t) {
  return static_cast<uint32_t>(t.has_index00 ? t.index00 : t.index01);
}

}  // namespace

void CHDStateDeleter::operator()(CHDState* s) const {
  if (s) chd_image_free(s);
}

void ISOReader::Close() {
  chd.reset();
  segments.clear();
  spans.clear();
  tracks.clear();
  total_sectors = 0;
  bin_path.clear();
  volume_id.clear();
  root_lba = 0;
  root_size = 0;
  is_open = false;
}

bool ISOReader::Open(const std::string& path) {
  Close();
  const fs::path p = plat_path_from_utf8(path);
  std::error_code ec;
  if (!fs::exists(p, ec)) return false;

  if (TovrikV4::path_has_extension_ci(p, ".chd")) {
    std::unique_ptr<CHDState, CHDStateDeleter> state;
    std::vector<CDTrack> chd_tracks;
    uint32_t count = 0;
    if (!chd_image_open(path, &state, &chd_tracks, &count, nullptr) || !state || chd_tracks.empty()) return false;
    chd = std::move(state);
    tracks = std::move(chd_tracks);
    total_sectors = count;
    bin_path = path;
  } else if (!OpenTrackFiles(path)) {
    Close();
    return false;
  }

  is_open = true;
  if (!ParseVolumeDescriptor()) {
    volume_id.clear();
    root_lba = root_size = 0;
  }
  return true;
}

bool ISOReader::OpenTrackFiles(const std::string& path) {
  const fs::path p = plat_path_from_utf8(path);
  std::vector<fs::path> files;
  std::vector<TovrikV4::CueTrackRef> cue_tracks;
  if (TovrikV4::path_has_extension_ci(p, ".cue")) {
    TovrikV4::CueSheet sheet = TovrikV4::parse_cue_sheet(p);
    if (!sheet.ok || sheet.files.empty() || sheet.has_non_binary_file()) return false;
    for (const auto& f : sheet.files) files.push_back(f.path);
    cue_tracks = std::move(sheet.tracks);
  } else {
    files.push_back(p);
  }

  for (size_t i = 0; i < files.size(); ++i) {
    BinSegment seg;
    seg.path = plat_path_to_utf8(files[i]);
    if (!seg.stream.open(files[i])) return false;
    long long size = seg.stream.size();
    if (size < 1) return false;
    if (!stored_file_is_raw(seg.stream, size, sector_size_hint(cue_tracks, i), &seg.raw)) return false;
    uint64_t count = static_cast<uint64_t>(size) / (seg.raw ? kRawBytes : kUserBytes);
    if (count > kMaxSectors) return false;
    seg.sector_count = static_cast<uint32_t>(count);
    segments.push_back(std::move(seg));
  }

  // Each file is placed right after the previous one; PREGAP/POSTGAP sectors, which no file holds, are inserted as
  // zero spans. Running totals are 64-bit so a hostile cue cannot wrap them.
  uint64_t cur = 0;
  auto add_span = [&](uint64_t count, int32_t file, uint32_t file_sector) {
    spans.push_back({static_cast<uint32_t>(cur), static_cast<uint32_t>(count), file, file_sector});
    cur += count;
  };
  for (size_t i = 0; i < segments.size(); ++i) {
    BinSegment& seg = segments[i];
    const int32_t fi = static_cast<int32_t>(i);
    seg.start_lba = static_cast<uint32_t>(cur);
    const uint32_t n = seg.sector_count;
    uint32_t pos = 0;
    for (size_t k = 0; k < cue_tracks.size(); ++k) {
      const auto& t = cue_tracks[k];
      if (t.file_index != i) continue;
      uint32_t b = std::min(n, std::max(first_sector(t), pos));
      if (b > pos) add_span(b - pos, fi, pos);
      CDTrack track;
      track.number = t.number;
      track.audio = t.audio;
      track.pregap_lba = static_cast<uint32_t>(cur);
      if (t.pregap > 0) add_span(static_cast<uint32_t>(t.pregap), -1, 0);
      const uint32_t i01 = static_cast<uint32_t>(t.index01);
      uint64_t start = i01 < b ? cur : cur + (i01 - b);
      if (start > kMaxSectors) return false;
      track.start_lba = static_cast<uint32_t>(start);
      tracks.push_back(track);
      pos = b;
      if (t.postgap > 0) {
        uint32_t e = n;
        for (size_t j = k + 1; j < cue_tracks.size(); ++j)
          if (cue_tracks[j].file_index == i) {
            e = std::min(n, std::max(first_sector(cue_tracks[j]), b));
            break;
          }
        if (b < e) {
          add_span(e - b, fi, b);
          pos = e;
        }
        add_span(static_cast<uint32_t>(t.postgap), -1, 0);
      }
      if (cur > kMaxSectors) return false;
    }
    if (n > pos) add_span(n - pos, fi, pos);
    if (cur > kMaxSectors) return false;
  }
  total_sectors = static_cast<uint32_t>(cur);
  if (tracks.empty()) tracks.push_back({1, false, 0, 0});
  bin_path = segments.front().path;
  return true;
}

const BinSpan* ISOReader::SpanForLBA(uint32_t lba) const {
  for (const BinSpan& s : spans)
    if (lba >= s.start_lba && lba - s.start_lba < s.sector_count) return &s;
  return nullptr;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* buffer) const {
  if (!buffer || !is_open) return false;
  if (chd) return chd_image_read_sector(chd.get(), lba, buffer);
  const BinSpan* s = SpanForLBA(lba);
  if (!s) return false;
  if (s->file_index < 0) {
    std::memset(buffer, 0, kUserBytes);
    return true;
  }
  const BinSegment& seg = segments[static_cast<size_t>(s->file_index)];
  const uint64_t sector = uint64_t(lba - s->start_lba) + s->file_sector;
  if (!seg.raw) return seg.stream.read_at(sector * kUserBytes, buffer, kUserBytes) == kUserBytes;
  // One read of the whole raw sector; a data sector's header says where its user data starts: 16 for mode 1,
  // 24 for mode 2 (behind the 8-byte subheader, the layout of the console's own data tracks). Sectors without
  // the sync pattern (audio) take 24, as every other image kind gives them.
  uint8_t raw[kRawBytes];
  if (seg.stream.read_at(sector * kRawBytes, raw, kRawBytes) != kRawBytes) return false;
  const bool mode1 = raw[15] == 1 && std::memcmp(raw, kSync, sizeof kSync) == 0;
  std::memcpy(buffer, raw + (mode1 ? 16 : 24), kUserBytes);
  return true;
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* buffer) const {
  if (!buffer || !is_open) return false;
  if (chd) return chd_image_read_raw_sector(chd.get(), lba, buffer);
  const BinSpan* s = SpanForLBA(lba);
  if (!s) return false;
  if (s->file_index < 0) {
    std::memset(buffer, 0, kRawBytes);
    return true;
  }
  const BinSegment& seg = segments[static_cast<size_t>(s->file_index)];
  if (!seg.raw) return false;
  const uint64_t sector = uint64_t(lba - s->start_lba) + s->file_sector;
  return seg.stream.read_at(sector * kRawBytes, buffer, kRawBytes) == kRawBytes;
}

uint32_t ISOReader::GetSectorCount() const { return is_open ? total_sectors : 0; }

uint32_t ISOReader::TrackStartLBA(int32_t n) const {
  for (const CDTrack& t : tracks)
    if (t.number == n) return t.start_lba;
  return 0;
}

uint32_t ISOReader::TrackPregapLBA(int32_t n) const {
  for (const CDTrack& t : tracks)
    if (t.number == n) return t.pregap_lba;
  return 0;
}

bool ISOReader::TrackIsAudio(int32_t n) const {
  for (const CDTrack& t : tracks)
    if (t.number == n) return t.audio;
  return false;
}

bool ISOReader::FirstFileIsRaw(const std::string& path, bool* out_raw) {
  if (!out_raw) return false;
  const fs::path p = plat_path_from_utf8(path);
  fs::path file = p;
  int64_t hint = 0;
  if (TovrikV4::path_has_extension_ci(p, ".cue")) {
    TovrikV4::CueSheet sheet = TovrikV4::parse_cue_sheet(p);
    if (!sheet.ok || sheet.files.empty()) return false;
    file = sheet.files.front().path;
    hint = sector_size_hint(sheet.tracks, 0);
  }
  DiscFile f;
  if (!f.open(file)) return false;
  long long size = f.size();
  if (size <= 0) return false;
  return stored_file_is_raw(f, size, hint, out_raw);
}

}  // namespace PS1
