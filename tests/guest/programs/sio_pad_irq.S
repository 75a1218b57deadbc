/* The interrupt handler of sio_pad.exe, copied to 0x80000080 (so it must not depend on where it was linked):
   acknowledges SIO0 in I_STAT and in CTRL bit 4 and counts itself, then returns to EPC. Uses k0 and k1 only. */
#include "guest_results.h"
    .set noreorder
    .set noat
    .text
    .globl sio_pad_handler
    .globl sio_pad_handler_end
sio_pad_handler:
    lui   $k0, 0x1F80
    lw    $k1, 0x1070($k0)
    nop
    andi  $k1, $k1, 0x80
    beq   $k1, $zero, 1f
    nop
    li    $k1, 0xFFFFFF7F
    sw    $k1, 0x1070($k0)          /* I_STAT: acknowledge interrupt 7 only */
    lhu   $k1, 0x104A($k0)
    nop
    ori   $k1, $k1, 0x10
    sh    $k1, 0x104A($k0)          /* CTRL bit 4: the port drops its request */
    li    $k0, GUEST_SIO_IRQ_COUNT
    lw    $k1, 0($k0)
    nop
    addiu $k1, $k1, 1
    sw    $k1, 0($k0)
1:  mfc0  $k0, $14
    nop
    jr    $k0
    rfe
sio_pad_handler_end:
