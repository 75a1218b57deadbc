/* The RAM kernel's C part (in the window copied to 0x500 and called through KUSEG): its own set-up at reset (call
 * vectors and tables, the exception vector, the thread and event control blocks in their pool), the B0h event
 * and thread functions, and the window's way into the ROM shell. Called by kernel_reset (ROM), the disc boot
 * (ROM) and through the call vectors. Guest code. */
#include "kernel.h"

/* ---- Kernel data (outside the window, below 0x10000) --------------------------------------------------------- */
uint32_t kernel_b0_table[K_B0_COUNT];
uint32_t kernel_c0_table[K_C0_COUNT];
static uint32_t s_pcb[1];
/* The TCB table, then the event table: their counts come from SYSTEM.CNF. */
static uint32_t s_table_pool[K_TABLE_POOL_BYTES / 4];

uint32_t kernel_default_stack = K_DEFAULT_STACK;
uint32_t kernel_exec_depth;
uint32_t kernel_exec_stack[K_EXEC_NEST];
uint32_t kernel_exec_result;

K_LIBC_FUNCTIONS(K_DECLARE)

/* The other functions the tables name, by the address alone. */
#define K_TABLE_SYMBOLS(X)                                                                                           \
    X(0, kernel_open) X(0, kernel_lseek) X(0, kernel_read) X(0, kernel_write) X(0, kernel_close) X(0, kernel_ioctl)   \
    X(0, kernel_isatty) X(0, kernel_getc) X(0, kernel_putc) X(0, kernel_getchar) X(0, kernel_gets)                   \
    X(0, kernel_firstfile) X(0, kernel_nextfile) X(0, kernel_erase) X(0, kernel_format) X(0, kernel_add_device)      \
    X(0, kernel_del_device) X(0, kernel_print_devices) X(0, kernel_card_info) X(0, kernel_init_card)                 \
    X(0, kernel_start_card) X(0, kernel_stop_card) X(0, kernel_card_write) X(0, kernel_card_read)                    \
    X(0, kernel_new_card) X(0, kernel_cd_init) X(0, kernel_cd_remove)
K_TABLE_SYMBOLS(K_DECLARE)

/* ---- Set-up --------------------------------------------------------------------------------------------------- */
/* A call vector: ADDIU t0, zero, imm / JR t0 / NOP / NOP reaches targets below 0x8000 (imm is sign-extended), the
 * LUI t0 / ADDIU t0 / JR t0 / NOP form every other one. */
static void put_vector(uint32_t at, uint32_t target) {
    if (target < 0x8000u) {
        K_WORD(at) = 0x24080000u | target;
        K_WORD(at + 4) = 0x01000008u;
        K_WORD(at + 8) = 0;
    } else {
        K_WORD(at) = 0x3C080000u | ((target + 0x8000u) >> 16);
        K_WORD(at + 4) = 0x25080000u | (target & 0xFFFFu);
        K_WORD(at + 8) = 0x01000008u;
    }
    K_WORD(at + 12) = 0;
}

/* LUI k0 / ADDIU k0, k0 / JR k0 / NOP: ADDIU sign-extends its half, so the upper half is rounded (ORI would break
 * for handlers whose low half is 0x8000 or more). */
static void put_exception_vector(uint32_t target) {
    K_WORD(K_VEC_EXCEPTION) = 0x3C1A0000u | ((target + 0x8000u) >> 16);
    K_WORD(K_VEC_EXCEPTION + 4) = 0x275A0000u | (target & 0xFFFFu);
    K_WORD(K_VEC_EXCEPTION + 8) = 0x03400008u;
    K_WORD(K_VEC_EXCEPTION + 12) = 0;
}

#define A0(n, f) K_WORD(K_A0_TABLE + 4 * (n)) = FN(f##_sym);
#define B0(n, f) kernel_b0_table[n] = FN(f);
#define C0(n, f) kernel_c0_table[n] = FN(f);

