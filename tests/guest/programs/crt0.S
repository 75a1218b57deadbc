/* Start-up of the C guest programs: stack, zeroed BSS, guest_main, then back to the return address the runner
   entered with (GUEST_RUNNER_RETURN), or an endless loop when it entered with ra = 0. */
#include "guest_results.h"
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    move  $s7, $ra                  /* callee-saved: guest_main keeps it */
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
    beq   $s7, $zero, 3f
    nop
    jr    $s7
    nop
3:  b     3b
    nop
