// The resident pack's object model for the C++ side: the pack with its files, derived entries and blobs, the sink
// that adds content while a pack is built, the blob store with its deduplication and 2 GiB limit, and the index by
// first sector. Used by the preparation, the cache files, the lookups, their tests and the cache-file fuzzer. Main
// thread; a pack is changed only while it is built and read-only once its record holds it.
#pragma once
#include "disc/launch/resident_pack.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using ResidentDigest = std::array<uint8_t, 32>;

struct PSXResidentPack {
  struct FileRec {
    uint32_t lba = 0;    // first sector as the mod runtime presents the disc
    uint32_t bytes = 0;  // file length
    uint32_t stored = 0; // whole sectors stored, a multiple of 2048
    uint32_t stock = 0;  // 1 when the stored sectors match the request's digest
    uint32_t blob = 0;
  };
  struct DerivedRec {
    uint32_t file = 0;
    uint32_t id = 0;
    uint8_t tag[16] = {};
    uint32_t blob = 0;
  };
  struct Blob {
    uint64_t offset = 0;  // in the data area, a multiple of 16 in packs we build
    uint32_t size = 0;
    ResidentDigest sha256{};
  };

  std::vector<uint8_t> arena;                  // data area of a pack read from a cache file
  std::vector<std::vector<uint8_t>> blob_data; // one vector per blob of a pack built in memory
  uint64_t data_size = 0;                      // end of the last blob of a built pack (0 for a read one)
  bool separate = true;                        // bytes in blob_data (built) or in arena (read back)
  std::vector<FileRec> files;                  // request order
  std::vector<DerivedRec> derived;             // emission order
  std::vector<Blob> blobs;                     // order of first storage
  std::vector<uint32_t> lba_index;             // file indices by rising first sector
  uint32_t modified = 0;                       // files whose stock is 0

  // The first byte of blob `i` (which must exist).
  const uint8_t* blob_bytes(uint32_t i) const {
    return separate ? blob_data[i].data() : arena.data() + blobs[i].offset;
  }
  // The data area's size: what the cache file stores after its tables.
  uint64_t area_size() const { return separate ? data_size : arena.size(); }
};

struct PSXResidentSink {
  PSXResidentPack* pack = nullptr;
  std::map<ResidentDigest, uint32_t> dedup;
  uint32_t file_count = 0;
  std::string error;  // the last failure of an emit (or the derive callback's own text)
};

namespace TovrikV4::resident {

// The data area may end at 2 GiB exactly, and no cache file may be larger.
inline constexpr uint64_t kPackLimit = 0x80000000ull;

// Raised by the blob store and the cache writer; the preparation turns its text into the record's error.
struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// SHA-256 of `length` bytes: the host hash, the software one when that declines. The same standard digest either way.
ResidentDigest sha(const void* data, uint64_t length);

// Stores `length` bytes as a blob and returns its index; identical content returns the blob already stored (and a
// given `storage` stays with the caller). `digest`, when given, is their SHA-256; `storage`, when given, holds
// exactly those bytes and is taken over instead of copied by a built pack. Throws PackError("pack size limit")
// when the blob would end past 2 GiB, leaving the pack as it was (std::bad_alloc likewise).
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* data, uint32_t length, const ResidentDigest* digest = nullptr,
                  std::vector<uint8_t>* storage = nullptr);

// Builds lba_index and modified once every file is in place.
void index_lba(PSXResidentPack& pack);

// The 64 lower-case hexadecimal digits of a digest.
std::string hex_digest(const ResidentDigest& d);

// One pack record per title and format: the outcome of its last preparation and the pack it holds.
struct Record {
  std::string title;
  std::string format;
  std::string state;  // "verified", "prepared", "prepared (uncached: no mod plan)", "prepared (memory only: ...)",
                      // "failed"; empty until the first preparation ends
  std::string error;  // why the last preparation failed, else empty
  std::string path;   // cache file of the last preparation, empty when caching was off or had no path
  std::unique_ptr<PSXResidentPack> pack;
  double ms = 0;      // duration of the last preparation
};

// The records in creation order: created on first use, never removed, released at process exit.
std::deque<Record>& records();

}  // namespace TovrikV4::resident
