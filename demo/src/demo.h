/* The demo title's parts and the console registers they touch: the picture (GPU, ordering table, DMA channels 2
 * and 6), the meshes (GTE), the 2D layer (sprites, text, lines), the sound (SPU, DMA channel 4), the save (bu00:),
 * the checksum thread, the pad, the vertical blank and the scenes. The main loop (demo_main.c) calls them once per
 * frame or once at a fixed frame. Guest code, one thread but for the checksum. */
#ifndef TOVRIK_DEMO_H
#define TOVRIK_DEMO_H

#include <stdint.h>

#include "demo_layout.h"
#include "demo_pose.h"
#include "kcall.h"

#define REG32(a) (*(volatile uint32_t*)(a))
#define REG16(a) (*(volatile uint16_t*)(a))
#define REG8(a) (*(volatile uint8_t*)(a))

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
#define TIMER1_COUNT 0x1F801110u
#define TIMER1_MODE 0x1F801114u

/* Pad buttons, active low. */
#define PAD_SELECT (1u << 0)
#define PAD_START (1u << 3)
#define PAD_UP (1u << 4)
#define PAD_RIGHT (1u << 5)
#define PAD_DOWN (1u << 6)
#define PAD_LEFT (1u << 7)
#define PAD_L2 (1u << 8)
#define PAD_R2 (1u << 9)
#define PAD_L1 (1u << 10)
#define PAD_R1 (1u << 11)
#define PAD_TRIANGLE (1u << 12)
#define PAD_CIRCLE (1u << 13)
#define PAD_CROSS (1u << 14)
#define PAD_SQUARE (1u << 15)

/* ---- demo_gpu.c: the display, the ordering table and the primitives ------------------------------------------ */
#define DEMO_OT_LEN 256
#define DEMO_OT_FRONT 0 /* the 2D layer's slots: drawn last */
#define DEMO_OT_BACK (DEMO_OT_LEN - 1)
void demo_gpu_init(void);
/* Copies a w x h rectangle of 16-bit words to VRAM at (x, y) through GP0. */
void demo_gpu_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* words);
/* Copies a 64 x 64 15-bit texture to its place in VRAM. */
void demo_gpu_upload_texture(const uint16_t* texels);
/* Starts frame `buffer` (0 or 1): clears its ordering table by DMA channel 6 and queues the clear and the HUD. */
void demo_gpu_begin(int buffer);
/* The same with the clear colour `clear_rgb` (0x00BBGGRR) and the HUD bar only when `hud`. */
void demo_gpu_begin_with(int buffer, uint32_t clear_rgb, int hud);
/* Queues one textured triangle at ordering-table depth `z` (its screen corners as SXY words). */
void demo_gpu_triangle(uint32_t z, const uint32_t sxy[3], const uint8_t uv[3][2]);
/* Queues a Gouraud-shaded triangle: three colour words (0x00BBGGRR) and SXY words; `semi` draws it
 * semi-transparent (half back, half front). */
void demo_gpu_shaded(uint32_t z, const uint32_t rgb[3], const uint32_t sxy[3], int semi);
/* The draw-mode word (GP0 E1h) of a texture page at VRAM (x, y) with `depth` 0 (4-bit), 1 (8-bit) or 2 (15-bit),
 * dithered, with the rectangle flip bits `flip` (bit 0 x, bit 1 y). */
uint32_t demo_gpu_mode(uint32_t x, uint32_t y, uint32_t depth, uint32_t flip);
/* Queues a raw (unlit) sprite of w x h texels from (u, v) of the page of `mode`, with the palette at (clut_x,
 * clut_y), its top-left corner at (x, y). */
void demo_gpu_sprite(uint32_t z, uint32_t mode, int32_t x, int32_t y, uint32_t u, uint32_t v, uint32_t w,
                     uint32_t h, uint32_t clut_x, uint32_t clut_y);
