/* The demo's scene in numbers: the cube's model, its triangles and texture coordinates, the GTE set-up (screen
 * offset, projection distance, depth scale, translation) and the pose of every frame as a rotation matrix in 4.12
 * fixed point, built from a sine table by integer arithmetic only. Plain C with no guest dependency: the demo
 * compiles it for the console and its tests compile it on the host, where a reference of the GTE's arithmetic
 * turns the same numbers into the screen values the demo prints. */
#ifndef TOVRIK_DEMO_POSE_H
#define TOVRIK_DEMO_POSE_H

#include <stdint.h>

/* ---- The screen and the GTE's constant registers ------------------------------------------------------------- */
#define DEMO_SCREEN_W 320
#define DEMO_SCREEN_H 240
#define DEMO_GTE_OFX (160 << 16) /* screen centre, 16.16 */
#define DEMO_GTE_OFY (120 << 16)
#define DEMO_GTE_H 300           /* projection distance */
#define DEMO_GTE_ZSF3 0x555      /* 4096 / 3: AVSZ3 gives the mean of the three depths */
#define DEMO_GTE_TRX 0
#define DEMO_GTE_TRY 0
#define DEMO_GTE_TRZ 480         /* the cube's centre in front of the eye */

/* ---- The cube ------------------------------------------------------------------------------------------------ */
#define DEMO_CUBE_HALF 64
#define DEMO_CUBE_TRIANGLES 12

/* Corner k has x, y, z = +-DEMO_CUBE_HALF by bits 0, 1, 2 of k (set: positive). */
static inline int16_t demo_corner(int k, int axis) { return (int16_t)(((k >> axis) & 1) ? DEMO_CUBE_HALF : -DEMO_CUBE_HALF); }

/* Each face as two triangles of corners with the texture coordinates of each corner (the face's quad takes the
 * whole 64 x 64 texture), wound so that a triangle turned towards the eye has a positive NCLIP. */
typedef struct DemoTriangle {
    uint8_t corner[3];
    uint8_t uv[3][2];
} DemoTriangle;

static const DemoTriangle demo_triangles[DEMO_CUBE_TRIANGLES] = {
    {{0, 1, 2}, {{0, 0}, {63, 0}, {0, 63}}}, {{1, 3, 2}, {{63, 0}, {63, 63}, {0, 63}}}, /* z- */
    {{4, 6, 5}, {{0, 0}, {0, 63}, {63, 0}}}, {{5, 6, 7}, {{63, 0}, {0, 63}, {63, 63}}}, /* z+ */
    {{0, 4, 1}, {{0, 0}, {0, 63}, {63, 0}}}, {{1, 4, 5}, {{63, 0}, {0, 63}, {63, 63}}}, /* y- */
    {{2, 3, 6}, {{0, 0}, {63, 0}, {0, 63}}}, {{3, 7, 6}, {{63, 0}, {63, 63}, {0, 63}}}, /* y+ */
    {{0, 2, 4}, {{0, 0}, {63, 0}, {0, 63}}}, {{2, 6, 4}, {{63, 0}, {63, 63}, {0, 63}}}, /* x- */
    {{1, 5, 3}, {{0, 0}, {0, 63}, {63, 0}}}, {{3, 5, 7}, {{63, 0}, {0, 63}, {63, 63}}}, /* x+ */
};

/* Each face is drawn as a DEMO_FACE_GRID x DEMO_FACE_GRID grid of quads, each quad as two triangles wound like the
 * face's own pair: frame generation fits the motion between two frames from at least 24 vertices seen in both,
 * and the eight corners alone are too few. Grid points lie 128 / DEMO_FACE_GRID model units apart (exact integers)
 * and take the texture coordinate (63 i + 2) / DEMO_FACE_GRID, so the face shows the whole texture as before. */
#define DEMO_FACE_GRID 4
#define DEMO_GRID_TRIANGLES (DEMO_CUBE_TRIANGLES * DEMO_FACE_GRID * DEMO_FACE_GRID)

