// Idle skip: at safe points with nothing pending, a loop that repeats with the same cycle cost and the same tiny
// state change per iteration (one register or one audited RAM word counting down by one) is fast-forwarded to the
// next event the guest could observe. Called by the exception safe points; emulation thread only.
#include "core/idle_skip.h"
#include "core/idle_skip_quick.h"

#include <algorithm>

#include "core/machine_state_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "cpu_state.h"
#include "platform/plat_env.h"
#include "psx_contract.h"
#include "psx_safe_point_slow.h"

namespace {

constexpr uint32_t kNoStore = 0xFFFFFFFFu;
constexpr int kProgressNone = -1, kProgressInvalid = -2;
// An iteration costs at least one cycle and at most a short burst; longer "iterations" are not busy waits.
constexpr uint64_t kMaxQuantum = 0x8000;
// Passes through other audited check PCs inside one iteration of the loop.
constexpr uint32_t kMaxEdges = 8;
constexpr uint32_t kStreakCap = 999999;
// The pattern must have repeated this often before the check that skips.
constexpr uint32_t kSteadyStreak = 3;

uint32_t s_sites[PSX_IDLE_SKIP_MAX_SITES];
int s_site_count = 0;
int s_idle_audited_only = 0;
void (*s_host_writer)(uint32_t, uint32_t) = nullptr;
int s_dummy_flag = 0;
uint32_t s_dummy_addr = 0, s_dummy_val = 0;
uint32_t* s_track_addr = &s_dummy_addr;
uint32_t* s_track_val = &s_dummy_val;
bool s_tracker_installed = false;

// Detector (the candidate's PC, the last check's clock and counts and the site filter are g_idle_quick's).
bool s_have_candidate = false;
bool s_idle_listed = false;  // the candidate's PC is on the site list (searched once, as the candidate starts)
uint32_t s_idle_gpr[32];
uint32_t s_idle_hi = 0, s_idle_lo = 0;
bool s_idle_have_snap = false;
uint32_t s_idle_edges = 0, s_idle_iter_edges = 0;
uint64_t s_idle_quantum = 0;
int s_idle_progress_reg = kProgressInvalid;
uint32_t s_idle_progress_delta = 0;
int s_idle_mem_progress = 0;
uint32_t s_idle_store_addr = kNoStore, s_idle_store_val = 0;
uint32_t s_idle_streak = 0;
// Nothing but the candidate PC and the counts differs from a forgotten candidate: a restart, the commonest outcome
// of a check (the check PC is not the candidate's), then writes only those.
bool s_idle_clean = false;

// What the quick note may not judge alone (psx_idle_note_quick), kept after every change of these.
void quick_refresh() {
    g_idle_quick.refused =
        uint32_t(s_idle_audited_only != 0) | uint32_t(!s_have_candidate) | uint32_t(s_idle_listed) | uint32_t(!s_idle_clean);
}

void reset_pattern() {
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_reg = kProgressInvalid;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = 0;
}

void record_counts() {
    g_idle_quick.last_cycle = psx_inl_get_cycle_count();
    g_idle_quick.last_stores = g_guest_store_count;
    g_idle_quick.last_mmio = g_mmio_access_count;
}

void forget_candidate() {
    s_idle_clean = true;
    s_have_candidate = false;
    g_idle_quick.pc = 0;
    s_idle_listed = false;
    s_idle_have_snap = false;
    s_idle_edges = 0;
    s_idle_iter_edges = 0;
    s_idle_store_addr = kNoStore;
    reset_pattern();
    quick_refresh();
}

void take_snapshot(const CPUState* ctx, uint32_t store_addr, uint32_t store_val) {
    s_idle_clean = false;
    for (int r = 0; r < 32; ++r) s_idle_gpr[r] = ctx->gpr[r];
    s_idle_hi = ctx->hi;
    s_idle_lo = ctx->lo;
    s_idle_store_addr = store_addr;
    s_idle_store_val = store_val;
    s_idle_have_snap = true;
    s_idle_edges = 0;
    record_counts();
    quick_refresh();
}

bool site_listed(uint32_t pc) {
    if (!(g_idle_quick.site_bits & psx_idle_site_bit(pc))) return false;
    for (int i = 0; i < s_site_count; ++i)
        if (s_sites[i] == pc) return true;
    return false;
}

void restart_at(uint32_t pc) {
    if (!s_idle_clean) forget_candidate();
    s_have_candidate = true;
    g_idle_quick.pc = pc;
    s_idle_listed = site_listed(pc);
    record_counts();
    quick_refresh();
}

// A counter word the loop may own: word-aligned, in main RAM or the scratchpad.
bool counter_address(uint32_t addr) {
    if (addr & 3u) return false;
    const uint32_t p = addr & 0x1FFFFFFFu;
    return p < 0x00800000u || (p >= 0x1F800000u && p < 0x1F800400u);
}

bool blocked() { return g_psx_in_exception || g_psx_call_bail || g_precise_mode || g_ls_mode; }

}  // namespace

