// The package inflater against zlib's raw inflate (windowBits -15) on the same stream, in both directions: the
// input is a 3-byte little-endian expected size (below 1 MiB) and the raw DEFLATE stream. Ours must succeed
// exactly when zlib reaches the stream's end at exactly the expected size, and then give zlib's bytes, except on
// streams holding one of the constructs the two are meant to take differently (deflate_oracle.h). A success must
// also leave exactly the expected number of bytes.
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/deflate_oracle.h"
#include "fuzz/fuzz_support.h"
#include "modpkg/mod_archive.h"

using namespace TovrikV4;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t expected = (data[0] | (size_t{data[1]} << 8) | (size_t{data[2]} << 16)) & 0xFFFFF;
  const uint8_t* stream = data + 3;
  const size_t n = size - 3;

  // zlib with one byte of room beyond the expected size, so that a longer stream shows.
  std::vector<uint8_t> ref(expected + 1);
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return 0;
  static const uint8_t kNone = 0;
  z.next_in = const_cast<Bytef*>(n ? stream : &kNone);
  z.avail_in = static_cast<uInt>(n);
  z.next_out = ref.data();
  z.avail_out = static_cast<uInt>(ref.size());
  const int rc = inflate(&z, Z_FINISH);
  const bool zlib_ok = rc == Z_STREAM_END && z.total_out == expected;
  inflateEnd(&z);
  ref.resize(expected);

  std::vector<uint8_t> ours;
  const bool ours_ok = inflate_deflate(n ? stream : nullptr, n, expected, ours);
  if (ours_ok && ours.size() != expected) fuzz::fail("a decoded stream has the expected size", std::to_string(ours.size()));
  if (ours_ok == zlib_ok && (!ours_ok || ours == ref)) return 0;
  if (fuzz::deflate_parts_with_zlib(stream, n)) return 0;
  if (!zlib_ok) fuzz::fail("a stream zlib refuses is refused by ours", "expected " + std::to_string(expected));
  if (!ours_ok) fuzz::fail("a stream zlib decodes is decoded by ours", "expected " + std::to_string(expected));
  fuzz::fail("ours and zlib decode the same bytes", "expected " + std::to_string(expected));
}
