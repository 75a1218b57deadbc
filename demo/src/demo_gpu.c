/* The demo's picture: a 320 x 240 15-bit display double-buffered in VRAM rows 0 and 240, one ordering table
 * cleared by DMA channel 6 and sent to GP0 as a linked list by DMA channel 2, and the primitives the demo draws
 * (the clear, the HUD rectangle, textured, Gouraud and semi-transparent triangles, sprites with their draw mode,
 * lines and polylines). Called by the scenes once per frame. Guest code. */
#include "demo.h"

/* GPUSTAT: ready for a command word; ready for a DMA block. */
#define GPU_READY_CMD (1u << 26)
#define GPU_READY_DMA (1u << 28)
#define POLYLINE_END 0x55555555u
#define POOL_WORDS (12288u + 8u * DEMO_GRID_TRIANGLES)

static uint32_t s_ot[DEMO_OT_LEN];
/* Every packet of a frame (the cube's grid of triangles, 8 words each, and the rest of the scene): the pool is
 * refilled every frame, after the GPU has drawn the last one. */
static uint32_t s_pool[POOL_WORDS];
static uint32_t s_pool_used;
static uint32_t s_pool_short; /* packets dropped for want of room this frame */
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

void demo_gpu_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* words) {
    gp0(0xA0000000u);
    gp0((y << 16) | x);
    gp0((h << 16) | w);
    const uint32_t n = w * h;
    for (uint32_t i = 0; i + 1 < n; i += 2) gp0((uint32_t)words[i] | (uint32_t)words[i + 1] << 16);
    if (n & 1u) gp0(words[n - 1]);
    gp0(0x01000000u); /* the texture cache holds VRAM as it was */
}

void demo_gpu_upload_texture(const uint16_t* texels) {
    demo_gpu_upload(DEMO_TEX_X, DEMO_TEX_Y, DEMO_TEX_W, DEMO_TEX_H, texels);
}

/* Links `len` words at `p` (after its tag) into the ordering table at depth `z`. */
static void ot_add(uint32_t z, uint32_t* p, uint32_t len) {
    p[0] = (len << 24) | (s_ot[z] & 0x00FFFFFFu);
    s_ot[z] = (s_ot[z] & 0xFF000000u) | ((uint32_t)p & 0x00FFFFFFu);
}

/* Room for a tag and `words` words, or null when the frame's pool is spent (the packet is then dropped). */
static uint32_t* pool_take(uint32_t words) {
    if (s_pool_used + words + 1 > POOL_WORDS) {
        ++s_pool_short;
        return 0;
    }
    uint32_t* p = &s_pool[s_pool_used];
    s_pool_used += words + 1;
    return p;
}

uint32_t* demo_gpu_packet(uint32_t z, uint32_t words) {
    uint32_t* p = pool_take(words);
    if (!p) return 0;
    if (z > DEMO_OT_BACK) z = DEMO_OT_BACK;
    ot_add(z, p, words);
    return p;
}

void demo_gpu_begin(int buffer) {
    demo_gpu_begin_with(buffer, DEMO_CLEAR_R | DEMO_CLEAR_G << 8 | DEMO_CLEAR_B << 16, 1);
}

void demo_gpu_begin_with(int buffer, uint32_t clear_rgb, int hud) {
    s_buffer = buffer;
    s_pool_used = 0;
    if (s_pool_short) {
        printf("demo: %u packets had no room\n", s_pool_short);
        s_pool_short = 0;
    }
    const uint32_t y0 = buffer_y(buffer);

    REG32(DMA_MADR(6)) = (uint32_t)&s_ot[DEMO_OT_LEN - 1] & 0x00FFFFFFu;
    REG32(DMA_BCR(6)) = DEMO_OT_LEN;
    REG32(DMA_CHCR(6)) = 0x11000002u;
    dma_wait(6);

    /* Drawing environment: the texture page (15-bit, dithered, drawing into the displayed area allowed), the
     * drawing area and offset of this buffer, no texture window, no mask. */
    gp0(demo_gpu_mode(DEMO_TEX_X, DEMO_TEX_Y, 2, 0) | (1u << 10));
    gp0(0xE2000000u);
    gp0(0xE3000000u | (y0 << 10));
    gp0(0xE4000000u | ((y0 + DEMO_SCREEN_H - 1) << 10) | (DEMO_SCREEN_W - 1));
    gp0(0xE5000000u | (y0 << 11));
    gp0(0xE6000000u);

    /* The clear, drawn first (deepest slot), in absolute VRAM coordinates. */
    uint32_t* c = demo_gpu_packet(DEMO_OT_BACK, 3);
    c[1] = 0x02000000u | (clear_rgb & 0xFFFFFFu);
    c[2] = y0 << 16;
    c[3] = (DEMO_SCREEN_H << 16) | DEMO_SCREEN_W;
    /* The HUD, drawn last (slot 0), relative to the drawing offset. */
    if (!hud) return;
    uint32_t* h = demo_gpu_packet(DEMO_OT_FRONT, 3);
    h[1] = 0x60000000u | (DEMO_HUD_B << 16) | (DEMO_HUD_G << 8) | DEMO_HUD_R;
    h[2] = (DEMO_HUD_Y << 16) | DEMO_HUD_X;
    h[3] = (DEMO_HUD_H << 16) | DEMO_HUD_W;
}

