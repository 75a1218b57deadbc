// The launcher's artwork: a serial's folder under a scratch artwork root holding the input as "front.png" and
// "Back.JPG", with a link to it, a folder and a text file that are no covers, and a sparse file one byte over the
// size limit. The scan of that serial lists exactly the two files, in rank order; a scan under a key made of the
// input's first bytes lists nothing outside root/<key> (and nothing at all for a key that could leave the root).
// Every listed file is then decoded as the gallery does: a picture either fails or holds width x height pixels
// within the launcher's limit, every one of them readable (the colour key touches them all); one whose header
// declares more than a million pixels is left to its header check.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "hdtex/texture_image_stb.h"
#include "launcher_artwork.h"
#include "launcher_platform.h"

namespace {

namespace fs = std::filesystem;

const fs::path& root() {
  static const fs::path r = [] {
    const fs::path base = fuzz::scratch() / "artwork";
    const fs::path dir = base / "SLUS-00001";
    fs::create_directories(dir / "dir.tga");
    fuzz::write_file(dir / "notes.txt", "n", 1);
    fs::create_symlink("front.png", dir / "link.png");
    fuzz::write_file(dir / "big.png", "", 0);
    fs::resize_file(dir / "big.png", launcher_artwork::kMaxImageBytes + 1);
    fuzz::write_file(base / "outside.png", "o", 1);
    return base;
  }();
  return r;
}

// Pictures of more pixels than this are decoded only when their header is refused: a small RLE file may declare
// up to the launcher's 16 million pixels, which instrumented code takes seconds to fill.
constexpr uint64_t kDecodePixelsMax = 1u << 20;

void decode(const fs::path& p, const uint8_t* data, size_t size) {
  int w = 0, h = 0;
  if (texture_stb_info(data, size, kTextureStbAny, &w, &h) && uint64_t(w) * uint64_t(h) > kDecodePixelsMax &&
      uint64_t(w) * uint64_t(h) <= uint64_t(LAUNCHER_IMAGE_MAX_PIXELS))
    return;
  uint8_t* px = launcher_image_load_rgba(p.c_str(), &w, &h);
  if (!px) return;
  if (w < 1 || h < 1 || uint64_t(w) * uint64_t(h) > uint64_t(LAUNCHER_IMAGE_MAX_PIXELS))
    fuzz::fail("a picture past the launcher's limit decoded", std::to_string(w) + " x " + std::to_string(h));
  launcher_image_colorkey(px, w, h, 8);
  launcher_image_free(px);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& r = root();
  const fs::path dir = r / "SLUS-00001";
  fuzz::write_file(dir / "front.png", data, size);
  fuzz::write_file(dir / "Back.JPG", data, size);

  const launcher_artwork::Catalog c = launcher_artwork::scan(r, "SLUS-00001");
  const std::vector<fs::path> want = {dir / "front.png", dir / "Back.JPG"};
  if (c.images != want) {
    std::string got;
    for (const fs::path& p : c.images) got += p.string() + "; ";
    fuzz::fail("the serial's catalogue", got);
  }
  for (const fs::path& p : c.images) decode(p, data, size);

  const std::string key(reinterpret_cast<const char*>(data), std::min<size_t>(size, 16));
  const fs::path own = launcher_artwork::folder(r, key);
  for (const fs::path& p : launcher_artwork::scan(r, key).images) {
    if (own.empty() || p.parent_path() != own || own.parent_path() != fs::absolute(r).lexically_normal())
      fuzz::fail("a key's scan listed a file outside root/<key>", p.string());
  }
  return 0;
}
