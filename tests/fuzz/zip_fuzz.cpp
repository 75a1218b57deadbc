// Package archives: the input is a ZIP archive. The central directory is read and every file entry extracted;
// neither may crash, read outside the input or give an entry of any size but the declared one. For each deflate
// entry whose payload lies inside the input, zlib's raw inflate (windowBits -15) is the reference: when it reaches
// the stream's end at exactly the declared size, ours must give the same bytes, unless the stream holds a construct
// the two take differently (deflate_oracle.h). The inflate target compares the two in both directions.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/deflate_oracle.h"
#include "fuzz/fuzz_support.h"
#include "modpkg/mod_archive.h"

using namespace TovrikV4;

namespace {

uint32_t le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ZipEntry> entries;
  std::string error;
  if (!zip_read_directory(data, size, entries, &error)) return 0;
  uint64_t total = 0;
  for (const ZipEntry& e : entries) total += e.uncompressed_size;
  if (total > kZipMaxExpanded) fuzz::fail("declared sizes stay within the limit", std::to_string(total));
  std::vector<uint8_t> ours;
  for (const ZipEntry& e : entries) {
    if (e.directory) continue;
    const bool ok = zip_extract_entry(data, size, e, ours, &error);
    if (ok && ours.size() != e.uncompressed_size) fuzz::fail("an extracted entry has its declared size", e.name);
    if (e.method != 8 || e.local_header_offset + uint64_t{30} > size) continue;
    const uint8_t* h = data + e.local_header_offset;
    if (le(h, 4) != 0x04034B50) continue;
    const uint64_t start = e.local_header_offset + uint64_t{30} + le(h + 26, 2) + le(h + 28, 2);
    if (start + e.compressed_size > size) continue;
    // zlib with one byte of room beyond the declared size, so that a longer stream shows.
    std::vector<uint8_t> ref(size_t{e.uncompressed_size} + 1);
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) continue;
    z.next_in = const_cast<Bytef*>(data + start);
    z.avail_in = e.compressed_size;
    z.next_out = ref.data();
    z.avail_out = static_cast<uInt>(ref.size());
    const int rc = inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != e.uncompressed_size) continue;
    ref.resize(produced);
    std::vector<uint8_t> mine;
    if (!inflate_deflate(data + start, e.compressed_size, e.uncompressed_size, mine)) {
      if (fuzz::deflate_parts_with_zlib(data + start, e.compressed_size)) continue;
      fuzz::fail("a stream zlib decodes to the declared size decodes with ours", e.name);
    }
    if (mine != ref) fuzz::fail("ours and zlib decode the same bytes", e.name);
  }
  return 0;
}
