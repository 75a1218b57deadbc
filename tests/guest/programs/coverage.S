/* Guest test program: every R3000A instruction the interpreter implements except SYSCALL and BREAK (those need the
   guest kernel), each with operands that reach its corner cases. Every result goes to a stream of words from
   GUEST_COV_STREAM on, which a generated and an interpreted run must leave identical; the results whose values a
   test states by hand (division corner cases, shift masks, unaligned merges) also go to fixed slots
   (guest_results.h). Loaded values are never used by the next instruction, so no load delay is observable. */
#include "guest_results.h"
    .set noreorder
    .set noat

#define OUT(r) sw r, 0($s0); addiu $s0, $s0, 4
#define SLOT(r, off) sw r, (off)($s1)

    .section .text.start, "ax"
    .globl _start
_start:
    move  $s7, $ra
    li    $sp, GUEST_STACK_TOP
    li    $s0, GUEST_COV_STREAM
    li    $s1, GUEST_RESULT_BASE

/* ---- register ALU --------------------------------------------------------------------------------------------- */
#define ALU2(x, y) \
    addu $t0, x, y; OUT($t0); add $t0, x, y; OUT($t0); subu $t0, x, y; OUT($t0); sub $t0, x, y; OUT($t0); \
    and $t0, x, y; OUT($t0); or $t0, x, y; OUT($t0); xor $t0, x, y; OUT($t0); nor $t0, x, y; OUT($t0); \
    slt $t0, x, y; OUT($t0); sltu $t0, x, y; OUT($t0)
    li    $a0, 0x7FFFFFFF
    li    $a1, 1
    li    $a2, 0x80000000
    li    $a3, 0xFFFFFFFF
    li    $t6, 0x12345678
    li    $t7, 0x0000FFFF
    ALU2($a0, $a1)
    ALU2($a2, $a3)
    ALU2($t6, $t7)
    ALU2($a3, $a0)
    ALU2($t6, $t6)
    add   $t0, $a0, $a1             /* wraps in title code: 0x80000000 */
    SLOT($t0, 0x24)
    addu  $zero, $a0, $a1           /* r0 is never written */
    OUT($zero)

/* ---- immediates and LUI --------------------------------------------------------------------------------------- */
#define IMM(x) \
    addiu $t0, x, 0x7FFF; OUT($t0); addiu $t0, x, -0x8000; OUT($t0); addi $t0, x, -1; OUT($t0); \
    slti $t0, x, -1; OUT($t0); slti $t0, x, 0x100; OUT($t0); sltiu $t0, x, -1; OUT($t0); sltiu $t0, x, 0x100; \
    OUT($t0); andi $t0, x, 0xF0F0; OUT($t0); ori $t0, x, 0x8001; OUT($t0); xori $t0, x, 0xFFFF; OUT($t0)
    IMM($a0)
    IMM($a2)
    IMM($t6)
    IMM($zero)
    lui   $t0, 0xFFFF
    OUT($t0)
    lui   $t0, 0x0001
    OUT($t0)

/* ---- shifts --------------------------------------------------------------------------------------------------- */
#define SHI(x) \
    sll $t0, x, 0; OUT($t0); sll $t0, x, 1; OUT($t0); sll $t0, x, 31; OUT($t0); srl $t0, x, 1; OUT($t0); \
    srl $t0, x, 31; OUT($t0); sra $t0, x, 1; OUT($t0); sra $t0, x, 31; OUT($t0)
#define SHV(x, s) \
    sllv $t0, x, s; OUT($t0); srlv $t0, x, s; OUT($t0); srav $t0, x, s; OUT($t0)
    SHI($a2)
    SHI($t6)
    li    $t1, 33                   /* shift amounts are masked to 5 bits */
    SHV($a2, $t1)
    sllv  $t0, $t6, $t1
    SLOT($t0, 0x28)
    li    $t1, 0xFFFFFFFF
    SHV($a2, $t1)
    srav  $t0, $a2, $t1
    SLOT($t0, 0x2C)
    li    $t1, 32
    SHV($t6, $t1)
    SHV($t6, $zero)

/* ---- loads and stores ----------------------------------------------------------------------------------------- */
    li    $s2, GUEST_COV_SCRATCH
    li    $t0, 0x44332211
    sw    $t0, 0($s2)
    li    $t0, 0x88776655
    sw    $t0, 4($s2)
    li    $t0, 0x807F01FF
    sw    $t0, 8($s2)
#define LD(op, off) op $t0, off($s2); nop; OUT($t0)
    LD(lb, 0)
    LD(lb, 3)
    LD(lb, 8)
    LD(lb, 11)
    LD(lbu, 8)
    LD(lbu, 11)
    LD(lh, 8)
    LD(lh, 10)
    LD(lhu, 8)
    LD(lhu, 10)
    LD(lw, 4)
    addiu $t2, $s2, 12
    lw    $t0, -4($t2)              /* negative offset */
    nop
    OUT($t0)
    li    $t3, 0xAABBCCDD
