// Loading speed of the CD-ROM drive: the speed divisor and the instant rate, warm CD routes (a known sequence of
// Setloc targets streamed at a configured rate) and the short boost after a savestate or rewind restore. Audio
// streams always keep real speed. Called by the commands and the stream, the host front end, savestates and the
// debug server. Guest thread only.
//
// Index: knobs · periods and delays · warm routes · post-load boost
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/cdrom_internal.h"
#include "core/psx_devices.h"

// ---- Knobs ------------------------------------------------------------------------------------------------------------
int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
// Sectors per 60 Hz frame, used when the disc divisor is 0. The savestate check accepts the same
// range of 1 to 4096 that clamp_rate enforces.
int32_t g_instant_max_per_frame = 32;

// One 60 Hz frame of guest time: the unit of the instant and warm-route rates.
static constexpr uint32_t kFrameCycles = 564480;
// No accelerated delay is shorter than this.
static constexpr int64_t kMinDelay = 500;

// The lower bound matters most: the rate is a divisor in accelerated, so 0 must never get through.
static inline int32_t clamp_rate(int32_t r) { return r < 1 ? 1 : r > 4096 ? 4096 : r; }

// 0 selects the instant rate, and 1 is real speed. The CD-ROM device event is marked stale because
// the new divisor changes the delays computed from now on.
extern "C" void cdrom_set_speed(int32_t divisor) {
    g_disc_speed_divisor = divisor;
    psx_devices_event_stale(PSX_DEV_EV_CDROM);
}
extern "C" void cdrom_set_game_speed(int32_t divisor) { g_game_divisor = divisor; }
extern "C" void cdrom_set_instant_rate(int32_t rate) { g_instant_max_per_frame = clamp_rate(rate); }
extern "C" int32_t cdrom_get_instant_rate(void) { return g_instant_max_per_frame; }

// ---- Warm route state -----------------------------------------------------------------------------------------------
struct CdromWarmRoute {
    // The Setloc target that arms the route. Several routes may share it; their first entry then
    // decides between them.
    int32_t arm_lba;
    int32_t lbas[64];
    // Entries used in lbas, 1 to 64.
    int32_t count;
    int32_t rate;
};
static CdromWarmRoute s_warm_routes[16];
static int32_t s_warm_routes_count;
static bool s_warm_route_configured, s_warm_route_enabled;
// Matching moves from idle to armed to active. Armed and active are never both set, because each
// transition clears everything through reset_matching first.
static bool s_warm_route_armed;
static int32_t s_warm_route_armed_lba = -1;
static bool s_warm_route_active;
static int32_t s_warm_route_active_index = -1;
// Index of the entry expected next; equal to the route's count once the whole sequence has been
// seen.
static int32_t s_warm_route_next;
static int32_t s_warm_route_last_lba = -1;
static uint64_t s_warm_route_matches, s_warm_route_mismatches, s_warm_route_sectors, s_warm_route_consumer_waits,
    s_warm_route_consumer_wait_cycles;
static int32_t s_savestate_cd_boost_vblanks;

int cdrom_warm_route_active(void) { return s_warm_route_active; }

// Sectors per 60 Hz frame. The fallback of 32 is positive, so a caller can divide by the result
// even when no route is active.
int32_t cdrom_warm_route_rate(void) {
    const int32_t i = s_warm_route_active_index;
    return i >= 0 && i < s_warm_routes_count ? s_warm_routes[i].rate : 32;
}

// ---- Periods and delays -------------------------------------------------------------------------------------------
uint32_t cdrom_real_sector_period(void) { return (g_cdrom.mode_reg & 0x80) ? 0x37200u : 0x6E400u; }

// XA audio and the XA filter are timed by the audio they carry: never accelerated.
static inline int real_speed_only(void) { return cdrom_xa_stream_active() || (g_cdrom.mode_reg & 0x48); }

// The accelerated form of a real-speed delay, at least 500 cycles.
static uint32_t accelerated(uint32_t real, int warm) {
    // Signed and wide so that a negative divisor gives a negative quotient, which the floor below
    // turns into 500 cycles.
    int64_t d;
    // An active route outranks the divisor. Both rate branches ignore the real delay: at rate 32
    // the result is 564480 / 32 = 17640 cycles. The divisor branch scales it: 451584 at divisor 4
    // gives 112896.
    if (warm && s_warm_route_active) d = kFrameCycles / cdrom_warm_route_rate();
    else if (g_disc_speed_divisor == 0) d = kFrameCycles / g_instant_max_per_frame;
    else d = int64_t(real) / g_disc_speed_divisor;
    // The floor takes over at high rates: 564480 / 4096 is 137, which becomes 500.
    return d <= kMinDelay ? uint32_t(kMinDelay) : uint32_t(d);
}

// At divisor 2 a double-speed sector takes 225792 / 2 = 112896 cycles, but the full 225792 while
// XA or its filter holds real speed.
uint32_t sector_delay_cycles(void) {
    const uint32_t p0 = cdrom_real_sector_period();
    return real_speed_only() ? p0 : accelerated(p0, 1);
}

