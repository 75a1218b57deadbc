/* Our BIOS kernel's fixed layout in guest RAM and ROM, shared by its C and assembly sources (and read by
 * mkdesc.py through the ELF symbols, never by value). The runtime reads several of these words as the console's
 * kernel defines them: 0x80 the exception vector, 0xA0/0xB0/0xC0 the call vectors, 0x108 the process control block,
 * 0x110/0x114 the thread control blocks and 0x120/0x124 the event control blocks. Guest code only. */
#ifndef TOVRIK_KERNEL_H
#define TOVRIK_KERNEL_H

/* ---- Low RAM (KUSEG offsets) ------------------------------------------------------------------------------------ */
/* 0x00-0x0F are zeroed when a title starts and 0x48 holds the exception sentinel's word: the kernel keeps off both. */
#define K_VEC_EXCEPTION 0x80 /* LUI k0 / ADDIU k0 / JR k0 / NOP to the RAM handler */
#define K_VEC_A0 0xA0
#define K_VEC_B0 0xB0
#define K_VEC_C0 0xC0
#define K_PCB_PTR 0x108 /* address of the process control block; its first word is the current TCB */
#define K_PCB_SIZE 0x10C
#define K_TCB_PTR 0x110 /* the TCB table and its size in bytes */
#define K_TCB_SIZE 0x114
#define K_EVCB_PTR 0x120 /* the event control block table and its size in bytes */
#define K_EVCB_SIZE 0x124
#define K_A0_TABLE 0x200 /* 0xC0 words; the handler calls the word at 0x300 (A0h function 0x40) */
#define K_A0_COUNT 0xC0
#define K_A0_UNRESOLVED 0x40 /* A0h function the handler calls for exceptions it does not handle itself */
#define K_B0_COUNT 0x60
#define K_C0_COUNT 0x20
/* The RAM kernel: one window of the ROM copied byte for byte here and called through KUSEG. */
#define K_WINDOW_START 0x500

/* Stacks below 0x10000, under the kernel data and out of reach of programs (which own 0x10000 and up). */
#define K_EXC_STACK_TOP 0x8000EFF0
#define K_BOOT_STACK_TOP 0x8000FFF0

/* ---- Thread and event control blocks ------------------------------------------------------------------------------ */
#define K_TCB_COUNT 4
#define K_TCB_BYTES 192
#define K_TCB_OPEN 0x4000   /* in use and runnable */
#define K_TCB_CLOSED 0x1000 /* free */
#define K_TCB_REG(n) (8 + 4 * (n)) /* r1..r31; the slot of r0 is never written */
#define K_TCB_EPC 0x88
#define K_TCB_HI 0x8C
#define K_TCB_LO 0x90
#define K_TCB_SR 0x94
#define K_TCB_CAUSE 0x98

#define K_EVCB_COUNT 16
#define K_EVCB_BYTES 28 /* class, status, spec, mode, handler, two spare words */
#define K_EVCB_MAX_BYTES (28 + 0x1C000)
#define K_EV_FREE 0x0000
#define K_EV_DISABLED 0x1000
#define K_EV_ENABLED 0x2000
#define K_EV_READY 0x4000
#define K_EV_MODE_CALL 0x1000 /* DeliverEvent calls the handler */
#define K_EV_MODE_MARK 0x2000 /* DeliverEvent marks the block ready */
#define K_EV_HANDLE 0xF1000000u

/* ---- COP0 -------------------------------------------------------------------------------------------------------- */
#define K_SR_BEV 0x00400000

#ifndef __ASSEMBLER__
#include <stdint.h>

/* RAM kernel entry points (the window, run at their KUSEG link addresses). */
void kernel_init(void);
void kernel_exception(void);
void kernel_a0_dispatch(void);
void kernel_b0_dispatch(void);
void kernel_c0_dispatch(void);
/* Returns 0: every call table slot the kernel does not fill points here. */
uint32_t kernel_unfilled(void);
/* Calls `handler` with no arguments; its return address is the DeliverEvent anchor. */
void kernel_event_callout(uint32_t handler);
extern uint32_t kernel_b0_table[K_B0_COUNT];
extern uint32_t kernel_c0_table[K_C0_COUNT];

/* ROM code (run in place through KSEG1). */
void kernel_reset(void);
uint32_t kernel_boot(void);
uint32_t shell_main(void);

/* A kernel word at a fixed low-RAM offset. */
#define K_WORD(off) (*(volatile uint32_t*)(0x80000000u | (off)))
#endif

#endif /* TOVRIK_KERNEL_H */