extern "C" {

PsxIdleQuick g_idle_quick = {1u, 0u, 0u, 0u, 0u, 0u, &s_dummy_flag, 0};
int g_idle_skip_enabled = -1;
int g_idle_skip_ext = 0;
int g_idle_note_suppress = 0;
uint64_t g_idle_skip_count = 0, g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0, g_idle_skip_last_quantum = 0;

int g_idle_skip_timeline_locked = 0;

void psx_idle_skip_timeline_refresh(void) {
    g_idle_skip_timeline_locked = (psx_netplay_active() || psx_selfcheck_enabled()) ? 1 : 0;
}

int psx_idle_skip_is_enabled(void) {
    // Skipping changes how guest time advances between safe points; peers and the self-check must see one timeline.
    if (g_idle_skip_timeline_locked) return 0;
    if (g_idle_skip_enabled < 0) {
        g_idle_skip_enabled = plat_env_on_when_one("PSX_IDLE_SKIP");
        psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_IDLE_SKIP, g_idle_skip_enabled != 0);
    }
    return g_idle_skip_enabled;
}

void psx_idle_skip_set_host_writer(void (*writer)(uint32_t, uint32_t)) {
    s_host_writer = writer;
    g_idle_quick.tracker_ready = s_tracker_installed && s_host_writer;
}

// The flag is normally the bus's own store tracker switch, which the store fast path reads through its fold.
static void set_track_flag(int on) {
    if (*g_idle_quick.track_flag == on) return;
    *g_idle_quick.track_flag = on;
    psx_store_slow_mark(PSX_STORE_SLOW_LAST_STORE, g_psx_track_last_store != 0);
}

void psx_idle_skip_set_store_tracker(int* flag, uint32_t* addr, uint32_t* value) {
    s_tracker_installed = flag && addr && value;
    g_idle_quick.tracker_ready = s_tracker_installed && s_host_writer;
    g_idle_quick.track_flag = flag ? flag : &s_dummy_flag;
    s_track_addr = addr ? addr : &s_dummy_addr;
    s_track_val = value ? value : &s_dummy_val;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t* list, int count) {
    s_site_count = 0;
    g_idle_quick.site_bits = 0;
    if (list && count >= 0) {
        if (count > PSX_IDLE_SKIP_MAX_SITES) count = PSX_IDLE_SKIP_MAX_SITES;
        for (int i = 0; i < count; ++i) {
            s_sites[i] = list[i];
            g_idle_quick.site_bits |= psx_idle_site_bit(list[i]);
        }
        s_site_count = count;
    }
    s_idle_listed = s_have_candidate && site_listed(g_idle_quick.pc);
    quick_refresh();
}

int psx_idle_skip_site_within(uint32_t lo, uint32_t hi) {
    for (int i = 0; i < s_site_count; ++i)
        if (s_sites[i] >= lo && s_sites[i] <= hi) return 1;
    return 0;
}

void psx_idle_skip_set_audited_only(int on) {
    forget_candidate();
    s_idle_audited_only = on ? 1 : 0;
    quick_refresh();
    if (on) set_track_flag(0);
}

void psx_idle_skip_reset_detector(void) {
    forget_candidate();
    if (s_idle_audited_only) set_track_flag(0);
    g_idle_quick.last_cycle = psx_inl_get_cycle_count();
}

static void note_candidate(CPUState* ctx, uint32_t e, bool mem_allowed, bool mmio_quiet, uint64_t stores);

void psx_idle_note_check(CPUState* ctx, uint32_t e) {
    if (!g_psx_in_exception && psx_idle_note_gates_open() && psx_idle_note_quick_restart(e, psx_inl_get_cycle_count()))
        return;
    if (g_idle_note_suppress || g_ls_replay_active) return;
    if (!psx_inl_idle_skip_is_enabled()) {
        if (s_idle_audited_only) set_track_flag(0);
        return;
    }
    if (s_idle_audited_only && !site_listed(e)) {
        if (s_have_candidate) forget_candidate();
        set_track_flag(0);
        return;
    }
    if (e == 0 || blocked()) {
        forget_candidate();
        if (s_idle_audited_only) set_track_flag(0);
        return;
    }

    const bool tracking = s_tracker_installed && s_host_writer && g_idle_skip_ext;
    set_track_flag(tracking ? 1 : 0);
    const bool mmio_quiet = g_mmio_access_count == g_idle_quick.last_mmio;
    bool mem_allowed = false;
    if (tracking && (s_have_candidate ? s_idle_listed : site_listed(e))) {
        // Other audited check PCs inside the loop body count as edges of one iteration, not as a new loop.
        if (s_have_candidate && e != g_idle_quick.pc && s_idle_edges < kMaxEdges && mmio_quiet) {
            s_idle_edges++;
            s_idle_clean = false;
            quick_refresh();
            return;
        }
        mem_allowed = true;
    }
    const uint64_t stores = g_guest_store_count - g_idle_quick.last_stores;
    // The commonest outcome, decided here without the evaluation's frame: a store (none may be a counter's), an
    // MMIO access or another check PC than the candidate's starts a new candidate.
    if (!mem_allowed && (stores != 0 || !s_have_candidate || e != g_idle_quick.pc || !mmio_quiet)) {
        restart_at(e);
        return;
    }
    note_candidate(ctx, e, mem_allowed, mmio_quiet, stores);
}

