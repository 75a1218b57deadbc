// The guest cycle clock and device service: the deadline, the event-to-event catch-up loop, conservative
// single-stepping, cycle replay, frozen and uncharged spans, and the resets after boot and after a state restore.
// Called by the inline charge family, the bus (MMIO sync), devices and savestates. Emulation thread; never re-entered.

#include <cassert>
#include <cstdio>

#include "cdrom_spu/cdrom.h"
#include "core/idle_skip.h"
#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "cpu_state.h"
#include "input/sio.h"
#include "platform/plat_env.h"
#include "psx_helpers.h"
#include "psx_relaxed.h"
#include "psx_safe_point_slow.h"
#include "psx_view_slow.h"

extern "C" {
uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;
int psx_in_device_service = 0;
uint32_t g_psx_cyc_batch = 0, g_psx_cyc_batch_limit = 0;
int g_psx_cyc_bb_defer = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
int g_event_step_conservative = 0;
uint32_t g_psx_view_slow = 0;
int g_psx_guest_time_frozen = 0;
// Set by the freeze beside it: the bus routes stores and reads through the render-pass guards while it is set.
int g_psx_render_pass_active = 0;
uint64_t g_psx_cycle_fast_limit = 0;
int g_plp_cycle_diag = 0;
uint64_t g_plp_svc_calls = 0;
uint32_t psx_cycle_sample_period = 0;
void (*psx_cycle_sample_hook)(uint64_t cycle, uint32_t periods) = nullptr;
}

static constexpr uint32_t kMaxServiceDistance = 0x4000;
static uint64_t s_devices_synced_cycle = 0;
static uint8_t s_cycle_replay_active = 0;
static uint64_t s_cycle_replay_live = 0;
static uint64_t s_freeze_start = 0, s_freeze_limit = 0;
static void (*s_freeze_overrun)(uint64_t limit) = nullptr;
static uint8_t s_uncharged_active = 0, s_uncharged_thawed = 0;
static uint64_t s_next_cycle_sample = 0, s_next_watchdog = 0, s_next_pc_sample = 0;
// The sample before the next one, and the generator of the intervals between them.
static uint64_t s_last_cycle_sample = 0;
static uint32_t s_sample_jitter = 0x9E3779B9u;

// The distance to the next profile sample: uniform in [period/2, 3*period/2), so the mean stays the period. A title
// locked to the vertical blank replays the same cycle timeline every frame (an idle-skipped wait ends exactly on the
// event), and a fixed grid would visit only the few offsets into that frame its period allows (16 for 4096 cycles
// and a 564480-cycle frame): the short functions between them would never be seen.
static uint64_t next_sample_interval(uint64_t period) {
    uint32_t x = s_sample_jitter;  // xorshift32: cheap, and the same sequence on every run
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s_sample_jitter = x;
    const uint64_t d = period / 2 + x % period;
    return d ? d : 1;
}

// ---- Device event table ------------------------------------------------------------------------------------------
// Slots in the order the distances were always asked: a function with a side effect on another device's state
// (the DMA's asks the CD-ROM whether it holds data) still runs after the functions it ran after.
enum { kEvVblank, kEvTimers, kEvCdrom, kEvDma, kEvSio, kEvSpu, kEvSlots };
static constexpr uint32_t kEvBit[kEvSlots] = {PSX_DEV_EV_VBLANK, PSX_DEV_EV_TIMERS, PSX_DEV_EV_CDROM,
                                              PSX_DEV_EV_DMA,    PSX_DEV_EV_SIO,    PSX_DEV_EV_SPU};
static constexpr const char* kEvName[kEvSlots] = {"vblank", "root counters", "CD-ROM", "DMA", "SIO", "SPU sample"};
static constexpr uint64_t kEvNone = ~0ull;
extern "C" {
uint32_t g_psx_dev_ev_stale = PSX_DEV_EV_ALL;
}
static uint64_t s_ev_at[kEvSlots] = {kEvNone, kEvNone, kEvNone, kEvNone, kEvNone, kEvNone};
static uint64_t s_ev_min = 0;  // the smallest of s_ev_at
// The SPU's phase is that of the whole count (clock, batch and account): its cycle holds while their offset does.
static uint64_t s_ev_spu_offset = 0;
static int s_ev_check = -1;  // -1: not yet decided at a boot reset
static bool s_ev_check_stops = false;  // a debug build's own check stops at a mismatch; one switched on only counts
static uint64_t s_ev_check_failures = 0;
static uint32_t s_ev_check_reported = 0;

