/* Where the guest test programs leave their results in RAM, shared by the programs and the tests that run
   them. Plain C: compiled for the guest and for the host. */
#ifndef TOVRIK_GUEST_RESULTS_H
#define TOVRIK_GUEST_RESULTS_H

#define GUEST_STACK_TOP        0x801FEFF0u
#define GUEST_RESULT_BASE      0x801FF000u
#define GUEST_DONE_MAGIC       0x600DF00Du
/* Return address a runner may enter a program with (stack pointer GUEST_STACK_TOP): crt0 and coverage.S return
   there after their work, which ends the runner's dispatch. Entered with ra = 0 they loop forever instead. */
#define GUEST_RUNNER_RETURN    0x80001000u

/* checksum.exe */
#define GUEST_CHECKSUM_VALUE   (GUEST_RESULT_BASE + 0x00u) /* the checksum of checksum_kernel.h */
#define GUEST_CHECKSUM_DONE    (GUEST_RESULT_BASE + 0x04u) /* GUEST_DONE_MAGIC once stored */

/* syscalls.exe */
#define GUEST_SC_ENTER_V0      (GUEST_RESULT_BASE + 0x00u) /* v0 of SYSCALL a0=1: 1 (interrupts were on) */
#define GUEST_SC_ENTER_IEC     (GUEST_RESULT_BASE + 0x04u) /* SR bit 0 after it: 0 */
#define GUEST_SC_EXIT_IEC      (GUEST_RESULT_BASE + 0x08u) /* SR bit 0 after SYSCALL a0=2: 1 */
#define GUEST_SC_OWN_EXCCODE   (GUEST_RESULT_BASE + 0x0Cu) /* ExcCode seen by the program's own handler: 8 */
#define GUEST_SC_RESUMED       (GUEST_RESULT_BASE + 0x10u) /* 0x5EC0DE01 once execution went on at EPC+4 */
#define GUEST_SC_DONE          (GUEST_RESULT_BASE + 0x14u) /* GUEST_DONE_MAGIC at the end */
#define GUEST_SC_RESUMED_MAGIC 0x5EC0DE01u

/* jumptable.exe */
#define GUEST_JT_VALUE         (GUEST_RESULT_BASE + 0x00u) /* jumptable_kernel of the seed */
#define GUEST_JT_DONE          (GUEST_RESULT_BASE + 0x04u) /* GUEST_DONE_MAGIC once stored */

/* recurse.exe */
#define GUEST_REC_VALUE        (GUEST_RESULT_BASE + 0x00u) /* recurse_kernel of the seed */
#define GUEST_REC_DONE         (GUEST_RESULT_BASE + 0x04u) /* GUEST_DONE_MAGIC once stored */

/* midblock.exe */
#define GUEST_MID_VALUE        (GUEST_RESULT_BASE + 0x00u) /* 60 */
#define GUEST_MID_DONE         (GUEST_RESULT_BASE + 0x04u) /* GUEST_DONE_MAGIC once stored */

/* callret.exe */
#define GUEST_CALLRET_VALUE    (GUEST_RESULT_BASE + 0x00u) /* 97 */
#define GUEST_CALLRET_DONE     (GUEST_RESULT_BASE + 0x04u) /* GUEST_DONE_MAGIC once stored */