static void fill_tables(void) {
    for (uint32_t i = 0; i < K_A0_COUNT; ++i) K_WORD(K_A0_TABLE + 4 * i) = FN(kernel_unfilled_a0);
    for (uint32_t i = 0; i < K_B0_COUNT; ++i) kernel_b0_table[i] = FN(kernel_unfilled_b0);
    for (uint32_t i = 0; i < K_C0_COUNT; ++i) kernel_c0_table[i] = FN(kernel_unfilled_c0);

    /* A0h: files (fds 0 and 1 are the TTY), the C library, Exec and the cache, the CD-ROM. */
    A0(0x00, kernel_open) A0(0x01, kernel_lseek) A0(0x02, kernel_read) A0(0x03, kernel_write)
    A0(0x04, kernel_close) A0(0x05, kernel_ioctl) A0(0x07, kernel_isatty) A0(0x08, kernel_getc)
    A0(0x09, kernel_putc)
    K_LIBC_FUNCTIONS(A0)
    K_WORD(K_A0_TABLE + 4 * 0x06) = FN(kernel_exit);
    K_WORD(K_A0_TABLE + 4 * 0x3A) = FN(kernel_exit);
    A0(0x3B, kernel_getchar) A0(0x3D, kernel_gets)
    K_WORD(K_A0_TABLE + 4 * 0x3C) = FN(kernel_putchar);
    K_WORD(K_A0_TABLE + 4 * 0x3E) = FN(kernel_puts);
    K_WORD(K_A0_TABLE + 4 * 0x3F) = FN(kernel_printf);
    K_WORD(K_A0_TABLE + 4 * K_A0_UNRESOLVED) = FN(kernel_unresolved_exception);
    K_WORD(K_A0_TABLE + 4 * 0x43) = FN(kernel_exec);
    K_WORD(K_A0_TABLE + 4 * 0x44) = FN(kernel_flush_cache);
    A0(0x54, kernel_cd_init) A0(0x56, kernel_cd_remove) A0(0x71, kernel_cd_init) A0(0x72, kernel_cd_remove)
    A0(0xAB, kernel_card_info)

    /* B0h: root counters, events, threads, pads, exits, the device calls again, devices and cards. */
    B0(0x02, kernel_set_rcnt) B0(0x03, kernel_get_rcnt) B0(0x04, kernel_start_rcnt) B0(0x05, kernel_stop_rcnt)
    B0(0x06, kernel_reset_rcnt)
    B0(0x07, kernel_deliver_event) B0(0x08, kernel_open_event) B0(0x09, kernel_close_event)
    B0(0x0A, kernel_wait_event) B0(0x0B, kernel_test_event) B0(0x0C, kernel_enable_event)
    B0(0x0D, kernel_disable_event)
    B0(0x0E, kernel_open_thread) B0(0x0F, kernel_close_thread) B0(0x10, kernel_change_thread)
    B0(0x12, kernel_init_pad) B0(0x13, kernel_start_pad) B0(0x14, kernel_stop_pad)
    B0(0x17, kernel_return_from_exception) B0(0x18, kernel_set_default_exit) B0(0x19, kernel_set_custom_exit)
    kernel_b0_table[0x32] = FN(kernel_open_sym);
    kernel_b0_table[0x33] = FN(kernel_lseek_sym);
    kernel_b0_table[0x34] = FN(kernel_read_sym);
    kernel_b0_table[0x35] = FN(kernel_write_sym);
    kernel_b0_table[0x36] = FN(kernel_close_sym);
    kernel_b0_table[0x37] = FN(kernel_ioctl_sym);
    kernel_b0_table[0x38] = FN(kernel_exit);
    kernel_b0_table[0x39] = FN(kernel_isatty_sym);
    kernel_b0_table[0x3A] = FN(kernel_getc_sym);
    kernel_b0_table[0x3B] = FN(kernel_putc_sym);
    kernel_b0_table[0x3C] = FN(kernel_getchar_sym);
    kernel_b0_table[0x3D] = FN(kernel_putchar);
    kernel_b0_table[0x3E] = FN(kernel_gets_sym);
    kernel_b0_table[0x3F] = FN(kernel_puts);
    kernel_b0_table[0x41] = FN(kernel_format_sym);
    kernel_b0_table[0x42] = FN(kernel_firstfile_sym);
    kernel_b0_table[0x43] = FN(kernel_nextfile_sym);
    kernel_b0_table[0x45] = FN(kernel_erase_sym);
    kernel_b0_table[0x47] = FN(kernel_add_device_sym);
    kernel_b0_table[0x48] = FN(kernel_del_device_sym);
    kernel_b0_table[0x49] = FN(kernel_print_devices_sym);
    kernel_b0_table[0x4A] = FN(kernel_init_card_sym);
    kernel_b0_table[0x4B] = FN(kernel_start_card_sym);
    kernel_b0_table[0x4C] = FN(kernel_stop_card_sym);
    kernel_b0_table[0x4E] = FN(kernel_card_write_sym);
    kernel_b0_table[0x4F] = FN(kernel_card_read_sym);
    kernel_b0_table[0x50] = FN(kernel_new_card_sym);
    B0(0x56, kernel_get_c0_table) B0(0x57, kernel_get_b0_table) B0(0x5B, kernel_change_clear_pad)

    /* C0h: the interrupt chains and the root counters' acknowledge. */
    C0(0x02, kernel_enq_int) C0(0x03, kernel_deq_int) C0(0x0A, kernel_change_clear_rcnt)
}