// Deferred register syncs. A register access that neither reads nor moves anything the clock changes between
// device events may leave the devices where they are, as long as no event lies between them and the access: by
// then an eager sync would only have run every device's countdowns down, and the next catch-up runs them down the
// same in one step. g_psx_defer.to is the cycle the devices would stand at had those accesses synced them; whatever
// reads device state outside the registers and the service settles them there first (psx_devices_settle).
// s_ev_block holds the sources whose quiet spans are not plain countdowns, as their owners answered at the last
// refresh (a restored call-counted SIO countdown, the drive's shell or held responses, an open CD-ROM transfer).
static uint32_t s_ev_block = 0;
extern "C" {
PsxDeviceDefer g_psx_defer = {0, 0, 0, 1, 0};
uint32_t g_psx_sio_written = 0;
}

static inline uint64_t count_offset() {
    const uint32_t* acc = g_psx_cyc_local_acc;
    return uint64_t(g_psx_cyc_batch) + (acc ? *acc : 0u);
}

// Which of the sources marked `stale` (or whose inputs they read: the drive looks at channel 3) may sit out a
// quiet span without an advance.
static inline void ev_block_refresh(uint32_t stale) {
    if (stale & PSX_DEV_EV_SIO) s_ev_block = sio_defer_safe() ? s_ev_block & ~PSX_DEV_EV_SIO : s_ev_block | PSX_DEV_EV_SIO;
    if (stale & (PSX_DEV_EV_CDROM | PSX_DEV_EV_DMA))
        s_ev_block = cdrom_defer_safe() ? s_ev_block & ~PSX_DEV_EV_CDROM : s_ev_block | PSX_DEV_EV_CDROM;
    if (stale & PSX_DEV_EV_DMA) s_ev_block = dma_defer_safe() ? s_ev_block & ~PSX_DEV_EV_DMA : s_ev_block | PSX_DEV_EV_DMA;
}

static uint32_t ev_ask(int slot) {
    switch (slot) {
        case kEvVblank: return interrupts_cycles_to_vblank();
        case kEvTimers: return timers_cycles_to_irq(0xFFFFFFFFu);
        case kEvCdrom: return cdrom_cycles_to_irq(0xFFFFFFFFu);
        case kEvDma: return dma_cycles_to_internal_event();
        case kEvSio: return sio_cycles_to_irq(0xFFFFFFFFu);
        default: return psx_spu_sample_event_cycles_to_next();
    }
}

// What the stored cycle says the function answers now: 0xFFFFFFFF for no event, 0 once it is reached.
static inline uint32_t ev_distance(uint64_t at, uint64_t now) {
    if (at == kEvNone) return 0xFFFFFFFFu;
    if (at <= now) return 0;
    const uint64_t d = at - now;
    return d < 0xFFFFFFFFu ? uint32_t(d) : 0xFFFFFFFEu;
}

// Every stored cycle against its function. Distances beyond 2^30 cycles count as equal: no service step spans
// that many. The DMA's function is not asked while it could move CD-ROM data, so the check changes nothing.
__attribute__((noinline)) static void ev_check(uint64_t now) {
    for (int i = 0; i < kEvSlots; ++i) {
        if (i == kEvDma && !dma_event_check_safe()) continue;
        const uint32_t stored = ev_distance(s_ev_at[i], now), asked = ev_ask(i);
        const uint32_t a = stored < 0x40000000u ? stored : 0x40000000u, b = asked < 0x40000000u ? asked : 0x40000000u;
        if (a == b && (stored == 0xFFFFFFFFu) == (asked == 0xFFFFFFFFu)) continue;
        s_ev_check_failures++;
        if (!(s_ev_check_reported & kEvBit[i])) {
            s_ev_check_reported |= kEvBit[i];
            std::fprintf(stderr,
                         "tovrik: device event check: the %s event is stored %u cycles ahead, its function answers %u "
                         "(cycle %llu)\n",
                         kEvName[i], stored, asked, (unsigned long long)now);
        }
        if (s_ev_check_stops) assert(!"a device changed its next event without marking it stale");
    }
    const uint32_t block = (sio_defer_safe() ? 0u : PSX_DEV_EV_SIO) | (cdrom_defer_safe() ? 0u : PSX_DEV_EV_CDROM) |
                           (dma_defer_safe() ? 0u : PSX_DEV_EV_DMA);
    if (block == s_ev_block) return;
    s_ev_check_failures++;
    if (!(s_ev_check_reported & 0x80000000u)) {
        s_ev_check_reported |= 0x80000000u;
        std::fprintf(stderr,
                     "tovrik: device event check: the sources that may not defer are stored as 0x%02X, their owners "
                     "answer 0x%02X (cycle %llu)\n",
                     s_ev_block, block, (unsigned long long)now);
    }
    if (s_ev_check_stops) assert(!"a device changed whether it may defer without marking it stale");
}

