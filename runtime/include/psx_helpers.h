/* The guest clock as generated code sees it, and the inline helper family: block charges, batched timed charges,
 * direct RAM loads, timed loads and the unaligned word merges. Compiled into every generated source file, every
 * overlay shard, the interpreter and the runtime. Emulation thread only; hot paths allocate nothing, take no lock.
 *
 * Translation units and names:
 * - Every family member is a static inline function named psx_inl_<name>.
 * - A file that defines PSX_HELPERS_INLINE before including this header (generated sources, shards, the
 *   interpreter) gets every family name, psx_advance_cycles and psx_cpu_charge included, mapped onto its own
 *   inline copy. Such a file must not declare the exported forms itself.
 * - A file that defines PSX_HELPERS_DISPATCH_FILE (the BIOS dispatch file) gets the same, except that its
 *   psx_cpu_charge takes no argument and charges one cycle through the guest cycle scale.
 * - Any other file (the runtime) gets psx_advance_cycles and psx_cpu_charge as exported, out-of-line functions
 *   defined once by the core (same behaviour as the inline copies); the other family names map to the inline
 *   copies there too. */
#ifndef TOVRIK_PSX_HELPERS_H
#define TOVRIK_PSX_HELPERS_H

#include <stdint.h>
#include <string.h>
#ifndef NDEBUG
#include <assert.h>
#endif

#include "cpu_state.h"
#include "psx_relaxed.h"
#include "psx_store_slow.h"
#include "psx_view_slow.h"
#include "psx_text_guard.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Clock, cycle scale and the fast-path switches (owned by the core unless noted) ---------------------------- */
extern uint64_t psx_cycle_count;         /* guest cycles, without the pending batch and local accumulator */
extern uint64_t psx_next_service_cycle;  /* next device deadline; 0 = service at the next charge */
extern int psx_in_device_service;
extern uint32_t g_psx_cyc_batch, g_psx_cyc_batch_limit;
extern int g_psx_cyc_bb_defer;           /* nesting of counted generated function frames */
extern uint32_t* g_psx_cyc_local_acc;    /* optional caller-owned accumulator, or null */
extern uint32_t g_psx_gcs_recip_q16, g_psx_gcs_frac, g_psx_gcs_batch;
extern int g_event_step_conservative;
extern uint64_t g_psx_cycle_fast_limit;
extern int g_psx_load_delay;             /* -1 undecided, 0 off, 1 on */
extern int g_dma_exec_depth;
extern uint8_t* g_psx_ram;               /* the 8 MiB RAM array (always the full size; g_psx_ram_size bytes live) */
extern uint32_t g_psx_ram_mask;          /* 0x1FFFFF, or 0x7FFFFF */
/* Lockstep shadow (CPU execution): mode 0 off, 1 recording, 2 replaying, read by the bus on every access; 1 during
 * any replay, where executors take their slow paths and skip the instruction cache. */
extern int g_ls_mode, g_ls_replay_active;
extern int g_ds_recording;                 /* datashard capture (overlay loader) */
extern int g_ram_read_watch_active;        /* diagnostics */

void psx_devices_service_to_now(void);
void psx_advance_cycles_slow(uint32_t n);
int psx_load_delay_enabled(void);
uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask);
uint32_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask);

#define PSX_GCS_UNITY 0x10000u

/* The hot tests of the charge, the flush and the safe point are inlined at every site even in the largest
 * generated function, where the compiler would otherwise make them calls; their rare paths stay shared. */
#if defined(__GNUC__)
#define PSX_INL_HOT static inline __attribute__((always_inline))
#else
#define PSX_INL_HOT static inline
#endif
#if defined(__GNUC__)
#define PSX_INL_RARE(x) __builtin_expect(!!(x), 0)
#else
#define PSX_INL_RARE(x) (x)
#endif

/* ---- Charging ------------------------------------------------------------------------------------------------ */
static inline void psx_inl_service_check(void) {
    if (!psx_in_device_service && (psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle))
        psx_devices_service_to_now();
}

/* Charge n without batch merging: the slow path under conservative stepping or replay, else add and check. */
static inline void psx_inl_add_and_service(uint32_t n) {
    if (g_event_step_conservative | g_ls_replay_active) {
        psx_advance_cycles_slow(n);
        return;
    }
    PSX_RELAXED_ADD(psx_cycle_count, n);
    psx_inl_service_check();
}

static inline void psx_inl_advance_cycles(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    if (b) {
        uint32_t s = b + n;
        PSX_RELAXED_STORE(g_psx_cyc_batch, 0);
        g_psx_cyc_batch_limit = 0;
        if (s < b) {
            PSX_RELAXED_ADD(psx_cycle_count, b);
            psx_inl_service_check();
        } else {
            n = s;
            if (n == 0) return;
        }
    }
    psx_inl_add_and_service(n);
}

static inline void psx_inl_cpu_charge_rest(uint32_t n) {
    if (g_psx_gcs_recip_q16 != PSX_GCS_UNITY) {
        uint64_t t = (uint64_t)g_psx_gcs_frac + (uint64_t)g_psx_gcs_recip_q16 * n;
        g_psx_gcs_frac = (uint32_t)(t & 0xFFFF);
        n = (uint32_t)(t >> 16);
        if (n == 0) return;
    }
    psx_inl_advance_cycles(n);
}

