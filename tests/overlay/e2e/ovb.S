/* Overlay B, linked at 0x80140000: ovb(x) = ((x ^ 0x5A5A) + (x << 2)) * 3, through a call to its helper. Guest
 * code. */
    .set noreorder
    .section .text
    .globl ovb
ovb:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   ovb_mix
    nop
    sll   $t0, $v0, 1
    addu  $v0, $v0, $t0
    lw    $ra, 4($sp)
    jr    $ra
    addiu $sp, $sp, 8
ovb_mix:
    xori  $v0, $a0, 0x5A5A
    sll   $t0, $a0, 2
    jr    $ra
    addu  $v0, $v0, $t0
