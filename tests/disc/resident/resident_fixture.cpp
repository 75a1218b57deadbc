// The resident pack tests' disc images, mod runtime pieces, requests and environment switches.
#include "disc/resident/resident_fixture.h"

#include "disc/disc_checksum.h"
#include "disc/disc_fixture.h"
#include "disc/launch/cached_path.h"
#include "disc/launch/resident_test_seams.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace resfix {

// A nonempty default, so preparations use the cache unless a test clears it.
std::string g_fingerprint = "test-plan";
fs::path g_game_cache_root;
// Filled by counter_add below, which the seams hand to the preparation.
std::map<std::string, uint32_t> g_counters;

uint32_t counter(const char* name) {
  // Looks up without inserting, so a counter that was not touched reads as 0 and the map stays
  // unchanged.
  auto it = g_counters.find(name);
  return it == g_counters.end() ? 0 : it->second;
}

Bytes pattern_bytes(uint32_t count, uint32_t seed) {
  Bytes b(count);
  // The 32-bit product wraps, which is well defined for unsigned values, so the same count and
  // seed give the same bytes on each run. The first byte for seed 1 is 40503 >> 11 = 19, for seed
  // 2 it is 39.
  for (uint32_t i = 0; i < count; ++i) b[i] = uint8_t((i * 2654435761u + seed * 40503u) >> 11);
  return b;
}

