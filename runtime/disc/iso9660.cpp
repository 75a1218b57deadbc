// ISO9660 on top of the reader's user-data sectors: volume descriptor, directory listings, shallow file lookup.
// Serves disc identity (SYSTEM.CNF), the boot-executable guard, mods and title features; the reader's thread.
// Every size read from the disc is checked against the disc before it is trusted with memory.
#include "disc/iso_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace PS1 {
namespace {

constexpr uint32_t kSector = 2048;
// The largest directory extent read: 4 MiB holds some 80000 records, far beyond any real disc's directory, while
// a forged size on a disc that is itself huge (a CHD whose metadata claims billions of frames) costs no more.
constexpr uint64_t kMaxDirectorySectors = 2048;

std::string upper(const std::string& s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

}  // namespace

uint32_t ISOReader::Read733(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ISOReader::ParseVolumeDescriptor() {
  uint8_t s[kSector];
  if (!ReadSector(16, s)) return false;
  if (s[0] != 1 || std::memcmp(s + 1, "CD001", 5) != 0) return false;
  // Spaces and NULs are padding; dropping the inner ones too gives the compact id the identity code compares.
  volume_id.clear();
  for (int i = 40; i < 72; ++i)
    if (s[i] != 0x00 && s[i] != 0x20) volume_id.push_back(static_cast<char>(s[i]));
  root_lba = Read733(s + 158);
  root_size = Read733(s + 166);
  return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry* entry) {
  const uint32_t len = record[0];
  if (len <= 32) return false;
  const uint32_t id_len = record[32];
  if (id_len == 0 || 33 + id_len > len) return false;
  entry->lba = Read733(record + 2);
  entry->size = Read733(record + 10);
  entry->is_directory = (record[25] & 0x02) != 0;
  const char* id = reinterpret_cast<const char*>(record + 33);
  if (id_len == 1 && (id[0] == 0 || id[0] == 1)) {
    entry->name = id[0] == 0 ? "." : "..";
    return true;
  }
  size_t n = 0;
  while (n < id_len && id[n] != ';') ++n;
  entry->name.assign(id, n);
  return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) const {
  std::vector<ISOFileEntry> out;
  if (size == 0 || lba == 0 || !is_open) return out;
  const uint64_t sectors = (uint64_t(size) + kSector - 1) / kSector;
  // An extent that runs off the disc or past any real directory's size is corrupt; refusing it also keeps a
  // forged size from costing gigabytes.
  if (sectors > kMaxDirectorySectors || uint64_t(lba) + sectors > GetSectorCount()) return out;
  std::vector<uint8_t> buf(static_cast<size_t>(sectors * kSector), 0);
  for (uint64_t k = 0; k < sectors; ++k)
    if (!ReadSector(static_cast<uint32_t>(lba + k), buf.data() + k * kSector)) return {};
  uint64_t c = 0;
  while (c < size) {
    const uint32_t len = buf[c];
    if (len == 0) {
      // Records never straddle a sector: a zero length pads to the next sector, and one at a sector start ends it.
      if (c % kSector == 0) break;
      c = (c / kSector + 1) * kSector;
      continue;
    }
    const uint64_t at = c;
    c += len;
    if (c > buf.size()) break;
    ISOFileEntry e;
    if (!ParseDirectoryRecord(buf.data() + at, &e)) continue;
    if (e.name == "." || e.name == "..") continue;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) const {
  if (!is_open) return {};
  std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba, root_size);
  if (directory.empty()) return root;
  const std::string want = upper(directory);
  for (const ISOFileEntry& e : root)
    if (e.is_directory && upper(e.name) == want) return ListFilesByLBA(e.lba, e.size ? e.size : kSector);
  return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry* entry) const {
  if (!is_open || !entry) return false;
  size_t sep = path.find('/');
  if (sep == std::string::npos) sep = path.find('\\');
  const std::string dir = sep == std::string::npos ? std::string() : path.substr(0, sep);
  const std::string want = upper(sep == std::string::npos ? path : path.substr(sep + 1));
  for (const ISOFileEntry& e : ListFiles(dir))
    if (upper(e.name) == want) {
      *entry = e;
      return true;
    }
  return false;
}

uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* buffer, uint64_t max_bytes) const {
  ISOFileEntry e;
  if (!buffer || !FindFile(path, &e)) return 0;
  const uint64_t n = std::min<uint64_t>(max_bytes, e.size);
  uint64_t copied = 0;
  uint8_t s[kSector];
  for (uint64_t k = 0; copied < n; ++k) {
    if (uint64_t(e.lba) + k > UINT32_MAX || !ReadSector(static_cast<uint32_t>(e.lba + k), s)) break;
    const uint64_t take = std::min<uint64_t>(kSector, n - copied);
    std::memcpy(buffer + copied, s, static_cast<size_t>(take));
    copied += take;
  }
  return copied;
}

uint32_t ISOReader::GetFileSize(const std::string& path) const {
  ISOFileEntry e;
  return FindFile(path, &e) ? e.size : 0;
}

}  // namespace PS1
