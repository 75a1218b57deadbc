/* The overlay shard ABI: the service table through which code outside the program's image (overlay shards and
 * BIOS module libraries) reaches the runtime, the ABI number a shard reports, and the four exports every shard
 * has. Shared by the runtime, the shard prelude and generated BIOS modules; compiles as C. The runtime fills its
 * one table once (overlay_loader_callbacks) and never changes it; readers need no lock after that.
 *
 * The slot order is the ABI: a shard or module built against this order works with any runtime that fills the
 * same order, so slots are never moved, retyped or inserted. Each function slot has the runtime function's own
 * signature. Slot 7 is the only one the runtime leaves null; slots 9-11, 43 and 46 carry addresses of data. */
#ifndef TOVRIK_PSX_OVERLAY_ABI_H
#define TOVRIK_PSX_OVERLAY_ABI_H

#include <stdbool.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The number a shard returns from overlay_abi; the loader keeps only shards that return exactly this. */
#define PSX_OVERLAY_ABI 0x00020023u
#define PSX_OVERLAY_SLOT_COUNT 55

/* Slot 43 points at this read-only record of the five PGXP hooks (an array of five pointers, in this order).
 * Every hook starts by testing whether PGXP is active, so calling one while PGXP is off does nothing. */
typedef struct PsxOverlayPgxpHooks {
    void (*load)(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value);
    void (*store)(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value);
    void (*alu)(CPUState* ctx, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b);
    void (*muldiv)(CPUState* ctx, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt);
    void (*cop2)(CPUState* ctx, uint32_t instruction, uint32_t value, uint32_t address);
} PsxOverlayPgxpHooks;

/* ---- The runtime's view for shard bodies ---------------------------------------------------------------------
 * The record slot 43 points at carries, right after its five hooks, this tagged view: where a shard body reads the
 * switches and the state that the runtime's own generated code reads inline, so that it calls a service only where
 * the service could do something. PGXP and the precise slice are read once per body; the instruction cache's tags,
 * the safe point's gate with the pending interrupts and the next device deadline, and what a plain timed RAM load
 * needs, where a body meets them. A shard that finds no tag after the hooks (a runtime without the view) calls
 * every service, as the table alone lets it. The view and everything it points at belong to the runtime and live
 * for the process; a shard only reads them, but for the gate's count of quiet checks, which it adds to exactly
 * where the gate would have. Guest thread only. */
#define PSX_OVERLAY_VIEW_TAG 0x3156485356564F54ull /* "TOVVSHV1" as little-endian bytes */

typedef struct PsxOverlayShardView {
    uint64_t tag;                /* PSX_OVERLAY_VIEW_TAG */
    uint32_t size;               /* bytes of this record */
    uint32_t loads_slow_mask;    /* bits of *view_slow under which a timed load takes its slot */
    uint32_t charge_slow_mask;   /* bits of *view_slow under which a body reports its cycles at every safe point */
    uint32_t reserved;
    const int* pgxp_active;      /* PGXP on: every hook is called */
    const int* precise_slice;    /* the precise slice on: every block calls slot 28 */
    const uint32_t* icache_tags; /* 1024 words: a fetch of word w hits when tags[(w & 0xFFC) >> 2] == w */
    const uint32_t* gate_slow;   /* non-zero while the safe point's gate has anything to decide but "pending?" */
    uint64_t* quiet_checks;      /* the gate's count of checks that found nothing pending */
    const uint32_t* i_stat;      /* the interrupt controller's status and mask */
    const uint32_t* i_mask;
    const uint64_t* cycle_count; /* the guest clock, and the deadline at which a charge services the devices */
    const uint64_t* next_service;
    const uint32_t* view_slow;   /* the core's fold of the rare switches of loads and charges */
    const uint32_t* cyc_batch;   /* cycles batched by generated code, and its optional accumulator */
    uint32_t* const* cyc_local_acc;
    uint8_t* const* ram;         /* main RAM and its mask */
    const uint32_t* ram_mask;
    const int* load_delay;       /* the timed-load model: 1 on, 0 off, -1 not yet decided */
    const int64_t* poll_proof;   /* extra cycles of a byte load from RAM; -1 not yet decided */
} PsxOverlayShardView;

/* What slot 43 points at in a runtime that has the view. */
typedef struct PsxOverlayPgxpHooksView {
    PsxOverlayPgxpHooks hooks;
    PsxOverlayShardView view;
} PsxOverlayPgxpHooksView;

