// Subchannel Q synthesis from the reader's track table. The reader's thread; no allocation.
#include "disc/iso_subq.h"

#include "disc/iso_reader.h"

#include <cstring>

namespace {

struct Crc16Table {
  uint16_t t[256];
};

constexpr Crc16Table make_crc16() {
  Crc16Table x{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint16_t c = static_cast<uint16_t>(n << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    x.t[n] = c;
  }
  return x;
}

constexpr Crc16Table s_crc16 = make_crc16();
static_assert(s_crc16.t[1] == 0x1021 && s_crc16.t[3] == 0x3063, "CRC-16/XMODEM table");

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(v + (v / 10) * 6); }

void put_msf(uint8_t* out, uint32_t sectors) {
  out[0] = bcd(sectors / 4500);
  out[1] = bcd((sectors / 75) % 60);
  out[2] = bcd(sectors % 75);
}

}  // namespace

uint16_t subq_crc16(const uint8_t* data, uint32_t len) {
  uint16_t crc = 0;
  for (uint32_t i = 0; i < len; ++i) crc = static_cast<uint16_t>((crc << 8) ^ s_crc16.t[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

void subq_build(uint8_t out12[12], uint8_t control, uint32_t track, uint32_t rel_sectors, uint32_t lba) {
  std::memset(out12, 0, 12);
  out12[0] = control;
  out12[1] = bcd(track);
  out12[2] = 0x01;
  put_msf(out12 + 3, rel_sectors);
  put_msf(out12 + 6, lba + 150);  // absolute time counts the two-second lead-in
  const uint16_t crc = static_cast<uint16_t>(~subq_crc16(out12, 10));
  out12[10] = static_cast<uint8_t>(crc);
  out12[11] = static_cast<uint8_t>(crc >> 8);
}

namespace PS1 {

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* out12, bool* valid) const {
  if (!out12 || !valid || !is_open) return false;
  // The track is the last one whose INDEX 01 is at or before lba, so a pregap belongs to the track before it.
  int32_t number = 1;
  if (!tracks.empty() && lba >= tracks.front().start_lba) {
    size_t i = 1;
    while (i < tracks.size() && tracks[i].start_lba <= lba) ++i;
    number = tracks[i - 1].number;
  }
  const CDTrack* t = nullptr;
  for (const CDTrack& c : tracks)
    if (c.number == number) {
      t = &c;
      break;
    }
  const uint32_t rel = t ? (lba >= t->start_lba ? lba - t->start_lba : 0) : lba;
  const uint8_t control = t && t->audio ? 0x01 : 0x41;
  subq_build(out12, control, static_cast<uint32_t>(number), rel, lba);
  *valid = true;
  return true;
}

}  // namespace PS1
