/* mdec_frame.exe: the MDEC decodes a small picture by register writes and DMA, as a title plays a movie frame.
   Where it leaves its results, shared by the program and the test that runs it. Plain C. */
#ifndef MDEC_FRAME_H
#define MDEC_FRAME_H
#include "guest_results.h"

#define MDEC_FRAME_IRQS        (GUEST_RESULT_BASE + 0x00u) /* channel-1 completion interrupts its handler took */
#define MDEC_FRAME_STATUS24    (GUEST_RESULT_BASE + 0x04u) /* MDEC status after the 24-bit pass */
#define MDEC_FRAME_STATUS15    (GUEST_RESULT_BASE + 0x08u) /* MDEC status after the 15-bit pass */
#define MDEC_FRAME_DICR        (GUEST_RESULT_BASE + 0x0Cu) /* DICR at the end: the handler acknowledged the flag */
#define MDEC_FRAME_DONE        (GUEST_RESULT_BASE + 0x10u) /* GUEST_DONE_MAGIC at the end */
#define MDEC_FRAME_OUT24       0x80100000u                 /* 24-bit output, 4 x 768 bytes */
#define MDEC_FRAME_OUT15       0x80101000u                 /* 15-bit output with bit 15, 4 x 512 bytes */

#endif
