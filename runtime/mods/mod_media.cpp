// The donor media loader: per-format layout checks and normalisation of the player's file, then the declared
// SHA-256. Called by the package manager's resolution (and by plugins) on any thread; each call opens its own disc
// reader and keeps nothing.
#include "mods/mod_media.h"

#include <cstring>
#include <exception>
#include <stdexcept>

#include "disc/disc_checksum.h"
#include "disc/disc_file.h"
#include "disc/iso_reader.h"
#include "platform/plat_file.h"

namespace TovrikV4 {

namespace {

constexpr uint32_t kUserBytes = 2048;
constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kMode2Bytes = 2336;  // raw sector minus sync and header: subheader, data, EDC/ECC
constexpr uint64_t kN64MinBytes = 64;
constexpr uint64_t kN64MaxBytes = 67108864;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

bool sha256_text_valid(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string sha256_hex(const std::vector<uint8_t>& bytes) {
  uint8_t d[32];
  psx_sha256_compute(bytes.data(), bytes.size(), d);
  static const char* kHex = "0123456789abcdef";
  std::string s(64, '0');
  for (int i = 0; i < 32; ++i) {
    s[2 * i] = kHex[d[i] >> 4];
    s[2 * i + 1] = kHex[d[i] & 15];
  }
  return s;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }

// The primary volume descriptor's identity fields and its 2048-byte logical block size in both byte orders.
bool is_iso_2048_descriptor(const uint8_t* pvd) {
  static const uint8_t kBlock[4] = {0x00, 0x08, 0x08, 0x00};
  return pvd[0] == 1 && std::memcmp(pvd + 1, "CD001", 5) == 0 && pvd[6] == 1 && std::memcmp(pvd + 128, kBlock, 4) == 0;
}

// Sectors of the data track: up to track 2's pregap on a disc of several tracks, else the whole image.
uint32_t data_track_sectors(const PS1::ISOReader& r) {
  return r.TrackCount() >= 2 ? r.TrackPregapLBA(2) : r.GetSectorCount();
}

bool track1_is_data_at_zero(const PS1::ISOReader& r) {
  return r.TrackCount() >= 1 && !r.TrackIsAudio(1) && r.TrackStartLBA(1) == 0;
}

std::vector<uint8_t> load_file(const std::string& path, const std::string& format, uint64_t declared_size) {
  DiscFile f;
  if (!f.open(plat_path_from_utf8(path))) fail("cannot read complete donor file");
  const long long size = f.size();
  if (size < 0 || uint64_t(size) != declared_size) fail("donor file size does not match");
  if (format == "n64-rom" && (declared_size < kN64MinBytes || declared_size > kN64MaxBytes || declared_size % 4))
    fail("invalid N64 ROM size");
  std::vector<uint8_t> bytes(declared_size);
  uint8_t extra = 0;
  if (f.read_at(0, bytes.data(), bytes.size()) != (long long)declared_size || f.read_at(declared_size, &extra, 1) != 0)
    fail("cannot read complete donor file");
  if (format == "n64-rom") {
    static const uint8_t kBigEndian[4] = {0x80, 0x37, 0x12, 0x40};
    static const uint8_t kHalfSwapped[4] = {0x37, 0x80, 0x40, 0x12};
    static const uint8_t kWordReversed[4] = {0x40, 0x12, 0x37, 0x80};
    if (std::memcmp(bytes.data(), kHalfSwapped, 4) == 0) {
      for (size_t i = 0; i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    } else if (std::memcmp(bytes.data(), kWordReversed, 4) == 0) {
      for (size_t i = 0; i < bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
      }
    } else if (std::memcmp(bytes.data(), kBigEndian, 4) != 0) {
      fail("unrecognized N64 ROM byte order");
    }
  }
  return bytes;
}

std::vector<uint8_t> load_psx_disc(const std::string& path, uint64_t declared_size) {
  PS1::ISOReader r;
  if (!r.Open(path)) fail("cannot open donor disc");
  uint8_t pvd[kUserBytes];
  read_disc_sector(r, 16, pvd);
  if (!is_iso_2048_descriptor(pvd)) fail("donor disc is not a 2048-byte ISO9660 volume");
  const uint32_t n = data_track_sectors(r);
  const uint32_t volume = le32(pvd + 80);
  if (!track1_is_data_at_zero(r) || volume != be32(pvd + 84) || volume < n || n < 17 ||
      declared_size != uint64_t(n) * kUserBytes)
    fail("donor data-track size does not match");
  std::vector<uint8_t> bytes(declared_size);
  for (uint32_t lba = 0; lba < n; ++lba) read_disc_sector(r, lba, &bytes[size_t(lba) * kUserBytes]);
  return bytes;
}

std::vector<uint8_t> load_psx_mode2(const std::string& path, uint64_t declared_size) {
  PS1::ISOReader r;
  if (!r.Open(path)) fail("cannot open Mode-2 donor disc");
  const uint32_t n = data_track_sectors(r);
  if (!track1_is_data_at_zero(r) || n < 17 || declared_size != uint64_t(n) * kMode2Bytes)
    fail("Mode-2 donor data-track size does not match");
  std::vector<uint8_t> bytes(declared_size);
  uint8_t raw[kRawBytes];
  for (uint32_t lba = 0; lba < n; ++lba) {
    // A cooked image has no raw sectors, and a raw image of mode 1 sectors has no subheaders: either way the XA
    // subheaders and Form 2 payloads a Mode 2 donor exists for are gone.
    if (!r.ReadRawSector(lba, raw) || raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0)
      fail("donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
    std::memcpy(&bytes[size_t(lba) * kMode2Bytes], raw + 16, kMode2Bytes);
  }
  const uint8_t* pvd = &bytes[16 * size_t(kMode2Bytes) + 8];
  const uint32_t volume = le32(pvd + 80);
  if (!is_iso_2048_descriptor(pvd) || volume != be32(pvd + 84) || volume < n)
    fail("Mode-2 donor has an invalid ISO9660 volume");
  return bytes;
}

}  // namespace

void read_disc_sector(const PS1::ISOReader& reader, uint32_t lba, uint8_t* out2048) {
  uint8_t raw[kRawBytes];
  if (reader.ReadRawSector(lba, raw)) {
    if (raw[15] != 1 && raw[15] != 2) fail("donor volume contains a non-data sector");
    std::memcpy(out2048, raw + (raw[15] == 1 ? 16 : 24), kUserBytes);
    return;
  }
  if (!reader.ReadSector(lba, out2048)) fail("cannot read donor volume sector");
}

bool load_mod_media(const std::string& path, const std::string& format, uint64_t declared_size,
                    const std::string& declared_sha256, ModMediaBytes& out, std::string* error) {
  // One shared empty vector for every failure, so that a caller may read the result without testing for null.
  static const ModMediaBytes kEmpty = std::make_shared<const std::vector<uint8_t>>();
  out = kEmpty;
  if (error) error->clear();
  try {
    const uint64_t limit = format == "psx-mode2" ? kModMode2MaxBytes : kModMediaMaxBytes;
    if (declared_size < 1 || declared_size > limit || !sha256_text_valid(declared_sha256))
      fail("invalid donor size or SHA-256");
    std::vector<uint8_t> bytes;
    if (format == "file" || format == "n64-rom")
      bytes = load_file(path, format, declared_size);
    else if (format == "psx-disc")
      bytes = load_psx_disc(path, declared_size);
    else if (format == "psx-mode2")
      bytes = load_psx_mode2(path, declared_size);
    else
      fail("unsupported donor media format");
    if (sha256_hex(bytes) != declared_sha256) fail("donor SHA-256 does not match");
    out = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  } catch (...) {
    if (error) *error = "cannot load donor media";
  }
  out = kEmpty;
  return false;
}

}  // namespace TovrikV4
