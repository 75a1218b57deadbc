/* Guest program run by our kernel: the synchronisation modes of the three root counters (mode bits 0-2), each
   measured against another counter that runs free on the system clock, with the results printed as yes or no
   against what the console documents: counter 0 pauses in, or resets at, the horizontal blank (about a quarter of
   each 2146-cycle line), counter 1 the same with the vertical blank (23 of the 263 lines of an NTSC frame),
   counter 2 stops in modes 0 and 3. Results: its TTY. */
#include "kprog.h"

#define COUNT(i) KWORD(0x1F801100u + 0x10u * (i))
#define MODE(i) KWORD(0x1F801104u + 0x10u * (i))

#define LINE 2146u
#define FRAME_LINES 263u

static const char* yn(int v) { return v ? "yes" : "no"; }

/* Counter `ref` on the system clock as the reference: waits `cycles` cycles (counted across its wraps), sampling
   counter `i` all along; the largest sample and the last go to *max and *last. */
static void watch(uint32_t ref, uint32_t i, uint32_t cycles, uint32_t* max, uint32_t* last) {
    uint32_t prev = COUNT(ref) & 0xFFFFu, waited = 0, hi = 0, v = 0;
    while (waited < cycles) {
        v = COUNT(i) & 0xFFFFu;
        if (v > hi) hi = v;
        const uint32_t now = COUNT(ref) & 0xFFFFu;
        waited += (now - prev) & 0xFFFFu;
        prev = now;
    }
    *max = hi;
    *last = v;
}

/* Starts counter `i` in `mode`, then watches it for `cycles` cycles against `ref`. */
static void run(uint32_t ref, uint32_t i, uint32_t mode, uint32_t cycles, uint32_t* max, uint32_t* last) {
    MODE(ref) = 0;
    MODE(i) = mode;
    watch(ref, i, cycles, max, last);
}

int main(void) {
    uint32_t max, last;
    /* Counter 0 on the system clock, counter 2 the reference. */
    run(2, 0, 0x000, 3 * LINE, &max, &last);
    printf("counter 0, sync off: follows the clock %s\n", yn(last >= 3 * LINE - 200 && last <= 3 * LINE + 200));
    run(2, 0, 0x001, 3 * LINE, &max, &last);
    printf("counter 0, mode 0 (pause in the horizontal blank): behind the clock %s, by less than half %s\n",
           yn(last < 3 * LINE * 9 / 10), yn(last > 3 * LINE / 2));
    run(2, 0, 0x003, 6 * LINE, &max, &last);
    printf("counter 0, mode 1 (reset at the horizontal blank): below one line %s, past half a line %s\n",
           yn(max < LINE), yn(max > LINE / 2));
    run(2, 0, 0x005, 6 * LINE, &max, &last);
    printf("counter 0, mode 2 (reset there, count only in it): below a third of a line %s, counts %s\n",
           yn(max < LINE / 3), yn(max > 0));
    /* Mode 3 right after a horizontal blank began (seen as a mode 1 reset): a line to wait, then free. */
    MODE(0) = 0x003;
    uint32_t a = COUNT(0) & 0xFFFFu, b;
    while ((b = COUNT(0) & 0xFFFFu) >= a) a = b;
    MODE(0) = 0x007;
    const uint32_t right_after = COUNT(0) & 0xFFFFu;
    MODE(2) = 0;
    watch(2, 0, 4 * LINE, &max, &last);
    printf("counter 0, mode 3 (pause until a horizontal blank): waits %s, then runs free %s\n", yn(right_after == 0),
           yn(last > 2 * LINE && last < 4 * LINE));

    /* Counter 1 counting lines (its horizontal-blank source), counter 0 the reference, over two frames. */
    const uint32_t two_frames = 2 * FRAME_LINES * LINE;
    run(0, 1, 0x101, two_frames, &max, &last);
    printf("counter 1, mode 0 (pause in the vertical blank): behind the lines %s, by less than a tenth %s\n",
           yn(last < 2 * FRAME_LINES - 20), yn(last > 2 * FRAME_LINES * 9 / 10));
    run(0, 1, 0x103, two_frames, &max, &last);
    printf("counter 1, mode 1 (reset at the vertical blank): a frame's lines at most %s, past 200 lines %s\n",
           yn(max <= FRAME_LINES), yn(max > 200));
    run(0, 1, 0x105, two_frames, &max, &last);
    printf("counter 1, mode 2 (reset there, count only in it): below 40 lines %s, counts %s\n", yn(max < 40),
           yn(max > 0));
    run(0, 1, 0x107, two_frames, &max, &last);
    printf("counter 1, mode 3 (pause until a vertical blank): a frame or more %s, two at most %s\n",
           yn(last + 5 >= FRAME_LINES), yn(last <= 2 * FRAME_LINES + 5));

    /* Counter 2 on the system clock, counter 0 the reference. */
    static const uint32_t k_modes[4] = {0x001, 0x007, 0x003, 0x005};
    uint32_t moved[4];
    for (uint32_t k = 0; k < 4; ++k) {
        run(0, 2, k_modes[k], 3 * LINE, &max, &last);
        moved[k] = last;
    }
    printf("counter 2, modes 0 and 3: stopped %s %s; modes 1 and 2: free %s %s\n", yn(moved[0] == 0),
           yn(moved[1] == 0), yn(moved[2] >= 3 * LINE - 200), yn(moved[3] >= 3 * LINE - 200));
    for (uint32_t i = 0; i < 3; ++i) MODE(i) = 0;
    return 0;
}
