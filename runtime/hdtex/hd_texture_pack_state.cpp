// The HDT1 tracking state: the uploads of a Beetle-style pack written into (and read back from) a savestate's
// HD-texture block. Called by the texture-pack front end from one thread at a time; check runs on any thread.
// A block comes from a file the player may have been handed, so parsing bounds every loop by the block's size.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unordered_set>

#include "hdtex/hd_texture_pack_internal.h"

namespace hdtex {

namespace {

constexpr uint32_t kMagic = 0x31544448u;  // "HDT1"
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderBytes = 24;
constexpr size_t kUploadHeaderBytes = 20;
constexpr size_t kFragmentBytes = 12;
constexpr uint32_t kMaxUploads = 8192;
constexpr uint64_t kMaxFragments = 0x40000;
constexpr size_t kMaxBytes = 8u << 20;

uint16_t get_u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get_u64(const uint8_t* p) { return uint64_t(get_u32(p)) | uint64_t(get_u32(p + 4)) << 32; }

void append_u16_le(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}

// The fragment checks that saving and parsing share (overlap aside).
bool fragment_valid(const Fragment& f, uint32_t width, uint32_t height) {
  return f.w != 0 && f.h != 0 && f.x <= kVramWidth - 1 && f.y <= kVramHeight - 1 && f.x + f.w <= kVramWidth &&
         f.y + f.h <= kVramHeight && f.src_x < width && f.src_y < height && f.w <= width - f.src_x &&
         f.h <= height - f.src_y;
}

// Mask of the bits [y0, y1) that fall into 64-bit word k of a column bitmap.
uint64_t span_mask(uint32_t k, uint32_t y0, uint32_t y1) {
  uint32_t lo = std::max(y0, k * 64), hi = std::min(y1, k * 64 + 64);
  if (lo >= hi) return 0;
  uint32_t n = hi - lo;
  return (n == 64 ? ~0ull : ((1ull << n) - 1)) << (lo - k * 64);
}

// True when two of the fragments (each already checked to lie inside VRAM) overlap. Testing every pair would let
// a crafted block of 262144 fragments cost some 3e10 tests; instead the fragments are sorted by x (a counting sort:
// x is below 1025) and swept left to right. The rows held by the fragments that cover the sweep line are one bit
// each in a 512-bit map; while nothing overlaps, every set bit belongs to exactly one fragment, so a fragment
// overlaps an earlier one exactly when one of its rows is already set where it starts. Ends at an x are taken
// before starts there: fragments that only touch do not overlap.
bool any_fragments_overlap(const std::vector<Fragment>& frags) {
  const size_t n = frags.size();
  if (n < 2) return false;
  if (n <= 32) {  // a few hundred tests at most: cheaper than setting up the sweep
    for (size_t i = 1; i < n; i++)
      for (size_t j = 0; j < i; j++)
        if (fragment_overlaps(frags[i], {frags[j].x, frags[j].y, frags[j].w, frags[j].h})) return true;
    return false;
  }
  std::vector<uint32_t> start_at(kVramWidth + 2, 0), end_at(kVramWidth + 2, 0);
  for (const Fragment& f : frags) {
    start_at[f.x + 1]++;
    end_at[f.x + f.w + 1]++;
  }
  for (uint32_t x = 1; x < kVramWidth + 2; x++) {
    start_at[x] += start_at[x - 1];
    end_at[x] += end_at[x - 1];
  }
  std::vector<uint32_t> starts(n), ends(n);
  {
    std::vector<uint32_t> si(start_at.begin(), start_at.end() - 1), ei(end_at.begin(), end_at.end() - 1);
    for (uint32_t i = 0; i < n; i++) {
      starts[si[frags[i].x]++] = i;
      ends[ei[frags[i].x + frags[i].w]++] = i;
    }
  }
  uint64_t rows[kVramHeight / 64] = {};
  for (uint32_t x = 0; x <= kVramWidth; x++) {
    for (uint32_t j = end_at[x]; j < end_at[x + 1]; j++) {
      const Fragment& f = frags[ends[j]];
      for (uint32_t k = f.y / 64; k <= (f.y + f.h - 1) / 64; k++) rows[k] &= ~span_mask(k, f.y, f.y + f.h);
    }
    for (uint32_t j = start_at[x]; j < start_at[x + 1]; j++) {
      const Fragment& f = frags[starts[j]];
      for (uint32_t k = f.y / 64; k <= (f.y + f.h - 1) / 64; k++) {
        uint64_t m = span_mask(k, f.y, f.y + f.h);
        if (rows[k] & m) return true;
        rows[k] |= m;
      }
    }
  }
  return false;
}

}  // namespace

void append_u32_le(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}

bool parse_tracking_state(const uint8_t* data, size_t size, UploadList* uploads, uint64_t* next_serial) {
  if (!data || size < kHeaderBytes || size > kMaxBytes) return false;
  uint64_t next = get_u64(data + 8);
  uint32_t count = get_u32(data + 16);
  if (get_u32(data) != kMagic || get_u32(data + 4) != kVersion || next == 0 || get_u32(data + 20) != 0 ||
      count > kMaxUploads)
    return false;
  UploadList parsed;
  std::unordered_set<uint64_t> serials;
  uint64_t total_fragments = 0, max_serial = 0;
  size_t pos = kHeaderBytes;
  for (uint32_t i = 0; i < count; i++) {
    if (size - pos < kUploadHeaderBytes) return false;
    const uint8_t* p = data + pos;
    Upload u;
    u.serial = get_u64(p);
    u.hash = get_u32(p + 8);
    u.width = get_u16(p + 12);
    u.height = get_u16(p + 14);
    uint32_t n = get_u32(p + 16);
    pos += kUploadHeaderBytes;
    if (u.serial == 0 || u.width < 1 || u.width > kVramWidth || u.height < 1 || u.height > kVramHeight || n == 0)
      return false;
    total_fragments += n;
    if (total_fragments > kMaxFragments) return false;
    // The count is bounded now, but the bytes for it must be there before anything is reserved.
    if ((size - pos) / kFragmentBytes < n) return false;
    u.fragments.reserve(n);
    for (uint32_t k = 0; k < n; k++) {
      const uint8_t* q = data + pos;
      Fragment f{get_u16(q), get_u16(q + 2), get_u16(q + 4), get_u16(q + 6), get_u16(q + 8), get_u16(q + 10)};
      pos += kFragmentBytes;
      if (!fragment_valid(f, u.width, u.height)) return false;
      u.fragments.push_back(f);
    }
    if (any_fragments_overlap(u.fragments)) return false;
    if (!serials.insert(u.serial).second) return false;
    max_serial = std::max(max_serial, u.serial);
    u.bounds = fragments_union(u.fragments);
    parsed.push_back(std::move(u));
  }
  if (pos != size) return false;
  if (next <= max_serial) return false;
  if (uploads) uploads->swap(parsed);
  if (next_serial) *next_serial = next;
  return true;
}

}  // namespace hdtex

