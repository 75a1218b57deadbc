// The ZIP container of package archives: the end record's backward search, the central directory walk with its
// limits and name checks, and the extraction of one file entry. Offsets are added in 64 bits, so no field of a
// hostile archive can wrap a bound check. Called by archive installation, the tests and the fuzz target; no state,
// any thread.
#include <cstring>

#include "disc/disc_checksum.h"
#include "modpkg/mod_archive.h"
#include "modpkg/mod_validate.h"

namespace TovrikV4 {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kEndSearchSpan = 22 + 65535;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// "Version made by" names Unix in its high byte when the external attributes' top half is a Unix file mode.
constexpr unsigned kHostUnix = 3;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

bool zip_read_directory(const uint8_t* archive, size_t size, std::vector<ZipEntry>& out, std::string* error) {
  out.clear();
  if (size < kEndRecordSize) return fail(error, "not a ZIP archive");
  // The record nearest the end wins: a comment may itself hold the signature's bytes further back.
  const size_t lowest = size > kEndSearchSpan ? size - kEndSearchSpan : 0;
  size_t end = size - kEndRecordSize;
  for (;;) {
    if (le32(archive + end) == kEndSignature) break;
    if (end == lowest) return fail(error, "ZIP end record is missing");
    --end;
  }
  const uint8_t* rec = archive + end;
  const uint32_t count = le16(rec + 10);
  const uint64_t dir_size = le32(rec + 12);
  const uint64_t dir_offset = le32(rec + 16);
  if (count > kZipMaxEntries || dir_offset + dir_size > size) return fail(error, "ZIP central directory is invalid");

  uint64_t pos = dir_offset;
  uint64_t expanded = 0;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (pos + kCentralSize > size || le32(archive + pos) != kCentralSignature)
      return fail(error, "ZIP entry record is invalid");
    const uint8_t* c = archive + pos;
    if (le16(c + 8) & 1) return fail(error, "encrypted ZIP entries are not supported");
    const uint16_t method = le16(c + 10);
    if (method != 0 && method != 8) return fail(error, "ZIP compression method is not supported");
    const uint64_t name_len = le16(c + 28);
    const uint64_t next = pos + kCentralSize + name_len + le16(c + 30) + le16(c + 32);
    if (next > size) return fail(error, "ZIP entry name is truncated");

    ZipEntry e;
    e.name.assign(reinterpret_cast<const char*>(c + kCentralSize), static_cast<size_t>(name_len));
    for (char& ch : e.name)
      if (ch == '\\') ch = '/';
    e.directory = !e.name.empty() && e.name.back() == '/';
    const std::string_view tested(e.name.data(), e.directory ? e.name.size() - 1 : e.name.size());
    // A NUL would end the name early for the system, so the file created would not be the name checked here.
    if (tested.find('\0') != std::string_view::npos || !safe_archive_name(tested))
      return fail(error, "unsafe ZIP path: " + e.name);
    // A link would be written as a file holding its target's text and reported as installed; worse, a later
    // entry could be meant to go through it. Only folders and regular files are installed.
    const uint32_t attributes = le32(c + 38);
    if ((le16(c + 4) >> 8) == kHostUnix && ((attributes >> 16) & 0170000) == 0120000)
      return fail(error, "ZIP symbolic links are not supported: " + e.name);
    e.method = method;
    e.crc32 = le32(c + 16);
    e.compressed_size = le32(c + 20);
    e.uncompressed_size = le32(c + 24);
    e.local_header_offset = le32(c + 42);
    // A folder has no bytes to install: one that declares some would lose them while the installation succeeds.
    // Only the expanded size counts, since some writers deflate a folder's empty content into a few bytes.
    if (e.directory && e.uncompressed_size != 0) return fail(error, "ZIP directory entry holds data: " + e.name);
    expanded += e.uncompressed_size;
    if (expanded > kZipMaxExpanded) return fail(error, "expanded archive exceeds the size limit");
    out.push_back(std::move(e));
    pos = next;
  }
  return true;
}

bool zip_extract_entry(const uint8_t* archive, size_t size, const ZipEntry& entry, std::vector<uint8_t>& out,
                       std::string* error) {
  out.clear();
  const uint64_t local = entry.local_header_offset;
  if (local + kLocalSize > size || le32(archive + local) != kLocalSignature)
    return fail(error, "ZIP local entry is invalid");
  const uint8_t* h = archive + local;
  const uint64_t data = local + kLocalSize + le16(h + 26) + le16(h + 28);
  if (data + entry.compressed_size > size) return fail(error, "ZIP entry payload is invalid");
  if (entry.method == 0) {
    if (entry.compressed_size != entry.uncompressed_size)
      return fail(error, "stored ZIP entry has inconsistent size");
    out.assign(archive + data, archive + data + entry.compressed_size);
  } else if (!inflate_deflate(archive + data, entry.compressed_size, entry.uncompressed_size, out)) {
    out.clear();
    out.shrink_to_fit();
    return fail(error, "cannot inflate ZIP entry: " + entry.name);
  }
  if (crc32_compute(out.data(), out.size()) != entry.crc32) {
    out.clear();
    return fail(error, "ZIP entry checksum failed: " + entry.name);
  }
  return true;
}

}  // namespace TovrikV4
