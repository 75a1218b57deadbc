/* The cube through the GTE: the pose into the rotation matrix, each face as a grid of triangles whose corners go
 * through RTPT, back faces dropped by NCLIP, the depth averaged by AVSZ3 into the ordering-table slot; and the
 * GTE's set-up and pose for every mesh. Called by the cube scene once per frame. Guest code. */
#include "demo.h"

#include "demo_gte.h"

void demo_cube_init(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 1u << 30; /* COP2 usable */
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    GTE_CTC(5, DEMO_GTE_TRX);
    GTE_CTC(6, DEMO_GTE_TRY);
    GTE_CTC(7, DEMO_GTE_TRZ);
    GTE_CTC(24, DEMO_GTE_OFX);
    GTE_CTC(25, DEMO_GTE_OFY);
    GTE_CTC(26, DEMO_GTE_H);
    GTE_CTC(29, DEMO_GTE_ZSF3);
}

static void load_vertex(int slot, const int16_t v[3]) {
    const uint32_t xy = pack(v[0], v[1]);
    const uint32_t z = (uint32_t)(int32_t)v[2];
    switch (slot) {
    case 0: GTE_MTC(0, xy); GTE_MTC(1, z); break;
    case 1: GTE_MTC(2, xy); GTE_MTC(3, z); break;
    default: GTE_MTC(4, xy); GTE_MTC(5, z); break;
    }
}

static void corner_of(int k, int16_t v[3]) {
    for (int a = 0; a < 3; ++a) v[a] = demo_corner(k, a);
}

/* One triangle through RTPT, NCLIP and AVSZ3: its screen corners, its ordering-table depth and the third corner's
 * depth; the result is whether it faces the eye. */
static int project(const int16_t v[3][3], uint32_t sxy[3], uint32_t* otz, uint32_t* sz3) {
    for (int c = 0; c < 3; ++c) load_vertex(c, v[c]);
    GTE_RTPT();
    GTE_NCLIP();
    int32_t facing;
    GTE_MFC(24, facing);
    GTE_AVSZ3();
    GTE_MFC(12, sxy[0]);
    GTE_MFC(13, sxy[1]);
    GTE_MFC(14, sxy[2]);
    GTE_MFC(7, *otz);
    GTE_MFC(19, *sz3);
    return facing > 0;
}

/* The model points of face `f` on its grid: the corner with texture coordinate (0, 0) moved i steps towards the
 * corner at (63, 0) and j steps towards the one at (0, 63). */
static void face_grid(int f, int16_t g[DEMO_FACE_GRID + 1][DEMO_FACE_GRID + 1][3]) {
    int c00 = 0, c10 = 0, c01 = 0;
    for (int t = 0; t < 2; ++t)
        for (int c = 0; c < 3; ++c) {
            const DemoTriangle* tri = &demo_triangles[2 * f + t];
            if (!tri->uv[c][0] && !tri->uv[c][1]) c00 = tri->corner[c];
            if (tri->uv[c][0] && !tri->uv[c][1]) c10 = tri->corner[c];
            if (!tri->uv[c][0] && tri->uv[c][1]) c01 = tri->corner[c];
        }
    for (int j = 0; j <= DEMO_FACE_GRID; ++j)
        for (int i = 0; i <= DEMO_FACE_GRID; ++i)
            for (int a = 0; a < 3; ++a) {
                const int base = demo_corner(c00, a);
                g[j][i][a] = (int16_t)(base + (demo_corner(c10, a) - base) * i / DEMO_FACE_GRID +
                                       (demo_corner(c01, a) - base) * j / DEMO_FACE_GRID);
            }
}

static uint8_t grid_uv(int i) { return (uint8_t)((63 * i + 2) / DEMO_FACE_GRID); }

void demo_gte_pose(uint32_t pitch, uint32_t yaw, int32_t x, int32_t y, int32_t z) {
    int16_t m[3][3];
    demo_pose_matrix(pitch, yaw, m);
    GTE_CTC(0, pack(m[0][0], m[0][1]));
    GTE_CTC(1, pack(m[0][2], m[1][0]));
    GTE_CTC(2, pack(m[1][1], m[1][2]));
    GTE_CTC(3, pack(m[2][0], m[2][1]));
    GTE_CTC(4, (uint32_t)(int32_t)m[2][2]);
    GTE_CTC(5, (uint32_t)x);
    GTE_CTC(6, (uint32_t)y);
    GTE_CTC(7, (uint32_t)z);
}

void demo_cube_draw(uint32_t pitch, uint32_t yaw, DemoGteProbe* probe) {
    demo_gte_pose(pitch, yaw, DEMO_GTE_TRX, DEMO_GTE_TRY, DEMO_GTE_TRZ);

    uint32_t sxy[3], otz, sz3;
    if (probe) {
        int16_t v[3][3];
        for (int c = 0; c < 3; ++c) corner_of(demo_triangles[DEMO_PROBE_TRIANGLE].corner[c], v[c]);
        project(v, sxy, &otz, &sz3);
        probe->sx = (int16_t)(sxy[2] & 0xFFFFu);
        probe->sy = (int16_t)(sxy[2] >> 16);
        probe->sz = (int32_t)(sz3 & 0xFFFFu);
        probe->otz = (int32_t)(otz & 0xFFFFu);
    }

    /* Every cell of a face repeats the face's two triangles, their texture corners naming the cell's corners. */
    int16_t g[DEMO_FACE_GRID + 1][DEMO_FACE_GRID + 1][3];
    for (int f = 0; f < DEMO_CUBE_TRIANGLES / 2; ++f) {
        face_grid(f, g);
        for (int j = 0; j < DEMO_FACE_GRID; ++j)
            for (int i = 0; i < DEMO_FACE_GRID; ++i)
                for (int t = 0; t < 2; ++t) {
                    const DemoTriangle* tri = &demo_triangles[2 * f + t];
                    int16_t v[3][3];
                    uint8_t uv[3][2];
                    for (int c = 0; c < 3; ++c) {
                        const int gi = i + (tri->uv[c][0] ? 1 : 0), gj = j + (tri->uv[c][1] ? 1 : 0);
                        for (int a = 0; a < 3; ++a) v[c][a] = g[gj][gi][a];
                        uv[c][0] = grid_uv(gi);
                        uv[c][1] = grid_uv(gj);
                    }
                    if (project(v, sxy, &otz, &sz3)) demo_gpu_triangle((otz & 0xFFFFu) >> 2, sxy, uv);
                }
    }
}
