/* The BIOS dispatcher: takes a guest address and runs whatever executes there (plugins and BIOS high-level
 * emulation, the three call vectors, title code, the module's compiled BIOS functions, the dirty-RAM dispatcher),
 * looping until guest control comes back to the caller's expected continuation. Header-only: it belongs to the
 * module that owns the dispatch table, which includes this file once and wraps psx_bios_dispatch_frame with its
 * own PsxBiosDispatchModule as psx_dispatch_impl. Compiles as C. Emulation thread only; the loop allocates
 * nothing. Neighbours are reached through PSX_DISPATCH_CALL (psx_dispatch_frame.h); the timed step of an emulated
 * call vector is PSX_DISPATCH_STEP (the helper family's by default). A BIOS module library (which defines
 * PSX_BIOS_DISPATCH_MODULE) reaches the runtime through its two tables only, which carry no function-override hook.
 *
 * A module's dispatch file looks like:
 *     static const PsxBiosDispatchEntry dispatch_table[] = { ... };
 *     static const PsxBiosDispatchModule k_module = { dispatch_table, N, &k_image, 0x30000, 0x13D44, 0x1FC0A500 };
 *     static void psx_dispatch_impl(CPUState* c, uint32_t t, uint32_t r) { psx_bios_dispatch_frame(&k_module, c, t, r); }
 *     void OpenBIOS_psx_dispatch(CPUState* c, uint32_t t) { psx_dispatch_impl(c, t, 0); }
 *     void OpenBIOS_psx_dispatch_call(CPUState* c, uint32_t t, uint32_t r) { psx_dispatch_impl(c, t, r); } */
#ifndef TOVRIK_PSX_BIOS_DISPATCH_H
#define TOVRIK_PSX_BIOS_DISPATCH_H

#include <stdint.h>

#include "psx_bios_backend.h"
#include "psx_contract.h"
#include "psx_dispatch_frame.h"
#include "psx_relaxed.h"

#ifndef PSX_DISPATCH_STEP
#define PSX_DISPATCH_STEP psx_inl_cyc_step
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What the dispatcher needs of its module: the table, the image record (the kernel remap comes from its kernel
 * RAM range and ROM offset) and where the BIOS copies its shell from ROM into RAM (size 0 = no shell copy). */
typedef struct PsxBiosDispatchModule {
    const PsxBiosDispatchEntry* table; /* sorted by ascending key */
    uint32_t count;
    const PsxBiosImage* image;
    uint32_t shell_ram_start; /* physical */
    uint32_t shell_size;      /* bytes */
    uint32_t shell_rom_start; /* physical, the shell's ROM image */
} PsxBiosDispatchModule;

/* The gap between two neighbouring keys the last miss fell into, as the index of its upper key (0 = none). Title
 * code lies in one gap of the BIOS table, and the usual dispatch to it misses: a miss in that gap costs two key
 * compares instead of the search. Whatever table wrote it, the two compares prove the miss in the table at hand,
 * so a module sharing this word with another stays exact; relaxed, so a second emulation thread cannot tear it. */
static uint32_t s_psx_bios_dispatch_gap;

#if !defined(PSX_BIOS_DISPATCH_MODULE)
/* The module whose frame is calling the title dispatcher, set just before each such call and taken (cleared) by
 * dirty_ram_dispatch on entry: a compiled title body run from there may go on to a block of its own at a later
 * JR (psx_title_continue), since it then knows which table this frame's next lookup would search. */
extern const PsxBiosDispatchModule* g_psx_dispatch_title_module;
#define PSX_BIOS_DISPATCH_TITLE_FROM(m) (g_psx_dispatch_title_module = (m))
#else
#define PSX_BIOS_DISPATCH_TITLE_FROM(m) ((void)0)
#endif

