/* Our BIOS kernel's fixed layout in guest RAM and ROM, its shared state and the functions its sources call across
 * files, for its C and assembly sources (mkdesc.py reads the ELF symbols, never these values). The runtime reads
 * several of these words as the console's kernel defines them: 0x80 the exception vector, 0xA0/0xB0/0xC0 the call
 * vectors, 0x108 the process control block, 0x110/0x114 the thread control blocks and 0x120/0x124 the event control
 * blocks. Guest code only.
 *
 * Code named rom_* runs in place from the ROM (KSEG1), code named win_* from the RAM window at 0x500 (KUSEG); a
 * JAL stays inside its 256 MiB segment, so every call from one to the other goes through a register: such
 * functions are declared KFAR here. */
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
#define K_ARGS 0x180    /* a program's argument string */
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
/* Programs load at or above this physical address: below it lies the kernel. */
#define K_PROGRAM_FLOOR 0x10000

/* ---- Thread and event control blocks ------------------------------------------------------------------------------ */
#define K_TCB_DEFAULT 4
#define K_TCB_BYTES 192
#define K_TCB_OPEN 0x4000   /* in use and runnable */
#define K_TCB_CLOSED 0x1000 /* free */
#define K_TCB_REG(n) (8 + 4 * (n)) /* r1..r31; the slot of r0 is never written */
#define K_TCB_EPC 0x88
#define K_TCB_HI 0x8C
#define K_TCB_LO 0x90
#define K_TCB_SR 0x94
#define K_TCB_CAUSE 0x98
#define K_TCB_SR_START 0x404 /* 0x401 with the enable stack pushed, as the return from a TCB pops it */

#define K_EVCB_DEFAULT 16
#define K_EVCB_BYTES 28 /* class, status, spec, mode, handler, two spare words */
#define K_EVCB_MAX_BYTES (28 + 0x1C000)
#define K_EV_FREE 0x0000
#define K_EV_DISABLED 0x1000
#define K_EV_ENABLED 0x2000
#define K_EV_READY 0x4000
#define K_EV_MODE_CALL 0x1000 /* DeliverEvent calls the handler */
#define K_EV_MODE_MARK 0x2000 /* DeliverEvent marks the block ready */
#define K_EV_HANDLE 0xF1000000u

/* Both tables live in one pool of kernel memory, rebuilt when SYSTEM.CNF asks for other counts. */
#define K_TABLE_POOL_BYTES 0x3000

#define K_DEFAULT_STACK 0x801FFFF0u
#define K_EXEC_NEST 4 /* programs Exec may run one inside another */

/* ---- COP0 -------------------------------------------------------------------------------------------------------- */
#define K_SR_BEV 0x00400000
#define K_SR_ISC 0x00010000
#define K_SR_PROGRAM 0x401 /* a program starts with interrupts on and the hardware line unmasked */

#ifndef __ASSEMBLER__
#include <stdarg.h>
#include <stdint.h>

#include "include/kabi.h"

#define KFAR __attribute__((long_call))

/* A kernel word at a fixed low-RAM offset. */
#define K_WORD(off) (*(volatile uint32_t*)(0x80000000u | (off)))
/* I/O registers, through KSEG1. */
#define K_IO8(a) (*(volatile uint8_t*)(0xA0000000u | (a)))
#define K_IO16(a) (*(volatile uint16_t*)(0xA0000000u | (a)))
#define K_IO32(a) (*(volatile uint32_t*)(0xA0000000u | (a)))
#define K_I_STAT K_IO32(0x1F801070u)
#define K_I_MASK K_IO32(0x1F801074u)

#define FN(f) ((uint32_t)(f))

/* ---- RAM window (win_*) ---------------------------------------------------------------------------------------- */
KFAR void kernel_init(void);
void kernel_exception(void);
void kernel_a0_dispatch(void);
void kernel_b0_dispatch(void);
void kernel_c0_dispatch(void);
/* Every call table slot the kernel does not fill: print "kernel: A0h call 0x.. not implemented" once, return 0. */
void kernel_unfilled_a0(void);
void kernel_unfilled_b0(void);
void kernel_unfilled_c0(void);
/* Calls `handler` with no arguments; its return address is the DeliverEvent anchor. */
void kernel_event_callout(uint32_t handler);
extern uint32_t kernel_b0_table[K_B0_COUNT];
extern uint32_t kernel_c0_table[K_C0_COUNT];

/* Events (B0h 07h-0Dh). */
KFAR uint32_t kernel_deliver_event(uint32_t cls, uint32_t spec);
uint32_t kernel_open_event(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t handler);
uint32_t kernel_close_event(uint32_t handle);
uint32_t kernel_wait_event(uint32_t handle);
uint32_t kernel_test_event(uint32_t handle);
uint32_t kernel_enable_event(uint32_t handle);
uint32_t kernel_disable_event(uint32_t handle);
/* Threads (B0h 0Eh-10h). ChangeThread is a leaf of win_entry.S. */
uint32_t kernel_open_thread(uint32_t pc, uint32_t sp, uint32_t gp);
uint32_t kernel_close_thread(uint32_t handle);
uint32_t kernel_change_thread(uint32_t handle);
/* The TCB and event tables rebuilt in the pool with these counts: 1 done, 0 when they do not fit (nothing changed). */
KFAR uint32_t kernel_tables_build(uint32_t tcbs, uint32_t events);