PSX_INL_HOT void psx_inl_cpu_charge(uint32_t n) {
    /* Hot path: scale 1, no batch, no stepping mode: one add and one compare. */
    if (((g_psx_gcs_recip_q16 ^ PSX_GCS_UNITY) | g_psx_cyc_batch |
         (uint32_t)(g_event_step_conservative | g_ls_replay_active)) == 0) {
        /* The sum compared is the one stored: a reread of the clock after its atomic store is not folded. */
        const uint64_t now = PSX_RELAXED_LOAD(psx_cycle_count) + n;
        PSX_RELAXED_STORE(psx_cycle_count, now);
        if (now >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
        return;
    }
    psx_inl_cpu_charge_rest(n);
}

static inline void psx_inl_native_span_charge(uint32_t n) { psx_inl_cpu_charge(n); }

/* Limit of a fresh batch: the distance to the deadline, at most 64, 1 once the deadline is reached. */
static inline uint32_t psx_inl_batch_limit(void) {
    if (psx_cycle_count >= psx_next_service_cycle) return 1;
    uint64_t d = psx_next_service_cycle - psx_cycle_count;
    return d < 64 ? (uint32_t)d : 64u;
}

static inline void psx_inl_cyc_charge(uint32_t n) {
    if (g_psx_gcs_recip_q16 == PSX_GCS_UNITY) {
        if (g_event_step_conservative | g_ls_replay_active) {
            psx_inl_advance_cycles(n);
            return;
        }
        if (psx_in_device_service) {
            PSX_RELAXED_ADD(psx_cycle_count, n);
            return;
        }
        if (g_psx_cyc_local_acc) {
            uint32_t* acc = g_psx_cyc_local_acc;
            uint32_t v = *acc, s = v + n;
            if (s >= v && s <= 0x0FFFFFFFu) {
                PSX_RELAXED_STORE(*acc, s);
                return;
            }
            PSX_RELAXED_STORE(*acc, 0);
            PSX_RELAXED_STORE(g_psx_cyc_local_acc, (uint32_t*)0);
            if (v) psx_inl_advance_cycles(v);
            PSX_RELAXED_STORE(g_psx_cyc_local_acc, acc);
            PSX_RELAXED_STORE(*acc, n);
            return;
        }
        uint32_t b = g_psx_cyc_batch, s = b + n;
        if (s < b) {
            PSX_RELAXED_STORE(g_psx_cyc_batch, 0);
            g_psx_cyc_batch_limit = 0;
            PSX_RELAXED_ADD(psx_cycle_count, b);
            psx_inl_service_check();
            psx_inl_add_and_service(n);
            return;
        }
        if (g_psx_cyc_bb_defer > 0) {
            PSX_RELAXED_STORE(g_psx_cyc_batch, s);
            return;
        }
        if (b == 0) {
            g_psx_cyc_batch_limit = psx_inl_batch_limit();
            if (s < g_psx_cyc_batch_limit)
                PSX_RELAXED_STORE(g_psx_cyc_batch, s);
            else
                psx_inl_add_and_service(n);
            return;
        }
        if (s < g_psx_cyc_batch_limit) {
            PSX_RELAXED_STORE(g_psx_cyc_batch, s);
            return;
        }
        PSX_RELAXED_STORE(g_psx_cyc_batch, 0);
        g_psx_cyc_batch_limit = 0;
        psx_inl_add_and_service(s);
        return;
    }
    if (g_psx_gcs_batch) {
        uint64_t t = (uint64_t)g_psx_gcs_frac + (uint64_t)g_psx_gcs_recip_q16 * n;
        g_psx_gcs_frac = (uint32_t)(t & 0xFFFF);
        uint32_t m = (uint32_t)(t >> 16);
        if (m == 0) return;
        if (g_event_step_conservative | g_ls_replay_active) {
            psx_inl_advance_cycles(m);
            return;
        }
        if (psx_in_device_service) {
            PSX_RELAXED_ADD(psx_cycle_count, m);
            return;
        }
        uint32_t b = g_psx_cyc_batch, s = b + m;
        if (s < b) {
            psx_inl_advance_cycles(m);
            return;
        }
        if (b == 0) g_psx_cyc_batch_limit = psx_inl_batch_limit();
        if (s < g_psx_cyc_batch_limit)
            PSX_RELAXED_STORE(g_psx_cyc_batch, s);
        else
            psx_inl_advance_cycles(m);
        return;
    }
    psx_inl_cpu_charge(n);
}

static inline void psx_inl_cyc_batch_flush_rest(void) {
    uint32_t* acc = g_psx_cyc_local_acc;
    if (acc && *acc) {
        uint32_t v = *acc;
        PSX_RELAXED_STORE(*acc, 0);
        PSX_RELAXED_STORE(g_psx_cyc_local_acc, (uint32_t*)0);
        psx_inl_advance_cycles(v);
        PSX_RELAXED_STORE(g_psx_cyc_local_acc, acc);
    }
    uint32_t b = g_psx_cyc_batch;
    if (b) {
        PSX_RELAXED_STORE(g_psx_cyc_batch, 0);
        g_psx_cyc_batch_limit = 0;
        if (g_event_step_conservative | g_ls_replay_active) {
            psx_advance_cycles_slow(b);
        } else {
            PSX_RELAXED_ADD(psx_cycle_count, b);
            psx_inl_service_check();
        }
    }
}

PSX_INL_HOT void psx_inl_cyc_batch_flush(void) {
    if (g_psx_cyc_batch | (uint32_t)(g_psx_cyc_local_acc != 0)) psx_inl_cyc_batch_flush_rest();
}

/* ---- Multiply/divide interlock ------------------------------------------------------------------------------
 * The exported psx_mult_latency_s/u, psx_muldiv_set and psx_muldiv_stall (the core) are these; linked generated
 * code and the interpreter call the inline forms, so a multiply costs no call on its common path. */
/* The guest cycle scale: a charge of n cycles scaled with fraction carry; 0 means nothing is to be charged. */
uint32_t psx_gcs_scale(uint32_t n);

/* The cycles until HI/LO are ready, from the leading zeros of the adjusted operand: 14 below 12 of them, 10 below
 * 21, else 7. Compared as values (no count): at least 2^20, at least 2^11. */
PSX_INL_HOT uint32_t psx_inl_mult_latency_of(uint32_t v) { return v >= 0x100000u ? 14u : v >= 0x800u ? 10u : 7u; }

PSX_INL_HOT uint32_t psx_inl_mult_latency_s(uint32_t rs) {
    const int32_t x = (int32_t)rs;
    return psx_inl_mult_latency_of((uint32_t)(x ^ (x >> 31)));
}

PSX_INL_HOT uint32_t psx_inl_mult_latency_u(uint32_t rs) { return psx_inl_mult_latency_of(rs); }

PSX_INL_HOT void psx_inl_muldiv_set(CPUState* ctx, uint32_t latency) {
    psx_inl_cyc_batch_flush();
    ctx->muldiv_ready_cycle =
        psx_cycle_count + (g_psx_gcs_recip_q16 == PSX_GCS_UNITY ? latency : psx_gcs_scale(latency));
}

/* The load delay slot's countdown runs down with a HI/LO wait. */
PSX_INL_HOT void psx_inl_muldiv_wait_countdown(CPUState* ctx, uint64_t wait) {
    uint8_t* cd = &ctx->load_delay_countdown[ctx->load_delay_index];
    if (*cd) *cd = wait >= *cd ? 0 : (uint8_t)(*cd - wait);
}

/* A read of HI/LO before they are ready waits. */
PSX_INL_HOT void psx_inl_muldiv_stall(CPUState* ctx) {
    psx_inl_cyc_batch_flush();
    if (ctx->muldiv_ready_cycle <= psx_cycle_count) return;
    const uint64_t wait = ctx->muldiv_ready_cycle - psx_cycle_count;
    if (wait == 1) {
        /* The instruction's own cycle covers the last one. */
        ctx->muldiv_ready_cycle--;
        return;
    }
    psx_inl_muldiv_wait_countdown(ctx, wait);
    psx_inl_advance_cycles((uint32_t)wait);
}

/* A multiply or divide in generated code whose HI/LO read follows in its block with only ALU work between (nothing
 * that can move the clock, open a batch or account, or change a stepping switch): psx_inl_muldiv_set, giving the
 * read its wait, or PSX_MULDIV_WAIT_FULL where the read must take the full interlock (psx_inl_view_muldiv_set_wait,
 * from the block view, below). */
#define PSX_MULDIV_WAIT_FULL 0xFFFFFFFFu

/* psx_inl_muldiv_stall for that read: the clock stands where the multiply left it, so what is left to wait is the
 * wait itself, charged with no batch to merge. Gives the wait left for a further read in the same stretch: none
 * (HI/LO are ready), or PSX_MULDIV_WAIT_FULL once anything was called. */
PSX_INL_HOT uint32_t psx_inl_muldiv_stall_after(CPUState* ctx, uint32_t wait) {
    if (wait == PSX_MULDIV_WAIT_FULL) {
        psx_inl_muldiv_stall(ctx);
        return PSX_MULDIV_WAIT_FULL;
    }
    if (wait <= 1) {
        if (wait) ctx->muldiv_ready_cycle--; /* the read's own cycle covers it */
        return 0;
    }
    psx_inl_muldiv_wait_countdown(ctx, wait);
    /* The sum compared is the one stored; a deadline of 0 (service at once) is reached by any clock. */
    const uint64_t now = PSX_RELAXED_LOAD(psx_cycle_count) + wait;
    PSX_RELAXED_STORE(psx_cycle_count, now);
    if (now >= psx_next_service_cycle && !psx_in_device_service) {
        psx_devices_service_to_now();
        return PSX_MULDIV_WAIT_FULL;
    }
    return 0;
}

/* ---- Direct RAM loads ----------------------------------------------------------------------------------------- */
static inline int psx_inl_ram_fast_ok(uint32_t addr) {
    return addr <= 0xBFFFFFFFu &&
           (g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active | g_dma_exec_depth) == 0 &&
           (addr & 0x1FFFFFFFu) <= 0x7FFFFFu && g_psx_ram != 0;
}

static inline uint32_t psx_inl_native_span_word(CPUState* ctx, uint32_t addr) {
    if (psx_inl_ram_fast_ok(addr)) {
        uint32_t m = addr & 0x1FFFFFFFu & g_psx_ram_mask, v;
        if (m <= g_psx_ram_mask - 3) {
            memcpy(&v, g_psx_ram + m, 4);
            return v;
        }
    }
    return ctx->read_word(addr);
}

static inline uint32_t psx_inl_native_span_lwc2(CPUState* ctx, uint32_t addr) {
    return psx_inl_native_span_word(ctx, addr);
}

static inline uint32_t psx_inl_native_span_half(CPUState* ctx, uint32_t addr) {
    if (psx_inl_ram_fast_ok(addr)) {
        uint32_t m = addr & 0x1FFFFFFFu & g_psx_ram_mask;
        if (m <= g_psx_ram_mask - 1) {
            uint16_t v;
            memcpy(&v, g_psx_ram + m, 2);
            return v;
        }
    }
    return ctx->read_half(addr) & 0xFFFFu;
}

static inline uint32_t psx_inl_native_span_byte(CPUState* ctx, uint32_t addr) {
    if (psx_inl_ram_fast_ok(addr)) return g_psx_ram[addr & 0x1FFFFFFFu & g_psx_ram_mask];
    return ctx->read_byte(addr) & 0xFFu;
}

/* ---- Direct RAM stores ---------------------------------------------------------------------------------------
 * The bus's store (psx_write_*) with nothing but RAM to touch: no store hook, recorder, watch, cache isolation or
 * host store at work (their switches and the status register's isolation bit folded into g_psx_store_slow), the
 * address in RAM above the kernel area, off the page of any executed or watched code and off the few words the bus
 * treats apart. The text image's code-change note is taken inline; every other store takes ctx's own store call.
 * Owned by the core (psx_memory.cpp, code_tracking.cpp). */
extern uint64_t g_guest_store_count;
extern int g_psx_track_last_store, g_psx_render_pass_active;
extern uint32_t g_guest_last_store_addr, g_guest_last_store_val;
/* Store watches of the diagnostics, tested inline by every RAM store (one branch while all are off): bit 0 the
 * parity trace's write watch, bit 1 the memory-card data-write watch. Set and cleared by their recorders. */
extern uint8_t g_store_watch_armed;
extern uint32_t g_host_store_depth; /* nesting of host stores in progress (not a lock) */
extern void (*g_overlay_flush_pending_cycles)(void);
extern uint32_t g_dirty_ram_exec_page_bitmap[64], g_overlay_watch_bitmap[64];
void psx_write_word(uint32_t addr, uint32_t value);
void psx_write_half(uint32_t addr, uint32_t value);
void psx_write_byte(uint32_t addr, uint32_t value);

/* The RAM a store never writes past the bus: the kernel area below this, and the word the bus keeps a note of. */
#define PSX_STORE_KERNEL_END 0x10000u
#define PSX_STORE_NOTED_WORD 0x79D44u

/* Whether a store at RAM offset m may skip the bus: off the kernel area, the noted word and the page of any
 * executed or watched code. */
PSX_INL_HOT int psx_inl_ram_store_page_open(uint32_t m) {
    const uint32_t page = m >> 12;
    return m >= PSX_STORE_KERNEL_END && m != PSX_STORE_NOTED_WORD &&
           !(((g_dirty_ram_exec_page_bitmap[page >> 5] | g_overlay_watch_bitmap[page >> 5]) >> (page & 31)) & 1);
}

/* The RAM offset a plain store of `width` bytes at addr writes, or -1 for the bus's own path. */
PSX_INL_HOT int64_t psx_inl_ram_store_offset(uint32_t addr, uint32_t width) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    if (addr > 0xBFFFFFFFu || p >= 0x800000u) return -1;
    const uint32_t m = p & g_psx_ram_mask;
    if (m > g_psx_ram_mask - (width - 1)) return -1;
#ifndef NDEBUG
    assert(g_psx_store_slow == psx_store_slow_fold());
#endif
    if (g_psx_store_slow != 0) return -1;
    return psx_inl_ram_store_page_open(m) ? (int64_t)m : -1;
}