std::vector<uint32_t> write_disc(const fs::path& path, const std::vector<DiscFile>& files, bool raw) {
  using namespace disc_fixture;
  constexpr uint32_t kRoot = 18, kFirstFile = 24;
  std::vector<uint32_t> lbas;
  uint32_t next = kFirstFile, end = kFirstFile;
  for (const DiscFile& f : files) {
    // An LBA of 0 means "right after the previous file". With 3000 and 2048 bytes the files land
    // at 24 and 26; with the first one set to 80, the second follows at 82. A chosen LBA must stay
    // clear of sectors 16 to 18, which hold the descriptors and the root directory.
    const uint32_t lba = f.lba ? f.lba : next;
    lbas.push_back(lba);
    // An empty file still takes one sector, so two files do not share an LBA.
    next = lba + std::max<uint32_t>(1, uint32_t((f.bytes.size() + kUser - 1) / kUser));
    // The maximum is kept because a chosen LBA may put a later file before an earlier one.
    end = std::max(end, next);
  }
  const uint32_t count = end + 4;
  Bytes d(size_t(count) * kUser);
  // Sectors outside the files hold a pattern, so a read from the wrong place does not pass for
  // zero padding.
  for (uint32_t lba = 0; lba < count; ++lba)
    for (uint32_t i = 0; i < kUser; ++i) d[size_t(lba) * kUser + i] = pattern(lba, i);
  for (uint32_t lba = 16; lba < kFirstFile; ++lba) std::memset(&d[size_t(lba) * kUser], 0, kUser);
  uint8_t* pvd = &d[16 * kUser];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  // ISO 9660 stores this volume size in both byte orders.
  put733(pvd + 80, count);
  auto root = dir_record(std::string(1, '\0'), kRoot, kUser, true);
  std::memcpy(pvd + 156, root.data(), 34);
  d[17 * kUser] = 255;
  std::memcpy(&d[17 * kUser + 1], "CD001", 5);
  // The one-byte names 0 and 1 are the directory itself and its parent. For the root both point at
  // the root.
  std::vector<std::vector<uint8_t>> recs = {dir_record(std::string(1, '\0'), kRoot, kUser, true),
                                            dir_record(std::string(1, '\1'), kRoot, kUser, true)};
  for (size_t k = 0; k < files.size(); ++k) {
    recs.push_back(dir_record(files[k].name + ";1", lbas[k], uint32_t(files[k].bytes.size()), false));
    // The file's sectors hold its bytes, then zeros up to the sector's end.
    const uint32_t sectors = std::max<uint32_t>(1, uint32_t((files[k].bytes.size() + kUser - 1) / kUser));
    std::memset(&d[size_t(lbas[k]) * kUser], 0, size_t(sectors) * kUser);
    std::memcpy(&d[size_t(lbas[k]) * kUser], files[k].bytes.data(), files[k].bytes.size());
  }
  put_records(&d[kRoot * kUser], recs);
  if (!raw) {
    write_file(path, d);
  } else {
    // In raw form `path` becomes the cue sheet and the sectors go to a .bin beside it, named in
    // the cue without its folder.
    const fs::path bin = fs::path(path).replace_extension(".bin");
    write_file(bin, raw_sectors(d, 0, 2));
    write_text(path, "FILE \"" + bin.filename().string() + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
  }
  return lbas;
}

// The front end's mounted disc, which the mod runtime's effective view reads as the session's source disc.
void mount(const fs::path& path) {
  session_disc_path(path);
  TovrikV4::runtime_mods().source_disc_path = path;
}

std::string sectors_sha(const Bytes& bytes) {
  Bytes padded = bytes;
  // Rounds up to whole 2048-byte sectors with zeros, as the disc stores the file: 3000 bytes are
  // hashed as 4096.
  padded.resize((bytes.size() + 2047) / 2048 * 2048, 0);
  uint8_t d[32];
  psx_sha256_compute(padded.data(), padded.size(), d);
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

// The result points into this request: its strings, flat_ and spec_. It holds until the next call
// or until the title, format or files change.
const PSXResidentSpec* Request::spec() {
  flat_.clear();
  for (const File& f : files) flat_.push_back({f.name.c_str(), f.size, f.sha256 ? f.sha256->c_str() : nullptr});
  spec_ = PSXResidentSpec{};
  spec_.struct_size = sizeof(PSXResidentSpec);
  spec_.title = title.c_str();
  spec_.format = format.c_str();
  spec_.files = flat_.data();
  spec_.file_count = uint32_t(flat_.size());
  spec_.strict = strict;
  spec_.max_file_bytes = max_file_bytes;
  spec_.derive = derive;
  spec_.derive_user = derive_user;
  spec_.keep = keep;
  return &spec_;
}

namespace {
std::string status_json() {
  // The buffer grows fourfold until the text fits. The return through c_str() cuts the string at
  // its terminator; past 64 MiB the search gives up with an empty result.
  for (uint32_t cap = 4096;; cap *= 4) {
    std::string buf(cap, '\0');
    if (psx_resident_status_json(buf.data(), cap)) return buf.c_str();
    if (cap > (64u << 20)) return {};
  }
}

// The end of the JSON value that starts at `at` (an object or a string), string escapes respected.
size_t value_end(const std::string& s, size_t at) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = at; i < s.size(); ++i) {
    const char c = s[i];
    if (in_string) {
      // Skips the escaped character, so an escaped quote does not end the string. Braces inside
      // strings are not counted either.
      if (c == '\\') ++i;
      else if (c == '"') {
        in_string = false;
        if (depth == 0) return i + 1;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string::npos;
}
}  // namespace

std::string status_of(const std::string& title, const std::string& format) {
  const std::string s = status_json();
  // The match relies on title and format being the first two fields, in this order and without
  // escapes.
  const std::string head = "{\"title\":\"" + title + "\",\"format\":\"" + format + "\"";
  const size_t at = s.find(head);
  if (at == std::string::npos) return {};
  return s.substr(at, value_end(s, at) - at);
}

std::string status_field(const std::string& object, const std::string& key) {
  const std::string head = "\"" + key + "\":";
  const size_t at = object.find(head);
  if (at == std::string::npos) return {};
  const size_t v = at + head.size();
  const size_t e = value_end(object, v);
  // A number or literal has no end that value_end can find, so it is read up to the next comma or
  // closing brace.
  if (object[v] != '"' || e == std::string::npos) return object.substr(v, object.find_first_of(",}", v) - v);
  std::string out;
  for (size_t i = v + 1; i + 1 < e; ++i) {
    // Drops the backslash and keeps the character after it, which restores quotes and backslashes
    // in paths.
    if (object[i] == '\\') ++i;
    out += object[i];
  }
  return out;
}

EnvGuard::~EnvGuard() {
  // Undone in reverse order, so a variable set several times ends with the value it had before the
  // first change.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
    else unsetenv(it->first.c_str());
  }
}

void EnvGuard::set(const char* name, const char* value) {
  const char* old = std::getenv(name);
  // The old value is copied before the change, since setenv may invalidate the pointer from
  // getenv. A variable that was unset is remembered as such and removed again later.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value) setenv(name, value, 1);
  else unsetenv(name);
}

}  // namespace resfix

// ---- The test program's mod runtime as the preparation reads it, in the resident pack's seam before main.
namespace {
void counter_add(const char* name, uint32_t amount) {
  if (name && *name) resfix::g_counters[name] += amount;
}
// Returns the live global, so a test that changes the fingerprint is heard at the next
// preparation.
const std::string& fingerprint() { return resfix::g_fingerprint; }
std::filesystem::path game_cache_root() { return resfix::g_game_cache_root; }
// Runs during static initialization, after the globals above, which are defined earlier in the
// same file and so are already constructed.
[[maybe_unused]] const bool s_installed = [] {
  const TovrikV4::resident::ResidentSeams seams = {counter_add, fingerprint, game_cache_root};
  TovrikV4::resident::set_seams(&seams);
  return true;
}();
}  // namespace