// Asks again the sources marked stale, reached, or (the SPU) whose count offset moved, in slot order.
__attribute__((noinline)) static void ev_refresh(uint64_t now, uint64_t offset) {
    uint32_t stale = g_psx_dev_ev_stale;
    g_psx_dev_ev_stale = 0;
    if (now >= s_ev_min)
        for (int i = 0; i < kEvSlots; ++i)
            if (s_ev_at[i] <= now) stale |= kEvBit[i];
    if (offset != s_ev_spu_offset) stale |= PSX_DEV_EV_SPU;
    s_ev_spu_offset = offset;
    uint64_t lo = kEvNone;
    for (int i = 0; i < kEvSlots; ++i) {
        if (stale & kEvBit[i]) {
            const uint32_t d = ev_ask(i);
            s_ev_at[i] = d == 0xFFFFFFFFu ? kEvNone : now + d;
        }
        lo = s_ev_at[i] < lo ? s_ev_at[i] : lo;
    }
    s_ev_min = lo;
    ev_block_refresh(stale);
}

// The distance to the nearest device event of any source, at least 1: the smallest stored cycle, once every
// source that needs it has been asked again.
static inline uint32_t next_device_event() {
    const uint64_t now = psx_cycle_count, offset = count_offset();
    if (PSX_INL_RARE((g_psx_dev_ev_stale != 0) | (now >= s_ev_min) | (offset != s_ev_spu_offset)))
        ev_refresh(now, offset);
    if (PSX_INL_RARE(s_ev_check > 0)) ev_check(now);
    const uint64_t d = s_ev_min - now;  // s_ev_min > now after a refresh unless an event is due now
    return s_ev_min <= now ? 1u : d < 0xFFFFFFFFu ? uint32_t(d) : 0xFFFFFFFEu;
}

__attribute__((always_inline)) static inline void advance_devices(uint32_t k) {
    PSX_RELAXED_ADD(psx_cycle_count, k);
    sio_advance(k);
    cdrom_advance(k);
    dma_advance(k);
    psx_inl_timers_advance(k);
    // interrupts_advance_cycles, its scheduled events asked only when they may find something: the frame due, or
    // progress of SIO's (whose advance marks its event stale whenever a byte completes).
    g_psx_cycles_since_vblank += k;
    if (g_psx_cycles_since_vblank >= g_psx_vblank_cycles || (g_psx_dev_ev_stale & PSX_DEV_EV_SIO))
        interrupts_service_scheduled_events();
    psx_spu_sample_event_service();
}

// The catch-up loop: the devices, at the clock, stepped event to event up to `target`.
// The step that a frame held past its cycle allows (the vblank's distance answers 0 while it waits): one cycle at a
// time the scheduled events find it held again and the other devices only count down, until the next event of
// another source or the cycle its hold may end (interrupts_vblank_hold_left). So the steps are taken as one where
// every source counts down plainly over any split (none blocks deferral); else one cycle, as the distance says.
__attribute__((noinline)) static uint32_t held_frame_step(uint32_t next) {
    if (s_ev_block) return next;
    const uint64_t now = psx_cycle_count;
    uint64_t lo = kEvNone;
    for (int i = 0; i < kEvSlots; ++i)
        if (i != kEvVblank && s_ev_at[i] < lo) lo = s_ev_at[i];
    if (lo <= now) return next;
    uint64_t d = lo - now;
    const uint64_t hold = interrupts_vblank_hold_left();
    d = hold < d ? hold : d;
    return d < 1 ? 1u : d < 0xFFFFFFFFu ? uint32_t(d) : 0xFFFFFFFEu;
}

