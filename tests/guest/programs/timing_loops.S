/* Timed loops for the timing programs: each runs a1 rounds of eight accesses at a0 (or of eight NOPs, the loop's
   own cost), and the RAM loop a1 rounds of load, add and store of the word at a0. Guest code. */
    .set noreorder
    .set noat
    .text

.macro TIMED name, insn
    .globl \name
    .type \name, @function
\name:
1:  \insn
    \insn
    \insn
    \insn
    \insn
    \insn
    \insn
    \insn
    addiu $a1, $a1, -1
    bne   $a1, $zero, 1b
    nop
    jr    $ra
    nop
    .size \name, . - \name
.endm

    TIMED timed_nop8, "nop"
    TIMED timed_lw8, "lw $t0, 0($a0)"
    TIMED timed_lhu8, "lhu $t0, 0($a0)"
    TIMED timed_lbu8, "lbu $t0, 0($a0)"
    TIMED timed_sw8, "sw $zero, 0($a0)"
    TIMED timed_sh8, "sh $zero, 0($a0)"

    .globl timed_ram_loop
    .type timed_ram_loop, @function
timed_ram_loop:
1:  lw    $t0, 0($a0)
    addiu $a1, $a1, -1
    addiu $t0, $t0, 1
    bne   $a1, $zero, 1b
    sw    $t0, 0($a0)
    jr    $ra
    nop
    .size timed_ram_loop, . - timed_ram_loop
