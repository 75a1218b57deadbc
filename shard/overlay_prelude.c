/* The overlay shard prelude: the same text in every shard, built beside the generated bodies. It gives the shard
 * its four exports, its copy of the runtime's service table, the pending-cycle accumulator, the rebindable data
 * pointers, a thunk for each runtime service and the widescreen cull helpers (overlay_prelude.h lists them).
 * Runs only on the guest thread, inside native calls the runtime's dispatcher makes; nothing here runs at load
 * or unload, reports an error or validates the table it is given. */
#include <stdint.h>

#include "overlay_prelude.h"

#ifndef PSX_OVERLAY_PAIR_ID
#error "PSX_OVERLAY_PAIR_ID: the compiler run defines the pair identifier of each build"
#endif

#if defined(__GNUC__) && !defined(__TINYC__)
#pragma GCC visibility push(hidden)
#endif

/* The table as the runtime gave it, null slots included; the thunks below test or call these
   slots. g_shard_svc is the same table with the optional slots filled in. */
PsxOverlayCallbacks g_cbs;
/* Cycles charged in the shard and not yet handed to the runtime. Most thunks that take the CPU
   state flush first, so that the runtime does its work with the clock brought up to date. */
uint32_t s_pending_cycles;

/* Targets that keep the data pointers valid before overlay_init binds them (and while a slot is null). */
static int s_bail_dummy;
static uint64_t s_ctr_dummy0, s_ctr_dummy1;
static uint32_t s_last_store_pc_local;

int* g_psx_call_bail_p = &s_bail_dummy;
uint64_t* g_psx_bail_first_p = &s_ctr_dummy0;
uint64_t* g_psx_bail_resolved_p = &s_ctr_dummy1;
uint32_t* g_psx_last_store_pc_p = &s_last_store_pc_local;

#define PSX_SHARD_FLUSH() psx_shard_flush()

/* ---- What a null slot a body calls does instead (each thunk's fallback) ------------------------------------------- */
static void fb_cpu_charge(uint32_t cycles) { (void)cycles; }
/* The resume address is lost here, and the plain check slot is called without a test, so a table
   has to supply that one. */
static void fb_check_interrupts_at(CPUState* ctx, uint32_t resume_pc) {
    (void)resume_pc;
    g_cbs.psx_check_interrupts(ctx);
}
static void fb_bad_entry(CPUState* ctx, uint32_t owner_entry, uint32_t pc) { (void)ctx, (void)owner_entry, (void)pc; }
/* A plain read through the context: the value is right, but the destination register and mask,
   which only the runtime's slot uses, are dropped. */
static uint32_t fb_load_word(CPUState* ctx, uint32_t addr, uint32_t d, uint32_t m) {
    (void)d, (void)m;
    return ctx->read_word(addr);
}
static uint32_t fb_load_half(CPUState* ctx, uint32_t addr, uint32_t d, uint32_t m) {
    (void)d, (void)m;
    return ctx->read_half(addr);
}
static uint32_t fb_load_byte(CPUState* ctx, uint32_t addr, uint32_t d, uint32_t m) {
    (void)d, (void)m;
    return ctx->read_byte(addr);
}
static uint32_t fb_lwc2_read(CPUState* ctx, uint32_t addr) { return ctx->read_word(addr); }
/* Shared by three slots of the same signature: the instruction fetch, the multiply/divide latency
   and the GTE read. */
static void fb_ctx_value(CPUState* ctx, uint32_t v) { (void)ctx, (void)v; }
static void fb_ctx(CPUState* ctx) { (void)ctx; }
static uint32_t fb_latency(uint32_t rs) {
    (void)rs;
    return 0;
}
static int fb_slice(CPUState* ctx, uint32_t block, uint32_t count, int force) {
    (void)ctx, (void)block, (void)count, (void)force;
    return 0;
}
static void fb_precision_store(uint32_t address, uint32_t reg) { (void)address, (void)reg; }
/* Serves load, store and cop2, which share a signature; the arguments are ignored, so the
   differing order of address and value does not matter. */
