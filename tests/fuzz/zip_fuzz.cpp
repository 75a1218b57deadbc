// Package archives: the input is a ZIP archive. The central directory is read and every file entry extracted;
// neither may crash, read outside the input or give an entry of any size but the declared one. For each deflate
// entry whose payload lies inside the input, zlib's raw inflate (windowBits -15) is the reference: when it reaches
// the stream's end at exactly the declared size, ours must give the same bytes, unless the stream holds a dynamic
// block whose distance code lengths are all zero (refused by our table builder, taken by zlib when the block uses
// no distance).
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "modpkg/mod_archive.h"

using namespace TovrikV4;

namespace {

uint32_t le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Whether the (zlib-valid) stream holds a dynamic block with no distance code: walks the blocks with the
// reader's own primitives, trusting the stream as far as zlib did.
bool has_dynamic_block_without_distances(const uint8_t* data, size_t size) {
  static const uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  static const uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
  DeflateBits bits(data, size);
  DeflateHuffman lit, dist;
  for (;;) {
    const uint32_t final_block = bits.take(1);
    const uint32_t type = bits.take(2);
    if (bits.failed || type == 3) return false;
    if (type == 0) {
      bits.align();
      uint32_t left = bits.take(16);
      bits.take(16);
      while (left > 0 && bits.count >= 8) {
        bits.take(8);
        --left;
      }
      if (bits.failed || left > bits.size - bits.pos) return false;
      bits.pos += left;
      if (final_block) return false;
      continue;
    }
    if (type == 1) {
      std::vector<uint8_t> l(288), d(32, 5);
      for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      build_huffman(l, lit);
      build_huffman(d, dist);
    } else {
      const unsigned hlit = bits.take(5) + 257, hdist = bits.take(5) + 1, hclen = bits.take(4) + 4;
      std::vector<uint8_t> cl(19, 0);
      for (unsigned i = 0; i < hclen; ++i) cl[order[i]] = static_cast<uint8_t>(bits.take(3));
      DeflateHuffman code;
      if (!build_huffman(cl, code)) return false;
      std::vector<uint8_t> lengths;
      while (lengths.size() < hlit + hdist) {
        const int s = huffman_decode(bits, code);
        if (s < 0) return false;
        if (s < 16) {
          lengths.push_back(static_cast<uint8_t>(s));
        } else {
          const uint8_t v = s == 16 && !lengths.empty() ? lengths.back() : 0;
          const unsigned n = s == 16 ? 3 + bits.take(2) : s == 17 ? 3 + bits.take(3) : 11 + bits.take(7);
          lengths.insert(lengths.end(), n, v);
        }
        if (bits.failed) return false;
      }
      lengths.resize(hlit + hdist);
      bool any_distance = false;
      for (unsigned i = hlit; i < hlit + hdist; ++i) any_distance |= lengths[i] != 0;
      if (!any_distance) return true;
      if (!build_huffman(lengths.data(), hlit, lit) || !build_huffman(lengths.data() + hlit, hdist, dist))
        return false;
    }
    for (;;) {
      const int s = huffman_decode(bits, lit);
      if (s < 0 || s > 285) return false;
      if (s == 256) break;
      if (s > 256) {
        bits.take(length_extra[s - 257]);
        const int ds = huffman_decode(bits, dist);
        if (ds < 0 || ds > 29) return false;
        bits.take(distance_extra[ds]);
      }
    }
    if (final_block) return false;
  }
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
      if (has_dynamic_block_without_distances(data + start, e.compressed_size)) continue;
      fuzz::fail("a stream zlib decodes to the declared size decodes with ours", e.name);
    }
    if (mine != ref) fuzz::fail("ours and zlib decode the same bytes", e.name);
  }
  return 0;
}
