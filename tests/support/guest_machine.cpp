#include "support/guest_machine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/psx_devices.h"
#include "core/psx_memory.h"

void tovrik_load_zero_bios() {
    const char* base = std::getenv("TOVRIK_TEST_TMP");
    const std::filesystem::path dir = base && *base ? base : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(dir);
    const std::filesystem::path bios = dir / ("zero_bios_" + std::to_string(getpid()) + ".bin");
    std::ofstream(bios, std::ios::binary) << std::string(PSX_BIOS_ROM_BYTES, '\0');
    memory_init(bios.c_str());
    std::filesystem::remove(bios);
}

void tovrik_boot_guest_machine() {
    tovrik_load_zero_bios();
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    dma_init();
}