static void fb_pgxp_access(CPUState* ctx, uint32_t insn, uint32_t address, uint32_t value) {
    (void)ctx, (void)insn, (void)address, (void)value;
}
static void fb_pgxp_alu(CPUState* ctx, uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    (void)ctx, (void)insn, (void)result, (void)a, (void)b;
}
static void fb_pgxp_muldiv(CPUState* ctx, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt) {
    (void)ctx, (void)insn, (void)hi, (void)lo, (void)rs, (void)rt;
}

/* Before overlay_init binds the table a body takes the fallbacks too, as the thunks do. */
#define FALLBACKS                                                                                                  \
    .cpu_charge = fb_cpu_charge, .psx_check_interrupts_at = fb_check_interrupts_at,                                \
    .psx_native_bad_entry = fb_bad_entry, .psx_cyc_load_word = fb_load_word, .psx_cyc_load_half = fb_load_half,    \
    .psx_cyc_load_byte = fb_load_byte, .psx_cyc_lwc2_read = fb_lwc2_read, .psx_icache_fetch = fb_ctx_value,        \
    .psx_muldiv_set = fb_ctx_value, .psx_muldiv_stall = fb_ctx, .psx_mult_latency_s = fb_latency,                  \
    .psx_mult_latency_u = fb_latency, .psx_gte_stall = fb_ctx, .psx_gte_read = fb_ctx_value,                       \
    .psx_slice_block = fb_slice, .gte_precision_store_word = fb_precision_store
/* The read-only master that RESOLVE copies from. It stays separate because overlay_init overwrites
   g_shard_svc. */
static const PsxOverlayCallbacks s_fallbacks = {FALLBACKS};
/* Slots that the list does not name are null until overlay_init runs, so a body may call those
   only after binding. */
PsxOverlayCallbacks g_shard_svc = {FALLBACKS};
/* Filled by position, so the order has to follow the hook record's fields. */
PsxOverlayPgxpHooks g_shard_pgxp = {fb_pgxp_access, fb_pgxp_access, fb_pgxp_alu, fb_pgxp_muldiv, fb_pgxp_access};

/* The stand-in view of a runtime without one: PGXP and the slice on (the hooks and the slice test their own
 * switches), no word in the cache (every fetch asks slot 21), the gate always busy and the deadline always reached
 * (every safe point reports and calls), loads always shut (every load takes its slot). */
static const int s_on = 1, s_off = 0;
static const uint32_t s_busy = 1, s_zero32 = 0, s_all_slow = 0xFFFFFFFFu;
static const uint32_t s_no_tags[1024];
static const uint64_t s_zero64 = 0;
static const int64_t s_undecided = -1;
/* Not const, unlike its neighbours, because g_shard_quiet_checks hands out a writable pointer to
   it. */
static uint64_t s_quiet_checks;
/* The view's field points at a pointer, so it must be valid to read even though the accumulator
   pointer found there is null. */
static uint32_t* const s_no_acc = 0;
static uint8_t* const s_no_ram = 0;
/* With this view psx_shard_open works out all three budgets as 0, which sends the bodies to the
   runtime's services. */
static const PsxOverlayShardView s_no_view = {
    0,        0,         0xFFFFFFFFu, 0xFFFFFFFFu, 0,           &s_on,     &s_on,        s_no_tags, &s_busy,
    &s_quiet_checks, &s_zero32, &s_zero32, &s_zero64, &s_zero64, &s_all_slow, &s_zero32, &s_no_acc, &s_no_ram,
    &s_zero32, &s_off, &s_undecided};
const PsxOverlayShardView* g_shard_view = &s_no_view;
/* A snapshot taken by psx_shard_open. The budgets start at 0 and go stale when the clock, the
   interrupt state or the switches change, until the next open. */
uint32_t g_shard_budget, g_shard_lbudget, g_shard_bbudget, g_shard_ram_mask;
const uint8_t* g_shard_ram;
const uint32_t* g_shard_tags = s_no_tags;
uint64_t* g_shard_quiet_checks = &s_quiet_checks;

/* Rebuilds the budgets and the RAM pointer from the live view. far is the number of cycles left
   before the next service, and each budget is either far or 0, with 0 forcing the slow path. */