__attribute__((always_inline)) static inline void step_devices_to(uint64_t target) {
    interrupts_service_scheduled_events();
    for (;;) {
        if (psx_cycle_count >= target) break;
        uint64_t remaining = target - psx_cycle_count;
        uint32_t next = next_device_event();
        if (PSX_INL_RARE(s_ev_at[kEvVblank] <= psx_cycle_count)) next = held_frame_step(next);
        uint64_t step = next < remaining ? next : remaining;
        const uint64_t host_runs = g_psx_host_runs;
        // Every event is crossed by a one-cycle advance so devices see it land exactly.
        if (step >= 2 && step == next) {
            advance_devices(next - 1);
            advance_devices(1);
        } else {
            advance_devices(uint32_t(step));
        }
        // The scheduled events already ran at the end of the advance (the frame clock's own step), and only
        // the SPU's sample event came after them: again, they would find what they found then, unless host
        // code ran (a frame, an audio pump), which may have changed anything.
        if (g_psx_host_runs != host_runs) interrupts_service_scheduled_events();
    }
}

// The catch-up that the deferred syncs stood for, to their cycle, with the count as they saw it: the batch and the
// account flushed. The clock, batch and account are the caller's again afterwards.
__attribute__((noinline)) static void settle_deferred() {
    const uint64_t now = psx_cycle_count;
    const uint32_t batch = g_psx_cyc_batch;
    uint32_t* const acc = g_psx_cyc_local_acc;
    PSX_RELAXED_STORE(g_psx_cyc_batch, 0);
    PSX_RELAXED_STORE(g_psx_cyc_local_acc, nullptr);
    psx_in_device_service = 1;
    PSX_RELAXED_STORE(psx_cycle_count, s_devices_synced_cycle);
    step_devices_to(g_psx_defer.to);
    s_devices_synced_cycle = g_psx_defer.to;
    PSX_RELAXED_STORE(psx_cycle_count, now);
    PSX_RELAXED_STORE(g_psx_cyc_batch, batch);
    PSX_RELAXED_STORE(g_psx_cyc_local_acc, acc);
    psx_in_device_service = 0;
}

// Frozen time: devices stand still; only the budget is watched.
static void frozen_rules() {
    psx_next_service_cycle = psx_cycle_count + kMaxServiceDistance;
    g_psx_cycle_fast_limit = 0;
    if (s_freeze_limit && psx_cycle_count - s_freeze_start > s_freeze_limit) {
        if (s_uncharged_active) {
            g_psx_guest_time_frozen = 0;
            psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_FROZEN, g_psx_guest_time_frozen != 0);
            s_freeze_limit = 0;
            s_uncharged_thawed = 1;
            psx_next_service_cycle = 0;
        } else if (s_freeze_overrun) {
            void (*cb)(uint64_t) = s_freeze_overrun;
            s_freeze_overrun = nullptr;
            cb(s_freeze_limit);
        }
    }
}

