// Stand-ins for the parts of the mod runtime not built yet: plan application at the boot entry and the netplay
// profile. No netplay profile is ever registered.
#include <cstdint>
#include <cstring>

#include "core/core_neighbours.h"
#include "core/psx_memory.h"
#include "cpu/interp_neighbours.h"
#include "psx_contract.h"
#include "core/exc_neighbours.h"
#include "state/state_neighbours.h"

#include "core/defaults/tovrik_default.h"

extern "C" {
TOVRIK_DEFAULT void mod_runtime_on_dispatch(uint32_t) {}
// No guest-function override is registered: none to count, every index refused.
TOVRIK_DEFAULT int func_override_count(void) { return 0; }
TOVRIK_DEFAULT int func_override_get_ex(int, char*, uint32_t, uint32_t*, uint64_t*, uint64_t*, int32_t*, int32_t*) {
  return 0;
}


}
