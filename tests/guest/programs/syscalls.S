/* Guest test program: SYSCALL with a0 = 1 and a0 = 2 (interrupt disable and enable through the kernel,
   checked by v0 and SR bit 0), then SYSCALL with a0 = 0x10 after installing its own handler at 0x80000080,
   which records ExcCode and returns to EPC+4. Results: guest_results.h. */
#include "guest_results.h"
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    li    $sp, GUEST_STACK_TOP
    li    $s0, GUEST_RESULT_BASE
    li    $t0, 1                    /* BEV clear, IEc set, no interrupt lines unmasked */
    mtc0  $t0, $12
    nop

    li    $a0, 1
    syscall
    nop
    sw    $v0, 0x00($s0)
    mfc0  $t0, $12
    nop
    andi  $t0, $t0, 1
    sw    $t0, 0x04($s0)

    li    $a0, 2
    syscall
    nop
    mfc0  $t0, $12
    nop
    andi  $t0, $t0, 1
    sw    $t0, 0x08($s0)

    mtc0  $zero, $12                /* no interrupts while the vector changes */
    nop
    la    $t0, handler
    la    $t1, handler_end
    li    $t2, 0x80000080
1:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t2)
    bne   $t0, $t1, 1b
    addiu $t2, $t2, 4

    li    $a0, 0x10
    syscall
    nop
    li    $t0, GUEST_SC_RESUMED_MAGIC
    sw    $t0, 0x10($s0)
    li    $t0, GUEST_DONE_MAGIC
    sw    $t0, 0x14($s0)
2:  b     2b
    nop

/* Copied to 0x80000080: must not depend on where it was linked. */
handler:
    mfc0  $k0, $13
    li    $k1, GUEST_SC_OWN_EXCCODE
    srl   $k0, $k0, 2
    andi  $k0, $k0, 0x1F
    sw    $k0, 0($k1)
    mfc0  $k0, $14
    nop
    addiu $k0, $k0, 4
    jr    $k0
    rfe
handler_end:
