// Resident pack cache files: key, folder and name, write and publish, read back and validate, prune. Called by the
// preparation; the reader also by the cache-file fuzzer. Main thread.
#include "disc/launch/resident_cache.h"

#include "disc/disc_checksum.h"
#include "disc/disc_file.h"
#include "platform/plat_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TovrikV4::resident {
namespace {

// The sizes follow from the stores in header_block: magic 8, version and three counts 16, key 32
// and area size 8 make 64. A file record is five u32 (20), a derived record 4 + 4 + 16 + 4 (28), a
// blob record 8 + 4 + 4 + 32 (48). The writer sizes its buffer by them and the reader steps by
// them, so a changed field needs its size changed here too.
constexpr uint64_t kHeaderBytes = 64;
constexpr uint64_t kFileRecBytes = 20;
constexpr uint64_t kDerivedRecBytes = 28;
constexpr uint64_t kBlobRecBytes = 48;

// Little-endian stores at a cursor that moves past them.
void put32(uint8_t*& p, uint32_t v) {
  for (int k = 0; k < 4; ++k) *p++ = uint8_t(v >> (8 * k));
}
void put64(uint8_t*& p, uint64_t v) {
  for (int k = 0; k < 8; ++k) *p++ = uint8_t(v >> (8 * k));
}
void put_bytes(uint8_t*& p, const void* src, size_t n) {
  std::memcpy(p, src, n);
  p += n;
}
// Each byte is widened to uint32_t before its shift; promoted to int, a byte of 0x80 or more would
// reach the sign bit at << 24.
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// A variable that is set and not empty.
const char* env_text(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// Header, tables and their digest: everything before the data area.
std::vector<uint8_t> header_block(const PSXResidentPack& pack, const ResidentDigest& key) {
  // The buffer is sized once and the stores below must fill it exactly. Two files, no derived
  // records and one blob give 96 + 40 + 48 = 184 bytes, of which the digest covers the first 152.
  std::vector<uint8_t> b(size_t(pack_file_bytes(pack.files.size(), pack.derived.size(), pack.blobs.size(), 0)));
  uint8_t* p = b.data();
  put_bytes(p, kCacheMagic, 8);
  put32(p, kCacheVersion);
  put32(p, uint32_t(pack.files.size()));
  put32(p, uint32_t(pack.derived.size()));
  put32(p, uint32_t(pack.blobs.size()));
  put_bytes(p, key.data(), 32);
  put64(p, pack.area_size());
  for (const auto& f : pack.files) {
    put32(p, f.lba);
    put32(p, f.bytes);
    put32(p, f.stored);
    put32(p, f.stock);
    put32(p, f.blob);
  }
  for (const auto& d : pack.derived) {
    put32(p, d.file);
    put32(p, d.id);
    put_bytes(p, d.tag, 16);
    put32(p, d.blob);
  }
  for (const auto& bl : pack.blobs) {
    put64(p, bl.offset);
    put32(p, bl.size);
    // This word fills the blob record up to offset 16, where the reader takes the SHA-256; the
    // reader does not look at its value.
    put32(p, 0);
    put_bytes(p, bl.sha256.data(), 32);
  }
  const ResidentDigest digest = sha(b.data(), b.size() - 32);
  put_bytes(p, digest.data(), 32);
  return b;
}

// An empty part succeeds without calling fwrite, so its pointer does not matter. With an item size
// of 1 the result counts bytes, and a short write compares unequal.
bool write_bytes(std::FILE* f, const void* p, uint64_t n) { return n == 0 || std::fwrite(p, 1, size_t(n), f) == n; }

// The data area of a built pack: every blob at its offset, the gaps zero.
bool write_separate_area(std::FILE* f, const PSXResidentPack& pack) {
  static const uint8_t kZeros[16] = {};
  uint64_t at = 0;
  for (size_t i = 0; i < pack.blobs.size(); ++i) {
    const auto& bl = pack.blobs[i];
    // Blobs must come in ascending offset order without overlap. After a 20-byte blob at 0, a next
    // offset of 32 leaves a gap of 12, which kZeros can fill; a gap above 16 is refused.
    if (bl.offset < at || bl.offset - at > sizeof(kZeros)) return false;  // never in a pack add_blob built
    if (!write_bytes(f, kZeros, bl.offset - at) || !write_bytes(f, pack.blob_data[i].data(), bl.size)) return false;
    at = bl.offset + bl.size;
  }
  // The area must end with its last blob, because no padding is written after it.
  return at == pack.data_size;
}

}  // namespace

uint64_t pack_file_bytes(uint64_t files, uint64_t derived, uint64_t blobs, uint64_t data_bytes) {
  return kHeaderBytes + kFileRecBytes * files + kDerivedRecBytes * derived + kBlobRecBytes * blobs + 32 + data_bytes;
}

ResidentDigest cache_key(const std::string& fingerprint, const PSXResidentSpec& spec) {
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  // The zero byte after each item keeps neighbouring texts apart: "ab" then "c" hashes differently
  // from "a" then "bc".
  auto item = [&](const char* text, size_t n) {
    static const uint8_t kZero = 0;
    psx_sha256_update(&ctx, text, n);
    psx_sha256_update(&ctx, &kZero, 1);
  };
  auto text = [&](const char* s) { item(s ? s : "", s ? std::strlen(s) : 0); };
  // Only the magic enters the key, not kCacheVersion. After a version change the file keeps its
  // name, the reader refuses the old content and the next write replaces it.
  item(kCacheMagic, 8);
  item(fingerprint.data(), fingerprint.size());
  text(spec.title);
  text(spec.format);
  text((std::to_string(spec.strict) + "/" + std::to_string(spec.max_file_bytes)).c_str());
  // The files are hashed in list order, so the same files in another order give another key. The
  // pack's records are addressed by index, which makes that order matter.
  for (uint32_t i = 0; i < spec.file_count; ++i) {
    const PSXResidentFileSpec& f = spec.files[i];
    text(f.name);
    text(std::to_string(f.size).c_str());
    text(f.sha256);
  }
  ResidentDigest d;
  psx_sha256_final(&ctx, d.data());
  return d;
}

fs::path cache_directory(const std::string& title, const fs::path& game_cache_root) {
  if (const char* v = env_text("PSX_RESIDENT_CACHE")) return fs::path(v) / title;
  if (!game_cache_root.empty()) return game_cache_root / "seamless";
  // The user's own cache folder stands where a Windows build has its local application data.
  if (const char* v = env_text("XDG_CACHE_HOME")) return fs::path(v) / title / "seamless";
  if (const char* v = env_text("HOME")) return fs::path(v) / ".cache" / title / "seamless";
  throw PackError("no cache directory");
}

fs::path cache_file_path(const fs::path& dir, const std::string& format, const ResidentDigest& key) {
  // The first 16 key bytes go into an otherwise zero digest, since hex_digest takes a whole one,
  // and its first 32 digits are kept. Keys that agree in those bytes share a name; read_pack_file
  // tells them apart by comparing all 32 bytes.
  ResidentDigest head{};
  std::copy(key.begin(), key.begin() + 16, head.begin());
  return dir / (format + "-" + hex_digest(head).substr(0, 32) + ".pack");
}

void write_pack_file(const PSXResidentPack& pack, const fs::path& path, const ResidentDigest& key,
                     const std::string& format, uint32_t keep) {
  // Every reader refuses a file past 2 GiB, so writing one would only make each later start build it again.
  const uint64_t total = pack_file_bytes(pack.files.size(), pack.derived.size(), pack.blobs.size(), pack.area_size());
  if (total > kPackLimit) throw PackError("cache file would be too large (" + std::to_string(total) + " bytes)");

  try {
    fs::create_directories(path.parent_path());
  } catch (const fs::filesystem_error& e) {
    throw PackError(e.what());
  }
  // The temporary file lies in the target's folder, so the move stays inside one folder. Its name
  // ends in ".tmp", which prune passes over.
  const std::string tmp = path.string() + "." + std::to_string(::getpid()) + ".tmp";
  const std::vector<uint8_t> head = header_block(pack, key);

  std::error_code ignored;
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  bool ok = f != nullptr;
  if (ok) ok = write_bytes(f, head.data(), head.size());
  // A separate pack holds its blobs one by one in blob_data and needs the gaps written; otherwise
  // the arena already is the data area, gaps included.
  if (ok) ok = pack.separate ? write_separate_area(f, pack) : write_bytes(f, pack.arena.data(), pack.arena.size());
  if (ok) ok = plat_file_commit(f);
  // The file is closed even after a failed step, and a failing close counts as a failed write, so
  // only a complete file reaches the move below.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    fs::remove(tmp, ignored);
    throw PackError("cannot write " + tmp);
  }
  if (!plat_move_replace(tmp, path, nullptr)) {
    fs::remove(tmp, ignored);
    throw PackError("cannot publish " + path.string());
  }
  // Pruning comes after publishing: if it throws, the new cache file is already in place.
  prune(path, format, keep);
}

