// The resident pack's blob store, derived entries and index by first sector. Called while a pack is built (the
// preparation and its derive callbacks) and when one is read back from its cache file. Main thread.
#include "disc/launch/resident_model.h"

#include "disc/disc_checksum.h"
#include "disc/host_sha256.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace TovrikV4::resident {

ResidentDigest sha(const void* data, uint64_t length) {
  ResidentDigest d;
  if (!TovrikV4::host_sha256_bytes(data, length, d.data())) psx_sha256_compute(data, size_t(length), d.data());
  return d;
}

std::string hex_digest(const ResidentDigest& d) {
  static const char kHex[] = "0123456789abcdef";
  std::string s(64, '0');
  for (size_t i = 0; i < 32; ++i) {
    s[2 * i] = kHex[d[i] >> 4];
    s[2 * i + 1] = kHex[d[i] & 15];
  }
  return s;
}

uint32_t add_blob(PSXResidentSink& sink, const uint8_t* data, uint32_t length, const ResidentDigest* digest,
                  std::vector<uint8_t>* storage) {
  PSXResidentPack& pack = *sink.pack;
  const ResidentDigest d = digest ? *digest : sha(data, length);
  if (auto it = sink.dedup.find(d); it != sink.dedup.end()) return it->second;

  const uint64_t end = pack.separate ? pack.data_size : pack.arena.size();
  const uint64_t offset = (end + 15) & ~uint64_t(15);
  if (offset + length > kPackLimit) throw PackError("pack size limit");

  // Reserve every container first, so that an allocation failure leaves the pack as it was.
  pack.blobs.reserve(pack.blobs.size() + 1);
  if (pack.separate) {
    pack.blob_data.reserve(pack.blob_data.size() + 1);
    if (storage) {
      pack.blob_data.push_back(std::move(*storage));
    } else {
      // An empty blob still gets a valid address: one zero byte behind a size of 0.
      std::vector<uint8_t> copy(length ? length : 1, 0);
      if (length) std::memcpy(copy.data(), data, length);
      pack.blob_data.push_back(std::move(copy));
    }
    pack.data_size = offset + length;
  } else {
    if (pack.arena.capacity() < offset + length)
      pack.arena.reserve(std::max<uint64_t>(offset + length, pack.arena.capacity() * 2));
    pack.arena.resize(offset, 0);
    pack.arena.insert(pack.arena.end(), data, data + length);
  }
  pack.blobs.push_back(PSXResidentPack::Blob{offset, length, d});
  const uint32_t index = uint32_t(pack.blobs.size() - 1);
  sink.dedup.emplace(d, index);
  return index;
}

void index_lba(PSXResidentPack& pack) {
  pack.lba_index.resize(pack.files.size());
  std::iota(pack.lba_index.begin(), pack.lba_index.end(), 0u);
  std::sort(pack.lba_index.begin(), pack.lba_index.end(),
            [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
  pack.modified = uint32_t(std::count_if(pack.files.begin(), pack.files.end(),
                                         [](const PSXResidentPack::FileRec& f) { return f.stock == 0; }));
}

}  // namespace TovrikV4::resident

using namespace TovrikV4::resident;

extern "C" int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t id, const uint8_t* tag,
                                 const uint8_t* data, uint32_t length) {
  if (!sink || !sink->pack || file >= sink->file_count || (!data && length)) return 0;
  try {
    // The derived record's slot first: once the blob is stored, nothing may fail before the record exists.
    sink->pack->derived.reserve(sink->pack->derived.size() + 1);
    static const uint8_t kNone[1] = {0};
    const uint32_t blob = add_blob(*sink, data ? data : kNone, length);
    PSXResidentPack::DerivedRec rec;
    rec.file = file;
    rec.id = id;
    if (tag) std::memcpy(rec.tag, tag, 16);
    rec.blob = blob;
    sink->pack->derived.push_back(rec);
    return 1;
  } catch (const std::exception& e) {
    sink->error = e.what();
    return 0;
  }
}

extern "C" void psx_resident_sink_fail(PSXResidentSink* sink, const char* text) {
  if (!sink) return;
  try {
    sink->error = text ? text : "";
  } catch (const std::bad_alloc&) {
    // The preparation still fails, with its own text.
  }
}
