/* Guest test program: a JR to an address computed at run time that lands in the middle of a compiled block. The
   generated run interprets from there until the next compiled block (the return address of a call) and runs the
   rest compiled; every path must leave GUEST_MID_VALUE = 4 + 8 + 32 + 16 = 60. */
#include "guest_results.h"
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    move  $s7, $ra
    li    $sp, GUEST_STACK_TOP
    li    $s1, GUEST_RESULT_BASE
    move  $v0, $zero
    la    $t0, 1f
    la    $t2, step
    lw    $t1, 0($t2)               /* 8, known only at run time */
    nop
    addu  $t0, $t0, $t1
    bne   $zero, $zero, 1f          /* never taken: makes 1f a compiled block */
    nop
    jr    $t0                       /* to 1f + 8 */
    nop
1:  addiu $v0, $v0, 1
    addiu $v0, $v0, 2
    addiu $v0, $v0, 4               /* the JR lands here */
    addiu $v0, $v0, 8
    jal   mid_sub
    nop
    addiu $v0, $v0, 16              /* a compiled block again: the call's return address */
    sw    $v0, 0($s1)
    li    $t0, GUEST_DONE_MAGIC
    sw    $t0, 4($s1)
    beq   $s7, $zero, 2f
    nop
    jr    $s7
    nop
2:  b     2b
    nop

mid_sub:
    jr    $ra
    addiu $v0, $v0, 32

    .data
step:
    .word 8
