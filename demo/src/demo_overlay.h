/* What the demo and its overlay modules agree on: where an overlay is linked and loaded, the services the demo
 * hands it and its entry. Plain C for the guest, included by the overlay scene (demo_scene_overlay.c) and by the
 * overlays of demo/overlay, which are linked apart from the demo and reach it only through the services. */
#ifndef TOVRIK_DEMO_OVERLAY_H
#define TOVRIK_DEMO_OVERLAY_H

#include <stdint.h>

/* Both overlays are linked at this address and loaded over each other there. */
#define DEMO_OVERLAY_BASE 0x80180000u
#define DEMO_OVERLAY_MAX (64u * 1024u)

typedef struct DemoOverlayServices {
    /* Room for a packet of `words` words at ordering-table depth `z` (the caller fills p[1..words]), or null. */
    uint32_t* (*packet)(uint32_t z, uint32_t words);
    /* round(4096 sin(2 pi a / 256)). */
    int32_t (*sine)(uint32_t a);
    /* Text in the demo's font at (x, y). */
    void (*text)(uint32_t z, int32_t x, int32_t y, const char* text);
} DemoOverlayServices;

/* An overlay's entry, its first instruction at DEMO_OVERLAY_BASE: queues frame `frame` of its picture and returns
 * a checksum of what it drew. */
typedef uint32_t (*DemoOverlayEntry)(const DemoOverlayServices* services, uint32_t frame);

#endif
