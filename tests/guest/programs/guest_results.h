/* Where the guest test programs leave their results in RAM, shared by the programs and the tests that run
   them. Plain C: compiled for the guest and for the host. */
#ifndef TOVRIK_GUEST_RESULTS_H
#define TOVRIK_GUEST_RESULTS_H

#define GUEST_STACK_TOP        0x801FEFF0u
#define GUEST_RESULT_BASE      0x801FF000u
#define GUEST_DONE_MAGIC       0x600DF00Du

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

/* gte_pgxp.exe (a function, not a whole program: a0 = GUEST_GTE_DATA, ra = where it returns) */
#define GUEST_GTE_DATA         0x80041000u
#define GUEST_GTE_RETURN       0x80040400u

#endif
