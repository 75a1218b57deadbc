// Tiny disc images built in the test: an ISO9660 data track (volume descriptor at sector 16, a root holding
// SYSTEM.CNF;1 and the directory DATA with FILE.BIN;1), written cooked (2048-byte sectors) or raw (2352-byte mode 1
// or mode 2 form 1 sectors with sync pattern and header), an ISO9660 track holding any files (iso_image), plus audio
// tracks and cue sheets. Every other sector carries a pattern that names its LBA, so a read from the wrong place
// shows. For the drive's audio paths: an XA-ADPCM encoder with XA audio sectors, CD-DA sine tracks, and a cue/bin
// disc holding both.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace disc_fixture {

constexpr uint32_t kUser = 2048;
constexpr uint32_t kRaw = 2352;

// Where the fixture puts things (LBAs of the data track).
constexpr uint32_t kRootLba = 18;
constexpr uint32_t kDataDirLba = 19;
constexpr uint32_t kSystemCnfLba = 20;
constexpr uint32_t kFileBinLba = 21;  // FILE.BIN spans 21-22
constexpr uint32_t kFileBinSize = 3000;
constexpr uint32_t kMinSectors = 24;
inline const std::string kSystemCnf = "BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\n";

inline uint8_t pattern(uint32_t lba, uint32_t i) { return static_cast<uint8_t>(lba * 7 + i * 13 + (i >> 8)); }

inline void put733(uint8_t* p, uint32_t v) {  // both-byte-order 32-bit field
  for (int k = 0; k < 4; ++k) {
    p[k] = static_cast<uint8_t>(v >> (8 * k));
    p[7 - k] = static_cast<uint8_t>(v >> (8 * k));
  }
}

// One directory record; `id` is written as is ("\x00" for ".", "\x01" for "..").
inline std::vector<uint8_t> dir_record(const std::string& id, uint32_t lba, uint32_t size, bool dir) {
  size_t len = 33 + id.size();
  len += len & 1;
  std::vector<uint8_t> r(len, 0);
  r[0] = static_cast<uint8_t>(len);
  put733(&r[2], lba);
  put733(&r[10], size);
  r[25] = dir ? 0x02 : 0x00;
  r[32] = static_cast<uint8_t>(id.size());
  std::memcpy(&r[33], id.data(), id.size());
  return r;
}

// Copies records one after another into the 2048-byte sector at `sector`.
inline void put_records(uint8_t* sector, const std::vector<std::vector<uint8_t>>& records) {
  size_t at = 0;
  for (const auto& r : records) {
    std::memcpy(sector + at, r.data(), r.size());
    at += r.size();
  }
}

// User data of an ISO9660 track of `count` sectors (at least kMinSectors) whose SYSTEM.CNF holds `system_cnf`
// (at most one sector).
inline std::vector<uint8_t> iso_user_sectors(uint32_t count, const std::string& volume_id = "TOVRIK TEST",
                                             const std::string& system_cnf = kSystemCnf) {
  std::vector<uint8_t> d(size_t(count) * kUser);
  for (uint32_t lba = 0; lba < count; ++lba)
    for (uint32_t i = 0; i < kUser; ++i) d[size_t(lba) * kUser + i] = pattern(lba, i);
  for (uint32_t lba = 16; lba < kMinSectors; ++lba) std::memset(&d[size_t(lba) * kUser], 0, kUser);
  uint8_t* pvd = &d[16 * kUser];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  std::memset(pvd + 40, ' ', 32);
  std::memcpy(pvd + 40, volume_id.data(), std::min<size_t>(32, volume_id.size()));
  put733(pvd + 80, count);
  auto root = dir_record(std::string(1, '\0'), kRootLba, kUser, true);
  std::memcpy(pvd + 156, root.data(), 34);
  uint8_t* term = &d[17 * kUser];
  term[0] = 255;
  std::memcpy(term + 1, "CD001", 5);
  put_records(&d[kRootLba * kUser], {dir_record(std::string(1, '\0'), kRootLba, kUser, true),
                                     dir_record(std::string(1, '\1'), kRootLba, kUser, true),
                                     dir_record("DATA", kDataDirLba, kUser, true),
                                     dir_record("SYSTEM.CNF;1", kSystemCnfLba, uint32_t(system_cnf.size()), false)});
  put_records(&d[kDataDirLba * kUser], {dir_record(std::string(1, '\0'), kDataDirLba, kUser, true),
                                        dir_record(std::string(1, '\1'), kRootLba, kUser, true),
                                        dir_record("FILE.BIN;1", kFileBinLba, kFileBinSize, false)});
  std::memcpy(&d[kSystemCnfLba * kUser], system_cnf.data(), std::min<size_t>(kUser, system_cnf.size()));
  for (uint32_t i = 0; i < kFileBinSize; ++i) d[kFileBinLba * kUser + i] = static_cast<uint8_t>(i * 31 + 5);
  return d;
}

