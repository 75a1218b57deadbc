/* Overlay A, linked at 0x80100000: ova(x) = sum over i < 8 of (x * 7 + i) ^ (i << 4), plus 3 (the addiu at
 * 0x80100018, which "rewrite=F" turns into plus 17). Guest code, layout fixed by hand. */
    .set noreorder
    .set noat
    .section .text
    .globl ova
ova:
    sll   $t0, $a0, 3          /* 00: x * 8 */
    subu  $t0, $t0, $a0        /* 04: x * 7 */
    move  $v0, $zero           /* 08 */
    move  $t1, $zero           /* 0C: i */
    b     1f                   /* 10 */
    nop                        /* 14 */
    addiu $v0, $v0, 3          /* 18: the rewritten word, reached once after the loop */
    jr    $ra                  /* 1C */
    nop                        /* 20 */
1:  addu  $t2, $t0, $t1        /* 24: x * 7 + i */
    sll   $t3, $t1, 4          /* 28 */
    xor   $t2, $t2, $t3        /* 2C */
    addu  $v0, $v0, $t2        /* 30 */
    addiu $t1, $t1, 1          /* 34 */
    slti  $at, $t1, 8          /* 38 */
    bnez  $at, 1b              /* 3C */
    nop                        /* 40 */
    b     ova + 0x18           /* 44 */
    nop                        /* 48 */