/* Index of key in the table, or -1. At most ceil(log2(count + 1)) probes; an empty table finds nothing. */
static inline int64_t psx_bios_dispatch_find(const PsxBiosDispatchModule* m, uint32_t key) {
    const PsxBiosDispatchEntry* t = m->table;
    const uint32_t n = m->count;
    if (n == 0) return -1;
    const uint32_t g = PSX_RELAXED_LOAD(s_psx_bios_dispatch_gap);
    if (g - 1u < n - 1u && t[g - 1].key < key && key < t[g].key) return -1; /* 0 < g < n */
    int64_t lo = 0, hi = (int64_t)n - 1;
    while (lo <= hi) {
        int64_t mid = (lo + hi) / 2;
        uint32_t k = t[mid].key;
        if (k == key) return mid;
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    /* lo is where key would go: between t[lo - 1] and t[lo] when both exist. */
    if (lo > 0 && lo < (int64_t)n) PSX_RELAXED_STORE(s_psx_bios_dispatch_gap, (uint32_t)lo);
    return -1;
}

/* Canonical key of a physical address: RAM masked, the kernel's ROM image mapped to its RAM copy, the shell's RAM
 * copy mapped to its ROM image. */
static inline uint32_t psx_bios_dispatch_key(const PsxBiosDispatchModule* m, uint32_t phys) {
    uint32_t k = phys & (phys < 0x800000u ? g_psx_ram_mask : 0x1FFFFFFFu);
    const PsxBiosImage* im = m->image;
    uint32_t kspan = im->kernel_ram_end - im->kernel_ram_start;
    uint32_t krom = PSX_BIOS_ROM_BASE + im->kernel_rom_offset;
    if (k - krom < kspan) k = k - krom + im->kernel_ram_start;
    if (k - m->shell_ram_start < m->shell_size) k = k - m->shell_ram_start + m->shell_rom_start;
    return k;
}

/* The A0h/B0h/C0h vectors, emulated instruction by instruction with the interpreter's timing. 1 = handled. */
static inline int psx_bios_dispatch_vector(CPUState* ctx, uint32_t target, uint32_t phys) {
    uint32_t w0 = ctx->read_word(phys), w1 = ctx->read_word(phys | 4);
    uint32_t w2 = ctx->read_word(phys | 8), w3 = ctx->read_word(phys | 0xC);
    uint32_t t;
    if ((w0 & 0xFFFF0000u) == 0x3C080000u && (w1 & 0xFFFF0000u) == 0x25080000u && w2 == 0x01000008u && w3 == 0) {
        /* lui t0, hi; addiu t0, t0, lo; jr t0; nop */
        t = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFFu);
        PSX_DISPATCH_CALL(psx_icache_fetch)(ctx, target);
        PSX_DISPATCH_STEP(ctx, 0x100);
        PSX_DISPATCH_CALL(psx_icache_fetch)(ctx, target | 4);
        PSX_DISPATCH_STEP(ctx, 0x100);
        PSX_DISPATCH_CALL(psx_icache_fetch)(ctx, target | 8);
        PSX_DISPATCH_STEP(ctx, 0x101);
        PSX_DISPATCH_CALL(psx_icache_fetch)(ctx, target | 0xC);
        PSX_DISPATCH_STEP(ctx, 0x001);
    } else if ((w0 & 0xFFFF0000u) == 0x24080000u && w1 == 0x01000008u && w2 == 0 && w3 == 0) {
        /* addiu t0, zero, imm; jr t0; nop; nop */
        t = (uint32_t)(int32_t)(int16_t)(w0 & 0xFFFFu);
        PSX_DISPATCH_CALL(psx_icache_fetch)(ctx, target);
        PSX_DISPATCH_STEP(ctx, 0x101);
        PSX_DISPATCH_CALL(psx_icache_fetch)(ctx, target | 4);
        PSX_DISPATCH_STEP(ctx, 0x101);
        PSX_DISPATCH_CALL(psx_icache_fetch)(ctx, target | 8);
        PSX_DISPATCH_STEP(ctx, 0x001);
    } else {
        return 0; /* a patched vector is dispatched like any other address */
    }
    ctx->gpr[8] = t;
    ctx->pc = t;
    return 1;
}