// A file of iso_image: "NAME" in the root or "DIR/NAME" one directory below.
struct IsoFile {
  std::string path;
  std::vector<uint8_t> bytes;
};

// User data of an ISO9660 track holding `files`: the volume descriptor at 16, its terminator at 17, the root at 18,
// one sector per directory after it, then each file from a sector of its own (records named NAME;1, sizes exact).
// Every directory fits one sector (about 40 records).
inline std::vector<uint8_t> iso_image(const std::vector<IsoFile>& files, const std::string& volume_id = "TOVRIK TEST") {
  std::vector<std::string> dirs;
  for (const IsoFile& f : files) {
    const size_t slash = f.path.find('/');
    if (slash != std::string::npos && std::find(dirs.begin(), dirs.end(), f.path.substr(0, slash)) == dirs.end())
      dirs.push_back(f.path.substr(0, slash));
  }
  const uint32_t root = 18, first_file = root + 1 + uint32_t(dirs.size());
  std::vector<uint32_t> lbas;
  uint32_t next = first_file;
  for (const IsoFile& f : files) {
    lbas.push_back(next);
    next += std::max<uint32_t>(1, (uint32_t(f.bytes.size()) + kUser - 1) / kUser);
  }
  std::vector<uint8_t> d(size_t(next) * kUser, 0);
  uint8_t* pvd = &d[16 * kUser];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  std::memset(pvd + 40, ' ', 32);
  std::memcpy(pvd + 40, volume_id.data(), std::min<size_t>(32, volume_id.size()));
  put733(pvd + 80, next);
  auto root_rec = dir_record(std::string(1, '\0'), root, kUser, true);
  std::memcpy(pvd + 156, root_rec.data(), 34);
  uint8_t* term = &d[17 * kUser];
  term[0] = 255;
  std::memcpy(term + 1, "CD001", 5);
  std::vector<std::vector<uint8_t>> root_records = {dir_record(std::string(1, '\0'), root, kUser, true),
                                                    dir_record(std::string(1, '\1'), root, kUser, true)};
  for (size_t k = 0; k < dirs.size(); ++k) {
    const uint32_t lba = root + 1 + uint32_t(k);
    root_records.push_back(dir_record(dirs[k], lba, kUser, true));
    std::vector<std::vector<uint8_t>> records = {dir_record(std::string(1, '\0'), lba, kUser, true),
                                                 dir_record(std::string(1, '\1'), root, kUser, true)};
    for (size_t i = 0; i < files.size(); ++i)
      if (files[i].path.rfind(dirs[k] + "/", 0) == 0)
        records.push_back(dir_record(files[i].path.substr(dirs[k].size() + 1) + ";1", lbas[i],
                                     uint32_t(files[i].bytes.size()), false));
    put_records(&d[size_t(lba) * kUser], records);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].path.find('/') == std::string::npos)
      root_records.push_back(dir_record(files[i].path + ";1", lbas[i], uint32_t(files[i].bytes.size()), false));
    std::copy(files[i].bytes.begin(), files[i].bytes.end(), d.begin() + ptrdiff_t(size_t(lbas[i]) * kUser));
  }
  put_records(&d[size_t(root) * kUser], root_records);
  return d;
}

