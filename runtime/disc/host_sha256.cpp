// Buffer and file SHA-256 over our own hash. Any thread; each call keeps its own context and buffer.
#include "disc/host_sha256.h"

#include "disc/disc_checksum.h"
#include "disc/disc_file.h"

#include <memory>

namespace TovrikV4 {

bool host_sha256_bytes(const void* data, uint64_t length, uint8_t out[32]) {
  if (!data && length) return false;
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Pieces keep the count within size_t on every host.
  constexpr uint64_t kPiece = 0x40000000u;
  while (length) {
    uint64_t n = length < kPiece ? length : kPiece;
    psx_sha256_update(&ctx, p, static_cast<size_t>(n));
    p += n;
    length -= n;
  }
  psx_sha256_final(&ctx, out);
  return true;
}

}  // namespace TovrikV4

int psx_sha256_file(const std::filesystem::path& path, uint8_t out[32]) {
  DiscFile f;
  if (!f.open(path)) return 1;
  constexpr size_t kPiece = 1u << 20;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[kPiece]);
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  for (uint64_t off = 0;; ) {
    long long n = f.read_at(off, buf.get(), kPiece);
    if (n < 0) return 2;
    if (n == 0) break;
    psx_sha256_update(&ctx, buf.get(), static_cast<size_t>(n));
    off += static_cast<uint64_t>(n);
  }
  psx_sha256_final(&ctx, out);
  return 0;
}
