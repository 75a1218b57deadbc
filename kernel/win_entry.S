/* The RAM kernel's assembly entry points (in the window copied to 0x500 and called through KUSEG): the exception
   handler the vector at 0x80 jumps to and ReturnFromException, the A0h/B0h/C0h call dispatchers the vectors at
   0xA0/0xB0/0xC0 jump to and the stubs of unfilled slots, DeliverEvent's call-out, ChangeThread, and Exec with
   the return path of the program it runs. Reached by guest calls and by the runtime's exception delivery and
   system calls. Guest code.

   Exec's jump into the program and the program's return both leave from and arrive in this window, below 0x10000:
   the runtime dispatches every transfer into or out of that range, so both are seen in every mode. */
#include "kernel.h"
    .set noreorder
    .set noat
    .text

/* ---- Call dispatchers: t1 is the function number, t0 the dispatcher's own address (set by the vector) -------- */
    .globl kernel_a0_dispatch
    .type kernel_a0_dispatch, @function
kernel_a0_dispatch:
    sltiu $t2, $t1, K_A0_COUNT
    beq   $t2, $zero, kernel_unfilled_a0
    sll   $t2, $t1, 2
    lw    $t2, K_A0_TABLE($t2)          /* read at every call: a program may patch the table */
    nop
    jr    $t2
    nop
    .size kernel_a0_dispatch, . - kernel_a0_dispatch

    .globl kernel_b0_dispatch
    .type kernel_b0_dispatch, @function
kernel_b0_dispatch:
    sltiu $t2, $t1, K_B0_COUNT
    beq   $t2, $zero, kernel_unfilled_b0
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
    beq   $t2, $zero, kernel_unfilled_c0
    sll   $t2, $t1, 2
    lui   $t0, %hi(kernel_c0_table)
    addu  $t2, $t2, $t0
    lw    $t2, %lo(kernel_c0_table)($t2)
    nop
    jr    $t2
    nop
    .size kernel_c0_dispatch, . - kernel_c0_dispatch

/* An unfilled slot: the ROM's report (once per number) returns 0 to the caller. */
.macro UNFILLED name, vector
    .globl \name
    .type \name, @function
\name:
    addiu $a0, $zero, \vector
    move  $a1, $t1
    lui   $t2, %hi(kernel_not_implemented)
    addiu $t2, $t2, %lo(kernel_not_implemented)
    jr    $t2
    nop
    .size \name, . - \name
.endm
    UNFILLED kernel_unfilled_a0, 0xA0
    UNFILLED kernel_unfilled_b0, 0xB0
    UNFILLED kernel_unfilled_c0, 0xC0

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
   repoints the process control block: thread switches are the runtime's.
   An interrupt runs the handler chains and the kernel's own device handlers (kernel_interrupt); then a custom exit,
   when one is set, takes over with v0 = 1 (the program returns through ReturnFromException). */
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
    beq   $at, $zero, 4f                /* an interrupt */
    addiu $t0, $at, -0x20
    bne   $t0, $zero, 2f
    nop
    lw    $t0, K_TCB_EPC($k0)           /* SYSCALL resumes after the instruction */
    nop
    addiu $t0, $t0, 4
    b     kernel_return_from_exception
    sw    $t0, K_TCB_EPC($k0)
2:  srl   $a0, $at, 2                   /* any other cause: A0h function 0x40 with the ExcCode */
    lw    $t0, (K_A0_TABLE + 4 * K_A0_UNRESOLVED)($zero)
    nop
    jalr  $t0
    nop
    b     kernel_return_from_exception
    nop
4:  jal   kernel_interrupt
    nop
    lui   $t0, %hi(kernel_custom_exit)
    lw    $t0, %lo(kernel_custom_exit)($t0)
    nop
    beq   $t0, $zero, kernel_return_from_exception
    nop
    lw    $ra, 0($t0)                   /* the exit's jump buffer: ra, sp, fp, s0-s7, gp */
    lw    $sp, 4($t0)
    lw    $fp, 8($t0)
    lw    $s0, 12($t0)
    lw    $s1, 16($t0)
    lw    $s2, 20($t0)
    lw    $s3, 24($t0)
    lw    $s4, 28($t0)
    lw    $s5, 32($t0)
    lw    $s6, 36($t0)
    lw    $s7, 40($t0)
    lw    $gp, 44($t0)
    jr    $ra
    li    $v0, 1
    .size kernel_exception, . - kernel_exception

/* ---- ReturnFromException (B0h 17h), and the handler's own way out: everything back from the current TCB ------- */
    .globl kernel_return_from_exception
    .type kernel_return_from_exception, @function
kernel_return_from_exception:
    lw    $k0, K_PCB_PTR($zero)         /* reloaded: the called code may have taken k0 */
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
    .size kernel_return_from_exception, . - kernel_return_from_exception

/* ---- ChangeThread (B0h 10h): a leaf without stack frame ----------------------------------------------------------
   A target whose status is not 0x4000 returns 0 and nothing switches (the runtime's fallback would resume the caller
   from a TCB that is not current). Otherwise SYSCALL 3 with the target's TCB: the runtime saves the caller with
   these registers (v0 = 1) and resumes it at ra when it is switched back to. */
    .globl kernel_change_thread
    .type kernel_change_thread, @function
kernel_change_thread:
    andi  $t1, $a0, 0xFFFF              /* the slot */
    sll   $t3, $t1, 7
    sll   $t4, $t1, 6
    addu  $t3, $t3, $t4                 /* slot * 192 */
    lw    $t2, K_TCB_SIZE($zero)
    nop
    sltu  $t4, $t3, $t2
    beq   $t4, $zero, 1f
    nop
    lw    $t2, K_TCB_PTR($zero)
    nop
    addu  $a1, $t2, $t3
    lw    $t4, 0($a1)
    li    $t5, K_TCB_OPEN
    bne   $t4, $t5, 1f
    nop
    li    $a0, 3
    li    $v0, 1
    syscall
    jr    $ra
    nop
1:  jr    $ra
    move  $v0, $zero
    .size kernel_change_thread, . - kernel_change_thread

/* ---- Exec (A0h 43h) ------------------------------------------------------------------------------------------------
   a0 the exec header, a1 and a2 the program's a0 and a1. The caller's sp, fp, gp, ra and s0 go into the header;
   the BSS is zeroed; sp is s_addr + s_size when s_addr is non-zero, else the STACK of SYSTEM.CNF; fp = sp; gp from
   the header; SR 0x401. The program returns to kernel_exec_return. Returns 0 without running anything when
   programs are nested too deep or the BSS lies on the kernel. */
    .globl kernel_exec
    .type kernel_exec, @function
kernel_exec:
    lui   $t0, %hi(kernel_exec_depth)
    lw    $t1, %lo(kernel_exec_depth)($t0)
    nop
    sltiu $t2, $t1, K_EXEC_NEST
    beq   $t2, $zero, 9f
    nop
    lw    $t4, 0x18($a0)                /* BSS start and size */
    lw    $t5, 0x1C($a0)
    lui   $t6, 0x1FFF
    ori   $t6, $t6, 0xFFFF
    and   $t6, $t4, $t6
    srl   $t6, $t6, 16                  /* below K_PROGRAM_FLOOR (0x10000): the kernel's */
    sltiu $t6, $t6, 1
    beq   $t5, $zero, 1f
    nop
    bne   $t6, $zero, 9f
    nop
1:  sw    $sp, 0x28($a0)
    sw    $fp, 0x2C($a0)
    sw    $gp, 0x30($a0)
    sw    $ra, 0x34($a0)
    sw    $s0, 0x38($a0)
    sll   $t2, $t1, 2
    lui   $t3, %hi(kernel_exec_stack)
    addu  $t3, $t3, $t2
    sw    $a0, %lo(kernel_exec_stack)($t3)
    addiu $t1, $t1, 1
    sw    $t1, %lo(kernel_exec_depth)($t0)
    beq   $t5, $zero, 3f
    addu  $t5, $t4, $t5
2:  sb    $zero, 0($t4)
    addiu $t4, $t4, 1
    bne   $t4, $t5, 2b
    nop
3:  lw    $t0, 0x20($a0)
    lw    $t1, 0x24($a0)
    bne   $t0, $zero, 4f
    addu  $sp, $t0, $t1
    lui   $t0, %hi(kernel_default_stack)
    lw    $sp, %lo(kernel_default_stack)($t0)
    nop
4:  move  $fp, $sp
    lw    $gp, 0x04($a0)
    lw    $t9, 0x00($a0)
    move  $a0, $a1
    move  $a1, $a2
    lui   $ra, %hi(kernel_exec_return)
    addiu $ra, $ra, %lo(kernel_exec_return)
    li    $t0, K_SR_PROGRAM
    mtc0  $t0, $12
    nop
    jr    $t9
    nop
9:  jr    $ra
    move  $v0, $zero
    .size kernel_exec, . - kernel_exec

/* The program's return: Exec returns 1 to its caller with the program's v0 in v1 (and in kernel_exec_result). With
   no program to return from (exit without Exec) the run ends: a jump to 0 is the end of guest control. */
    .globl kernel_exec_return
    .type kernel_exec_return, @function
kernel_exec_return:
    move  $v1, $v0
    lui   $t0, %hi(kernel_exec_result)
    sw    $v0, %lo(kernel_exec_result)($t0)
    lui   $t0, %hi(kernel_exec_depth)
    lw    $t1, %lo(kernel_exec_depth)($t0)
    nop
    beq   $t1, $zero, 9f
    addiu $t1, $t1, -1
    sw    $t1, %lo(kernel_exec_depth)($t0)
    sll   $t2, $t1, 2
    lui   $t3, %hi(kernel_exec_stack)
    addu  $t3, $t3, $t2
    lw    $a0, %lo(kernel_exec_stack)($t3)
    nop
    lw    $sp, 0x28($a0)
    lw    $fp, 0x2C($a0)
    lw    $gp, 0x30($a0)
    lw    $ra, 0x34($a0)
    lw    $s0, 0x38($a0)
    jr    $ra
    li    $v0, 1
9:  jr    $zero
    move  $v0, $v1
    .size kernel_exec_return, . - kernel_exec_return

/* exit (A0h 06h and 3Ah, B0h 38h): the running program returns with its code. */
    .globl kernel_exit
    .type kernel_exit, @function
kernel_exit:
    b     kernel_exec_return
    move  $v0, $a0
    .size kernel_exit, . - kernel_exit
