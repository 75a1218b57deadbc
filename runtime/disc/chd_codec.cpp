// Hunk decompressors of the CHD CD codecs and the CD-ROM sector ECC they rebuild.
// Called by ChdFile::read_hunk on the thread that owns the file; state is per ChdCodecSet, never shared.
//
// Contents: ECC (ECMA-130 P/Q parity) | raw deflate | raw LZMA1 | headerless FLAC | the CD hunk layout.
#include "disc/chd_codec.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace PS1 {
namespace {

constexpr uint32_t kFrameBytes = 2448;
constexpr uint32_t kSectorBytes = 2352;
constexpr uint32_t kSubBytes = 96;
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// ---- ECC ----------------------------------------------------------------------------------------------------
// GF(2^8) with the CD-ROM polynomial x^8+x^4+x^3+x^2+1: f multiplies by alpha, b undoes (1 + alpha).
struct EccTables {
  uint8_t f[256];
  uint8_t b[256];
  constexpr EccTables() : f(), b() {
    for (int i = 0; i < 256; i++) {
      int j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      f[i] = uint8_t(j);
      b[i ^ j] = uint8_t(i);
    }
  }
};
constexpr EccTables kEcc;

// One parity family: `majors` codewords of `minors` bytes, walked through the 12.. area of the sector with the
// interleave of ECMA-130 (P: 86 columns of 24 bytes; Q: 52 diagonals of 43 bytes).
void ecc_block(const uint8_t* src, uint32_t majors, uint32_t minors, uint32_t major_mult, uint32_t minor_inc,
               uint8_t* dest) {
  uint32_t size = majors * minors;
  for (uint32_t major = 0; major < majors; major++) {
    uint32_t index = (major >> 1) * major_mult + (major & 1);
    uint8_t a = 0, b = 0;
    for (uint32_t minor = 0; minor < minors; minor++) {
      uint8_t v = src[index];
      index += minor_inc;
      if (index >= size) index -= size;
      a ^= v;
      b ^= v;
      a = kEcc.f[a];
    }
    a = kEcc.b[kEcc.f[a] ^ b];
    dest[major] = a;
    dest[major + majors] = uint8_t(a ^ b);
  }
}

// ---- raw deflate --------------------------------------------------------------------------------------------
struct Inflater {
  z_stream z{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
  // Exactly `out_n` bytes from the deflate stream in `src`.
  bool run(const uint8_t* src, size_t n, uint8_t* out, size_t out_n) {
    if (!ready) {
      if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
      ready = true;
    } else if (inflateReset(&z) != Z_OK) {
      return false;
    }
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = uInt(n);
    z.next_out = out;
    z.avail_out = uInt(out_n);
    int rc = inflate(&z, Z_FINISH);
    return (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_out == 0;
  }
};

// ---- raw LZMA1 ----------------------------------------------------------------------------------------------
// The writer uses lc 3, lp 0, pb 2 and no end marker; the output size is the hunk's, so the decoder is told it.
struct LzmaDecoder {
  lzma_stream s = LZMA_STREAM_INIT;
  ~LzmaDecoder() { lzma_end(&s); }
  bool run(const uint8_t* src, size_t n, uint8_t* out, size_t out_n) {
    lzma_options_lzma opt{};
    opt.dict_size = uint32_t(std::max<size_t>(out_n, LZMA_DICT_SIZE_MIN));
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    opt.ext_flags = 0;
    opt.ext_size_low = uint32_t(out_n);
    opt.ext_size_high = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) return false;
    s.next_in = src;
    s.avail_in = n;
    s.next_out = out;
    s.avail_out = out_n;
    lzma_ret rc = lzma_code(&s, LZMA_FINISH);
    return (rc == LZMA_STREAM_END || rc == LZMA_OK) && s.avail_out == 0;
  }
};

// ---- headerless FLAC ----------------------------------------------------------------------------------------
// The hunk holds bare FLAC frames (44.1 kHz, 2 channels, 16 bits, samples big-endian in the hunk); libFLAC wants a
// stream, so a STREAMINFO header is put in front of them. The subchannel data follows the last frame, so the
// decoder reports how far it read.
struct FlacDecoder {
  FLAC__StreamDecoder* dec = nullptr;
  bool inited = false;
  uint8_t header[42] = {};
  const uint8_t* src = nullptr;
  size_t src_n = 0;
  size_t pos = 0;  // in header + src
  uint8_t* out = nullptr;
  size_t out_frames = 0;  // stereo sample pairs wanted
  size_t got_frames = 0;
  bool bad = false;

