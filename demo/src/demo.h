/* The demo title's parts and the console registers they touch: the picture (GPU, ordering table, DMA channels 2
 * and 6), the cube (GTE), the tone (SPU, DMA channel 4), the save (bu00:) and the checksum thread. The main loop
 * (demo_main.c) calls them once per frame or once at a fixed frame. Guest code, one thread but for the checksum. */
#ifndef TOVRIK_DEMO_H
#define TOVRIK_DEMO_H

#include <stdint.h>

#include "demo_pose.h"
#include "kcall.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))

#define GP0 0x1F801810u
#define GP1 0x1F801814u
#define GPUSTAT 0x1F801814u
#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u
#define DPCR 0x1F8010F0u
#define DMA_MADR(ch) (0x1F801080u + 0x10u * (ch))
#define DMA_BCR(ch) (0x1F801084u + 0x10u * (ch))
#define DMA_CHCR(ch) (0x1F801088u + 0x10u * (ch))
#define DMA_BUSY (1u << 24)

/* ---- demo_gpu.c: the display, the ordering table and the primitives ------------------------------------------ */
#define DEMO_OT_LEN 256
void demo_gpu_init(void);
/* Copies a 64 x 64 15-bit texture to its place in VRAM. */
void demo_gpu_upload_texture(const uint16_t* texels);
/* Starts frame `buffer` (0 or 1): clears its ordering table by DMA channel 6 and queues the clear and the HUD. */
void demo_gpu_begin(int buffer);
/* Queues one textured triangle at ordering-table depth `z` (its screen corners as SXY words). */
void demo_gpu_triangle(uint32_t z, const uint32_t sxy[3], const uint8_t uv[3][2]);
/* Sends the ordering table by DMA channel 2 and waits until the GPU has drawn it. */
void demo_gpu_draw(void);
/* Shows frame `buffer`. */
void demo_gpu_show(int buffer);

/* ---- demo_cube.c: the GTE ---------------------------------------------------------------------------------- */
typedef struct DemoGteProbe {
    int32_t sx, sy, sz, otz;
} DemoGteProbe;
void demo_cube_init(void);
/* Transforms the cube in the pose (pitch, yaw), culls back faces by NCLIP and queues the rest. `probe` (may be
 * null) receives the screen values of the probe triangle's third corner and its AVSZ3 depth. */
void demo_cube_draw(uint32_t pitch, uint32_t yaw, DemoGteProbe* probe);

/* ---- demo_sound.c: the SPU ---------------------------------------------------------------------------------- */
/* Uploads the one-period ADPCM wave by DMA channel 4 and keys voice 0 on; it loops on its own from then on. */
void demo_sound_start(void);
void demo_sound_stop(void);

/* ---- demo_card.c: the save ---------------------------------------------------------------------------------- */
/* Writes one block with a save header to bu00:, reads it back and prints the card line. */
void demo_card_save(void);

/* ---- demo_crc.c: the second thread -------------------------------------------------------------------------- */
/* CRC-32 of `n` bytes at `data`, computed by a second thread; the main thread waits for it. */
uint32_t demo_crc_in_thread(const uint8_t* data, uint32_t n);

#endif
