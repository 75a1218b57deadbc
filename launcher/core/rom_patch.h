/* The ROM patch engine: IPS (with its 32-bit-offset variant IPS32) and BPS patches applied to a ROM held in memory,
 * producing a new image in memory. Used by the ROM-patch and MSU-1 features of the cartridge profiles. The engine
 * answers only success or failure; the callers word the messages. Any thread; no shared state besides the hashed-
 * bytes counter. Plain C. */
#ifndef TOVRIK_ROM_PATCH_H
#define TOVRIK_ROM_PATCH_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { ROM_PATCH_NONE = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };

/* Every application takes the ROM (null only with length 0) and the patch, and on success hands out a new buffer the
 * caller frees with free() (it may be larger than the length) and its length. On failure nothing is handed out and
 * both outputs are left untouched. */

/* IPS ("PATCH") or IPS32 ("IPS32") for those headers, else BPS ("BPS1"); false for anything else. */
bool rom_patch_apply(const uint8_t* rom, uint64_t rom_len, const uint8_t* patch, uint64_t patch_len, uint8_t** out,
                     uint64_t* out_len);
/* IPS or IPS32: records past the ROM's end extend it (the gap zero-filled); the end marker ("EOF", "EEOF") or the
 * patch's end, with fewer stray bytes than the marker's length, ends it. The output is never shorter than the ROM. */
bool ips_apply(const uint8_t* rom, uint64_t rom_len, const uint8_t* patch, uint64_t patch_len, uint8_t** out,
               uint64_t* out_len);
/* BPS with its three CRC-32 checks: the patch's own (before the ROM is read), the source's and the target's. */
bool bps_apply(const uint8_t* rom, uint64_t rom_len, const uint8_t* patch, uint64_t patch_len, uint8_t** out,
               uint64_t* out_len);
/* ROM_PATCH_ code of a patch's header; "PATCH" and "IPS32" need 5 bytes, "BPS1" 4. */
int ips_detect_format(const uint8_t* data, uint64_t length);
/* Bytes the engine has run through CRC-32 since the process started: it shows what a check read. */
uint64_t rom_patch_hashed_bytes(void);

#ifdef __cplusplus
}
#endif

#endif
