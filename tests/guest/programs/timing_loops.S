/* Loops and accesses for kernel_contract.c: each timed loop runs a1 rounds of eight accesses at a0 (or of eight
   NOPs, the loop's own cost), the RAM loop a1 rounds of load, add and store of the word at a0; then single
   accesses C code would not make. Guest code. */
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

/* unaligned_store(addr, value), unaligned_load(addr): SW and LW at an address the caller chose unaligned (C code
   would never emit them); overflowing_add(a, b): ADD, which traps on a signed overflow where traps are taken. */
    .globl unaligned_store
    .type unaligned_store, @function
unaligned_store:
    sw    $a1, 0($a0)
    jr    $ra
    nop
    .size unaligned_store, . - unaligned_store

    .globl unaligned_load
    .type unaligned_load, @function
unaligned_load:
    lw    $v0, 0($a0)
    jr    $ra
    nop
    .size unaligned_load, . - unaligned_load

    .globl overflowing_add
    .type overflowing_add, @function
overflowing_add:
    add   $v0, $a0, $a1
    jr    $ra
    nop
    .size overflowing_add, . - overflowing_add
