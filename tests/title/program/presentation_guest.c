/* The title's memory as the presentation plugins read it, laid out by a program of ours at the title's addresses:
 * a match in progress, the wide-screen option off, the radar limited, the three camera presets and the active camera
 * (a copy of preset 0) at their base values, two keepers (shirt 7 on side 0 in slot 0, shirt 58 on the other side in
 * slot 11) with their number blocks, and at 0x8003A0C0 a stub holding the title's branch on v0 there (taken: v0 = 2,
 * fall-through: v0 = 1), called with v0 = 1 once a frame. At frame REPORT_FRAME it prints what it reads back, then
 * runs on until the host ends the run. Booted from its disc by our kernel. Guest code. */
#include "kprog.h"

#define H16(a) (*(volatile uint16_t*)(a))
#define B8(a) (*(volatile uint8_t*)(a))
#define I_MASK 0x1F801074u
#define REPORT_FRAME 12u

#define MATCH 0x80084BC0u
#define WIDE 0x800835ABu
#define RADAR 0x800835A6u
#define LOD_FULL 0x80083D44u
#define LOD_MEDIUM 0x80083D48u
#define HOLDER 0x80084790u
#define Q 0x80101000u
#define ACTIVE (Q + 296u)
#define BLOCK_7 0x80102000u
#define BLOCK_58 0x80102100u
#define SITE 0x8003A0C0u
#define SITE_TAKEN (SITE + 4u + 0x37Au * 4u)

extern char __bss_end[];
uint32_t presentation_call(uint32_t function, uint32_t v0);

static const uint32_t k_preset_ptr[3] = {0x80086968u, 0x80086970u, 0x80086978u};
static const uint32_t k_record[3] = {0x80100000u, 0x80100100u, 0x80100200u};
static const uint16_t k_base[3][2] = {{1040, 2150}, {1170, 2455}, {1350, 2930}};

static void camera_at_base(uint32_t r, int k) {
    for (uint32_t off = 0; off < 80; off += 2) H16(r + off) = 0;
    H16(r + 4) = k_base[k][0];
    H16(r + 6) = k_base[k][1];
}

/* Player record `i` (active, `side`, `slot`), its number block, its id in the side's team table and squad entry 2
 * of that side with the id and `shirt`. */
static void keeper(uint32_t i, uint32_t side, uint32_t slot, uint32_t shirt, uint32_t block, uint16_t id) {
    const uint32_t rec = 0x800738ECu + 1140u * i;
    B8(rec) = 1;
    B8(rec + 16) = (uint8_t)side;
    B8(rec + 17) = (uint8_t)slot;
    KWORD(0x800116BCu + 4u * slot) = block;
    H16((side ? 0x80082BB2u : 0x800824F2u) + 108u * (slot < 11 ? slot : slot - 11)) = id;
    const uint32_t squad = side ? 0x80014DB0u : 0x800149E8u;
    H16(squad + 44u * 2 + 2) = id;
    B8(squad + 44u * 2 + 4) = (uint8_t)shirt;
    for (uint32_t off = 0; off < 116; off += 2) H16(block + off) = 0;
}

/* The match-state word last: the plugins' vblank hooks run whenever the host's vblank comes, so everything else is in
 * place before they see a match. */
static void lay_out(void) {
    KWORD(MATCH) = 0;
    B8(WIDE) = 0;
    B8(RADAR) = 5;
    KWORD(LOD_FULL) = 0;
    KWORD(LOD_MEDIUM) = 0;
    for (int k = 0; k < 3; ++k) {
        KWORD(k_preset_ptr[k]) = k_record[k];
        camera_at_base(k_record[k], k);
    }
    KWORD(HOLDER) = Q;
    KWORD(Q + 284) = ACTIVE;
    camera_at_base(ACTIVE, 0);
    keeper(0, 0, 0, 7, BLOCK_7, 0x1234);
    keeper(1, 1, 11, 58, BLOCK_58, 0x4321);
    /* bne v0, zero, +0x37A; nop; jr ra; li v0, 1 -- and at the branch target: jr ra; li v0, 2 */
    KWORD(SITE) = 0x1440037Au;
    KWORD(SITE + 4) = 0x00000000u;
    KWORD(SITE + 8) = 0x03E00008u;
    KWORD(SITE + 12) = 0x24020001u;
    KWORD(SITE_TAKEN) = 0x03E00008u;
    KWORD(SITE_TAKEN + 4) = 0x24020002u;
    FlushCache();
    KWORD(MATCH) = 0xFFFFFFFFu;
}

static void fields(const char* label, uint32_t block) {
    static const uint8_t k_off[12] = {24, 36, 48, 60, 76, 88, 100, 112, 26, 50, 78, 102};
    printf("%s", label);
    for (int i = 0; i < 12; ++i) printf(" %04X", H16(block + k_off[i]));
    printf("\n");
}

static void report(uint32_t stub) {
    printf("presentation: stub %u\n", stub);
    printf("presentation: active %d %d %d %d %d %d %d %d\n", (int16_t)H16(ACTIVE + 4), (int16_t)H16(ACTIVE + 6),
           (int16_t)H16(ACTIVE + 72), (int16_t)H16(ACTIVE + 28), (int16_t)H16(ACTIVE + 10),
           (int16_t)H16(ACTIVE + 12), (int16_t)H16(ACTIVE + 68), (int16_t)H16(ACTIVE + 76));
    printf("presentation: preset2 %d %d %d %d\n", (int16_t)H16(k_record[2] + 4), (int16_t)H16(k_record[2] + 6),
           (int16_t)H16(k_record[2] + 72), (int16_t)H16(k_record[2] + 76));
    printf("presentation: lod %u %u wide %u radar %u\n", KWORD(LOD_FULL), KWORD(LOD_MEDIUM), B8(WIDE), B8(RADAR));
    fields("presentation: keeper7", BLOCK_7);
    fields("presentation: keeper58", BLOCK_58);
}

int main(void) {
    if ((uint32_t)__bss_end > 0x800116BCu) {
        printf("presentation: the program reaches into the title's tables (ends at %08X)\n", (uint32_t)__bss_end);
        return 1;
    }
    lay_out();
    const uint32_t vblank = OpenEvent(K_EV_CLASS_RCNT(3), K_EV_SPEC_INT, K_EV_MODE_NOINTR, 0);
    EnableEvent(vblank);
    KWORD(I_MASK) |= 1u;
    ExitCriticalSection();
    printf("presentation: laid out\n");
    for (uint32_t frame = 0;; ++frame) {
        const uint32_t stub = presentation_call(SITE, 1);
        while (!TestEvent(vblank)) {
        }
        if (frame == REPORT_FRAME) report(stub);
    }
    return 0;
}
