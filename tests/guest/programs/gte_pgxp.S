/* Guest test program: one function (entry _start, a0 = data area, returns through ra) that sets up the GTE
   with CTC2, loads three vertices with LWC2, runs RTPT, NCLIP, AVSZ3 and MVMVA, stores results with SWC2, SW
   and MFC2/CFC2, then takes the projected SXY2 apart and rebuilds it with LW, LH, SLL, ANDI, OR and ADDIU.
   The tests run it interpreted and generated and compare registers, memory and precise-geometry shadows.
   Data area (GUEST_GTE_DATA): 0x00-0x14 the vertices (VXY, VZ pairs); results from 0x40 on. */
#include "guest_results.h"
    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    li    $t1, 0x1000           /* identity rotation, no X/Y translation */
    ctc2  $t1, $0
    ctc2  $zero, $1
    ctc2  $t1, $2
    ctc2  $zero, $3
    ctc2  $t1, $4
    ctc2  $zero, $5
    ctc2  $zero, $6
    li    $t1, 0x100            /* TRZ and H */
    ctc2  $t1, $7
    ctc2  $t1, $26
    li    $t1, 0x8000           /* OFX 0.5, OFY 0.25 in 16.16 */
    ctc2  $t1, $24
    li    $t1, 0x4000
    ctc2  $t1, $25
    li    $t1, 0x155            /* ZSF3 */
    ctc2  $t1, $29
    lwc2  $0, 0x00($a0)
    lwc2  $1, 0x04($a0)
    lwc2  $2, 0x08($a0)
    lwc2  $3, 0x0C($a0)
    lwc2  $4, 0x10($a0)
    lwc2  $5, 0x14($a0)
    nop
    c2    0x80030               /* RTPT, sf */
    swc2  $12, 0x40($a0)
    swc2  $13, 0x44($a0)
    swc2  $14, 0x48($a0)
    c2    0x6                   /* NCLIP */
    mfc2  $t2, $24
    sw    $t2, 0x4C($a0)
    c2    0x2D                  /* AVSZ3 */
    mfc2  $t2, $7
    sw    $t2, 0x50($a0)
    c2    0x88012               /* MVMVA sf, rotation * V1 + TR */
    mfc2  $t2, $25
    sw    $t2, 0x54($a0)
    cfc2  $t2, $31
    sw    $t2, 0x58($a0)
    lw    $t3, 0x48($a0)        /* SXY2 word and its halves */
    lh    $t4, 0x4A($a0)
    lh    $t5, 0x48($a0)
    sll   $t4, $t4, 16
    andi  $t5, $t5, 0xFFFF
    or    $t6, $t4, $t5
    sw    $t6, 0x60($a0)
    addiu $t7, $t3, 0x10
    sw    $t7, 0x64($a0)
    sw    $t3, 0x68($a0)
    mfc2  $v0, $9
    mfc2  $v1, $19
    bne   $zero, $zero, _start  /* never taken: makes the body a loop, which generated code runs two ways */
    nop
    jr    $ra
    nop
