// The three root counters at 0x1F801100-0x1F80112F: counting by source, target and overflow events, pulse and
// toggle interrupts, one-shot mode, the synchronisation of mode bits 0-2 with the video blanking, and the distance
// to the next counter interrupt.
// Called by the I/O decode, device service, savestates and render passes. Emulation thread.
#include <cstring>

#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "psx_relaxed.h"

extern "C" {
uint64_t g_timers_owed = 0;
uint64_t g_timers_quiet = 0;  // 0: every advance counts at once (a synchronised counter, or the state just written)
}

namespace {
struct RootCounter {
    uint16_t counter;
    uint32_t mode;
    uint16_t target;
    uint32_t latch;
};
RootCounter s_t[3];
uint32_t s_frac[3];
uint64_t s_irq_count[3];
// Cycles device service has handed over and the counters have not counted yet. They are owed only while they
// stop short of every counter's next target or overflow (g_timers_quiet cycles after the last count): counting them in
// one go then gives exactly what counting them advance by advance gives, and nothing (no interrupt, no flag, no
// reset) happens on the way. Everything that reads or writes the counters settles them first.


enum : uint32_t {
    kResetAtTarget = 1u << 3,
    kIrqTarget = 1u << 4,
    kIrqOverflow = 1u << 5,
    kRepeat = 1u << 6,
    kToggle = 1u << 7,
    kIrqFlag = 1u << 10,
    kReachedTarget = 1u << 11,
    kReachedOverflow = 1u << 12,
    kSyncEnable = 1u << 0,
    // Not a register bit: sync mode 3 of counters 0 and 1 has met its blank and runs free until the mode is written.
    // Kept in the mode word so that savestates carry it; never read back.
    kSyncReleased = 1u << 16,
    kModeReadable = 0xFFFFu,
};

// System cycles per tick of counter i with mode word m.
inline uint32_t cycles_per_tick_of(int i, uint32_t m) {
    if (i == 0 && (m & 0x100)) return 5;
    if (i == 1 && (m & 0x100)) return g_psx_hblank_cycles ? g_psx_hblank_cycles : 1;
    if (i == 2 && (m & 0x200)) return 8;
    return 1;
}

// System cycles per tick of counter i's current source.
uint32_t cycles_per_tick(int i) { return cycles_per_tick_of(i, s_t[i].mode); }

// Ticks to the target; a target equal to the counter is a full wrap away.
inline uint32_t ticks_to_target(const RootCounter& t) {
    uint32_t d = (uint32_t(t.target) - t.counter) & 0xFFFF;
    return d ? d : 0x10000;
}

void irq_rule(int i) {
    RootCounter& t = s_t[i];
    PSX_RELAXED_ADD(s_irq_count[i], 1);
    if (!(t.mode & kToggle)) {
        t.mode &= ~kIrqFlag;
        psx_irq_raise(4 + i, i);
        t.mode |= kIrqFlag;
    } else if (t.latch == 0) {
        t.latch = 1;
        t.mode &= ~kIrqFlag;
        psx_irq_raise(4 + i, i);
    } else {
        t.latch = 0;
        t.mode |= kIrqFlag;
    }
    if (!(t.mode & kRepeat)) t.mode &= ~(kIrqTarget | kIrqOverflow | kRepeat);
    event_ring_record_aux(10, 0x18 + i, t.counter);
}

void advance_ticks(int i, uint64_t ticks);

// n cycles of counter i's source, the remainder towards its next tick carried. A span that meets neither the
// target nor the overflow only adds: the counter's distance to its event runs down with the clock, as the stored
// next event assumes.
inline void count_cycles(int i, uint64_t cycles) {
    const uint32_t per = cycles_per_tick(i);
    const uint64_t total = uint64_t(s_frac[i]) + cycles;
    uint64_t ticks;
    if (per == 1) {
        ticks = total;
        s_frac[i] = 0;
    } else if (per == 8) {
        ticks = total >> 3;
        s_frac[i] = uint32_t(total & 7);
    } else {
        ticks = total / per;
        s_frac[i] = uint32_t(total % per);
    }
    if (!ticks) return;
    RootCounter& t = s_t[i];
    if (ticks < ticks_to_target(t) && ticks < 0x10000u - t.counter) {
        t.counter = uint16_t(t.counter + ticks);
        return;
    }
    advance_ticks(i, ticks);
}

// ---- Synchronisation ------------------------------------------------------------------------------------------------
// Counter 0 synchronises with the horizontal blank, counter 1 with the vertical blank; modes 0-3 (mode bits 1-2,
// with bit 0 set): 0 pause during the blank, 1 reset to 0 where a blank begins, 2 both (counting only inside the
// blank), 3 pause until a blank begins once, then run free. Counter 2 stops in modes 0 and 3 and runs free in 1 and
// 2. The blanks are placed on the frame clock: the frame begins at the vertical blank's interrupt, whose blank
// lasts the lines the display does not show (263 - 240 NTSC, 314 - 288 PAL); every line begins with its horizontal
// blank, the 853 of its 3413 video clocks outside the 2560 of the standard display range (a quarter of the line).
int sync_mode(uint32_t mode) { return (mode & kSyncEnable) ? int((mode >> 1) & 3) : -1; }

struct Blank {
    bool inside;
    uint32_t until;  // cycles to the next edge (at least 1)
    bool begins;     // that edge begins a blank (else it ends one)
};

Blank blank_at(int i, uint32_t t) {
    const uint32_t frame = g_psx_vblank_cycles ? g_psx_vblank_cycles : 1;
    const uint32_t line = g_psx_hblank_cycles ? g_psx_hblank_cycles : 1;
    t %= frame;
    const uint32_t to_frame = frame - t;
    if (i == 1) {
        const uint32_t blank = (g_psx_lines_per_frame - (psx_video_timing_is_pal() ? 288u : 240u)) * line;
        return t < blank ? Blank{true, blank - t, false} : Blank{false, to_frame, true};
    }
    // (The frame's last line is its short remainder: the next frame's first line begins with a blank.)
    const uint32_t in_line = t % line, blank = line / 4;
    const uint32_t to_line = line - in_line < to_frame ? line - in_line : to_frame;
    if (in_line < blank && blank - in_line < to_line) return Blank{true, blank - in_line, false};
    return Blank{in_line < blank, to_line, true};
}

// Counter i (0 or 1, synchronised) over `cycles` cycles from frame phase t.
void advance_synced(int i, uint32_t cycles, uint32_t t) {
    RootCounter& c = s_t[i];
    psx_devices_event_stale(PSX_DEV_EV_TIMERS);  // pauses and resets at the blanks: not a plain count-down
    while (cycles) {
        const int m = sync_mode(c.mode);
        if (m < 0 || (c.mode & kSyncReleased)) {
            count_cycles(i, cycles);
            return;
        }
        const Blank b = blank_at(i, t);
        const uint32_t step = b.until < cycles ? b.until : cycles;
        if ((m == 0 && !b.inside) || (m == 2 && b.inside) || m == 1) count_cycles(i, step);
        cycles -= step;
        t += step;
        if (step == b.until && b.begins) {
            if (m == 1 || m == 2) {
                c.counter = 0;
                s_frac[i] = 0;
            } else if (m == 3) {
                c.mode |= kSyncReleased;
            }
        }
    }
}

// Counter 2 counts nothing in sync modes 0 and 3.
inline bool counter2_stopped() {
    const int m = sync_mode(s_t[2].mode);
    return m == 0 || m == 3;
}

void advance_ticks(int i, uint64_t ticks) {
    RootCounter& t = s_t[i];
    psx_devices_event_stale(PSX_DEV_EV_TIMERS);  // a target or an overflow is met: mode bits, counter and latch move
    while (ticks) {
        uint32_t to_target = ticks_to_target(t), to_overflow = 0x10000u - t.counter;
        uint64_t step = ticks;
        if (to_target < step) step = to_target;
        if (to_overflow < step) step = to_overflow;
        uint32_t next = t.counter + uint32_t(step);
        ticks -= step;
        t.counter = uint16_t(next);
        if (step == to_target) {
            t.mode |= kReachedTarget;
            if (t.mode & kIrqTarget) irq_rule(i);
            if (t.mode & kResetAtTarget) t.counter = 0;
        }
        if (step == to_overflow) {
            t.mode |= kReachedOverflow;
            if (t.mode & kIrqOverflow) irq_rule(i);
        }
    }
}
// The counting of n cycles, counter by counter.
void count_all(uint64_t cycles) {
    for (int i = 0; i < 2; i++) {
        if ((s_t[i].mode & kSyncEnable) && !(s_t[i].mode & kSyncReleased))
            // Device service advances the counters before the frame clock: the span begins at the frame's phase now.
            advance_synced(i, uint32_t(cycles), interrupts_get_cycles_since_vblank());
        else
            count_cycles(i, cycles);
    }
    if (!counter2_stopped()) count_cycles(2, cycles);
}

// Cycles from now until the first tick that meets a target or an overflow of a counting counter; 0 while a
// synchronised counter runs (its blanks pause and reset it, so it is counted span by span).
void refresh_quiet() {
    uint64_t q = UINT64_MAX;
    for (int i = 0; i < 3; i++) {
        const RootCounter& t = s_t[i];
        if (i < 2 && (t.mode & kSyncEnable) && !(t.mode & kSyncReleased)) {
            g_timers_quiet = 0;
            return;
        }
        if (i == 2 && counter2_stopped()) continue;
        uint32_t ticks = ticks_to_target(t);
        if (0x10000u - t.counter < ticks) ticks = 0x10000u - t.counter;
        const uint64_t cyc = uint64_t(ticks) * cycles_per_tick(i) - s_frac[i];  // the remainder is below one tick
        if (cyc < q) q = cyc;
    }
    g_timers_quiet = q;
}

// Counts what is owed; then the counters are as eager counting would have left them, that much nearer their
// events.
inline void settle() {
    if (!g_timers_owed) return;
    const uint64_t n = g_timers_owed;
    g_timers_owed = 0;
    g_timers_quiet -= n;
    count_all(n);
}
}  // namespace

