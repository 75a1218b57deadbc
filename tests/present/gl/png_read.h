// A PNG file decoded with libpng into RGB bytes (rows top first), for presentation's screenshot tests; empty when it
// cannot be read.
#pragma once
#include <png.h>
#include <string.h>

#include <string>
#include <vector>

namespace pres {
inline std::vector<uint8_t> decode_png(const std::string& path, int* w, int* h) {
  png_image img;
  memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> px;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return px;
  img.format = PNG_FORMAT_RGB;
  px.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) px.clear();
  *w = int(img.width);
  *h = int(img.height);
  return px;
}
}  // namespace pres