// Two sector periods before the first sector. The doubling shows only at real or divided speed,
// since a warm or instant rate replaces the delay altogether.
uint32_t cdrom_first_sector_delay(void) {
    const uint32_t two = 2 * cdrom_real_sector_period();
    return real_speed_only() ? two : accelerated(two, 1);
}

// For delays other than the sector stream: an active warm route does not shorten them.
uint32_t cdrom_scaled_delay(uint32_t base) { return accelerated(base, 0); }

// ---- Warm routes ------------------------------------------------------------------------------------------------------
static void reset_matching(void) {
    // Returns matching to idle. The registered routes, the enable flag and the counters stay.
    s_warm_route_armed = false;
    s_warm_route_armed_lba = -1;
    s_warm_route_active = false;
    s_warm_route_active_index = -1;
    s_warm_route_next = 0;
    s_warm_route_last_lba = -1;
}

void cdrom_warm_route_reset_matching(void) { reset_matching(); }

// Forgets the routes as well as the matching state and the counters.
void cdrom_warm_routes_reset(void) {
    s_warm_routes_count = 0;
    s_warm_route_configured = s_warm_route_enabled = false;
    reset_matching();
    s_warm_route_matches = s_warm_route_mismatches = s_warm_route_sectors = 0;
    s_warm_route_consumer_waits = s_warm_route_consumer_wait_cycles = 0;
}

// Invalid arguments or a full table of 16 are ignored silently. The targets are copied, so the
// caller's array need not outlive the call. Success also enables matching, even if it had been
// switched off.
extern "C" void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, uint32_t count, int32_t rate) {
    if (s_warm_routes_count >= 16 || count < 1 || count > 64 || arm_lba < 0 || !lbas) return;
    CdromWarmRoute& r = s_warm_routes[s_warm_routes_count++];
    r.arm_lba = arm_lba;
    for (uint32_t i = 0; i < count; ++i) r.lbas[i] = lbas[i];
    r.count = int32_t(count);
    r.rate = clamp_rate(rate);
    s_warm_route_configured = s_warm_route_enabled = true;
    reset_matching();
}

extern "C" void cdrom_warm_route_set_enabled(int enabled) {
    s_warm_route_enabled = enabled != 0;
    if (!enabled) reset_matching();
}

// Follows the guest's seeks. With arm 100 and entries 200, 300: Setloc 100 arms, 200 activates
// with next = 1, 300 advances next to 2, a repeated 300 changes nothing, and 400 ends the route
// and counts a mismatch.
void warm_route_on_setloc(int32_t lba) {
    if (!s_warm_route_configured || !s_warm_route_enabled) return;
    // Arm targets are tested before anything else, so one restarts matching even in the middle of
    // an active route, without counting a mismatch.
    for (int32_t i = 0; i < s_warm_routes_count; ++i) {
        if (s_warm_routes[i].arm_lba != lba) continue;
        reset_matching();
        s_warm_route_armed = true;
        s_warm_route_armed_lba = lba;
        s_warm_route_last_lba = lba;
        return;
    }
    if (s_warm_route_active) {
        // Seeking again to the current target, as a retry does, neither advances nor ends the
        // route.
        if (lba == s_warm_route_last_lba) return;
        const int32_t i = s_warm_route_active_index;
        if (i >= 0 && i < s_warm_routes_count && s_warm_route_next < s_warm_routes[i].count &&
            lba == s_warm_routes[i].lbas[s_warm_route_next]) {
            s_warm_route_last_lba = lba;
            s_warm_route_next++;
            return;
        }
        // A route that is complete stays active until the title asks for something else: that ends it.
        reset_matching();
        s_warm_route_mismatches++;
        return;
    }
    // While idle, unrelated seeks are not counted as mismatches.
    if (!s_warm_route_armed) return;
    // Among routes with the armed target, the first registered one whose first entry matches wins.
    // The comparison needs s_warm_route_armed_lba, so the reset must wait until a match is found.
    for (int32_t i = 0; i < s_warm_routes_count; ++i) {
        if (s_warm_routes[i].arm_lba != s_warm_route_armed_lba || s_warm_routes[i].lbas[0] != lba) continue;
        reset_matching();
        s_warm_route_active = true;
        s_warm_route_active_index = i;
        // Entry 0 is the seek that has just matched.
        s_warm_route_next = 1;
        s_warm_route_last_lba = lba;
        s_warm_route_matches++;
        return;
    }
    reset_matching();
    s_warm_route_mismatches++;
}

void cdrom_warm_route_note_sector(void) { s_warm_route_sectors++; }

void cdrom_warm_route_note_consumer_wait(uint32_t elapsed) {
    s_warm_route_consumer_waits++;
    s_warm_route_consumer_wait_cycles += elapsed;
}