void psx_shard_open(void) {
    const PsxOverlayShardView* const v = g_shard_view;
    uint32_t far = 0;
    /* A selected slow bit, batching or a local accumulator leaves far at 0, and with it all three
       budgets. */
    if ((((*v->view_slow & v->charge_slow_mask) | *v->cyc_batch) == 0) && !*v->cyc_local_acc) {
        /* Pending cycles count as already spent: with a count of 1000, 40 pending and service due
           at 1500, 460 are left. */
        const uint64_t now = *v->cycle_count + s_pending_cycles, due = *v->next_service;
        /* A deadline already reached keeps far at 0; subtracting there would wrap to a huge
           number. The cap is applied before the cast, so a distant deadline is not cut to its low
           32 bits. */
        if (due > now) far = due - now > PSX_SHARD_BUDGET_MAX ? PSX_SHARD_BUDGET_MAX : (uint32_t)(due - now);
    }
    /* An interrupt that is both raised and enabled closes this budget, as a slow gate does, so
       that it is not left waiting for the deadline. */
    g_shard_budget = (*v->gate_slow | (*v->i_stat & *v->i_mask)) ? 0u : far;
    /* Loads do not depend on the gate, but need a load delay of exactly 1 and no slow bit for
       loads. */
    g_shard_lbudget = ((*v->view_slow & v->loads_slow_mask) || *v->load_delay != 1) ? 0u : far;
    g_shard_bbudget = *v->poll_proof == 0 ? g_shard_lbudget : 0u;
    /* Read again at each open, so a body sees a moved RAM block or a new mask only after the next
       one. */
    g_shard_ram = *v->ram;
    g_shard_ram_mask = *v->ram_mask;
}

/* The view after slot 43's five hooks, when the record carries its tag and is whole. */
static const PsxOverlayShardView* view_of(const PsxOverlayPgxpHooks* hooks) {
    if (!hooks) return &s_no_view;
    const PsxOverlayShardView* v = &((const PsxOverlayPgxpHooksView*)hooks)->view;
    return v->tag == PSX_OVERLAY_VIEW_TAG && v->size >= sizeof(PsxOverlayShardView) ? v : &s_no_view;
}

#define RESOLVE(slot) \
    if (!g_shard_svc.slot) g_shard_svc.slot = s_fallbacks.slot

/* ---- Exports ---------------------------------------------------------------------------------------------------- */
PSX_SHARD_EXPORT uint32_t overlay_abi(void) { return PSX_OVERLAY_ABI; }

/* Callbacks must not be null. The table is copied, so later changes to the caller's slots do not
   arrive here, though data reached through its pointers stays live. */
PSX_SHARD_EXPORT void overlay_init(const PsxOverlayCallbacks* callbacks) {
    g_cbs = *callbacks;
    /* For these three a null slot keeps the present binding, so a second call without them leaves
       the earlier pointers in force. The last-store pointer goes back to the shard's own variable
       instead. */
    if (g_cbs.call_bail) g_psx_call_bail_p = g_cbs.call_bail;
    if (g_cbs.bail_first) g_psx_bail_first_p = g_cbs.bail_first;
    if (g_cbs.bail_resolved) g_psx_bail_resolved_p = g_cbs.bail_resolved;
    g_psx_last_store_pc_p = g_cbs.last_store_pc ? g_cbs.last_store_pc : &s_last_store_pc_local;
    /* The slots the thunks call without a test stay as they are. */
    g_shard_svc = g_cbs;
    RESOLVE(cpu_charge);
    RESOLVE(psx_check_interrupts_at);
    RESOLVE(psx_native_bad_entry);
    RESOLVE(psx_cyc_load_word);
    RESOLVE(psx_cyc_load_half);
    RESOLVE(psx_cyc_load_byte);
    RESOLVE(psx_cyc_lwc2_read);
    RESOLVE(psx_icache_fetch);
    RESOLVE(psx_muldiv_set);
    RESOLVE(psx_muldiv_stall);
    RESOLVE(psx_mult_latency_s);
    RESOLVE(psx_mult_latency_u);
    RESOLVE(psx_gte_stall);
    RESOLVE(psx_gte_read);
    RESOLVE(psx_slice_block);
    RESOLVE(gte_precision_store_word);
    /* Each hook is resolved on its own, so a record may supply some and leave others null. These
       are copies: a hook the runtime changes later is seen by the psx_pgxp thunks but not by
       g_shard_pgxp. */
    const PsxOverlayPgxpHooks* h = g_cbs.pgxp_hooks;
    g_shard_pgxp.load = h && h->load ? h->load : fb_pgxp_access;
    g_shard_pgxp.store = h && h->store ? h->store : fb_pgxp_access;
    g_shard_pgxp.alu = h && h->alu ? h->alu : fb_pgxp_alu;
    g_shard_pgxp.muldiv = h && h->muldiv ? h->muldiv : fb_pgxp_muldiv;
    g_shard_pgxp.cop2 = h && h->cop2 ? h->cop2 : fb_pgxp_access;
    /* The two pointers below are cached from the view and have to be set again whenever it
       changes. The budgets are left alone until psx_shard_open. */
    g_shard_view = view_of(h);
    g_shard_tags = g_shard_view->icache_tags;
    g_shard_quiet_checks = g_shard_view->quiet_checks;
}

