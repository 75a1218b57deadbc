// One fuzz case for the replacement image decoders: the bytes are probed and decoded with the 64 MiB budget of
// the pack check. A success must keep every promise of the record; a failure must leave it reset; a second decode
// of the same bytes must give the same verdict and pixels (what the JPEG scan check and the zeroed buffers
// promise). Shared by the bounded mutation test and the libFuzzer target in tests/fuzz.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hdtex/texture_image.h"

inline void texture_image_fuzz_one(const uint8_t* data, size_t size) {
  const uint64_t budget = 64ull << 20;
  TextureImageProbe probe;
  std::string perr, derr;
  bool probed = texture_image_probe(data, size, budget, probe, perr);
  DecodedTextureImage image;
  bool decoded = texture_image_decode(data, size, budget, image, derr);
  if (decoded) {
    if (!probed || image.width != probe.width || image.height != probe.height) std::abort();
    if (image.width < 1 || image.width > 8192 || image.height < 1 || image.height > 8192) std::abort();
    if (image.rgba.size() != size_t(image.width) * image.height * 4 || image.rgba.size() > budget) std::abort();
    volatile uint8_t sink = image.rgba.front() ^ image.rgba.back();
    (void)sink;
  } else {
    if (image.width || image.height || !image.rgba.empty() || derr.empty()) std::abort();
    if (!probed && derr != perr) std::abort();
  }
  DecodedTextureImage again;
  std::string aerr;
  if (texture_image_decode(data, size, budget, again, aerr) != decoded || aerr != derr || again.rgba != image.rgba)
    std::abort();
}
