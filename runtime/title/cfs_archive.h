// The title's data archive FOOTBALL.CFS held in memory: its header, entry table and names, the index of entries by
// lower-cased name, and the LZ block codec its entries are packed in. Used by the team-name editor and the
// edited-data preparer, on the thread that prepares mod resources; no state between calls.
//
// Layout (little-endian): "CFS " at 0; names end at 32, entry count at 36, names start at 40; 20-byte entries from
// 44 (unpacked size, packed size, data offset, 8 bytes kept as they are); zero-ended names in entry order. A packed
// area is laid out in 2048-byte blocks whose tokens stay inside the first 2046 bytes; the last two bytes of every
// full block are its trailer (the block number on the disc, which the decoder never reads).
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TovrikV4::title {

constexpr size_t kCfsBlockBytes = 2048;
constexpr size_t kCfsTokenBytes = 2046;  // room for tokens in a block; the trailer follows
constexpr size_t kCfsHeaderBytes = 44;
constexpr size_t kCfsEntryBytes = 20;

struct CfsEntry {
  uint32_t unpacked_size = 0;
  uint32_t packed_size = 0;
  uint32_t data_offset = 0;
  std::string name;  // as stored, letter case kept; "\" is a plain character (the folder separator)
  size_t index = 0;  // position in the entry table
};

// The parsed archive. Parsing reads only inside the bytes it is given and throws "FOOTBALL.CFS: not a CFS
// archive" for fewer than 44 bytes, another magic, or an entry table, names table or packed area that runs past
// the end. The bytes are not kept.
class CfsArchive {
 public:
  explicit CfsArchive(const std::vector<uint8_t>& bytes);

  const std::vector<CfsEntry>& entries() const { return entries_; }
  // The entry whose lower-cased name is `lower_name` (when two collide, the later in the table); throws
  // "FOOTBALL.CFS: missing " + lower_name when there is none.
  const CfsEntry& find(const std::string& lower_name) const;
  // Null instead of throwing.
  const CfsEntry* lookup(const std::string& lower_name) const;

 private:
  std::vector<CfsEntry> entries_;
  std::map<std::string, size_t> by_name_;
};

// ASCII A-Z to a-z; every other byte as it is.
std::string cfs_lower(const std::string& name);

// Decodes a packed area of `packed_size` bytes at `data` into exactly `unpacked_size` bytes. Throws "FOOTBALL.CFS:
// data ends early", "... literal past byte 2046", "... reference past byte 2046" or "... bad back reference" for
// malformed data. Never reserves more than the packed bytes can produce, so a forged size costs nothing.
std::vector<uint8_t> cfs_decompress(const uint8_t* data, size_t packed_size, size_t unpacked_size);
// The entry's packed area of `archive` (bounds checked when it was parsed) decoded.
std::vector<uint8_t> cfs_decompress_entry(const std::vector<uint8_t>& archive, const CfsEntry& entry);

// Packs `input` (greedy matches with one step of lazy evaluation, distances up to 65535, lengths 3 to 128, the
// newest 512 earlier positions of equal three-byte keys tried nearest first) and checks that the result decodes
// back to it, else throws "internal LZ round-trip error". The result has no trailing padding, so its last block may
// be short; the trailers of full blocks are left zero for the writer of the area.
std::vector<uint8_t> cfs_compress(const std::vector<uint8_t>& input);
// The same packing with every key's position list kept in one ordered map, updated as the encoder moves on: the
// plain form of the index, the yardstick of cfs_compress's speed. Same bytes, several times slower.
std::vector<uint8_t> cfs_compress_ordered_index(const std::vector<uint8_t>& input);

// Little-endian fields of archive bytes; the caller keeps `at` + 4 (2) inside the vector.
uint32_t cfs_get_u32(const std::vector<uint8_t>& bytes, size_t at);
void cfs_put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);
void cfs_put_u16(std::vector<uint8_t>& bytes, size_t at, uint16_t value);

}  // namespace TovrikV4::title