/* The vertex whose screen values the demo prints for frame 0: the third corner of triangle 0. */
#define DEMO_PROBE_TRIANGLE 0

/* ---- The pose ------------------------------------------------------------------------------------------------ */
/* Angles count 256 steps per turn. The pose of frame f turns the cube about x by DEMO_PITCH0 + f + pitch and
 * about y by DEMO_YAW0 + 2f + yaw, where pitch and yaw are what the pad added so far. */
#define DEMO_PITCH0 20
#define DEMO_YAW0 32
#define DEMO_PAD_STEP 3 /* steps per frame a held direction adds */

/* round(4096 sin(2 pi k / 256)) for k = 0..64. */
static const int16_t demo_sine_quarter[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};

static inline int32_t demo_sin(uint32_t a) {
    a &= 255;
    if (a < 64) return demo_sine_quarter[a];
    if (a < 128) return demo_sine_quarter[128 - a];
    if (a < 192) return -demo_sine_quarter[a - 128];
    return -demo_sine_quarter[256 - a];
}
static inline int32_t demo_cos(uint32_t a) { return demo_sin(a + 64); }

/* R = Ry(yaw) * Rx(pitch), 4.12, row-major: m[row][column]. Products are shifted arithmetically, as the demo's
 * own code does it (the compiler's >> of a negative int: arithmetic on both of its targets). */
static inline void demo_pose_matrix(uint32_t pitch, uint32_t yaw, int16_t m[3][3]) {
    const int32_t sx = demo_sin(pitch), cx = demo_cos(pitch), sy = demo_sin(yaw), cy = demo_cos(yaw);
    m[0][0] = (int16_t)cy;
    m[0][1] = (int16_t)((sy * sx) >> 12);
    m[0][2] = (int16_t)((sy * cx) >> 12);
    m[1][0] = 0;
    m[1][1] = (int16_t)cx;
    m[1][2] = (int16_t)(-sx);
    m[2][0] = (int16_t)(-sy);
    m[2][1] = (int16_t)((cy * sx) >> 12);
    m[2][2] = (int16_t)((cy * cx) >> 12);
}

static inline uint32_t demo_pitch_of(uint32_t frame, int32_t pad_pitch) { return (uint32_t)(DEMO_PITCH0 + (int32_t)frame + pad_pitch) & 255u; }
static inline uint32_t demo_yaw_of(uint32_t frame, int32_t pad_yaw) { return (uint32_t)(DEMO_YAW0 + 2 * (int32_t)frame + pad_yaw) & 255u; }

/* ---- The picture's fixed colours and places ------------------------------------------------------------------ */
/* 8-bit components that are multiples of 8, so their 15-bit VRAM values are exact. */
#define DEMO_CLEAR_R 0x18
#define DEMO_CLEAR_G 0x28
#define DEMO_CLEAR_B 0x50
#define DEMO_HUD_R 0xF8
#define DEMO_HUD_G 0xC0
#define DEMO_HUD_B 0x20
#define DEMO_HUD_X 8
#define DEMO_HUD_Y 8
#define DEMO_HUD_W 64
#define DEMO_HUD_H 16
/* The two frame buffers in VRAM (x 0, these rows) and the texture's place. */
#define DEMO_BUFFER_Y0 0
#define DEMO_BUFFER_Y1 240
#define DEMO_TEX_X 640
#define DEMO_TEX_Y 0
#define DEMO_TEX_W 64
#define DEMO_TEX_H 64
#define DEMO_TEX_BYTES (DEMO_TEX_W * DEMO_TEX_H * 2)

/* 15-bit VRAM value of an 8-bit colour. */
#define DEMO_RGB15(r, g, b) ((uint16_t)(((r) >> 3) | (((g) >> 3) << 5) | (((b) >> 3) << 10)))

#endif
