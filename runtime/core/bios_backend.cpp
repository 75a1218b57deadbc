// BIOS backends: the registry of compiled BIOS backends (the built-in one always first), activation of one, and
// the two entry points through which the whole runtime enters guest code, forwarding to the active backend.
// Called by the front end at start-up and by every runtime caller of guest code. Main (emulation) thread only.
#include <cstring>

#include "psx_bios_backend.h"
#include "psx_contract.h"

// The built-in backend comes from the generated BIOS module; a program linked without one sees a null address.
#pragma weak OpenBIOS_psx_bios_backend

extern "C" {
const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_MAX] = {};
int psx_bios_registry_count = 0;
const PsxBiosBackend* psx_bios_active = nullptr;
}

static int s_registry_seeded = 0;

static void registry_seed() {
    if (s_registry_seeded) return;
    s_registry_seeded = 1;
    const PsxBiosBackend* builtin = &OpenBIOS_psx_bios_backend;
    // Every operation seeds first, so the built-in backend is always entry 0.
    if (builtin && builtin->image) psx_bios_registry[psx_bios_registry_count++] = builtin;
}

// Seeds the registry before main, as the first use would.
__attribute__((constructor)) static void psx_bios_registry_ctor() { registry_seed(); }

extern "C" {

int psx_bios_register(const PsxBiosBackend* backend) {
    registry_seed();
    if (!backend || !backend->image) return 0;
    for (int i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i] == backend) return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_MAX) return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

int psx_bios_registry_seeded_count(void) {
    registry_seed();
    return psx_bios_registry_count;
}

const PsxBiosBackend* psx_bios_find(const char* name) {
    registry_seed();
    if (!name) return nullptr;
    for (int i = 0; i < psx_bios_registry_count; i++) {
        const char* n = psx_bios_registry[i]->image->name;
        if (n && std::strcmp(n, name) == 0) return psx_bios_registry[i];
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled(void) {
    registry_seed();
    for (int i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i]->image->builtin) return psx_bios_registry[i];
    return nullptr;
}

int psx_bios_has_selectable(void) {
    registry_seed();
    for (int i = 0; i < psx_bios_registry_count; i++)
        if (!psx_bios_registry[i]->image->builtin) return 1;
    return 0;
}

int psx_bios_activate(const PsxBiosBackend* backend) {
    registry_seed();
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    psx_bios_hle_configure(0, 0);
    return 1;
}

void psx_dispatch(CPUState* ctx, uint32_t target) {
    const PsxBiosBackend* b = psx_bios_active;
    if (b && b->dispatch) b->dispatch(ctx, target);
}

void psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t return_addr) {
    const PsxBiosBackend* b = psx_bios_active;
    if (b && b->dispatch_call) b->dispatch_call(ctx, target, return_addr);
}

}  // extern "C"
