// Hunk decompressors of the CHD CD codecs ("cdlz", "cdzl", "cdfl") and the CD-ROM sector ECC they rebuild.
// Used by chd_file.cpp, one ChdCodecSet per open file, on that file's thread. Library state is kept and reset
// between hunks, so decoding a hunk reuses its buffers instead of allocating.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace PS1 {

// Four-character codes as the file stores them: big-endian, first character in the top byte.
constexpr uint32_t chd_tag(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint8_t(d);
}
constexpr uint32_t kChdCodecCdlz = chd_tag('c', 'd', 'l', 'z');  // LZMA sectors, deflate subchannel
constexpr uint32_t kChdCodecCdzl = chd_tag('c', 'd', 'z', 'l');  // deflate sectors, deflate subchannel
constexpr uint32_t kChdCodecCdfl = chd_tag('c', 'd', 'f', 'l');  // FLAC sectors, deflate subchannel

// True for the compressor codes this reader can decode (0 = none, and the three CD codecs).
bool chd_codec_supported(uint32_t tag);

// Four printable characters of a compressor code, for messages ("zstd", "cdzs", or hex digits).
std::string_view chd_codec_name(uint32_t tag, char (&buf)[12]);

class ChdCodecSet {
 public:
  // `hunk_bytes` is a nonzero multiple of 2448 (one CD frame: 2352 sector bytes and 96 subchannel bytes).
  explicit ChdCodecSet(uint32_t hunk_bytes);
  ~ChdCodecSet();
  ChdCodecSet(const ChdCodecSet&) = delete;
  ChdCodecSet& operator=(const ChdCodecSet&) = delete;

  // Decodes `n` stored bytes compressed with codec `tag` into `dest` (hunk_bytes). False on any malformed input
  // or an unsupported codec; never reads outside `src` or writes outside `dest`.
  bool decode(uint32_t tag, const uint8_t* src, size_t n, uint8_t* dest);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes the P and Q parity (bytes 2076..2351) of a sector from its bytes 12..2075, as ECMA-130 defines them:
// over the header as it stands in mode 1, over a zero header in mode 2 (header byte 15). `sector` holds 2352
// bytes.
void chd_ecc_generate(uint8_t* sector);

}  // namespace PS1
