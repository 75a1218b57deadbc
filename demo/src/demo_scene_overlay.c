/* Scene 5, the overlays: code of the demo's own that is not in its executable. Entering the scene reads overlay A
 * (cdrom:\OVL\OVLA.BIN) with the kernel's file calls to the address both overlays are linked at; every 240 frames
 * the other one is read over it, A and B by turns. Every frame the overlay in place draws through its entry,
 * called through a pointer with the demo's services; every 60 frames its checksum is a TTY line. Called by the main
 * loop while the scene is on. Guest code. */
#include "demo.h"
#include "demo_overlay.h"

#define TURN_FRAMES 240u
#define REPORT_FRAMES 60u

static const char* const kPaths[2] = {"cdrom:\\OVL\\OVLA.BIN;1", "cdrom:\\OVL\\OVLB.BIN;1"};

static DemoOverlayServices s_services;
static uint32_t s_loaded; /* 'A', 'B', or 0 when the overlay could not be read */
static uint32_t s_which;

/* The services' sine: the demo's table, as a function an overlay can call (and the scene calls, so it stays one). */
__attribute__((noinline)) int32_t demo_sine(uint32_t a) { return demo_sin(a); }

static void load(uint32_t which) {
    s_which = which;
    s_loaded = 0;
    const uint32_t n = demo_read_file(kPaths[which], (void*)DEMO_OVERLAY_BASE, DEMO_OVERLAY_MAX);
    FlushCache(); /* the instruction cache holds whatever ran there before */
    if (!n) return;
    s_loaded = 'A' + which;
    printf("demo: overlay %c loaded %u bytes at 0x%08X\n", s_loaded, n, DEMO_OVERLAY_BASE);
}

void demo_overlay_scene_enter(void) {
    s_services.packet = demo_gpu_packet;
    s_services.sine = demo_sine;
    s_services.text = demo_text;
    load(0);
}

void demo_overlay_scene_frame(const DemoFrame* f) {
    if (f->scene_frame && f->scene_frame % TURN_FRAMES == 0) load(s_which ^ 1u);
    demo_gpu_begin_with(f->buffer, 0x100808u, 0);
    const int32_t wobble = demo_sine(f->scene_frame * 4u) >> 10;
    demo_text(DEMO_OT_FRONT, 232, 224 + wobble / 2, "OVERLAYS");
    if (!s_loaded) return;
    const DemoOverlayEntry entry = (DemoOverlayEntry)DEMO_OVERLAY_BASE;
    const uint32_t sum = entry(&s_services, f->scene_frame);
    if (f->scene_frame % REPORT_FRAMES == REPORT_FRAMES - 1)
        printf("demo: overlay %c frame %u 0x%08X\n", s_loaded, f->scene_frame, sum);
}
