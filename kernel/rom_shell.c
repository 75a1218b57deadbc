/* The boot shell, run in place from the ROM by kernel_boot: our intro, a screen of one colour held for 60 frames.
 * It does nothing the boot or a title needs, so boot skip may leave it out entirely; it returns 0 (boot the disc).
 * Its entry is the image's shell anchor. Guest code. */
#include "kernel.h"

#define GPU_GP0 (*(volatile uint32_t*)0xBF801810u)
#define GPU_GP1 (*(volatile uint32_t*)0xBF801814u)
#define I_STAT (*(volatile uint32_t*)0xBF801070u)
#define I_MASK (*(volatile uint32_t*)0xBF801074u)

#define SHELL_FRAMES 60
#define SHELL_COLOUR 0x00704018u /* GP0 fill colour, 0xBBGGRR */
#define SHELL_WIDTH 320
#define SHELL_HEIGHT 240

uint32_t shell_main(void) {
    GPU_GP1 = 0x00000000u;           /* reset */
    GPU_GP1 = 0x08000001u;           /* 320 x 240, NTSC, 15-bit */
    GPU_GP1 = 0x05000000u;           /* display from VRAM (0, 0) */
    GPU_GP1 = 0x06C60260u;           /* horizontal display range */
    GPU_GP1 = 0x07042018u;           /* vertical display range */
    GPU_GP0 = 0x02000000u | SHELL_COLOUR;
    GPU_GP0 = 0x00000000u;           /* from (0, 0) */
    GPU_GP0 = ((uint32_t)SHELL_HEIGHT << 16) | SHELL_WIDTH;
    GPU_GP1 = 0x03000000u;           /* display on */

    /* Frames are counted on the vblank bit with every interrupt masked: the shell needs no handler. */
    I_MASK = 0;
    I_STAT = ~1u;
    for (int frames = 0; frames < SHELL_FRAMES;) {
        if (I_STAT & 1u) {
            I_STAT = ~1u;
            ++frames;
        }
    }
    return 0;
}
