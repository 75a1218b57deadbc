/* Guest test program: a call whose delay slot moves its return address on by 8, past the next call, to that call's
   return block. The return must land there, not at the block after the first call; every path must leave
   GUEST_CALLRET_VALUE = 1 + 32 + 64 = 97 (the skipped call would add another 32). */
#include "guest_results.h"
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    move  $s7, $ra
    li    $sp, GUEST_STACK_TOP
    li    $s1, GUEST_RESULT_BASE
    li    $v0, 1
    jal   callret_sub
    addiu $ra, $ra, 8               /* returns past the next call */
    jal   callret_sub               /* skipped */
    nop
    addiu $v0, $v0, 64              /* both calls' return address */
    sw    $v0, 0($s1)
    li    $t0, GUEST_DONE_MAGIC
    sw    $t0, 4($s1)
    beq   $s7, $zero, 2f
    nop
    jr    $s7
    nop
2:  b     2b
    nop

callret_sub:
    jr    $ra
    addiu $v0, $v0, 32
