// A decoded replacement image as the decode caches share it: the cache and every lease hold a reference, so an
// evicted image lives until its last lease is released. Any thread (references are atomic; the pixels never change
// once published).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "hdtex/hdtex.h"

namespace hdtex {

struct DecodedImage {
  std::vector<uint8_t> rgba;  // width x height x 4 bytes, rows top to bottom, R G B A
  uint32_t width = 0;
  uint32_t height = 0;
};

using SharedImage = std::shared_ptr<const DecodedImage>;

// Fills `out` with a new lease on `image`. False (record zeroed) when the lease holder cannot be allocated.
bool lease_pixels(const SharedImage& image, HdTexturePixels* out);

}  // namespace hdtex