extern "C" {

// The deadline `d` cycles on, or sooner: at most 0x4000 ahead, and no later than the next sample.
// The bounds the inline deferral reads (g_psx_defer), taken at every deadline a sync places. Deferral stays
// possible until the first stored event, the next sample (when a hook would be neither re-armed nor called before
// it) and the next starvation check, all of which only a sync may meet; the deadline it places is the one
// place_deadline would give, which until then depends on the clock only through the 0x4000 cap.
//
// A frame held past its cycle (its stored event reached, its distance 0 until the scheduled events raise it) bounds
// nothing but the deadline, which stays a cycle on: the syncs would find it held again until its hold ends. A card
// transfer's hold ends by itself at a cycle (interrupts_vblank_hold_left), a delivered handler's only when the
// handler returns, outside device service: deferral then goes on only while the handler still runs (need_exc).
static void defer_bounds() {
    const uint64_t now = psx_cycle_count;
    uint64_t until = s_ev_min, at = s_ev_min;
    uint32_t off = s_ev_block | uint32_t(s_ev_spu_offset != 0) | uint32_t(g_plp_cycle_diag) |
                   uint32_t(g_psx_cycle_fast_limit != 0);
    g_psx_defer.need_exc = 0;
    if (s_ev_at[kEvVblank] <= now && !off) {
        until = kEvNone;
        for (int i = 0; i < kEvSlots; ++i)
            if (i != kEvVblank && s_ev_at[i] < until) until = s_ev_at[i];
        if (g_psx_in_exception) {
            g_psx_defer.need_exc = 1;
        } else {
            const uint64_t left = interrupts_vblank_hold_left();
            until = left > 1 && now + left < until ? now + left : left > 1 ? until : 0;
        }
    }
    if (psx_cycle_sample_period) {
        if (s_next_cycle_sample > now && s_next_cycle_sample < at) at = s_next_cycle_sample;
        if (!psx_cycle_sample_hook) off |= 1u;
        else if (s_next_cycle_sample > now && s_next_cycle_sample - now <= 2 * uint64_t(psx_cycle_sample_period))
            until = s_next_cycle_sample < until ? s_next_cycle_sample : until;
        else
            until = 0;
    }
    until = s_next_watchdog < until ? s_next_watchdog : until;
    until = s_next_pc_sample < until ? s_next_pc_sample : until;
    g_psx_defer.until = until;
    g_psx_defer.deadline_at = at;
    g_psx_defer.off = off;
}

static inline uint32_t place_deadline(uint64_t d64) {
    uint32_t d = d64 < kMaxServiceDistance ? uint32_t(d64) : kMaxServiceDistance;
    if (psx_cycle_sample_period && s_next_cycle_sample > psx_cycle_count && s_next_cycle_sample - psx_cycle_count < d)
        d = uint32_t(s_next_cycle_sample - psx_cycle_count);
    psx_next_service_cycle = psx_cycle_count + d;
    defer_bounds();
    return d;
}

static inline uint32_t recompute_deadline() { return place_deadline(next_device_event()); }

// Whether a sync at `now` (batch and account flushed) would find nothing to do but count the devices down, by the
// bounds the last deadline left (the I/O decode's inline test is this one).
static inline bool defer_quiet_now(uint64_t now) {
    return ((g_psx_dev_ev_stale | g_psx_defer.off | (g_psx_view_slow & PSX_DEFER_SLOW_VIEWS) | g_psx_sio_written |
             uint32_t(count_offset() != 0) | (g_psx_defer.need_exc & uint32_t(g_psx_in_exception == 0))) == 0) &
           (now < g_psx_defer.until);
}

// The deadline the sync would place; the devices stay where they are.
static inline void defer_to(uint64_t now) {
    if (now > g_psx_defer.to) g_psx_defer.to = now;
    const uint64_t cap = now + kMaxServiceDistance;
    const uint64_t at = g_psx_defer.deadline_at < cap ? g_psx_defer.deadline_at : cap;
    psx_next_service_cycle = at > now ? at : now + 1;
}


uint32_t psx_devices_recompute_deadline(void) {
    psx_devices_settle();
    return recompute_deadline();
}

static void service_now(void);

// Device service proper. A charge that reaches a deadline at a quiet cycle (nothing due, nothing stale, every
// source counting down plainly: the 0x4000 cap, or a frame held past its cycle) finds nothing to do but count the
// devices down, and is deferred as a quiet register sync is: only the deadline moves. A call made before the
// deadline (a caller that wants the devices at the clock) always services.
void psx_devices_service_to_now(void) {
    if (psx_cycle_count >= psx_next_service_cycle && !g_psx_guest_time_frozen && !psx_in_device_service &&
        defer_quiet_now(psx_cycle_count)) {
        defer_to(psx_cycle_count);
        return;
    }
    service_now();
}

static void service_now(void) {
    if (g_psx_guest_time_frozen) {
        frozen_rules();
        return;
    }
    if (psx_in_device_service) return;
    if (g_plp_cycle_diag) g_plp_svc_calls++;
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;
    uint64_t target = psx_cycle_count;
    if (s_devices_synced_cycle < target) {
        PSX_RELAXED_STORE(psx_cycle_count, s_devices_synced_cycle);
        step_devices_to(target);  // past any deferred sync's cycle too
        s_devices_synced_cycle = target;
    }
    if (psx_cycle_sample_period && psx_cycle_sample_hook) {
        const uint64_t period = psx_cycle_sample_period;
        // No sample yet, or the clock went back (a restored state): the schedule starts again from here.
        if (s_next_cycle_sample == 0 || s_next_cycle_sample > target + 2 * period || s_last_cycle_sample > target) {
            s_last_cycle_sample = target;
            s_next_cycle_sample = target + next_sample_interval(period);
        } else if (target >= s_next_cycle_sample) {
            // The periods this sample stands for: the cycles since the last one, in whole periods (at least one).
            uint64_t k = (target - s_last_cycle_sample + period / 2) / period;
            if (k == 0) k = 1;
            s_last_cycle_sample = target;
            s_next_cycle_sample = target + next_sample_interval(period);
            psx_cycle_sample_hook(target, k > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(k));
        }
    }
    recompute_deadline();
    psx_in_device_service = 0;
    if (target >= s_next_watchdog) {
        s_next_watchdog = target + 0x10000;
        psx_cycles_watchdog_fire();
    }
    if (target >= s_next_pc_sample) {
        s_next_pc_sample = target + 0x100000;
        psx_cycles_pc_sample_fire();
    }
}

static inline void mmio_sync_flushed() {
    if (g_psx_guest_time_frozen) {
        frozen_rules();
        return;
    }
    if (s_devices_synced_cycle == psx_cycle_count) {
        if (!psx_in_device_service) recompute_deadline();
    } else {
        service_now();
    }
}

void psx_devices_mmio_sync(void) {
    psx_inl_cyc_batch_flush();
    mmio_sync_flushed();
}

// What the sync would leave behind, but for the devices' countdowns: the deadline as a recompute puts it and the
// starvation checks at this cycle. Everything the sync would have asked again is as stored (nothing is stale,
// nothing reached, the count's offset as at the last refresh) and the scheduled events would find nothing (the
// frame is not due, SIO made no progress since they last looked).
void psx_devices_mmio_sync_deferrable(void) {
    psx_inl_cyc_batch_flush();
    const uint64_t now = psx_cycle_count;
    if (!g_psx_guest_time_frozen && !psx_in_device_service) {
        // An SIO write that made no progress leaves nothing for the scheduled events to see.
        if (g_psx_sio_written && sio_get_seq() == g_psx_sio_seq_seen) g_psx_sio_written = 0;
        if (defer_quiet_now(now)) {
            defer_to(now);
            return;
        }
    }
    mmio_sync_flushed();
}

void psx_devices_settle(void) {
    if (PSX_INL_RARE(g_psx_defer.to > s_devices_synced_cycle) && !psx_in_device_service && !g_psx_guest_time_frozen)
        settle_deferred();
}

int psx_devices_deferred(void) { return g_psx_defer.to > s_devices_synced_cycle; }

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        if (s_cycle_replay_active) PSX_RELAXED_ADD(psx_cycle_count, n);
        return;
    }
    if (n == 0) return;
    if (g_psx_guest_time_frozen) {
        PSX_RELAXED_ADD(psx_cycle_count, n);
        if (psx_cycle_count >= psx_next_service_cycle) frozen_rules();
        return;
    }
    if (!g_event_step_conservative) {
        PSX_RELAXED_ADD(psx_cycle_count, n);
        psx_inl_service_check();
        return;
    }
    // Conservative stepping: devices see every single cycle. Charges made by device callbacks meanwhile only
    // add to the clock, as during ordinary service.
    int was_in_service = psx_in_device_service;
    psx_in_device_service = 1;
    interrupts_service_scheduled_events();
    for (uint32_t i = 0; i < n; i++) {
        advance_devices(1);
        interrupts_service_scheduled_events();
    }
    psx_in_device_service = was_in_service;
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;
}

