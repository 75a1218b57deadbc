// The guest machine as test fixtures and benchmarks start it: an all-zero BIOS image and the core devices reset.
#pragma once

// memory_init with an all-zero 512 KiB BIOS image.
void tovrik_load_zero_bios();

// tovrik_load_zero_bios, then the guest clock, the timers and the interrupt and DMA controllers from power-on.
void tovrik_boot_guest_machine();
