#include "support/guest_machine.h"

#include "core/psx_devices.h"
#include "core/psx_memory.h"

// Reading 512 KiB of /dev/zero is the empty image without a scratch file that parallel processes could share.
void tovrik_load_zero_bios() { memory_init("/dev/zero"); }

void tovrik_boot_guest_machine() {
    tovrik_load_zero_bios();
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    dma_init();
}
