// Stand-in for BIOS high-level emulation and the VSync-query acceleration until the core provides them: no hook is
// installed, configuring changes nothing, and no call is short-cut. Emulation thread.
#include "core/core_neighbours.h"
#include "psx_bios_backend.h"
#include "psx_contract.h"

#define TOVRIK_DEFAULT __attribute__((weak))

extern "C" {
TOVRIK_DEFAULT PsxBiosHleHook g_psx_bios_hle_hook = nullptr;
TOVRIK_DEFAULT void psx_bios_hle_configure(int, int) {}
TOVRIK_DEFAULT int psx_vsync_query_hle_try(CPUState*, uint32_t) { return 0; }
}
