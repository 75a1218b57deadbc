// Preparing a resident pack: the request's checks, the pack records, reuse of a valid cache file, building from
// the disc through the mod runtime (with the derive callback), publishing the cache file, and the outcome counters.
// Called by mod and tool code on the main thread; takes no lock.
#include "disc/launch/resident_cache.h"
#include "disc/launch/resident_test_seams.h"
#include "mods/mod_disc_files.h"
#include "mods/mod_runtime.h"
#include "mods/psx_mod_plugin.h"

#include <chrono>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

static_assert(sizeof(PSXResidentSpec) == 72, "the request's layout is part of the mod interface");

namespace TovrikV4::resident {

std::deque<Record>& records() {
  static std::deque<Record> s_records;
  return s_records;
}

namespace {

constexpr ResidentSeams kModRuntime = {psx_mod_counter_add, mod_runtime_fingerprint, mod_runtime_game_cache_root};
// The mod runtime as the preparation calls it: its own functions unless a test installed doubles (set_seams).
// Filled when the program loads (no constructor runs).
ResidentSeams s_seams = kModRuntime;

constexpr uint32_t kDefaultMaxFileBytes = 737280000;  // the user data of 360000 sectors
constexpr uint32_t kDefaultKeep = 3;

void count(const char* name) { s_seams.psx_mod_counter_add(name, 1); }

bool valid_title(const char* t) {
  if (!t || !*t) return false;
  return std::strpbrk(t, "./:\\") == nullptr;
}

bool valid_format(const char* f) {
  if (!f || !*f) return false;
  for (const char* p = f; *p; ++p) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool valid_spec(const PSXResidentSpec* spec) {
  // The size comes first: a shorter record must not be read past its end.
  if (!spec || spec->struct_size < sizeof(PSXResidentSpec)) return false;
  if (!valid_title(spec->title) || !valid_format(spec->format)) return false;
  if (!spec->files || spec->file_count < 1 || spec->strict > 1) return false;
  for (uint32_t i = 0; i < spec->file_count; ++i) {
    const PSXResidentFileSpec& f = spec->files[i];
    if (!f.name || !*f.name) return false;
    if (f.sha256 && std::strlen(f.sha256) != 64) return false;
  }
  return true;
}

Record& record_for(const PSXResidentSpec& spec) {
  for (Record& r : records())
    if (r.title == spec.title && r.format == spec.format) return r;
  Record& r = records().emplace_back();
  r.title = spec.title;
  r.format = spec.format;
  return r;
}

// The preparation fails with `text` as the record's error.
[[noreturn]] void fail(std::string& error, std::string text) {
  error = std::move(text);
  throw PackError(error);
}

// Every file of a pack read back still lies where it did when the pack was written.
bool still_on_disc(const PSXResidentPack& pack, const PSXResidentSpec& spec) {
  for (uint32_t i = 0; i < spec.file_count; ++i) {
    uint32_t lba = 0, size = 0;
    if (!psx_mod_disc_file_extent(spec.files[i].name, &lba, &size)) return false;
    if (lba != pack.files[i].lba || size != pack.files[i].bytes) return false;
  }
  return true;
}

// Reads every requested file through the mod runtime, checks it against its expected digest and lets the derive
// callback add its entries. Failures throw with `error` set.
std::unique_ptr<PSXResidentPack> build_pack(const PSXResidentSpec& spec, std::string& error) {
  auto pack = std::make_unique<PSXResidentPack>();
  PSXResidentSink sink;
  sink.pack = pack.get();
  sink.file_count = spec.file_count;
  const uint32_t limit = spec.max_file_bytes ? spec.max_file_bytes : kDefaultMaxFileBytes;
  pack->files.reserve(spec.file_count);
  for (uint32_t i = 0; i < spec.file_count; ++i) {
    const PSXResidentFileSpec& want = spec.files[i];
    const std::string name = want.name;
    std::vector<uint8_t> sectors;
    uint32_t lba = 0, length = 0;
    if (!mod_runtime_read_disc_file_sectors(name, limit, sectors, lba, length, &error))
      fail(error, error.empty() ? name + ": cannot be read" : error);
    const uint32_t stored = uint32_t(sectors.size());
    const ResidentDigest digest = sha(sectors.data(), stored);
    const bool stock = want.sha256 && (want.size == 0 || want.size == length) && hex_digest(digest) == want.sha256;
    if (!stock && spec.strict == 1 && want.sha256) fail(error, name + ": differs from the original disc");
    const uint32_t blob = add_blob(sink, sectors.data(), stored, &digest, &sectors);
    pack->files.push_back({lba, length, stored, stock ? 1u : 0u, blob});
    if (!spec.derive) continue;
    const size_t first_new = pack->derived.size();
    if (!spec.derive(&sink, i, pack->blob_bytes(blob), stored, stock ? 1 : 0, spec.derive_user))
      fail(error, sink.error.empty() ? name + ": derive failed" : sink.error);
    for (size_t k = first_new; k < pack->derived.size(); ++k)
      if (pack->derived[k].file != i) fail(error, name + ": derived blob names another file");
  }
  index_lba(*pack);
  return pack;
}

const PSXResidentPack* prepare(const PSXResidentSpec& spec) {
  // One opened disc image for every read of this call; closed last, after the duration is recorded.
  ModDiscReadSession session;
  Record& rec = record_for(spec);
  rec.pack.reset();  // addresses into the old pack end here, whatever this call ends with
  rec.error.clear();
  rec.path.clear();
  const auto start = std::chrono::steady_clock::now();
  auto done = [&]() {
    rec.ms = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                        .count()) / 1000000.0;
    return rec.pack.get();
  };
  const uint32_t keep = spec.keep ? spec.keep : kDefaultKeep;
  try {
    const std::string& fingerprint = s_seams.mod_runtime_fingerprint();
    const ResidentDigest key = cache_key(fingerprint, spec);
    bool caching = !fingerprint.empty();
    std::string cache_error;
    fs::path path;
    if (caching) {
      try {
        path = cache_file_path(cache_directory(spec.title, s_seams.mod_runtime_game_cache_root()), spec.format, key);
        rec.path = path.string();
      } catch (const std::exception& e) {
        cache_error = e.what();
        caching = false;
      }
    }
    if (caching) {
      std::unique_ptr<PSXResidentPack> cached = read_pack_file(path, key, spec.file_count);
      if (cached && !still_on_disc(*cached, spec)) cached.reset();
      if (cached) {
        rec.state = "verified";
        std::error_code ignored;
        fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);  // the newest for later prunes
        prune(path, spec.format, keep);
        count("resident.verified");
        rec.pack = std::move(cached);
        return done();
      }
      std::error_code ec;
      if (fs::exists(fs::symlink_status(path, ec))) count("resident.cache_rejected");
    }
    std::unique_ptr<PSXResidentPack> built = build_pack(spec, rec.error);
    if (caching) {
      try {
        write_pack_file(*built, path, key, spec.format, keep);
      } catch (const std::exception& e) {
        cache_error = e.what();
      }
    }
    if (!cache_error.empty()) {
      rec.state = "prepared (memory only: " + cache_error + ")";
      count("resident.cache_write_failed");
    } else {
      rec.state = caching ? "prepared" : "prepared (uncached: no mod plan)";
    }
    count("resident.prepared");
    rec.pack = std::move(built);
    return done();
  } catch (const std::exception& e) {
    rec.pack.reset();
    rec.state = "failed";
    if (rec.error.empty()) rec.error = e.what();
    count("resident.prepare_failed");
    done();
    return nullptr;
  }
}

}  // namespace

void set_seams(const ResidentSeams* seams) {
  const ResidentSeams s = seams ? *seams : ResidentSeams{};
  s_seams.psx_mod_counter_add = s.psx_mod_counter_add ? s.psx_mod_counter_add : kModRuntime.psx_mod_counter_add;
  s_seams.mod_runtime_fingerprint =
      s.mod_runtime_fingerprint ? s.mod_runtime_fingerprint : kModRuntime.mod_runtime_fingerprint;
  s_seams.mod_runtime_game_cache_root =
      s.mod_runtime_game_cache_root ? s.mod_runtime_game_cache_root : kModRuntime.mod_runtime_game_cache_root;
}

}  // namespace TovrikV4::resident

extern "C" const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* spec) {
  using namespace TovrikV4::resident;
  if (!valid_spec(spec)) {
    count("resident.invalid_spec");
    return nullptr;
  }
  try {
    return prepare(*spec);
  } catch (const std::exception&) {
    // Only creating the record itself can get here (out of memory): nothing was prepared.
    count("resident.prepare_failed");
    return nullptr;
  }
}