extern "C" {

void timers_settle(void) {
    settle();
    refresh_quiet();
}

void timers_init(void) {
    psx_devices_event_stale(PSX_DEV_EV_TIMERS);
    std::memset(s_t, 0, sizeof s_t);
    std::memset(s_frac, 0, sizeof s_frac);
    g_timers_owed = 0;
    refresh_quiet();
}

uint32_t timers_read(uint32_t addr) {
    if (addr < 0x1F801100u || addr > 0x1F80112Fu) return 0;
    settle();
    int i = int((addr - 0x1F801100u) >> 4);
    switch (addr & 0xF) {
        case 0: return s_t[i].counter;
        case 4: {
            uint32_t m = s_t[i].mode;
            s_t[i].mode &= ~(kReachedTarget | kReachedOverflow);
            return m & kModeReadable;
        }
        case 8: return s_t[i].target;
        default: return 0;
    }
}

void timers_write(uint32_t addr, uint32_t value) {
    if (addr < 0x1F801100u || addr > 0x1F80112Fu) return;
    int i = int((addr - 0x1F801100u) >> 4);
    settle();
    psx_devices_event_stale(PSX_DEV_EV_TIMERS);
    switch (addr & 0xF) {
        case 0: s_t[i].counter = uint16_t(value); break;
        case 4:
            s_t[i].mode = (value & 0x3FF) | kIrqFlag;
            s_t[i].counter = 0;
            s_t[i].latch = 0;
            s_frac[i] = 0;
            event_ring_record_aux(9, 0x18 + i, s_t[i].target);
            break;
        case 8: s_t[i].target = uint16_t(value); break;
        default: break;
    }
    refresh_quiet();
}

void timers_advance(uint32_t cycles) {
    if (cycles == 0) return;
    if (g_timers_owed + cycles < g_timers_quiet) {
        g_timers_owed += cycles;
        return;
    }
    // This advance meets an event (or a counter is synchronised): everything owed is counted with it, now.
    const uint64_t n = g_timers_owed + cycles;
    g_timers_owed = 0;
    count_all(n);
    refresh_quiet();
}

uint32_t timers_cycles_to_irq(uint32_t mask) {
    settle();
    uint64_t best = 0xFFFFFFFFu;
    for (int i = 0; i < 3; i++) {
        const RootCounter& t = s_t[i];
        if (!(mask & (1u << (4 + i))) || !(t.mode & (kIrqTarget | kIrqOverflow))) continue;
        // (A paused or reset counter only reaches its event later than this: the distance stays a lower bound.)
        if (i == 2 && counter2_stopped()) continue;
        uint64_t ticks = UINT64_MAX;
        if (t.mode & kIrqTarget) ticks = ticks_to_target(t);
        if ((t.mode & kIrqOverflow) && 0x10000u - t.counter < ticks) ticks = 0x10000u - t.counter;
        uint64_t cyc = ticks * cycles_per_tick(i);
        cyc = cyc > s_frac[i] ? cyc - s_frac[i] : 0;
        if (cyc < best) best = cyc;
    }
    return uint32_t(best);
}

void timers_tick(uint32_t n) {
    settle();
    psx_devices_event_stale(PSX_DEV_EV_TIMERS);
    if (s_t[1].mode & 0x100) advance_ticks(1, g_psx_lines_per_frame);
    for (int i = 0; i < 3; i++) {
        uint64_t ticks;
        if (i < 2) ticks = (s_t[i].mode & 0x100) ? 0 : n;
        else ticks = (s_t[2].mode & 0x200) ? n / 8 : n;
        for (uint64_t k = 0; k < ticks; k++) advance_ticks(i, 1);
    }
    refresh_quiet();
}

void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3], uint32_t latches[3],
                         uint32_t remainders[3]) {
    psx_devices_settle();
    settle();
    for (int i = 0; i < 3; i++) {
        counters[i] = s_t[i].counter;
        modes[i] = s_t[i].mode;
        targets[i] = s_t[i].target;
        latches[i] = s_t[i].latch;
        remainders[i] = s_frac[i];
    }
}