inline uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(v / 10 * 16 + v % 10); }

// Raw sectors around `user` (2048 bytes each): sync, header with the BCD time of first_lba + k + 150 and `mode`
// (1: data at 16; 2: form 1 subheader, data at 24), the rest a pattern where EDC/ECC would be.
inline std::vector<uint8_t> raw_sectors(const std::vector<uint8_t>& user, uint32_t first_lba, int mode) {
  static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  const size_t count = user.size() / kUser;
  std::vector<uint8_t> d(count * kRaw);
  for (size_t k = 0; k < count; ++k) {
    uint8_t* s = &d[k * kRaw];
    for (uint32_t i = 0; i < kRaw; ++i) s[i] = static_cast<uint8_t>(0xA5 ^ i);
    std::memcpy(s, sync, 12);
    uint32_t a = first_lba + uint32_t(k) + 150;
    s[12] = bcd(a / 4500);
    s[13] = bcd(a / 75 % 60);
    s[14] = bcd(a % 75);
    s[15] = static_cast<uint8_t>(mode);
    uint32_t off = mode == 1 ? 16 : 24;
    if (mode == 2) {
      const uint8_t sub[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
      std::memcpy(s + 16, sub, 8);
    }
    std::memcpy(s + off, &user[k * kUser], kUser);
  }
  return d;
}

// Audio sectors: 2352 bytes of samples that differ per sector and never begin with the sync pattern.
inline std::vector<uint8_t> audio_sectors(uint32_t count, uint32_t seed) {
  std::vector<uint8_t> d(size_t(count) * kRaw);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 2654435761u + seed * 97u) >> 13) | 1;
  return d;
}

// ---- XA-ADPCM ---------------------------------------------------------------------------------------------------
// The encoder's two channel histories (element 0 the newest decoded sample), carried from sector to sector.
struct XaEncoder {
  int32_t hist[2][2] = {};
};

inline int32_t xa_clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

// One sound unit of 28 samples (every `stride`-th of `pcm`): the filter and range with the least error, the
// nibbles into the group, the history on.
inline uint8_t xa_encode_unit(const int16_t* pcm, int stride, int32_t hist[2], uint8_t* group, int unit) {
  static const int32_t f0[4] = {0, 60, 115, 98}, f1[4] = {0, 0, -52, -55};
  int64_t best_err = -1;
  uint8_t best_param = 0, best_nib[28] = {};
  int32_t best_hist[2] = {};
  for (int f = 0; f < 4; ++f) {
    int32_t h0 = hist[0], h1 = hist[1], peak = 0;
    for (int k = 0; k < 28; ++k) {
      const int32_t x = pcm[k * stride], p = (f0[f] * h0 + f1[f] * h1 + 32) >> 6;
      peak = std::max(peak, std::abs(x - p));
      h1 = h0;
      h0 = x;
    }
    int shift = 0;
    while (shift < 12 && peak > 7 * (1 << shift)) ++shift;
    for (int s = shift; s <= std::min(shift + 1, 12); ++s) {
      int32_t g0 = hist[0], g1 = hist[1];
      int64_t err = 0;
      uint8_t nib[28];
      for (int k = 0; k < 28; ++k) {
        const int32_t x = pcm[k * stride], p = (f0[f] * g0 + f1[f] * g1 + 32) >> 6;
        int32_t n = int32_t(std::lround(double(x - p) / double(1 << s)));
        n = std::clamp(n, -8, 7);
        const int32_t y = xa_clamp16(n * (1 << s) + p);
        err += int64_t(x - y) * (x - y);
        nib[k] = uint8_t(n & 0x0F);
        g1 = g0;
        g0 = y;
      }
      if (best_err < 0 || err < best_err) {
        best_err = err;
        best_param = uint8_t(f << 4 | (12 - s));
        std::memcpy(best_nib, nib, 28);
        best_hist[0] = g0;
        best_hist[1] = g1;
      }
    }
  }
  for (int k = 0; k < 28; ++k) group[16 + 4 * k + unit / 2] |= uint8_t(unit & 1 ? best_nib[k] << 4 : best_nib[k]);
  hist[0] = best_hist[0];
  hist[1] = best_hist[1];
  return best_param;
}

