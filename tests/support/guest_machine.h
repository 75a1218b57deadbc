// The guest machine as test fixtures and benchmarks start it: an all-zero BIOS image and the core devices reset.
#pragma once

// memory_init with an all-zero 512 KiB BIOS image. The image is written to a scratch file of this process (below
// TOVRIK_TEST_TMP, else the system's temporary folder) and removed once loaded: processes running side by side
// never read a file another one is still writing, and nothing is left behind.
void tovrik_load_zero_bios();

// tovrik_load_zero_bios, then the guest clock, the timers and the interrupt and DMA controllers from power-on.
void tovrik_boot_guest_machine();
