// The build's one stb_image: header queries and RGBA8 loads in which no single allocation stb asks for may pass a
// ceiling the caller derives from the image's own header. The ceiling is what makes a crafted file harmless: a
// small PNG whose compressed data inflates far past its declared rows would otherwise have stb double its output
// buffer without end. Every texture decoder of the runtime comes here; other users of stb_image link this unit
// too and see stb's own behaviour (no ceiling). Any thread; the ceiling is per thread.
#pragma once
#include <cstddef>
#include <cstdint>

enum TextureStbFormat { kTextureStbAny = -1, kTextureStbPng = 0, kTextureStbJpeg = 1 };

// Width and height from the header of one format (kTextureStbAny: whichever stb recognises). False when the
// header does not parse. `size` must be below 2 GiB.
bool texture_stb_info(const uint8_t* data, size_t size, int format, int* width, int* height);

// The largest single allocation a sound decode of a w x h image needs: a 16-bit, four-channel PNG's inflated rows
// (8 bytes a pixel and a filter byte a row), plus room for stb's tables.
size_t texture_stb_alloc_ceiling(uint32_t width, uint32_t height);

// Decodes to tightly packed RGBA8, refusing any single allocation above `max_alloc_bytes` (a refusal fails the
// decode). The result is freed with texture_stb_free. Null on failure; width and height are then unspecified.
uint8_t* texture_stb_load_rgba(const uint8_t* data, size_t size, size_t max_alloc_bytes, int* width, int* height);
void texture_stb_free(void* pixels);

// Test seam: `observer` sees the size of every allocation request stb makes and whether it was granted, on the
// thread that makes it (null stops it). Set it only while no decode runs.
void texture_stb_set_alloc_observer(void (*observer)(size_t bytes, bool granted));
