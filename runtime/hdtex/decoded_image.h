// A decoded replacement image as the decode caches share it: the cache and every lease hold a reference, so an
// evicted image lives until its last lease is released. Also the one way both pack kinds read and decode an image
// file, on demand or for a preload: the image probe's formats and limits (PNG, JPEG or still WebP by signature).
// Any thread (references are atomic; the pixels never change once published).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hdtex/hdtex.h"
#include "hdtex/texture_preload.h"

namespace hdtex {

struct DecodedImage {
  std::vector<uint8_t> rgba;  // width x height x 4 bytes, rows top to bottom, R G B A
  uint32_t width = 0;
  uint32_t height = 0;
};

using SharedImage = std::shared_ptr<const DecodedImage>;

// Fills `out` with a new lease on `image`. False (record zeroed) when the lease holder cannot be allocated.
bool lease_pixels(const SharedImage& image, HdTexturePixels* out);

// The replacement image file at `path` (1 byte to 64 MiB) decoded within `budget` decoded bytes: the image, or
// null after one line on stderr naming the file and the reason (the probe's message for a file that is no PNG,
// JPEG or still WebP), so the original texture stays drawn.
SharedImage decode_image_file(const std::string& path, uint64_t budget);

enum class PreloadResult { decoded, failed, over_cap };
// One preload job: the file must pass the probe against `budget` (an image that never fits the on-demand budget is
// not preloaded either), its decoded bytes are reserved in `reservation` (over_cap when they do not fit) and it
// decodes into exactly them (the bytes go back when it does not). Failures are reported as decode_image_file's.
PreloadResult preload_image_file(const std::string& path, uint64_t budget, psx_texpreload::Reservation* reservation,
                                 SharedImage* out);

}  // namespace hdtex