uint64_t psx_get_cycle_count(void) {
    // Also the freeze watchdog's reading, from its own thread: each word whole.
    const uint32_t* acc = PSX_RELAXED_LOAD(g_psx_cyc_local_acc);
    return PSX_RELAXED_LOAD(psx_cycle_count) + PSX_RELAXED_LOAD(g_psx_cyc_batch) + (acc ? PSX_RELAXED_LOAD(*acc) : 0);
}

uint64_t psx_devices_synced_cycle(void) {
    psx_devices_settle();
    return s_devices_synced_cycle;
}

void psx_event_step_conservative_env_init(void) {
    g_event_step_conservative = plat_env_on_when_one("PSX_EVENT_STEP_CONSERVATIVE");
    psx_view_slow_mark(PSX_VIEW_SLOW_STEP, g_event_step_conservative != 0);
}

uint32_t psx_view_slow_fold(void) {
    return (g_ls_mode ? PSX_VIEW_SLOW_LOCKSTEP : 0u) | (g_ls_replay_active ? PSX_VIEW_SLOW_REPLAY : 0u) |
           (g_ds_recording ? PSX_VIEW_SLOW_DATASHARD : 0u) | (g_ram_read_watch_active ? PSX_VIEW_SLOW_READ_WATCH : 0u) |
           (g_dma_exec_depth ? PSX_VIEW_SLOW_DMA : 0u) |
           (g_psx_gcs_recip_q16 != PSX_GCS_UNITY ? PSX_VIEW_SLOW_SCALE : 0u) |
           (g_event_step_conservative ? PSX_VIEW_SLOW_STEP : 0u) | (g_psx_precise_slice ? PSX_VIEW_SLOW_SLICE : 0u);
}

