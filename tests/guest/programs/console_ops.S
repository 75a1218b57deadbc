/* Operations the console runs past where a plain reading of the instruction set would stop, each a function of
   its own for the console_* programs: a reserved opcode (0xFC000000) and a COP0 operation with no function
   (0x43E00000), each between two instructions that count into v0, so that v0 = 3 says both ran. Guest code. */
    .set noreorder
    .set noat
    .text

    .globl op_reserved
    .type op_reserved, @function
op_reserved:
    addiu $v0, $zero, 1
    .globl op_reserved_word
op_reserved_word:
    .word 0xFC000000
    addiu $v0, $v0, 2
    jr    $ra
    nop
    .size op_reserved, . - op_reserved

    .globl op_cop0_unassigned
    .type op_cop0_unassigned, @function
op_cop0_unassigned:
    addiu $v0, $zero, 1
    .word 0x43E00000
    addiu $v0, $v0, 2
    jr    $ra
    nop
    .size op_cop0_unassigned, . - op_cop0_unassigned

/* store8(address, value) and store16(address, value): SB and SH of the whole register value, as a program's own
   code stores it (the console's I/O ports see all 32 bits of it; ours take the low 8 or 16). */
    .globl store8
    .type store8, @function
store8:
    jr    $ra
    sb    $a1, 0($a0)
    .size store8, . - store8

    .globl store16
    .type store16, @function
store16:
    jr    $ra
    sh    $a1, 0($a0)
    .size store16, . - store16
