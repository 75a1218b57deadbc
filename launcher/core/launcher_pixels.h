// What the launcher core's frame filters (frame blending, the flash guard) share: rows of a strided 32-bit frame, a
// row copy that stays a plain loop, and a pixel buffer that only grows. Internal to launcher/core; the caller's
// thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace launcher_core {

// Row `y` of a frame of 32-bit pixels (const or not) whose rows lie `stride_bytes` apart.
template <class Pixel>
inline Pixel* frame_row(Pixel* px, int stride_bytes, int y) {
  using Byte = std::conditional_t<std::is_const_v<Pixel>, const uint8_t, uint8_t>;
  return reinterpret_cast<Pixel*>(reinterpret_cast<Byte*>(px) + size_t(stride_bytes) * size_t(y));
}

// Kept from becoming a memcpy call: glibc copies rows of a frame's size with "rep movsb", which on some processors
// runs several times slower when the two rows lie a multiple of 4 KiB apart plus a few bytes, as a caller's frame
// and a filter's own buffer often do.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
inline void copy_pixels(uint32_t* __restrict dst, const uint32_t* __restrict src, int n) {
  for (int x = 0; x < n; ++x) dst[x] = src[x];
}

// Room for `need` pixels in `*buf`, which holds `*capacity`: a larger block replaces it (its contents are of another
// frame size and not kept). False, with both left as they were, when memory runs out.
inline bool grow_pixels(uint32_t** buf, uint64_t* capacity, uint64_t need) {
  if (*buf && *capacity >= need) return true;
  uint32_t* grown = static_cast<uint32_t*>(std::malloc(size_t(need) * sizeof(uint32_t)));
  if (!grown) return false;
  std::free(*buf);
  *buf = grown;
  *capacity = need;
  return true;
}

}  // namespace launcher_core
