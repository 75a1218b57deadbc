/* presentation_call(function, v0): calls `function` with v0 set, as the title's code reaches the keeper sites (a
   branch on v0), and returns the v0 it leaves. A tail call: the function returns to our caller. Guest code. */
    .set noreorder
    .text
    .globl presentation_call
presentation_call:
    move  $v0, $a1
    jr    $a0
    nop
