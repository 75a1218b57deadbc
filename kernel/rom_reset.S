/* The ROM's two fixed entry points, run in place through KSEG1: the reset vector at 0xBFC00000, which sets up the
   kernel and runs the boot, and the exception function at 0xBFC00180, which takes the exceptions raised while SR
   keeps BEV set (before the RAM kernel's vector exists). Reached by the runtime's scheduler (reset) and its
   exception paths (BEV). Guest code. */
#include "kernel.h"
    .set noreorder
    .set noat

    .section .text.reset, "ax", @progbits
    .globl kernel_reset_vector
    .type kernel_reset_vector, @function
kernel_reset_vector:
    lui   $t0, %hi(K_SR_BEV)            /* BEV only: interrupts off until a program turns them on */
    mtc0  $t0, $12
    nop
    mtc0  $zero, $13
    nop
    li    $sp, K_BOOT_STACK_TOP
    jal   kernel_reset
    nop
    jal   kernel_boot
    nop
    /* The boot ran its program (or could not): a jump to 0 is the end of guest control, with the program's v0. */
    jr    $zero
    nop
    .size kernel_reset_vector, . - kernel_reset_vector

    .section .text.bev, "ax", @progbits
    .globl kernel_bev_exception
    .type kernel_bev_exception, @function
kernel_bev_exception:
    mfc0  $k0, $13
    nop
    andi  $k0, $k0, 0x7C
    beq   $k0, $zero, 1f                /* an interrupt resumes where it struck */
    addiu $k0, $k0, -0x20
    bne   $k0, $zero, 2f                /* not a SYSCALL either: nothing can handle it this early */
    nop
    mfc0  $k0, $14                      /* SYSCALL resumes after the instruction */
    nop
    addiu $k0, $k0, 4
    jr    $k0
    rfe
1:  mfc0  $k0, $14
    nop
    jr    $k0
    rfe
2:  break 0x180
    b     2b
    nop
    .size kernel_bev_exception, . - kernel_bev_exception