#define LWLR(op, off) move $t0, $t3; op $t0, off($s2); nop; OUT($t0)
    LWLR(lwl, 0)
    LWLR(lwl, 1)
    LWLR(lwl, 2)
    LWLR(lwl, 3)
    LWLR(lwr, 0)
    LWLR(lwr, 1)
    LWLR(lwr, 2)
    LWLR(lwr, 3)
    move  $t0, $t3
    lwr   $t0, 1($s2)
    nop
    SLOT($t0, 0x30)                 /* 0xAA443322 */
    lwr   $t4, 4($s2)               /* the usual unaligned pair: lwr then lwl of the same word */
    lwl   $t4, 7($s2)
    nop
    OUT($t4)
    lwr   $t4, 1($s2)
    lwl   $t4, 4($s2)
    nop
    OUT($t4)
    li    $t5, 0x11223344
#define SWLR(op, off) sw $t5, 16($s2); op $t3, (16 + off)($s2); lw $t0, 16($s2); nop; OUT($t0)
    SWLR(swl, 0)
    SWLR(swl, 1)
    SWLR(swl, 2)
    SWLR(swl, 3)
    SWLR(swr, 0)
    SWLR(swr, 1)
    SWLR(swr, 2)
    SWLR(swr, 3)
    sw    $t5, 16($s2)
    swl   $t3, 18($s2)
    lw    $t0, 16($s2)
    nop
    SLOT($t0, 0x34)                 /* 0x11AABBCC */
    sb    $t3, 24($s2)
    sb    $t3, 27($s2)
    sh    $t3, 28($s2)
    sh    $t6, 30($s2)
    lw    $t0, 24($s2)
    nop
    OUT($t0)
    lw    $t0, 28($s2)
    nop
    OUT($t0)

/* ---- multiply and divide -------------------------------------------------------------------------------------- */
#define HL mfhi $t0; mflo $t1; OUT($t0); OUT($t1); nop; nop
#define MD(x, y) mult x, y; HL; multu x, y; HL; div $zero, x, y; HL; divu $zero, x, y; HL
    li    $t8, -5
    li    $t9, 7
    MD($t8, $t9)
    MD($t9, $t8)
    MD($a2, $a3)
    MD($a3, $a3)
    MD($t6, $t7)
    MD($a0, $a0)
    div   $zero, $t8, $zero          /* negative dividend by zero: lo = 1, hi = dividend */
    mflo  $t0
    mfhi  $t1
    SLOT($t0, 0x00)
    SLOT($t1, 0x04)
    div   $zero, $t9, $zero          /* non-negative dividend by zero: lo = -1 */
    mflo  $t0
    mfhi  $t1
    SLOT($t0, 0x08)
    SLOT($t1, 0x0C)
    divu  $zero, $t9, $zero
    mflo  $t0
    mfhi  $t1
    SLOT($t0, 0x10)
    SLOT($t1, 0x14)
    div   $zero, $a2, $a3            /* INT_MIN / -1: lo = INT_MIN, hi = 0 */
    mflo  $t0
    mfhi  $t1
    SLOT($t0, 0x18)
    SLOT($t1, 0x1C)
    multu $a3, $a3
    mfhi  $t0
    SLOT($t0, 0x20)                 /* 0xFFFFFFFE */
    mthi  $t6
    mtlo  $t7
    HL

/* ---- branches: each taken branch skips one bit of t9; every delay slot counts in t8 ------------------------------ */
    move  $t9, $zero
    move  $t8, $zero
#define BR2(op, x, y, bit) op x, y, 1f; addiu $t8, $t8, 1; ori $t9, $t9, bit; 1:
#define BR1(op, x, bit) op x, 1f; addiu $t8, $t8, 1; ori $t9, $t9, bit; 1:
    BR2(beq, $a0, $a0, 0x0001)
    BR2(beq, $a0, $a1, 0x0002)
    BR2(bne, $a0, $a1, 0x0004)
    BR2(bne, $a0, $a0, 0x0008)
    BR1(blez, $a2, 0x0010)
    BR1(blez, $zero, 0x0020)
    BR1(blez, $a1, 0x0040)
    BR1(bgtz, $a1, 0x0080)
    BR1(bgtz, $zero, 0x0100)
    BR1(bltz, $a3, 0x0200)
    BR1(bltz, $zero, 0x0400)
    BR1(bgez, $zero, 0x0800)
    BR1(bgez, $a2, 0x1000)
    OUT($t9)
    OUT($t8)
    SLOT($t9, 0x38)
    SLOT($t8, 0x40)
    la    $t1, 2f
    bltzal $a1, 3f                  /* not taken: still links */
    nop
2:  subu  $t0, $ra, $t1
    OUT($t0)
    bgezal $a3, 3f                  /* not taken */
    nop
    bgezal $a1, 4f                  /* taken */
    addiu $t8, $t8, 1
3:  ori   $t9, $t9, 0x8000          /* skipped */
4:  la    $t1, 3b
    subu  $t0, $ra, $t1
    OUT($t0)
    bltzal $a2, 5f                  /* taken */
    nop
    ori   $t9, $t9, 0x4000
5:  OUT($t9)
    OUT($t8)

/* ---- jumps, calls and returns ------------------------------------------------------------------------------------ */
    jal   cov_sub                   /* returns a0 * 3 + 1 in v0 */
    li    $a0, 0x101
    OUT($v0)
    la    $t4, cov_sub_t5
    jalr  $t5, $t4                  /* link into t5 */
    li    $a0, 7
    OUT($v0)
    j     6f
    addiu $v0, $v0, 1
    ori   $v0, $v0, 0x8000
6:  OUT($v0)
    la    $t4, 7f
    jr    $t4
    addiu $v0, $v0, 1
    ori   $v0, $v0, 0x4000
7:  OUT($v0)
    la    $t4, cov_leaf
    jalr  $t4                       /* rd = ra */
    move  $a0, $v0
    OUT($v0)

/* ---- transfers into other functions: falling into one, a tail jump out of this one -------------------------- */
    jal   cov_fall                  /* runs on into cov_fall2: v0 = a0 + 1 + 2 */
    li    $a0, 0x40
    SLOT($v0, 0x44)
    jal   cov_fall2
    li    $v0, 0x50
    OUT($v0)
    la    $ra, 9f
    bne   $zero, $zero, 9f          /* never taken: makes 9f a block, where cov_tail returns */
    nop
    j     cov_tail                  /* v0 ^= 0x1234 */
    nop
9:  SLOT($v0, 0x48)

/* ---- coprocessor 0 -------------------------------------------------------------------------------------------- */
    li    $t0, 0x12345678
    mtc0  $t0, $14
    nop
    mfc0  $t1, $14
    nop
    OUT($t1)
    li    $t0, 0xFFFFFFFF
    mtc0  $t0, $13                  /* Cause: only the software-interrupt bits 8-9 are written */
    nop
    mfc0  $t1, $13
    nop
    OUT($t1)
    mtc0  $zero, $13
    nop
    rfe                             /* SR 0 stays 0 */
    mfc0  $t1, $12
    nop
    OUT($t1)
    .word 0x00000001                /* an undefined SPECIAL function runs as a no-op */

/* ---- coprocessor 2 -------------------------------------------------------------------------------------------- */
    li    $t0, 0x00100020
    mtc2  $t0, $12                  /* SXY0 */
    li    $t0, 0x00300005
    mtc2  $t0, $13                  /* SXY1 */
    li    $t0, 0x00080040
    mtc2  $t0, $14                  /* SXY2 */
    nop
    .word 0x4A000006                /* NCLIP */
    nop
    nop
    mfc2  $t1, $24                  /* MAC0 */
    nop
    OUT($t1)
    li    $t0, 0x7FFF8000
    ctc2  $t0, $0                   /* RT11RT12 */
    nop
    cfc2  $t1, $0
    nop
    OUT($t1)
    li    $t0, 0x0123FEDC
    sw    $t0, 32($s2)
    lwc2  $9, 32($s2)               /* IR1 */
    nop
    mfc2  $t1, $9
    nop
    OUT($t1)
    swc2  $13, 36($s2)
    lw    $t1, 36($s2)
    nop
    OUT($t1)
    li    $t0, 0x00000ABC
    mtc2  $t0, $9
    mtc2  $t0, $10
    mtc2  $t0, $11
    nop
    .word 0x4AA00428                /* SQR sf=1 */
    nop
    nop
    mfc2  $t1, $25                  /* MAC1 */
    nop
    OUT($t1)
    cfc2  $t1, $31                  /* FLAG */
    nop
    OUT($t1)

/* ---- done ----------------------------------------------------------------------------------------------------- */
    li    $t0, GUEST_DONE_MAGIC
    SLOT($t0, 0x3C)
    beq   $s7, $zero, 8f
    nop
    jr    $s7
    nop
8:  b     8b
    nop

cov_sub:
    sll   $v0, $a0, 1
    addu  $v0, $v0, $a0
    jr    $ra
    addiu $v0, $v0, 1

cov_sub_t5:
    jr    $t5
    addiu $v0, $a0, 3

cov_fall:
    addiu $v0, $a0, 1
cov_fall2:
    jr    $ra
    addiu $v0, $v0, 2

cov_leaf:
    jr    $ra
    xori  $v0, $a0, 0x5A5A

cov_tail:
    jr    $ra
    xori  $v0, $v0, 0x1234
