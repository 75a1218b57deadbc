/* The vertical-blank wait, first after the entry at a place of its own (the demo's game.toml names its loop for
 * idle skip, and the link asserts the address): it polls the count the root counter 3 event's handler keeps and
 * counts a poll budget down in RAM, as a title's VSync with a timeout does; the count on return. Guest code. */
    .set noreorder
    .set noat
    .section .text.fixed, "ax"
    .globl demo_vsync_wait
    .ent demo_vsync_wait
demo_vsync_wait:
    lui   $t0, %hi(g_demo_vblanks)      /* 00 */
    lui   $t1, %hi(s_vsync_budget)      /* 04 */
    lui   $t2, 0x0010                   /* 08: 0x100000 polls, over a second of them */
    sw    $t2, %lo(s_vsync_budget)($t1) /* 0C */
1:  lw    $v0, %lo(g_demo_vblanks)($t0) /* 10: the loop the idle skip knows */
    lw    $t2, %lo(s_vsync_budget)($t1) /* 14 */
    bne   $v0, $a0, 2f                  /* 18 */
    addiu $t2, $t2, -1                  /* 1C */
    sw    $t2, %lo(s_vsync_budget)($t1) /* 20 */
    bnez  $t2, 1b                       /* 24 */
    nop                                 /* 28 */
2:  jr    $ra                           /* 2C */
    nop                                 /* 30 */
    .end demo_vsync_wait

    .section .bss
    .align 2
s_vsync_budget:
    .space 4
