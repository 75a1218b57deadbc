/* The cube scene's other meshes through the GTE: a sphere lit by one light (the light matrix is the light turned
 * into the sphere's own frame, so the lit side stays put while it spins; NCCT colours each corner from its normal)
 * and a glass pyramid drawn semi-transparent with fixed corner colours. Both are culled by NCLIP and sorted by
 * AVSZ3 like the cube. Called by the cube scene once per frame. Guest code. */
#include "demo.h"
#include "demo_gte.h"

#define RINGS 8
#define SEGMENTS 12
#define RADIUS 40
#define VERTICES ((RINGS + 1) * SEGMENTS)
#define TRIANGLES (RINGS * SEGMENTS * 2)

typedef struct Vertex {
    int16_t x, y, z, nx, ny, nz;
} Vertex;

static Vertex s_sphere[VERTICES];
static uint8_t s_sphere_tri[TRIANGLES][3];
static uint32_t s_sphere_tris;

/* Towards the light, 4.12, length 1: from the viewer's upper left. */
static const int32_t kLight[3] = {-2365, -2365, -2365};

static const int16_t kPyramid[5][3] = {{0, -52, 0}, {-40, 28, -40}, {40, 28, -40}, {40, 28, 40}, {-40, 28, 40}};
static const uint8_t kPyramidTri[6][3] = {{0, 2, 1}, {0, 3, 2}, {0, 4, 3}, {0, 1, 4}, {1, 2, 3}, {1, 3, 4}};
static const uint32_t kPyramidRgb[5] = {0xF0F0F0u, 0x2020F0u, 0x20F020u, 0xF02020u, 0xF0F020u};

void demo_mesh_init(void) {
    for (int i = 0; i <= RINGS; ++i) {
        const uint32_t lat = (uint32_t)(i * 128 / RINGS - 64) & 255u;
        for (int j = 0; j < SEGMENTS; ++j) {
            const uint32_t lon = (uint32_t)(j * 256 / SEGMENTS);
            const int32_t cl = demo_cos(lat), sl = demo_sin(lat);
            const int32_t nx = (cl * demo_cos(lon)) >> 12, ny = sl, nz = (cl * demo_sin(lon)) >> 12;
            Vertex* v = &s_sphere[i * SEGMENTS + j];
            v->nx = (int16_t)nx;
            v->ny = (int16_t)ny;
            v->nz = (int16_t)nz;
            v->x = (int16_t)((nx * RADIUS) >> 12);
            v->y = (int16_t)((ny * RADIUS) >> 12);
            v->z = (int16_t)((nz * RADIUS) >> 12);
        }
    }
    s_sphere_tris = 0;
    for (int i = 0; i < RINGS; ++i)
        for (int j = 0; j < SEGMENTS; ++j) {
            const uint8_t a = (uint8_t)(i * SEGMENTS + j), b = (uint8_t)(i * SEGMENTS + (j + 1) % SEGMENTS);
            const uint8_t c = (uint8_t)(a + SEGMENTS), d = (uint8_t)(b + SEGMENTS);
            uint8_t* t = s_sphere_tri[s_sphere_tris++];
            t[0] = a, t[1] = c, t[2] = b;
            t = s_sphere_tri[s_sphere_tris++];
            t[0] = b, t[1] = c, t[2] = d;
        }
    /* One white light, a quarter of it as ambient light; the sphere's own colour, with the Gouraud triangle's
     * command in its code byte so that the colours NCCT leaves are packet words as they stand. */
    GTE_CTC(13, 0x400);
    GTE_CTC(14, 0x400);
    GTE_CTC(15, 0x480);
    GTE_CTC(16, 0x1000);
    GTE_CTC(17, 0x1000u << 16);
    GTE_CTC(18, 0);
    GTE_CTC(19, 0x1000);
    GTE_CTC(20, 0);
}

static void load_three(const int16_t* a, const int16_t* b, const int16_t* c) {
    GTE_MTC(0, pack(a[0], a[1]));
    GTE_MTC(1, (uint32_t)(int32_t)a[2]);
    GTE_MTC(2, pack(b[0], b[1]));
    GTE_MTC(3, (uint32_t)(int32_t)b[2]);
    GTE_MTC(4, pack(c[0], c[1]));
    GTE_MTC(5, (uint32_t)(int32_t)c[2]);
}

/* RTPT, NCLIP and AVSZ3 of the three corners in V0-V2: 0 for a back face, else 1 with the screen corners and the
 * ordering-table slot. */
static int project(uint32_t sxy[3], uint32_t* slot) {
    GTE_RTPT();
    GTE_NCLIP();
    int32_t facing;
    GTE_MFC(24, facing);
    if (facing <= 0) return 0;
    GTE_AVSZ3();
    uint32_t otz;
    GTE_MFC(12, sxy[0]);
    GTE_MFC(13, sxy[1]);
    GTE_MFC(14, sxy[2]);
    GTE_MFC(7, otz);
    *slot = (otz & 0xFFFFu) >> 2;
    return 1;
}

void demo_mesh_sphere(uint32_t pitch, uint32_t yaw, int32_t x, int32_t y, int32_t z) {
    demo_gte_pose(pitch, yaw, x, y, z);
    /* The light in the sphere's frame: L R, a row times the rotation. */
    int16_t m[3][3];
    demo_pose_matrix(pitch, yaw, m);
    int32_t l[3];
    for (int c = 0; c < 3; ++c) l[c] = (kLight[0] * m[0][c] + kLight[1] * m[1][c] + kLight[2] * m[2][c]) >> 12;
    GTE_CTC(8, pack(l[0], l[1]));
    GTE_CTC(9, (uint32_t)(l[2] & 0xFFFF));
    GTE_CTC(10, 0);
    GTE_CTC(11, 0);
    GTE_CTC(12, 0);
    GTE_MTC(6, 0x3060C0F0u);
    for (uint32_t t = 0; t < s_sphere_tris; ++t) {
        const Vertex *a = &s_sphere[s_sphere_tri[t][0]], *b = &s_sphere[s_sphere_tri[t][1]],
                     *c = &s_sphere[s_sphere_tri[t][2]];
        load_three(&a->x, &b->x, &c->x);
        uint32_t sxy[3], slot;
        if (!project(sxy, &slot)) continue;
        load_three(&a->nx, &b->nx, &c->nx);
        GTE_NCCT();
        uint32_t rgb[3];
        GTE_MFC(20, rgb[0]);
        GTE_MFC(21, rgb[1]);
        GTE_MFC(22, rgb[2]);
        demo_gpu_shaded(slot, rgb, sxy, 0);
    }
}

void demo_mesh_pyramid(uint32_t pitch, uint32_t yaw, int32_t x, int32_t y, int32_t z) {
    demo_gte_pose(pitch, yaw, x, y, z);
    for (int t = 0; t < 6; ++t) {
        const uint8_t* k = kPyramidTri[t];
        load_three(kPyramid[k[0]], kPyramid[k[1]], kPyramid[k[2]]);
        uint32_t sxy[3], slot;
        if (!project(sxy, &slot)) continue;
        const uint32_t rgb[3] = {kPyramidRgb[k[0]], kPyramidRgb[k[1]], kPyramidRgb[k[2]]};
        demo_gpu_shaded(slot, rgb, sxy, 1);
    }
}
