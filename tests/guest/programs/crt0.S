/* Start-up of the C guest programs: stack, zeroed BSS, guest_main, then an endless loop. */
#include "guest_results.h"
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    li    $sp, GUEST_STACK_TOP
    la    $t0, __bss_start
    la    $t1, __bss_end
1:  beq   $t0, $t1, 2f
    nop
    sw    $zero, 0($t0)
    b     1b
    addiu $t0, $t0, 4
2:  jal   guest_main
    nop
3:  b     3b
    nop
