/* A title that shows Japanese text the way the translation expects to meet it, booted from disc by tovrik-game:
   every frame it prints two Shift-JIS messages through the kernel's printf("%s\n"), a greeting (translated by the
   test's table) and a farewell (left for the capture); at start it puts an in-place source at XLATE_INPLACE and
   uploads a 4 x 2 glyph block at (XLATE_GLYPH_X, XLATE_GLYPH_Y) with GP0 A0h (its replacement itself when the disc
   holds OWN.BIN); after 600 kernel calls in frame 30 it prints the in-place text. Guest code, never returns. */
#include "kprog.h"
#include "xlate_title.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define I_MASK 0x1F801074u
#define GP0 0x1F801810u
#define GPUSTAT 0x1F801814u
#define GPU_READY_CMD (1u << 26)

/* One array, so that each message starts after a 0 byte as a title's message table has them. */
static const char k_texts[] = {0, XLATE_GREETING, 0, XLATE_FAREWELL, 0};
#define k_greeting (k_texts + 1)
#define k_farewell (k_texts + 2 + sizeof((char[]){XLATE_GREETING}))
static const char k_inplace[] = {XLATE_INPLACE_SRC, 0};
static const uint16_t k_glyph[8] = {XLATE_GLYPH_SRC};
static const uint16_t k_glyph_own[8] = {XLATE_GLYPH_DST};

static void upload_glyph(const uint16_t* px) {
    while (!(REG32(GPUSTAT) & GPU_READY_CMD)) {
    }
    REG32(GP0) = 0xA0000000u;
    REG32(GP0) = (uint32_t)XLATE_GLYPH_Y << 16 | XLATE_GLYPH_X;
    REG32(GP0) = 2u << 16 | 4u;
    for (int i = 0; i < 8; i += 2) REG32(GP0) = px[i] | (uint32_t)px[i + 1] << 16;
}

int main(void) {
    /* Byte by byte, as the title's own code would: through the kernel's memcpy the source would be a message the
       translation swaps at the call. */
    for (uint32_t i = 0; i < sizeof k_inplace; ++i) ((volatile char*)XLATE_INPLACE)[i] = k_inplace[i];
    const int own = open("cdrom:\\OWN.BIN;1", 1);
    if (own >= 0) close(own);
    upload_glyph(own >= 0 ? k_glyph_own : k_glyph);
    const uint32_t vblank = OpenEvent(K_EV_CLASS_RCNT(3), K_EV_SPEC_INT, K_EV_MODE_NOINTR, 0);
    EnableEvent(vblank);
    REG32(I_MASK) |= 1u;
    ExitCriticalSection();
    for (uint32_t frame = 0;; ++frame) {
        printf("%s\n", k_greeting);
        printf("%s\n", k_farewell);
        if (frame == 30) {
            uint32_t n = 0;
            for (int i = 0; i < 600; ++i) n += strlen(k_greeting);
            printf("%s\n", (const char*)XLATE_INPLACE);
            printf("inplace done %u\n", n);
        }
        while (!TestEvent(vblank)) {
        }
    }
    return 0;
}
