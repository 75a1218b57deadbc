// The effective file view of the disc: what plugins and the resident pack read is what the title will read, with
// the appended extents, the plan's guarded writes and overlays and the plugins' file replacements in place. A
// replacement never touches the image: its bytes become Form 1 sectors appended behind the disc and the file's
// directory record is rewritten in the view (a 16-byte file patch) to point at them, so the disc reader serves both
// to the title through its extent and patch hooks.
// Replacement runs from activation callbacks on the main thread; the reads run on any thread (the resident pack
// prepares on its own), each sector under the disc lists' shared lock.
#include "mods/mod_disc_files.h"

#include <array>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "mods/mod_hooks.h"
#include "mods/mod_plan_apply.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"

namespace TovrikV4 {
namespace {

// Resolves ISO9660 paths, reads sectors and appends replacement files over one patched view, so a
// lookup made after a replacement already lands on the new extent. Reads choose an image, get a
// reader for it, let find_effective_file give the first sector and size, then go sector by sector
// through read_effective_user_sector. psx_mod_replace_disc_file is the one writer of the extent,
// image and patch lists here, and it holds exclusively the lock that sector reads share. The
// per-thread session only decides whether a reader is reused between calls.
constexpr uint32_t kUserBytes = 2048;
constexpr uint32_t kRawBytes = 2352;
// An appended sector is kept without its 12 sync and 4 header bytes: 8 of subheader, 2048 of user
// data, 4 of EDC, and 276 that stay zero.
constexpr uint32_t kExtentSectorBytes = 2336;
constexpr uint64_t kExtentEndLimit = 449850;
// 2 MiB is exactly 1024 sectors, so a read advancing by 2048 bytes lands on each multiple of it.
constexpr uint64_t kProgressStride = 2u << 20;

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Writes little-endian into p[0..3] and big-endian into p[4..7]: 0x00012345 becomes 45 23 01 00 00
// 01 23 45.
void put_both_orders(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = p[7 - k] = uint8_t(v >> (8 * k));
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Byte-wise CRC table for the reflected polynomial, built once on first use; the static's
// initialization is thread-safe, so reads on several threads may race to it.
const std::array<uint32_t, 256>& edc_table() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t v = i;
      for (int b = 0; b < 8; ++b) v = (v >> 1) ^ ((v & 1) ? 0xD8018001u : 0u);
      t[i] = v;
    }
    return t;
  }();
  return table;
}

// An error from the file system, such as a path that does not exist, counts as "not the same file"
// and does not throw.
bool same_file(const std::string& a, const std::filesystem::path& b) {
  std::error_code ec;
  return !b.empty() && std::filesystem::equivalent(std::filesystem::path(a), b, ec) && !ec;
}

// One directory sector: the record of `name` (upper case) or the end of the sector. -1 for a malformed record.
int find_in_sector(const uint8_t* s, const std::string& name, uint32_t* at) {
  for (uint32_t off = 0; off < kUserBytes;) {
    const uint32_t len = s[off];
    // Records do not cross sectors, so a zero length means the rest of this sector is padding and
    // the caller goes on with the next one.
    if (len == 0) return 0;
    // 33 fixed bytes plus at least one name byte make 34. This check also keeps the reads of the
    // name length and the name inside the sector.
    if (len < 34 || off + len > kUserBytes) return -1;
    const uint32_t name_len = s[off + 32];
    if (33 + name_len > len) return -1;
    const char* id = reinterpret_cast<const char*>(s + off + 33);
    uint32_t n = 0;
    while (n < name_len && id[n] != ';') ++n;
    // The entries for the directory itself and its parent have the one-byte names 0 and 1, which
    // are not text to compare.
    const bool self_or_parent = n == 1 && (id[0] == 0 || id[0] == 1);
    // The length is compared after the version is cut: "DATA.BIN;1" has 10 name bytes but matches
    // the 8 of "DATA.BIN".
    if (!self_or_parent && n == name.size()) {
      uint32_t k = 0;
      while (k < n && upper(id[k]) == name[k]) ++k;
      if (k == n) {
        *at = off;
        return 1;
      }
    }
    off += len;
  }
  return 0;
}