using namespace hdtex;

extern "C" int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, uint8_t** out_data, size_t* out_size) {
  if (out_data) *out_data = nullptr;
  if (out_size) *out_size = 0;
  if (!out_data || !out_size) return 0;
  try {
    std::vector<uint8_t> block;
    uint64_t next = pack ? pack->next_serial : 1;
    if (next == 0) return 0;
    if (pack && pack->uploads.size() > kMaxUploads) return 0;
    append_u32_le(&block, kMagic);
    append_u32_le(&block, kVersion);
    append_u32_le(&block, uint32_t(next));
    append_u32_le(&block, uint32_t(next >> 32));
    append_u32_le(&block, pack ? uint32_t(pack->uploads.size()) : 0);
    append_u32_le(&block, 0);
    if (pack) {
      uint64_t total_fragments = 0;
      for (const Upload& u : pack->uploads) {
        if (u.serial == 0 || u.serial >= next || u.width < 1 || u.width > kVramWidth || u.height < 1 ||
            u.height > kVramHeight || u.fragments.empty())
          return 0;
        total_fragments += u.fragments.size();
        if (total_fragments > kMaxFragments) return 0;
        if (block.size() + kUploadHeaderBytes + kFragmentBytes * u.fragments.size() > kMaxBytes) return 0;
        append_u32_le(&block, uint32_t(u.serial));
        append_u32_le(&block, uint32_t(u.serial >> 32));
        append_u32_le(&block, u.hash);
        append_u16_le(&block, u.width);
        append_u16_le(&block, u.height);
        append_u32_le(&block, uint32_t(u.fragments.size()));
        for (const Fragment& f : u.fragments) {
          if (!fragment_valid(f, u.width, u.height)) return 0;
          append_u16_le(&block, f.x);
          append_u16_le(&block, f.y);
          append_u16_le(&block, f.w);
          append_u16_le(&block, f.h);
          append_u16_le(&block, f.src_x);
          append_u16_le(&block, f.src_y);
        }
      }
    }
    uint8_t* mem = static_cast<uint8_t*>(std::malloc(block.size()));
    if (!mem) return 0;
    std::memcpy(mem, block.data(), block.size());
    *out_data = mem;
    *out_size = block.size();
    return 1;
  } catch (const std::exception&) {
    return 0;
  }
}

extern "C" int hd_texture_pack_tracking_state_check(const uint8_t* data, size_t size) {
  try {
    return parse_tracking_state(data, size, nullptr, nullptr) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const uint8_t* data, size_t size) {
  try {
    UploadList uploads;
    uint64_t next = 0;
    if (!parse_tracking_state(data, size, &uploads, &next)) return 0;
    if (!pack) return 1;
    // The index is cleared before the old nodes go so it never points at freed ones.
    upload_index_clear(pack);
    pack->uploads.swap(uploads);
    uint64_t old_next = pack->next_serial;
    pack->next_serial = next;
    try {
      upload_index_rebuild(pack);
    } catch (...) {
      pack->uploads.swap(uploads);
      pack->next_serial = old_next;
      upload_index_rebuild(pack);
      return 0;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}
