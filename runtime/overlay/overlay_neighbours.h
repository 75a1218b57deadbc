// What the overlay service table names in subsystems whose own headers do not declare it yet, with the names and
// signatures their owners give them. Owners not built yet are stood in for in runtime/core/defaults/.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The mod runtime: the variant a plugin chose for an immediate-site selector slot (0 for a slot of 64 or more).
uint32_t psx_mod_immediate_select(uint32_t site);

#ifdef __cplusplus
}
#endif