/* Lets the runtime collect the cycles still held in the shard. */
PSX_SHARD_EXPORT void overlay_flush_cycles(void) { PSX_SHARD_FLUSH(); }

PSX_SHARD_EXPORT uint64_t overlay_pair_id(void) { return (uint64_t)(PSX_OVERLAY_PAIR_ID); }

/* ---- Cycles ------------------------------------------------------------------------------------------------------ */
void psx_cpu_charge(uint32_t n) {
    /* Charging normally only adds to the pending count. The sum is smaller than p only when it
       wrapped past 32 bits: with 0xFFFFFFF0 pending, adding 0x20 would give 0x10, so the old
       amount is reported first and 0x20 stays pending. */
    uint32_t p = s_pending_cycles;
    if (p + n >= p) {
        s_pending_cycles = p + n;
        return;
    }
    /* Cleared before the call, so that the amount cannot be reported twice if the callee comes
       back into the shard and flushes. */
    s_pending_cycles = 0;
    if (g_cbs.cpu_charge) {
        if (p) g_cbs.cpu_charge(p);
        /* Read again because the callee may have charged cycles meanwhile; they are kept and n is
           added on top. */
        p = s_pending_cycles;
    } else {
        /* With no slot to report to, the old amount is dropped and counting starts again from n. */
        p = 0;
    }
    s_pending_cycles = p + n;
}

void psx_advance_cycles(uint32_t n) { psx_cpu_charge(n); }