void psx_view_slow_refold(void) { g_psx_view_slow = psx_view_slow_fold(); }

int psx_cycle_replay_begin(uint64_t count) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    psx_devices_settle();
    s_cycle_replay_live = psx_cycle_count;
    PSX_RELAXED_STORE(psx_cycle_count, count);
    s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void) {
    uint64_t v = psx_cycle_count;
    if (s_cycle_replay_active) {
        PSX_RELAXED_STORE(psx_cycle_count, s_cycle_replay_live);
        s_cycle_replay_active = 0;
        psx_devices_event_stale(PSX_DEV_EV_ALL);
    }
    return v;
}

}  // extern "C"

static int span_begin(PsxCycleSpanState* st, uint64_t limit) {
    if (!st || g_psx_guest_time_frozen || s_uncharged_active) return 0;
    psx_devices_settle();  // the span's device reads and its restore see the devices where a sync left them
    st->cycle_count = psx_cycle_count;
    st->next_service_cycle = psx_next_service_cycle;
    st->fast_limit = g_psx_cycle_fast_limit;
    st->batch = g_psx_cyc_batch;
    st->batch_limit = g_psx_cyc_batch_limit;
    st->local_acc = g_psx_cyc_local_acc;
    st->local_acc_value = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    st->in_device_service = psx_in_device_service;
    st->bb_defer = g_psx_cyc_bb_defer;
    st->gcs_frac = g_psx_gcs_frac;
    psx_guest_cycle_scale_get_gates(&st->gcs_gate_open, &st->gcs_ram_gate_open);
    PSX_RELAXED_STORE(g_psx_cyc_batch, 0);
    g_psx_cyc_batch_limit = 0;
    PSX_RELAXED_STORE(g_psx_cyc_local_acc, nullptr);
    psx_in_device_service = 0;
    s_freeze_start = psx_cycle_count;
    s_freeze_limit = limit;
    g_psx_guest_time_frozen = 1;
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_FROZEN, g_psx_guest_time_frozen != 0);
    psx_next_service_cycle = psx_cycle_count + kMaxServiceDistance;
    g_psx_cycle_fast_limit = 0;
    return 1;
}

static void span_restore_charging(const PsxCycleSpanState* st) {
    PSX_RELAXED_STORE(g_psx_cyc_batch, st->batch);
    g_psx_cyc_batch_limit = st->batch_limit;
    PSX_RELAXED_STORE(g_psx_cyc_local_acc, st->local_acc);
    if (st->local_acc) PSX_RELAXED_STORE(*st->local_acc, st->local_acc_value);
    psx_in_device_service = st->in_device_service;
    g_psx_cyc_bb_defer = st->bb_defer;
}

extern "C" {

int psx_cycle_freeze_begin(PsxCycleSpanState* st, uint64_t limit, void (*overrun)(uint64_t limit)) {
    if (!span_begin(st, limit)) return 0;
    s_freeze_overrun = overrun;
    g_psx_render_pass_active = 1;
    psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
    return 1;
}

void psx_cycle_freeze_end(PsxCycleSpanState* st) {
    g_psx_guest_time_frozen = 0;
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_FROZEN, g_psx_guest_time_frozen != 0);
    g_psx_render_pass_active = 0;
    psx_store_slow_mark(PSX_STORE_SLOW_RENDER_PASS, g_psx_render_pass_active != 0);
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    if (!st) return;
    PSX_RELAXED_STORE(psx_cycle_count, st->cycle_count);
    psx_next_service_cycle = st->next_service_cycle;
    g_psx_cycle_fast_limit = st->fast_limit;
    span_restore_charging(st);
    psx_devices_event_stale(PSX_DEV_EV_ALL);  // a render pass puts device state back as it ends
    psx_guest_cycle_scale_set_gates(st->gcs_gate_open, st->gcs_ram_gate_open);
    g_psx_gcs_frac = g_psx_gcs_recip_q16 == PSX_GCS_UNITY ? 0 : st->gcs_frac;
}