/* One dispatch of target: the first runner that accepts it runs; ctx->pc then holds the next address. */
static inline void psx_bios_dispatch_once(const PsxBiosDispatchModule* m, CPUState* ctx, uint32_t target,
                                          uint32_t ret) {
    PSX_DISPATCH_CALL(fntrace_record)(ctx, target);
    ctx->pc = 0;
    const uint32_t P = target & 0x1FFFFFFFu;
    int handled = 0;
    if (g_psx_mod_guest_functions) handled = PSX_DISPATCH_CALL(psx_mod_dispatch_guest_function)(ctx, target);
    if (!handled && g_psx_bios_hle_hook && g_psx_bios_hle_hook(ctx, P)) {
        handled = 1;
        ctx->pc = ctx->gpr[31];
    }
    if (!handled && ((target & 0x1FFFFFEFu) == 0xA0u || P == 0xC0u)) handled = psx_bios_dispatch_vector(ctx, target, P);
#if !defined(PSX_BIOS_DISPATCH_MODULE)
    if (!handled && g_psx_func_override_hook && g_psx_func_override_hook(ctx, P)) {
        handled = 1;
        ctx->pc = ctx->gpr[31];
    }
#endif
    if (!handled) {
        /* Title code and the shell's RAM copy go to the title dispatcher before any table lookup. */
        const int in_text = PSX_DISPATCH_CALL(psx_game_address_in_text)(target);
        const int shell = P - m->shell_ram_start < m->shell_size; /* after the call: nothing kept across it */
        const int ok = shell && in_text && PSX_DISPATCH_CALL(dirty_ram_text_native_ok)(P);
        if ((shell && PSX_DISPATCH_CALL(fntrace_is_game_started)()) || ok) {
            PSX_BIOS_DISPATCH_TITLE_FROM(m);
            handled = PSX_DISPATCH_CALL(dirty_ram_dispatch)(ctx, target, ret);
        } else if (in_text && PSX_DISPATCH_CALL(dirty_ram_is_dirty)(P)) {
            PSX_BIOS_DISPATCH_TITLE_FROM(m);
            handled = PSX_DISPATCH_CALL(dirty_ram_dispatch)(ctx, target, ret);
        }
    }
    if (handled) return;

    const uint32_t k = psx_bios_dispatch_key(m, P);
    int64_t i = psx_bios_dispatch_find(m, k);
    uint32_t home = 0;
    if (i >= 0) {
        const PsxBiosImage* im = m->image;
        if (k - im->kernel_ram_start < im->kernel_ram_end - im->kernel_ram_start) {
            /* The RAM kernel copy no longer matches its ROM image: the compiled body is stale. */
            if (!PSX_DISPATCH_CALL(psx_kernel_bless_dispatchable)(k))
                i = -1;
            else
                home = k;
        } else if (k - m->shell_rom_start < m->shell_size) {
            home = k - m->shell_rom_start + m->shell_ram_start + 0x80000000u;
        } else if ((k & 0x1FF80000u) == PSX_BIOS_ROM_BASE) {
            home = k | 0xA0000000u;
        }
    }
    if (i < 0) {
        PSX_BIOS_DISPATCH_TITLE_FROM(m);
        if (!PSX_DISPATCH_CALL(dirty_ram_dispatch)(ctx, target, ret))
            PSX_DISPATCH_CALL(psx_unknown_dispatch)(ctx, target, k);
        return;
    }
    PSX_RELAXED_STORE(g_debug_current_func_addr, k);
    PSX_DISPATCH_CALL(debug_server_trace_dispatch)(k);
    if (home && (home ^ target) >= 0x20000000u)
        PSX_DISPATCH_CALL(psx_segment_miss_record_kind)(target, home, ctx->gpr[31], ctx->gpr[29],
                                                        (uint32_t)s_frame_count, 1);
    m->table[i].fn(ctx);
    g_dispatch_static_hits++;
}

/* psx_dispatch_impl of a module: loops until the frame expecting ret ends (ret 0 = none). */
static inline void psx_bios_dispatch_frame(const PsxBiosDispatchModule* m, CPUState* ctx, uint32_t target,
                                           uint32_t ret) {
    PsxDispatchFrame f;
    psx_dispatch_frame_enter(&f, ctx, ret);
    for (;;) {
        psx_bios_dispatch_once(m, ctx, target, ret);
        PSX_DISPATCH_CALL(psx_rfe_escape_check)(ctx);
        int act = psx_dispatch_frame_after(&f, ctx, &target);
        if (act == PSX_FRAME_DISPATCH) continue;
        if (act == PSX_FRAME_LEAVE)
            psx_dispatch_frame_leave(&f);
        else
            psx_dispatch_frame_end(&f, ctx);
        return;
    }
}

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_BIOS_DISPATCH_H */
