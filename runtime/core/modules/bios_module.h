// BIOS modules: a compiled BIOS backend for a retail BIOS image the player supplies, built once by an outside
// builder into a shared library, cached, validated when loaded and registered as a backend. Called by the front
// end at start-up (main thread); a build runs synchronously while the builder process runs.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "psx_bios_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

// A retail image accepted for modules.
typedef struct PsxKnownBiosImage {
    const char* id;     // "SCPH1001": the file names of the cache
    const char* label;  // "SCPH-1001": what the player is shown
    uint32_t crc32;
    uint32_t size;
} PsxKnownBiosImage;

#define PSX_BIOS_MODULE_IMAGE_SIZE 0x80000u
#define PSX_KNOWN_BIOS_IMAGE_COUNT 4

// The shipped retail images (SCPH-1001, SCPH-5500, SCPH-5501, SCPH-5552), for lists shown to the player; images
// tests add are accepted too but never listed.
extern const PsxKnownBiosImage psx_known_bios_images[PSX_KNOWN_BIOS_IMAGE_COUNT];
#define PSX_BIOS_MODULE_FLAVOR 2
#define PSX_BIOS_MODULE_CACHE_VERSION 2
#define PSX_BIOS_MODULE_MESSAGE_BYTES 512

typedef void (*PsxBiosModuleProgressFn)(void* context, float fraction, const char* text);

void psx_bios_module_set_progress(PsxBiosModuleProgressFn callback, void* context);
const char* psx_bios_module_last_message(void);
int psx_bios_module_supported(const char* root);
const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size);
int psx_bios_module_cache_path(const char* root, const char* id, uint32_t crc32, char* buffer, size_t size);
int psx_bios_module_is_cached(const char* bios_file, const char* root);
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_file, const char* root, int may_build, char* error,
                                              size_t error_len);
const PsxBiosBackend* psx_bios_module_load(const char* module_path, char* error, size_t error_len);
void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks* out);

// One line of the builder's output through the progress rules (fraction by prefix, text cut to 199 bytes).
void psx_bios_module_progress_line(const char* line);

// Accepts one more image for modules. Tests add the CRC of a ROM of their own; the shipped table is fixed.
int psx_bios_module_add_known_image(const PsxKnownBiosImage* image);

#ifdef __cplusplus
}
#endif
