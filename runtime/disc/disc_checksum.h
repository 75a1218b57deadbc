/* CRC-32 (ISO-HDLC, as zlib computes it) and a software SHA-256 (FIPS 180-4) over caller memory.
 * Shared by the whole runtime: disc and BIOS identity, state digests, overlay and pack keys. Any thread; nothing
 * here allocates, locks or fails. Plain C so that contract code may call it too. */
#ifndef TOVRIK_DISC_CHECKSUM_H
#define TOVRIK_DISC_CHECKSUM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Continues a running CRC-32 register over `len` bytes and returns the new register. No inversion on entry or exit:
 * start from 0xFFFFFFFF and invert the last result to get the CRC of all pieces together. `data` may be null only
 * when `len` is 0. */
uint32_t crc32_update(uint32_t crc, const void* data, size_t len);

/* The finished CRC-32 of `len` bytes (0 for none; 0xCBF43926 for "123456789"). */
uint32_t crc32_compute(const void* data, size_t len);

/* One byte per step; the same results as crc32_update, kept as the reference the fast path is measured against. */
uint32_t crc32_update_bytewise(uint32_t crc, const void* data, size_t len);

/* Running SHA-256 state, owned by the caller (usually on its stack); points at nothing. */
typedef struct PsxSha256Ctx {
  uint32_t state[8];  /* working hash words H0..H7 */
  uint64_t total;     /* bytes absorbed so far */
  uint8_t buffer[64]; /* incomplete block not yet compressed */
  uint64_t buffered;  /* bytes held in buffer, 0..63 between calls */
} PsxSha256Ctx;

void psx_sha256_init(PsxSha256Ctx* ctx);
/* Absorbs `len` bytes (`data` may be null only when `len` is 0). */
void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t len);
/* Pads, compresses the last one or two blocks and writes the 32-byte digest. The context is not reset. */
void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]);
/* One-shot digest of `len` bytes into `out`. */
void psx_sha256_compute(const void* data, size_t len, uint8_t out[32]);
/* Whether the hash uses the CPU's SHA instructions (on: where it has them, its default; off: the software rounds,
 * the same digests). Returns 1 when they are now in use. For tests and measurements; any thread. */
int psx_sha256_use_hardware(int on);

#ifdef __cplusplus
}
#endif

#endif
