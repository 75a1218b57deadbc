// The package archive reader: the ZIP subset mod packages use (no encryption, no ZIP64, stored or DEFLATE
// entries) read from an archive held whole in memory, with the central directory checked as a whole before
// anything is written, each file entry decoded into a buffer of exactly its declared size and compared with its
// CRC-32, and the DEFLATE inflater with its canonical Huffman tables. Called by archive installation; also used by
// the tests, the fuzz target and the benchmark. No state; any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TovrikV4 {

// Most entries a central directory may declare, and most bytes all entries together may expand to (256 MiB).
inline constexpr uint32_t kZipMaxEntries = 4096;
inline constexpr uint64_t kZipMaxExpanded = 268435456;

// One validated central directory entry. Method, sizes and CRC come from the central directory only.
struct ZipEntry {
  std::string name;  // backslashes replaced by slashes, a directory's trailing slash kept
  uint16_t method = 0;  // 0 stored, 8 deflate
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  bool directory = false;  // the name ends with a slash
};

// Reads and checks the central directory of `archive` (`size` bytes). False with the first fault's message in
// `*error` (when given): "not a ZIP archive", "ZIP end record is missing", "ZIP central directory is invalid",
// "ZIP entry record is invalid", "encrypted ZIP entries are not supported", "ZIP compression method is not
// supported", "ZIP entry name is truncated", "ZIP symbolic links are not supported: <name>", "unsafe ZIP path:
// <name>", "ZIP directory entry holds data: <name>" (a name ending in "/" with a non-zero expanded size), "expanded
// archive exceeds the size limit". `out` is cleared first.
bool zip_read_directory(const uint8_t* archive, size_t size, std::vector<ZipEntry>& out, std::string* error);

// The bytes of a file entry read by zip_read_directory from the same archive: exactly uncompressed_size of them.
// False with "ZIP local entry is invalid", "ZIP entry payload is invalid", "stored ZIP entry has inconsistent
// size", "cannot inflate ZIP entry: <name>" or "ZIP entry checksum failed: <name>".
bool zip_extract_entry(const uint8_t* archive, size_t size, const ZipEntry& entry, std::vector<uint8_t>& out,
                       std::string* error);

// A canonical Huffman code as RFC 1951 defines it, kept as the number of codes of each length and the symbols in
// code order; the codes themselves follow from the counts.
struct DeflateHuffman {
  uint16_t counts[16] = {};        // counts[0]: symbols without a code; counts[L]: codes of length L
  std::vector<uint16_t> symbols;   // symbols with a code, by code length, then by symbol value
};

// Builds `table` from one code length per symbol (the symbol is the position). False for a length above 15, a
// list without any non-zero length (an empty one included), more than 65,535 lengths or an over-subscribed set;
// an incomplete set is accepted, its unassigned values failing when read. The table is cleared first.
bool build_huffman(const uint8_t* lengths, size_t count, DeflateHuffman& table);
inline bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& table) {
  return build_huffman(lengths.data(), lengths.size(), table);
}

// Bits of a DEFLATE stream, least significant first; a read past the end fails and stays failed.
struct DeflateBits {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;       // next byte to load into `buffer`
  uint64_t buffer = 0;  // unread bits, the next one lowest
  unsigned count = 0;   // bits held in `buffer`
  bool failed = false;

  DeflateBits(const uint8_t* d, size_t n) : data(d), size(n) {}
  // `n` (0..32) bits as a number, first bit lowest; 0 with `failed` set past the end.
  uint32_t take(unsigned n);
  // Drops the rest of the current byte.
  void align();
};

// Reads one symbol of `table` bit by bit; -1 when 15 bits match no code or the stream ends.
int huffman_decode(DeflateBits& bits, const DeflateHuffman& table);

// Decodes one raw DEFLATE stream (no zlib or gzip wrapper) of `size` bytes into exactly `expected` bytes in `out`
// (allocated once to that size and never grown). False for any fault of the stream, output that would pass
// `expected`, or a final block reached with less; bytes after the final block are ignored.
bool inflate_deflate(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out);

}  // namespace TovrikV4
