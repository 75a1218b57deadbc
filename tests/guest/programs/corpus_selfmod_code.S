/* The self-modifying program's own routine, rewritten in place by corpus_selfmod.c: patch_me returns a0 + 1 as
   compiled, and what the program writes over its first word afterwards. Guest code. */
    .set noreorder
    .set noat
    .text
    .globl patch_me
    .type patch_me, @function
patch_me:
    addiu $v0, $a0, 1
    jr    $ra
    nop
    .size patch_me, . - patch_me
