// The CHD v5 container, read-only: header, hunk map, metadata chain and hunk decoding with CRC-16 checks.
// Called by the CD layer (chd_disc.cpp) and by tools; an instance belongs to one thread at a time.
//
// Contents: byte helpers | CRC-16 | bit reader and map Huffman code | open and header | raw map |
//           compressed map | metadata | hunk reads.
#include "disc/chd_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PS1 {
namespace {

// Turns an open CHD v5 file into a table with one entry per hunk, then serves hunks and metadata
// from it. ChdFile::open checks the header and picks a raw or compressed map loader by the first
// compressor code; for a compressed map the loader drives BitReader and MapHuffman. After that,
// read_hunk needs only the table, the file descriptor and two reusable members, the packed buffer
// and the codec set. Bytes from the file come in through read_at, which checks them against the
// size taken at open. A failure during open goes through fail, which leaves the object closed,
// while a failed hunk or metadata read leaves it open.
constexpr size_t kHeaderV5Bytes = 124;
// A metadata chain longer than this is taken for a loop.
constexpr uint32_t kMaxMetadataItems = 65536;
// Hunks one bit of compressed map can describe at most: the long run code (at least 3 bits) covers 274 hunks.
constexpr uint64_t kMaxHunksPerMapBit = 92;

uint32_t be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint64_t be_n(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}
// Stores the low n bytes of v, most significant first. Higher bytes are dropped silently, so
// callers bound the value beforehand where that matters.
void put_be(uint8_t* p, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; i--, v >>= 8) p[i] = uint8_t(v);
}

// MSB-first bit reader. Peeking past the end gives zero bits; consuming past it marks the stream overrun.
struct BitReader {
  const uint8_t* p;
  size_t n;
  uint64_t bit = 0;
  bool overrun = false;
  // Does not move the position, so decode can look at a full 8 bits even when the final code is
  // shorter. Bits is at most 64, the width of the result.
  uint64_t peek(int bits) const {
    uint64_t v = 0;
    for (int i = 0; i < bits; i++) {
      uint64_t b = bit + uint64_t(i);
      uint64_t byte = b >> 3;
      int on = byte < n ? (p[byte] >> (7 - (b & 7))) & 1 : 0;
      v = (v << 1) | uint64_t(on);
    }
    return v;
  }
  // Overrun is sticky: once set it stays set, which lets the map loader test it once after a long
  // series of reads.
  void skip(int bits) {
    bit += uint64_t(bits);
    if (bit > uint64_t(n) * 8) overrun = true;
  }
  uint64_t read(int bits) {
    uint64_t v = peek(bits);
    skip(bits);
    return v;
  }
};

// The map's canonical Huffman code over 16 symbols of at most 8 bits. Code lengths arrive run-length coded in
// 4-bit fields (1 escapes: "1 1" is a length of 1, "1 L R" is R + 3 lengths L); codes are handed out from the
// longest length down, each length starting where the longer ones ended, halved.
struct MapHuffman {
  static constexpr int kSymbols = 16;
  static constexpr int kMaxBits = 8;
  uint8_t len[kSymbols] = {};
  uint16_t lookup[1 << kMaxBits] = {};  // symbol << 4 | length; length 0 marks a bit pattern no code starts

