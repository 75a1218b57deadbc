/* The runtime's service list handed to a BIOS module library at init, beside its BIOS callback table: the address
 * of every contract global and function generated BIOS code names, by name. A module binds the names it needs and
 * refuses to start when one is missing, so the list can grow without breaking modules built earlier. Shared with
 * generated BIOS modules; compiles as C. Filled once; read-only afterwards. */
#ifndef TOVRIK_PSX_BIOS_MODULE_SERVICES_H
#define TOVRIK_PSX_BIOS_MODULE_SERVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxBiosModuleService {
    const char* name;    /* the contract's name of the variable or function */
    const void* address; /* the variable, or the function */
} PsxBiosModuleService;

typedef struct PsxBiosModuleServices {
    uint32_t size;    /* sizeof(PsxBiosModuleServices) */
    uint32_t version; /* PSX_BIOS_MODULE_SERVICES_VERSION */
    uint32_t count;
    uint32_t pad;     /* 0 */
    const PsxBiosModuleService* entries;
} PsxBiosModuleServices;

#define PSX_BIOS_MODULE_SERVICES_VERSION 1u

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_BIOS_MODULE_SERVICES_H */
