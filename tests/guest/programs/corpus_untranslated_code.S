/* The untranslated program's routines (corpus_untranslated.c). Each counts into v0 around the word in question,
   (or into a0 on the way), so that v0 says every instruction ran. Guest code.
   - around_cfc0: a CFC0 (a COP0 form the code generator does not translate) right where a call returns, so that
     the return lands on code the title's body does not hold;
   - around_cop0: a COP0 operation with no function (0x43E00000), with the label after_cop0 on the instruction after
     it: a call there lands inside the body, where no block starts. */
    .set noreorder
    .set noat
    .text

    .globl around_cfc0
    .type around_cfc0, @function
around_cfc0:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   count_one
    nop
    cfc0  $t0, $12
    addiu $v0, $v0, 2
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
    .size around_cfc0, . - around_cfc0

    .globl count_one
    .type count_one, @function
count_one:
    jr    $ra
    addiu $v0, $zero, 1
    .size count_one, . - count_one

    .globl around_cop0
    .type around_cop0, @function
around_cop0:
    addiu $a0, $a0, 1
    .word 0x43E00000
    .globl after_cop0
after_cop0:
    addiu $v0, $a0, 2
    jr    $ra
    nop
    .size around_cop0, . - around_cop0