// The 2304-byte audio area of one sector: 2016 interleaved stereo frames or 4032 mono samples from `pcm`.
inline std::vector<uint8_t> xa_encode_area(const int16_t* pcm, bool stereo, XaEncoder& e) {
  std::vector<uint8_t> area(18 * 128, 0);
  for (int g = 0; g < 18; ++g) {
    uint8_t* grp = &area[size_t(g) * 128];
    uint8_t params[8];
    for (int u = 0; u < 8; ++u) {
      if (stereo) params[u] = xa_encode_unit(pcm + (g * 112 + (u / 2) * 28) * 2 + (u & 1), 2, e.hist[u & 1], grp, u);
      else params[u] = xa_encode_unit(pcm + g * 224 + u * 28, 1, e.hist[0], grp, u);
    }
    std::memcpy(grp, params, 4);
    std::memcpy(grp + 4, params, 8);
    std::memcpy(grp + 12, params + 4, 4);
  }
  if (!stereo) std::memcpy(e.hist[1], e.hist[0], sizeof e.hist[0]);
  return area;
}

// A raw mode-2 sector at `lba`: sync, header, both subheader copies, then `payload` from byte 24.
inline std::vector<uint8_t> mode2_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding,
                                         const uint8_t* payload, size_t payload_bytes) {
  static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  std::vector<uint8_t> s(kRaw, 0);
  std::memcpy(s.data(), sync, 12);
  const uint32_t a = lba + 150;
  s[12] = bcd(a / 4500);
  s[13] = bcd(a / 75 % 60);
  s[14] = bcd(a % 75);
  s[15] = 2;
  const uint8_t sub[4] = {file, channel, submode, coding};
  std::memcpy(&s[16], sub, 4);
  std::memcpy(&s[20], sub, 4);
  std::memcpy(&s[24], payload, std::min(payload_bytes, size_t(kRaw - 24)));
  return s;
}

// An XA audio sector (submode audio, form 2, real time unless given otherwise).
inline std::vector<uint8_t> xa_audio_sector(uint32_t lba, uint8_t file, uint8_t channel, uint8_t coding,
                                            const std::vector<uint8_t>& area, uint8_t submode = 0x64) {
  return mode2_sector(lba, file, channel, submode, coding, area.data(), area.size());
}

// `count` frames of a tone from frame `first` on, at `rate` Hz: interleaved stereo (the right side a quarter period
// later) or mono.
inline std::vector<int16_t> tone_pcm(double hz, double rate, size_t first, size_t count, double amplitude,
                                     bool stereo) {
  std::vector<int16_t> v;
  v.reserve(count * (stereo ? 2 : 1));
  for (size_t i = first; i < first + count; ++i) {
    const double t = 2 * M_PI * hz * double(i) / rate;
    v.push_back(int16_t(std::lround(amplitude * std::sin(t))));
    if (stereo) v.push_back(int16_t(std::lround(amplitude * std::cos(t))));
  }
  return v;
}

// ---- CD-DA -----------------------------------------------------------------------------------------------------
// `count` audio sectors of a 44100 Hz stereo tone (left sine, right cosine) from frame `first` on.
inline std::vector<uint8_t> cdda_tone_sectors(uint32_t count, double hz, double amplitude, size_t first = 0) {
  const std::vector<int16_t> pcm = tone_pcm(hz, 44100.0, first, size_t(count) * 588, amplitude, true);
  std::vector<uint8_t> d(size_t(count) * kRaw);
  for (size_t i = 0; i < pcm.size(); ++i) {
    d[2 * i] = uint8_t(uint16_t(pcm[i]));
    d[2 * i + 1] = uint8_t(uint16_t(pcm[i]) >> 8);
  }
  return d;
}

