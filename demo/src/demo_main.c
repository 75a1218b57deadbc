/* The demo title's main loop: set-up (display, pictures from the disc through the kernel, GTE, tone, pads, the
 * vertical-blank handler), then one frame per vertical blank: the pad, the scene's frame (its game logic and its
 * drawing), the wait for the blank, the swap. Every TTY line is printed at a fixed frame of the demo's own count
 * or on a pad event, so the picture and the TTY depend on that count (and the pad) alone. Words after the boot
 * path (the argument string at 0x180): "frames=N" ends the demo at frame N (without it the demo runs on),
 * "scene=N" starts it in scene N (Start and Select step through the scenes). Entered from start.S. Guest code. */
#include "demo.h"

#define TEX_PATH "cdrom:\\DATA\\TEX.BIN;1"

/* The frames at which the cube scene's one-time lines are printed, when the boot starts there. */
#define FRAME_GTE 0u
#define FRAME_CRC 1u
#define FRAME_CARD 2u

static uint16_t s_tex[DEMO_TEX_W * DEMO_TEX_H];
static uint32_t s_tex_bytes;
static uint8_t s_pad1[34], s_pad2[34];

/* The frame the loop is on, where a host (a test, a debugger) can read it by its symbol. */
volatile uint32_t g_demo_frame;
volatile uint32_t g_demo_vblanks;
/* The guest's own load: scan lines (of 263 a frame) from the start of a frame's work to its wait, summed over
 * g_demo_busy_frames frames, for a host that measures what share of a frame the demo's code takes. */
volatile uint32_t g_demo_busy_lines;
volatile uint32_t g_demo_busy_frames;

static const char* const kSceneNames[DEMO_SCENE_COUNT + 1] = {"", "CUBE", "MOVIE", "MUSIC", "MENU", "OVERLAY"};

/* "key=N" anywhere in the argument string: 1 and N, else 0. */
static int boot_arg(const char* key, uint32_t* n) {
    const char* a = strstr((const char*)K_ARGS_ADDRESS, key);
    if (!a) return 0;
    a += strlen(key);
    uint32_t v = 0;
    int digits = 0;
    for (; *a >= '0' && *a <= '9' && digits < 9; ++a, ++digits) v = v * 10u + (uint32_t)(*a - '0');
    if (!digits) return 0;
    *n = v;
    return 1;
}

/* TEX.BIN into s_tex; without it (no disc) a checkerboard stands in, so the cube still shows. */
static void load_texture(void) {
    s_tex_bytes = 0;
    const int fd = open(TEX_PATH, K_O_RDONLY);
    if (fd >= 0) {
        const int n = read(fd, s_tex, DEMO_TEX_BYTES);
        close(fd);
        if (n > 0) s_tex_bytes = (uint32_t)n;
    }
    if (s_tex_bytes != DEMO_TEX_BYTES) {
        printf("demo: cannot read %s (%u bytes)\n", TEX_PATH, s_tex_bytes);
        for (uint32_t i = 0; i < DEMO_TEX_W * DEMO_TEX_H; ++i)
            s_tex[i] = ((i >> 3) ^ (i >> 9)) & 1 ? DEMO_RGB15(0xF8, 0xF8, 0xF8) : DEMO_RGB15(0x80, 0x20, 0x20);
    }
}

static uint32_t pad1_buttons(void) {
    return s_pad1[0] == 0x00 ? (uint32_t)s_pad1[2] | (uint32_t)s_pad1[3] << 8 : 0xFFFFu;
}

static void on_vblank(void) { g_demo_vblanks = g_demo_vblanks + 1u; }

/* A scene whose content is still to come: its name on the screen. */
static void title_card_frame(uint32_t scene, const DemoFrame* f) {
    demo_gpu_begin_with(f->buffer, 0x101010u, 0);
    char line[24] = "SCENE ";
    char* p = demo_text_uint(line + 6, scene, 1);
    *p++ = ' ';
    strcpy(p, kSceneNames[scene]);
    demo_text(DEMO_OT_FRONT, 104, 112, line);
}

/* The tone belongs to the cube scene; the others have their own sound, or quiet. Every scene starts in the 15-bit
 * display. */
static void scene_enter(uint32_t scene) {
    demo_gpu_display_24(0);
    if (scene != DEMO_SCENE_CUBE) demo_sound_tone(0);
    switch (scene) {
    case DEMO_SCENE_MOVIE: demo_movie_scene_enter(); break;
    case DEMO_SCENE_MUSIC: demo_music_scene_enter(); break;
    case DEMO_SCENE_MENU: demo_menu_scene_enter(); break;
    case DEMO_SCENE_OVERLAY: demo_overlay_scene_enter(); break;
    case DEMO_SCENE_CUBE: demo_cube_scene_enter(); break;
    default: break;
    }
}