/* coverage.exe: fixed slots (values stated by the tests), then the stream of every result */
#define GUEST_COV_DIV_NEG0_LO  (GUEST_RESULT_BASE + 0x00u) /* -5 / 0: 1 */
#define GUEST_COV_DIV_NEG0_HI  (GUEST_RESULT_BASE + 0x04u) /* -5 / 0: -5 */
#define GUEST_COV_DIV_POS0_LO  (GUEST_RESULT_BASE + 0x08u) /* 7 / 0: 0xFFFFFFFF */
#define GUEST_COV_DIV_POS0_HI  (GUEST_RESULT_BASE + 0x0Cu) /* 7 / 0: 7 */
#define GUEST_COV_DIVU0_LO     (GUEST_RESULT_BASE + 0x10u) /* 7 / 0 unsigned: 0xFFFFFFFF */
#define GUEST_COV_DIVU0_HI     (GUEST_RESULT_BASE + 0x14u) /* 7 / 0 unsigned: 7 */
#define GUEST_COV_DIV_MIN_LO   (GUEST_RESULT_BASE + 0x18u) /* 0x80000000 / -1: 0x80000000 */
#define GUEST_COV_DIV_MIN_HI   (GUEST_RESULT_BASE + 0x1Cu) /* 0x80000000 / -1: 0 */
#define GUEST_COV_MULTU_HI     (GUEST_RESULT_BASE + 0x20u) /* 0xFFFFFFFF * 0xFFFFFFFF unsigned, high: 0xFFFFFFFE */
#define GUEST_COV_ADD_WRAP     (GUEST_RESULT_BASE + 0x24u) /* ADD 0x7FFFFFFF + 1 wraps: 0x80000000 */
#define GUEST_COV_SLLV_33      (GUEST_RESULT_BASE + 0x28u) /* 0x12345678 << (33 & 31): 0x2468ACF0 */
#define GUEST_COV_SRAV_M1      (GUEST_RESULT_BASE + 0x2Cu) /* 0x80000000 >> (-1 & 31) arithmetic: 0xFFFFFFFF */
#define GUEST_COV_LWR_1        (GUEST_RESULT_BASE + 0x30u) /* LWR at +1 of 0x44332211 into 0xAABBCCDD: 0xAA443322 */
#define GUEST_COV_SWL_2        (GUEST_RESULT_BASE + 0x34u) /* SWL 0xAABBCCDD at +2 over 0x11223344: 0x11AABBCC */
#define GUEST_COV_BRANCHES     (GUEST_RESULT_BASE + 0x38u) /* bits set by the 13 branches not taken: 0x154A */
#define GUEST_COV_DONE         (GUEST_RESULT_BASE + 0x3Cu) /* GUEST_DONE_MAGIC at the end */
#define GUEST_COV_DELAY_SLOTS  (GUEST_RESULT_BASE + 0x40u) /* delay slots those 13 branches ran: 13 */
#define GUEST_COV_FALL_INTO    (GUEST_RESULT_BASE + 0x44u) /* 0x40 + 1, then + 2 in the function fallen into: 0x43 */
#define GUEST_COV_TAIL_JUMP    (GUEST_RESULT_BASE + 0x48u) /* (0x50 + 2) ^ 0x1234 after the tail jump: 0x1266 */
#define GUEST_COV_STREAM       (GUEST_RESULT_BASE + 0x100u)
#define GUEST_COV_SCRATCH      (GUEST_RESULT_BASE + 0xC00u)

/* bench_mix.exe */
#define GUEST_BENCH_VALUE      (GUEST_RESULT_BASE + 0x00u) /* bench_mix_kernel of the seed over 20000 rounds */
#define GUEST_BENCH_DONE       (GUEST_RESULT_BASE + 0x04u) /* GUEST_DONE_MAGIC once stored */

/* diff_<name>.exe (the differential programs) */
#define GUEST_DIFF_VALUE       (GUEST_RESULT_BASE + 0x00u) /* the program's digest */
#define GUEST_DIFF_DONE        (GUEST_RESULT_BASE + 0x04u) /* GUEST_DONE_MAGIC once stored */

/* sio_pad.exe: pad 1 polled through SIO0 with interrupt 7 (its own handler at 0x80000080), then the empty port 2 */
#define GUEST_SIO_REPLIES      (GUEST_RESULT_BASE + 0x00u) /* the five replies to 01 42 00 00 00, one per word */
#define GUEST_SIO_P1_IRQS      (GUEST_RESULT_BASE + 0x14u) /* interrupts taken during that poll */
#define GUEST_SIO_P2_REPLY     (GUEST_RESULT_BASE + 0x18u) /* port 2's reply to its address byte 0x01 */
#define GUEST_SIO_P2_IRQS      (GUEST_RESULT_BASE + 0x1Cu) /* interrupts taken during it */
#define GUEST_SIO_DONE         (GUEST_RESULT_BASE + 0x20u) /* GUEST_DONE_MAGIC at the end */
#define GUEST_SIO_IRQ_COUNT    (GUEST_RESULT_BASE + 0x24u) /* the handler's running count */

