// A CHD CD image as a disc: track metadata, the LBA-to-frame map and sector reads through one cached hunk.
// Called by the disc image reader (and tests, benchmarks) on the thread that owns the instance.
#include "disc/chd_disc.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace PS1 {
namespace {

constexpr uint32_t kSectorBytes = 2352;
constexpr uint32_t kMetaTextCap = 255;  // metadata beyond this is cut; a track line is far shorter

struct ModeInfo {
  const char* text;
  CHDTrackMode mode;
  uint32_t user_offset;
  bool raw;
};
// Cooked types keep only their payload at the start of the frame, so their user data does not sit where a
// 2352-byte sector would have it: 2048-byte types at 0, 2336-byte types (subheader first) at 8.
constexpr ModeInfo kModes[] = {
    {"MODE1", CHDTrackMode::MODE1, 0, false},
    {"MODE1_RAW", CHDTrackMode::MODE1_RAW, 16, true},
    {"MODE2", CHDTrackMode::MODE2, 8, false},
    {"MODE2_FORM1", CHDTrackMode::MODE2_FORM1, 0, false},
    {"MODE2_FORM2", CHDTrackMode::MODE2_FORM2, 0, false},
    {"MODE2_FORM_MIX", CHDTrackMode::MODE2_FORM_MIX, 8, false},
    {"MODE2_RAW", CHDTrackMode::MODE2_RAW, 24, true},
    {"AUDIO", CHDTrackMode::AUDIO, 24, true},
};

const ModeInfo& mode_info(CHDTrackMode m) { return kModes[uint32_t(m) < 8 ? uint32_t(m) : 0]; }

// The track line "TRACK:%d TYPE:%s SUBTYPE:%s FRAMES:%d ..." read field by field: whitespace between fields,
// words of at most 63 characters, numbers that must fit in 32 bits (out-of-range text fails, it is not wrapped).
struct Scan {
  const char* p;
  void ws() {
    while (*p && std::isspace(uint8_t(*p))) p++;
  }
  bool key(const char* k) {
    ws();
    size_t n = std::strlen(k);
    if (std::strncmp(p, k, n) != 0) return false;
    p += n;
    return true;
  }
  bool num(const char* k, int32_t* out) {
    if (!key(k)) return false;
    const char* s = p;
    if (*s == '+') s++;
    const char* end = s;
    while (*end && !std::isspace(uint8_t(*end))) end++;
    auto r = std::from_chars(s, end, *out);
    if (r.ec != std::errc() || r.ptr == s) return false;
    p = r.ptr;
    return true;
  }
  bool word(const char* k, char (&out)[64]) {
    if (!key(k)) return false;
    size_t n = 0;
    while (p[n] && !std::isspace(uint8_t(p[n])) && n < 63) n++;
    if (n == 0) return false;
    std::memcpy(out, p, n);
    out[n] = 0;
    p += n;
    return true;
  }
};

struct TrackLine {
  int32_t track = 0, frames = 0, pregap = 0;
  char type[64] = {}, pgtype[64] = {};
};

bool parse_cht2(const char* text, TrackLine* t) {
  Scan s{text};
  char sub[64], pgsub[64];
  int32_t postgap = 0;
  return s.num("TRACK:", &t->track) && s.word("TYPE:", t->type) && s.word("SUBTYPE:", sub) &&
         s.num("FRAMES:", &t->frames) && s.num("PREGAP:", &t->pregap) && s.word("PGTYPE:", t->pgtype) &&
         s.word("PGSUB:", pgsub) && s.num("POSTGAP:", &postgap);
}

bool parse_chtr(const char* text, TrackLine* t) {
  Scan s{text};
  char sub[64];
  return s.num("TRACK:", &t->track) && s.word("TYPE:", t->type) && s.word("SUBTYPE:", sub) &&
         s.num("FRAMES:", &t->frames);
}

}  // namespace

bool chd_track_mode_from_text(const char* text, CHDTrackMode* out) {
  for (const ModeInfo& m : kModes)
    if (std::strcmp(text, m.text) == 0) {
      *out = m.mode;
      return true;
    }
  return false;
}

uint32_t chd_user_data_offset(CHDTrackMode mode) { return mode_info(mode).user_offset; }
bool chd_mode_is_raw(CHDTrackMode mode) { return mode_info(mode).raw; }

void CHDState::Close() {
  file.close();
  hunk_bytes = frames_per_hunk = total_sectors = 0;
  cached_hunk = -1;
  hunk.clear();
  spans.clear();
  tracks.clear();
  hunk_decodes = 0;
}