static uint32_t clamp_depth(uint32_t z) {
    if (z < 1) return 1;
    if (z > DEMO_OT_LEN - 2) return DEMO_OT_LEN - 2;
    return z;
}

void demo_gpu_triangle(uint32_t z, const uint32_t sxy[3], const uint8_t uv[3][2]) {
    const uint32_t tpage = (DEMO_TEX_X / 64) | ((DEMO_TEX_Y / 256) << 4) | (2u << 7) | (1u << 9);
    uint32_t* t = demo_gpu_packet(clamp_depth(z), 7);
    if (!t) return;
    t[1] = 0x24808080u; /* textured, opaque, the texture's own colours */
    t[2] = sxy[0];
    t[3] = (uint32_t)uv[0][0] | (uint32_t)uv[0][1] << 8;
    t[4] = sxy[1];
    t[5] = tpage << 16 | (uint32_t)uv[1][0] | (uint32_t)uv[1][1] << 8;
    t[6] = sxy[2];
    t[7] = (uint32_t)uv[2][0] | (uint32_t)uv[2][1] << 8;
}

void demo_gpu_shaded(uint32_t z, const uint32_t rgb[3], const uint32_t sxy[3], int semi) {
    uint32_t* t = demo_gpu_packet(clamp_depth(z), 6);
    if (!t) return;
    t[1] = (semi ? 0x32000000u : 0x30000000u) | (rgb[0] & 0xFFFFFFu);
    t[2] = sxy[0];
    t[3] = rgb[1] & 0xFFFFFFu;
    t[4] = sxy[1];
    t[5] = rgb[2] & 0xFFFFFFu;
    t[6] = sxy[2];
}

uint32_t demo_gpu_mode(uint32_t x, uint32_t y, uint32_t depth, uint32_t flip) {
    return 0xE1000000u | (x / 64) | ((y / 256) << 4) | (depth << 7) | (1u << 9) | (1u << 10) | ((flip & 3u) << 12);
}

void demo_gpu_sprite(uint32_t z, uint32_t mode, int32_t x, int32_t y, uint32_t u, uint32_t v, uint32_t w,
                     uint32_t h, uint32_t clut_x, uint32_t clut_y) {
    uint32_t* p = demo_gpu_packet(z, 5);
    if (!p) return;
    p[1] = mode;
    p[2] = 0x65808080u; /* textured rectangle, raw texels */
    p[3] = demo_xy(x, y);
    p[4] = ((clut_y << 6 | clut_x / 16) << 16) | (v << 8) | u;
    p[5] = (h << 16) | w;
}

void demo_gpu_line(uint32_t z, uint32_t rgb, uint32_t xy0, uint32_t xy1) {
    uint32_t* p = demo_gpu_packet(z, 3);
    if (!p) return;
    p[1] = 0x40000000u | (rgb & 0xFFFFFFu);
    p[2] = xy0;
    p[3] = xy1;
}

void demo_gpu_shaded_line(uint32_t z, uint32_t rgb0, uint32_t xy0, uint32_t rgb1, uint32_t xy1) {
    uint32_t* p = demo_gpu_packet(z, 4);
    if (!p) return;
    p[1] = 0x50000000u | (rgb0 & 0xFFFFFFu);
    p[2] = xy0;
    p[3] = rgb1 & 0xFFFFFFu;
    p[4] = xy1;
}

void demo_gpu_polyline(uint32_t z, uint32_t rgb, const uint32_t* xy, uint32_t n) {
    if (n < 2 || n > 120) return;
    uint32_t* p = demo_gpu_packet(z, n + 2);
    if (!p) return;
    p[1] = 0x48000000u | (rgb & 0xFFFFFFu);
    for (uint32_t i = 0; i < n; ++i) p[2 + i] = xy[i];
    p[2 + n] = POLYLINE_END;
}

void demo_gpu_shaded_polyline(uint32_t z, const uint32_t* rgb, const uint32_t* xy, uint32_t n) {
    if (n < 2 || n > 120) return;
    uint32_t* p = demo_gpu_packet(z, 2 * n + 1);
    if (!p) return;
    p[1] = 0x58000000u | (rgb[0] & 0xFFFFFFu);
    p[2] = xy[0];
    for (uint32_t i = 1; i < n; ++i) {
        p[1 + 2 * i] = rgb[i] & 0xFFFFFFu;
        p[2 + 2 * i] = xy[i];
    }
    p[1 + 2 * n] = POLYLINE_END;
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

/* The depth asked for the frame being drawn (-1: unchanged), set when that frame is shown: switched at once, the
 * buffer on screen, drawn for the other depth, would be read in the new one for a frame. */
static int s_next_24 = -1;

void demo_gpu_display_24(int on) { s_next_24 = on ? 1 : 0; }

void demo_gpu_show(int buffer) {
    if (s_next_24 >= 0) gp1(s_next_24 ? 0x08000011u : 0x08000001u);
    s_next_24 = -1;
    gp1(0x05000000u | (buffer_y(buffer) << 10));
}
