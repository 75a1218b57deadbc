/* The end-to-end overlay program's fixed layout: where its two overlays run and the one instruction of A that a
 * "rewrite=F" argument replaces at frame F. e2e_check.py mirrors these values. Guest code. */
#ifndef TOVRIK_E2E_H
#define TOVRIK_E2E_H

#define E2E_A_BASE 0x80100000u   /* OVA.BIN, read from the disc by CD-ROM DMA */
#define E2E_B_BASE 0x80140000u   /* overlay B, carried in the program and copied with CPU stores */
#define E2E_A_PATCH 0x80100018u  /* A's "addiu v0, v0, 3" */
#define E2E_A_PATCHED 0x24420011u /* "addiu v0, v0, 17" */
#define E2E_CALLS 64u             /* calls of each overlay a frame */

#endif
