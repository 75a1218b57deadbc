/* Guest test program: uploads one ADPCM sine block to sound RAM by DMA channel 4 and reads it back, arms the SPU
   interrupt on an address inside the block, installs its own interrupt handler at 0x80000080 (counting SPU
   interrupts and acknowledging them through SPUCNT bit 6), keys voice 0 on at pitch 0x1000 and lets it play for
   SPU_TONE_TOGGLES x 256 output samples, timed by SPUSTAT bit 11. Results: spu_tone.h. */
#include "guest_results.h"
#include "spu_tone.h"

#define REG16(a) (*(volatile unsigned short*)(a))
#define REG32(a) (*(volatile unsigned int*)(a))

#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u
#define DMA4_MADR 0x1F8010C0u
#define DMA4_BCR 0x1F8010C4u
#define DMA4_CHCR 0x1F8010C8u
#define DPCR 0x1F8010F0u
#define SPU_VOICE0 0x1F801C00u
#define SPU_MAIN_VOL_L 0x1F801D80u
#define SPU_MAIN_VOL_R 0x1F801D82u
#define SPU_KON_LO 0x1F801D88u
#define SPU_ENDX_LO 0x1F801D9Cu
#define SPU_IRQ_ADDR 0x1F801DA4u
#define SPU_TRANSFER_ADDR 0x1F801DA6u
#define SPU_CNT 0x1F801DAAu
#define SPU_STAT 0x1F801DAEu

static const unsigned char tone_block[16] __attribute__((aligned(16))) = {SPU_TONE_BLOCK};
static unsigned int readback[4] __attribute__((aligned(16)));

/* Copied to 0x80000080, so it must not depend on where it was linked; only k0 and k1 are used. On an SPU
   interrupt: count it, acknowledge SPUCNT bit 6 (clear, then set again) and I_STAT bit 9. */
__asm__(".set push\n.set noreorder\n.set noat\n"
        ".globl spu_tone_handler\n.globl spu_tone_handler_end\n"
        "spu_tone_handler:\n"
        "  lui   $k0, 0x1F80\n"
        "  lw    $k1, 0x1070($k0)\n"
        "  nop\n"
        "  andi  $k1, $k1, 0x200\n"
        "  beq   $k1, $zero, 1f\n"
        "  nop\n"
        "  lui   $k1, 0x8020\n"
        "  lw    $k0, -0xFF0($k1)\n" /* SPU_TONE_IRQ_COUNT */
        "  nop\n"
        "  addiu $k0, $k0, 1\n"
        "  sw    $k0, -0xFF0($k1)\n"
        "  lui   $k0, 0x1F80\n"
        "  ori   $k1, $zero, 0x8000\n"
        "  sh    $k1, 0x1DAA($k0)\n"
        "  ori   $k1, $zero, 0x8040\n"
        "  sh    $k1, 0x1DAA($k0)\n"
        "  lui   $k1, 0xFFFF\n"
        "  ori   $k1, $k1, 0xFDFF\n"
        "  sw    $k1, 0x1070($k0)\n"
        "1:\n"
        "  mfc0  $k0, $14\n"
        "  nop\n"
        "  jr    $k0\n"
        "  rfe\n"
        "spu_tone_handler_end:\n"
        ".set pop\n");
extern const unsigned int spu_tone_handler[], spu_tone_handler_end[];

static void set_sr(unsigned int sr) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr)); }

static void dma4(const void* ram, unsigned int words, unsigned int to_spu) {
    REG32(DMA4_MADR) = (unsigned int)ram & 0x1FFFFFu;
    REG32(DMA4_BCR) = (1u << 16) | words;
    REG32(DMA4_CHCR) = 0x01000200u | to_spu;
    while (REG32(DMA4_CHCR) & (1u << 24)) {
    }
}

static void voice0(unsigned int reg, unsigned int value) { REG16(SPU_VOICE0 + 2 * reg) = (unsigned short)value; }

void guest_main(void) {
    unsigned int i;

    set_sr(0);
    REG32(DPCR) |= 1u << 19;
    REG16(SPU_CNT) = 0x8020; /* SPU on, DMA write */
    REG16(SPU_TRANSFER_ADDR) = SPU_TONE_ADDR / 8;
    dma4(tone_block, 4, 1);
    REG16(SPU_CNT) = 0x8030; /* DMA read */
    REG16(SPU_TRANSFER_ADDR) = SPU_TONE_ADDR / 8;
    dma4(readback, 4, 0);
    for (i = 0; i < 4; i++) *(volatile unsigned int*)(SPU_TONE_READBACK + 4 * i) = readback[i];

    /* Own interrupt handler, SPU interrupt unmasked. */
    for (i = 0; spu_tone_handler + i != spu_tone_handler_end; i++)
        ((volatile unsigned int*)0x80000080u)[i] = spu_tone_handler[i];
    *(volatile unsigned int*)SPU_TONE_IRQ_COUNT = 0;
    REG32(I_STAT) = 0;
    REG32(I_MASK) = 0x200;

    REG16(SPU_IRQ_ADDR) = SPU_TONE_IRQ_UNIT;
    REG16(SPU_CNT) = 0x8040; /* on, interrupt enabled */
    voice0(0, SPU_TONE_VOLUME);
    voice0(1, SPU_TONE_VOLUME);
    voice0(2, SPU_TONE_PITCH);
    voice0(3, SPU_TONE_ADDR / 8);
    voice0(4, SPU_TONE_ADSR1);
    voice0(5, SPU_TONE_ADSR2);
    REG16(SPU_MAIN_VOL_L) = SPU_TONE_MAIN_VOLUME;
    REG16(SPU_MAIN_VOL_R) = SPU_TONE_MAIN_VOLUME;
    set_sr(0x401); /* IEc, IM2 */
    REG16(SPU_KON_LO) = 1;

    {
        unsigned int last = REG16(SPU_STAT) & 0x800u, toggles = 0;
        while (toggles < SPU_TONE_TOGGLES) {
            unsigned int now = REG16(SPU_STAT) & 0x800u;
            if (now != last) {
                toggles++;
                last = now;
            }
        }
    }
    set_sr(0);
    *(volatile unsigned int*)SPU_TONE_ENDX = REG16(SPU_ENDX_LO);
    *(volatile unsigned int*)SPU_TONE_DONE = GUEST_DONE_MAGIC;
}