// The rest of the detection: the counter store, the snapshot and the evaluation of one iteration.
__attribute__((noinline)) static void note_candidate(CPUState* ctx, uint32_t e, bool mem_allowed, bool mmio_quiet,
                                                     uint64_t stores) {
    // The one store an iteration may make: the counter word it counts down.
    uint32_t store_addr = kNoStore, store_val = 0;
    if (stores == 1 && mem_allowed && counter_address(*s_track_addr)) {
        store_addr = *s_track_addr;
        store_val = *s_track_val;
    } else if (stores != 0) {
        restart_at(e);
        return;
    }

    if (!s_have_candidate || e != g_idle_quick.pc || !mmio_quiet) {
        restart_at(e);
        return;
    }
    if (!s_idle_have_snap) {
        take_snapshot(ctx, store_addr, store_val);
        return;
    }

    // Evaluate one iteration against the snapshot.
    const uint64_t now = psx_inl_get_cycle_count();
    const uint64_t quantum = now - g_idle_quick.last_cycle;
    bool valid = ctx->hi == s_idle_hi && ctx->lo == s_idle_lo;
    int progress = kProgressNone;
    for (int r = 1; valid && r < 32; ++r) {
        if (ctx->gpr[r] == s_idle_gpr[r]) continue;
        if (progress == kProgressNone && ctx->gpr[r] == s_idle_gpr[r] - 1u)
            progress = r;
        else
            valid = false;
    }
    int mem_progress = 0;
    if (valid) {
        if (store_addr == kNoStore) {
            valid = s_idle_store_addr == kNoStore;
        } else {
            valid = store_addr == s_idle_store_addr && store_val >= 2 && store_val == s_idle_store_val - 1u &&
                    (progress < 0 || store_val == ctx->gpr[progress]);
            mem_progress = 1;
        }
    }
    if (valid) valid = quantum >= 1 && quantum <= kMaxQuantum;

    const uint32_t edges = s_idle_edges;
    bool steady = false;
    if (!valid) {
        reset_pattern();
    } else {
        const uint32_t delta = progress >= 0 ? 1u : 0u;
        if (quantum == s_idle_quantum && progress == s_idle_progress_reg && delta == s_idle_progress_delta &&
            mem_progress == s_idle_mem_progress && edges == s_idle_iter_edges) {
            steady = s_idle_streak >= kSteadyStreak;
            if (s_idle_streak <= kStreakCap) s_idle_streak++;
        } else {
            s_idle_quantum = quantum;
            s_idle_progress_reg = progress;
            s_idle_progress_delta = delta;
            s_idle_mem_progress = mem_progress;
            s_idle_iter_edges = edges;
            s_idle_streak = 1;
        }
    }
    take_snapshot(ctx, store_addr, store_val);
    // A loop that passes other check PCs is only trusted when it counts an audited word down.
    if (!steady || (edges > 0 && !mem_progress)) return;

    uint64_t d = devices_cycles_to_next_idle_event();
    if (edges > 0 || mem_progress) {
        // Those loops must not pass the event: cycles charged but not yet serviced already count towards it.
        const uint64_t unserviced = now - psx_devices_synced_cycle();
        if (unserviced >= d) return;
        d -= unserviced;
    }
    if (quantum >= d) return;
    uint64_t k = edges > 0 ? (d - 1) / quantum : (d + quantum - 1) / quantum;
    if (progress >= 0) {
        const uint32_t v = ctx->gpr[progress];
        k = std::min<uint64_t>(k, v > 1 ? v - 1u : 0u);
    }
    if (mem_progress) k = std::min<uint64_t>(k, store_val >= 2 ? store_val - 1u : 0u);
    if (k * quantum > PSX_IDLE_SKIP_MAX_CYCLES) k = PSX_IDLE_SKIP_MAX_CYCLES / quantum;
    if (k == 0) return;

    if (progress >= 0) ctx->gpr[progress] -= uint32_t(k);
    uint32_t counter = store_val;
    if (mem_progress) {
        counter = store_val - uint32_t(k);
        s_host_writer(store_addr, counter);
    }
    g_idle_skip_count++;
    g_idle_skip_cycles += k * quantum;
    g_idle_skip_last_pc = e;
    g_idle_skip_last_quantum = uint32_t(quantum);
    psx_advance_cycles(uint32_t(k * quantum));
    s_idle_streak = 0;
    take_snapshot(ctx, mem_progress ? store_addr : kNoStore, counter);
}

}  // extern "C"