void kernel_init(void) {
    fill_tables();
    put_vector(K_VEC_A0, FN(kernel_a0_dispatch));
    put_vector(K_VEC_B0, FN(kernel_b0_dispatch));
    put_vector(K_VEC_C0, FN(kernel_c0_dispatch));
    put_exception_vector(FN(kernel_exception));
    K_WORD(K_PCB_PTR) = FN(s_pcb);
    K_WORD(K_PCB_SIZE) = sizeof s_pcb;
    kernel_tables_build(K_TCB_DEFAULT, K_EVCB_DEFAULT);
}

/* The main thread is slot 0, running; the process control block points at it. Every other slot is free, every
 * event block too. */
uint32_t kernel_tables_build(uint32_t tcbs, uint32_t events) {
    if (tcbs == 0 || events == 0 || tcbs > K_TABLE_POOL_BYTES / K_TCB_BYTES) return 0;
    const uint32_t tcb_bytes = tcbs * K_TCB_BYTES;
    if (events > (K_TABLE_POOL_BYTES - tcb_bytes) / K_EVCB_BYTES) return 0;
    for (uint32_t i = 0; i < K_TABLE_POOL_BYTES / 4; ++i) ((volatile uint32_t*)s_table_pool)[i] = 0;
    volatile uint32_t* t = s_table_pool;
    t[0] = K_TCB_OPEN;
    for (uint32_t i = 1; i < tcbs; ++i) t[i * (K_TCB_BYTES / 4)] = K_TCB_CLOSED;
    s_pcb[0] = FN(s_table_pool);
    K_WORD(K_TCB_PTR) = FN(s_table_pool);
    K_WORD(K_TCB_SIZE) = tcb_bytes;
    K_WORD(K_EVCB_PTR) = FN(s_table_pool) + tcb_bytes;
    K_WORD(K_EVCB_SIZE) = events * K_EVCB_BYTES;
    return 1;
}

uint32_t kernel_run_shell(void) { return shell_main(); }

/* ---- B0h event functions ------------------------------------------------------------------------------------------
 * They read the table through 0x120/0x124 at every call, as the runtime's event emulation does, so a program that
 * moves the table moves it for both. A handle is 0xF1000000 | index; its low 16 bits are the index; a handle past
 * the table returns 0 and writes nothing. */
static volatile uint32_t* event_table(uint32_t* count) {
    uint32_t size = K_WORD(K_EVCB_SIZE);
    if (size < K_EVCB_BYTES || size >= K_EVCB_MAX_BYTES) return 0;
    *count = size / K_EVCB_BYTES;
    return (volatile uint32_t*)K_WORD(K_EVCB_PTR);
}

enum { EV_CLASS = 0, EV_STATUS = 1, EV_SPEC = 2, EV_MODE = 3, EV_HANDLER = 4, EV_WORDS = K_EVCB_BYTES / 4 };

static volatile uint32_t* event_block(uint32_t handle) {
    uint32_t count = 0;
    volatile uint32_t* t = event_table(&count);
    uint32_t i = handle & 0xFFFFu;
    return t && i < count ? t + i * EV_WORDS : 0;
}

