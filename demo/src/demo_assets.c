/* The demo's pictures from its disc through the kernel's cdrom: files: the font and the sprite sheet, each with
 * its palette, into their VRAM homes. Without a disc (a bare EXE boot) plain stand-ins take their place, so every
 * scene still draws. Called once at start-up. Guest code. */
#include "demo.h"

#define FONT_PATH "cdrom:\\DATA\\FONT.BIN;1"
#define SHEET_PATH "cdrom:\\DATA\\SPRITE.BIN;1"

/* Both files pass through here on their way to VRAM. */
static uint8_t s_file[DEMO_SHEET_BYTES] __attribute__((aligned(4)));

uint32_t demo_read_file(const char* path, void* dst, uint32_t cap) {
    uint32_t got = 0;
    const int fd = open(path, K_O_RDONLY);
    if (fd >= 0) {
        const int n = read(fd, dst, cap);
        close(fd);
        if (n > 0) got = (uint32_t)n;
    }
    if (!got) printf("demo: cannot read %s (0 bytes)\n", path);
    return got;
}

/* Four texels a halfword (4-bit) or two (8-bit): the file's rows are VRAM's rows as they stand. */
static void upload_font(void) {
    if (demo_read_file(FONT_PATH, s_file, DEMO_FONT_BYTES) != DEMO_FONT_BYTES) {
        for (uint32_t i = 0; i < DEMO_FONT_TEXEL_BYTES; ++i) s_file[i] = (i / 4) % 2 ? 0x11 : 0x00;
        uint16_t* clut = (uint16_t*)(s_file + DEMO_FONT_TEXEL_BYTES);
        for (uint32_t k = 0; k < 16; ++k) clut[k] = k ? DEMO_RGB15(0xF8, 0xF8, 0xF8) : 0;
    }
    demo_gpu_upload(DEMO_FONT_X, DEMO_FONT_Y, DEMO_FONT_HALFWORDS_W, DEMO_FONT_TEXELS_H, (const uint16_t*)s_file);
    demo_gpu_upload(DEMO_FONT_CLUT_X, DEMO_FONT_CLUT_Y, 16, 1, (const uint16_t*)(s_file + DEMO_FONT_TEXEL_BYTES));
}

static void upload_sheet(void) {
    if (demo_read_file(SHEET_PATH, s_file, DEMO_SHEET_BYTES) != DEMO_SHEET_BYTES) {
        for (uint32_t i = 0; i < DEMO_SHEET_TEXEL_BYTES; ++i) s_file[i] = (uint8_t)(1 + (i % 64) * 3 + (i / 64) % 7);
        uint16_t* clut = (uint16_t*)(s_file + DEMO_SHEET_TEXEL_BYTES);
        for (uint32_t k = 0; k < 256; ++k) clut[k] = (uint16_t)(k ? (k & 31) | ((k >> 3) & 31) << 5 | 0x4000u : 0);
    }
    demo_gpu_upload(DEMO_SHEET_X, DEMO_SHEET_Y, DEMO_SHEET_HALFWORDS_W, DEMO_SHEET_TEXELS_H, (const uint16_t*)s_file);
    demo_gpu_upload(DEMO_SHEET_CLUT_X, DEMO_SHEET_CLUT_Y, 256, 1, (const uint16_t*)(s_file + DEMO_SHEET_TEXEL_BYTES));
}

void demo_assets_load(void) {
    upload_font();
    upload_sheet();
}
