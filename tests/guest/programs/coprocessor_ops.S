/* The words of the coprocessors the console lacks, each a function of its own for kernel_coprocessors.c: the word
   between two instructions that count into v0 (v0 = 3 says both ran), a0 the address a load or store names; such a
   word and a reserved opcode in a delay slot, and such a word in the delay slot of a function's first word. And
   run_user, which runs such a function in user mode. Guest code. */
    .set noreorder
    .set noat
    .text

.macro COP_OP name, word
    .globl \name
    .type \name, @function
\name:
    addiu $v0, $zero, 1
    .word \word
    addiu $v0, $v0, 2
    jr    $ra
    nop
    .size \name, . - \name
.endm

    COP_OP op_lwc0, 0xC0800000      /* lwc0 $0, 0($a0) */
    COP_OP op_swc0, 0xE0800000      /* swc0 $0, 0($a0) */
    COP_OP op_lwc1, 0xC4800000      /* lwc1 $0, 0($a0) */
    COP_OP op_swc1, 0xE4800000      /* swc1 $0, 0($a0) */
    COP_OP op_mfc1, 0x44000800      /* mfc1 $zero, $1 */
    COP_OP op_ctc1, 0x44C40800      /* ctc1 $a0, $1 */
    COP_OP op_cop1, 0x46000001      /* a COP1 operation */
    COP_OP op_lwc3, 0xCC800000      /* lwc3 $0, 0($a0) */
    COP_OP op_swc3, 0xEC800000      /* swc3 $0, 0($a0) */
    COP_OP op_mtc3, 0x4C840800      /* mtc3 $a0, $1 */
    COP_OP op_cop3, 0x4E000000      /* a COP3 operation */

/* A COP1 operation in the delay slot of the return: v0 = 1 whether it raises or not. */
    .globl op_cop1_in_slot
    .type op_cop1_in_slot, @function
op_cop1_in_slot:
    addiu $v0, $zero, 1
    .globl op_cop1_in_slot_jr
op_cop1_in_slot_jr:
    jr    $ra
    .word 0x46000001
    .size op_cop1_in_slot, . - op_cop1_in_slot

/* A reserved opcode in the same place. */
    .globl op_reserved_in_slot
    .type op_reserved_in_slot, @function
op_reserved_in_slot:
    addiu $v0, $zero, 1
    .globl op_reserved_in_slot_jr
op_reserved_in_slot_jr:
    jr    $ra
    .word 0xFC000000
    .size op_reserved_in_slot, . - op_reserved_in_slot

/* A COP1 operation in the delay slot of a function's first word, a return and a branch, each called directly by
   its caller below, which sets v0 = 3 in the call's delay slot: the return leaves it 3, the branch's target sets
   it to 1. */
    .globl op_cop1_entry_jr
    .type op_cop1_entry_jr, @function
op_cop1_entry_jr:
    jr    $ra
    .word 0x46000001
    .size op_cop1_entry_jr, . - op_cop1_entry_jr

    .globl op_cop1_entry_beq
    .type op_cop1_entry_beq, @function
op_cop1_entry_beq:
    beq   $zero, $zero, 1f
    .word 0x46000001
    jr    $ra
    addiu $v0, $zero, 2
1:  jr    $ra
    addiu $v0, $zero, 1
    .size op_cop1_entry_beq, . - op_cop1_entry_beq

.macro CALL_ENTRY name, callee
    .globl \name
    .type \name, @function
\name:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   \callee
    addiu $v0, $zero, 3
    lw    $ra, 4($sp)
    jr    $ra
    addiu $sp, $sp, 8
    .size \name, . - \name
.endm

    CALL_ENTRY call_cop1_entry_jr, op_cop1_entry_jr
    CALL_ENTRY call_cop1_entry_beq, op_cop1_entry_beq

/* uint32_t run_user(fn, sr, arg): fn(arg) with SR = sr, which sets KUc (user mode), from the KUSEG alias of the
   code, as user code must run; back in kernel mode by the reserved instruction at run_user_return, whose exception
   the program's handler turns into kernel mode (console_catch's kernel_return_epc). Returns fn's v0. */
    .globl run_user
    .type run_user, @function
run_user:
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    sw    $s0, 8($sp)
    mfc0  $s0, $12
    lui   $t0, %hi(1f)
    addiu $t0, $t0, %lo(1f)
    lui   $t1, 0x1FFF
    ori   $t1, $t1, 0xFFFF
    and   $t0, $t0, $t1                 /* the KUSEG alias */
    jr    $t0
    nop
1:  move  $t3, $a0
    move  $a0, $a2
    mtc0  $a1, $12                      /* user mode from here */
    nop
    jalr  $t3
    nop
    .globl run_user_return
run_user_return:
    .word 0xFC000000
    mtc0  $s0, $12
    nop
    lw    $s0, 8($sp)
    lw    $ra, 12($sp)
    jr    $ra
    addiu $sp, $sp, 16
    .size run_user, . - run_user
