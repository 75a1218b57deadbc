/* The end-to-end overlay program: reads overlay A (OVA.BIN) from its disc by CD-ROM DMA straight to 0x80100000,
 * copies overlay B from its own data to 0x80140000 with CPU stores, then calls both E2E_CALLS times every frame
 * and prints "e2e: F A B": the frame, the XOR of ova(F + k) and the sum of ovb(F + k) over k, in hexadecimal. "rewrite=F" among the boot arguments replaces one instruction of A
 * at frame F; "calls=N" makes N calls of each a frame (the loop then outlasts a frame: a benchmark of it). Guest
 * code. */
#include <stdint.h>

#include "e2e.h"
#include "kcall.h"

#define IO8(a) (*(volatile uint8_t*)(a))
#define IO32(a) (*(volatile uint32_t*)(a))
#define CD_INDEX IO8(0x1F801800u)
#define CD_REG1 IO8(0x1F801801u)
#define CD_REG2 IO8(0x1F801802u)
#define CD_REG3 IO8(0x1F801803u)
#define I_STAT IO32(0x1F801070u)
#define I_MASK IO32(0x1F801074u)
#define DMA3_MADR IO32(0x1F8010B0u)
#define DMA3_BCR IO32(0x1F8010B4u)
#define DMA3_CHCR IO32(0x1F8010B8u)
#define POLLS 4000000u

extern const uint8_t e2e_ovb_start[], e2e_ovb_end[];

/* On a page of its own: the directory sectors the CD-ROM writes here would otherwise share a page with the code,
 * and a title's code page written by DMA is one every return into it must check byte by byte. */
static uint8_t s_dir[2048] __attribute__((aligned(4096)));

static uint32_t irq_flag(void) {
    CD_INDEX = 1;
    return CD_REG3 & 7u;
}

static uint32_t next_response(void) {
    for (uint32_t n = 0; n < POLLS; ++n) {
        const uint32_t f = irq_flag();
        if (f) {
            for (uint32_t k = 0; (CD_INDEX & 0x20u) && k < 16; ++k) (void)CD_REG1;
            CD_INDEX = 1;
            CD_REG3 = 0x5F;
            I_STAT = ~4u;
            return f;
        }
    }
    return 0;
}

/* A command and its first response (3 acknowledged), and its second when `second`; sectors in between pass. */
static int command(uint8_t cmd, const uint8_t* params, uint32_t n, int second) {
    uint32_t f;
    while (irq_flag()) next_response();
    CD_INDEX = 0;
    for (uint32_t i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_INDEX = 0;
    CD_REG1 = cmd;
    while ((f = next_response()) == 1) {
    }
    if (f != 3) return -1;
    if (!second) return 0;
    while ((f = next_response()) == 1) {
    }
    return f == 2 ? 0 : -1;
}

static uint8_t bcd(uint32_t v) { return (uint8_t)(v / 10 * 16 + v % 10); }

/* `count` sectors from `lba`, each by DMA channel 3 straight to dst + k * 2048. */
static int read_sectors(uint32_t lba, uint32_t count, uint8_t* dst) {
    const uint32_t at = lba + 150;
    const uint8_t loc[3] = {bcd(at / 4500), bcd(at / 75 % 60), bcd(at % 75)};
    if (command(0x02, loc, 3, 0) < 0 || command(0x06, 0, 0, 0) < 0) return -1;
    uint32_t got = 0;
    for (; got < count; ++got) {
        if (next_response() != 1) break;
        CD_INDEX = 0;
        CD_REG3 = 0x80;
        DMA3_MADR = (uint32_t)(dst + got * 2048u);
        DMA3_BCR = 2048 / 4;
        DMA3_CHCR = 0x11000000u;
        for (uint32_t n = 0; (DMA3_CHCR & 0x01000000u) && n < POLLS; ++n) {
        }
        CD_INDEX = 0;
        CD_REG3 = 0;
    }
    command(0x09, 0, 0, 1);
    return got == count ? 0 : -1;
}

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

/* The extent of a root-directory file (name without version, upper case). */
static int find_root_file(const char* name, uint32_t* lba, uint32_t* size) {
    if (read_sectors(16, 1, s_dir) < 0) return -1;
    const uint32_t root = le32(s_dir + 156 + 2), root_size = le32(s_dir + 156 + 10);
    const uint32_t n = strlen(name);
    for (uint32_t s = 0; s < (root_size + 2047) / 2048; ++s) {
        if (read_sectors(root + s, 1, s_dir) < 0) return -1;
        for (uint32_t at = 0; at < 2048 && s_dir[at];) {
            const uint8_t* r = s_dir + at;
            if (r[32] >= n && strncmp((const char*)r + 33, name, n) == 0 && (r[32] == n || r[33 + n] == ';')) {
                *lba = le32(r + 2);
                *size = le32(r + 10);
                return 0;
            }
            at += r[0];
        }
    }
    return -1;
}

/* The value of "key=V" among the boot arguments; `none` without one. */
static int32_t boot_arg(const char* key, int32_t none) {
    const char* a = strstr((const char*)K_ARGS_ADDRESS, key);
    return a ? (int32_t)strtoul(a + strlen(key), 0, 10) : none;
}

int main(void) {
    const int32_t rewrite = boot_arg("rewrite=", -1);
    const int32_t arg_calls = boot_arg("calls=", (int32_t)E2E_CALLS);
    const uint32_t calls = arg_calls > 0 ? (uint32_t)arg_calls : E2E_CALLS;
    uint32_t lba = 0, size = 0;
    if (find_root_file("OVA.BIN", &lba, &size) < 0 || read_sectors(lba, (size + 2047) / 2048, (uint8_t*)E2E_A_BASE) < 0) {
        printf("e2e: cannot read OVA.BIN\n");
        return 1;
    }
    volatile uint32_t* b = (volatile uint32_t*)E2E_B_BASE;
    const uint32_t* from = (const uint32_t*)e2e_ovb_start;
    for (uint32_t i = 0; i < (uint32_t)(e2e_ovb_end - e2e_ovb_start) / 4; ++i) b[i] = from[i];
    FlushCache();
    printf("e2e: loaded A %u bytes at 0x%08X, B %u bytes at 0x%08X, rewrite %d\n", size, E2E_A_BASE,
           (uint32_t)(e2e_ovb_end - e2e_ovb_start), E2E_B_BASE, rewrite);

    uint32_t (*const ova)(uint32_t) = (uint32_t (*)(uint32_t))E2E_A_BASE;
    uint32_t (*const ovb)(uint32_t) = (uint32_t (*)(uint32_t))E2E_B_BASE;
    const uint32_t vblank = OpenEvent(K_EV_CLASS_RCNT(3), K_EV_SPEC_INT, K_EV_MODE_NOINTR, 0);
    EnableEvent(vblank);
    I_MASK |= 1u;
    ExitCriticalSection();
    for (uint32_t frame = 0;; ++frame) {
        if ((int32_t)frame == rewrite) {
            *(volatile uint32_t*)E2E_A_PATCH = E2E_A_PATCHED;
            FlushCache();
        }
        /* Enough calls a frame for automatic capture to find the overlays worth compiling. */
        uint32_t ra = 0, rb = 0;
        for (uint32_t k = 0; k < calls; ++k) {
            ra ^= ova(frame + k);
            rb += ovb(frame + k);
        }
        printf("e2e: %u %08X %08X\n", frame, ra, rb);
        while (!TestEvent(vblank)) {
        }
    }
}
