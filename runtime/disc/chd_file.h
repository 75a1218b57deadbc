// The CHD v5 container, read-only: header, hunk map (raw or Huffman-compressed), metadata chain and hunk decoding.
// Used by the CD layer of chd_disc.h (and by tests and tools that inspect a CHD). One thread per instance; no locks.
#pragma once
#include "disc/chd_codec.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

// Largest hunk the reader accepts. Real CD images use 8 frames (19584 bytes); the cap keeps a hostile header
// from making the reader allocate gigabytes for its hunk and scratch buffers.
constexpr uint32_t kChdMaxHunkBytes = 1u << 20;

// Largest hunk count accepted: 4 Mi hunks of single frames are over eleven times a 99-minute CD. The map is
// expanded in memory, 16 bytes a hunk, so the cap also bounds what a hostile header can make the reader allocate.
constexpr uint32_t kChdMaxHunks = 1u << 22;

enum class ChdMetaStatus { ok, not_found, error };

// How one hunk is stored, as the map describes it. A hunk that repeats an earlier one gets that hunk's entry.
enum class ChdHunkKind : uint8_t {
  codec0 = 0, codec1, codec2, codec3,  // compressed with the header's compressor 0..3
  uncompressed = 4,                    // hunk_bytes stored as they are
  zero = 7,                            // not stored at all (uncompressed map entry 0): reads as zeros
};

struct ChdHunkEntry {
  uint64_t offset = 0;  // file offset of the stored bytes
  uint32_t length = 0;  // stored bytes (compressed kinds and uncompressed)
  uint16_t crc = 0;     // CRC-16 of the decompressed hunk; checked only when `has_crc`
  ChdHunkKind kind = ChdHunkKind::zero;
  bool has_crc = false;
};

class ChdFile {
 public:
  ChdFile();
  ~ChdFile();
  ChdFile(const ChdFile&) = delete;
  ChdFile& operator=(const ChdFile&) = delete;

  // Opens the CHD at `path` and reads its header and map. Fails with one line in `err` (when given) naming the
  // cause: not a CHD, a version other than 5 ("CHD version 4 is not supported ..."), a parent CHD, an
  // unsupported codec, a hunk size of 0, above kChdMaxHunkBytes or a map that is damaged or runs past the end
  // of the file. Any previous state is dropped first; after a failure the file is closed.
  bool open(const std::filesystem::path& path, std::string* err);
  void close();
  bool is_open() const { return fd_ >= 0; }

  uint32_t hunk_bytes() const { return hunk_bytes_; }
  uint32_t unit_bytes() const { return unit_bytes_; }
  uint64_t logical_bytes() const { return logical_bytes_; }
  uint32_t hunk_count() const { return uint32_t(map_.size()); }
  uint32_t compressor(int i) const { return compressors_[i]; }
  const ChdHunkEntry& hunk_entry(uint32_t hunk) const { return map_[hunk]; }

  // Copies at most `cap` bytes of the `index`-th metadata item tagged `tag` into `out` and its full length into
  // `*len` (when given). not_found when the chain ends first; error when the chain is damaged or unreadable.
  ChdMetaStatus read_metadata(uint32_t tag, uint32_t index, void* out, size_t cap, size_t* len) const;

  // Decodes hunk `hunk` into `dest` (hunk_bytes() bytes). False for an index at or past hunk_count(), a parent
  // hunk, a read past the end of the file, a decode error or a CRC-16 mismatch; `dest` is then unspecified.
  bool read_hunk(uint32_t hunk, uint8_t* dest);

 private:
  bool fail(std::string* err, const std::string& why);
  bool read_at(uint64_t offset, void* out, size_t n) const;
  bool load_raw_map(uint64_t map_offset, uint32_t hunks, std::string* err);
  bool load_compressed_map(uint64_t map_offset, uint32_t hunks, std::string* err);

  int fd_ = -1;
  uint64_t file_size_ = 0;
  std::string name_;  // for messages
  uint32_t compressors_[4] = {};
  uint64_t logical_bytes_ = 0;
  uint64_t meta_offset_ = 0;
  uint32_t hunk_bytes_ = 0;
  uint32_t unit_bytes_ = 0;
  std::vector<ChdHunkEntry> map_;
  std::vector<uint8_t> packed_;  // stored bytes of the hunk being decoded
  std::unique_ptr<ChdCodecSet> codecs_;
};

// CRC-16/CCITT (polynomial 0x1021, initial value 0xFFFF, no reflection), the check of map and hunks.
uint16_t chd_crc16(const uint8_t* data, size_t n);

}  // namespace PS1