/* The RAM write of a plain store at offset m (psx_inl_ram_store_offset's) of ram, the RAM array. */
PSX_INL_HOT void psx_inl_ram_put_at(uint8_t* ram, int64_t m, uint32_t v, uint32_t width) {
    if (width == 4) {
        memcpy(ram + m, &v, 4);
    } else if (width == 2) {
        const uint16_t h = (uint16_t)v;
        memcpy(ram + m, &h, 2);
    } else {
        ram[m] = (uint8_t)v;
    }
}
PSX_INL_HOT void psx_inl_ram_put(int64_t m, uint32_t v, uint32_t width) { psx_inl_ram_put_at(g_psx_ram, m, v, width); }

/* The bus's side effects of a plain RAM store at offset m of ram (g_psx_ram), then the write. 1 when the
 * code-change note called out. */
PSX_INL_HOT int psx_inl_ram_store_at(uint8_t* ram, uint32_t m, uint32_t v, uint32_t width) {
    v &= width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
    g_guest_store_count++;
    int called = 0;
    if (psx_text_guard_wants_note(m, width)) {
        text_guard_note_write(m, v, width);
        called = 1;
    }
    psx_inl_ram_put_at(ram, m, v, width);
    return called;
}

/* Stores through ctx's own call unless that call is the bus's (bus_fn) and the store a plain RAM one. 1 when the
 * store called out (ctx's call or the code-change note), 0 when it only wrote RAM. */
