/* spu_tone.exe: one 28-sample ADPCM block holding one sine period (loop start, repeat and end flags), uploaded to
   sound RAM by DMA channel 4 and read back, played by voice 0 at pitch 0x1000 (44100 / 28 = 1575 Hz) with the SPU
   interrupt armed inside the block. Shared by the program, the SPU tests and the SPU voice model (which reads the
   numbers below). Plain C: compiled for the guest and for the host. */
#ifndef TOVRIK_SPU_TONE_H
#define TOVRIK_SPU_TONE_H

/* Shift 0, filter 0, flags 0x07; nibbles round(7 sin(2 pi k / 28)), low nibble first. */
#define SPU_TONE_BLOCK 0x00, 0x07, 0x20, 0x43, 0x65, 0x77, 0x67, 0x45, 0x23, 0xE0, 0xCD, 0xAB, 0x99, 0xA9, 0xCB, 0xED
#define SPU_TONE_ADDR        0x1000u  /* sound RAM byte address of the block */
#define SPU_TONE_IRQ_UNIT    0x0201u  /* the block's second 8-byte unit */
#define SPU_TONE_PITCH       0x1000u
#define SPU_TONE_VOLUME      0x3FFFu  /* voice 0, both sides, fixed */
#define SPU_TONE_MAIN_VOLUME 0x3FFFu  /* both sides, fixed */
#define SPU_TONE_ADSR1       0x000Fu  /* attack rate 0, decay shift 0, sustain level 15 */
#define SPU_TONE_ADSR2       0x0000u  /* sustain increasing, rate 0 */
#ifndef SPU_TONE_TOGGLES
#define SPU_TONE_TOGGLES     40u      /* SPUSTAT bit 11 changes waited for: 40 x 256 output samples */
#endif

/* Results (guest RAM). */
#define SPU_TONE_READBACK    0x801FF000u /* the four words read back by DMA */
#define SPU_TONE_IRQ_COUNT   0x801FF010u /* SPU interrupts the program's handler counted */
#define SPU_TONE_ENDX        0x801FF014u /* ENDX (0x1F801D9C) at the end */
#define SPU_TONE_DONE        0x801FF018u /* 0x600DF00D at the end */

#endif