/* ---- Thunks ------------------------------------------------------------------------------------------------------- */
void psx_dispatch_call(CPUState* ctx, uint32_t target) {
    PSX_SHARD_FLUSH();
    /* Register 31 is the MIPS return address, so the runtime learns where the call is to come back
       to. */
    g_cbs.psx_dispatch_call(ctx, target, ctx->gpr[31]);
}
void psx_check_interrupts(CPUState* ctx) {
    PSX_SHARD_FLUSH();
    g_cbs.psx_check_interrupts(ctx);
}
void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc) {
    PSX_SHARD_FLUSH();
    /* Without the slot the check still happens, but the resume address is not passed on. */
    if (g_cbs.psx_check_interrupts_at)
        g_cbs.psx_check_interrupts_at(ctx, resume_pc);
    else
        g_cbs.psx_check_interrupts(ctx);
}
void gte_execute(CPUState* ctx, uint32_t command) {
    PSX_SHARD_FLUSH();
    /* Called without a test, like the GTE register accessors, the syscall and the unknown-dispatch
       slots: a table has to supply them. */
    g_cbs.gte_execute(ctx, command);
}
int psx_syscall(CPUState* ctx, uint32_t code) {
    PSX_SHARD_FLUSH();
    return g_cbs.psx_syscall(ctx, code);
}
void psx_unknown_dispatch(CPUState* ctx, uint32_t target, uint32_t phys_key) {
    PSX_SHARD_FLUSH();
    g_cbs.psx_unknown_dispatch(ctx, target, phys_key);
}
void debug_server_log_call_entry(CPUState* ctx, uint32_t target, uint32_t return_address, uint32_t sp) {
    /* No flush here, so the pending cycles stay in the shard across the log call. */
    if (g_cbs.debug_server_log_call_entry) g_cbs.debug_server_log_call_entry(ctx, target, return_address, sp);
}
void psx_restore_state_escape(void) {
    /* The flush comes before the test, so cycles are handed over even when the slot is null. */
    PSX_SHARD_FLUSH();
    if (g_cbs.psx_restore_state_escape) g_cbs.psx_restore_state_escape();
}
void psx_native_bad_entry(CPUState* ctx, uint32_t owner_entry, uint32_t pc) {
    PSX_SHARD_FLUSH();
    if (g_cbs.psx_native_bad_entry) g_cbs.psx_native_bad_entry(ctx, owner_entry, pc);
}
uint32_t psx_cyc_load_word(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask) {
    PSX_SHARD_FLUSH();
    /* The slot receives the destination register and mask as well; the plain read below returns
       only the value. */
    if (g_cbs.psx_cyc_load_word) return g_cbs.psx_cyc_load_word(ctx, addr, dest_reg, clear_mask);
    return ctx->read_word(addr);
}
uint32_t psx_cyc_load_half(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask) {
    PSX_SHARD_FLUSH();
    if (g_cbs.psx_cyc_load_half) return g_cbs.psx_cyc_load_half(ctx, addr, dest_reg, clear_mask);
    return ctx->read_half(addr);
}
uint32_t psx_cyc_load_byte(CPUState* ctx, uint32_t addr, uint32_t dest_reg, uint32_t clear_mask) {
    PSX_SHARD_FLUSH();
    if (g_cbs.psx_cyc_load_byte) return g_cbs.psx_cyc_load_byte(ctx, addr, dest_reg, clear_mask);
    return ctx->read_byte(addr);
}
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t addr) {
    PSX_SHARD_FLUSH();
    if (g_cbs.psx_cyc_lwc2_read) return g_cbs.psx_cyc_lwc2_read(ctx, addr);
    return ctx->read_word(addr);
}
void psx_icache_fetch(CPUState* ctx, uint32_t pc) {
    PSX_SHARD_FLUSH();
    if (g_cbs.psx_icache_fetch) g_cbs.psx_icache_fetch(ctx, pc);
}
void psx_muldiv_set(CPUState* ctx, uint32_t latency) {
    PSX_SHARD_FLUSH();
    if (g_cbs.psx_muldiv_set) g_cbs.psx_muldiv_set(ctx, latency);
}
void psx_muldiv_stall(CPUState* ctx) {
    PSX_SHARD_FLUSH();
    if (g_cbs.psx_muldiv_stall) g_cbs.psx_muldiv_stall(ctx);
}
/* Takes no CPU state and does not flush. Without a slot the latency is 0, so a multiply costs
   nothing extra. */
