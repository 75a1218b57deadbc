/* The launcher's new-card file: a blank, formatted 128 KiB PS1 memory-card image written to a path that must not
 * exist yet. Called by the memory-card slots of the model (launcher_memcards.h); any thread. */
#ifndef TOVRIK_RECOMPUI_MEMCARD_H
#define TOVRIK_RECOMPUI_MEMCARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Creates `path` (passed to the file system unchanged) exclusively, readable and writable by its owner only, and
 * writes the blank card image (the runtime's memcard_format) in one buffered write. 0 on success; -1 for a null
 * or empty path, a file that already exists or cannot be created, or a write, flush or close that fails. A file
 * this call created is removed again when the image could not be written whole, so a retry can create it; an
 * existing file is never opened. */
int32_t recompui_memcard_format_file(const char* path);

#ifdef __cplusplus
}
#endif

#endif
