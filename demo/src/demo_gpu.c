/* The demo's picture: a 320 x 240 15-bit display double-buffered in VRAM rows 0 and 240, one ordering table
 * cleared by DMA channel 6 and sent to GP0 as a linked list by DMA channel 2, and the three primitives the demo
 * draws (the clear, the HUD rectangle, textured triangles). Called by the main loop once per frame. Guest code. */
#include "demo.h"

/* GPUSTAT: ready for a command word; ready for a DMA block. */
#define GPU_READY_CMD (1u << 26)
#define GPU_READY_DMA (1u << 28)

static uint32_t s_ot[DEMO_OT_LEN];
/* The clear (4 words), the HUD (4) and the triangles (8 each): the pool is refilled every frame, after the GPU has
 * drawn the last one. */
static uint32_t s_pool[8 + 8 * DEMO_GRID_TRIANGLES];
static uint32_t s_pool_used;
static int s_buffer;

static void gpu_wait(uint32_t bits) {
    while ((REG32(GPUSTAT) & bits) != bits) {
    }
}

static void gp0(uint32_t word) {
    gpu_wait(GPU_READY_CMD);
    REG32(GP0) = word;
}

static void gp1(uint32_t word) { REG32(GP1) = word; }

static void dma_wait(uint32_t ch) {
    while (REG32(DMA_CHCR(ch)) & DMA_BUSY) {
    }
}

static uint32_t buffer_y(int buffer) { return buffer ? DEMO_BUFFER_Y1 : DEMO_BUFFER_Y0; }

void demo_gpu_init(void) {
    REG32(DPCR) |= (1u << 11) | (1u << 27); /* channels 2 and 6 on */
    gp1(0x00000000u);                       /* reset */
    gp1(0x08000001u);                       /* 320 x 240, NTSC, 15-bit, not interlaced */
    gp1(0x06000000u | (0xC60u << 12) | 0x260u);
    gp1(0x07000000u | (0x100u << 10) | 0x010u);
    gp1(0x04000002u);                       /* DMA: CPU to GP0 */
    demo_gpu_show(1);
    gp1(0x03000000u);                       /* display on */
}

void demo_gpu_upload_texture(const uint16_t* texels) {
    gp0(0xA0000000u);
    gp0((DEMO_TEX_Y << 16) | DEMO_TEX_X);
    gp0((DEMO_TEX_H << 16) | DEMO_TEX_W);
    const uint32_t* w = (const uint32_t*)texels;
    for (uint32_t i = 0; i < DEMO_TEX_W * DEMO_TEX_H / 2; ++i) gp0(w[i]);
    gp0(0x01000000u); /* the texture cache holds VRAM as it was */
}

/* Links `len` words at `p` (after its tag) into the ordering table at depth `z`. */
static void ot_add(uint32_t z, uint32_t* p, uint32_t len) {
    p[0] = (len << 24) | (s_ot[z] & 0x00FFFFFFu);
    s_ot[z] = (s_ot[z] & 0xFF000000u) | ((uint32_t)p & 0x00FFFFFFu);
}

static uint32_t* pool_take(uint32_t words) {
    uint32_t* p = &s_pool[s_pool_used];
    s_pool_used += words;
    return p;
}

void demo_gpu_begin(int buffer) {
    s_buffer = buffer;
    s_pool_used = 0;
    const uint32_t y0 = buffer_y(buffer);

    REG32(DMA_MADR(6)) = (uint32_t)&s_ot[DEMO_OT_LEN - 1] & 0x00FFFFFFu;
    REG32(DMA_BCR(6)) = DEMO_OT_LEN;
    REG32(DMA_CHCR(6)) = 0x11000002u;
    dma_wait(6);

    /* Drawing environment: the texture page (15-bit, dithered, drawing into the displayed area allowed), the
     * drawing area and offset of this buffer, no texture window, no mask. */
    const uint32_t tpage = (DEMO_TEX_X / 64) | ((DEMO_TEX_Y / 256) << 4) | (2u << 7);
    gp0(0xE1000000u | tpage | (1u << 9) | (1u << 10));
    gp0(0xE2000000u);
    gp0(0xE3000000u | (y0 << 10));
    gp0(0xE4000000u | ((y0 + DEMO_SCREEN_H - 1) << 10) | (DEMO_SCREEN_W - 1));
    gp0(0xE5000000u | (y0 << 11));
    gp0(0xE6000000u);

    /* The clear, drawn first (deepest slot), in absolute VRAM coordinates. */
    uint32_t* c = pool_take(4);
    c[1] = 0x02000000u | (DEMO_CLEAR_B << 16) | (DEMO_CLEAR_G << 8) | DEMO_CLEAR_R;
    c[2] = y0 << 16;
    c[3] = (DEMO_SCREEN_H << 16) | DEMO_SCREEN_W;
    ot_add(DEMO_OT_LEN - 1, c, 3);
    /* The HUD, drawn last (slot 0), relative to the drawing offset. */
    uint32_t* h = pool_take(4);
    h[1] = 0x60000000u | (DEMO_HUD_B << 16) | (DEMO_HUD_G << 8) | DEMO_HUD_R;
    h[2] = (DEMO_HUD_Y << 16) | DEMO_HUD_X;
    h[3] = (DEMO_HUD_H << 16) | DEMO_HUD_W;
    ot_add(0, h, 3);
}

void demo_gpu_triangle(uint32_t z, const uint32_t sxy[3], const uint8_t uv[3][2]) {
    const uint32_t tpage = (DEMO_TEX_X / 64) | ((DEMO_TEX_Y / 256) << 4) | (2u << 7) | (1u << 9);
    uint32_t* t = pool_take(8);
    t[1] = 0x24808080u; /* textured, opaque, the texture's own colours */
    t[2] = sxy[0];
    t[3] = (uint32_t)uv[0][0] | (uint32_t)uv[0][1] << 8;
    t[4] = sxy[1];
    t[5] = tpage << 16 | (uint32_t)uv[1][0] | (uint32_t)uv[1][1] << 8;
    t[6] = sxy[2];
    t[7] = (uint32_t)uv[2][0] | (uint32_t)uv[2][1] << 8;
    if (z < 1) z = 1;
    if (z > DEMO_OT_LEN - 2) z = DEMO_OT_LEN - 2;
    ot_add(z, t, 7);
}

void demo_gpu_draw(void) {
    gpu_wait(GPU_READY_CMD | GPU_READY_DMA);
    gp1(0x04000002u);
    REG32(DMA_MADR(2)) = (uint32_t)&s_ot[DEMO_OT_LEN - 1] & 0x00FFFFFFu;
    REG32(DMA_BCR(2)) = 0;
    REG32(DMA_CHCR(2)) = 0x01000401u; /* linked list, to the GPU */
    dma_wait(2);
    gpu_wait(GPU_READY_CMD);
}

void demo_gpu_show(int buffer) { gp1(0x05000000u | (buffer_y(buffer) << 10)); }
