/* The screen test of the drones, at a place of its own (the demo's game.toml names its two instructions as cull
 * sites for the widescreen engine, and the link asserts the address): 1 when a 16-pixel sprite at x shows at
 * least one column of the 320-pixel screen, as one unsigned compare of x + 16 against 320 + 16. Guest code. */
    .set noreorder
    .set noat
    .section .text.fixed.cull, "ax"
    .globl demo_on_screen_x
    .ent demo_on_screen_x
demo_on_screen_x:
    addiu $t0, $a0, 16           /* 00: the bias, raised by the margin in wide screen */
    jr    $ra                    /* 04 */
    sltiu $v0, $t0, 336          /* 08: the range, widened by twice the margin */
    .end demo_on_screen_x
