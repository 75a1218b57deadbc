/* The demo's save: one block (8 KiB) on the memory card in port 1 through the kernel's "bu00:" device, with the
 * console's save header (the "SC" magic, a one-frame icon, the block count, the title in Shift-JIS, the icon's
 * palette and pixels), read back and compared. Called by the main loop once, at a fixed frame. Guest code. */
#include "demo.h"

#define SAVE_PATH "bu00:BATVRK-00001DEMO"
#define SAVE_BYTES 8192u

static uint8_t s_save[SAVE_BYTES];
static uint8_t s_back[SAVE_BYTES];

/* Full-width Shift-JIS of upper-case letters, digits and spaces: what the console's card screen shows. */
static uint32_t sjis(const char* text, uint8_t* out, uint32_t cap) {
    uint32_t n = 0;
    for (; *text && n + 2 <= cap; ++text) {
        const char c = *text;
        const uint32_t code = c >= 'A' && c <= 'Z' ? 0x8260u + (uint32_t)(c - 'A')
                              : c >= '0' && c <= '9' ? 0x824Fu + (uint32_t)(c - '0')
                                                     : 0x8140u;
        out[n++] = (uint8_t)(code >> 8);
        out[n++] = (uint8_t)code;
    }
    return n;
}

static void build_save(void) {
    for (uint32_t i = 0; i < SAVE_BYTES; ++i) s_save[i] = 0;
    s_save[0] = 'S';
    s_save[1] = 'C';
    s_save[2] = 0x11; /* the icon has one frame */
    s_save[3] = 1;    /* blocks */
    sjis("TOVRIK DEMO", s_save + 4, 64);
    uint16_t* clut = (uint16_t*)(s_save + 0x60);
    for (uint32_t k = 0; k < 16; ++k) clut[k] = (uint16_t)(DEMO_RGB15(k * 16, 0xC0, 0xF8 - k * 8) | 0x8000u);
    for (uint32_t i = 0; i < 128; ++i) s_save[0x80 + i] = (uint8_t)(((i >> 3) & 0xF) | (((i >> 3) & 0xF) << 4));
    for (uint32_t i = 0x100; i < SAVE_BYTES; ++i) s_save[i] = (uint8_t)(i * 7 + (i >> 8));
}

void demo_card_save(void) {
    build_save();
    erase(SAVE_PATH); /* an earlier run's save: start from an empty slot, so every run does the same */
    int fd = open(SAVE_PATH, K_O_CREAT | K_O_BLOCKS(1));
    if (fd >= 0) close(fd);
    uint32_t back = 0;
    fd = open(SAVE_PATH, K_O_WRONLY);
    if (fd >= 0) {
        const int written = write(fd, s_save, SAVE_BYTES);
        close(fd);
        if (written != (int)SAVE_BYTES) printf("demo: card write gave %d\n", written);
        fd = open(SAVE_PATH, K_O_RDONLY);
        if (fd >= 0) {
            const int n = read(fd, s_back, SAVE_BYTES);
            close(fd);
            back = n > 0 ? (uint32_t)n : 0;
        }
    } else {
        printf("demo: no card in port 1\n");
    }
    for (uint32_t i = 0; i < back; ++i)
        if (s_back[i] != s_save[i]) {
            printf("demo: card byte %u differs\n", i);
            break;
        }
    printf("demo: card %u bytes back %02X %02X %02X %02X\n", back, s_back[0], s_back[1], s_back[2], s_back[3]);
}
