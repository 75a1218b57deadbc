/* A guard against flashing in presented video: it follows the mean colour of successive frames and, when the
 * picture jumps by more than a limit, fades the frame toward the previous output instead. A change that reverses
 * direction (bright, dark, bright) counts as a flash and keeps the guard alert for 45 frames, in which every
 * oversized change is limited; otherwise at most two frames in a row are softened, so a scene cut passes after a
 * short fade. Free-standing, with its own state; nothing in this program calls it. Frames are 32-bit pixels whose
 * bytes 0, 1 and 2 are the colour channels in any order (byte 3 is carried through), with a row stride in bytes of
 * at least width x 4. One thread per state. */
#ifndef TOVRIK_RECOMP_FLASH_GUARD_H
#define TOVRIK_RECOMP_FLASH_GUARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RecompFlashGuard {
    uint32_t* reference; /* the last output frame, width x height pixels, rows contiguous */
    uint64_t capacity;   /* pixels the reference holds; it only grows */
    uint32_t width, height;
    int32_t valid;       /* 1 when the reference holds a frame of this size */
    int32_t limit;       /* largest change of a channel mean per frame, 0..255; 0 turns the guard off */
    int32_t out_mean[3]; /* channel means of the reference */
    int32_t in_mean[3];  /* channel means of the previous input frame */
    int32_t run;         /* consecutive limited frames */
    int32_t direction;   /* sign of the last large change: +1, -1, or 0 for none yet */
    int32_t hold;        /* frames left in the alert window */
    uint64_t frames;     /* frames seen */
    uint64_t limited;    /* frames altered */
    uint64_t events;     /* flashes detected */
    int32_t max_delta;   /* largest change of an input channel mean seen */
} RecompFlashGuard;

typedef struct RecompFlashGuardStats {
    uint64_t frames, limited, events;
    uint32_t max_delta;
    uint32_t active; /* 1 while the alert window is open */
} RecompFlashGuardStats;

/* A new state with limit 12 (null when memory runs out); destroy frees it and its reference (null is fine). */
RecompFlashGuard* recomp_flash_guard_create(void);
void recomp_flash_guard_destroy(RecompFlashGuard* guard);
/* The limit, clamped to 0..255 (a null state is ignored); get answers 0 for a null state. */
void recomp_flash_guard_set_limit(RecompFlashGuard* guard, int limit);
int recomp_flash_guard_get_limit(const RecompFlashGuard* guard);
/* Starts over from the next frame; the limit and the statistics stay. */
void recomp_flash_guard_reset(RecompFlashGuard* guard);
/* Watches the frame and limits it in place when it jumps: 1 when the frame was altered, 0 otherwise (also for a
 * null state or frame, a size <= 0, a stride below width x 4 or a limit of 0, which count no frame). */
int recomp_flash_guard_apply(RecompFlashGuard* guard, uint32_t* pixels, int width, int height, int stride_bytes);
/* Zeroes the record (a null record is ignored), then fills it from the state when there is one. */
void recomp_flash_guard_get_stats(const RecompFlashGuard* guard, RecompFlashGuardStats* out);

#ifdef __cplusplus
}
#endif

#endif