// The file `path` on the image of `reader`; the reason it is not a readable file, or null.
const char* find_readable_file(const PS1::ISOReader& reader, const std::string& path, uint32_t* lba, uint32_t* size) {
  bool dir = false;
  if (!find_effective_file(reader, path, lba, size, &dir, nullptr) || dir) return "not found on the disc";
  return nullptr;
}

}  // namespace

const std::filesystem::path& mod_session_disc_path() {
  const RuntimeMods& m = runtime_mods();
  return m.derived_disc_path.empty() ? m.source_disc_path : m.derived_disc_path;
}

uint32_t mod_disc_edc(const uint8_t* bytes, size_t length) {
  const std::array<uint32_t, 256>& t = edc_table();
  uint32_t edc = 0;
  for (size_t i = 0; i < length; ++i) edc = (edc >> 8) ^ t[(edc ^ bytes[i]) & 0xFF];
  return edc;
}

std::string mounted_disc_path() {
  const RuntimeMods& m = runtime_mods();
  if (!g_mounted_disc_path) return mod_session_disc_path().string();
  const char* mounted = g_mounted_disc_path();
  // A front end that reports no disc gives an empty path; there is no fallback to the session disc
  // in this case.
  if (!mounted || !*mounted) return {};
  if (!m.derived_disc_path.empty() && same_file(mounted, m.source_disc_path)) return m.derived_disc_path.string();
  return mounted;
}

PS1::ISOReader* mod_disc_read_reader(const std::string& path, PS1::ISOReader& own) {
  ModDiscReadSessionState& st = mod_disc_read_session_state();
  // Outside a session the result points at the caller's `own`, so it lives only as long as that
  // object.
  if (st.depth == 0) return own.Open(path) ? &own : nullptr;
  if (st.cached_reader && st.cached_path == path) return st.cached_reader.get();
  // The old reader goes before the new one opens, so a failed open leaves the cache empty and the
  // next call tries again. Pointers handed out earlier in the session are invalid from here on.
  st.cached_reader.reset();
  st.cached_path.clear();
  auto reader = std::make_unique<PS1::ISOReader>();
  if (!reader->Open(path)) return nullptr;
  st.cached_reader = std::move(reader);
  st.cached_path = path;
  return st.cached_reader.get();
}

bool read_effective_user_sector(const PS1::ISOReader& reader, uint32_t lba, uint8_t* out) {
  // Held for the whole sector, so extent data and patches come from one state of the lists. The
  // patch calls below are the _held variant because patch_committed_disc_sector would take this
  // lock a second time.
  std::shared_lock<std::shared_mutex> read(mod_disc_lists_lock());
  const RuntimeMods& m = runtime_mods();
  for (const RuntimeMods::DiscExtent& e : m.disc_extents) {
    if (lba < e.first_sector || lba - e.first_sector >= e.sector_count) continue;
    std::memcpy(out, e.data + uint64_t(lba - e.first_sector) * kExtentSectorBytes + 8, kUserBytes);
    patch_disc_sector_held(lba, 0, out, kUserBytes);
    // The patch call's result cannot serve here, since it is also false for a sector with no
    // changes; the flag is what tells a failed guard. While it is set, reads through this function
    // fail even for untouched sectors.
    return !m.disc_overlay_disabled;
  }
  uint8_t raw[kRawBytes];
  if (reader.ReadRawSector(lba, raw)) {
    // Byte 15 is the sector's mode and bit 0x20 of the submode at byte 18 marks Form 2, which has
    // no 2048-byte user area.
    const bool mode1 = raw[15] == 1, form1 = raw[15] == 2 && !(raw[18] & 0x20);
    if (!mode1 && !form1) return false;
    patch_disc_sector_held(lba, 1, raw, kRawBytes);  // a Form 1 sector gets its user-data changes here too
    std::memcpy(out, raw + (mode1 ? 16 : 24), kUserBytes);
    // The raw call covers user-data changes only for Form 1, so Mode 1 needs this second step.
    // Running it for Form 1 as well would check the guards against bytes already replaced.
    if (mode1) patch_disc_sector_held(lba, 0, out, kUserBytes);
  } else {
    // When no raw sector can be had, only the user-data changes apply; raw writes and overlays
    // have no bytes to land on.
    if (!reader.ReadSector(lba, out)) return false;
    patch_disc_sector_held(lba, 0, out, kUserBytes);
  }
  return !m.disc_overlay_disabled;
}

