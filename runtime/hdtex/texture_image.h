// Replacement image probing and decoding: recognises PNG, JPEG and still WebP, reads the size from the header
// without decoding, and decodes into tightly packed RGBA8, never allocating past what the caller's budget allows.
// Called by both texture-pack kinds' workers and preloads and by the launcher's pack check. Any thread; nothing is
// logged and nothing throws.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum TextureImageFormat : uint32_t { kTextureImagePng = 0, kTextureImageJpeg = 1, kTextureImageWebp = 2 };

struct TextureImageProbe {
  uint32_t width = 0;   // 1..8192
  uint32_t height = 0;  // 1..8192
  uint32_t format = 0;  // TextureImageFormat
};

struct DecodedTextureImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width x height x 4 bytes, rows top to bottom, packed, R G B A
};

// Encoded files above this are refused before anything else is looked at.
constexpr uint64_t kTextureImageMaxEncodedBytes = 64ull << 20;
// The budget of the launcher's pack check and the default of the decode caches.
constexpr uint64_t kTextureImageDefaultBudget = 64ull << 20;

// True with `probe` filled when the image is acceptable: at most 64 MiB encoded, a PNG, JPEG or still WebP whose
// header parses, each side 1..8192, at most 16 Mpx and width x height x 4 within `budget` bytes. Otherwise false
// with the reason in `error`. `probe` is zeroed and `error` cleared on entry.
bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe& probe,
                         std::string& error);
// The probe, then the decode. True with `image` filled; false with the reason in `error` and `image` reset (no
// size, no pixels), also on an allocation failure.
bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t budget, DecodedTextureImage& image,
                          std::string& error);
