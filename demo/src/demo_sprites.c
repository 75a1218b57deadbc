/* The cube scene's 2D layer: the ship three times at fixed places (as it is and mirrored by each flip bit of the
 * draw mode), a flock of drones in their box (each steers away from the drones too near it, towards the middle of
 * those it sees and along their heading, and turns its sprite by the x flip bit to face where it flies), and sparks
 * thrown up from the pyramid that fall back under gravity. Positions are 8.8 fixed point. Called by the cube scene
 * once per frame. Guest code. */
#include "demo.h"

#define DRONES 54
#define DRONE_SIZE 16
#define SPARKS 48
#define NEAR (12 << 8)
#define SEES (40 << 8)
#define TOP_SPEED (3 << 8)

typedef struct Drone {
    int32_t x, y, vx, vy;
} Drone;
typedef struct Spark {
    int32_t x, y, vx, vy;
    uint32_t life;
} Spark;

static Drone s_drones[DRONES];
static Spark s_sparks[SPARKS];
static uint32_t s_seed;

/* The demo's own generator: the same numbers on every run. */
static uint32_t next_random(void) {
    s_seed = s_seed * 1103515245u + 12345u;
    return s_seed >> 16;
}

static void throw_spark(Spark* s) {
    s->x = (256 << 8) + (int32_t)(next_random() % 2048u) - 1024;
    s->y = 96 << 8;
    s->vx = (int32_t)(next_random() % 512u) - 256;
    s->vy = -(int32_t)(256 + next_random() % 512u);
    s->life = 20 + next_random() % 40u;
}

void demo_sprites_init(void) {
    s_seed = 0x7E57u;
    for (int i = 0; i < DRONES; ++i) {
        Drone* d = &s_drones[i];
        d->x = (int32_t)(DEMO_DRONE_LEFT + next_random() % (DEMO_DRONE_RIGHT - DEMO_DRONE_LEFT - DRONE_SIZE)) << 8;
        d->y = (int32_t)(DEMO_DRONE_TOP + next_random() % (DEMO_DRONE_BOTTOM - DEMO_DRONE_TOP - DRONE_SIZE)) << 8;
        d->vx = (int32_t)(next_random() % 768u) - 384;
        d->vy = (int32_t)(next_random() % 512u) - 256;
    }
    for (int i = 0; i < SPARKS; ++i) throw_spark(&s_sparks[i]);
}

static int32_t clamp_speed(int32_t v) { return v > TOP_SPEED ? TOP_SPEED : v < -TOP_SPEED ? -TOP_SPEED : v; }

/* One drone's steering from every other drone. */
static void steer(Drone* d, int self) {
    int32_t away_x = 0, away_y = 0, mid_x = 0, mid_y = 0, head_x = 0, head_y = 0, seen = 0;
    for (int j = 0; j < DRONES; ++j) {
        if (j == self) continue;
        const Drone* o = &s_drones[j];
        const int32_t dx = o->x - d->x, dy = o->y - d->y;
        const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
        if (ax > SEES || ay > SEES) continue;
        if (ax < NEAR && ay < NEAR) {
            away_x -= dx;
            away_y -= dy;
        }
        mid_x += dx;
        mid_y += dy;
        head_x += o->vx;
        head_y += o->vy;
        ++seen;
    }
    if (seen) {
        d->vx += mid_x / seen / 64 + (head_x / seen - d->vx) / 16;
        d->vy += mid_y / seen / 64 + (head_y / seen - d->vy) / 16;
    }
    d->vx = clamp_speed(d->vx + away_x / 16);
    d->vy = clamp_speed(d->vy + away_y / 16);
}

static void bounce(int32_t* p, int32_t* v, int32_t lo, int32_t hi) {
    if (*p < lo << 8) {
        *p = lo << 8;
        *v = *v < 0 ? -*v : *v;
    } else if (*p > hi << 8) {
        *p = hi << 8;
        *v = *v > 0 ? -*v : *v;
    }
}