// Writes comma-separated members without the enclosing braces, which the caller must supply.
// Returns 0 and leaves the buffer untouched when the text does not fit.
extern "C" int cdrom_warm_route_stats_json(char* buf, int32_t size) {
    if (!buf || size <= 0) return 0;
    // The active route, else route 0 when one exists.
    const int32_t shown = s_warm_route_active ? s_warm_route_active_index : s_warm_routes_count > 0 ? 0 : -1;
    const bool valid = shown >= 0 && shown < s_warm_routes_count;
    char text[512];
    const int n = std::snprintf(
        text, sizeof text,
        "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
        "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,\"mismatches\":%llu,"
        "\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
        int(s_warm_route_configured), int(s_warm_route_enabled), int(s_warm_route_armed), int(s_warm_route_active),
        int(s_warm_routes_count), int(s_warm_route_active ? s_warm_route_active_index : -1),
        int(valid ? s_warm_routes[shown].arm_lba : -1), int(valid ? s_warm_routes[shown].count : 0),
        int(s_warm_route_next), int(valid ? s_warm_routes[shown].rate : 0),
        (unsigned long long)s_warm_route_matches, (unsigned long long)s_warm_route_mismatches,
        (unsigned long long)s_warm_route_sectors, (unsigned long long)s_warm_route_consumer_waits,
        (unsigned long long)s_warm_route_consumer_wait_cycles);
    // Cut JSON is broken JSON: the whole text or nothing.
    if (n < 0 || n >= size || n >= int(sizeof text)) return 0;
    // The extra byte copies the terminator; the test above has made sure there is room for it.
    std::memcpy(buf, text, size_t(n) + 1);
    return 1;
}

// ---- Post-load boost ---------------------------------------------------------------------------------------------------
// After a restore the guest waits on delays that were long before the state was saved; for a while they are cut.
static constexpr int32_t kBoostVblanks = 180;
static constexpr uint32_t kBoostCap = 4096;

// Only shortens: a deadline already within 4096 cycles is left alone. At cycle 10000 a command due
// at 50000 moves to 14096.
void cdrom_apply_savestate_delay_caps(int log) {
    CdromController& c = g_cdrom;
    const uint64_t now = cdrom_now();
    if (c.pending.active && c.pending.due > now + kBoostCap) {
        if (log)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", c.pending.command,
                         int(c.pending.due - now), int(kBoostCap));
        c.pending.due = now + kBoostCap;
    }
    // XA streams are exempt, as their timing follows the audio. The delay and its deadline are
    // changed together so that they keep agreeing.
    if (c.reading && !cdrom_xa_stream_active() && c.read_delay > int32_t(kBoostCap)) {
        if (log) std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", c.read_delay, int(kBoostCap));
        c.read_delay = int32_t(kBoostCap);
        c.s_cd_timing_next_due = now + kBoostCap;
    }
    // A due of 0, meaning none, can never pass this test, so no interrupt is invented.
    if (c.cdrom_irq_present_due > now + kBoostCap) c.cdrom_irq_present_due = now + kBoostCap;
}

// Caps the restored delays at once and opens a window of 180 vblanks, about three seconds at 60
// Hz. Setting PSX_POST_LOAD_PROBE prints the arming message; a value starting with 1 also logs
// each clamped command or read delay.
extern "C" void cdrom_accelerate_after_savestate(void) {
    s_savestate_cd_boost_vblanks = kBoostVblanks;
    const char* probe = std::getenv("PSX_POST_LOAD_PROBE");
    cdrom_apply_savestate_delay_caps(probe && probe[0] == '1');
    if (probe)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", int(kBoostVblanks),
                     int(kBoostCap));
}

// Expected once per vblank. The caps are applied again each time because the guest keeps starting
// new commands and reads during the window.
extern "C" void cdrom_savestate_boost_vblank(void) {
    if (s_savestate_cd_boost_vblanks <= 0) return;
    cdrom_apply_savestate_delay_caps(0);
    s_savestate_cd_boost_vblanks--;
}

extern "C" int cdrom_savestate_cd_wait_active(void) {
    const CdromController& c = g_cdrom;
    if (s_savestate_cd_boost_vblanks <= 0) return 0;
    // True only inside the boost window, while a command is not yet due or a read other than an XA
    // stream is running.
    return (c.pending.active && c.pending.due > cdrom_now()) || (c.reading && !cdrom_xa_stream_active());
}

extern "C" int32_t cdrom_savestate_boost_vblanks_remaining(void) { return s_savestate_cd_boost_vblanks; }

// Rebuilds the sector deadline from read_delay against the current cycle; a running read whose
// delay is 0 or less keeps the deadline it has.
extern "C" void cdrom_resync_deadlines_after_restore(void) {
    CdromController& c = g_cdrom;
    if (!c.reading) c.s_cd_timing_next_due = 0;
    else if (c.read_delay > 0) c.s_cd_timing_next_due = cdrom_now() + uint32_t(c.read_delay);
    c.s_lid = CdromLid{};
    c.s_lid_irq_pending = 0;
}
