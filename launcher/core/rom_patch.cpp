// The ROM patch engine: format detection, IPS and IPS32 records with a doubling output, and BPS numbers, actions
// and CRC-32 checks. Patches are outside input: every length, offset and index is checked before it is used, and
// arithmetic that could pass 64 bits is refused. Any thread.
#include "rom_patch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "recompui_digest.h"

namespace {

std::atomic<uint64_t> s_hashed_bytes{0};

uint32_t crc32_of(const uint8_t* data, uint64_t length) {
  s_hashed_bytes.fetch_add(length, std::memory_order_relaxed);
  return recompui_crc32_compute(data, length);
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool starts(const uint8_t* data, uint64_t length, const char* magic) {
  const size_t n = std::strlen(magic);
  return data && length >= n && std::memcmp(data, magic, n) == 0;
}

// ---------------------------------------------------------------------------------------------------------------
// IPS

// Grows `buf` to hold `end` bytes: capacity doubles, so many small records past the end cost few reallocations.
bool reserve(uint8_t** buf, uint64_t* cap, uint64_t end) {
  if (end <= *cap) return true;
  uint64_t next = *cap ? *cap : 1;
  while (next < end) next = next > (uint64_t(1) << 62) ? end : next * 2;
  if (next > SIZE_MAX) return false;
  void* grown = std::realloc(*buf, size_t(next));
  if (!grown) return false;
  *buf = static_cast<uint8_t*>(grown);
  *cap = next;
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// BPS

struct BpsState {
  const uint8_t* patch;
  uint64_t pos;    // read position
  uint64_t limit;  // end of the action area: the footer's 12 bytes follow
};

// The published variable-length number: 7 bits a byte, least significant first, the top bit ending it, and the
// next power of 128 added after every byte that does not end it, so each value has one encoding. At most 10 bytes;
// the tenth must be exactly 0x80 and the value before it below 2^63.
bool bps_read_number(BpsState* s, uint64_t* out) {
  unsigned __int128 value = 0, shift = 1;
  for (int i = 0; i < 10; ++i) {
    if (s->pos >= s->limit) return false;
    const uint8_t x = s->patch[s->pos++];
    if (i == 9) {
      if (x != 0x80 || value >= (unsigned __int128)(uint64_t(1) << 63)) return false;
      *out = uint64_t(value);
      return true;
    }
    value += (unsigned __int128)(x & 0x7F) * shift;
    if (x & 0x80) {
      *out = uint64_t(value);
      return true;
    }
    shift <<= 7;
    value += shift;
  }
  return false;
}

// A relative copy: moves `offset` by the signed delta of `d`, then copies `length` bytes from `from` (indexes below
// `bound`) to the output, one at a time so an overlapping target copy repeats what it just wrote.
bool bps_copy(uint64_t d, int64_t* offset, const uint8_t* from, uint64_t bound, uint8_t* outp, uint64_t* outpos,
              uint64_t length, bool from_target) {
  const int64_t delta = int64_t(d >> 1);
  int64_t at = 0;
  if ((d & 1) ? __builtin_sub_overflow(*offset, delta, &at) : __builtin_add_overflow(*offset, delta, &at)) return false;
  if (at < 0) return false;
  for (uint64_t i = 0; i < length; ++i) {
    const uint64_t limit = from_target ? *outpos : bound;
    if (uint64_t(at) >= limit) return false;
    outp[(*outpos)++] = from[at++];
  }
  *offset = at;
  return true;
}

}  // namespace

extern "C" {

uint64_t rom_patch_hashed_bytes(void) { return s_hashed_bytes.load(std::memory_order_relaxed); }

int ips_detect_format(const uint8_t* data, uint64_t length) {
  if (!data || length < 4) return ROM_PATCH_NONE;
  if (starts(data, length, "PATCH")) return ROM_PATCH_IPS;
  if (starts(data, length, "IPS32")) return ROM_PATCH_IPS32;
  if (starts(data, length, "BPS1")) return ROM_PATCH_BPS;
  return ROM_PATCH_NONE;
}

bool rom_patch_apply(const uint8_t* rom, uint64_t rom_len, const uint8_t* patch, uint64_t patch_len, uint8_t** out,
                     uint64_t* out_len) {
  if (starts(patch, patch_len, "PATCH") || starts(patch, patch_len, "IPS32"))
    return ips_apply(rom, rom_len, patch, patch_len, out, out_len);
  if (starts(patch, patch_len, "BPS1")) return bps_apply(rom, rom_len, patch, patch_len, out, out_len);
  return ips_apply(rom, rom_len, patch, patch_len, out, out_len);
}

bool ips_apply(const uint8_t* rom, uint64_t rom_len, const uint8_t* patch, uint64_t patch_len, uint8_t** out,
               uint64_t* out_len) {
  if (!out || !out_len || (!rom && rom_len) || !patch || patch_len < 5) return false;
  const bool wide = starts(patch, patch_len, "IPS32");
  if (!wide && !starts(patch, patch_len, "PATCH")) return false;
  const uint64_t offset_bytes = wide ? 4 : 3;
  const char* marker = wide ? "EEOF" : "EOF";
  if (patch_len < 5 + offset_bytes) return false;

  uint64_t cap = rom_len ? rom_len : 4096;
  if (cap > SIZE_MAX) return false;
  uint8_t* buf = static_cast<uint8_t*>(std::malloc(size_t(cap)));
  if (!buf) return false;
  if (rom_len) std::memcpy(buf, rom, size_t(rom_len));
  uint64_t len = rom_len;
  auto fail = [&] {
    std::free(buf);
    return false;
  };

  uint64_t pos = 5;
  while (true) {
    if (std::memcmp(patch + pos, marker, size_t(offset_bytes)) == 0) break;
    uint64_t offset = 0;
    for (uint64_t i = 0; i < offset_bytes; ++i) offset = offset << 8 | patch[pos + i];
    pos += offset_bytes;
    if (patch_len - pos < 2) return fail();
    const uint64_t size = uint64_t(patch[pos]) << 8 | patch[pos + 1];
    pos += 2;
    uint64_t count = size;
    uint8_t fill = 0;
    if (size == 0) {
      if (patch_len - pos < 3) return fail();
      count = uint64_t(patch[pos]) << 8 | patch[pos + 1];
      fill = patch[pos + 2];
      pos += 3;
    } else if (patch_len - pos < size) {
      return fail();
    }
    const uint64_t end = offset + count;
    if (!reserve(&buf, &cap, end)) return fail();
    if (end > len) {
      std::memset(buf + len, 0, size_t(end - len));
      len = end;
    }
    if (size) {
      std::memcpy(buf + offset, patch + pos, size_t(size));
      pos += size;
    } else {
      std::memset(buf + offset, fill, size_t(count));
    }
    // A patch that ends after its last record, or with fewer stray bytes than the marker, is complete.
    if (patch_len - pos < offset_bytes) break;
  }
  *out = buf;
  *out_len = len;
  return true;
}

bool bps_apply(const uint8_t* rom, uint64_t rom_len, const uint8_t* patch, uint64_t patch_len, uint8_t** out,
               uint64_t* out_len) {
  if (!out || !out_len || (!rom && rom_len) || !patch || patch_len < 19 || !starts(patch, patch_len, "BPS1"))
    return false;
  const uint8_t* footer = patch + patch_len - 12;
  // The patch's own checksum first: a damaged patch must not cost a pass over the ROM.
  if (crc32_of(patch, patch_len - 4) != le32(footer + 8)) return false;
  if (crc32_of(rom, rom_len) != le32(footer)) return false;
  const uint32_t target_crc = le32(footer + 4);

  BpsState s{patch, 4, patch_len - 12};
  uint64_t source_size = 0, target_size = 0, metadata_size = 0;
  if (!bps_read_number(&s, &source_size) || !bps_read_number(&s, &target_size) ||
      !bps_read_number(&s, &metadata_size))
    return false;
  if (source_size != rom_len || metadata_size > s.limit - s.pos) return false;
  s.pos += metadata_size;
  if (target_size > SIZE_MAX) return false;
  uint8_t* target = static_cast<uint8_t*>(std::malloc(target_size ? size_t(target_size) : 1));
  if (!target) return false;
  auto fail = [&] {
    std::free(target);
    return false;
  };

  uint64_t outpos = 0;
  int64_t source_rel = 0, target_rel = 0;
  while (outpos < target_size) {
    uint64_t n = 0;
    if (!bps_read_number(&s, &n)) return fail();
    const uint64_t length = (n >> 2) + 1;
    if (length > target_size - outpos) return fail();
    switch (n & 3) {
      case 0:  // source read
        if (outpos + length > rom_len) return fail();
        std::memcpy(target + outpos, rom + outpos, size_t(length));
        outpos += length;
        break;
      case 1:  // target read
        if (length > s.limit - s.pos) return fail();
        std::memcpy(target + outpos, patch + s.pos, size_t(length));
        s.pos += length;
        outpos += length;
        break;
      case 2:
      case 3: {
        uint64_t d = 0;
        if (!bps_read_number(&s, &d)) return fail();
        const bool from_target = (n & 3) == 3;
        if (!bps_copy(d, from_target ? &target_rel : &source_rel, from_target ? target : rom, rom_len, target,
                      &outpos, length, from_target))
          return fail();
        break;
      }
    }
  }
  if (s.pos != s.limit || crc32_of(target, target_size) != target_crc) return fail();
  *out = target;
  *out_len = target_size;
  return true;
}

}  // extern "C"
