/* The demo's entry: the kernel's Exec has loaded the image, zeroed its BSS and set the stack; main runs and its
   result goes back to Exec, which ends the boot with it. Guest code. */
    .set noreorder
    .section .text.start, "ax"
    .globl _start
_start:
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   main
    nop
    lw    $ra, 20($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 24