uint32_t psx_mult_latency_s(uint32_t rs) { return g_cbs.psx_mult_latency_s ? g_cbs.psx_mult_latency_s(rs) : 0; }
uint32_t psx_mult_latency_u(uint32_t rs) { return g_cbs.psx_mult_latency_u ? g_cbs.psx_mult_latency_u(rs) : 0; }
void psx_gte_stall(CPUState* ctx) {
    PSX_SHARD_FLUSH();
    if (g_cbs.psx_gte_stall) g_cbs.psx_gte_stall(ctx);
}
void psx_gte_read(CPUState* ctx, uint32_t rt) {
    PSX_SHARD_FLUSH();
    if (g_cbs.psx_gte_read) g_cbs.psx_gte_read(ctx, rt);
}
int psx_slice_block(CPUState* ctx, uint32_t block_addr, uint32_t insn_count, int force) {
    PSX_SHARD_FLUSH();
    /* The cycles are flushed even when there is no slot and the answer is 0. */
    return g_cbs.psx_slice_block ? g_cbs.psx_slice_block(ctx, block_addr, insn_count, force) : 0;
}
uint32_t gte_read_data(CPUState* ctx, uint32_t reg) {
    PSX_SHARD_FLUSH();
    return g_cbs.gte_read_data(ctx, reg);
}
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg) {
    PSX_SHARD_FLUSH();
    return g_cbs.gte_read_ctrl(ctx, reg);
}
void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value) {
    PSX_SHARD_FLUSH();
    g_cbs.gte_write_data(ctx, reg, value);
}
void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value) {
    PSX_SHARD_FLUSH();
    g_cbs.gte_write_ctrl(ctx, reg, value);
}
void psx_rfe_mark_escape(void) {
    PSX_SHARD_FLUSH();
    g_cbs.psx_rfe_mark_escape();
}
int32_t psx_ws_backdrop_x(int32_t x) {
    /* The fallback keeps the low 16 bits as a signed value: 0x0001FFF0 becomes -16. The other
       widescreen bounds hand their argument back unchanged. */
    return g_cbs.psx_ws_backdrop_x ? g_cbs.psx_ws_backdrop_x(x) : (int32_t)(int16_t)(uint16_t)(uint32_t)x;
}
int32_t psx_ws_x_margin(void) { return g_cbs.psx_ws_x_margin ? g_cbs.psx_ws_x_margin() : 0; }
void psx_ws_sprite_tag(CPUState* ctx) {
    if (g_cbs.psx_ws_sprite_tag) g_cbs.psx_ws_sprite_tag(ctx);
}
int32_t psx_ws_backdrop_value(int32_t a, int right, int32_t k) {
    return g_cbs.psx_ws_backdrop_value ? g_cbs.psx_ws_backdrop_value(a, right, k) : a;
}
int32_t psx_ws_player_x_bound(int32_t a) { return g_cbs.psx_ws_player_x_bound ? g_cbs.psx_ws_player_x_bound(a) : a; }
void gte_precision_store_word(uint32_t address, uint32_t reg) {
    if (g_cbs.gte_precision_store_word) g_cbs.gte_precision_store_word(address, reg);
}
int32_t psx_ws_depth_bound(int32_t a) { return g_cbs.psx_ws_depth_bound ? g_cbs.psx_ws_depth_bound(a) : a; }
int32_t psx_ws_plane_nx(int32_t a) { return g_cbs.psx_ws_plane_nx ? g_cbs.psx_ws_plane_nx(a) : a; }
int32_t psx_ws_xclip_bound(int32_t a) { return g_cbs.psx_ws_xclip_bound ? g_cbs.psx_ws_xclip_bound(a) : a; }
int32_t psx_ws_cull_keep_result(int32_t unwidened, int32_t forced) {
    return g_cbs.psx_ws_cull_keep_result ? g_cbs.psx_ws_cull_keep_result(unwidened, forced) : unwidened;
}
int32_t psx_ws_aspect_cone_result(uint32_t pc, int32_t unwidened, uint32_t object, int32_t x, int32_t z, int32_t y) {
    return g_cbs.psx_ws_aspect_cone_result ? g_cbs.psx_ws_aspect_cone_result(pc, unwidened, object, x, z, y)
                                           : unwidened;
}
int32_t psx_ws_angle_widen(int32_t angle) { return g_cbs.psx_ws_angle_widen ? g_cbs.psx_ws_angle_widen(angle) : angle; }
int psx_game_text_native_ok(uint32_t address) {
    return g_cbs.psx_game_text_native_ok ? g_cbs.psx_game_text_native_ok(address) : 0;
}
int32_t psx_ws_screen_x_bound(int32_t a) { return g_cbs.psx_ws_screen_x_bound ? g_cbs.psx_ws_screen_x_bound(a) : a; }
int psx_mod_function_entry(CPUState* ctx, uint32_t addr) {
    PSX_SHARD_FLUSH();
    /* 0 is the answer without a slot, as in psx_mod_try_function_replacement. */
    return g_cbs.psx_mod_function_entry ? g_cbs.psx_mod_function_entry(ctx, addr) : 0;
}
int32_t psx_ws_masked_reject(uint32_t value, uint32_t mask) {
    /* The fallback ignores the mask and turns any nonzero value into 1. */
    return g_cbs.psx_ws_masked_reject ? g_cbs.psx_ws_masked_reject(value, mask) : (value != 0);
}
bool psx_ws_nclip_branch(uint32_t pc, uint32_t word, int32_t value, bool taken) {
    return g_cbs.psx_ws_nclip_branch ? g_cbs.psx_ws_nclip_branch(pc, word, value, taken) : taken;
}
int32_t psx_ws_cull_scale(int32_t a, int32_t half_extent) {
    return g_cbs.psx_ws_cull_scale ? g_cbs.psx_ws_cull_scale(a, half_extent) : a;
}
int gte_nclip_exact_sign(int32_t nclip, uint32_t call_site) {
    if (g_cbs.gte_nclip_exact_sign) return g_cbs.gte_nclip_exact_sign(nclip, call_site);
    /* Gives -1, 0 or 1, from the 32-bit value alone; the call site matters only to the slot. */
    return (nclip > 0) - (nclip < 0);
}
void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t instruction) {
    PSX_SHARD_FLUSH();
    if (g_cbs.psx_mod_instruction) g_cbs.psx_mod_instruction(ctx, pc, instruction);
}
uint32_t psx_mod_memory_address(CPUState* ctx, uint32_t pc, uint32_t instruction, uint32_t address) {
    PSX_SHARD_FLUSH();
    return g_cbs.psx_mod_memory_address ? g_cbs.psx_mod_memory_address(ctx, pc, instruction, address) : address;
}
uint32_t psx_mod_immediate_select(uint32_t site) {
    return g_cbs.psx_mod_immediate_select ? g_cbs.psx_mod_immediate_select(site) : 0;
}
int psx_mod_try_function_replacement(CPUState* ctx, uint32_t addr) {
    PSX_SHARD_FLUSH();
    return g_cbs.psx_mod_try_function_replacement ? g_cbs.psx_mod_try_function_replacement(ctx, addr) : 0;
}