PSX_INL_HOT int psx_inl_store(PsxWriteFn ctx_fn, PsxWriteFn bus_fn, uint32_t addr, uint32_t v, uint32_t width) {
    const int64_t m = ctx_fn == bus_fn ? psx_inl_ram_store_offset(addr, width) : -1;
    if (m < 0) {
        ctx_fn(addr, v);
        return 1;
    }
    return psx_inl_ram_store_at(g_psx_ram, (uint32_t)m, v, width);
}

PSX_INL_HOT void psx_inl_store_word(CPUState* ctx, uint32_t addr, uint32_t v) {
    psx_inl_store(ctx->write_word, psx_write_word, addr, v, 4);
}
PSX_INL_HOT void psx_inl_store_half(CPUState* ctx, uint32_t addr, uint32_t v) {
    psx_inl_store(ctx->write_half, psx_write_half, addr, v, 2);
}
PSX_INL_HOT void psx_inl_store_byte(CPUState* ctx, uint32_t addr, uint32_t v) {
    psx_inl_store(ctx->write_byte, psx_write_byte, addr, v, 1);
}

/* ---- A generated block's view of the switches ----------------------------------------------------------------
 * The load fast path's switches, the RAM pointer and mask and the PGXP switch, read at a block's start and again
 * after anything in the block that calls out (a store or load that took a call, a multiply's interlock, a
 * coprocessor or unaligned access, a hook): only a call changes them on this thread, so between calls the view
 * sits in host registers, and a looping block tests the PGXP switch once to run its copy without hooks. ram is
 * null while loads take ctx's call. Linked generated code only. */
extern int g_pgxp_active;
/* Precise interrupt slices on; 0 skips the per-block slice call. */
extern int g_psx_precise_slice;

typedef struct PsxBlockView {
    uint8_t* ram;
    uint64_t ram_reject[3]; /* psx_inl_view_offset's quick test for a byte, half and word: see psx_inl_view_open */
    uint32_t mask;
    int pgxp;
    uint32_t slow_charge; /* the charge's own switches: a cycle scale, conservative stepping or replay */
    uint64_t slow_block;  /* slow_charge, the precise slice on, or a batch or account open: a block's start takes
                           * its rare path (and a multiply its full interlock) */
    uint32_t edge_quiet;  /* 0 until an edge since the view opened found nothing to flush, no rare switch, nothing
                           * pending; from then s_fast_polls_left (never 0), which the edges count down here; or
                           * PSX_VIEW_EDGE_IDLE once an edge found idle skip the only rare switch, nothing pending
                           * and the detector's note quick (psx_safe_point_idle_edge) */
    uint64_t now;         /* psx_cycle_count: every charge through the view adds here and stores the sum */
    uint64_t deadline;    /* psx_next_service_cycle, or 0 when slow_block is set: a block's start compares its sum
                           * with this alone, which answers "service due" and "rare" at once */
} PsxBlockView;

