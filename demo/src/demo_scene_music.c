/* Scene 3, the music: the disc's CD-DA track 2 played by the drive (Play) into the SPU's CD audio input, played
 * again whenever it ends, with the effect on voice 1 every second through the reverb unit; on the screen a row of
 * bars that rise with each effect and sink back, and the scene's text. Called by the main loop while the scene is
 * on. Guest code. */
#include "demo.h"

#define TRACK 2u
#define SFX_FRAMES 60u
#define BARS 16
#define SFX_PITCH 0x0800u /* the effect is sampled at 22050 Hz */

static uint32_t s_played, s_ends;

static void play(void) {
    const uint8_t track = demo_cd_bcd(TRACK);
    if (demo_cd_command(0x03, &track, 1, 0) < 0) {
        printf("demo: music cannot play track %u\n", TRACK);
        return;
    }
    ++s_played;
}

void demo_music_scene_enter(void) {
    demo_sound_tone(0);
    demo_sound_load_sfx(); /* before the driver takes the drive from the kernel's files */
    demo_cd_open(0);
    const uint8_t mode = 0x00; /* single speed; CD-DA is played at its own rate */
    demo_cd_command(0x0E, &mode, 1, 0);
    demo_cd_audio_volume(0x80, 0x80);
    demo_sound_cd_input(1);
    demo_sound_reverb(1);
    s_played = 0;
    s_ends = demo_cd_data_ends();
    play();
    printf("demo: music track %u plays, the effect through the reverb\n", TRACK);
}

void demo_music_scene_leave(void) {
    demo_cd_close();
    demo_sound_reverb(0);
    demo_sound_cd_input(0);
}

/* The bars: each rises with the effect by its own share and falls back over the second between two effects. */
static void draw(const DemoFrame* f) {
    demo_gpu_begin_with(f->buffer, 0x281008u, 0);
    demo_text(DEMO_OT_FRONT, 96, 24, "MUSIC  CD TRACK 2");
    demo_text(DEMO_OT_FRONT, 96, 40, "EFFECT WITH REVERB");
    const uint32_t since = f->scene_frame % SFX_FRAMES;
    for (int b = 0; b < BARS; ++b) {
        const int32_t wave = demo_sine((uint32_t)b * 16u + f->scene_frame * 2u);
        int32_t h = 16 + ((wave + 4096) >> 8) + (int32_t)((SFX_FRAMES - since) * (uint32_t)(b % 5 + 2) / 4u);
        if (h > 120) h = 120;
        uint32_t* p = demo_gpu_packet(DEMO_OT_FRONT + 2, 3);
        if (!p) return;
        p[1] = 0x60000000u | demo_rgb(0x40 + (uint32_t)b * 10u, 0xC0u - (uint32_t)h, 0xF0);
        p[2] = demo_xy(32 + b * 16, 200 - h);
        p[3] = ((uint32_t)h << 16) | 12u;
    }
    char line[24] = "PLAYED ";
    demo_text_uint(line + 7, s_played, 2);
    demo_text(DEMO_OT_FRONT, 96, 216, line);
}

void demo_music_scene_frame(const DemoFrame* f) {
    const uint32_t ends = demo_cd_data_ends();
    if (ends != s_ends) {
        s_ends = ends;
        printf("demo: music track %u again\n", TRACK);
        play();
    }
    if (f->scene_frame % SFX_FRAMES == 0) demo_sound_sfx(SFX_PITCH, 0x3000u);
    draw(f);
}