bool CHDState::Open(const std::filesystem::path& path, std::string* err) {
  Close();
  const std::string name = path.filename().string();
  auto fail = [&](const std::string& why) {
    if (err) *err = name + ": " + why;
    Close();
    return false;
  };
  if (!file.open(path, err)) {
    Close();
    return false;
  }
  hunk_bytes = file.hunk_bytes();
  if (hunk_bytes == 0 || hunk_bytes % kChdFrameBytes != 0)
    return fail("hunk size " + std::to_string(hunk_bytes) + " is not a multiple of the 2448-byte CD frame");
  frames_per_hunk = hunk_bytes / kChdFrameBytes;
  hunk.assign(hunk_bytes, 0);

  uint64_t cur = 0, frame_offset = 0;
  for (uint32_t k = 0; k < kChdMaxTracks; k++) {
    char text[kMetaTextCap + 1] = {};
    TrackLine t;
    ChdMetaStatus st = file.read_metadata(chd_tag('C', 'H', 'T', '2'), k, text, kMetaTextCap, nullptr);
    bool parsed;
    if (st == ChdMetaStatus::ok) {
      parsed = parse_cht2(text, &t);
    } else {
      st = file.read_metadata(chd_tag('C', 'H', 'T', 'R'), k, text, kMetaTextCap, nullptr);
      if (st == ChdMetaStatus::not_found) break;
      if (st != ChdMetaStatus::ok) return fail("track metadata cannot be read (damaged metadata chain)");
      parsed = parse_chtr(text, &t);
    }
    const std::string item = "track metadata item " + std::to_string(k + 1);
    if (!parsed) return fail(item + " does not parse: \"" + std::string(text) + "\"");
    if (t.track != int32_t(k + 1))
      return fail(item + " is numbered TRACK:" + std::to_string(t.track) + " (out of sequence)");
    if (t.frames <= 0) return fail(item + " has FRAMES:" + std::to_string(t.frames));
    CHDTrackMode mode;
    if (!chd_track_mode_from_text(t.type, &mode))
      return fail(item + " has the unknown TYPE \"" + std::string(t.type) + "\"");

    const uint64_t frames = uint64_t(t.frames);
    const uint64_t pregap_lba = cur;
    uint64_t data_start = cur, start_lba = cur;
    if (t.pregap > 0 && (t.pgtype[0] == 'V' || t.pgtype[0] == 'v')) {
      // The pregap is stored: its frames are the first of the track's own.
      start_lba = cur + std::min<uint64_t>(uint64_t(t.pregap), frames);
    } else if (t.pregap > 0) {
      if (cur + uint64_t(t.pregap) > UINT32_MAX) return fail("the tracks hold more than 2^32 sectors");
      spans.push_back({uint32_t(cur), uint32_t(t.pregap), 0, mode, false});
      data_start = start_lba = cur + uint64_t(t.pregap);
    }
    if (data_start + frames > UINT32_MAX) return fail("the tracks hold more than 2^32 sectors");
    spans.push_back({uint32_t(data_start), uint32_t(frames), frame_offset, mode, true});
    tracks.push_back({t.track, mode == CHDTrackMode::AUDIO, uint32_t(start_lba), uint32_t(pregap_lba)});
    cur = data_start + frames;
    // Each track's frames start on a 4-frame boundary of the CHD.
    frame_offset = (frame_offset + frames + 3) & ~uint64_t(3);
  }
  if (tracks.empty()) return fail("no CD track metadata (not a CD image?)");
  total_sectors = uint32_t(cur);
  return true;
}

const CHDSpan* CHDState::SpanFor(uint32_t lba) const {
  for (const CHDSpan& s : spans)
    if (lba >= s.start_lba && lba - s.start_lba < s.sector_count) return &s;
  return nullptr;
}

bool CHDState::ReadFrame(uint32_t lba, uint8_t* buffer, CHDTrackMode* out_mode) {
  // Hot path: a linear scan of a few spans and, within the cached hunk, one copy; nothing is allocated.
  const CHDSpan* span = SpanFor(lba);
  if (!span) return false;
  if (out_mode) *out_mode = span->mode;
  if (!span->has_data) {
    std::memset(buffer, 0, kSectorBytes);
    return true;
  }
  uint64_t frame = span->frame_offset + (lba - span->start_lba);
  uint64_t h = frame / frames_per_hunk;
  if (h > UINT32_MAX) return false;
  size_t at = size_t(frame % frames_per_hunk) * kChdFrameBytes;
  if (at + kSectorBytes > hunk.size()) return false;
  if (int64_t(h) != cached_hunk) {
    hunk_decodes++;
    if (!file.read_hunk(uint32_t(h), hunk.data())) {
      cached_hunk = -1;
      return false;
    }
    cached_hunk = int64_t(h);
  }
  std::memcpy(buffer, hunk.data() + at, kSectorBytes);
  if (span->mode == CHDTrackMode::AUDIO)
    for (uint32_t i = 0; i < kSectorBytes; i += 2) std::swap(buffer[i], buffer[i + 1]);
  return true;
}

bool CHDState::ReadSector(uint32_t lba, uint8_t* buffer) {
  if (!buffer || !IsOpen()) return false;
  uint8_t frame[kSectorBytes];
  CHDTrackMode mode = CHDTrackMode::MODE1;
  if (!ReadFrame(lba, frame, &mode)) return false;
  std::memcpy(buffer, frame + chd_user_data_offset(mode), 2048);
  return true;
}

bool CHDState::ReadRawSector(uint32_t lba, uint8_t* buffer) {
  if (!buffer || !IsOpen()) return false;
  const CHDSpan* span = SpanFor(lba);
  if (!span) return false;
  if (span->has_data && !chd_mode_is_raw(span->mode)) return false;
  return ReadFrame(lba, buffer, nullptr);
}

}  // namespace PS1