/* The quick test adds 0x40000000 to the zero-extended address, which carries KSEG2 (0xC0000000 and up) into bit 32
 * and leaves bits 0-29 as they were: an address passes when the sum has none of its width's ram_reject bits, which
 * hold the width's alignment bits (one test and no OR at each load). Open, the rest is bit 32 and the physical bits
 * at or above 8 MiB (0x1F800000); shut (loads take ctx's call), all ones, which no sum of at least 0x40000000
 * escapes. The RAM mask is the RAM size less one (2 or 8 MiB), so an aligned address that passes has its offset at
 * addr & mask with room for the access. */
#define PSX_VIEW_RAM_REJECT 0x11F800000ull
/* PsxBlockView::edge_quiet's mark of idle skip's quick edges: negative as a signed word, so the edges' one test of
 * the countdown (at most 1: rare) takes it apart from every count. */
#define PSX_VIEW_EDGE_IDLE 0x80000000u

PSX_INL_HOT void psx_inl_view_open(PsxBlockView* pv) {
#ifndef NDEBUG
    assert(g_psx_view_slow == psx_view_slow_fold());
#endif
    const uint32_t slow = g_psx_view_slow;
    const int quiet = (slow & PSX_VIEW_SLOW_LOADS_SHUT) == 0;
    pv->ram = quiet ? g_psx_ram : (uint8_t*)0;      /* g_psx_ram is the RAM array itself: never null */
    const uint64_t reject = quiet ? PSX_VIEW_RAM_REJECT : ~0ull;
    pv->ram_reject[0] = reject;
    pv->ram_reject[1] = reject | 1u;
    pv->ram_reject[2] = reject | 3u;
    pv->mask = g_psx_ram_mask;
    pv->pgxp = g_pgxp_active;
    pv->slow_charge = slow & PSX_VIEW_SLOW_CHARGE;
    /* The account as its pointer, not a test of it: one OR where a compare and a set would be. */
    pv->slow_block =
        (uint64_t)((slow & PSX_VIEW_SLOW_BLOCK) | g_psx_cyc_batch) | (uint64_t)(uintptr_t)g_psx_cyc_local_acc;
    pv->edge_quiet = 0;
    /* The clock moves on this thread only in calls or in the view's own charges: between opens it stays in a host
     * register, stored through at every charge, so no call needs a flush. */
    pv->now = PSX_RELAXED_LOAD(psx_cycle_count);
    /* Only calls move the deadline (device events are scheduled by the calls that reach the devices), and the view
     * reopens after each that may. */
    pv->deadline = pv->slow_block ? 0 : psx_next_service_cycle;
}

/* After a title continue that called nothing out (psx_title_continue's 2), of a view that was not rare: only its
 * entry safe point's count moved, so the view stays but for what the quiet edges keep, which the next edge takes
 * afresh (the continue's own check may have counted past a masked pending interrupt an edge must not keep quiet). */
PSX_INL_HOT void psx_inl_view_went_on(PsxBlockView* pv) {
#ifndef NDEBUG
    assert(pv->now == psx_cycle_count && pv->slow_block == 0);
#endif
    pv->edge_quiet = 0;
}

/* A counted frame's close: the count down (a reset while the frame ran may have cleared it already, and it stays),
 * then the batch flushed when no frame is left counted, unless may_flush says no batch or account can be open. The
 * count is read once. */
PSX_INL_HOT void psx_inl_frame_close_if(int may_flush) {
    const int d = g_psx_cyc_bb_defer;
    if (d > 0) g_psx_cyc_bb_defer = d - 1;
    if (PSX_INL_RARE(may_flush) && (unsigned)d <= 1u) psx_inl_cyc_batch_flush();
}

/* A body's exit where its view may not be current (after a call out). */
PSX_INL_HOT void psx_inl_frame_close(void) { psx_inl_frame_close_if(1); }

/* The same right after an edge, where the view is current: a batch or account open shows in its rare word, so a
 * quiet view has nothing to flush. */
PSX_INL_HOT void psx_inl_view_frame_close(const PsxBlockView* pv) { psx_inl_frame_close_if(pv->slow_block != 0); }

/* Adds n to the clock through the view: 1 when the deadline is reached (device service is due, outside one). */
PSX_INL_HOT int psx_inl_view_clock_add(PsxBlockView* pv, uint64_t n) {
#ifndef NDEBUG
    assert(pv->now == psx_cycle_count); /* nothing moved the clock since the view last opened or charged */
#endif
    const uint64_t now = pv->now + n;
    pv->now = now;
    PSX_RELAXED_STORE(psx_cycle_count, now);
    return PSX_INL_RARE(now >= psx_next_service_cycle) && !psx_in_device_service;
}

/* The RAM offset a plain load of `width` bytes at addr reads (psx_inl_ram_fast_ok's test), or -1. */
PSX_INL_HOT int64_t psx_inl_view_offset_exact(const PsxBlockView* pv, uint32_t addr, uint32_t width) {
    if (!pv->ram || addr > 0xBFFFFFFFu || (addr & 0x1FFFFFFFu) > 0x7FFFFFu) return -1;
    const uint32_t m = addr & 0x1FFFFFFFu & pv->mask;
    return m <= pv->mask - (width - 1) ? (int64_t)m : -1;
}

/* The same answer for every address: the quick test for the common aligned RAM load, the exact one for the rest. */
PSX_INL_HOT int64_t psx_inl_view_offset(const PsxBlockView* pv, uint32_t addr, uint32_t width) {
    if (!PSX_INL_RARE(((uint64_t)addr + 0x40000000u) & pv->ram_reject[width >> 1]))
        return (int64_t)(addr & pv->mask);
    return psx_inl_view_offset_exact(pv, addr, width);
}

