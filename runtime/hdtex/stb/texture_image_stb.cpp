// The stb_image implementation of the whole build (Debian ships the header only in a form we compile ourselves),
// with its allocations routed through a per-thread ceiling and an optional observer. Any thread.
#include "hdtex/texture_image_stb.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

thread_local size_t t_alloc_ceiling = 0;  // 0: no ceiling
std::atomic<void (*)(size_t, bool)> s_alloc_observer{nullptr};

bool stb_grant(size_t n) {
  bool granted = !t_alloc_ceiling || n <= t_alloc_ceiling;
  if (auto* obs = s_alloc_observer.load(std::memory_order_acquire)) obs(n, granted);
  return granted;
}

// Zeroed: stb 2.27 leaves parts of its buffers unwritten for some files it accepts (a JPEG component no scan
// covers, the coefficients a progressive file never sends, a quantisation table no DQT gave), and what it then
// reads must not be whatever the heap held, or one file would give other pixels on every run. Files that write
// every byte they read, all well-formed ones among them, decode the same as without it.
void* stb_alloc(size_t n) { return stb_grant(n) ? std::calloc(1, n ? n : 1) : nullptr; }

// A refused growth leaves the old block to stb, which frees it on its error path.
void* stb_realloc(void* p, size_t n) { return stb_grant(n) ? std::realloc(p, n) : nullptr; }

// Debian's stb_image (2.27) builds a JPEG Huffman table from a DHT segment's sixteen code counts without checking
// that they add up to at most 256, the size of its tables: a crafted file writes past them. Every DHT stb could
// read begins at a marker FF C4, so every such pair in the file is read the way stb reads it (bytes past the end
// as 0, as its reader gives them) and a table of more than 256 codes refuses the file. A pair inside some other
// segment's payload is read too: that can refuse an odd file, never admit a harmful one. Encoders write a handful
// of tables; a file with more than 256 such pairs is refused outright, which also bounds this scan.
bool jpeg_huffman_tables_fit(const uint8_t* data, size_t size) {
  auto at = [&](size_t i) -> uint32_t { return i < size ? data[i] : 0; };
  int markers = 0;
  for (size_t i = 0; i + 1 < size; i++) {
    if (data[i] != 0xFF || data[i + 1] != 0xC4) continue;
    if (++markers > 256) return false;
    size_t p = i + 2;
    long left = long((at(p) << 8) | at(p + 1)) - 2;
    p += 2;
    while (left > 0 && p < size) {
      uint32_t n = 0;
      for (int k = 0; k < 16; k++) n += at(p + 1 + size_t(k));
      if (n > 256) return false;
      p += 17 + n;
      left -= long(17 + n);
    }
  }
  return true;
}

// JPEG segments walked as stb 2.27 walks them (jpeg_scans_use_defined_tables below): bytes past the end read as
// 0 and a skip stops at the end, as in stb's reader of memory.
struct JpegCursor {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  bool at_eof() const { return pos >= size; }
  uint32_t get8() { return pos < size ? data[pos++] : 0; }
  uint32_t get16() {
    const uint32_t hi = get8();
    return hi << 8 | get8();
  }
  void skip(long n) { pos = n < 0 || size_t(n) >= size - pos ? size : pos + size_t(n); }
  // stb's marker read between segments: 0xFF (no marker) unless the next byte is 0xFF, then past any fill bytes.
  uint32_t marker() {
    uint32_t x = get8();
    if (x != 0xFF) return kNoMarker;
    while (x == 0xFF) x = get8();
    return x;
  }
  static constexpr uint32_t kNoMarker = 0xFF;
};

// The Huffman tables DHT segments defined so far: [0] DC, [1] AC, four of each.
using JpegTables = bool[2][4];

// One segment other than a frame or scan header, as stb's stbi__process_marker reads it; false where stb fails.
bool jpeg_segment(JpegCursor& c, uint32_t m, JpegTables& defined) {
  switch (m) {
    case 0xDD:  // DRI
      if (c.get16() != 4) return false;
      c.get16();
      return true;
    case 0xDB: {  // DQT
      long left = long(c.get16()) - 2;
      while (left > 0) {
        const uint32_t q = c.get8(), precision = q >> 4;
        if (precision > 1 || (q & 15) > 3) return false;
        c.skip(precision ? 128 : 64);
        left -= precision ? 129 : 65;
      }
      return left == 0;
    }
    case 0xC4: {  // DHT
      long left = long(c.get16()) - 2;
      while (left > 0) {
        const uint32_t q = c.get8(), tc = q >> 4, th = q & 15;
        if (tc > 1 || th > 3) return false;
        long n = 0;
        for (int k = 0; k < 16; k++) n += long(c.get8());
        if (n > 256) return false;  // past stb's tables (jpeg_huffman_tables_fit refuses it first)
        c.skip(n);
        defined[tc][th] = true;
        left -= 17 + n;
      }
      return left == 0;
    }
    default:
      break;
  }
  if ((m >= 0xE0 && m <= 0xEF) || m == 0xFE) {  // APPn, COM
    const long len = long(c.get16());
    if (len < 2) return false;
    c.skip(len - 2);
    return true;
  }
  return false;  // no marker, or one stb does not know here
}

