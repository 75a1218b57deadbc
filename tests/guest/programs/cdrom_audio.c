/* Guest test program: CD audio as a title plays it, polling the CD-ROM's interrupt line in I_STAT. First the SPU
   is switched on with CD audio enabled, track 2 is played in report mode (every position report counted) until
   the data end; the SPU is switched off and its CD capture buffers (sound RAM 0x000-0x7FF) read back by DMA
   channel 4. Then, with the SPU still off so nothing drains its CD input, mode 0xC8 (double speed, XA-ADPCM,
   filter), Setfilter file 1 channel 0 and ReadS over the XA stream: each data sector between the audio sectors is
   taken by DMA channel 3 until CDA_DATA_SECTORS of them have come. Results: cdrom_audio.h. */
#include "cdrom_audio.h"
#include "guest_results.h"

#define REG8(a) (*(volatile unsigned char*)(a))
#define REG16(a) (*(volatile unsigned short*)(a))
#define REG32(a) (*(volatile unsigned int*)(a))

#define I_STAT 0x1F801070u
#define CD_INDEX 0x1F801800u
#define CD_REG1 0x1F801801u
#define CD_REG2 0x1F801802u
#define CD_REG3 0x1F801803u
#define DMA3_MADR 0x1F8010B0u
#define DMA3_BCR 0x1F8010B4u
#define DMA3_CHCR 0x1F8010B8u
#define DMA4_MADR 0x1F8010C0u
#define DMA4_BCR 0x1F8010C4u
#define DMA4_CHCR 0x1F8010C8u
#define DPCR 0x1F8010F0u
#define SPU_TRANSFER_ADDR 0x1F801DA6u
#define SPU_CNT 0x1F801DAAu
#define SPU_CD_VOL_L 0x1F801DB0u
#define SPU_CD_VOL_R 0x1F801DB2u

static unsigned char s_response[16];

static void result(unsigned int addr, unsigned int v) { *(volatile unsigned int*)addr = v; }

static void cd_command(unsigned int cmd, const unsigned char* params, unsigned int n) {
    unsigned int i;
    REG8(CD_INDEX) = 0;
    for (i = 0; i < n; i++) REG8(CD_REG2) = params[i];
    REG8(CD_REG1) = (unsigned char)cmd;
}

/* Waits for the drive's interrupt, takes its response, acknowledges it; returns the response number. */
static unsigned int cd_wait(void) {
    unsigned int n, i;
    while (!(REG32(I_STAT) & 4u)) {
    }
    REG8(CD_INDEX) = 1;
    n = REG8(CD_REG3) & 7u;
    for (i = 0; i < 16 && (REG8(CD_INDEX) & 0x20u); i++) s_response[i] = REG8(CD_REG1);
    REG8(CD_INDEX) = 1;
    REG8(CD_REG3) = 0x1F;
    REG32(I_STAT) = ~4u;
    return n;
}

static unsigned int s_other;

/* Waits for response `want`, counting any other as unexpected. */
static void cd_expect(unsigned int want) {
    while (cd_wait() != want) s_other++;
}

static void dma_wait(unsigned int chcr) {
    while (REG32(chcr) & (1u << 24)) {
    }
}

void guest_main(void) {
    unsigned int reports = 0, n, i;
    unsigned char p[3];

    REG32(I_STAT) = 0;
    REG32(DPCR) |= (1u << 15) | (1u << 19); /* channels 3 and 4 on */
    REG8(CD_INDEX) = 1;
    REG8(CD_REG2) = 0x1F; /* every response enabled */
    REG8(CD_REG3) = 0x1F;

    /* Track 2 through the SPU, in report mode. */
    REG16(SPU_CD_VOL_L) = 0x7FFF;
    REG16(SPU_CD_VOL_R) = 0x7FFF;
    REG16(SPU_CNT) = 0x8001; /* on, CD audio enabled */
    p[0] = 0x04;
    cd_command(0x0E, p, 1);
    cd_expect(3);
    p[0] = 0x02;
    cd_command(0x03, p, 1);
    cd_expect(3);
    for (;;) {
        n = cd_wait();
        if (n == 4) break;
        if (n == 1) {
            reports++;
            for (i = 0; i < 8; i++) REG8(CDA_LAST_REPORT + i) = s_response[i];
        } else {
            s_other++;
        }
    }
    result(CDA_REPORTS, reports);
    result(CDA_DATA_END, 1);

    /* The SPU off (nothing more is captured or drained), then its capture buffers back. */
    REG16(SPU_CNT) = 0x0030;
    REG16(SPU_TRANSFER_ADDR) = 0;
    REG32(DMA4_MADR) = CDA_CAPTURE & 0x1FFFFFu;
    REG32(DMA4_BCR) = (32u << 16) | 16u;
    REG32(DMA4_CHCR) = 0x01000200u; /* from the SPU, blocks */
    dma_wait(DMA4_CHCR);

    /* The XA stream: channel 0 is decoded into the CD input, the data sectors come by DMA channel 3. */
    p[0] = 0xC8;
    cd_command(0x0E, p, 1);
    cd_expect(3);
    p[0] = 1;
    p[1] = 0;
    cd_command(0x0D, p, 2);
    cd_expect(3);
    {
        static const unsigned char loc[3] = {CDA_XA_SETLOC_BCD};
        cd_command(0x02, loc, 3);
    }
    cd_expect(3);
    cd_command(0x1B, p, 0);
    cd_expect(3);
    for (n = 0; n < CDA_DATA_SECTORS;) {
        if (cd_wait() != 1) {
            s_other++;
            continue;
        }
        REG8(CD_INDEX) = 0;
        REG8(CD_REG3) = 0x80; /* want data */
        REG32(DMA3_MADR) = (CDA_DATA + 2048u * n) & 0x1FFFFFu;
        REG32(DMA3_BCR) = 0; /* one sector: the drive's own word count */
        REG32(DMA3_CHCR) = 0x11000000u;
        dma_wait(DMA3_CHCR);
        REG8(CD_INDEX) = 0;
        REG8(CD_REG3) = 0x00;
        n++;
    }
    /* The stream is left running: Pause would empty the CD input the test reads. */
    result(CDA_DATA_COUNT, n);
    result(CDA_OTHER_IRQS, s_other);
    result(CDA_DONE, GUEST_DONE_MAGIC);
}