PSX_INL_HOT uint32_t psx_inl_view_word(CPUState* ctx, PsxBlockView* pv, uint32_t addr) {
    const int64_t m = psx_inl_view_offset(pv, addr, 4);
    uint32_t v;
    if (m >= 0) {
        memcpy(&v, pv->ram + m, 4);
        return v;
    }
    v = ctx->read_word(addr);
    psx_inl_view_open(pv);
    return v;
}

PSX_INL_HOT uint32_t psx_inl_view_half(CPUState* ctx, PsxBlockView* pv, uint32_t addr) {
    const int64_t m = psx_inl_view_offset(pv, addr, 2);
    if (m >= 0) {
        uint16_t h;
        memcpy(&h, pv->ram + m, 2);
        return h;
    }
    const uint32_t v = ctx->read_half(addr) & 0xFFFFu;
    psx_inl_view_open(pv);
    return v;
}

PSX_INL_HOT uint32_t psx_inl_view_byte(CPUState* ctx, PsxBlockView* pv, uint32_t addr) {
    const int64_t m = psx_inl_view_offset(pv, addr, 1);
    if (m >= 0) return pv->ram[m];
    const uint32_t v = ctx->read_byte(addr) & 0xFFu;
    psx_inl_view_open(pv);
    return v;
}

/* Anything unusual for a block's start (a cycle scale, stepping, replay, a batch to merge or an account open, the
 * precise slice), asked once psx_inl_view_block_due found the start due: when set the block takes the slice's test
 * and psx_inl_view_charge_rare, when clear psx_inl_view_charge_due. Generated code opens no batch or account itself:
 * only calls do, and the view reopens after each. */
PSX_INL_HOT int psx_inl_view_block_rare(const PsxBlockView* pv) { return pv->slow_block != 0; }

/* A block's start in one compare: the charge made through the view when the sum stays below the view's deadline
 * (the usual case: nothing unusual and no device service due), else 1 with nothing charged, and the block takes
 * psx_inl_view_block_rare's test: the rare path, or psx_inl_view_charge_due. */
PSX_INL_HOT int psx_inl_view_block_due(PsxBlockView* pv, uint32_t n) {
#ifndef NDEBUG
    assert(pv->now == psx_cycle_count);
    assert(pv->slow_block ? pv->deadline == 0 : pv->deadline <= psx_next_service_cycle);
#endif
    const uint64_t now = pv->now + n;
    if (PSX_INL_RARE(now >= pv->deadline)) return 1;
    pv->now = now;
    PSX_RELAXED_STORE(psx_cycle_count, now);
    return 0;
}

/* The multiply's wait from the view: with none of its switches on it is the latency itself. */
PSX_INL_HOT uint32_t psx_inl_view_muldiv_set_wait(CPUState* ctx, const PsxBlockView* pv, uint32_t latency) {
    if (PSX_INL_RARE(pv->slow_block != 0)) {
        psx_inl_muldiv_set(ctx, latency);
        return PSX_MULDIV_WAIT_FULL;
    }
    ctx->muldiv_ready_cycle = pv->now + latency;
    return latency;
}

/* psx_inl_muldiv_stall_after with the wait charged through the view, which must see every move of the clock: the
 * form linked generated code emits for a HI/LO read whose wait it knows. */
PSX_INL_HOT uint32_t psx_inl_view_muldiv_stall_after(CPUState* ctx, PsxBlockView* pv, uint32_t wait) {
    if (wait == PSX_MULDIV_WAIT_FULL || wait <= 1) return psx_inl_muldiv_stall_after(ctx, wait);
    psx_inl_muldiv_wait_countdown(ctx, wait);
    if (psx_inl_view_clock_add(pv, wait)) {
        psx_devices_service_to_now();
        return PSX_MULDIV_WAIT_FULL;
    }
    return 0;
}

/* psx_inl_muldiv_stall from the view, for a HI/LO read whose multiply is not known: PSX_MULDIV_WAIT_FULL when it
 * called out (the view must reopen), else 0. With none of the view's switches on there is no batch or account to
 * flush and the wait is charged unscaled, as psx_inl_muldiv_stall_after charges it. */
PSX_INL_HOT uint32_t psx_inl_view_muldiv_stall(CPUState* ctx, PsxBlockView* pv) {
    if (PSX_INL_RARE(pv->slow_block != 0)) {
        psx_inl_muldiv_stall(ctx);
        return PSX_MULDIV_WAIT_FULL;
    }
    if (ctx->muldiv_ready_cycle <= pv->now) return 0;
    return psx_inl_view_muldiv_stall_after(ctx, pv, (uint32_t)(ctx->muldiv_ready_cycle - pv->now));
}

/* psx_inl_cpu_charge from the switches themselves, then the view as they leave it. */
PSX_INL_HOT void psx_inl_view_charge_rare(PsxBlockView* pv, uint32_t n) {
    psx_inl_cpu_charge(n);
    psx_inl_view_open(pv);
}

/* psx_inl_cpu_charge's hot path (scale 1, no batch, no stepping mode), the view reopened after device service. */
PSX_INL_HOT void psx_inl_view_charge_plain(PsxBlockView* pv, uint32_t n) {
    if (psx_inl_view_clock_add(pv, n)) {
        psx_devices_service_to_now();
        psx_inl_view_open(pv);
    }
}

/* A plain block whose sum reached the view's deadline: the charge with its device service, and the view taken
 * afresh (the deadline moved). */
PSX_INL_HOT void psx_inl_view_charge_due(PsxBlockView* pv, uint32_t n) {
    if (psx_inl_view_clock_add(pv, n)) psx_devices_service_to_now();
    psx_inl_view_open(pv);
}

/* psx_inl_cpu_charge, the view reopened when the charge called out (device service or the scaled, batched or
 * stepped path). */