bool find_effective_file(const PS1::ISOReader& reader, const std::string& path, uint32_t* lba, uint32_t* size,
                         bool* is_directory, uint64_t* record_position) {
  uint8_t s[kUserBytes];
  if (!read_effective_user_sector(reader, 16, s) || s[0] != 1 || std::memcmp(s + 1, "CD001", 5) != 0) return false;
  // The root directory's record sits at byte 156 of the volume descriptor; its little-endian LBA
  // is 2 bytes in and its size 10 bytes in.
  uint32_t cur_lba = le32(s + 158), cur_size = le32(s + 166);
  bool dir = true;
  uint64_t position = 16ull * kUserBytes + 156;
  for (size_t i = 0; i < path.size();) {
    size_t j = i;
    while (j < path.size() && path[j] != '/' && path[j] != '\\') ++j;
    std::string name = path.substr(i, j - i);
    i = j + 1;
    if (name.empty()) continue;
    // A further name after a plain file cannot resolve, as in "A.BIN/B". An empty path skips the
    // loop and yields the root directory.
    if (!dir) return false;
    for (char& c : name) c = upper(c);
    // Widened to 64 bits because rounding up a size near 4 GiB would wrap to a small count.
    const uint64_t sectors = (uint64_t(cur_size) + kUserBytes - 1) / kUserBytes;
    bool found = false;
    for (uint64_t k = 0; k < sectors && !found; ++k) {
      const uint64_t at_lba = uint64_t(cur_lba) + k;
      if (at_lba > UINT32_MAX || !read_effective_user_sector(reader, uint32_t(at_lba), s)) return false;
      uint32_t off = 0;
      const int r = find_in_sector(s, name, &off);
      if (r < 0) return false;
      if (r == 0) continue;
      found = true;
      // Counted in user data, 2048 bytes per sector, the unit file patches use: a record at offset
      // 96 of LBA 22 is at 22 * 2048 + 96 = 45152.
      position = at_lba * kUserBytes + off;
      cur_lba = le32(s + off + 2);
      cur_size = le32(s + off + 10);
      dir = (s[off + 25] & 0x02) != 0;
    }
    if (!found) return false;
  }
  *lba = cur_lba;
  *size = cur_size;
  *is_directory = dir;
  if (record_position) *record_position = position;
  return true;
}

bool mod_runtime_read_disc_file_sectors(const std::string& name, uint32_t max_bytes, std::vector<uint8_t>& out,
                                        uint32_t& lba, uint32_t& length, std::string* error) {
  out.clear();
  lba = 0;
  length = 0;
  std::string reason;
  try {
    const std::string image = mounted_disc_path();
    PS1::ISOReader own;
    PS1::ISOReader* reader = image.empty() ? nullptr : mod_disc_read_reader(image, own);
    uint32_t first = 0, size = 0;
    if (image.empty()) {
      reason = "no disc mounted";
    } else if (!reader) {
      reason = "cannot open disc";
    } else if (const char* why = find_readable_file(*reader, name, &first, &size)) {
      reason = why;
    } else if (size < 1 || size > kModDiscFileMaxBytes || (max_bytes && size > max_bytes)) {
      reason = "unsupported size " + std::to_string(size);
    } else {
      // A size of 5000 gives 7047 / 2048 = 3 sectors, so `out` holds 6144 bytes while `length`
      // stays 5000.
      const uint32_t sectors = uint32_t((uint64_t(size) + kUserBytes - 1) / kUserBytes);
      out.assign(size_t(sectors) * kUserBytes, 0);
      for (uint32_t k = 0; k < sectors && reason.empty(); ++k)
        if (!read_effective_user_sector(*reader, first + k, out.data() + size_t(k) * kUserBytes))
          reason = "unreadable sector " + std::to_string(uint64_t(first) + k);
      if (reason.empty()) {
        lba = first;
        length = size;
        return true;
      }
    }
  } catch (const std::exception& ex) {
    reason = ex.what();
  }
  out.clear();
  if (error) *error = name + ": " + reason;
  return false;
}