// The marker that ends a scan's entropy-coded data: the first 0xFF that is neither fill, a stuffed zero nor a
// restart marker. stb's decoder never reads past it; when it stops short of it (the scan's blocks were all decoded
// earlier), stb reads on to the first 0xFF, which either is this marker or makes it fail. kNoMarker at the end.
uint32_t jpeg_scan_end(JpegCursor& c) {
  while (!c.at_eof()) {
    if (c.get8() != 0xFF) continue;
    while (c.pos < c.size && c.data[c.pos] == 0xFF) c.pos++;
    if (c.at_eof()) break;
    const uint32_t m = c.get8();
    if (m != 0x00 && (m < 0xD0 || m > 0xD7)) return m;
  }
  return JpegCursor::kNoMarker;
}

// stb 2.27 allocates its decoder state uninitialised and decodes a scan with whatever Huffman tables its header
// names, defined by a DHT or not: a table no DHT defined is heap garbage, so one file decodes, is refused or reads
// out of bounds by what the heap held. The file is walked as stb walks it (segments before the frame, the frame
// header, then scans and segments to the end), each DHT noting the tables it defines, and a scan that would decode
// with a table not yet defined refuses the file. Which tables a scan uses is stb's rule: a sequential scan the DC
// and AC table of each component; a progressive first DC scan (interleaved ones are DC only) its DC tables, a DC
// refinement none, an AC scan its AC table. Where the walk meets what stb fails on, the file is refused too (stb
// would refuse it). The segments stb reads are a prefix of those walked here, so a table it uses was checked.
bool jpeg_scans_use_defined_tables(const uint8_t* data, size_t size) {
  JpegCursor c{data, size};
  JpegTables defined = {};
  if (c.marker() != 0xD8) return true;  // stb does not take it for a JPEG (a TGA may begin with 0xFF)
  uint32_t m = c.marker();
  while (m != 0xC0 && m != 0xC1 && m != 0xC2) {
    if (!jpeg_segment(c, m, defined)) return false;
    m = c.marker();
    while (m == JpegCursor::kNoMarker) {  // stb steps over padding between these segments
      if (c.at_eof()) return false;
      m = c.marker();
    }
  }
  const bool progressive = m == 0xC2;
  const uint32_t frame_len = c.get16();
  if (frame_len < 11 || c.get8() != 8) return false;
  const uint32_t height = c.get16();
  if (height == 0 || c.get16() == 0) return false;
  const uint32_t ncomp = c.get8();
  if ((ncomp != 1 && ncomp != 3 && ncomp != 4) || frame_len != 8 + 3 * ncomp) return false;
  uint32_t id[4];
  for (uint32_t i = 0; i < ncomp; i++) {
    id[i] = c.get8();
    const uint32_t hv = c.get8();
    if ((hv >> 4) == 0 || (hv >> 4) > 4 || (hv & 15) == 0 || (hv & 15) > 4 || c.get8() > 3) return false;
  }
  uint32_t dc_of[4] = {}, ac_of[4] = {};  // the tables each component's latest scan header named
  m = c.marker();
  while (m != 0xD9) {
    if (m == 0xDA) {  // SOS
      const uint32_t len = c.get16(), n = c.get8();
      if (n < 1 || n > 4 || n > ncomp || len != 6 + 2 * n) return false;
      uint32_t order[4];
      for (uint32_t i = 0; i < n; i++) {
        const uint32_t cid = c.get8(), q = c.get8();
        uint32_t w = 0;
        while (w < ncomp && id[w] != cid) w++;
        if (w == ncomp || (q >> 4) > 3 || (q & 15) > 3) return false;
        dc_of[w] = q >> 4;
        ac_of[w] = q & 15;
        order[i] = w;
      }
      const uint32_t ss = c.get8(), se = c.get8(), a = c.get8(), ah = a >> 4, al = a & 15;
      if (progressive ? ss > 63 || se > 63 || ss > se || ah > 13 || al > 13 : ss != 0 || ah != 0 || al != 0)
        return false;
      for (uint32_t i = 0; i < n; i++) {
        const uint32_t w = order[i];
        const bool dc = !progressive || ((n > 1 || ss == 0) && ah == 0);
        const bool ac = !progressive || (n == 1 && ss != 0);
        if ((dc && !defined[0][dc_of[w]]) || (ac && !defined[1][ac_of[w]])) return false;
      }
      m = jpeg_scan_end(c);
      if (m == JpegCursor::kNoMarker) return true;  // the data ends: stb reaches no further scan
      continue;
    }
    if (m == 0xDC) {  // DNL
      if (c.get16() != 4 || c.get16() != height) return false;
    } else if (!jpeg_segment(c, m, defined)) {
      return false;
    }
    m = c.marker();
  }
  return true;
}

