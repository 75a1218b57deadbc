/* BIOS backends: the record of one compiled BIOS (its ROM image description, its two dispatch entry points, its
 * RAM-kernel bodies and patchable kernel ranges), the registry of backends and the active one, and the records a
 * BIOS module library exchanges with the runtime. Shared with generated BIOS modules; compiles as C. The layouts
 * here are module ABI: field order and sizes never change. Main (emulation) thread only. */
#ifndef TOVRIK_PSX_BIOS_BACKEND_H
#define TOVRIK_PSX_BIOS_BACKEND_H

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ------------------------------------------------------------------------------------------------------ */
typedef struct PsxBiosImage {
    uint32_t kernel_ram_start, kernel_ram_end; /* the RAM kernel copy [start, end) */
    uint32_t kernel_rom_offset;                /* the RAM kernel's source offset in the ROM */
    uint32_t shell_entry_phys;                 /* boot-shell entry; 0 = none */
    uint32_t deliver_event_ret;                /* return anchor for DeliverEvent callbacks; 0 = none */
    uint32_t rom_size, crc32;
    uint32_t word_sum;                         /* 32-bit sum of the ROM's words */
    const char* sha256_hex;
    const char* name;
    uint64_t builtin;                          /* non-zero for the backend compiled into the program */
} PsxBiosImage;

/* One compiled RAM-kernel function: its entry and the guest bytes [start, end) it was compiled from. */
typedef struct PsxBiosKernelBody {
    uint32_t entry, start, end;
} PsxBiosKernelBody;

/* A kernel range the guest may patch without invalidating the compiled bodies around it: [start, end). */
typedef struct PsxBiosKernelPatchRange {
    uint32_t start, end;
} PsxBiosKernelPatchRange;

typedef void (*PsxBiosDispatchFn)(CPUState* ctx, uint32_t target);
typedef void (*PsxBiosDispatchCallFn)(CPUState* ctx, uint32_t target, uint32_t return_addr);

typedef struct PsxBiosBackend {
    const PsxBiosImage* image;
    PsxBiosDispatchFn dispatch;
    PsxBiosDispatchCallFn dispatch_call;
    const PsxBiosKernelBody* kernel_bodies;
    uint64_t kernel_body_count;
    const PsxBiosKernelPatchRange* kernel_patch_ranges;
    uint64_t kernel_patch_range_count;
    uint64_t reserved;
} PsxBiosBackend;

/* What a BIOS module library receives at init: the runtime entry points and globals its dispatcher uses. */
typedef struct PsxBiosModuleCallbacks {
    uint32_t size; /* 192 */
    uint32_t pad;  /* 0 */
    void (*psx_arith_overflow)(CPUState* ctx);
    void (*psx_break)(CPUState* ctx, uint32_t code);
    void (*psx_unaligned_access)(CPUState* ctx, uint32_t address, uint32_t pc);
    void (*psx_rfe_escape_check)(CPUState* ctx);
    int (*dirty_ram_dispatch)(CPUState* ctx, uint32_t target, uint32_t return_addr);
    int (*dirty_ram_is_dirty)(uint32_t addr);
    int (*dirty_ram_text_native_ok)(uint32_t pos);
    int (*psx_kernel_bless_dispatchable)(uint32_t addr);
    int (*psx_game_address_in_text)(uint32_t address);
    int (*fntrace_is_game_started)(void);
    void (*fntrace_record)(CPUState* ctx, uint32_t target);
    void (*debug_server_trace_dispatch)(uint32_t key);
    void (*debug_server_log_probe)(void);
    void (*psx_segment_miss_record_kind)(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                         uint32_t kind);
    int (**g_psx_bios_hle_hook)(CPUState* ctx, uint32_t phys);
    int* g_psx_dispatch_depth;
    uint64_t* g_dispatch_static_hits;
    uint32_t* g_debug_current_func_addr;
    uint64_t* g_psx_bail_flattened;
    uint32_t* g_psx_ram_mask;
    uint64_t* s_frame_count;
    int* g_psx_mod_guest_functions;
    int (*psx_mod_dispatch_guest_function)(CPUState* ctx, uint32_t target);
} PsxBiosModuleCallbacks;

#define PSX_BIOS_MODULE_ABI 0x00020002u
#define PSX_BIOS_MODULE_CODEGEN_HASH 0x0DF37B5Au
#define PSX_BIOS_REGISTRY_MAX 8
/* Physical base of the BIOS ROM. */
#define PSX_BIOS_ROM_BASE 0x1FC00000u

#if defined(__cplusplus)
static_assert(sizeof(PsxBiosImage) == 56, "PsxBiosImage is module ABI");
static_assert(sizeof(PsxBiosBackend) == 64, "PsxBiosBackend is module ABI");
static_assert(sizeof(PsxBiosModuleCallbacks) == 192, "PsxBiosModuleCallbacks is module ABI");
#else
_Static_assert(sizeof(PsxBiosImage) == 56, "PsxBiosImage is module ABI");
_Static_assert(sizeof(PsxBiosBackend) == 64, "PsxBiosBackend is module ABI");
_Static_assert(sizeof(PsxBiosModuleCallbacks) == 192, "PsxBiosModuleCallbacks is module ABI");
#endif

/* The backend compiled into the program, defined by the generated BIOS module. The registry refers to it weakly,
 * so a program linked without a BIOS module has no built-in backend; a weak reference pulls nothing out of a static
 * archive, so the program links the module's objects themselves. */
extern const PsxBiosBackend OpenBIOS_psx_bios_backend;
void OpenBIOS_psx_dispatch(CPUState* ctx, uint32_t target);
void OpenBIOS_psx_dispatch_call(CPUState* ctx, uint32_t target, uint32_t return_addr);

/* ---- Registry ------------------------------------------------------------------------------------------------------ */
/* At most 8 backends; the built-in one (when linked) is always entry 0, added on first use of any operation. */
extern const PsxBiosBackend* psx_bios_registry[PSX_BIOS_REGISTRY_MAX];
extern int psx_bios_registry_count;
/* 1 when added or already registered; 0 for a null backend, one without image, or a full registry. */
int psx_bios_register(const PsxBiosBackend* backend);
int psx_bios_registry_seeded_count(void);
/* First backend whose image name equals name; null for a null name or none. */
const PsxBiosBackend* psx_bios_find(const char* name);
/* First backend whose image has the built-in flag, or null. */
const PsxBiosBackend* psx_bios_bundled(void);
/* Whether a backend without the built-in flag is registered. */
int psx_bios_has_selectable(void);

/* ---- Active backend ------------------------------------------------------------------------------------------------ */
/* Makes backend active: copies its image record and tables into the globals below and switches BIOS high-level
 * emulation off. 0 for a null backend or one without image (the active one stays). */
int psx_bios_activate(const PsxBiosBackend* backend);
extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint64_t psx_bios_kernel_body_count;
extern const PsxBiosKernelPatchRange* psx_bios_kernel_patch_ranges;
extern uint64_t psx_bios_kernel_patch_range_count;

/* BIOS high-level emulation switches (event delivery, boot-shell skip). */
void psx_bios_hle_configure(int event_hle, int boot_skip);

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_BIOS_BACKEND_H */