void demo_sprites_move(uint32_t frame) {
    for (int i = 0; i < DRONES; ++i) steer(&s_drones[i], i);
    for (int i = 0; i < DRONES; ++i) {
        Drone* d = &s_drones[i];
        d->x += d->vx;
        d->y += d->vy;
        bounce(&d->x, &d->vx, DEMO_DRONE_LEFT, DEMO_DRONE_RIGHT - DRONE_SIZE);
        bounce(&d->y, &d->vy, DEMO_DRONE_TOP, DEMO_DRONE_BOTTOM - DRONE_SIZE);
    }
    for (int i = 0; i < SPARKS; ++i) {
        Spark* s = &s_sparks[i];
        s->x += s->vx;
        s->y += s->vy;
        s->vy += 24; /* gravity */
        if (!s->life-- || s->y > (150 << 8) || s->x < (204 << 8) || s->x > (300 << 8)) throw_spark(s);
    }
    (void)frame;
}

void demo_sprites_draw(void) {
    const uint32_t plain = demo_gpu_mode(DEMO_SHEET_X, DEMO_SHEET_Y, 1, 0);
    const uint32_t last = DEMO_SPRITE_SIZE - 1;
    demo_gpu_sprite(DEMO_OT_FRONT + 1, plain, DEMO_SHIP_PLAIN_X, DEMO_SHIP_Y, DEMO_SHIP_U, DEMO_SHIP_V,
                    DEMO_SPRITE_SIZE, DEMO_SPRITE_SIZE, DEMO_SHEET_CLUT_X, DEMO_SHEET_CLUT_Y);
    /* Mirrored: the texels are walked backwards from the sprite's last column (row). */
    demo_gpu_sprite(DEMO_OT_FRONT + 1, demo_gpu_mode(DEMO_SHEET_X, DEMO_SHEET_Y, 1, 1), DEMO_SHIP_XFLIP_X, DEMO_SHIP_Y,
                    DEMO_SHIP_U + last, DEMO_SHIP_V, DEMO_SPRITE_SIZE, DEMO_SPRITE_SIZE, DEMO_SHEET_CLUT_X,
                    DEMO_SHEET_CLUT_Y);
    demo_gpu_sprite(DEMO_OT_FRONT + 1, demo_gpu_mode(DEMO_SHEET_X, DEMO_SHEET_Y, 1, 2), DEMO_SHIP_YFLIP_X, DEMO_SHIP_Y,
                    DEMO_SHIP_U, DEMO_SHIP_V + last, DEMO_SPRITE_SIZE, DEMO_SPRITE_SIZE, DEMO_SHEET_CLUT_X,
                    DEMO_SHEET_CLUT_Y);

    const uint32_t facing_left = demo_gpu_mode(DEMO_SHEET_X, DEMO_SHEET_Y, 1, 1);
    for (int i = 0; i < DRONES; ++i) {
        const Drone* d = &s_drones[i];
        if (!demo_on_screen_x(d->x >> 8)) continue;
        const int left = d->vx < 0;
        const uint32_t u = (i & 1 ? DEMO_GEM_U : DEMO_RING_U) + 8, v = (i & 1 ? DEMO_GEM_V : DEMO_RING_V) + 8;
        demo_gpu_sprite(DEMO_OT_FRONT + 2, left ? facing_left : plain, d->x >> 8, d->y >> 8,
                        left ? u + DRONE_SIZE - 1 : u, v, DRONE_SIZE, DRONE_SIZE, DEMO_SHEET_CLUT_X,
                        DEMO_SHEET_CLUT_Y);
    }
    for (int i = 0; i < SPARKS; ++i) {
        const Spark* s = &s_sparks[i];
        uint32_t* p = demo_gpu_packet(DEMO_OT_FRONT + 3, 2);
        if (!p) break;
        p[1] = 0x68000000u | demo_rgb(0xF8, 0xC0 + (s->life & 0x3Fu), 0x40);
        p[2] = demo_xy(s->x >> 8, s->y >> 8);
    }
}
