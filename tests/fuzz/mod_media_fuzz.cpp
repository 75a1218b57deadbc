// Donor media: the bytes become a raw image file, loaded as "file", "psx-disc" and "psx-mode2" with the sizes the
// disc reader's track table implies (so the layout checks and sector reads run, not only the size check). A load
// must either hand out exactly the declared size or fail with a message and an empty result.
#include "disc/iso_reader.h"
#include "fuzz/fuzz_support.h"
#include "mods/mod_media.h"

#include <string>

namespace {

void check(const std::string& path, const std::string& format, uint64_t declared) {
  TovrikV4::ModMediaBytes out;
  std::string error;
  const bool ok = TovrikV4::load_mod_media(path, format, declared, std::string(64, '0'), out, &error);
  if (!out) fuzz::fail(format.c_str(), "null result");
  if (ok && out->size() != declared) fuzz::fail(format.c_str(), "loaded size differs from the declared size");
  if (!ok && (!out->empty() || error.empty())) fuzz::fail(format.c_str(), "a failure without message or with bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = fuzz::scratch() / "donor.bin";
  fuzz::write_file(path, data, size);
  check(path.string(), "file", size ? size : 1);
  PS1::ISOReader r;
  uint64_t n = 17;
  if (r.Open(path.string())) n = r.TrackCount() >= 2 ? r.TrackPregapLBA(2) : r.GetSectorCount();
  r.Close();
  check(path.string(), "psx-disc", n ? n * 2048 : 1);
  check(path.string(), "psx-mode2", n ? n * 2336 : 1);
  return 0;
}
