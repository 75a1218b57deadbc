/* Scene 1, the cube: the textured cube the pad turns, the lit sphere and the glass pyramid beside it, the flock of
 * drones, the sparks and the fixed ships of the 2D layer, a wave and a ring of lines, and the HUD: its bar, the
 * title and the frame count in the font. Called by the main loop once per frame while the scene is on. Guest
 * code. */
#include "demo.h"

#define WAVE_POINTS 38
#define RING_POINTS 9

static int32_t s_pitch, s_yaw;

void demo_cube_scene_enter(void) {}

/* The pad's arrows turn the cube, as they always have. */
static void turn(uint32_t pad) {
    if (!(pad & PAD_UP)) s_pitch -= DEMO_PAD_STEP;
    if (!(pad & PAD_DOWN)) s_pitch += DEMO_PAD_STEP;
    if (!(pad & PAD_LEFT)) s_yaw -= DEMO_PAD_STEP;
    if (!(pad & PAD_RIGHT)) s_yaw += DEMO_PAD_STEP;
}

/* A sine wave under the HUD (a flat polyline), a horizon (a flat line), a spinning ring of Gouraud lines around
 * the sphere (a shaded polyline, closed) and rays about the pyramid (Gouraud lines). */
static void draw_lines(uint32_t frame) {
    uint32_t xy[WAVE_POINTS];
    for (int i = 0; i < WAVE_POINTS; ++i)
        xy[i] = demo_xy(8 + 8 * i, 40 + ((6 * demo_sin((uint32_t)(frame * 3 + (uint32_t)i * 12))) >> 12));
    demo_gpu_polyline(DEMO_OT_FRONT + 4, demo_rgb(0x60, 0xE0, 0xA0), xy, WAVE_POINTS);
    demo_gpu_line(DEMO_OT_BACK - 1, demo_rgb(0x50, 0x70, 0xA0), demo_xy(8, 162), demo_xy(300, 162));

    uint32_t ring[RING_POINTS], rgb[RING_POINTS];
    for (int i = 0; i < RING_POINTS; ++i) {
        const uint32_t a = frame * 2u + (uint32_t)(i % (RING_POINTS - 1)) * 256u / (RING_POINTS - 1);
        ring[i] = demo_xy(58 + ((44 * demo_cos(a)) >> 12), 110 + ((44 * demo_sin(a)) >> 12));
        rgb[i] = i & 1 ? demo_rgb(0xF0, 0x40, 0xC0) : demo_rgb(0x40, 0xC0, 0xF0);
    }
    demo_gpu_shaded_polyline(DEMO_OT_FRONT + 4, rgb, ring, RING_POINTS);
    for (int i = 0; i < 8; ++i) {
        const uint32_t a = (uint32_t)i * 32u - frame;
        demo_gpu_shaded_line(DEMO_OT_BACK - 1, demo_rgb(0xF0, 0xF0, 0x80), demo_xy(262, 104),
                             demo_rgb(0x10, 0x20, 0x60),
                             demo_xy(262 + ((40 * demo_cos(a)) >> 12), 104 + ((40 * demo_sin(a)) >> 12)));
    }
}

static void draw_hud(uint32_t frame) {
    demo_text(DEMO_OT_FRONT, DEMO_TITLE_X, DEMO_TITLE_Y, DEMO_TITLE_TEXT);
    char line[16] = "FRAME ";
    demo_text_uint(line + 6, frame, 5);
    demo_text(DEMO_OT_FRONT, 216, DEMO_TITLE_Y, line);
}

/* No sibling calls: the smooth-motion plugin finds the frame's draw by demo_cube_draw's return into this function. */
__attribute__((optimize("no-optimize-sibling-calls"))) void demo_cube_scene_frame(const DemoFrame* f) {
    turn(f->buttons);
    demo_world_frame(f->buttons);
    if (f->plain) { /* the boot's picture of old, which tests of the renderers compare */
        demo_gpu_begin(f->buffer);
        demo_cube_draw(demo_pitch_of(f->frame, s_pitch), demo_yaw_of(f->frame, s_yaw), f->probe);
        return;
    }
    demo_sprites_move(f->frame);

    demo_gpu_begin(f->buffer);
    demo_cube_draw(demo_pitch_of(f->frame, s_pitch), demo_yaw_of(f->frame, s_yaw), f->probe);
    demo_mesh_sphere(f->frame, f->frame * 3u, -160, -16, 480);
    demo_mesh_pyramid(16, f->frame * 2u, 160, -24, 480);
    demo_sprites_draw();
    draw_lines(f->frame);
    draw_hud(f->frame);
}