void psx_pgxp_load(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value) {
    /* Read from the runtime's record at each call, so a hook set or cleared after overlay_init
       takes effect here at once. */
    const PsxOverlayPgxpHooks* h = g_cbs.pgxp_hooks;
    if (h && h->load) h->load(ctx, instruction, address, value);
}
void psx_pgxp_store(CPUState* ctx, uint32_t instruction, uint32_t address, uint32_t value) {
    const PsxOverlayPgxpHooks* h = g_cbs.pgxp_hooks;
    if (h && h->store) h->store(ctx, instruction, address, value);
}
void psx_pgxp_alu(CPUState* ctx, uint32_t instruction, uint32_t result, uint32_t a, uint32_t b) {
    const PsxOverlayPgxpHooks* h = g_cbs.pgxp_hooks;
    if (h && h->alu) h->alu(ctx, instruction, result, a, b);
}
void psx_pgxp_muldiv(CPUState* ctx, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt) {
    const PsxOverlayPgxpHooks* h = g_cbs.pgxp_hooks;
    if (h && h->muldiv) h->muldiv(ctx, instruction, hi, lo, rs, rt);
}
/* The value comes before the address, the reverse of load and store. Both are uint32_t, so the
   compiler will not notice a swap. */
void psx_pgxp_cop2(CPUState* ctx, uint32_t instruction, uint32_t value, uint32_t address) {
    const PsxOverlayPgxpHooks* h = g_cbs.pgxp_hooks;
    if (h && h->cop2) h->cop2(ctx, instruction, value, address);
}

/* ---- Widescreen cull helpers ---------------------------------------------------------------------------------------
 * m0 is the margin when slot 13 is set, else 0; m+ the margin clamped at 0. Sums wrap as 32-bit values, as the
 * runtime's own forms do on the host. */