typedef struct PsxOverlayCallbacks {
    /* 0-3: the loader's wrappers around dispatch, the two safe points and the cycle sink */
    int (*psx_dispatch_call)(CPUState* ctx, uint32_t target, uint32_t return_address);
    void (*psx_check_interrupts)(CPUState* ctx);
    void (*psx_check_interrupts_at)(CPUState* ctx, uint32_t resume_pc);
    void (*cpu_charge)(uint32_t cycles);
    /* 4-8 */
    void (*gte_execute)(CPUState* ctx, uint32_t command);
    int (*psx_syscall)(CPUState* ctx, uint32_t code);
    void (*psx_unknown_dispatch)(CPUState* ctx, uint32_t target, uint32_t phys_key);
    void (*debug_server_log_call_entry)(CPUState* ctx, uint32_t target, uint32_t return_address, uint32_t sp);
    void (*psx_restore_state_escape)(void);
    /* 9-11: the bail flag and its two counters */
    int* call_bail;
    uint64_t* bail_first;
    uint64_t* bail_resolved;
    /* 12-16 */
    int32_t (*psx_ws_backdrop_x)(int32_t value);
    int32_t (*psx_ws_x_margin)(void);
    void (*psx_ws_sprite_tag)(CPUState* ctx);
    int32_t (*psx_ws_backdrop_value)(int32_t a, int right, int32_t k);
    void (*psx_native_bad_entry)(CPUState* ctx, uint32_t owner_entry, uint32_t pc);
    /* 17-21: timed loads and the instruction cache */
    uint32_t (*psx_cyc_load_word)(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask);
    uint32_t (*psx_cyc_load_half)(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask);
    uint32_t (*psx_cyc_load_byte)(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask);
    uint32_t (*psx_cyc_lwc2_read)(CPUState* ctx, uint32_t addr);
    void (*psx_icache_fetch)(CPUState* ctx, uint32_t pc);
    /* 22-27: multiply/divide and GTE latencies */
    void (*psx_muldiv_set)(CPUState* ctx, uint32_t latency);
    void (*psx_muldiv_stall)(CPUState* ctx);
    uint32_t (*psx_mult_latency_s)(uint32_t rs);
    uint32_t (*psx_mult_latency_u)(uint32_t rs);
    void (*psx_gte_stall)(CPUState* ctx);
    void (*psx_gte_read)(CPUState* ctx, uint32_t rt);
    /* 28-33 */
    int (*psx_slice_block)(CPUState* ctx, uint32_t block_addr, uint32_t insn_count, int force);
    uint32_t (*gte_read_data)(CPUState* ctx, uint32_t reg);
    uint32_t (*gte_read_ctrl)(CPUState* ctx, uint32_t reg);
    void (*gte_write_data)(CPUState* ctx, uint32_t reg, uint32_t value);
    void (*gte_write_ctrl)(CPUState* ctx, uint32_t reg, uint32_t value);
    void (*psx_rfe_mark_escape)(void);
    /* 34-42 */
    int32_t (*psx_ws_player_x_bound)(int32_t a);
    void (*gte_precision_store_word)(uint32_t address, uint32_t reg);
    int32_t (*psx_ws_depth_bound)(int32_t a);
    int32_t (*psx_ws_plane_nx)(int32_t a);
    int32_t (*psx_ws_xclip_bound)(int32_t a);
    int32_t (*psx_ws_cull_keep_result)(int32_t unwidened, int32_t forced);
    int32_t (*psx_ws_aspect_cone_result)(uint32_t pc, int32_t unwidened, uint32_t object, int32_t x, int32_t z,
                                         int32_t y);
    int32_t (*psx_ws_angle_widen)(int32_t angle);
    int (*psx_game_text_native_ok)(uint32_t address);
    /* 43-46 */
    const PsxOverlayPgxpHooks* pgxp_hooks;
    int32_t (*psx_ws_screen_x_bound)(int32_t a);
    int (*psx_mod_function_entry)(CPUState* ctx, uint32_t addr);
    uint32_t* last_store_pc;
    /* 47-54 */
    int32_t (*psx_ws_masked_reject)(uint32_t value, uint32_t mask);
    bool (*psx_ws_nclip_branch)(uint32_t pc, uint32_t word, int32_t value, bool taken);
    int32_t (*psx_ws_cull_scale)(int32_t a, int32_t half_extent);
    int (*gte_nclip_exact_sign)(int32_t nclip, uint32_t call_site);
    void (*psx_mod_instruction)(CPUState* ctx, uint32_t pc, uint32_t instruction);
    uint32_t (*psx_mod_memory_address)(CPUState* ctx, uint32_t pc, uint32_t instruction, uint32_t address);
    uint32_t (*psx_mod_immediate_select)(uint32_t site);
    int (*psx_mod_try_function_replacement)(CPUState* ctx, uint32_t addr);
} PsxOverlayCallbacks;

#if defined(__cplusplus)
static_assert(sizeof(PsxOverlayCallbacks) == 440, "PsxOverlayCallbacks is 55 pointer-sized slots (shard ABI)");
static_assert(sizeof(PsxOverlayPgxpHooks) == 40, "slot 43 points at five hook pointers");
#else
_Static_assert(sizeof(PsxOverlayCallbacks) == 440, "PsxOverlayCallbacks is 55 pointer-sized slots (shard ABI)");
_Static_assert(sizeof(PsxOverlayPgxpHooks) == 40, "slot 43 points at five hook pointers");
#endif

/* ---- A shard's exports (plain names; the loader binds nothing else but its func_XXXXXXXX bodies) ------------- */
/* PSX_OVERLAY_ABI, always. */
uint32_t overlay_abi(void);
/* Copies all 55 slots into the shard's own table and rebinds its four data pointers; may be called again. */
void overlay_init(const PsxOverlayCallbacks* callbacks);
/* Reports the cycles the shard accumulated locally through slot 3 and clears them. */
void overlay_flush_cycles(void);
/* The compiler's identifier of this build (also the P record of the shard's manifest). */
uint64_t overlay_pair_id(void);

typedef uint32_t (*PsxOverlayAbiFn)(void);
typedef void (*PsxOverlayInitFn)(const PsxOverlayCallbacks* callbacks);
typedef void (*PsxOverlayFlushFn)(void);
typedef uint64_t (*PsxOverlayPairIdFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* TOVRIK_PSX_OVERLAY_ABI_H */