// stb 2.27 copies a PNG's first IDAT into a buffer it allocates only for a non-empty chunk, so an empty first
// IDAT has it copy zero bytes to a null pointer (undefined behaviour, which the sanitizers stop on). Chunks are
// walked as stb reads them, length, type, data and CRC in turn; such a file is refused. Nothing else changes.
bool png_first_idat_sound(const uint8_t* data, size_t size) {
  size_t p = 8;
  while (p + 8 <= size) {
    uint32_t len = uint32_t(data[p]) << 24 | uint32_t(data[p + 1]) << 16 | uint32_t(data[p + 2]) << 8 | data[p + 3];
    const uint8_t* type = data + p + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) return len != 0;
    if (std::memcmp(type, "IEND", 4) == 0 || len > size - p - 8) return true;
    p += 12 + size_t(len);
  }
  return true;
}

bool is_png(const uint8_t* data, size_t size) {
  static const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  return size >= 8 && std::memcmp(data, sig, 8) == 0;
}

// stb takes a file for JPEG when it begins with a marker: FF, any fill bytes FF, then the marker code.
bool may_be_jpeg(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 0xFF; }

// Sets the ceiling for one decode and restores it afterwards.
struct CeilingScope {
  size_t saved;
  explicit CeilingScope(size_t c) : saved(t_alloc_ceiling) { t_alloc_ceiling = c; }
  ~CeilingScope() { t_alloc_ceiling = saved; }
};

}  // namespace

// Replacement textures are PNG and JPEG; TGA stays for artwork. The other decoders would only widen what a crafted
// file can reach.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STBI_MALLOC(sz) stb_alloc(sz)
#define STBI_REALLOC(p, newsz) stb_realloc(p, newsz)
#define STBI_FREE(p) std::free(p)
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

bool texture_stb_info(const uint8_t* data, size_t size, int format, int* width, int* height) {
  if (!data || size == 0 || size > size_t(INT_MAX)) return false;
  if (may_be_jpeg(data, size) && !jpeg_huffman_tables_fit(data, size)) return false;
  stbi__context s;
  stbi__start_mem(&s, data, int(size));
  int w = 0, h = 0, comp = 0, ok = 0;
  switch (format) {
    case kTextureStbPng: ok = stbi__png_info(&s, &w, &h, &comp); break;
    case kTextureStbJpeg: ok = stbi__jpeg_info(&s, &w, &h, &comp); break;
    default: ok = stbi__info_main(&s, &w, &h, &comp); break;
  }
  if (!ok) return false;
  *width = w;
  *height = h;
  return true;
}

size_t texture_stb_alloc_ceiling(uint32_t width, uint32_t height) {
  return size_t(width) * height * 8 + size_t(height) * 2 + (size_t(1) << 20);
}

uint8_t* texture_stb_load_rgba(const uint8_t* data, size_t size, size_t max_alloc_bytes, int* width, int* height) {
  if (!data || size == 0 || size > size_t(INT_MAX)) return nullptr;
  if (may_be_jpeg(data, size) && !jpeg_huffman_tables_fit(data, size)) return nullptr;
  if (may_be_jpeg(data, size) && !jpeg_scans_use_defined_tables(data, size)) return nullptr;
  if (is_png(data, size) && !png_first_idat_sound(data, size)) return nullptr;
  CeilingScope scope(max_alloc_bytes);
  int comp = 0;
  return stbi_load_from_memory(data, int(size), width, height, &comp, 4);
}

void texture_stb_free(void* pixels) { stbi_image_free(pixels); }

void texture_stb_set_alloc_observer(void (*observer)(size_t bytes, bool granted)) {
  s_alloc_observer.store(observer, std::memory_order_release);
}
