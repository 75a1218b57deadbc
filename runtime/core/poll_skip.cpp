// Poll loops of linked generated code run ahead to their next device event (psx_poll_skip.h). The loop's register
// is one whose reads defer (the I/O decode's short path): while no device event has come due, its reads find the
// devices where the last event left them and give the same, so the iterations until the next event differ only in
// the loop's own registers. Generated code runs those on the registers; this file says how many may run and
// charges them exactly as they would have run: the clock moves by their cycles, each access's inline deferral
// would have found everything as now and placed the deadline from the last of them, each safe point would have
// been a fast check counting the host polls down, and the device counts its reads. The bound keeps every charge
// below the deadline and every access below the deferral's limit, and leaves the check that runs the host polls
// to the loop itself, so the iteration that meets an event, a poll or the loop's exit runs for real.
// Emulation thread only.
#include "core/idle_skip.h"
#include "core/machine_hook_calls.h"
#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "psx_helpers.h"
#include "psx_poll_skip.h"
#include "psx_relaxed.h"
#include "psx_safe_point.h"
#include "psx_safe_point_slow.h"
#include "psx_store_slow.h"
#include "psx_view_slow.h"

namespace {
// The loop allowed last, for its commit.
struct PollSkip {
    uint32_t load_phys, load_width, store, ram_stores, cycles, edges, post, masked, allowed, head, note;
};
PollSkip s_skip;
int s_enabled = 1;
uint64_t s_skipped = 0;

// The physical register an aligned access at addr reaches through the bus, or 0 outside the I/O window.
uint32_t io_register(uint32_t addr, uint32_t width) {
    if (addr >= 0xC0000000u || (addr & (width - 1u))) return 0;
    const uint32_t p = addr & 0x1FFFFFFFu;
    return p - 0x1F801000u < 0x3000u ? p : 0;
}

// Generated code loads and stores through ctx's calls: the bus's own, or a hook that must see every access.
bool loads_through_bus(const CPUState* ctx, uint32_t width) {
    if (width == 4) return ctx->read_word == psx_read_word;
    if (width == 2) return ctx->read_half == psx_read_half;
    return width == 1 && ctx->read_byte == psx_read_byte;
}
bool stores_through_bus(const CPUState* ctx, uint32_t width) {
    if (width == 4) return ctx->write_word == psx_write_word;
    if (width == 2) return ctx->write_half == psx_write_half;
    return width == 1 && ctx->write_byte == psx_write_byte;
}
}  // namespace

