/* The demo's saves: blocks (8 KiB) on the memory card in port 1 through the kernel's "bu00:" device, with the
 * console's save header (the "SC" magic, a one-frame icon, the block count, the title in Shift-JIS, the icon's
 * palette and pixels). The boot save is written, read back and compared by the main loop once, at a fixed frame;
 * the menu scene writes and reads its own. Guest code. */
#include "demo.h"

#define SAVE_PATH "bu00:BATVRK-00001DEMO"
#define SAVE_BYTES DEMO_CARD_BLOCK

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

void demo_card_header(uint8_t* block, const char* title) {
    for (uint32_t i = 0; i < DEMO_CARD_BLOCK; ++i) block[i] = 0;
    block[0] = 'S';
    block[1] = 'C';
    block[2] = 0x11; /* the icon has one frame */
    block[3] = 1;    /* blocks */
    sjis(title, block + 4, 64);
    uint16_t* clut = (uint16_t*)(block + 0x60);
    for (uint32_t k = 0; k < 16; ++k) clut[k] = (uint16_t)(DEMO_RGB15(k * 16, 0xC0, 0xF8 - k * 8) | 0x8000u);
    for (uint32_t i = 0; i < 128; ++i) block[0x80 + i] = (uint8_t)(((i >> 3) & 0xF) | (((i >> 3) & 0xF) << 4));
}

int demo_card_write(const char* path, const uint8_t* block) {
    erase(path); /* an earlier save of that name: start from an empty slot */
    int fd = open(path, K_O_CREAT | K_O_BLOCKS(1));
    if (fd >= 0) close(fd);
    fd = open(path, K_O_WRONLY);
    if (fd < 0) return -1;
    const int written = write(fd, block, DEMO_CARD_BLOCK);
    close(fd);
    return written;
}

uint32_t demo_card_read(const char* path, uint8_t* block) {
    const int fd = open(path, K_O_RDONLY);
    if (fd < 0) return 0;
    const int n = read(fd, block, DEMO_CARD_BLOCK);
    close(fd);
    return n > 0 ? (uint32_t)n : 0;
}

static void build_save(void) {
    demo_card_header(s_save, "TOVRIK DEMO");
    for (uint32_t i = 0x100; i < SAVE_BYTES; ++i) s_save[i] = (uint8_t)(i * 7 + (i >> 8));
}

void demo_card_save(void) {
    build_save();
    uint32_t back = 0;
    const int written = demo_card_write(SAVE_PATH, s_save);
    if (written >= 0) {
        if (written != (int)SAVE_BYTES) printf("demo: card write gave %d\n", written);
        back = demo_card_read(SAVE_PATH, s_back);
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
