/* The RAM kernel's assembly entry points (in the window copied to 0x500 and called through KUSEG): the exception
   handler the vector at 0x80 jumps to, the A0h/B0h/C0h call dispatchers the vectors at 0xA0/0xB0/0xC0 jump to, the
   return-0 function of every unfilled call slot and DeliverEvent's call-out. Reached by guest calls and by the
   runtime's exception delivery and system calls. Guest code. */
#include "kernel.h"
    .set noreorder
    .set noat
    .text

/* ---- Call dispatchers: t1 is the function number, t0 the dispatcher's own address (set by the vector) -------- */
    .globl kernel_a0_dispatch
    .type kernel_a0_dispatch, @function
kernel_a0_dispatch:
    sltiu $t2, $t1, K_A0_COUNT
    beq   $t2, $zero, kernel_unfilled
    sll   $t2, $t1, 2
    lw    $t2, K_A0_TABLE($t2)
    nop
    jr    $t2
    nop
    .size kernel_a0_dispatch, . - kernel_a0_dispatch

    .globl kernel_b0_dispatch
    .type kernel_b0_dispatch, @function
kernel_b0_dispatch:
    sltiu $t2, $t1, K_B0_COUNT
    beq   $t2, $zero, kernel_unfilled
    sll   $t2, $t1, 2
    lui   $t0, %hi(kernel_b0_table)
    addu  $t2, $t2, $t0
    lw    $t2, %lo(kernel_b0_table)($t2)
    nop
    jr    $t2
    nop
    .size kernel_b0_dispatch, . - kernel_b0_dispatch

    .globl kernel_c0_dispatch
    .type kernel_c0_dispatch, @function
kernel_c0_dispatch:
    sltiu $t2, $t1, K_C0_COUNT
    beq   $t2, $zero, kernel_unfilled
    sll   $t2, $t1, 2
    lui   $t0, %hi(kernel_c0_table)
    addu  $t2, $t2, $t0
    lw    $t2, %lo(kernel_c0_table)($t2)
    nop
    jr    $t2
    nop
    .size kernel_c0_dispatch, . - kernel_c0_dispatch

    .globl kernel_unfilled
    .type kernel_unfilled, @function
kernel_unfilled:
    jr    $ra
    move  $v0, $zero
    .size kernel_unfilled, . - kernel_unfilled

/* ---- DeliverEvent's call-out: the handler returns to the instruction after the JALR (the image's anchor) ------ */
    .globl kernel_event_callout
    .type kernel_event_callout, @function
kernel_event_callout:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jalr  $a0
    nop
    lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
    .size kernel_event_callout, . - kernel_event_callout

/* ---- Exception handler --------------------------------------------------------------------------------------------
   The interrupted context goes into the current thread's TCB (r1-r31 but k0, EPC, HI, LO, SR as the handler sees it
   and Cause) and comes back from there: k0 = the saved EPC, JR k0 with RFE in its delay slot. EPC may be the
   runtime's sentinel 0x80000048, which returns through the runtime like any other address. The handler never
   repoints the process control block: thread switches are the runtime's. */
    .globl kernel_exception
    .type kernel_exception, @function
kernel_exception:
    lw    $k0, K_PCB_PTR($zero)
    nop
    lw    $k0, 0($k0)
    nop
    .irp r, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,27,28,29,30,31
    sw    $\r, (8 + 4 * \r)($k0)
    .endr
    mfhi  $at
    sw    $at, K_TCB_HI($k0)
    mflo  $at
    sw    $at, K_TCB_LO($k0)
    mfc0  $at, $14
    nop
    sw    $at, K_TCB_EPC($k0)
    mfc0  $at, $12
    nop
    sw    $at, K_TCB_SR($k0)
    mfc0  $at, $13
    nop
    sw    $at, K_TCB_CAUSE($k0)
    li    $sp, K_EXC_STACK_TOP
    andi  $at, $at, 0x7C                /* ExcCode << 2 */
    beq   $at, $zero, 3f                /* an interrupt: nothing acknowledges it in this kernel yet */
    addiu $t0, $at, -0x20
    bne   $t0, $zero, 2f
    nop
    lw    $t0, K_TCB_EPC($k0)           /* SYSCALL resumes after the instruction */
    nop
    addiu $t0, $t0, 4
    b     3f
    sw    $t0, K_TCB_EPC($k0)
2:  srl   $a0, $at, 2                   /* any other cause: A0h function 0x40 with the ExcCode */
    lw    $t0, (K_A0_TABLE + 4 * K_A0_UNRESOLVED)($zero)
    nop
    jalr  $t0
    nop
3:  lw    $k0, K_PCB_PTR($zero)         /* reloaded: the called code may have taken k0 */
    nop
    lw    $k0, 0($k0)
    nop
    lw    $at, K_TCB_HI($k0)
    nop
    mthi  $at
    lw    $at, K_TCB_LO($k0)
    nop
    mtlo  $at
    .irp r, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,27,28,29,30,31
    lw    $\r, (8 + 4 * \r)($k0)
    .endr
    lw    $k0, K_TCB_EPC($k0)
    nop
    jr    $k0
    rfe
    .size kernel_exception, . - kernel_exception