static void scene_leave(uint32_t scene) {
    switch (scene) {
    case DEMO_SCENE_MOVIE: demo_movie_scene_leave(); break;
    case DEMO_SCENE_MUSIC: demo_music_scene_leave(); break;
    default: break;
    }
}

static void scene_frame(uint32_t scene, const DemoFrame* f) {
    switch (scene) {
    case DEMO_SCENE_MOVIE: demo_movie_scene_frame(f); break;
    case DEMO_SCENE_MUSIC: demo_music_scene_frame(f); break;
    case DEMO_SCENE_MENU: demo_menu_scene_frame(f); break;
    case DEMO_SCENE_OVERLAY: demo_overlay_scene_frame(f); break;
    case DEMO_SCENE_CUBE: demo_cube_scene_frame(f); break;
    default: title_card_frame(scene, f); break;
    }
}

int main(void) {
    uint32_t limit = 0, scene = DEMO_SCENE_CUBE;
    const int limited = boot_arg("frames=", &limit);
    const int chosen = boot_arg("scene=", &scene);
    int plain = !chosen;
    if (chosen && (scene < 1 || scene > DEMO_SCENE_COUNT)) {
        printf("demo: no scene %u, starting with scene 1\n", scene);
        scene = DEMO_SCENE_CUBE;
    }
    const uint32_t first_scene = scene;

    demo_gpu_init();
    load_texture();
    demo_gpu_upload_texture(s_tex);
    demo_assets_load();
    demo_cube_init();
    demo_mesh_init();
    demo_sprites_init();
    demo_world_init();
    demo_sound_start();
    InitPAD(s_pad1, sizeof s_pad1, s_pad2, sizeof s_pad2);
    StartPAD();
    InitCard(1);
    StartCard();
    REG32(TIMER1_MODE) = 0x0100u; /* root counter 1 counts scan lines, free running */

    const uint32_t vblank = OpenEvent(K_EV_CLASS_RCNT(3), K_EV_SPEC_INT, K_EV_MODE_INTR, on_vblank);
    EnableEvent(vblank);
    REG32(I_MASK) |= 1u;
    ExitCriticalSection();

    if (first_scene != DEMO_SCENE_CUBE) printf("demo: scene %u %s\n", scene, kSceneNames[scene]);
    scene_enter(scene);
    uint32_t last_pad = 0xFFFFu, seen = g_demo_vblanks, scene_start = 0;
    for (uint32_t frame = 0; !limited || frame < limit; ++frame) {
        g_demo_frame = frame;
        const uint32_t line0 = REG16(TIMER1_COUNT);
        const uint32_t pad = pad1_buttons();
        const uint32_t pressed = last_pad & ~pad & 0xFFFFu;
        if (pad != last_pad) {
            printf("demo: pad 0x%04X\n", pad);
            last_pad = pad;
        }
        if (pressed & (PAD_START | PAD_SELECT)) {
            const uint32_t next = pressed & PAD_START ? scene % DEMO_SCENE_COUNT + 1
                                                      : (scene + DEMO_SCENE_COUNT - 2) % DEMO_SCENE_COUNT + 1;
            if (next != scene) {
                scene_leave(scene);
                plain = 0;
                scene = next;
                scene_start = frame;
                printf("demo: scene %u %s\n", scene, kSceneNames[scene]);
                scene_enter(scene);
            }
        }

        DemoGteProbe probe;
        DemoFrame f = {frame, frame - scene_start, pad, pressed, (int)(frame & 1u), (int)first_scene, 0, plain};
        if (first_scene == DEMO_SCENE_CUBE && frame == FRAME_GTE) f.probe = &probe;
        scene_frame(scene, &f);
        /* Every scene queues its frame; it is drawn here, once a frame, whatever the scene. */
        demo_gpu_draw();

        if (f.probe) printf("demo: gte sx=%d sy=%d sz=%d otz=%d\n", probe.sx, probe.sy, probe.sz, probe.otz);
        if (first_scene == DEMO_SCENE_CUBE && frame == FRAME_CRC)
            printf("demo: crc32 TEX.BIN 0x%08X\n", demo_crc_in_thread((const uint8_t*)s_tex, s_tex_bytes));
        if (first_scene == DEMO_SCENE_CUBE && frame == FRAME_CARD) demo_card_save();

        g_demo_busy_lines += (REG16(TIMER1_COUNT) - line0) & 0xFFFFu;
        g_demo_busy_frames += 1u;
        const uint32_t now = demo_vsync_wait(seen);
        if (now == seen) printf("demo: no vertical blank\n");
        seen = now;
        demo_gpu_show(f.buffer);
    }

    printf("demo: done\n");
    scene_leave(scene);
    demo_sound_stop();
    StopPAD();
    CloseEvent(vblank);
    return 0;
}
