/* The text guard's store test, shared by generated stores, the interpreter's stretch and the bus: a store inside
 * the registered text image takes the guard's note only where the note could still change something. Once a
 * differing store has marked a 64-byte line touched and its page modified, later stores there set no new bit (the
 * code check compares that line's bytes whatever they hold), so the line is quiet and its stores skip the call.
 * Owned by the core (code_tracking.cpp), emulation thread. */
#ifndef TOVRIK_PSX_TEXT_GUARD_H
#define TOVRIK_PSX_TEXT_GUARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The registered text image's physical range [lo, hi); both 0 while none is registered. */
extern uint32_t g_text_guard_lo, g_text_guard_hi;
/* One bit a 64-byte line of RAM: set only while that line is touched and its page modified; cleared with them. */
extern uint32_t g_text_guard_quiet[(8u << 20) >> 6 >> 5];
/* One byte a 64-byte line of RAM, 1 where an aligned store wholly inside the line needs none of the bus's notes:
 * off the 64 KiB kernel area, the line of the word the bus keeps a note of (0x79D44) and any executed or watched
 * page, and outside the text image or quiet there. A summary, so a generated store tests one byte where it would
 * test seven things; a byte and not a bit, so the test is one shift and one load. A writer that turns one of those
 * on clears the bytes it covers at once (a page is 64 bytes); one that turns it off may leave them clear, which
 * only sends the store to the exact test. */
extern uint8_t g_text_guard_plain[(8u << 20) >> 6];

void text_guard_note_write(uint32_t addr, uint32_t value, uint32_t width);

/* Whether a store of width bytes at RAM offset m needs the guard's note: inside the image and not wholly within
 * one quiet line (a misaligned store that crosses into the next line asks the note). Inlined always: a call
 * here would cost more than the tests. */
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
static inline int psx_text_guard_wants_note(uint32_t m, uint32_t width) {
    if (m < g_text_guard_lo || m >= g_text_guard_hi) return 0;
    const uint32_t line = m >> 6;
    return !((g_text_guard_quiet[line >> 5] >> (line & 31u)) & 1u) || (m & 63u) > 64u - width;
}

#ifdef __cplusplus
}
#endif

#endif
