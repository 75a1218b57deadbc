/* Guest test program: reads FILE.BIN (LBA 21-22 of the disc fixture) the way a title's loader does. Its own
   interrupt handler (vectored from 0x80000080) counts each CD-ROM response by number and acknowledges it in the
   drive and in I_STAT, keeping the interrupted code's register bank. The main line sets double speed, Setloc
   00:02:21 and ReadN, takes the first sector by DMA channel 3 and the second through the data register, then
   Pauses and waits for its second response. Entered with a return address, it returns there.
   Results: guest_results.h (cdrom_read.exe). */
#include "guest_results.h"
    .set noreorder
    .set noat

/* Waits until the count of response n has reached `value`. */
.macro WAIT n, value
1:  lw    $t0, 4 * \n($s0)
    nop
    sltiu $t1, $t0, \value
    bnez  $t1, 1b
    nop
.endm

/* Command `cmd` in bank 0 (its parameters already written). */
.macro COMMAND cmd
    sb    $zero, 0x1800($s1)
    li    $t0, \cmd
    sb    $t0, 0x1801($s1)
.endm

.macro PARAM value
    sb    $zero, 0x1800($s1)
    li    $t0, \value
    sb    $t0, 0x1802($s1)
.endm

/* The request register (bank 0). */
.macro REQUEST value
    sb    $zero, 0x1800($s1)
    li    $t0, \value
    sb    $t0, 0x1803($s1)
.endm

    .section .text.start, "ax"
    .globl _start
_start:
    move  $s7, $ra
    li    $sp, GUEST_STACK_TOP
    li    $s0, GUEST_RESULT_BASE
    lui   $s1, 0x1F80
    mtc0  $zero, $12                /* no interrupts while the vector changes */
    nop
    move  $t0, $s0                  /* results cleared */
    addiu $t1, $s0, 0x20
1:  sw    $zero, 0($t0)
    addiu $t0, $t0, 4
    bne   $t0, $t1, 1b
    nop

    la    $t0, vector
    la    $t1, vector_end
    li    $t2, 0x80000080
2:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t2)
    bne   $t0, $t1, 2b
    addiu $t2, $t2, 4

    sw    $zero, 0x1070($s1)        /* I_STAT: nothing pending */
    li    $t0, 4
    sw    $t0, 0x1074($s1)          /* I_MASK: the CD-ROM only */
    li    $t0, 1
    sb    $t0, 0x1800($s1)          /* bank 1: every response enabled, nothing pending */
    li    $t0, 0x1F
    sb    $t0, 0x1802($s1)
    sb    $t0, 0x1803($s1)
    li    $t0, 0x401                /* SR: IM2 and IEc */
    mtc0  $t0, $12
    nop

    PARAM 0x80                      /* Setmode: double speed */
    COMMAND 0x0E
    WAIT 3, 1
    PARAM 0x00                      /* Setloc 00:02:21 */
    PARAM 0x02
    PARAM 0x21
    COMMAND 0x02
    WAIT 3, 2
    COMMAND 0x06                    /* ReadN */
    WAIT 3, 3

    WAIT 1, 1                       /* sector 21 by DMA channel 3, the drive's own word count */
    REQUEST 0x80
    lw    $t0, 0x10F0($s1)
    li    $t1, 0x8000
    or    $t0, $t0, $t1
    sw    $t0, 0x10F0($s1)          /* DPCR: channel 3 on */
    li    $t0, GUEST_CD_DATA
    sw    $t0, 0x10B0($s1)
    sw    $zero, 0x10B4($s1)
    li    $t0, 0x11000000           /* to RAM, sync mode 0, start and trigger */
    sw    $t0, 0x10B8($s1)
3:  lw    $t0, 0x10B8($s1)
    nop
    srl   $t0, $t0, 24
    andi  $t0, $t0, 1
    bnez  $t0, 3b
    nop
    REQUEST 0x00

    WAIT 1, 2                       /* sector 22 through the data register */
    REQUEST 0x80
    li    $t2, GUEST_CD_DATA + 2048
    li    $t3, 2048
4:  lbu   $t0, 0x1802($s1)
    addiu $t3, $t3, -1
    sb    $t0, 0($t2)
    bnez  $t3, 4b
    addiu $t2, $t2, 1
    REQUEST 0x00

    COMMAND 0x09                    /* Pause, and its second response */
    WAIT 3, 4
    WAIT 2, 1

    mtc0  $zero, $12
    nop
    li    $t0, GUEST_DONE_MAGIC
    sw    $t0, 0x1C($s0)
    beq   $s7, $zero, 5f
    nop
    jr    $s7
    nop
5:  b     5b
    nop

/* Copied to 0x80000080: a jump to the handler. */
vector:
    lui   $k0, %hi(handler)
    addiu $k0, $k0, %lo(handler)
    jr    $k0
    nop
vector_end:

/* Only k0 and k1: the interrupted code keeps every other register. */
handler:
    lui   $k1, 0x1F80
    lbu   $k0, 0x1800($k1)          /* the interrupted bank, from the status byte */
    nop
    andi  $k0, $k0, 3
    lui   $k1, %hi(GUEST_CD_SAVED_INDEX)
    sw    $k0, %lo(GUEST_CD_SAVED_INDEX)($k1)
    lui   $k1, 0x1F80
    lw    $k0, 0x1070($k1)
    nop
    andi  $k0, $k0, 4
    beqz  $k0, 9f
    li    $k0, 1
    sb    $k0, 0x1800($k1)          /* bank 1: the response number */
    lbu   $k0, 0x1803($k1)
    nop
    andi  $k0, $k0, 7
    sll   $k0, $k0, 2
    lui   $k1, %hi(GUEST_RESULT_BASE)
    addu  $k1, $k1, $k0
    lw    $k0, %lo(GUEST_RESULT_BASE)($k1)
    nop
    addiu $k0, $k0, 1
    sw    $k0, %lo(GUEST_RESULT_BASE)($k1)
    lui   $k1, 0x1F80
    li    $k0, 0x1F
    sb    $k0, 0x1803($k1)          /* acknowledged in the drive */
    li    $k0, -5
    sw    $k0, 0x1070($k1)          /* and in I_STAT */
9:  lui   $k1, %hi(GUEST_CD_SAVED_INDEX)
    lw    $k0, %lo(GUEST_CD_SAVED_INDEX)($k1)
    lui   $k1, 0x1F80
    sb    $k0, 0x1800($k1)          /* the interrupted bank again */
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
