// Shared by the DEFLATE fuzz targets: the stream constructs on which our inflater and zlib's raw inflate are meant to
// part ways, so that a target comparing the two skips exactly those streams. Ours accepts every incomplete code
// (its unassigned values fail when read) and up to 288 literal/length and 32 distance lengths; zlib refuses an
// incomplete code-length code, an incomplete literal/length or distance code other than a single one-bit code,
// and more than 286 or 30 lengths. zlib takes a distance code of no lengths at all, which our table builder refuses.
// Single-threaded, as libFuzzer runs a target.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "modpkg/mod_archive.h"

namespace fuzz {

enum class DeflateCode { code_lengths, literals, distances };

// Whether a set of code lengths is one zlib refuses although ours accepts it, or one ours refuses although zlib
// accepts it.
inline bool deflate_lengths_part_ways(const uint8_t* lengths, size_t n, DeflateCode kind) {
  unsigned count[16] = {};
  for (size_t i = 0; i < n; ++i) ++count[lengths[i] & 15];
  unsigned max = 0;
  for (unsigned len = 1; len <= 15; ++len)
    if (count[len]) max = len;
  // No lengths: zlib builds a table that fails when read, so only a distance code that is never read parts them
  // (no code-length code and no literal/length code lets a block end).
  if (max == 0) return kind == DeflateCode::distances;
  int left = 1;
  for (unsigned len = 1; len <= 15; ++len) {
    left = left * 2 - int(count[len]);
    if (left < 0) return false;  // over-subscribed: both refuse
  }
  return left > 0 && (kind == DeflateCode::code_lengths || max != 1);
}

// Whether the stream reaches, before any fault that both decoders meet alike, a dynamic block on which they part
// ways. Walks the blocks with the inflater's own bit reader and table builder; false when the walk ends first.
inline bool deflate_parts_with_zlib(const uint8_t* data, size_t size) {
  using namespace TovrikV4;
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
      if (bits.failed) return false;
      if (hlit > 286 || hdist > 30) return true;
      uint8_t cl[19] = {};
      for (unsigned i = 0; i < hclen; ++i) cl[order[i]] = static_cast<uint8_t>(bits.take(3));
      if (bits.failed) return false;
      if (deflate_lengths_part_ways(cl, 19, DeflateCode::code_lengths)) return true;
      DeflateHuffman code;
      if (!build_huffman(cl, 19, code)) return false;
      std::vector<uint8_t> lengths;
      while (lengths.size() < hlit + hdist) {
        const int s = huffman_decode(bits, code);
        if (s < 0) return false;
        if (s < 16) {
          lengths.push_back(static_cast<uint8_t>(s));
          continue;
        }
        if (s == 16 && lengths.empty()) return false;
        const uint8_t v = s == 16 ? lengths.back() : 0;
        const unsigned n = s == 16 ? 3 + bits.take(2) : s == 17 ? 3 + bits.take(3) : 11 + bits.take(7);
        if (bits.failed || lengths.size() + n > hlit + hdist) return false;
        lengths.insert(lengths.end(), n, v);
      }
      if (deflate_lengths_part_ways(lengths.data(), hlit, DeflateCode::literals) ||
          deflate_lengths_part_ways(lengths.data() + hlit, hdist, DeflateCode::distances))
        return true;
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

}  // namespace fuzz
