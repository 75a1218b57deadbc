/* Emoji in the lobby's player names and chat: finding the next emoji sequence in UTF-8 text (a fixed rule set of
 * code-point ranges, keycaps, flags, skin tones, joiners and tag sequences, not a Unicode database), rendering one
 * sequence to an RGBA image, and the flag sheet that country flags are drawn from.
 *
 * This platform has no colour-emoji font renderer: the back end is "none", and only flags the sheet holds render.
 * The views cache the images; nothing here does. UI thread; the flag sheet is loaded before any rendering. */
#ifndef TOVRIK_RECOMP_EMOJI_H
#define TOVRIK_RECOMP_EMOJI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A rendered sequence: width x height pixels R, G, B, A, straight alpha, rows top to bottom without padding,
 * allocated by the render call and released with recomp_emoji_free. A failed render leaves it zeroed. */
typedef struct RecompEmojiBitmap {
    int32_t width;
    int32_t height;
    uint8_t* pixels;
} RecompEmojiBitmap;

/* ---- Emoji text ------------------------------------------------------------------------------------------------ */

/* Finds the first emoji sequence at or after byte `start` of `text` (`length` bytes, UTF-8, read leniently: a
 * broken byte is skipped alone): 1 with its byte offset and length stored, 0 (outputs untouched) when there is
 * none or for a null text or out pointer. */
int recomp_emoji_scan(const char* text, size_t length, size_t start, size_t* out_offset, size_t* out_length);
/* Renders one sequence at `size` pixels high: a pair of regional indicators the flag sheet holds comes from the
 * sheet; anything else needs the colour-emoji back end, which this platform lacks. 1 on success; 0 otherwise,
 * with the record zeroed (left alone for a null text, a length of 0, a size <= 0 or a null record). */
int recomp_emoji_render(const char* text, size_t length, int size, RecompEmojiBitmap* out);
/* Frees the pixels and zeroes the record; null is fine. */
void recomp_emoji_free(RecompEmojiBitmap* bitmap);
/* The colour-emoji back end found by the one probe of the process: "none" and 0 here. */
const char* recomp_emoji_backend_name(void);
int recomp_emoji_backend_available(void);
/* The FreeType back end is not part of this build: renders nothing (the record, when given, is zeroed), 0. */
int recomp_emoji_render_freetype(const char* text, size_t length, int size, RecompEmojiBitmap* out);
const char* recomp_emoji_freetype_name(void);

/* ---- Flag sheet ------------------------------------------------------------------------------------------------ */

/* Loads the sheet: a PNG of 26 x 26 equal cells, row = first letter, column = second letter of a flag's code; a
 * cell without any non-transparent pixel holds no flag. 1 when loaded (the previous sheet is replaced); 0 for a
 * null or empty path, a file that does not open or is no decodable PNG, or a size that is not a multiple of 26
 * (at least 26) either way, and the previous sheet stays. */
int recomp_emoji_flags_load(const char* path);
/* Releases the sheet (the launcher does when its window closes): no flag renders until the next load. */
void recomp_emoji_flags_unload(void);
int recomp_emoji_flags_available(void);
/* 1 when the sheet holds the flag of letters `a`, `b` ('a'-'z' count as 'A'-'Z'; anything else, or no sheet, 0). */
int recomp_emoji_flags_has(char a, char b);
/* 1 when `text` is exactly one pair of regional indicators (8 bytes), with its letters 'A'-'Z' stored (either out
 * pointer may be null). */
int recomp_emoji_flags_code(const char* text, size_t length, char* first, char* second);
/* Renders the flag `height` pixels high, its width keeping the cell's aspect, with an alpha-weighted box filter
 * (transparent edges do not darken the colours). 1 on success; 0 with the record zeroed otherwise (a null record
 * is left alone). */
int recomp_emoji_flags_render(char a, char b, int height, RecompEmojiBitmap* out);

#ifdef __cplusplus
}
#endif

#endif