/* Takes `words` words of the packet pool for a packet at depth `z`; the caller fills p[1..words]. */
uint32_t* demo_gpu_packet(uint32_t z, uint32_t words);
/* A flat line, a Gouraud line, and polylines of `n` points (xy words, colours 0x00BBGGRR). */
void demo_gpu_line(uint32_t z, uint32_t rgb, uint32_t xy0, uint32_t xy1);
void demo_gpu_shaded_line(uint32_t z, uint32_t rgb0, uint32_t xy0, uint32_t rgb1, uint32_t xy1);
void demo_gpu_polyline(uint32_t z, uint32_t rgb, const uint32_t* xy, uint32_t n);
void demo_gpu_shaded_polyline(uint32_t z, const uint32_t* rgb, const uint32_t* xy, uint32_t n);
/* Sends the ordering table by DMA channel 2 and waits until the GPU has drawn it. */
void demo_gpu_draw(void);
/* The display in its 24-bit mode (the MDEC's 24-bit pictures), or back in 15-bit, from the next frame shown on. */
void demo_gpu_display_24(int on);
/* Shows frame `buffer`. */
void demo_gpu_show(int buffer);

static inline uint32_t demo_xy(int32_t x, int32_t y) { return ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFFu); }
static inline uint32_t demo_rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

/* ---- demo_cube.c, demo_mesh.c: the GTE ------------------------------------------------------------------------ */
typedef struct DemoGteProbe {
    int32_t sx, sy, sz, otz;
} DemoGteProbe;
void demo_cube_init(void);
/* Transforms the cube in the pose (pitch, yaw), culls back faces by NCLIP and queues the rest. `probe` (may be
 * null) receives the screen values of the probe triangle's third corner and its AVSZ3 depth. */
void demo_cube_draw(uint32_t pitch, uint32_t yaw, DemoGteProbe* probe);
/* The rotation of (pitch, yaw) and the translation (x, y, z) into the GTE. */
void demo_gte_pose(uint32_t pitch, uint32_t yaw, int32_t x, int32_t y, int32_t z);
/* Builds the lit sphere and the glass pyramid (once). */
void demo_mesh_init(void);
/* The sphere, lit by the GTE (NCCT) in the pose, at (x, y, z); the pyramid, semi-transparent. */
void demo_mesh_sphere(uint32_t pitch, uint32_t yaw, int32_t x, int32_t y, int32_t z);
void demo_mesh_pyramid(uint32_t pitch, uint32_t yaw, int32_t x, int32_t y, int32_t z);

/* ---- demo_text.c: the font ------------------------------------------------------------------------------------ */
/* Queues `text` (upper case, ASCII 32-95; others show as '?') at (x, y), 8 pixels a glyph. */
void demo_text(uint32_t z, int32_t x, int32_t y, const char* text);
/* Writes `v` in decimal, at least `digits` wide with leading zeros, into `out`; returns the end. */
char* demo_text_uint(char* out, uint32_t v, int digits);

/* ---- demo_cdrom.c: the drive while a scene streams or plays -------------------------------------------------- */
/* Called by the interrupt handler for every data sector the drive has ready; it takes it with demo_cd_take_sector. */
typedef void (*DemoCdSector)(void);
/* The driver on: its handler on the kernel's interrupt chain, the drive's interrupt unmasked. */
void demo_cd_open(DemoCdSector on_sector);
/* Pauses the drive and takes the handler off: the kernel's files may use the drive again. */
void demo_cd_close(void);
/* Sends `command` with `n` parameters and waits for its acknowledge, and its completion when `second`; 0, or -1
 * when the drive answered with an error or not at all. */
int demo_cd_command(uint8_t command, const uint8_t* params, uint32_t n, int second);
/* The sector the drive holds, `words` words of it (0: the whole of it) by DMA channel 3 to `dst`. */
void demo_cd_take_sector(void* dst, uint32_t words);
/* How many times a played track has ended. */
uint32_t demo_cd_data_ends(void);
/* The CD audio volume matrix: left to left and right to right (0x80 = unity), nothing across. */
void demo_cd_audio_volume(uint32_t left, uint32_t right);
uint8_t demo_cd_bcd(uint32_t v);

/* ---- demo_assets.c: the pictures from the disc ---------------------------------------------------------------- */
/* Reads `path` whole into `dst` (at most `cap` bytes); the bytes read, 0 with a TTY line when it cannot. */
uint32_t demo_read_file(const char* path, void* dst, uint32_t cap);
/* The font and the sprite sheet into VRAM, stand-ins where the disc has none. */
void demo_assets_load(void);

/* ---- demo_sprites.c: the 2D layer of the cube scene ----------------------------------------------------------- */
void demo_sprites_init(void);
/* demo_cull.S: 1 when a 16-pixel sprite at screen x shows on the 320-pixel screen. */
uint32_t demo_on_screen_x(int32_t x);
/* Moves the drones (a flock: each steers by all the others) and the sparks. */
void demo_sprites_move(uint32_t frame);

