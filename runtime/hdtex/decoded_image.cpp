// Replacement image files of both texture-pack kinds read and decoded through the image probe and decoder, and the
// leases the decode caches hand out on decoded images. Called by the pack workers' decode threads and the preloads
// (any thread); nothing here is shared between calls but the stderr stream.
#include "hdtex/decoded_image.h"

#include <cstdio>
#include <new>

#include "hdtex/texture_image.h"
#include "platform/plat_file.h"

namespace hdtex {

namespace {

// The whole file, when it holds 1 byte to the probe's encoded limit.
bool read_image_file(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  if (!plat_read_file(plat_path_from_utf8(path), size_t(kTextureImageMaxEncodedBytes), out, error)) return false;
  if (out->empty()) *error = "texture image is empty";
  return !out->empty();
}

SharedImage refused(const std::string& path, const std::string& error) {
  std::fprintf(stderr, "tovrik: texture pack: %s: %s\n", path.c_str(), error.c_str());
  return nullptr;
}

SharedImage shared(DecodedTextureImage& decoded) {
  auto image = std::make_shared<DecodedImage>();
  image->rgba = std::move(decoded.rgba);
  image->width = decoded.width;
  image->height = decoded.height;
  return image;
}

}  // namespace

bool lease_pixels(const SharedImage& image, HdTexturePixels* out) {
  *out = HdTexturePixels{};
  auto* holder = new (std::nothrow) SharedImage(image);
  if (!holder) return false;
  out->pixels = image->rgba.data();
  out->width = image->width;
  out->height = image->height;
  out->stride = image->width * 4;
  out->lease = holder;
  return true;
}

SharedImage decode_image_file(const std::string& path, uint64_t budget) {
  std::vector<uint8_t> bytes;
  std::string error;
  DecodedTextureImage decoded;
  if (!read_image_file(path, &bytes, &error) ||
      !texture_image_decode(bytes.data(), bytes.size(), budget, decoded, error))
    return refused(path, error);
  return shared(decoded);
}

PreloadResult preload_image_file(const std::string& path, uint64_t budget, psx_texpreload::Reservation* reservation,
                                 SharedImage* out) {
  std::vector<uint8_t> bytes;
  std::string error;
  TextureImageProbe probe;
  if (!read_image_file(path, &bytes, &error) ||
      !texture_image_probe(bytes.data(), bytes.size(), budget, probe, error)) {
    refused(path, error);
    return PreloadResult::failed;
  }
  const uint64_t n = uint64_t(probe.width) * probe.height * 4;
  if (!reservation->reserve(n)) return PreloadResult::over_cap;
  DecodedTextureImage decoded;
  bool ok = false;
  try {
    ok = texture_image_decode(bytes.data(), bytes.size(), n, decoded, error);
    if (ok && decoded.rgba.size() != n) {
      ok = false;
      error = "texture dimensions changed during decode";
    }
    if (ok) *out = shared(decoded);
  } catch (...) {
    reservation->give_back(n);
    throw;
  }
  if (!ok) {
    reservation->give_back(n);
    refused(path, error);
    return PreloadResult::failed;
  }
  return PreloadResult::decoded;
}

}  // namespace hdtex
