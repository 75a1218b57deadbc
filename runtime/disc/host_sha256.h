// SHA-256 of large inputs: a buffer and a whole file. This platform has no system crypto library to defer to, so
// both answer through our own SHA-256 (disc_checksum.h: the CPU's SHA instructions where it has them).
// Called by the required-disc checks, the resident pack and the regional identification; any thread.
#pragma once
#include <cstdint>
#include <filesystem>

namespace TovrikV4 {
// Digest of `length` bytes at `data` into `out`. True with the digest in `out`; false (leaving `out` unused) only
// for a null `data` with a non-zero length. Callers keep their fallback to psx_sha256_compute for a false answer.
bool host_sha256_bytes(const void* data, uint64_t length, uint8_t out[32]);
}  // namespace TovrikV4

// Digest of the whole file at `path`, read in 1 MiB pieces. Returns 0 with the digest in `out`; 1 when the file
// cannot be opened; 2 when it cannot be read to its end. `out` is written only on 0.
int psx_sha256_file(const std::filesystem::path& path, uint8_t out[32]);