std::unique_ptr<PSXResidentPack> read_pack_file(const fs::path& path, const ResidentDigest& key, uint32_t file_count) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  // The lower bound lets the fixed header be read whole; the upper one also limits the allocations
  // below, which never exceed the file's size by more than the spare byte.
  if (ec || size < kHeaderBytes || size > kPackLimit) return nullptr;
  DiscFile file;
  if (!file.open(path)) return nullptr;

  uint8_t h[kHeaderBytes];
  if (file.read_at(0, h, sizeof(h)) != static_cast<long long>(sizeof(h))) return nullptr;
  if (std::memcmp(h, kCacheMagic, 8) != 0 || get32(h + 8) != kCacheVersion) return nullptr;
  const uint32_t F = get32(h + 12), D = get32(h + 16), B = get32(h + 20);
  // The full key is compared here, so a file that was renamed or shares the shortened name is not
  // taken for this request.
  if (F != file_count || std::memcmp(h + 24, key.data(), 32) != 0) return nullptr;
  const uint64_t S = get64(h + 56);
  // The counts are untrusted: the sum is taken in 64 bits, where 32-bit counts cannot wrap it.
  const uint64_t data_at = pack_file_bytes(F, D, B, 0);
  // The first test keeps the subtraction from wrapping. The area must then fill the file exactly:
  // with data_at 184 and a size of 1000, S has to be 816, so a cut or lengthened file is refused.
  if (data_at > size || S != size - data_at) return nullptr;

  std::vector<uint8_t> head(static_cast<size_t>(data_at));
  std::memcpy(head.data(), h, sizeof(h));
  const size_t rest = head.size() - sizeof(h);
  if (file.read_at(sizeof(h), head.data() + sizeof(h), rest) != static_cast<long long>(rest)) return nullptr;
  // The tables are checked as a whole before a record is parsed. The digest proves only that they
  // are as written; the bounds below are still tested one by one.
  const ResidentDigest digest = sha(head.data(), head.size() - 32);
  if (std::memcmp(digest.data(), head.data() + head.size() - 32, 32) != 0) return nullptr;

  auto pack = std::make_unique<PSXResidentPack>();
  pack->separate = false;
  const uint8_t* p = head.data() + kHeaderBytes;
  pack->files.resize(F);
  for (auto& f : pack->files) {
    f = {get32(p), get32(p + 4), get32(p + 8), get32(p + 12), get32(p + 16)};
    p += kFileRecBytes;
  }
  pack->derived.resize(D);
  for (auto& d : pack->derived) {
    d.file = get32(p);
    d.id = get32(p + 4);
    std::memcpy(d.tag, p + 8, 16);
    d.blob = get32(p + 24);
    p += kDerivedRecBytes;
  }
  pack->blobs.resize(B);
  for (auto& b : pack->blobs) {
    b.offset = get64(p);
    b.size = get32(p + 8);
    std::memcpy(b.sha256.data(), p + 16, 32);
    // The offset is tested first so that S - b.offset cannot wrap.
    if (b.offset > S || b.size > S - b.offset) return nullptr;
    p += kBlobRecBytes;
  }
  for (const auto& f : pack->files) {
    // The blob index is tested before it is used. The stored size must be whole 2048-byte sectors
    // with less than one sector of padding: 3000 bytes stored as 4096 pass, stored as 6144 they
    // fail.
    if (f.blob >= B || pack->blobs[f.blob].size != f.stored || f.stored % 2048 != 0 || f.bytes > f.stored ||
        f.stored - f.bytes > 2047)
      return nullptr;
  }
  for (const auto& d : pack->derived)
    if (d.blob >= B || d.file >= F) return nullptr;

  // One allocation and one read for the whole area; the spare byte keeps an address valid behind an empty area.
  pack->arena.reserve(size_t(S) + 1);
  pack->arena.resize(size_t(S));
  if (S && file.read_at(data_at, pack->arena.data(), size_t(S)) != static_cast<long long>(S)) return nullptr;
  // The table digest does not cover the data area, so each blob is hashed against its own record.
  for (const auto& b : pack->blobs) {
    const ResidentDigest d = sha(pack->arena.data() + b.offset, b.size);
    if (d != b.sha256) return nullptr;
  }
  // psx_resident_find_lba searches this index, so it is built once the file records are final and
  // before the pack is handed out.
  index_lba(*pack);
  return pack;
}