  ~FlacDecoder() {
    if (dec) FLAC__stream_decoder_delete(dec);
  }

  static FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buf[], size_t* bytes,
                                               void* ud) {
    auto* self = static_cast<FlacDecoder*>(ud);
    size_t total = sizeof(self->header) + self->src_n;
    if (self->pos >= total) {
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    size_t n = std::min(*bytes, total - self->pos);
    for (size_t i = 0; i < n;) {
      size_t p = self->pos + i;
      if (p < sizeof(self->header)) {
        size_t k = std::min(n - i, sizeof(self->header) - p);
        std::memcpy(buf + i, self->header + p, k);
        i += k;
      } else {
        std::memcpy(buf + i, self->src + (p - sizeof(self->header)), n - i);
        i = n;
      }
    }
    self->pos += n;
    *bytes = n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }
  static FLAC__StreamDecoderTellStatus tell_cb(const FLAC__StreamDecoder*, FLAC__uint64* at, void* ud) {
    *at = static_cast<FlacDecoder*>(ud)->pos;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }
  static FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* ud) {
    auto* self = static_cast<FlacDecoder*>(ud);
    uint32_t n = frame->header.blocksize;
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 || n > self->out_frames - self->got_frames) {
      self->bad = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    uint8_t* o = self->out + self->got_frames * 4;
    for (uint32_t i = 0; i < n; i++) {
      uint16_t l = uint16_t(buffer[0][i]), r = uint16_t(buffer[1][i]);
      o[0] = uint8_t(l >> 8);
      o[1] = uint8_t(l);
      o[2] = uint8_t(r >> 8);
      o[3] = uint8_t(r);
      o += 4;
    }
    self->got_frames += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  static void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* ud) {
    static_cast<FlacDecoder*>(ud)->bad = true;
  }

  // "fLaC", then the last-block flag with STREAMINFO (34 bytes): block sizes, unknown frame sizes, 44100 Hz,
  // 2 channels, 16 bits, unknown length, no MD5.
  void build_header(uint32_t block) {
    std::memset(header, 0, sizeof(header));
    std::memcpy(header, "fLaC", 4);
    header[4] = 0x80;
    header[7] = 34;
    header[8] = uint8_t(block >> 8);
    header[9] = uint8_t(block);
    header[10] = uint8_t(block >> 8);
    header[11] = uint8_t(block);
    uint32_t rate = 44100;
    header[18] = uint8_t(rate >> 12);
    header[19] = uint8_t(rate >> 4);
    header[20] = uint8_t(((rate & 0xF) << 4) | (1 << 1) | (15 >> 4));
    header[21] = uint8_t((15 & 0xF) << 4);
  }

