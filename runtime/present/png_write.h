// PNG files of 8-bit RGB and RGBA images, written with stored deflate blocks so that no compression library is
// needed: the host's VRAM dump and texture dumps now, screenshots and render-pass dumps later. Any thread; the only state is the CRC table, built
// once on first use.
#pragma once
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Writes `rgb` (rows top first, 3 bytes a pixel, no gaps) as one PNG to `f` (opened "wb"): the signature, IHDR
// (8-bit RGB), one IDAT with the whole zlib stream (stored blocks of at most 65535 bytes, filter byte 0 on every
// row, Adler-32) and IEND. 1 when the stream shows no write error; 0 on a write error, an allocation failure, a
// null argument or an empty image (nothing is written for the last two).
int32_t png_write_rgb(FILE* f, const uint8_t* rgb, uint32_t width, uint32_t height);

// The same for `rgba` (4 bytes a pixel, colour type 6): texture dumps.
int32_t png_write_rgba(FILE* f, const uint8_t* rgba, uint32_t width, uint32_t height);

// One chunk: its length (big-endian), the 4-byte type, the data, the CRC-32 of type and data (big-endian).
void png_chunk(FILE* f, const char type[4], const uint8_t* data, uint32_t length);

#ifdef __cplusplus
}

#include <string>
// Writes `rgb` as one PNG at `path`: encoded in memory, then written to a temporary name in the same folder and
// renamed over `path`, so a failure leaves no partial file and keeps an older one. False with the reason in *error
// (may be null).
bool png_write_rgb_file(const char* path, const uint8_t* rgb, int w, int h, std::string* error);
#endif