extern "C" {

int psx_poll_skip_peek(CPUState* ctx, uint32_t addr, uint32_t width, uint32_t* value) {
    const uint32_t p = io_register(addr, width);
    if (!p || !loads_through_bus(ctx, width) || g_psx_render_pass_active) return 0;
    return mmio_poll_steady(p, width, value) != 0;
}

uint32_t psx_poll_skip_allow(CPUState* ctx, uint32_t head, uint32_t last, uint32_t load_addr, uint32_t load_width,
                             uint32_t store_addr, uint32_t store_width, uint32_t store_value, uint32_t ram_stores,
                             uint32_t cycles, uint32_t edges, uint32_t post) {
    s_skip.allowed = 0;
    if (!s_enabled) return 0;
    const bool device = load_width || store_width;
    // What every skipped block charge and safe point would test, as they would find it: a quiet view (no batch,
    // account, cycle scale, stepping, lockstep, slice or shut loads), no PGXP hooks, no trace of the accesses; and
    // for a device access, the inline deferral's switches.
    if (((g_psx_cyc_batch | uint32_t(g_psx_cyc_local_acc != nullptr)) | uint32_t(psx_in_device_service) |
         uint32_t(g_psx_guest_time_frozen) | g_psx_view_slow | uint32_t(g_pgxp_active) |
         uint32_t(g_psx_render_pass_active)) != 0)
        return 0;
    if (device && (g_psx_dev_ev_stale | g_psx_defer.off | g_psx_sio_written |
                   (g_psx_defer.need_exc & uint32_t(g_psx_in_exception == 0))) != 0)
        return 0;
    if ((load_width && g_psx_reports.debug_server_trace_mmio_read) ||
        (store_width && g_psx_reports.debug_server_trace_mmio_write))
        return 0;
    if (cycles == 0 || cycles >= 0x4000u || edges == 0 || (device && post >= cycles)) return 0;
    // Each safe point a fast check (nothing pending, or a hardware interrupt SR masks), or, while a handler runs
    // with interrupts off, a check that returns at once and counts nothing. With idle skip on, a fast check with
    // nothing pending also gives the detector its note at the check's PC. Where no PC of the loop is a store-counter
    // site, a note whose PC is not the last one's, or which follows a device access or a store, only starts the
    // candidate again (or forgets it, or does nothing), with the clock and counts of its check: so for a loop of
    // two safe points or more, or one that accesses a device or stores at every iteration, the last note stands for
    // all, and the loop takes its last check for real (the back edge's, at its head). A loop of one safe point
    // that only loads RAM is the detector's to skip.
    const uint32_t slow = g_psx_safe_point_slow;
    uint32_t masked = 0, counted = 1, note = 0;
    if (slow & PSX_SAFE_POINT_SLOW_EXCEPTION) {
        if ((slow & ~PSX_SAFE_POINT_SLOW_IDLE_SKIP) != PSX_SAFE_POINT_SLOW_EXCEPTION || (ctx->cop0[12] & 1u)) return 0;
        counted = 0;
    } else if (slow & ~PSX_SAFE_POINT_SLOW_IDLE_SKIP) {
        return 0;
    } else if (psx_inl_safe_point_pending(ctx)) {
        const uint32_t hw = i_stat & i_mask & 0x7FFu;
        if (hw == 0 || (ctx->cop0[12] & 0x401u) == 0x401u) return 0;
        masked = 1;
    } else if (slow) {
        if ((edges < 2 && !device && !ram_stores) || g_dirty_safe_resume_pc || psx_idle_skip_site_within(head, last))
            return 0;
        note = 1;
    }
    uint64_t n = UINT32_MAX;
    uint32_t p = 0;
    if (load_width) {
        uint32_t value;
        p = io_register(load_addr, load_width);
        if (!p || !loads_through_bus(ctx, load_width)) return 0;
        n = mmio_poll_steady(p, load_width, &value);
    }
    // Idle skip's store tracker holds the last store's address and value. Generated code makes no store to RAM for
    // a skipped iteration while it tracks (psx_inl_view_store_offset refuses), so a register store is the loop's
    // only one, noted the same in every iteration: the first one's note stands.
    if (store_width) {
        const uint32_t q = io_register(store_addr, store_width);
        if (!q || (g_psx_store_slow & ~PSX_STORE_SLOW_LAST_STORE) || !stores_through_bus(ctx, store_width) ||
            !mmio_poll_store_steady(q, store_width, store_value))
            return 0;
    }
    // Every charge of the skipped iterations below the deadline (which their deferrals only move on) and every
    // device access below the deferral's limit: the charges' sums stay below the first iteration's end that
    // reaches them. While a due frame is held (by a running handler, or by a card transfer making progress), each
    // access places the deadline a cycle on and each charge's service finds nothing to do but step the devices
    // over a span that meets no event before the deferral's bound (which the hold's own end bounds too): those
    // spans are stepped as one by the iteration that runs for real, exactly as a deferred sync's are. A loop of
    // RAM alone only charges: its bound is the deadline.
    const uint64_t now = psx_cycle_count;
    uint64_t limit = psx_next_service_cycle;
    if (device) {
        const bool held = g_psx_defer.deadline_at <= now;
        if (held || g_psx_defer.until < limit) limit = g_psx_defer.until;
        if (!held && g_psx_defer.deadline_at < limit) limit = g_psx_defer.deadline_at;
    }
    if (limit <= now || limit - now <= cycles) return 0;
    const uint64_t by_clock = (limit - now - 1) / cycles;
    if (by_clock < n) n = by_clock;
    // The check that runs the host polls runs for real.
    const uint64_t by_polls = counted ? (s_fast_polls_left - 1u) / edges : n;
    if (by_polls < n) n = by_polls;
    if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
    s_skip = PollSkip{p, load_width, store_width != 0, ram_stores, cycles, counted ? edges : 0, post, masked,
                      uint32_t(n), head, note};
    return uint32_t(n);
}

void psx_poll_skip_commit(CPUState* ctx, uint32_t n) {
    if (n == 0 || n > s_skip.allowed) return;
    s_skip.allowed = 0;
    const uint64_t now = psx_cycle_count + uint64_t(n) * s_skip.cycles;
    PSX_RELAXED_STORE(psx_cycle_count, now);
    g_guest_store_count += uint64_t(n) * (s_skip.ram_stores + s_skip.store);
    const uint32_t device = uint32_t(s_skip.load_width != 0) + s_skip.store;
    if (device) {
        // The last device access's deferral: the cycle its sync stands for and the deadline it placed.
        const uint64_t at_access = now - s_skip.post;
        if (at_access > g_psx_defer.to) g_psx_defer.to = at_access;
        const uint64_t cap = at_access + 0x4000u;
        const uint64_t at = g_psx_defer.deadline_at < cap ? g_psx_defer.deadline_at : cap;
        psx_next_service_cycle = at > at_access ? at : at_access + 1;
        const uint64_t accesses = uint64_t(n) * device;
        g_mmio_access_count += accesses;
        g_shadow_mmio_hits += accesses * uint64_t(int64_t(g_shadow_mmio_watch));
    }
    const uint32_t checks = n * s_skip.edges - s_skip.note;
    s_fast_polls_left -= checks;
    if (s_skip.masked) s_irq_path_fast_sr += checks;
    if (s_skip.load_width) mmio_poll_repeat(s_skip.load_phys, s_skip.load_width, n);
    s_skipped += n;
    if (s_skip.note) psx_safe_point_flush_check_at(ctx, s_skip.head);
}

void psx_poll_skip_set_enabled(int on) { s_enabled = on != 0; }
uint64_t psx_poll_skip_iterations(void) { return s_skipped; }
}
