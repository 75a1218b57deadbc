/* The RAM kernel's C part (in the window copied to 0x500 and called through KUSEG): its own set-up at reset (call
 * vectors and tables, the exception vector, the thread and event control blocks), the B0h event functions and the
 * A0h function the exception handler calls for causes it does not handle. Called by kernel_reset (ROM) and through
 * the call vectors. Guest code. */
#include "kernel.h"

/* ---- Kernel data (outside the window, below 0x10000) --------------------------------------------------------- */
uint32_t kernel_b0_table[K_B0_COUNT];
uint32_t kernel_c0_table[K_C0_COUNT];
static uint32_t s_pcb[1];
static uint32_t s_tcbs[K_TCB_COUNT][K_TCB_BYTES / 4];
static uint32_t s_evcbs[K_EVCB_COUNT][K_EVCB_BYTES / 4];

uint32_t kernel_deliver_event(uint32_t cls, uint32_t spec);
uint32_t kernel_open_event(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t handler);
uint32_t kernel_close_event(uint32_t handle);
uint32_t kernel_test_event(uint32_t handle);
uint32_t kernel_enable_event(uint32_t handle);
uint32_t kernel_disable_event(uint32_t handle);
void kernel_unresolved_exception(uint32_t exc_code);

#define FN(f) ((uint32_t)(f))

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

void kernel_init(void) {
    for (uint32_t i = 0; i < K_A0_COUNT; ++i) K_WORD(K_A0_TABLE + 4 * i) = FN(kernel_unfilled);
    K_WORD(K_A0_TABLE + 4 * K_A0_UNRESOLVED) = FN(kernel_unresolved_exception);
    for (uint32_t i = 0; i < K_B0_COUNT; ++i) kernel_b0_table[i] = FN(kernel_unfilled);
    kernel_b0_table[0x07] = FN(kernel_deliver_event);
    kernel_b0_table[0x08] = FN(kernel_open_event);
    kernel_b0_table[0x09] = FN(kernel_close_event);
    kernel_b0_table[0x0B] = FN(kernel_test_event);
    kernel_b0_table[0x0C] = FN(kernel_enable_event);
    kernel_b0_table[0x0D] = FN(kernel_disable_event);
    for (uint32_t i = 0; i < K_C0_COUNT; ++i) kernel_c0_table[i] = FN(kernel_unfilled);

    put_vector(K_VEC_A0, FN(kernel_a0_dispatch));
    put_vector(K_VEC_B0, FN(kernel_b0_dispatch));
    put_vector(K_VEC_C0, FN(kernel_c0_dispatch));
    put_exception_vector(FN(kernel_exception));

    /* The main thread is slot 0, running; the process control block points at it. Every other slot is free. */
    s_tcbs[0][0] = K_TCB_OPEN;
    for (uint32_t i = 1; i < K_TCB_COUNT; ++i) s_tcbs[i][0] = K_TCB_CLOSED;
    s_pcb[0] = FN(s_tcbs[0]);
    K_WORD(K_PCB_PTR) = FN(s_pcb);
    K_WORD(K_PCB_SIZE) = sizeof s_pcb;
    K_WORD(K_TCB_PTR) = FN(s_tcbs);
    K_WORD(K_TCB_SIZE) = sizeof s_tcbs;
    K_WORD(K_EVCB_PTR) = FN(s_evcbs);
    K_WORD(K_EVCB_SIZE) = sizeof s_evcbs;
}

/* ---- B0h event functions ------------------------------------------------------------------------------------------
 * They read the table through 0x120/0x124 at every call, as the runtime's event emulation does, so a program that
 * moves the table moves it for both. A handle is 0xF1000000 | index; its low 16 bits are the index. */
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

/* ---- A0h function 0x40 ----------------------------------------------------------------------------------------------
 * An exception no handler takes (an address error, a BREAK the guest did not expect): nothing can resume it, so
 * the kernel stops at a BREAK, which the runtime reports with this PC. */
void kernel_unresolved_exception(uint32_t exc_code) {
    (void)exc_code;
    for (;;) __asm__ volatile("break 0x40");
}