  // Reads the 16 lengths, assigns code values, then fills the lookup table. With lengths 1, 2, 2
  // for symbols 0, 1, 2 and 0 for the rest, the two long codes become 00 and 01 and symbol 0
  // becomes 1, so it owns lookup entries 128 to 255.
  bool import(BitReader& br) {
    int node = 0;
    while (node < kSymbols) {
      int bits = int(br.read(4));
      if (bits != 1) {
        len[node++] = uint8_t(bits);
        continue;
      }
      bits = int(br.read(4));
      if (bits == 1) {
        len[node++] = 1;
        continue;
      }
      int rep = int(br.read(4)) + 3;
      // Without this bound a run could write past len. The fields 1, 0, 5 mean eight zero lengths,
      // which is too many once node is above 8.
      if (node + rep > kSymbols) return false;
      while (rep--) len[node++] = uint8_t(bits);
    }
    // A cut-off stream reads as zero lengths, so the loop above still ends and the damage is
    // caught here.
    if (br.overrun) return false;
    uint32_t histo[33] = {};
    for (int i = 0; i < kSymbols; i++) {
      if (len[i] > kMaxBits) return false;
      histo[len[i]]++;
    }
    uint32_t start = 0;
    // Replaces each count with the first code value of that length. Codes of one length must pair
    // up to form prefixes one bit shorter, so an odd sum is refused. Length 1 is exempt, which
    // admits a table with a single one-bit code; its unused half stays 0 in lookup.
    for (int bits = 32; bits > 0; bits--) {
      uint32_t next = (start + histo[bits]) >> 1;
      if (bits != 1 && next * 2 != start + histo[bits]) return false;
      histo[bits] = start;
      start = next;
    }
    // Symbols of equal length take consecutive codes in symbol order. Length 0 means the symbol is
    // unused and gets no code.
    for (int i = 0; i < kSymbols; i++) {
      if (!len[i]) continue;
      uint32_t code = histo[len[i]]++;
      int shift = kMaxBits - len[i];
      // Each bit pattern that begins with the code maps to the symbol: a 2-bit code 01 has shift 6
      // and fills entries 64 to 127.
      uint32_t first = code << shift, last = ((code + 1) << shift) - 1;
      if (last >= (1u << kMaxBits)) return false;
      for (uint32_t k = first; k <= last; k++) lookup[k] = uint16_t((i << 4) | len[i]);
    }
    return true;
  }
  // -1 for a bit pattern that starts no code.
  int decode(BitReader& br) const {
    // The low four bits hold the length and the rest the symbol. Only the code's own length is
    // consumed, so the zeros peek supplies past the end do no harm by themselves.
    uint16_t e = lookup[br.peek(kMaxBits)];
    if (!(e & 15)) return -1;
    br.skip(e & 15);
    return e >> 4;
  }
};

// Symbols of the compressed map's first pass.
enum MapCode : uint8_t {
  // Values 0 to 4 are cast straight to ChdHunkKind when the table is built, so their numbers must
  // agree with that enum. Codes from 7 up are shorthand that the two passes expand; the finished
  // records hold only 0 to 6.
  kCodec0 = 0, kCodec3 = 3, kNone = 4, kSelf = 5, kParent = 6, kRleSmall = 7, kRleLarge = 8,
  kSelf0 = 9, kSelf1 = 10, kParentSelf = 11, kParent0 = 12, kParent1 = 13,
};

}  // namespace