// ---- The audio disc ----------------------------------------------------------------------------------------------
// Track 1 (mode 2): the ISO9660 fixture, then from LBA 24 an XA stream interleaved by 8 between data sectors: in each
// group of eight, file 1 channel 0 (a 1 kHz stereo tone at 37800 Hz), file 1 channel 1 (a 3 kHz tone), then six
// form-1 data sectors carrying the fixture's pattern. Track 2 (audio): a 30-sector silent pregap, then a 1 kHz sine
// (left) and cosine (right) of 75 sectors.
namespace audio_disc {
constexpr uint32_t kXaFirstLba = 24;
constexpr uint32_t kXaGroups = 16;
constexpr uint32_t kTrack1Sectors = kXaFirstLba + 8 * kXaGroups + 8;  // and 8 data sectors after the stream
constexpr uint32_t kPregapSectors = 30;
constexpr uint32_t kTrack2Start = kTrack1Sectors + kPregapSectors;
constexpr uint32_t kTrack2Sectors = 75;
constexpr double kToneAmplitude = 12000.0;
constexpr double kCddaAmplitude = 16000.0;

// 0 for channel 0's audio sectors, 1 for channel 1's, -1 for data sectors.
inline int xa_channel_at(uint32_t lba) {
  if (lba < kXaFirstLba || lba >= kXaFirstLba + 8 * kXaGroups) return -1;
  const uint32_t k = (lba - kXaFirstLba) % 8;
  return k < 2 ? int(k) : -1;
}

// The raw bytes of track 1.
inline std::vector<uint8_t> track1() {
  const std::vector<uint8_t> user = iso_user_sectors(kTrack1Sectors);
  std::vector<uint8_t> d = raw_sectors(user, 0, 2);
  XaEncoder enc[2];
  for (uint32_t g = 0; g < kXaGroups; ++g)
    for (int ch = 0; ch < 2; ++ch) {
      const std::vector<int16_t> pcm = tone_pcm(ch ? 3000.0 : 1000.0, 37800.0, size_t(g) * 2016, 2016,
                                                kToneAmplitude, true);
      const uint32_t lba = kXaFirstLba + 8 * g + uint32_t(ch);
      const std::vector<uint8_t> s = xa_audio_sector(lba, 1, uint8_t(ch), 0x01, xa_encode_area(pcm.data(), true, enc[ch]));
      std::memcpy(&d[size_t(lba) * kRaw], s.data(), kRaw);
    }
  for (uint32_t lba = kXaFirstLba; lba < kXaFirstLba + 8 * kXaGroups; ++lba) {
    if (xa_channel_at(lba) >= 0) continue;
    const std::vector<uint8_t> s = mode2_sector(lba, 1, 0, 0x08, 0, &user[size_t(lba) * kUser], kUser);
    std::memcpy(&d[size_t(lba) * kRaw], s.data(), kRaw);
  }
  return d;
}

// The raw bytes of track 2, pregap included.
inline std::vector<uint8_t> track2() {
  std::vector<uint8_t> d(size_t(kPregapSectors) * kRaw, 0);
  const std::vector<uint8_t> tone = cdda_tone_sectors(kTrack2Sectors, 1000.0, kCddaAmplitude);
  d.insert(d.end(), tone.begin(), tone.end());
  return d;
}

// Writes t1.bin, t2.bin and disc.cue into `dir`; returns the cue's path.
inline std::filesystem::path write(const std::filesystem::path& dir);
}  // namespace audio_disc

inline void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline std::filesystem::path audio_disc::write(const std::filesystem::path& dir) {
  write_file(dir / "t1.bin", track1());
  write_file(dir / "t2.bin", track2());
  write_text(dir / "disc.cue", "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                              "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:30\n");
  return dir / "disc.cue";
}

}  // namespace disc_fixture
