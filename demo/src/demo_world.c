/* The cube scene's world beyond the picture: a herd of creatures on a 4096 x 4096 field that the pad's arrows
 * steer, each frame read from the pad, moved, kept apart from its neighbours, animated, made to call out (the
 * calls counted for the sound) and sorted into the screen's bands for drawing. It is the work a title's frame
 * does besides drawing, spread over its own functions, a third of a frame or so at the cube scene; what it draws
 * is nothing yet (the picture stays the cube's). Called by the cube scene once per frame. Guest code. */
#include "demo.h"

#define CREATURES 48
#define FIELD 4096
#define NEAR 160
#define BANDS 16

typedef struct Creature {
    int32_t x, y, vx, vy;
    uint32_t phase, calls;
    int32_t pose;
} Creature;

static Creature s_herd[CREATURES];
static int32_t s_wind_x, s_wind_y;
static uint32_t s_band[BANDS];
static uint32_t s_seed = 0x1234567u;
static uint32_t s_calls;

static uint32_t next_random(void) {
    s_seed = s_seed * 1103515245u + 12345u;
    return s_seed >> 8;
}

void demo_world_init(void) {
    for (int i = 0; i < CREATURES; ++i) {
        Creature* c = &s_herd[i];
        c->x = (int32_t)(next_random() % FIELD);
        c->y = (int32_t)(next_random() % FIELD);
        c->vx = (int32_t)(next_random() % 9) - 4;
        c->vy = (int32_t)(next_random() % 9) - 4;
        c->phase = next_random() & 255u;
        c->calls = 0;
        c->pose = 0;
    }
}

/* The arrows blow a wind the herd drifts with. */
static void world_input(uint32_t pad) {
    s_wind_x = !(pad & PAD_LEFT) ? -1 : !(pad & PAD_RIGHT) ? 1 : 0;
    s_wind_y = !(pad & PAD_UP) ? -1 : !(pad & PAD_DOWN) ? 1 : 0;
}

static int32_t clamp_speed(int32_t v) { return v < -6 ? -6 : v > 6 ? 6 : v; }

/* Each creature moves by its speed and the wind, bouncing off the field's edges. */
static void world_move(void) {
    for (int i = 0; i < CREATURES; ++i) {
        Creature* c = &s_herd[i];
        c->vx = clamp_speed(c->vx + s_wind_x);
        c->vy = clamp_speed(c->vy + s_wind_y);
        c->x += c->vx;
        c->y += c->vy;
        if (c->x < 0 || c->x >= FIELD) c->vx = -c->vx, c->x = c->x < 0 ? 0 : FIELD - 1;
        if (c->y < 0 || c->y >= FIELD) c->vy = -c->vy, c->y = c->y < 0 ? 0 : FIELD - 1;
    }
}

/* Two creatures nearer than NEAR push apart; one that has a neighbour steers toward the herd's centre of them. */
static void world_separate(void) {
    for (int i = 0; i < CREATURES; ++i) {
        Creature* a = &s_herd[i];
        int32_t push_x = 0, push_y = 0, sum_x = 0, sum_y = 0, near = 0;
        for (int j = 0; j < CREATURES; ++j) {
            if (j == i) continue;
            const Creature* b = &s_herd[j];
            const int32_t dx = a->x - b->x, dy = a->y - b->y;
            if (dx > NEAR || dx < -NEAR || dy > NEAR || dy < -NEAR) continue;
            const int32_t d2 = dx * dx + dy * dy;
            if (d2 >= NEAR * NEAR) continue;
            push_x += dx > 0 ? 1 : dx < 0 ? -1 : 0;
            push_y += dy > 0 ? 1 : dy < 0 ? -1 : 0;
            sum_x += b->x;
            sum_y += b->y;
            ++near;
        }
        if (near) {
            a->vx = clamp_speed(a->vx + push_x / 2 + ((sum_x / near - a->x) > 0 ? 1 : -1) / 2);
            a->vy = clamp_speed(a->vy + push_y / 2 + ((sum_y / near - a->y) > 0 ? 1 : -1) / 2);
        }
    }
}

/* The walk cycle: a pose from the phase, faster the faster the creature goes. */
static void world_animate(void) {
    for (int i = 0; i < CREATURES; ++i) {
        Creature* c = &s_herd[i];
        const int32_t speed = (c->vx < 0 ? -c->vx : c->vx) + (c->vy < 0 ? -c->vy : c->vy);
        c->phase += 2u + (uint32_t)speed;
        c->pose = (demo_sin(c->phase) * 3 + demo_cos(c->phase * 2u)) >> 11;
    }
}

/* A creature calls out when its pose peaks; the calls are what the sound would play. */
static void world_sound(void) {
    for (int i = 0; i < CREATURES; ++i) {
        Creature* c = &s_herd[i];
        if (c->pose >= 5) {
            ++c->calls;
            ++s_calls;
        }
    }
}

/* The creatures counted into the screen's horizontal bands, back to front, as the drawing would take them. */
static void world_sort(void) {
    for (int b = 0; b < BANDS; ++b) s_band[b] = 0;
    for (int i = 0; i < CREATURES; ++i) ++s_band[(uint32_t)s_herd[i].y * BANDS / FIELD];
}

void demo_world_frame(uint32_t pad) {
    world_input(pad);
    world_move();
    world_separate();
    world_animate();
    world_sound();
    world_sort();
}

uint32_t demo_world_calls(void) { return s_calls; }
