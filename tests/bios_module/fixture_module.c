/* A BIOS module library for the loader's tests: the four exports, a backend whose dispatch answers through the
 * callback table it was given, and build-time switches for the refusals (wrong ABI tag or codegen hash, an init
 * that refuses, a module built when init was handed the runtime's old list of services by name). Linked with
 * --no-undefined: it imports nothing from the program that loads it. */
#include <stdint.h>
#include <stdlib.h>

#include "psx_bios_backend.h"
#include "psx_overlay_abi.h"

#ifndef FIXTURE_ABI
#define FIXTURE_ABI PSX_BIOS_MODULE_ABI
#endif
#ifndef FIXTURE_HASH
#define FIXTURE_HASH PSX_BIOS_MODULE_CODEGEN_HASH
#endif
#ifndef FIXTURE_REFUSE
#define FIXTURE_REFUSE 0
#endif
#ifndef FIXTURE_OLD_LIST
#define FIXTURE_OLD_LIST 0
#endif

/* What init was handed before the service table: a list of services by name, which the module checked first. */
typedef struct OldServiceList {
    uint32_t size, version, count, pad;
    const void* entries;
} OldServiceList;
#define EXPORT __attribute__((visibility("default")))

static const PsxBiosModuleCallbacks* s_cb;
static const PsxOverlayCallbacks* s_services;
static PsxBiosImage s_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, 0, "FIXTURE", 0};

/* v0 tells the caller which target ran; the static-hit counter shows the runtime was reached through the table. */
static void fixture_dispatch(CPUState* ctx, uint32_t target) {
    ctx->gpr[2] = target ^ 0xF1F1u;
    ctx->pc = ctx->gpr[31];
    ++*s_cb->g_dispatch_static_hits;
}
static void fixture_dispatch_call(CPUState* ctx, uint32_t target, uint32_t ret) {
    (void)ret;
    fixture_dispatch(ctx, target);
}
static const PsxBiosBackend s_backend = {&s_image, fixture_dispatch, fixture_dispatch_call, 0, 0, 0, 0, 0};

EXPORT uint32_t psx_bios_module_abi(void) { return FIXTURE_ABI; }
EXPORT uint32_t psx_bios_module_codegen_hash(void) { return FIXTURE_HASH; }
EXPORT int psx_bios_module_init(const PsxOverlayCallbacks* services, const PsxBiosModuleCallbacks* cb) {
    if (FIXTURE_OLD_LIST) {
        const OldServiceList* s = (const OldServiceList*)(const void*)services;
        if (!s || s->size != sizeof *s || s->version != 1) return 0;
    }
    if (FIXTURE_REFUSE || !services || !cb || cb->size != sizeof *cb || cb->pad != 0 || !cb->g_dispatch_static_hits)
        return 0;
    s_cb = cb;
    s_services = services;
    const char* crc = getenv("TOVRIK_FIXTURE_CRC");
    if (crc) s_image.crc32 = (uint32_t)strtoul(crc, 0, 16);
    return 1;
}
EXPORT const PsxBiosBackend* psx_bios_module_backend(void) { return &s_backend; }
/* The service table init was handed, for the loader's tests. */
EXPORT const PsxOverlayCallbacks* fixture_services(void) { return s_services; }