PSX_INL_HOT void psx_inl_view_cpu_charge(PsxBlockView* pv, uint32_t n) {
    if ((pv->slow_charge | g_psx_cyc_batch) == 0) {
        psx_inl_view_charge_plain(pv, n);
        return;
    }
    psx_inl_cpu_charge_rest(n);
    psx_inl_view_open(pv);
}

/* The RAM offset psx_inl_ram_store_offset gives a store whose ctx call is the bus's and that needs no text-guard
 * note either, from the loads' quick address test (a shut view refuses every store too), the bus's switches, which
 * are read here and not kept in the view (a block reopens its view far more often than it stores), and the line's
 * plain byte. -1 leaves the store to the exact test. */
PSX_INL_HOT int64_t psx_inl_view_store_offset(const PsxBlockView* pv, uint32_t addr, uint32_t width) {
#ifndef NDEBUG
    assert(g_psx_store_slow == psx_store_slow_fold());
#endif
    if (PSX_INL_RARE(((uint64_t)addr + 0x40000000u) & pv->ram_reject[width >> 1]) ||
        PSX_INL_RARE(g_psx_store_slow != 0))
        return -1;
    const uint32_t m = addr & pv->mask;
    /* Aligned, so wholly inside one line: its plain byte stands for the page and text-guard tests. */
    return g_text_guard_plain[m >> 6] ? (int64_t)m : -1;
}

/* psx_inl_store, out of line: the rest of a store of linked generated code that its view's quick test left (a
 * device, a page or line with a note to take, a switch of the bus's on), which inline would take registers from
 * every store site. 1 when it called out. */
int psx_view_store_rest(PsxWriteFn ctx_fn, PsxWriteFn bus_fn, uint32_t addr, uint32_t v, uint32_t width);

/* psx_inl_store through the view, which reopens when the store called out. A store the quick test takes needs no
 * code-change note: the count, idle skip's store tracker's note when it is on (the bus's: a word's address and
 * value, any other width's address as none; nothing else of the bus's path depends on it), and the write. */
PSX_INL_HOT void psx_inl_view_store(PsxBlockView* pv, PsxWriteFn ctx_fn, PsxWriteFn bus_fn, uint32_t addr, uint32_t v,
                                    uint32_t width) {
#ifndef NDEBUG
    assert(g_psx_store_slow == psx_store_slow_fold());
#endif
    /* The bus's switches are tested once: all off is the common case. With the tracker alone on its note is made
     * before the line's test, which may still send the store to the bus, whose note is the same. */
    if (ctx_fn == bus_fn && !PSX_INL_RARE(((uint64_t)addr + 0x40000000u) & pv->ram_reject[width >> 1])) {
        const uint32_t slow = g_psx_store_slow;
        if (PSX_INL_RARE(slow != 0)) {
            if (slow != PSX_STORE_SLOW_LAST_STORE) goto rest;
            g_guest_last_store_addr = width == 4 ? addr : 0xFFFFFFFFu;
            if (width == 4) g_guest_last_store_val = v;
        }
        const uint32_t m = addr & pv->mask;
        /* Aligned, so wholly inside one line: its plain byte stands for the page and text-guard tests. */
        if (g_text_guard_plain[m >> 6]) {
            g_guest_store_count++;
            psx_inl_ram_put_at(pv->ram, m, v, width);
            return;
        }
    }
rest:
    if (psx_view_store_rest(ctx_fn, bus_fn, addr, v, width)) psx_inl_view_open(pv);
}

PSX_INL_HOT void psx_inl_view_store_word(CPUState* ctx, PsxBlockView* pv, uint32_t addr, uint32_t v) {
    psx_inl_view_store(pv, ctx->write_word, psx_write_word, addr, v, 4);
}
PSX_INL_HOT void psx_inl_view_store_half(CPUState* ctx, PsxBlockView* pv, uint32_t addr, uint32_t v) {
    psx_inl_view_store(pv, ctx->write_half, psx_write_half, addr, v, 2);
}
PSX_INL_HOT void psx_inl_view_store_byte(CPUState* ctx, PsxBlockView* pv, uint32_t addr, uint32_t v) {
    psx_inl_view_store(pv, ctx->write_byte, psx_write_byte, addr, v, 1);
}

/* ---- Timed loads ------------------------------------------------------------------------------------------------ */
static inline void psx_inl_clear_countdowns(CPUState* ctx, uint32_t clear_mask) {
    uint32_t cm = clear_mask & ~1u;
    while (cm) {
        ctx->load_delay_countdown[__builtin_ctz(cm)] = 0;
        cm &= cm - 1;
    }
}

/* The stall step, the arming of the previous load and the RAM access cost; returns the RAM offset to read, or
 * -1 when the load must take the slow path. */
static inline int64_t psx_inl_timed_ram_load(CPUState* ctx, uint32_t addr, uint32_t width, uint32_t dest_reg,
                                             uint32_t clear_mask) {
    uint32_t p = addr & 0x1FFFFFFFu;
    if (addr > 0xBFFFFFFFu || g_ls_mode || g_ds_recording || p >= 0x800000u) return -1;
    uint32_t m = p & g_psx_ram_mask;
    if (m > g_psx_ram_mask - (width - 1)) return -1; /* a straddling access leaves RAM: the bus wraps it */
    if (g_psx_load_delay < 0) g_psx_load_delay = psx_load_delay_enabled();
    if (g_psx_load_delay == 0) return m;
    uint8_t i = ctx->load_delay_index;
    if (ctx->load_delay_countdown[i])
        ctx->load_delay_countdown[i]--;
    else
        psx_inl_cyc_charge(1);
    psx_inl_clear_countdowns(ctx, clear_mask);
    uint32_t r = ctx->load_delay_last_reg;
    if (r == dest_reg) r = 0;
    ctx->load_delay_countdown[r] = (uint8_t)ctx->load_delay_last_latency;
    ctx->load_delay_armed_reg = (uint8_t)r;
    ctx->load_delay_countdown[(r & 0x1F) | ctx->load_delay_index] = 0;
    ctx->load_delay_index = 0;
    ctx->load_delay_last_latency = 5;
    psx_inl_cyc_charge(ctx->load_delay_armed_reg == 32 ? 7u : 5u);
    ctx->load_delay_last_reg = (uint8_t)dest_reg;
    return m;
}