static int32_t s16(uint32_t v) { return (int32_t)(int16_t)(uint16_t)v; }
/* Added as unsigned because signed overflow is undefined in C. */
static int32_t add32(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
/* May be negative when the slot returns such a value; helpers that need m+ clamp it themselves. */
static int32_t margin0(void) { return g_cbs.psx_ws_x_margin ? g_cbs.psx_ws_x_margin() : 0; }

/* One unsigned comparison tests both ends of the range from -m up to, not including, b + m. With m
   40 and b 320, -30 gives 10 < 400 and passes, 359 gives 399 and passes, 360 fails, and -50 gives
   -10, which is huge as unsigned, and fails. */
int32_t psx_ws_cull_sltiu(int32_t a, int32_t b) {
    const int32_t m = margin0();
    return (uint32_t)add32(s16((uint32_t)a), m) < (uint32_t)add32(b, add32(m, m));
}
int32_t psx_ws_cull_sltu_band(int32_t a, int32_t b) {
    const int32_t m = margin0();
    /* Only the lower end is widened, by four margins: with m 40 and b 320 the values -160 to 319
       pass. Without a margin the whole 32-bit value is compared, not its low half. */
    if (m > 0) return add32(0, -4 * m) <= s16((uint32_t)a) && s16((uint32_t)a) < b;
    return (uint32_t)a < (uint32_t)b;
}
/* Moves only the upper limit and compares all of a as signed: with m 40 and b 320, 359 passes and
   360 does not. */
int32_t psx_ws_cull_slti(int32_t a, int32_t b) { return a < add32(b, margin0()); }
/* The limit is a 16-bit immediate, sign-extended before the margin lowers it: 0xFFF0 is -16, and
   with m 40 the limit is -56. */
int32_t psx_ws_cull_slti_lower(int32_t a, uint32_t b) { return a < add32(s16(b), -margin0()); }
/* With m 40, -41 passes and -40 does not. The margin is used unclamped here, while
   psx_ws_cull_bgez takes m+. */
int32_t psx_ws_cull_bltz(int32_t a) { return a < -margin0(); }
int32_t psx_ws_cull_bgez(int32_t a) {
    const int32_t m = margin0();
    return a >= -(m > 0 ? m : 0);
}
int32_t psx_ws_cull_bltz_hi(int32_t a) {
    const int32_t m = margin0();
    /* The coordinate sits in the upper half of a, so the margin is scaled by 65536: 40 puts the
       limit at -2621440. The product is 64-bit because a margin of 32768 or more would overflow
       32. */
    return (int64_t)a < -((int64_t)(m > 0 ? m : 0) * 65536);
}
int32_t psx_ws_cull_vxrange(int32_t a, uint32_t b) {
    const int32_t m = margin0();
    /* The sum is cut to 16 bits, so a coordinate held without sign extension works: 0xFFE2 (-30)
       plus 40 leaves 10, below 400 for b 320, while 0xFFCE (-50) leaves 65526 and fails. */
    return (uint32_t)(uint16_t)(uint32_t)add32(a, m) < (uint32_t)add32(s16(b), add32(m, m));
}
int32_t psx_ws_clip_edge_x(int32_t x, int32_t edge) {
    const int32_t m = margin0();
    if (m <= 0) return x;
    /* Only points exactly on an edge move: with m 40 and edge 320, 0 becomes -40, 320 becomes 360
       and 100 stays. This test comes first, so an edge of 0 counts as the left one. */
    if (x == 0) return -m;
    if (x == edge) return add32(edge, m);
    return x;
}
int32_t psx_ws_cull_lui_hi(uint32_t imm) {
    const int32_t m = margin0(), x = s16(imm);
    /* Without a margin this is the plain load-upper-immediate result. The shift is done as
       unsigned because shifting a negative value left is undefined in C. */
    if (m <= 0) return (int32_t)((uint32_t)x << 16);
    /* The bound moves away from zero on either side: 0x0140 (320) with m 40 becomes 360, giving
       0x01680000, and -320 becomes -360. A zero bound has no side and stays 0. */
    if (x > 0) return (int32_t)((uint32_t)add32(x, m) << 16);
    if (x < 0) return (int32_t)((uint32_t)add32(x, -m) << 16);
    return 0;
}
int32_t psx_ws_cull_sxy_and(int32_t a, int32_t b) {
    const int32_t m = margin0();
    int32_t v = a & b;
    /* Bit 15 survives the AND only when both 16-bit values are negative. It is cleared when b is
       still within the margin: with m 40, 0xFFCE (-50) and 0xFFE2 (-30) give 0xFFC2, returned as
       0x7FC2, while a b of -41 keeps the bit. Only b is measured against the margin. */
    if (m > 0 && (v & 0x8000) && s16((uint32_t)b) >= -m) v &= ~0x8000;
    return v;
}

#if defined(__GNUC__) && !defined(__TINYC__)
#pragma GCC visibility pop
#endif
