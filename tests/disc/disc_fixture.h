// Tiny disc images built in the test: an ISO9660 data track (volume descriptor at sector 16, a root holding
// SYSTEM.CNF;1 and the directory DATA with FILE.BIN;1), written cooked (2048-byte sectors) or raw (2352-byte mode 1
// or mode 2 form 1 sectors with sync pattern and header), an ISO9660 track holding any files (iso_image), plus audio
// tracks and cue sheets. Every other sector carries a pattern that names its LBA, so a read from the wrong place
// shows.
#pragma once
#include <algorithm>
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

}  // namespace disc_fixture