static inline uint32_t psx_inl_cyc_load_word(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask) {
    int64_t m = psx_inl_timed_ram_load(ctx, addr, 4, dest_reg, clear_mask);
    if (m < 0) return psx_cyc_load_word_slow(ctx, addr, dest_reg, clear_mask);
    uint32_t v;
    memcpy(&v, g_psx_ram + m, 4);
    return v;
}

static inline uint32_t psx_inl_cyc_load_half(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask) {
    int64_t m = psx_inl_timed_ram_load(ctx, addr, 2, dest_reg, clear_mask);
    if (m < 0) return psx_cyc_load_half_slow(ctx, addr, dest_reg, clear_mask) & 0xFFFFu;
    uint16_t v;
    memcpy(&v, g_psx_ram + m, 2);
    return v;
}

/* One timed non-load step (BIOS dispatch file). */
static inline void psx_inl_cyc_step(CPUState* ctx, uint32_t clear_mask) {
    uint8_t i = ctx->load_delay_index;
    if (ctx->load_delay_countdown[i])
        ctx->load_delay_countdown[i]--;
    else
        psx_inl_cyc_charge(1);
    psx_inl_clear_countdowns(ctx, clear_mask);
    uint32_t r = ctx->load_delay_last_reg;
    ctx->load_delay_countdown[r] = (uint8_t)ctx->load_delay_last_latency;
    ctx->load_delay_armed_reg = (uint8_t)r;
    ctx->load_delay_index |= (uint8_t)(r & 0x1F);
    ctx->load_delay_last_reg = 32;
}

/* ---- Unaligned word merges ------------------------------------------------------------------------------------------ */
/* The register LWL / LWR leave from the aligned word w at addr and the register's old value. */
static inline uint32_t psx_inl_lwl_merge(uint32_t w, uint32_t addr, uint32_t old) {
    switch (addr & 3) {
        case 0: return (w << 24) | (old & 0x00FFFFFFu);
        case 1: return (w << 16) | (old & 0x0000FFFFu);
        case 2: return (w << 8) | (old & 0x000000FFu);
        default: return w;
    }
}

static inline uint32_t psx_inl_lwr_merge(uint32_t w, uint32_t addr, uint32_t old) {
    switch (addr & 3) {
        case 0: return w;
        case 1: return (w >> 8) | (old & 0xFF000000u);
        case 2: return (w >> 16) | (old & 0xFFFF0000u);
        default: return (w >> 24) | (old & 0xFFFFFF00u);
    }
}

static inline uint32_t psx_inl_lwl(CPUState* ctx, uint32_t addr, uint32_t old, uint32_t dest_reg, uint32_t clear_mask) {
    return psx_inl_lwl_merge(psx_inl_cyc_load_word(ctx, addr & ~3u, dest_reg, clear_mask), addr, old);
}

static inline uint32_t psx_inl_lwr(CPUState* ctx, uint32_t addr, uint32_t old, uint32_t dest_reg, uint32_t clear_mask) {
    return psx_inl_lwr_merge(psx_inl_cyc_load_word(ctx, addr & ~3u, dest_reg, clear_mask), addr, old);
}

static inline void psx_inl_swl(CPUState* ctx, uint32_t addr, uint32_t v) {
    uint32_t w = ctx->read_word(addr & ~3u), out;
    switch (addr & 3) {
        case 0: out = (w & 0xFFFFFF00u) | (v >> 24); break;
        case 1: out = (w & 0xFFFF0000u) | (v >> 16); break;
        case 2: out = (w & 0xFF000000u) | (v >> 8); break;
        default: out = v; break;
    }
    ctx->write_word(addr & ~3u, out);
}

static inline void psx_inl_swr(CPUState* ctx, uint32_t addr, uint32_t v) {
    uint32_t w = ctx->read_word(addr & ~3u), out;
    switch (addr & 3) {
        case 0: out = v; break;
        case 1: out = (w & 0x000000FFu) | (v << 8); break;
        case 2: out = (w & 0x0000FFFFu) | (v << 16); break;
        default: out = (w & 0x00FFFFFFu) | (v << 24); break;
    }
    ctx->write_word(addr & ~3u, out);
}

/* ---- Names --------------------------------------------------------------------------------------------------------- */
#define psx_native_span_charge psx_inl_native_span_charge
#define psx_cyc_charge psx_inl_cyc_charge
#define psx_cyc_batch_flush psx_inl_cyc_batch_flush
#define psx_native_span_word psx_inl_native_span_word
#define psx_native_span_lwc2 psx_inl_native_span_lwc2
#define psx_native_span_half psx_inl_native_span_half
#define psx_native_span_byte psx_inl_native_span_byte
#define psx_cyc_load_word psx_inl_cyc_load_word
#define psx_cyc_load_half psx_inl_cyc_load_half
#define psx_lwl psx_inl_lwl
#define psx_lwr psx_inl_lwr
#define psx_swl psx_inl_swl
#define psx_swr psx_inl_swr
#if defined(PSX_HELPERS_DISPATCH_FILE)
#define psx_cyc_step psx_inl_cyc_step
#define psx_advance_cycles psx_inl_advance_cycles
#define psx_cpu_charge() psx_inl_cpu_charge(1)
#elif defined(PSX_HELPERS_INLINE)
#define psx_advance_cycles psx_inl_advance_cycles
#define psx_cpu_charge psx_inl_cpu_charge
#else
/* Exported forms, defined once by the core with the inline copies' behaviour. */
void psx_advance_cycles(uint32_t n);
void psx_cpu_charge(uint32_t n);
#endif

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_HELPERS_H */