uint32_t kernel_deliver_event(uint32_t cls, uint32_t spec) {
    uint32_t count = 0;
    volatile uint32_t* t = event_table(&count);
    for (uint32_t i = 0; t && i < count; ++i) {
        volatile uint32_t* b = t + i * EV_WORDS;
        if (b[EV_STATUS] != K_EV_ENABLED || b[EV_CLASS] != cls || b[EV_SPEC] != spec) continue;
        if (b[EV_MODE] == K_EV_MODE_CALL) {
            if (b[EV_HANDLER]) kernel_event_callout(b[EV_HANDLER]);
        } else if (b[EV_MODE] == K_EV_MODE_MARK) {
            b[EV_STATUS] = K_EV_READY;
        }
    }
    return 0;
}

uint32_t kernel_open_event(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t handler) {
    uint32_t count = 0;
    volatile uint32_t* t = event_table(&count);
    for (uint32_t i = 0; t && i < count; ++i) {
        volatile uint32_t* b = t + i * EV_WORDS;
        if (b[EV_STATUS] != K_EV_FREE) continue;
        b[EV_CLASS] = cls;
        b[EV_SPEC] = spec;
        b[EV_MODE] = mode;
        b[EV_HANDLER] = handler;
        b[EV_STATUS] = K_EV_DISABLED;
        return K_EV_HANDLE | i;
    }
    return 0xFFFFFFFFu;
}

uint32_t kernel_close_event(uint32_t handle) {
    volatile uint32_t* b = event_block(handle);
    if (!b) return 0;
    b[EV_STATUS] = K_EV_FREE;
    return 1;
}

/* Waits while the block is enabled and not yet delivered; interrupts (and so deliveries) come at the loop's safe
 * points. */
uint32_t kernel_wait_event(uint32_t handle) {
    volatile uint32_t* b = event_block(handle);
    if (!b) return 0;
    for (;;) {
        const uint32_t s = b[EV_STATUS];
        if (s == K_EV_READY) {
            b[EV_STATUS] = K_EV_ENABLED;
            return 1;
        }
        if (s != K_EV_ENABLED) return 0;
    }
}

uint32_t kernel_test_event(uint32_t handle) {
    volatile uint32_t* b = event_block(handle);
    if (!b || b[EV_STATUS] != K_EV_READY) return 0;
    b[EV_STATUS] = K_EV_ENABLED;
    return 1;
}

uint32_t kernel_enable_event(uint32_t handle) {
    volatile uint32_t* b = event_block(handle);
    if (!b) return 0;
    if (b[EV_STATUS] != K_EV_FREE) b[EV_STATUS] = K_EV_ENABLED;
    return 1;
}

uint32_t kernel_disable_event(uint32_t handle) {
    volatile uint32_t* b = event_block(handle);
    if (!b) return 0;
    if (b[EV_STATUS] != K_EV_FREE) b[EV_STATUS] = K_EV_DISABLED;
    return 1;
}

/* ---- B0h thread functions -------------------------------------------------------------------------------------------
 * A handle is 0xFF000000 | slot. A thread starts at its pc with sp, fp and gp given, SR 0x401 once its TCB is
 * restored, and ra 0: when its function returns, the runtime goes back to the thread that switched to it. */
static volatile uint32_t* tcb_slot(uint32_t slot) {
    const uint32_t count = K_WORD(K_TCB_SIZE) / K_TCB_BYTES;
    return slot < count ? (volatile uint32_t*)K_WORD(K_TCB_PTR) + slot * (K_TCB_BYTES / 4) : 0;
}

uint32_t kernel_open_thread(uint32_t pc, uint32_t sp, uint32_t gp) {
    volatile uint32_t* t;
    for (uint32_t slot = 0; (t = tcb_slot(slot)) != 0; ++slot) {
        if (t[0] == K_TCB_OPEN) continue;
        for (uint32_t w = 1; w < K_TCB_BYTES / 4; ++w) t[w] = 0;
        t[K_TCB_EPC / 4] = pc;
        t[K_TCB_REG(29) / 4] = sp;
        t[K_TCB_REG(30) / 4] = sp;
        t[K_TCB_REG(28) / 4] = gp;
        t[K_TCB_SR / 4] = K_TCB_SR_START;
        t[0] = K_TCB_OPEN;
        return K_THREAD_HANDLE(slot);
    }
    return 0xFFFFFFFFu;
}

uint32_t kernel_close_thread(uint32_t handle) {
    volatile uint32_t* t = tcb_slot(handle & 0xFFFFu);
    if (!t) return 0;
    t[0] = K_TCB_CLOSED;
    return 1;
}