/* Interrupts (win_irq.c): the handler's C part, chains, root counters, the exits. */
void kernel_interrupt(void);
extern KJmpBuf* kernel_custom_exit;
extern uint32_t kernel_pads_started;
uint32_t kernel_enq_int(uint32_t priority, KIntHandler* h);
uint32_t kernel_deq_int(uint32_t priority, KIntHandler* h);
uint32_t kernel_change_clear_rcnt(uint32_t t, uint32_t flag);
uint32_t kernel_change_clear_pad(uint32_t flag);
uint32_t kernel_set_rcnt(uint32_t spec, uint32_t target, uint32_t mode);
uint32_t kernel_get_rcnt(uint32_t spec);
uint32_t kernel_start_rcnt(uint32_t spec);
uint32_t kernel_stop_rcnt(uint32_t spec);
uint32_t kernel_reset_rcnt(uint32_t spec);
uint32_t kernel_set_default_exit(void);
uint32_t kernel_set_custom_exit(KJmpBuf* buf);
uint32_t kernel_get_b0_table(void);
uint32_t kernel_get_c0_table(void);
void kernel_return_from_exception(void);

/* Exec (win_entry.S): runs the program the header names, returns 1 when it returns (its v0 in v1). */
KFAR uint32_t kernel_exec(KExecHeader* header, uint32_t argc, uint32_t argv);
void kernel_exec_return(void);
void kernel_exit(uint32_t code);
extern uint32_t kernel_default_stack;
extern uint32_t kernel_exec_result;
/* Runs the ROM's shell from the window, so that its call is dispatched in every mode (kernel_boot calls it). */
KFAR uint32_t kernel_run_shell(void);

/* ---- ROM (rom_*) ----------------------------------------------------------------------------------------------- */
void kernel_reset(void);
uint32_t kernel_boot(void);
KFAR uint32_t shell_main(void);
/* The exec record the shell's caller hands over (the host writes it when it launches a program itself). */
extern KExecHeader kernel_boot_record;

/* TTY and formatted output (rom_printf.c). */
int kernel_putchar(int c);
int kernel_puts(const char* s);
int kernel_printf(const char* fmt, ...);
int kernel_vprintf(const char* fmt, va_list ap);
void kernel_unresolved_exception(uint32_t exc_code);
uint32_t kernel_not_implemented(uint32_t vector, uint32_t number);
void kernel_tty_write(const void* src, uint32_t n);

/* The C library (rom_libc.c). */
uint32_t k_strlen(const char* s);
int k_strcmp(const char* a, const char* b);
int k_strncmp(const char* a, const char* b, uint32_t n);
char* k_strcpy(char* d, const char* s);
void* k_memcpy(void* d, const void* s, uint32_t n);
void* k_memset(void* d, int c, uint32_t n);
int k_toupper(int c);
int k_strcasecmp_n(const char* a, const char* b, uint32_t n); /* the first n bytes, ignoring case */
int k_strtol_checked(const char* s, uint32_t base, uint32_t* out); /* the whole text a number: 1 and *out */

/* Heap, devices and files (rom_heap.c, rom_dev.c). */
void kernel_dev_init(void);
int kernel_open(const char* name, uint32_t mode);
int kernel_read(int fd, void* dst, uint32_t n);
int kernel_write(int fd, const void* src, uint32_t n);
int kernel_close(int fd);
int kernel_lseek(int fd, int32_t offset, int whence);
extern KDevice kernel_dev_tty, kernel_dev_cdrom, kernel_dev_bu;

/* CD-ROM (rom_cdrom.c). */
int kernel_cd_remove(void);
int kernel_cd_init(void);

/* Pads (rom_pad.c). */
uint32_t kernel_init_pad(uint8_t* buf1, uint32_t size1, uint8_t* buf2, uint32_t size2);
uint32_t kernel_start_pad(void);
uint32_t kernel_stop_pad(void);
KFAR void kernel_pad_poll(void);

/* Cache (rom_cache.S). */
void kernel_flush_cache(void);

/* The library functions the tables name (rom_libc.c, rom_heap.c). */
#define K_LIBC_FUNCTIONS(X)                                                                                          \
    X(0x0C, k_strtoul) X(0x0D, k_strtol) X(0x0E, k_abs) X(0x0F, k_abs) X(0x10, k_atoi) X(0x11, k_atoi)              \
    X(0x13, k_setjmp) X(0x14, k_longjmp) X(0x15, k_strcat) X(0x16, k_strncat) X(0x17, k_strcmp) X(0x18, k_strncmp)   \
    X(0x19, k_strcpy) X(0x1A, k_strncpy) X(0x1B, k_strlen) X(0x1C, k_strchr) X(0x1D, k_strrchr) X(0x1E, k_strchr)    \
    X(0x1F, k_strrchr) X(0x20, k_strpbrk) X(0x21, k_strspn) X(0x22, k_strcspn) X(0x24, k_strstr)                    \
    X(0x25, k_toupper) X(0x26, k_tolower) X(0x27, k_bcopy) X(0x28, k_bzero) X(0x29, k_bcmp) X(0x2A, k_memcpy)       \
    X(0x2B, k_memset) X(0x2C, k_memmove) X(0x2D, k_memcmp) X(0x2E, k_memchr) X(0x2F, k_rand) X(0x30, k_srand)       \
    X(0x33, k_malloc) X(0x34, k_free) X(0x37, k_calloc) X(0x38, k_realloc) X(0x39, k_init_heap)
/* The address of a table function without its prototype (the tables need nothing else). */
#define K_DECLARE(n, f) extern char f##_sym[] __asm__(#f);
#endif /* __ASSEMBLER__ */

#endif /* TOVRIK_KERNEL_H */
