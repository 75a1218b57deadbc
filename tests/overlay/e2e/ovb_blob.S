/* Overlay B's bytes inside the program, copied into place at start-up. */
    .section .rodata
    .balign 4
    .globl e2e_ovb_start, e2e_ovb_end
e2e_ovb_start:
    .incbin "e2e_ovb.bin"
e2e_ovb_end:
