/* The launcher's digests over a whole buffer in one call: CRC-32 (as zlib computes it), SHA-1 and SHA-256 (FIPS
 * 180-4, digests big-endian), and the SHA-1 in hex. Media identification and ROM patching use them. Any thread;
 * nothing here allocates, locks or fails. Plain C. */
#ifndef TOVRIK_RECOMPUI_DIGEST_H
#define TOVRIK_RECOMPUI_DIGEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The CRC-32 of `length` bytes; 0 for none (then `data` is not read). */
uint32_t recompui_crc32_compute(const void* data, uint64_t length);
/* The SHA-256 of `length` bytes into `out` (32 bytes). */
void recompui_sha256_compute(const void* data, uint64_t length, uint8_t out[32]);
/* The SHA-1 of `length` bytes into `out` (20 bytes). Lengths of 2^61 bytes or more are out of range. */
void recompui_sha1_compute(const void* data, uint64_t length, uint8_t out[20]);
/* 40 lower-case hex digits of `digest`, most significant nibble first, and a NUL: exactly 41 bytes of `out`. */
void recompui_sha1_hex(const uint8_t digest[20], char out[41]);

#ifdef __cplusplus
}
#endif

#endif
