// Reading the argument words of a render-thread record (the ring's replay and frame generation's redraw of recorded
// records): the first N words, a word carrying a float's bits, and a word carrying a 16-bit colour or id. The
// payload is only 4-byte aligned, hence the copies. Any thread.
#pragma once
#include <stdint.h>
#include <string.h>

namespace rth_rec {
template <int N>
inline void words(const uint8_t* p, int32_t (&w)[N]) {
  memcpy(w, p, sizeof w);
}
inline float f32(int32_t v) {
  float f;
  memcpy(&f, &v, 4);
  return f;
}
inline uint16_t z16(int32_t v) { return (uint16_t)v; }
}  // namespace rth_rec