// Works a byte at a time, top bit first, from a table built on the first call; entry 1, for
// instance, is 0x1021. Empty input returns the start value 0xFFFF.
uint16_t chd_crc16(const uint8_t* data, size_t n) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; i++) {
      uint16_t c = uint16_t(i << 8);
      for (int k = 0; k < 8; k++) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      t[i] = c;
    }
    return t;
  }();
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; i++) crc = uint16_t((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

ChdFile::ChdFile() = default;
ChdFile::~ChdFile() { close(); }

// Brings back the unopened state. Repeated calls are fine, because fd_ is -1 after the first and
// ::close is skipped.
void ChdFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  file_size_ = 0;
  name_.clear();
  std::memset(compressors_, 0, sizeof(compressors_));
  logical_bytes_ = meta_offset_ = 0;
  hunk_bytes_ = unit_bytes_ = 0;
  map_.clear();
  packed_.clear();
  codecs_.reset();
}

bool ChdFile::fail(std::string* err, const std::string& why) {
  // The message has to be built before close(), which clears name_.
  if (err) *err = name_ + ": " + why;
  close();
  return false;
}

// Succeeds only when all n bytes arrive; on failure, out may be partly written. It uses pread, so
// no file position is shared between calls.
bool ChdFile::read_at(uint64_t offset, void* out, size_t n) const {
  // Testing offset first keeps the subtraction from wrapping below zero.
  if (offset > file_size_ || n > file_size_ - offset) return false;
  auto* o = static_cast<uint8_t*>(out);
  while (n) {
    ssize_t got = ::pread(fd_, o, n, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes here means the file became shorter after open; giving up avoids looping forever.
    if (got <= 0) return false;
    o += got;
    n -= size_t(got);
    offset += uint64_t(got);
  }
  return true;
}

bool ChdFile::open(const std::filesystem::path& path, std::string* err) {
  close();
  name_ = path.filename().string();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return fail(err, std::string("cannot open: ") + std::strerror(errno));
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return fail(err, "not a regular file");
  // Must be set before the first read_at, which refuses anything beyond file_size_.
  file_size_ = uint64_t(st.st_size);

  uint8_t h[kHeaderV5Bytes] = {};
  // Only 16 bytes are needed to tell a foreign file or another version apart, so those get their
  // own message before the full header length is demanded.
  if (!read_at(0, h, 16) || std::memcmp(h, "MComprHD", 8) != 0) return fail(err, "not a CHD file");
  uint32_t header_len = be32(h + 8), version = be32(h + 12);
  if (version != 5)
    return fail(err, "CHD version " + std::to_string(version) +
                         " is not supported; only version 5 is read (\"chdman copy\" converts older files)");
  if (header_len < kHeaderV5Bytes || !read_at(0, h, kHeaderV5Bytes)) return fail(err, "truncated CHD header");
  for (int i = 0; i < 4; i++) {
    compressors_[i] = be32(h + 16 + 4 * i);
    if (!chd_codec_supported(compressors_[i])) {
      char buf[12];
      return fail(err, "unsupported codec \"" + std::string(chd_codec_name(compressors_[i], buf)) +
                           "\" (this reader decodes cdlz, cdzl, cdfl and uncompressed CD images)");
    }
  }
  logical_bytes_ = be_n(h + 32, 8);
  uint64_t map_offset = be_n(h + 40, 8);
  meta_offset_ = be_n(h + 48, 8);
  hunk_bytes_ = be32(h + 56);
  unit_bytes_ = be32(h + 60);
  bool has_parent = false;
  // A single nonzero byte in this 20-byte field means the image depends on a parent.
  for (int i = 104; i < 124; i++) has_parent |= h[i] != 0;
  if (has_parent) return fail(err, "a CHD that needs a parent CHD is not supported");
  if (hunk_bytes_ == 0) return fail(err, "hunk size is 0");
  if (hunk_bytes_ > kChdMaxHunkBytes)
    return fail(err, "hunk size " + std::to_string(hunk_bytes_) + " is above the limit of " +
                         std::to_string(kChdMaxHunkBytes));
  bool cd_codec = false;
  for (uint32_t c : compressors_) cd_codec |= c != 0;
  if (cd_codec && hunk_bytes_ % 2448 != 0)
    return fail(err, "hunk size " + std::to_string(hunk_bytes_) + " is not a whole number of 2448-byte CD frames");
  // Rounds up without adding to logical_bytes_ first, which could overflow: 5000 bytes in hunks of
  // 2448 give 2 + 1 = 3. The division relies on the zero check above, and the limit check below
  // comes before the count is narrowed to 32 bits.
  uint64_t hunks = logical_bytes_ / hunk_bytes_ + (logical_bytes_ % hunk_bytes_ ? 1 : 0);
  if (hunks > kChdMaxHunks)
    return fail(err, "hunk count " + std::to_string(hunks) + " is above the limit of " + std::to_string(kChdMaxHunks));
  bool ok = compressors_[0] == 0 ? load_raw_map(map_offset, uint32_t(hunks), err)
                                 : load_compressed_map(map_offset, uint32_t(hunks), err);
  // The loader has already reported the error and closed the file.
  if (!ok) return false;
  uint32_t max_packed = 0;
  // Sizes the input buffer for the largest compressed hunk, so read_hunk never has to grow it.
  for (const ChdHunkEntry& e : map_)
    if (e.kind <= ChdHunkKind::codec3) max_packed = std::max(max_packed, e.length);
  packed_.resize(max_packed);
  if (cd_codec) codecs_ = std::make_unique<ChdCodecSet>(hunk_bytes_);
  return true;
}

bool ChdFile::load_raw_map(uint64_t map_offset, uint32_t hunks, std::string* err) {
  // One big-endian word per hunk: its file offset in units of the hunk size; 0 for a hunk never written.
  uint64_t bytes = uint64_t(hunks) * 4;
  // Checked before the resize, so the file's real size limits how much the hunk count can
  // allocate.
  if (map_offset > file_size_ || bytes > file_size_ - map_offset)
    return fail(err, "hunk map runs past the end of the file (truncated?)");
  map_.resize(hunks);
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (!read_at(map_offset, raw.data(), raw.size())) return fail(err, "cannot read the hunk map");
  for (size_t i = 0; i < map_.size(); i++) {
    uint32_t unit = be32(&raw[i * 4]);
    ChdHunkEntry& e = map_[i];
    if (unit == 0) continue;
    e.kind = ChdHunkKind::uncompressed;
    // Widened before multiplying, since the product can exceed 32 bits. Unit 3 with 2448-byte
    // hunks is offset 7344.
    e.offset = uint64_t(unit) * hunk_bytes_;
    e.length = hunk_bytes_;
    if (e.offset > file_size_ || hunk_bytes_ > file_size_ - e.offset)
      return fail(err, "hunk " + std::to_string(i) + " lies past the end of the file (truncated?)");
  }
  return true;
}

// Decodes the kinds, then the fields, into 12-byte records, verifies their CRC, and only then
// fills map_. The bit stream stores all kinds ahead of all fields, so the passes cannot be merged.
bool ChdFile::load_compressed_map(uint64_t map_offset, uint32_t hunks, std::string* err) {
  // 16-byte map header: compressed length, offset of the first hunk (48 bits), CRC-16 of the expanded map, then
  // the bit widths of lengths, self references and parent references.
  uint8_t mh[16];
  if (!read_at(map_offset, mh, sizeof(mh)))
    return fail(err, "hunk map header lies past the end of the file (truncated?)");
  uint32_t map_bytes = be32(mh);
  uint64_t cur = be_n(mh + 4, 6);
  uint16_t want_crc = uint16_t(be_n(mh + 10, 2));
  int length_bits = mh[12], self_bits = mh[13], parent_bits = mh[14];
  // Cannot wrap, because the header read above proved that map_offset + 16 lies within the file.
  if (map_bytes > file_size_ - map_offset - 16) return fail(err, "hunk map runs past the end of the file (truncated?)");
  if (length_bits > 32 || self_bits > 32 || parent_bits > 48) return fail(err, "hunk map header is damaged");
  // Keeps a tiny file from claiming a huge table. The extra 8 bits are slack: an empty map still
  // passes with up to 736 hunks.
  if (uint64_t(hunks) > (uint64_t(map_bytes) * 8 + 8) * kMaxHunksPerMapBit)
    return fail(err, "hunk map is too short for the hunk count");
  map_.resize(hunks);
  std::vector<uint8_t> bits(map_bytes);
  if (!read_at(map_offset + 16, bits.data(), bits.size())) return fail(err, "cannot read the hunk map");
  BitReader br{bits.data(), bits.size()};
  MapHuffman huff;
  if (!huff.import(br)) return fail(err, "hunk map code table is damaged");

  // Pass 1: a kind per hunk, with runs of the previous kind.
  const size_t count = map_.size();
  std::vector<uint8_t> raw(count * 12, 0);
  // A run code that comes before any plain kind repeats kind 0.
  uint8_t last = 0;
  uint32_t repeat = 0;
  for (size_t h = 0; h < count; h++) {
    if (repeat > 0) {
      raw[h * 12] = last;
      repeat--;
      continue;
    }
    int v = huff.decode(br);
    if (v < 0) return fail(err, "hunk map is damaged");
    if (v == kRleSmall) {
      raw[h * 12] = last;
      int r = huff.decode(br);
      if (r < 0) return fail(err, "hunk map is damaged");
      // Counts the hunks after this one, so r = 0 covers three hunks in all. A run reaching past
      // the last hunk is simply cut by the loop.
      repeat = 2 + uint32_t(r);
    } else if (v == kRleLarge) {
      raw[h * 12] = last;
      // The declarators are evaluated left to right, so the high digit is read first. With hi = 1
      // and lo = 2, 36 more hunks follow this one.
      int hi = huff.decode(br), lo = huff.decode(br);
      if (hi < 0 || lo < 0) return fail(err, "hunk map is damaged");
      repeat = 2 + 16 + (uint32_t(hi) << 4) + uint32_t(lo);
    } else {
      raw[h * 12] = last = uint8_t(v);
    }
  }
  // Pass 2: lengths, offsets and CRCs; short codes stand for "the next self or parent reference".
  uint64_t last_self = 0, last_parent = 0;
  uint64_t units_per_hunk = unit_bytes_ ? hunk_bytes_ / unit_bytes_ : 0;
  for (size_t h = 0; h < count; h++) {
    uint8_t* r = &raw[h * 12];
    uint8_t kind = r[0];
    // Stored hunks lie back to back, so cur is the running file offset. References occupy no data
    // and leave it alone.
    uint64_t length = 0, offset = cur, crc = 0;
    switch (kind) {
      case 0: case 1: case 2: case 3:
        length = br.read(length_bits);
        cur += length;
        crc = br.read(16);
        break;
      case kNone:
        length = hunk_bytes_;
        cur += length;
        crc = br.read(16);
        break;
      case kSelf:
        last_self = offset = br.read(self_bits);
        break;
      case kParent:
        last_parent = offset = br.read(parent_bits);
        break;
      // After a reference to hunk 10, this code yields 11, and a kSelf0 that follows yields 11
      // again.
      case kSelf1:
        last_self++;
        [[fallthrough]];
      case kSelf0:
        kind = kSelf;
        offset = last_self;
        break;
      case kParentSelf:
        kind = kParent;
        last_parent = offset = uint64_t(h) * units_per_hunk;
        break;
      case kParent1:
        last_parent += units_per_hunk;
        [[fallthrough]];
      case kParent0:
        kind = kParent;
        offset = last_parent;
        break;
      // Codes 14 and 15 end up here; the run codes 7 and 8 were consumed in the first pass.
      default:
        return fail(err, "hunk map is damaged");
    }
    // The record has three bytes for the length, so a larger value would be cut by put_be.
    if (length > 0xFFFFFF) return fail(err, "hunk map is damaged");
    r[0] = kind;
    // The CRC covers these exact bytes: kind, 3-byte length, 6-byte offset, 2-byte CRC, all
    // big-endian. References carry length and CRC 0.
    put_be(r + 1, length, 3);
    put_be(r + 4, offset, 6);
    put_be(r + 10, crc, 2);
  }
  if (br.overrun) return fail(err, "hunk map is truncated");
  if (chd_crc16(raw.data(), raw.size()) != want_crc) return fail(err, "hunk map fails its CRC check");

  for (size_t h = 0; h < count; h++) {
    const uint8_t* r = &raw[h * 12];
    ChdHunkEntry& e = map_[h];
    uint8_t kind = r[0];
    e.length = uint32_t(be_n(r + 1, 3));
    e.offset = be_n(r + 4, 6);
    e.crc = uint16_t(be_n(r + 10, 2));
    if (kind <= kNone) {
      if (kind < 4 && compressors_[kind] == 0) return fail(err, "hunk " + std::to_string(h) + " names no codec");
      e.kind = ChdHunkKind(kind);
      e.has_crc = true;
      if (e.offset > file_size_ || e.length > file_size_ - e.offset)
        return fail(err, "hunk " + std::to_string(h) + " lies past the end of the file (truncated?)");
    } else if (kind == kSelf) {
      // The writer only ever points back; anything else could loop.
      if (e.offset >= h) return fail(err, "hunk " + std::to_string(h) + " refers to a hunk that is not before it");
      // Copies the target's finished entry, its CRC included. Since targets come earlier, chains
      // are already resolved: if 5 points to 3 and 3 to 1, hunk 5 receives the entry of 1.
      e = map_[size_t(e.offset)];
    } else {
      return fail(err, "hunk " + std::to_string(h) + " lives in a parent CHD, which is not supported");
    }
  }
  return true;
}

// Walks the chain from its start on each call and returns the index-th item with this tag,
// counting from 0. At most cap bytes are copied and no terminator is added, while len receives the
// full stored length, which may exceed cap.
ChdMetaStatus ChdFile::read_metadata(uint32_t tag, uint32_t index, void* out, size_t cap, size_t* len) const {
  if (fd_ < 0) return ChdMetaStatus::error;
  // Each item: tag, flags, 24-bit length, offset of the next item (0 ends the chain), then the data.
  uint64_t at = meta_offset_;
  uint32_t seen = 0;
  for (uint32_t steps = 0; at != 0; steps++) {
    uint8_t mh[16];
    if (steps >= kMaxMetadataItems || !read_at(at, mh, sizeof(mh))) return ChdMetaStatus::error;
    uint32_t length = uint32_t(be_n(mh + 5, 3));
    // The tag test comes first so that seen counts matching items only.
    if (be32(mh) == tag && seen++ == index) {
      size_t n = std::min<size_t>(cap, length);
      if (!read_at(at + 16, out, n)) return ChdMetaStatus::error;
      if (len) *len = length;
      return ChdMetaStatus::ok;
    }
    at = be_n(mh + 8, 8);
  }
  return ChdMetaStatus::not_found;
}

// Expects dest to hold hunk_bytes_ bytes. A false return may leave it partly or wholly
// overwritten, which is why CHDState::ReadFrame drops its cached hunk then.
bool ChdFile::read_hunk(uint32_t hunk, uint8_t* dest) {
  if (fd_ < 0 || hunk >= map_.size()) return false;
  const ChdHunkEntry& e = map_[hunk];
  switch (e.kind) {
    case ChdHunkKind::zero:
      std::memset(dest, 0, hunk_bytes_);
      return true;
    case ChdHunkKind::uncompressed:
      if (!read_at(e.offset, dest, hunk_bytes_)) return false;
      break;
    case ChdHunkKind::codec0:
    case ChdHunkKind::codec1:
    case ChdHunkKind::codec2:
    case ChdHunkKind::codec3: {
      // The kind doubles as the index of its compressor slot; the loader refused entries whose
      // slot is empty.
      uint32_t tag = compressors_[int(e.kind)];
      if (!codecs_ || e.length > packed_.size() || !read_at(e.offset, packed_.data(), e.length)) return false;
      if (!codecs_->decode(tag, packed_.data(), e.length, dest)) return false;
      break;
    }
    default:
      return false;
  }
  // The CRC is taken over the decoded bytes, so it also catches a stream that decodes without
  // error to the wrong data.
  return !e.has_crc || chd_crc16(dest, hunk_bytes_) == e.crc;
}

}  // namespace PS1
