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