/* memcard.exe: frame 64 of card 1 read and then written through SIO0 with interrupt 7 (sio_pad.exe's handler,
   which counts itself at GUEST_SIO_IRQ_COUNT) */
#define GUEST_MC_READ_DATA     (GUEST_RESULT_BASE + 0x100u) /* the 128 data bytes as read, one per byte */
#define GUEST_MC_FLAG          (GUEST_RESULT_BASE + 0x180u) /* the FLAG the read's command byte got: 0x08 */
#define GUEST_MC_READ_CHECKSUM (GUEST_RESULT_BASE + 0x184u) /* the frame checksum the card sent */
#define GUEST_MC_READ_END      (GUEST_RESULT_BASE + 0x188u) /* the read's end byte: 'G' */
#define GUEST_MC_READ_HEAD_OK  (GUEST_RESULT_BASE + 0x18Cu) /* 1 when the card echoed the frame number */
#define GUEST_MC_WRITE_END     (GUEST_RESULT_BASE + 0x190u) /* the write's end status: 'G' */
#define GUEST_MC_IRQS          (GUEST_RESULT_BASE + 0x194u) /* interrupts taken: one per acknowledged byte */
#define GUEST_MC_DONE          (GUEST_RESULT_BASE + 0x198u) /* GUEST_DONE_MAGIC at the end */
#define GUEST_MC_WRITE_BYTE(i) ((uint8_t)((i) ^ 0xA5u))   /* byte i of the frame the program writes */

/* gte_pgxp.exe (a function, not a whole program: a0 = GUEST_GTE_DATA, ra = where it returns) */
#define GUEST_GTE_DATA         0x80041000u
#define GUEST_GTE_RETURN       0x80040400u

/* cdrom_read.exe: interrupts handled by the program's own handler, counted per CD-ROM response number, then the
   two sectors of FILE.BIN (the disc fixture's LBA 21-22): the first by DMA channel 3, the second through the data
   register */
#define GUEST_CD_COUNT(n)      (GUEST_RESULT_BASE + 4u * (n)) /* responses n = 1..5 handled; n = 0: none pending */
#define GUEST_CD_SAVED_INDEX   (GUEST_RESULT_BASE + 0x18u)   /* the handler's copy of the interrupted bank */
#define GUEST_CD_DONE          (GUEST_RESULT_BASE + 0x1Cu)   /* GUEST_DONE_MAGIC at the end */
#define GUEST_CD_DATA          0x80100000u                   /* 4096 bytes: sectors 21 and 22 */

/* mods_calls.exe: stock values from the program's source with g_in = {7, 11, 5, 5000} */
#define GUEST_MODS_NEAR        (GUEST_RESULT_BASE + 0x00u) /* near_caller(7) = bonus(7) + 100: 122 */
#define GUEST_MODS_FAR         (GUEST_RESULT_BASE + 0x04u) /* far_caller(11) = bonus(11) + 200: 234 */
#define GUEST_MODS_TUNED       (GUEST_RESULT_BASE + 0x08u) /* tuned(5) = 5 + 0x10: 21 */
#define GUEST_MODS_CLAMPED     (GUEST_RESULT_BASE + 0x0Cu) /* clamped(5000) = 5000 + 0x77: 5119 */
#define GUEST_MODS_CHAIN       (GUEST_RESULT_BASE + 0x10u) /* chain(3) = 1 + 3 * 10: 31 */
#define GUEST_MODS_CHAIN_CALLS (GUEST_RESULT_BASE + 0x14u) /* calls of chain that ran: 4 */
#define GUEST_MODS_DONE        (GUEST_RESULT_BASE + 0x18u) /* GUEST_DONE_MAGIC at the end */

#endif
