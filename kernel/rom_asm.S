/* The kernel's assembly functions that run in place from the ROM: setjmp and longjmp (A0h 13h, 14h) and FlushCache
   (A0h 44h). Called through the A0h vector. Guest code. */
#include "kernel.h"
    .set noreorder
    .set noat
    .text

/* setjmp(buf): ra, sp, fp, s0-s7 and gp into the 12 words of buf; returns 0. */
    .globl k_setjmp
    .type k_setjmp, @function
k_setjmp:
    sw    $ra, 0($a0)
    sw    $sp, 4($a0)
    sw    $fp, 8($a0)
    sw    $s0, 12($a0)
    sw    $s1, 16($a0)
    sw    $s2, 20($a0)
    sw    $s3, 24($a0)
    sw    $s4, 28($a0)
    sw    $s5, 32($a0)
    sw    $s6, 36($a0)
    sw    $s7, 40($a0)
    sw    $gp, 44($a0)
    jr    $ra
    move  $v0, $zero
    .size k_setjmp, . - k_setjmp

/* longjmp(buf, value): back where setjmp(buf) returned, which now returns value (as given, 0 included). */
    .globl k_longjmp
    .type k_longjmp, @function
k_longjmp:
    lw    $ra, 0($a0)
    lw    $sp, 4($a0)
    lw    $fp, 8($a0)
    lw    $s0, 12($a0)
    lw    $s1, 16($a0)
    lw    $s2, 20($a0)
    lw    $s3, 24($a0)
    lw    $s4, 28($a0)
    lw    $s5, 32($a0)
    lw    $s6, 36($a0)
    lw    $s7, 40($a0)
    lw    $gp, 44($a0)
    jr    $ra
    move  $v0, $a1
    .size k_longjmp, . - k_longjmp

/* FlushCache: every line of the 4 KiB instruction cache invalidated, the console's way: interrupts off, the cache
   control register in tag-test mode, SR's cache isolation (bit 16) on, a zero stored at each line's address (an
   isolated store reaches only the cache), then everything as it was. Between the two SR writes the function makes
   no other memory access. Whether compiled code went stale with the RAM it was made from is the code tracking's
   business, not the cache's. */
    .globl kernel_flush_cache
    .type kernel_flush_cache, @function
kernel_flush_cache:
    mfc0  $t0, $12
    nop
    li    $t1, 0xFFFE0130
    lw    $t2, 0($t1)                   /* cache control, restored afterwards */
    li    $t3, 0xFFFFFFFE
    and   $t4, $t0, $t3                 /* interrupts off */
    mtc0  $t4, $12
    nop
    li    $t3, 0x804                    /* tag test, instruction cache on */
    sw    $t3, 0($t1)
    lui   $t5, 0x0001                   /* SR bit 16: isolate the cache */
    or    $t5, $t4, $t5
    mtc0  $t5, $12
    nop
    move  $t6, $zero
    li    $t7, 0x1000
1:  sw    $zero, 0($t6)
    addiu $t6, $t6, 16
    bne   $t6, $t7, 1b
    nop
    mtc0  $t4, $12
    nop
    sw    $t2, 0($t1)
    mtc0  $t0, $12
    nop
    jr    $ra
    move  $v0, $zero
    .size kernel_flush_cache, . - kernel_flush_cache
