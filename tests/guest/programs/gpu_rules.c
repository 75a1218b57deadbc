/* Guest test program: the console's drawing rules (gpu_rules.h). Uploads the textures and palettes through GP0 A0h,
   clears the drawing region with GP0 02h and sends the scene's packets to GP0 by register writes, as a title's
   own drawing code does; the test compares the VRAM it leaves with its reference. */
#include <stdint.h>

#include "gpu_rules.h"
#include "guest_results.h"

#define REG(a) (*(volatile uint32_t*)(a))
#define GP0 0x1F801810u
#define GP1 0x1F801814u

typedef uint16_t (*texel_fn)(uint32_t u, uint32_t v);

/* A w x h rectangle at (x, y) of texels t(column, row), two to a word. */
static void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, texel_fn t) {
    REG(GP0) = 0xA0000000u;
    REG(GP0) = (y << 16) | x;
    REG(GP0) = (h << 16) | w;
    for (uint32_t r = 0; r < h; r++)
        for (uint32_t c = 0; c < w; c += 2) REG(GP0) = t(c, r) | (uint32_t)t(c + 1, r) << 16;
}

static uint16_t index_texel(uint32_t c, uint32_t r) { return gpu_rules_index_word(c, r); }
static uint16_t clut4(uint32_t c, uint32_t r) { (void)r; return gpu_rules_clut(c); }
static uint16_t clut8(uint32_t c, uint32_t r) { (void)r; return gpu_rules_clut(c); }
static uint16_t strip(uint32_t c, uint32_t r) { (void)r; return gpu_rules_strip(c); }

void guest_main(void) {
    REG(GP1) = 0x00000000u; /* reset */
    REG(GP0) = 0xE3000000u;
    REG(GP0) = 0xE4000000u | (511u << 10) | 1023u;
    REG(GP0) = 0xE5000000u;
    REG(GP0) = 0xE6000000u;
    upload(GPU_RULES_T15_X, 0, 64, 64, gpu_rules_t15);
    upload(GPU_RULES_IDX_X, 0, 64, 256, index_texel);
    upload(GPU_RULES_STRIP_X, 0, 8, 16, strip);
    upload(GPU_RULES_SPRITE_X, 0, 16, 16, gpu_rules_sprite);
    upload(0, GPU_RULES_CLUT_Y, 16, 1, clut4);
    upload(0, GPU_RULES_CLUT_Y + 1, 256, 1, clut8);
    REG(GP0) = 0x02000000u | GPU_RULES_CLEAR;
    REG(GP0) = 0;
    REG(GP0) = ((uint32_t)GPU_RULES_H << 16) | GPU_RULES_W;
    for (uint32_t i = 0; i < GPU_RULES_PACKET_WORDS; i++) REG(GP0) = gpu_rules_packets[i];
    REG(GPU_RULES_DONE) = GUEST_DONE_MAGIC;
}
