/* The demo's own CD-ROM driver, for the scenes that stream (the movie) or play (the music) while they run: the
 * drive's four registers, its interrupt taken by a handler on the kernel's interrupt chain (SysEnqIntRP), data
 * sectors by DMA channel 3 into the caller's buffer, the CD audio volume matrix. The kernel's own file calls poll
 * the same drive, so the driver is on only between demo_cd_open and demo_cd_close, and files are read outside that.
 * Called by the movie and music scenes; the handler runs in the kernel's interrupt context. Guest code. */
#include "demo.h"

#define CD_INDEX 0x1F801800u
#define CD_REG1 0x1F801801u
#define CD_REG2 0x1F801802u
#define CD_REG3 0x1F801803u
#define POLLS 2000000u

static KIntHandler s_handler;
static DemoCdSector s_on_sector;
static volatile uint32_t s_acks, s_completes, s_errors, s_data_ends, s_sectors;
static uint8_t s_response[8];
static int s_open;

static uint32_t cd_interrupt(void) {
    if (!(REG32(I_STAT) & REG32(I_MASK) & 4u)) return 0;
    REG8(CD_INDEX) = 1;
    const uint32_t flag = REG8(CD_REG3) & 7u;
    for (uint32_t i = 0; i < 8 && (REG8(CD_INDEX) & 0x20u); ++i) s_response[i] = REG8(CD_REG1);
    if (flag == 1) {
        ++s_sectors;
        if (s_on_sector) s_on_sector();
    } else if (flag == 2) {
        ++s_completes;
    } else if (flag == 3) {
        ++s_acks;
    } else if (flag == 4) {
        ++s_data_ends;
    } else if (flag == 5) {
        ++s_errors;
    }
    REG8(CD_INDEX) = 1;
    REG8(CD_REG3) = 0x1F;
    REG32(I_STAT) = ~4u;
    return 0;
}

void demo_cd_open(DemoCdSector on_sector) {
    s_on_sector = on_sector;
    s_handler.next = 0;
    s_handler.first = cd_interrupt;
    s_handler.second = 0;
    REG32(DPCR) |= 1u << 15; /* channel 3 on */
    EnterCriticalSection();
    REG8(CD_INDEX) = 1;
    REG8(CD_REG2) = 0x1F; /* every response raises the interrupt */
    REG8(CD_REG3) = 0x1F;
    REG32(I_STAT) = ~4u;
    SysEnqIntRP(0, &s_handler);
    REG32(I_MASK) |= 4u;
    s_open = 1;
    ExitCriticalSection();
}

/* Waits until `counter` passes `from` (or the drive answers with an error); 0 when it did. */
static int wait_for(volatile uint32_t* counter, uint32_t from, uint32_t errors) {
    for (uint32_t n = 0; n < POLLS; ++n) {
        if (*counter != from) return 0;
        if (s_errors != errors) return -1;
    }
    return -1;
}

int demo_cd_command(uint8_t command, const uint8_t* params, uint32_t n, int second) {
    if (!s_open) return -1;
    const uint32_t acks = s_acks, completes = s_completes, errors = s_errors;
    REG8(CD_INDEX) = 0;
    for (uint32_t i = 0; i < n; ++i) REG8(CD_REG2) = params[i];
    REG8(CD_INDEX) = 0;
    REG8(CD_REG1) = command;
    if (wait_for(&s_acks, acks, errors) < 0) return -1;
    if (second && wait_for(&s_completes, completes, errors) < 0) return -1;
    return 0;
}

void demo_cd_take_sector(void* dst, uint32_t words) {
    REG8(CD_INDEX) = 0;
    REG8(CD_REG3) = 0x80; /* want data */
    REG32(DMA_MADR(3)) = (uint32_t)dst & 0x00FFFFFFu;
    REG32(DMA_BCR(3)) = words;
    REG32(DMA_CHCR(3)) = 0x11000000u;
    for (uint32_t n = 0; (REG32(DMA_CHCR(3)) & DMA_BUSY) && n < POLLS; ++n) {
    }
    REG8(CD_INDEX) = 0;
    REG8(CD_REG3) = 0x00;
}

uint32_t demo_cd_data_ends(void) { return s_data_ends; }

void demo_cd_audio_volume(uint32_t left, uint32_t right) {
    REG8(CD_INDEX) = 2;
    REG8(CD_REG2) = (uint8_t)left; /* left to left */
    REG8(CD_REG3) = 0;             /* left to right */
    REG8(CD_INDEX) = 3;
    REG8(CD_REG1) = (uint8_t)right; /* right to right */
    REG8(CD_REG2) = 0;              /* right to left */
    REG8(CD_REG3) = 0x20;           /* apply */
}

void demo_cd_close(void) {
    if (!s_open) return;
    demo_cd_command(0x09, 0, 0, 1); /* Pause */
    EnterCriticalSection();
    REG32(I_MASK) &= ~4u;
    SysDeqIntRP(0, &s_handler);
    REG32(I_STAT) = ~4u;
    s_open = 0;
    s_on_sector = 0;
    ExitCriticalSection();
}

uint8_t demo_cd_bcd(uint32_t v) { return (uint8_t)(v / 10 * 16 + v % 10); }
