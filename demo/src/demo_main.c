/* The demo title's main loop: set-up (display, texture from the disc through the kernel, GTE, tone, pads, the
 * vertical-blank event), then one frame per vertical blank: the pad, the cube into the ordering table, the draw,
 * the wait for the blank, the swap. Every TTY line is printed at a fixed frame of the demo's own count, so the
 * picture and the TTY depend on that count (and the pad) alone. "frames=N" after the boot path (the argument
 * string at 0x180) ends the demo at frame N; without it the demo runs on. Entered from start.S. Guest code. */
#include "demo.h"

#define TEX_PATH "cdrom:\\DATA\\TEX.BIN;1"

/* The frames at which the one-time lines are printed. */
#define FRAME_GTE 0u
#define FRAME_CRC 1u
#define FRAME_CARD 2u

/* Pad buttons, active low. */
#define PAD_UP (1u << 4)
#define PAD_RIGHT (1u << 5)
#define PAD_DOWN (1u << 6)
#define PAD_LEFT (1u << 7)

static uint16_t s_tex[DEMO_TEX_W * DEMO_TEX_H];
static uint32_t s_tex_bytes;
static uint8_t s_pad1[34], s_pad2[34];

/* "frames=N" anywhere in the argument string: 1 and N, else 0. */
static int frames_arg(uint32_t* n) {
    const char* a = strstr((const char*)K_ARGS_ADDRESS, "frames=");
    if (!a) return 0;
    a += 7;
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

/* The frame the loop is on, where a host (a test, a debugger) can read it by its symbol. */
volatile uint32_t g_demo_frame;

int main(void) {
    uint32_t limit = 0;
    const int limited = frames_arg(&limit);

    demo_gpu_init();
    load_texture();
    demo_gpu_upload_texture(s_tex);
    demo_cube_init();
    demo_sound_start();
    InitPAD(s_pad1, sizeof s_pad1, s_pad2, sizeof s_pad2);
    StartPAD();
    InitCard(1);
    StartCard();

    const uint32_t vblank = OpenEvent(K_EV_CLASS_RCNT(3), K_EV_SPEC_INT, K_EV_MODE_NOINTR, 0);
    EnableEvent(vblank);
    REG32(I_MASK) |= 1u;
    ExitCriticalSection();

    uint32_t last_pad = 0xFFFFu;
    int32_t pitch = 0, yaw = 0;
    for (uint32_t frame = 0; !limited || frame < limit; ++frame) {
        g_demo_frame = frame;
        const uint32_t pad = pad1_buttons();
        if (pad != last_pad) {
            printf("demo: pad 0x%04X\n", pad);
            last_pad = pad;
        }
        if (!(pad & PAD_UP)) pitch -= DEMO_PAD_STEP;
        if (!(pad & PAD_DOWN)) pitch += DEMO_PAD_STEP;
        if (!(pad & PAD_LEFT)) yaw -= DEMO_PAD_STEP;
        if (!(pad & PAD_RIGHT)) yaw += DEMO_PAD_STEP;

        const int buffer = (int)(frame & 1u);
        DemoGteProbe probe;
        demo_gpu_begin(buffer);
        demo_cube_draw(demo_pitch_of(frame, pitch), demo_yaw_of(frame, yaw), frame == FRAME_GTE ? &probe : 0);
        demo_gpu_draw();

        if (frame == FRAME_GTE)
            printf("demo: gte sx=%d sy=%d sz=%d otz=%d\n", probe.sx, probe.sy, probe.sz, probe.otz);
        if (frame == FRAME_CRC)
            printf("demo: crc32 TEX.BIN 0x%08X\n", demo_crc_in_thread((const uint8_t*)s_tex, s_tex_bytes));
        if (frame == FRAME_CARD) demo_card_save();

        while (!TestEvent(vblank)) {
        }
        demo_gpu_show(buffer);
    }

    printf("demo: done\n");
    demo_sound_stop();
    StopPAD();
    CloseEvent(vblank);
    return 0;
}