void prune(const fs::path& path, const std::string& format, uint32_t keep) {
  std::error_code ec;
  fs::directory_iterator it(path.parent_path(), ec);
  if (ec) return;
  const std::string prefix = format + "-";
  struct Candidate {
    fs::path path;
    fs::file_time_type written;
  };
  std::vector<Candidate> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw fs::filesystem_error("cannot list the cache folder", path.parent_path(), ec);
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    // The file at `path` is not a candidate and does not count towards `keep`: with keep 2, up to
    // three files of the format remain.
    if (p.filename() == path.filename() || name.compare(0, prefix.size(), prefix) != 0 || p.extension() != ".pack")
      continue;
    std::error_code tec;
    if (it->is_directory(tec)) continue;
    fs::file_time_type t = it->last_write_time(tec);
    // A file whose time cannot be read counts as the oldest and is among the first to go.
    if (tec) t = fs::file_time_type::min();
    found.push_back({p, t});
  }
  // A failed increment turns the iterator into the end iterator and leaves the loop, so the error
  // has to be tested again here, before an incomplete list is used for removals.
  if (ec) throw fs::filesystem_error("cannot list the cache folder", path.parent_path(), ec);
  if (found.size() <= keep) return;
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.written > b.written; });
  // Sorted newest first, the entries from index `keep` on are the surplus: with keep 1 and times
  // 30, 20 and 10, the files of 20 and 10 are removed.
  for (size_t i = keep; i < found.size(); ++i) fs::remove(found[i].path, ec);
}

}  // namespace TovrikV4::resident
