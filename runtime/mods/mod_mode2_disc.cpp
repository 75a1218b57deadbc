// ISO9660 lookups inside a loaded Mode 2 donor image (2336 bytes per sector: the 8-byte XA subheader, then user
// data), for plugins that take files out of the player's disc. Every field comes from the player's media, so each
// record is bounded by its sector and directory before it is read. Any thread; keeps no state.
#include "mods/mod_media.h"

#include <algorithm>
#include <cstring>

namespace TovrikV4 {

namespace {

constexpr uint64_t kSectorBytes = 2336;
constexpr uint32_t kUserBytes = 2048;
constexpr uint32_t kSubheaderBytes = 8;
constexpr uint32_t kMaxExtentBytes = 16777216;  // directories and files a plugin may read
constexpr uint8_t kSubmodeForm2 = 0x20;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t be32(const uint8_t* p) { return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24; }

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

bool extent_inside(const ModMode2Disc& d, uint32_t lba, uint32_t bytes) {
  const uint64_t sectors = (uint64_t(bytes) + kUserBytes - 1) / kUserBytes;
  return (uint64_t(lba) + sectors) * kSectorBytes <= d.size;
}

struct Entry {
  uint32_t lba = 0, size = 0;
  bool directory = false;
};

// Looks `name` (upper case) up in the directory `dir`. False for a malformed directory or no match.
bool find_in_directory(const ModMode2Disc& d, const Entry& dir, const std::string& name, Entry& found) {
  if (dir.size < 1 || dir.size > kMaxExtentBytes || !extent_inside(d, dir.lba, dir.size)) return false;
  uint32_t remaining = dir.size;
  for (uint32_t s = 0; remaining > 0; ++s) {
    const uint8_t* sector = d.data + (uint64_t(dir.lba) + s) * kSectorBytes;
    if (sector[2] & kSubmodeForm2) return false;
    const uint8_t* user = sector + kSubheaderBytes;
    const uint32_t avail = std::min(remaining, kUserBytes);
    for (uint32_t off = 0; off < avail;) {
      const uint8_t* rec = user + off;
      const uint32_t len = rec[0];
      if (len == 0) break;  // records never straddle sectors: the rest of this one is padding
      if (len < 34 || off + len > avail) return false;
      const uint32_t name_len = rec[32];
      if (33 + name_len > len) return false;
      std::string id(reinterpret_cast<const char*>(rec + 33), name_len);
      id = upper(id.substr(0, id.find(';')));
      if (id == name) {
        if (le32(rec + 2) != be32(rec + 6) || le32(rec + 10) != be32(rec + 14)) return false;
        found.lba = le32(rec + 2);
        found.size = le32(rec + 10);
        found.directory = (rec[25] & 0x02) != 0;
        return true;
      }
      off += len;
    }
    remaining -= avail;
  }
  return false;
}

}  // namespace

bool ModMode2Disc::find(const std::string& path, uint32_t& start_lba, uint32_t& size_bytes) const {
  start_lba = 0;
  size_bytes = 0;
  if (!data || size < 17 * kSectorBytes || size % kSectorBytes) return false;
  const uint8_t* pvd = data + 16 * kSectorBytes + kSubheaderBytes;
  if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1) return false;
  if (path.empty()) return false;

  Entry at{le32(pvd + 158), le32(pvd + 166), true};
  size_t pos = 0;
  while (pos <= path.size()) {
    const size_t end = path.find_first_of("/\\", pos);
    const std::string part = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? path.size() + 1 : end + 1;
    if (part.empty()) continue;
    if (part == "." || part == ".." || !at.directory) return false;
    Entry next;
    if (!find_in_directory(*this, at, upper(part), next)) return false;
    at = next;
  }
  if (at.directory || at.size == 0 || !extent_inside(*this, at.lba, at.size)) return false;
  start_lba = at.lba;
  size_bytes = at.size;
  return true;
}

bool ModMode2Disc::read(const std::string& path, std::vector<uint8_t>& out) const {
  out.clear();
  uint32_t lba = 0, bytes = 0;
  if (!find(path, lba, bytes) || bytes > kMaxExtentBytes) return false;
  out.resize(bytes);
  for (uint32_t done = 0, s = 0; done < bytes; ++s) {
    const uint8_t* sector = data + (uint64_t(lba) + s) * kSectorBytes;
    if (sector[2] & kSubmodeForm2) {
      out.clear();
      return false;
    }
    const uint32_t n = std::min(kUserBytes, bytes - done);
    std::memcpy(out.data() + done, sector + kSubheaderBytes, n);
    done += n;
  }
  return true;
}

}  // namespace TovrikV4