  // Decodes `frames` stereo samples into `dst`; `*used` receives the bytes of `in` the frames took.
  bool run(const uint8_t* in, size_t n, uint8_t* dst, size_t frames, uint32_t block, size_t* used) {
    if (!dec) {
      dec = FLAC__stream_decoder_new();
      if (!dec) return false;
    }
    build_header(block);
    src = in;
    src_n = n;
    pos = 0;
    out = dst;
    out_frames = frames;
    got_frames = 0;
    bad = false;
    // A reset keeps the decoder's buffers; should it fail (after a damaged hunk, say), start the decoder afresh.
    if (inited && !FLAC__stream_decoder_reset(dec)) {
      FLAC__stream_decoder_finish(dec);
      inited = false;
    }
    if (!inited) {
      if (FLAC__stream_decoder_init_stream(dec, read_cb, nullptr, tell_cb, nullptr, nullptr, write_cb, nullptr,
                                           error_cb, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
      inited = true;
    }
    if (!FLAC__stream_decoder_process_until_end_of_metadata(dec) || bad) return false;
    while (got_frames < out_frames) {
      if (!FLAC__stream_decoder_process_single(dec) || bad) return false;
      FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(dec);
      if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) return false;
    }
    FLAC__uint64 at = 0;
    if (!FLAC__stream_decoder_get_decode_position(dec, &at) || at < sizeof(header) || at - sizeof(header) > n)
      return false;
    *used = size_t(at - sizeof(header));
    return true;
  }
};

}  // namespace

void chd_ecc_generate(uint8_t* sector) {
  // A mode 2 (form 1) sector's parity is computed with its 4 header bytes taken as zero, so that the sector can
  // move on the disc without new parity; the writer verified it that way before it dropped the ECC.
  uint8_t header[4] = {};  // read only when mode2 saved it; cleared so the compiler sees it set on every path
  const bool mode2 = sector[15] == 2;
  if (mode2) {
    std::memcpy(header, sector + 12, 4);
    std::memset(sector + 12, 0, 4);
  }
  ecc_block(sector + 12, 86, 24, 2, 86, sector + 0x81C);
  ecc_block(sector + 12, 52, 43, 86, 88, sector + 0x8C8);
  if (mode2) std::memcpy(sector + 12, header, 4);
}

bool chd_codec_supported(uint32_t tag) {
  return tag == 0 || tag == kChdCodecCdlz || tag == kChdCodecCdzl || tag == kChdCodecCdfl;
}

std::string_view chd_codec_name(uint32_t tag, char (&buf)[12]) {
  bool printable = true;
  for (int i = 0; i < 4; i++) {
    unsigned c = (tag >> (24 - 8 * i)) & 0xFF;
    if (c < 0x20 || c > 0x7E) printable = false;
  }
  if (printable) {
    for (int i = 0; i < 4; i++) buf[i] = char((tag >> (24 - 8 * i)) & 0xFF);
    buf[4] = 0;
    return std::string_view(buf, 4);
  }
  int n = std::snprintf(buf, sizeof(buf), "0x%08X", tag);
  return std::string_view(buf, size_t(n));
}

struct ChdCodecSet::Impl {
  uint32_t hunk_bytes;
  uint32_t frames;
  std::vector<uint8_t> sectors;  // frames x 2352
  std::vector<uint8_t> sub;      // frames x 96
  Inflater zlib;
  LzmaDecoder lzma;
  FlacDecoder flac;
};

ChdCodecSet::ChdCodecSet(uint32_t hunk_bytes) : impl_(std::make_unique<Impl>()) {
  impl_->hunk_bytes = hunk_bytes;
  impl_->frames = hunk_bytes / kFrameBytes;
  impl_->sectors.resize(size_t(impl_->frames) * kSectorBytes);
  impl_->sub.resize(size_t(impl_->frames) * kSubBytes);
}

ChdCodecSet::~ChdCodecSet() = default;

// A CD hunk keeps the sector bytes and the subchannel bytes of its frames in two separately compressed runs.
// For cdlz and cdzl it opens with a bitmap (a bit per frame: sync and ECC were removed, rebuild them) and the
// big-endian length of the sector run (2 bytes, or 3 for hunks of 64 KiB or more). A cdfl hunk is the FLAC run
// directly, whose length only the decoder learns.
bool ChdCodecSet::decode(uint32_t tag, const uint8_t* src, size_t n, uint8_t* dest) {
  Impl& m = *impl_;
  const uint32_t frames = m.frames;
  size_t sub_at = 0;
  const uint8_t* ecc_map = nullptr;
  if (tag == kChdCodecCdlz || tag == kChdCodecCdzl) {
    size_t ecc_bytes = (frames + 7) / 8;
    size_t len_bytes = m.hunk_bytes < 65536 ? 2 : 3;
    size_t head = ecc_bytes + len_bytes;
    if (n < head) return false;
    size_t base = 0;
    for (size_t i = 0; i < len_bytes; i++) base = (base << 8) | src[ecc_bytes + i];
    if (base > n - head) return false;
    bool ok = tag == kChdCodecCdlz ? m.lzma.run(src + head, base, m.sectors.data(), m.sectors.size())
                                   : m.zlib.run(src + head, base, m.sectors.data(), m.sectors.size());
    if (!ok) return false;
    ecc_map = src;
    sub_at = head + base;
  } else if (tag == kChdCodecCdfl) {
    // The writer's FLAC block: a quarter of the sector bytes, halved until it is at most 2352 samples.
    uint32_t block = uint32_t(m.sectors.size() / 4);
    while (block > kSectorBytes) block /= 2;
    size_t used = 0;
    if (!m.flac.run(src, n, m.sectors.data(), m.sectors.size() / 4, block, &used)) return false;
    sub_at = used;
  } else {
    return false;
  }
  if (!m.zlib.run(src + sub_at, n - sub_at, m.sub.data(), m.sub.size())) return false;
  for (uint32_t f = 0; f < frames; f++) {
    uint8_t* frame = dest + size_t(f) * kFrameBytes;
    std::memcpy(frame, m.sectors.data() + size_t(f) * kSectorBytes, kSectorBytes);
    std::memcpy(frame + kSectorBytes, m.sub.data() + size_t(f) * kSubBytes, kSubBytes);
    if (ecc_map && (ecc_map[f / 8] & (1u << (f % 8)))) {
      std::memcpy(frame, kSync, sizeof(kSync));
      chd_ecc_generate(frame);
    }
  }
  return true;
}

}  // namespace PS1
