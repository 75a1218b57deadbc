/* mdec_frame.exe's interrupt handler, copied to 0x80000080 by the program (so it must not depend on where it was
   linked): acknowledges the DMA flags and IRQ 3, counts itself, and returns to the interrupted instruction. */
#include "mdec_frame.h"
    .set noreorder
    .set noat
    .text
    .globl mdec_irq_handler
    .globl mdec_irq_handler_end
mdec_irq_handler:
    lui   $k1, 0x1F80
    lw    $k0, 0x10F4($k1)          /* DICR: writing its flags back as read acknowledges them */
    nop
    sw    $k0, 0x10F4($k1)
    addiu $k0, $zero, -9            /* I_STAT: acknowledge IRQ 3 only */
    sw    $k0, 0x1070($k1)
    li    $k1, MDEC_FRAME_IRQS
    lw    $k0, 0($k1)
    nop
    addiu $k0, $k0, 1
    sw    $k0, 0($k1)
    mfc0  $k0, $14
    nop
    jr    $k0
    rfe
mdec_irq_handler_end:
