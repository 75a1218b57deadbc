/* Start-up of the guest programs our kernel runs with Exec: notes the registers the program was entered with
   (sp, fp, SR, a0, a1, gp) in kcrt0_entry, calls main and returns its result to Exec. The BSS is Exec's to zero. */
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    lui   $t0, %hi(kcrt0_entry)
    addiu $t0, $t0, %lo(kcrt0_entry)
    sw    $sp, 0($t0)
    sw    $fp, 4($t0)
    mfc0  $t1, $12
    nop
    sw    $t1, 8($t0)
    sw    $a0, 12($t0)
    sw    $a1, 16($t0)
    sw    $gp, 20($t0)
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   main
    nop
    lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24

    .data
    .align 2
    .globl kcrt0_entry
kcrt0_entry:
    .space 24