int psx_cycle_uncharged_begin(PsxCycleSpanState* st, uint64_t limit) {
    if (!span_begin(st, limit)) return 0;
    s_uncharged_active = 1;
    s_uncharged_thawed = 0;
    return 1;
}

uint64_t psx_cycle_uncharged_counted(void) {
    return s_uncharged_active ? psx_cycle_count + g_psx_cyc_batch - s_freeze_start : 0;
}

int psx_cycle_uncharged_end(PsxCycleSpanState* st) {
    if (!st) return 0;
    int thawed = s_uncharged_thawed;
    g_psx_guest_time_frozen = 0;
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_FROZEN, g_psx_guest_time_frozen != 0);
    s_uncharged_active = 0;
    s_uncharged_thawed = 0;
    s_freeze_limit = 0;
    if (!thawed) {
        PSX_RELAXED_STORE(psx_cycle_count, st->cycle_count);
        psx_next_service_cycle = st->next_service_cycle;
        g_psx_cycle_fast_limit = st->fast_limit;
    }
    span_restore_charging(st);
    psx_devices_event_stale(PSX_DEV_EV_ALL);
    return thawed ? 0 : 1;
}

void psx_cycles_reset_for_boot(void) {
    if (g_psx_cyc_local_acc) PSX_RELAXED_STORE(*g_psx_cyc_local_acc, 0);
    PSX_RELAXED_STORE(g_psx_cyc_local_acc, nullptr);
    PSX_RELAXED_STORE(g_psx_cyc_batch, 0);
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    PSX_RELAXED_STORE(psx_cycle_count, 0);
    s_devices_synced_cycle = 0;
    g_psx_defer = PsxDeviceDefer{0, 0, 0, 1, 0};
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    g_psx_cycle_fast_limit = 0;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    s_next_cycle_sample = 0;
    s_last_cycle_sample = 0;
    s_sample_jitter = 0x9E3779B9u;
    psx_devices_event_stale(PSX_DEV_EV_ALL);
    if (s_ev_check < 0) {
#ifndef NDEBUG
        s_ev_check = 1;
        s_ev_check_stops = true;
#else
        s_ev_check = plat_env_on_when_one("PSX_DEVICE_EVENT_CHECK");
#endif
    }
}

void psx_devices_event_check_set(int on) {
    s_ev_check = on < 0 ? -1 : on ? 1 : 0;
    s_ev_check_stops = false;
}
uint64_t psx_devices_event_check_failures(void) { return s_ev_check_failures; }

void psx_cycles_resync_after_restore(CPUState* ctx) {
    if (g_psx_cyc_local_acc) PSX_RELAXED_STORE(*g_psx_cyc_local_acc, 0);
    PSX_RELAXED_STORE(g_psx_cyc_local_acc, nullptr);
    PSX_RELAXED_STORE(g_psx_cyc_batch, 0);
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    s_devices_synced_cycle = psx_cycle_count;
    g_psx_defer = PsxDeviceDefer{0, 0, 0, 1, 0};  // the restored devices stand at the restored clock
    psx_next_service_cycle = 0;
    psx_in_device_service = 0;
    psx_devices_event_stale(PSX_DEV_EV_ALL);  // every device's state was written
    psx_idle_skip_reset_detector();
    if (ctx && !g_boot_state_cpu_timing_restored) {
        ctx->muldiv_ready_cycle = psx_cycle_count;
        ctx->gte_ready_cycle = psx_cycle_count;
        for (int i = 0; i < 32; i++) ctx->load_delay_countdown[i] = 0;
        ctx->load_delay_countdown[32] = 0;
        ctx->load_delay_index = 0;
        ctx->load_delay_armed_reg = PSX_LOAD_DELAY_NO_REG;
        ctx->load_delay_last_reg = PSX_LOAD_DELAY_NO_REG;
    }
    g_boot_state_cpu_timing_restored = 0;
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

void psx_cycles_watchdog_fire(void) { starvation_watchdog_check(); }
void psx_cycles_pc_sample_fire(void) { starvation_ring_pc_sample(); }

void starvation_ring_record(uint32_t, uint32_t, uint32_t) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_dump(void) {}
void starvation_ring_reset(void) {}
void starvation_ring_pc_sample(void) {}
uint64_t starvation_ring_total(void) { return 0; }
int starvation_ring_get(uint64_t, void*) { return 0; }

}  // extern "C"
