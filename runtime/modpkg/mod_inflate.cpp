// The DEFLATE inflater of the package archive reader (RFC 1951) and its canonical Huffman tables. Written for
// archives from anywhere: every read is bounded by the compressed bytes, every write by the size the central
// directory declared, so a hostile stream can neither make it allocate more nor write past its buffer. Called by
// the archive reader, the tests, the fuzz target and the benchmark; no state, any thread.
#include <cstring>

#include "modpkg/mod_archive.h"

namespace TovrikV4 {

namespace {

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block stores the lengths of its code-length code.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct FixedTables {
  DeflateHuffman literal, distance;
  FixedTables() {
    uint8_t lengths[288];
    for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    build_huffman(lengths, 288, literal);
    uint8_t dist[32];
    std::memset(dist, 5, sizeof dist);
    build_huffman(dist, 32, distance);
  }
};

const FixedTables& fixed_tables() {
  static const FixedTables tables;
  return tables;
}

// Reads the literal/length and distance code lengths of a dynamic block and builds both tables.
bool read_dynamic_tables(DeflateBits& bits, DeflateHuffman& literal, DeflateHuffman& distance) {
  const unsigned hlit = bits.take(5) + 257;
  const unsigned hdist = bits.take(5) + 1;
  const unsigned hclen = bits.take(4) + 4;
  uint8_t code_lengths[19] = {};
  for (unsigned i = 0; i < hclen; ++i) code_lengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(bits.take(3));
  if (bits.failed) return false;
  DeflateHuffman code_code;
  if (!build_huffman(code_lengths, 19, code_code)) return false;
  uint8_t lengths[288 + 32] = {};
  const unsigned total = hlit + hdist;
  unsigned n = 0;
  while (n < total) {
    const int sym = huffman_decode(bits, code_code);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[n++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    unsigned repeat = 0;
    if (sym == 16) {
      if (n == 0) return false;
      value = lengths[n - 1];
      repeat = 3 + bits.take(2);
    } else if (sym == 17) {
      repeat = 3 + bits.take(3);
    } else {
      repeat = 11 + bits.take(7);
    }
    if (bits.failed || n + repeat > total) return false;
    std::memset(lengths + n, value, repeat);
    n += repeat;
  }
  return build_huffman(lengths, hlit, literal) && build_huffman(lengths + hlit, hdist, distance);
}

}  // namespace

uint32_t DeflateBits::take(unsigned n) {
  if (n == 0) return 0;
  while (count < n && pos < size) {
    buffer |= static_cast<uint64_t>(data[pos++]) << count;
    count += 8;
  }
  if (count < n) {
    failed = true;
    return 0;
  }
  const uint32_t value = static_cast<uint32_t>(buffer & ((uint64_t{1} << n) - 1));
  buffer >>= n;
  count -= n;
  return value;
}

void DeflateBits::align() {
  // Bytes enter the buffer whole, so the bits left of the current byte are the odd ones.
  const unsigned odd = count % 8;
  buffer >>= odd;
  count -= odd;
}

bool build_huffman(const uint8_t* lengths, size_t count, DeflateHuffman& table) {
  std::memset(table.counts, 0, sizeof table.counts);
  table.symbols.clear();
  if (count > 65535) return false;
  for (size_t i = 0; i < count; ++i) {
    if (lengths[i] > 15) return false;
    ++table.counts[lengths[i]];
  }
  if (table.counts[0] == count) return false;  // no code at all, the empty list included
  int32_t available = 1;
  for (int len = 1; len <= 15; ++len) {
    available = available * 2 - table.counts[len];
    if (available < 0) return false;
  }
  uint32_t offsets[16] = {};
  for (int len = 1; len < 15; ++len) offsets[len + 1] = offsets[len] + table.counts[len];
  table.symbols.resize(count - table.counts[0]);
  for (size_t sym = 0; sym < count; ++sym)
    if (lengths[sym] != 0) table.symbols[offsets[lengths[sym]]++] = static_cast<uint16_t>(sym);
  return true;
}

int huffman_decode(DeflateBits& bits, const DeflateHuffman& table) {
  // Up to 15 bits are looked at in the buffer and only the matched code's are consumed; at the end of the stream
  // fewer may be there, and running past them is the same failure as reading past the end.
  while (bits.count < 15 && bits.pos < bits.size) {
    bits.buffer |= static_cast<uint64_t>(bits.data[bits.pos++]) << bits.count;
    bits.count += 8;
  }
  int code = 0, first = 0, index = 0;
  uint64_t buf = bits.buffer;
  for (unsigned len = 1; len <= 15; ++len) {
    if (len > bits.count) {
      bits.failed = true;
      return -1;
    }
    code |= static_cast<int>(buf & 1);
    buf >>= 1;
    const int n = table.counts[len];
    if (code - first < n) {
      bits.buffer >>= len;
      bits.count -= len;
      return table.symbols[static_cast<size_t>(index + code - first)];
    }
    index += n;
    first = (first + n) << 1;
    code <<= 1;
  }
  return -1;
}

bool inflate_deflate(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out) {
  out.clear();
  out.resize(expected);
  uint8_t* const dst = out.data();
  size_t n = 0;
  DeflateBits bits(data, size);
  DeflateHuffman dyn_literal, dyn_distance;
  for (;;) {
    const uint32_t final_block = bits.take(1);
    const uint32_t type = bits.take(2);
    if (bits.failed || type == 3) return false;
    if (type == 0) {
      bits.align();
      const uint32_t len = bits.take(16);
      const uint32_t nlen = bits.take(16);
      if (bits.failed || (len ^ 0xFFFFu) != nlen || len > expected - n) return false;
      uint32_t left = len;
      while (left > 0 && bits.count >= 8) {  // bytes already in the bit buffer come first
        dst[n++] = static_cast<uint8_t>(bits.take(8));
        --left;
      }
      if (left > bits.size - bits.pos) return false;
      // An empty block into an empty output has no buffer to copy into: memcpy must not see its null pointer.
      if (left > 0) std::memcpy(dst + n, bits.data + bits.pos, left);
      bits.pos += left;
      n += left;
    } else {
      const DeflateHuffman* literal = &fixed_tables().literal;
      const DeflateHuffman* distance = &fixed_tables().distance;
      if (type == 2) {
        if (!read_dynamic_tables(bits, dyn_literal, dyn_distance)) return false;
        literal = &dyn_literal;
        distance = &dyn_distance;
      }
      for (;;) {
        const int sym = huffman_decode(bits, *literal);
        if (sym < 0) return false;
        if (sym < 256) {
          if (n == expected) return false;
          dst[n++] = static_cast<uint8_t>(sym);
          continue;
        }
        if (sym == 256) break;
        if (sym > 285) return false;
        const size_t length = kLengthBase[sym - 257] + bits.take(kLengthExtra[sym - 257]);
        const int dsym = huffman_decode(bits, *distance);
        if (dsym < 0 || dsym > 29) return false;
        const size_t dist = kDistanceBase[dsym] + bits.take(kDistanceExtra[dsym]);
        if (bits.failed || dist > n || length > expected - n) return false;
        uint8_t* to = dst + n;
        const uint8_t* from = to - dist;
        if (dist >= length) {
          std::memcpy(to, from, length);
        } else {
          for (size_t i = 0; i < length; ++i) to[i] = from[i];  // overlapping: each byte may be one just written
        }
        n += length;
      }
    }
    if (final_block) return n == expected;
  }
}

}  // namespace TovrikV4