void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t latches[3], const uint32_t remainders[3]) {
    psx_devices_event_stale(PSX_DEV_EV_TIMERS);
    for (int i = 0; i < 3; i++) {
        s_t[i].counter = counters[i];
        s_t[i].mode = modes[i];
        s_t[i].target = targets[i];
        s_t[i].latch = latches[i];
        s_frac[i] = remainders[i];
    }
    g_timers_owed = 0;
    refresh_quiet();
}

// Also the freeze watchdog's register peek, from its own thread.
PSX_DIAG_PEEK void timers_get_debug(int i, uint32_t* counter, uint32_t* target, uint32_t* mode, uint64_t* irq_count) {
    if (i < 0 || i > 2) return;
    // What is owed is short of every event: the counter as counting it would leave it, without writing anything.
    if (counter) {
        const uint64_t owed = PSX_RELAXED_LOAD(g_timers_owed);
        uint32_t c = s_t[i].counter;
        if (owed && (i != 2 || !counter2_stopped()))
            c = uint16_t(c + (uint64_t(s_frac[i]) + owed) / cycles_per_tick_of(i, s_t[i].mode));
        *counter = c;
    }
    if (target) *target = s_t[i].target;
    if (mode) *mode = s_t[i].mode;
    if (irq_count) *irq_count = PSX_RELAXED_LOAD(s_irq_count[i]);
}

}  // extern "C"