/* ---- demo_world.c: the cube scene's game logic --------------------------------------------------------------- */
void demo_world_init(void);
/* One frame of it, with pad 1's buttons (active low). */
void demo_world_frame(uint32_t pad);
/* How many times the herd has called out. */
uint32_t demo_world_calls(void);
/* Queues the fixed ships, the drones and the sparks. */
void demo_sprites_draw(void);

/* ---- demo_sound.c: the SPU ---------------------------------------------------------------------------------- */
/* Uploads the one-period ADPCM wave by DMA channel 4 and keys voice 0 on; it loops on its own from then on. */
void demo_sound_start(void);
void demo_sound_stop(void);
/* Voice 0's tone on (from the start of its loop) or off. */
void demo_sound_tone(int on);
/* SFX.BIN from the disc into sound RAM, once (by the kernel's files, so not while demo_cd_open has the drive). */
void demo_sound_load_sfx(void);
/* The effect, once, on voice 1 at `pitch` (0x1000: 44100 Hz) and `volume`. */
void demo_sound_sfx(uint32_t pitch, uint32_t volume);
/* The reverb unit over the effect's voice, on or off. */
void demo_sound_reverb(int on);
/* The CD audio input (the drive's CD-DA and XA sound) into the mix, on or off. */
void demo_sound_cd_input(int on);

/* ---- demo_card.c: the saves --------------------------------------------------------------------------------- */
#define DEMO_CARD_BLOCK 8192u
/* Writes one block with a save header to bu00:, reads it back and prints the card line. */
void demo_card_save(void);
/* Zeroes the 8 KiB `block` and fills its save header: the "SC" magic, the one-frame icon, `title` (upper case,
 * digits, spaces) in Shift-JIS. */
void demo_card_header(uint8_t* block, const char* title);
/* `block` as the one-block file `path` (an older file of that name is erased first): the bytes written, -1 when
 * the file cannot be made. */
int demo_card_write(const char* path, const uint8_t* block);
/* The one-block file `path` into `block`: the bytes read, 0 when there is none. */
uint32_t demo_card_read(const char* path, uint8_t* block);

/* ---- demo_crc.c: the second thread -------------------------------------------------------------------------- */
/* CRC-32 of `n` bytes at `data`, computed by a second thread; the main thread waits for it. */
uint32_t demo_crc_in_thread(const uint8_t* data, uint32_t n);

/* ---- demo_vsync.S, demo_main.c: the vertical blank ------------------------------------------------------------- */
/* Vertical blanks counted by the root counter 3 event's handler. */
extern volatile uint32_t g_demo_vblanks;
/* Waits until g_demo_vblanks differs from `seen` (or a timeout of about 1.3 s of polls passes); its value. */
uint32_t demo_vsync_wait(uint32_t seen);

/* ---- demo_scene_cube.c and the other scenes: one frame's work each, its packets queued after demo_gpu_begin; the
 * main loop draws them ----------------------------------------------------------------------------------------- */
typedef struct DemoFrame {
    uint32_t frame;     /* the demo's frame count */
    uint32_t scene_frame; /* frames since the scene was entered */
    uint32_t buttons;   /* pad 1, active low */
    uint32_t pressed;   /* buttons that went down this frame (active high) */
    int buffer;         /* the frame buffer drawn into */
    int first_scene;    /* the scene the boot started in */
    DemoGteProbe* probe; /* the cube scene fills it with the probe triangle's values, when not null */
    int plain;          /* no scene asked for and none stepped to: the cube scene draws the bare cube */
} DemoFrame;
void demo_cube_scene_enter(void);
void demo_cube_scene_frame(const DemoFrame* f);
void demo_menu_scene_enter(void);
void demo_menu_scene_frame(const DemoFrame* f);
void demo_movie_scene_enter(void);
void demo_movie_scene_frame(const DemoFrame* f);
void demo_movie_scene_leave(void);
void demo_music_scene_enter(void);
void demo_music_scene_frame(const DemoFrame* f);
void demo_music_scene_leave(void);
void demo_overlay_scene_enter(void);
void demo_overlay_scene_frame(const DemoFrame* f);
int32_t demo_sine(uint32_t a);

#endif
