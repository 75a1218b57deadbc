// Replacement image probing and decoding: format sniffing, the limits in their order, and the decoders (stb_image
// for PNG and JPEG, libwebp for still WebP). Any thread.
#include "hdtex/texture_image.h"

#include <webp/decode.h>

#include <cstring>
#include <new>

#include "hdtex/texture_image_stb.h"

namespace {

constexpr uint32_t kMaxSide = 8192;
// Tighter than the side limit alone: 4096 x 4096 and 8192 x 2048 just pass, while 8192 x 8192 is
// four times too large.
constexpr uint64_t kMaxPixels = 0x1000000;  // 16 Mpx

const uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

// Picks the format from the leading bytes and reads the dimensions without decoding pixels. The
// probe is filled in only on success; a failure leaves it at its defaults with the reason in
// error.
bool texture_image_probe(const uint8_t* data, uint64_t size, uint64_t budget, TextureImageProbe& probe,
                         std::string& error) {
  probe = TextureImageProbe{};
  error.clear();
  if (!data || size == 0) {
    error = "texture image is empty";
    return false;
  }
  if (size > kTextureImageMaxEncodedBytes) {
    error = "texture image exceeds 64 MiB encoded limit";
    return false;
  }
  int w = 0, h = 0;
  uint32_t format;
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) {
    format = kTextureImagePng;
    if (!texture_stb_info(data, size_t(size), kTextureStbPng, &w, &h)) {
      error = "malformed PNG texture image header";
      return false;
    }
  } else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
    format = kTextureImageJpeg;
    if (!texture_stb_info(data, size_t(size), kTextureStbJpeg, &w, &h)) {
      error = "malformed JPEG texture image header";
      return false;
    }
  } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
    format = kTextureImageWebp;
    WebPBitstreamFeatures features;
    // WebPGetFeatures passes the decoder ABI of the installed headers.
    if (WebPGetFeatures(data, size_t(size), &features) != VP8_STATUS_OK) {
      error = "malformed WebP texture image header";
      return false;
    }
    // The one-call WebP decoder used later handles still images only.
    if (features.has_animation) {
      error = "animated WebP texture images are unsupported";
      return false;
    }
    w = features.width;
    h = features.height;
  } else {
    error = "texture image must be PNG, JPEG, or WebP";
    return false;
  }
  // Testing for less than 1 first keeps a negative size from turning into a large unsigned one.
  if (w < 1 || h < 1 || uint32_t(w) > kMaxSide || uint32_t(h) > kMaxSide) {
    error = "texture image dimensions exceed 8192 pixels per side";
    return false;
  }
  uint64_t pixels = uint64_t(w) * uint64_t(h);
  // The budget counts decoded bytes at four per pixel, so a 1024 x 1024 image needs 4194304.
  if (pixels > kMaxPixels || pixels * 4 > budget) {
    error = "texture image exceeds decoded RGBA budget (maximum 64 MiB)";
    return false;
  }
  probe.width = uint32_t(w);
  probe.height = uint32_t(h);
  probe.format = format;
  return true;
}

// Probes first, so the limits hold before any pixel buffer is allocated. On a reported failure the
// image is left empty with zero size.
bool texture_image_decode(const uint8_t* data, uint64_t size, uint64_t budget, DecodedTextureImage& image,
                          std::string& error) {
  image.width = 0;
  image.height = 0;
  // Swapping with a temporary frees the old buffer, whereas clear would keep its capacity.
  std::vector<uint8_t>().swap(image.rgba);
  TextureImageProbe probe;
  if (!texture_image_probe(data, size, budget, probe, error)) return false;
  const size_t bytes = size_t(probe.width) * probe.height * 4;
  try {
    if (probe.format == kTextureImageWebp) {
      // Decoding into a local buffer keeps a partly decoded picture out of image when the payload
      // is bad.
      std::vector<uint8_t> rgba(bytes, 0);
      if (!WebPDecodeRGBAInto(data, size_t(size), rgba.data(), rgba.size(), int(probe.width * 4))) {
        error = "malformed WebP texture image payload";
        return false;
      }
      image.rgba.swap(rgba);
    } else {
      int w = 0, h = 0;
      // The ceiling applies to each single allocation, not their sum. For 1024 x 1024 it is
      // 8388608 + 2048 + 1048576 = 9439232 bytes.
      uint8_t* px = texture_stb_load_rgba(data, size_t(size), texture_stb_alloc_ceiling(probe.width, probe.height),
                                          &w, &h);
      if (!px) {
        error = "malformed PNG/JPEG texture image payload";
        return false;
      }
      // The copy below takes its length from the probe, so a smaller decoded picture would be read
      // past its end.
      if (uint32_t(w) != probe.width || uint32_t(h) != probe.height) {
        texture_stb_free(px);
        error = "texture dimensions changed during decode";
        return false;
      }
      // The decoder's buffer has no owner that frees it, so a failed copy must release it before
      // the exception goes on to the outer handler.
      try {
        image.rgba.assign(px, px + bytes);
      } catch (...) {
        texture_stb_free(px);
        throw;
      }
      texture_stb_free(px);
    }
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(image.rgba);
    error = "texture image allocation failed";
    return false;
  }
  // Set last, so a non-zero size implies complete pixels.
  image.width = probe.width;
  image.height = probe.height;
  return true;
}
