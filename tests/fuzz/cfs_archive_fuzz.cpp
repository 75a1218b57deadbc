// The title's data archive and its LZ codec: the input is read as a FOOTBALL.CFS and every entry's packed area
// decoded; parsing and decoding may refuse only with the codec's own error (EditedDataError), and a decoded entry
// holds exactly its unpacked size. The input is then packed as plain data (its first 16 KiB, to keep each run
// short): it must decode back to itself, and the packer's plain index must give the same bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "title/cfs_archive.h"
#include "title/title_error.h"

namespace t = TovrikV4::title;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    const t::CfsArchive archive(bytes);
    for (const t::CfsEntry& e : archive.entries()) {
      if (uint64_t(e.data_offset) + e.packed_size > bytes.size()) fuzz::fail("an entry runs past the archive", e.name);
      if (archive.lookup(t::cfs_lower(e.name)) == nullptr) fuzz::fail("an entry is not found by its name", e.name);
      try {
        const std::vector<uint8_t> out = t::cfs_decompress_entry(bytes, e);
        if (out.size() != e.unpacked_size) fuzz::fail("an entry decoded to another size", e.name);
      } catch (const t::EditedDataError&) {
      }
    }
  } catch (const t::EditedDataError&) {
  } catch (const std::exception& e) {
    fuzz::fail("the archive reader threw", e.what());
  }

  const std::vector<uint8_t> plain(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 16 << 10));
  std::vector<uint8_t> packed;
  try {
    packed = t::cfs_compress(plain);
  } catch (const std::exception& e) {
    fuzz::fail("packing failed", e.what());
  }
  if (t::cfs_decompress(packed.data(), packed.size(), plain.size()) != plain) fuzz::fail("no round trip", "");
  if (t::cfs_compress_ordered_index(plain) != packed) fuzz::fail("the two indexes pack differently", "");
  return 0;
}