ModDiscReadSessionState& mod_disc_read_session_state() {
  thread_local ModDiscReadSessionState state;
  return state;
}

ModDiscReadSession::ModDiscReadSession() { ++mod_disc_read_session_state().depth; }

ModDiscReadSession::~ModDiscReadSession() {
  ModDiscReadSessionState& st = mod_disc_read_session_state();
  // Sessions nest: only the outermost one to close brings the depth to 0 and drops the reader.
  if (st.depth > 0 && --st.depth == 0) {
    st.cached_reader.reset();
    st.cached_path.clear();
  }
}

}  // namespace TovrikV4

using namespace TovrikV4;

extern "C" {

int psx_mod_replace_disc_file(const char* path, const uint8_t* data, uint32_t size, uint32_t* out_lba) {
  if (out_lba) *out_lba = 0;
  RuntimeMods& m = runtime_mods();
  // Replacement is accepted only while a plugin is being activated, and an empty file is refused.
  if (!m.activating || !m.current_plugin || !path || !*path || !data || !out_lba || size < 1 ||
      size > kModDiscFileMaxBytes)
    return 0;
  try {
    const std::filesystem::path& disc = mod_session_disc_path();
    PS1::ISOReader reader;
    if (disc.empty() || !reader.Open(disc.string())) return 0;
    uint32_t old_lba = 0, old_size = 0;
    bool dir = false;
    uint64_t record = 0;
    if (!find_effective_file(reader, path, &old_lba, &old_size, &dir, &record) || dir) return 0;
    uint32_t base = m.extent_base, start = 0;
    // The first append starts right behind the image's last sector; later ones start where the
    // newest extent ends, which keeps extents from overlapping.
    if (m.disc_extents.empty()) {
      base = start = reader.GetSectorCount();
      if (start == 0) return 0;
    } else {
      start = m.disc_extents.back().first_sector + m.disc_extents.back().sector_count;
    }
    const uint32_t sectors = uint32_t((uint64_t(size) + kUserBytes - 1) / kUserBytes);
    if (uint64_t(start) + sectors > kExtentEndLimit) return 0;
    // The record's bytes 2-17: extent LBA and data length, each in both byte orders.
    const uint64_t patch_at = record + 2;
    size_t replaced = m.file_patches.size();
    for (size_t i = 0; i < m.file_patches.size(); ++i) {
      const RuntimeMods::DerivedDiscPatch& p = m.file_patches[i];
      // Patches that do not touch these 16 bytes are passed over. One covering exactly the same
      // range is an earlier replacement of this record and gets superseded; a partial overlap
      // refuses the call.
      if (p.position >= patch_at + 16 || patch_at >= p.position + p.bytes.size()) continue;
      if (p.position != patch_at || p.bytes.size() != 16) return 0;
      replaced = i;
    }
    // Built before the lock is taken, so readers wait only for the list changes.
    std::vector<uint8_t> image(size_t(sectors) * kExtentSectorBytes, 0);
    for (uint32_t k = 0; k < sectors; ++k) {
      uint8_t* sector = image.data() + size_t(k) * kExtentSectorBytes;
      sector[2] = sector[6] = 0x08;  // submode: data
      const uint64_t from = uint64_t(k) * kUserBytes;
      // The last sector may be short: for 5000 bytes the third copies 904, and the zero fill
      // supplies the rest.
      std::memcpy(sector + 8, data + from, size_t(std::min<uint64_t>(kUserBytes, size - from)));
      const uint32_t edc = mod_disc_edc(sector, 8 + kUserBytes);
      for (int b = 0; b < 4; ++b) sector[8 + kUserBytes + b] = uint8_t(edc >> (8 * b));
    }
    RuntimeMods::DerivedDiscPatch patch;
    patch.position = patch_at;
    patch.bytes.assign(16, 0);
    put_both_orders(patch.bytes.data(), start);
    put_both_orders(patch.bytes.data() + 8, size);
    std::unique_lock<std::shared_mutex> write(mod_disc_lists_lock());
    // Every allocation that can throw happens before the first list changes, so a failure leaves
    // all three lists with their old contents.
    m.file_images.reserve(m.file_images.size() + 1);
    m.disc_extents.reserve(m.disc_extents.size() + 1);
    m.file_patches.reserve(m.file_patches.size() + 1);
    m.file_images.push_back(std::move(image));
    // The extent holds a bare pointer into the image owned by file_images, so that image must
    // outlive the extent.
    m.disc_extents.push_back({start, sectors, m.file_images.back().data()});
    if (replaced < m.file_patches.size())
      m.file_patches[replaced] = std::move(patch);
    else
      m.file_patches.push_back(std::move(patch));
    m.extent_base = base;
    *out_lba = start;
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

int psx_mod_read_disc_file(const char* path, uint8_t* buffer, uint32_t buffer_length, uint32_t* out_length) {
  if (out_length) *out_length = 0;
  if (!path || !*path || !out_length || (!buffer && buffer_length != 0)) return 0;
  try {
    const std::string image = mounted_disc_path();
    PS1::ISOReader own;
    PS1::ISOReader* reader = image.empty() ? nullptr : mod_disc_read_reader(image, own);
    uint32_t first = 0, size = 0;
    if (!reader || find_readable_file(*reader, path, &first, &size) || size == 0 || size > kModDiscFileMaxBytes)
      return 0;
    // A null buffer asks for the size only, so a caller can allocate and call again.
    if (!buffer) {
      *out_length = size;
      return 1;
    }
    if (buffer_length < size) return 0;
    // A short last sector is read here first, because a full 2048-byte read would run past the
    // caller's `size` bytes.
    uint8_t tail[kUserBytes];
    for (uint64_t at = 0; at < size; at += kUserBytes) {
      if (at % kProgressStride == 0 && g_progress_hook) g_progress_hook();
      const uint32_t lba = first + uint32_t(at / kUserBytes);
      const bool whole = size - at >= kUserBytes;
      // A failure part-way leaves earlier sectors in the buffer, but *out_length is still 0.
      if (!read_effective_user_sector(*reader, lba, whole ? buffer + at : tail)) return 0;
      if (!whole) std::memcpy(buffer + at, tail, size_t(size - at));
    }
    if (g_progress_hook) g_progress_hook();
    *out_length = size;
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

int psx_mod_disc_file_extent(const char* name, uint32_t* lba, uint32_t* size) {
  if (lba) *lba = 0;
  if (size) *size = 0;
  if (!name || !*name || !lba || !size) return 0;
  try {
    const std::string image = mounted_disc_path();
    PS1::ISOReader own;
    PS1::ISOReader* reader = image.empty() ? nullptr : mod_disc_read_reader(image, own);
    uint32_t first = 0, bytes = 0;
    // find_readable_file returns a reason on failure and null on success, so a non-null result
    // means the file was not found.
    if (!reader || find_readable_file(*reader, name, &first, &bytes) || bytes < 1 || bytes > kModDiscFileMaxBytes)
      return 0;
    *lba = first;
    *size = bytes;
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // extern "C"
