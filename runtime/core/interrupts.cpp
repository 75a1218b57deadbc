// The interrupt controller (I_STAT, I_MASK, the COP0 Cause IP2 mirror), the vblank frame clock, the SPU sample
// event, the NTSC/PAL video timing and the distances to the next interrupt-raising event.
// Called by devices (raise), the I/O decode, device service, idle skip, precise slices and savestates.
// Emulation thread.
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/spu.h"
#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "gpu/gpu.h"
#include "input/sio.h"
#include "psx_relaxed.h"

extern "C" {
// Guest cycles gather in g_psx_cycles_since_vblank; when a full frame period is there, the service
// loop takes it off, sets bit 0 of i_stat and runs the host's frame work. The distance functions
// look the other way and give the nearest event, so that a caller can jump ahead without passing
// it. A bit in i_stat reaches the CPU only if i_mask has it too, and the raising paths copy that
// result into the Cause register at once. Host code called from here may touch devices, so their
// cached event distances are marked stale afterwards.
uint32_t i_stat = 0, i_mask = 0;
uint32_t g_psx_vblank_cycles = 564480, g_psx_hblank_cycles = 2146, g_psx_lines_per_frame = 263;
uint64_t g_vblank_raise_count = 0;
// Counts returns from host code, at a vblank or a sample pump; a changed value tells a caller that
// device state may have moved under it.
uint64_t g_psx_host_runs = 0;
uint32_t g_psx_sio_seq_seen = 0;
uint32_t g_psx_cycles_since_vblank = 0;
}

static uint32_t* s_cause_ptr = nullptr;
static int s_pal = 0, s_generation = 0;
static uint64_t s_last_sio_progress_cycle = 0;
static void (*s_midframe_audio_pump)(void) = nullptr;
// -1 means the environment has not been read yet; afterwards 0 or 1.
static int s_spu_sample_events = -1;

static constexpr uint32_t kSpuSamplePeriod = 768;  // console clock / 44100
static PsxSpuSampleEventStats s_spu_stats;

extern "C" {

void psx_irq_refresh_cause_ip2(void) {
    if (!s_cause_ptr) return;
    // IP2 follows the level, not the edge: with i_stat 5 and i_mask 4 it is set, and acknowledging
    // bit 2 drops it although bit 0 is still pending.
    if (i_stat & i_mask & 0x7FFu) *s_cause_ptr |= 0x400u;
    else *s_cause_ptr &= ~0x400u;
}

// Pending bits are sticky, so raising a source twice before it is acknowledged leaves one
// interrupt but two trace notes.
void psx_irq_raise(int bit, int detail) {
    i_stat |= 1u << (bit & 31);
    psx_irq_refresh_cause_ip2();
    device_trace_note(bit, detail);
}

void psx_irq_set_cause_ptr(uint32_t* cause) {
    s_cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

void interrupts_init(void) {
    psx_devices_event_stale(PSX_DEV_EV_VBLANK);
    g_psx_cycles_since_vblank = 0;
    i_stat = 0;
    i_mask = 0;
    psx_exc_reset_state();
    PSX_RELAXED_STORE(g_vblank_raise_count, 0);
    g_psx_sio_seq_seen = sio_get_seq();
    s_last_sio_progress_cycle = psx_inl_get_cycle_count();
}

// The restored frame count and interrupt registers are kept. Only the baselines are retaken,
// because a progress stamp from before the load means nothing against the restored cycle count.
void interrupts_resync_after_restore(void) {
    psx_exc_resync_state();
    g_psx_sio_seq_seen = sio_get_seq();
    s_last_sio_progress_cycle = psx_inl_get_cycle_count();
    gpu_vblank_clear_deferred_present();
}

void interrupts_service_scheduled_events(void) {
    // Read before the exception check, so card progress made inside a handler still renews the
    // hold below.
    uint32_t seq = sio_get_seq();
    g_psx_sio_written = 0;
    if (seq != g_psx_sio_seq_seen) {
        g_psx_sio_seq_seen = seq;
        s_last_sio_progress_cycle = psx_inl_get_cycle_count();
    }
    if (g_psx_in_exception) return;  // vblanks wait until the handler returns
    // A long jump can owe several frames: 1200000 NTSC cycles give two vblanks and leave 71040.
    // The period is read again on each pass because the host may switch the video standard.
    while (g_psx_cycles_since_vblank >= g_psx_vblank_cycles) {
        if (sio_card_protocol_active()) {
            uint64_t now = psx_inl_get_cycle_count();
            uint64_t since = now > s_last_sio_progress_cycle ? now - s_last_sio_progress_cycle : 0;
            // A card transfer that still makes progress holds the frame, for at most ten frame periods.
            if (since < 10ull * g_psx_vblank_cycles) return;
        }
        // Subtracting keeps the overshoot, so late service does not make the frame clock drift. It
        // comes before the host calls, which then see the new frame's count.
        g_psx_cycles_since_vblank -= g_psx_vblank_cycles;
        psx_devices_event_stale(PSX_DEV_EV_VBLANK);
        PSX_RELAXED_STORE(dispatch_count, 0);
        uint64_t now = psx_inl_get_cycle_count();
        event_ring_record_aux(10, 16, int(now));
        event_ring_record_aux(9, 16, int(now + g_psx_vblank_cycles));
        i_stat |= 1u;
        psx_irq_refresh_cause_ip2();
        device_trace_note(0, 0);
        PSX_RELAXED_ADD(g_vblank_raise_count, 1);
        event_ring_record_aux(3, 0, 0);
        gpu_vblank_tick();
        psx_guest_cycle_scale_vblank();
        if (s_midframe_audio_pump) s_midframe_audio_pump();
        // The host frame ran in there: pads, the disc tray, menus, the debug server may have touched any device.
        psx_devices_event_stale(PSX_DEV_EV_ALL);
        g_psx_host_runs++;
    }
}

// Must use the same conditions and ten-frame limit as the service loop. A vblank that is free to
// go gives 1, not 0, so a caller always has a step to take.
uint64_t interrupts_vblank_hold_left(void) {
    if (g_psx_in_exception) return UINT64_MAX;  // until the handler returns, which happens outside device service
    if (!sio_card_protocol_active()) return 1;
    const uint64_t now = psx_inl_get_cycle_count(), until = s_last_sio_progress_cycle + 10ull * g_psx_vblank_cycles;
    return until > now ? until - now : 1;
}

void interrupts_advance_cycles(uint32_t n) {
    g_psx_cycles_since_vblank += n;
    interrupts_service_scheduled_events();
}

uint32_t interrupts_cycles_to_vblank(void) {
    return g_psx_cycles_since_vblank >= g_psx_vblank_cycles ? 0 : g_psx_vblank_cycles - g_psx_cycles_since_vblank;
}

uint32_t interrupts_get_cycles_since_vblank(void) {
    psx_devices_settle();
    return g_psx_cycles_since_vblank;
}
void interrupts_set_cycles_since_vblank(uint32_t v) {
    g_psx_cycles_since_vblank = v;
    psx_devices_event_stale(PSX_DEV_EV_VBLANK);
}

static uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// A masked vblank does not count here, and 0xFFFFFFFF means that no source can raise anything.
uint32_t cycles_to_next_event(void) {
    psx_devices_settle();
    uint32_t d = (i_mask & 1) ? interrupts_cycles_to_vblank() : 0xFFFFFFFFu;
    d = min_u32(d, timers_cycles_to_irq(i_mask));
    d = min_u32(d, cdrom_cycles_to_irq(i_mask));
    d = min_u32(d, dma_cycles_to_irq(i_mask));
    return min_u32(d, sio_cycles_to_irq(i_mask));
}

uint32_t psx_idle_cycles_to_next_observable_event(void) {
    psx_devices_settle();
    // Counted even when masked, unlike in cycles_to_next_event, because the host frame runs at
    // every vblank.
    uint32_t d = interrupts_cycles_to_vblank();
    d = min_u32(d, timers_cycles_to_irq(i_mask));
    d = min_u32(d, cdrom_cycles_to_irq(i_mask));
    d = min_u32(d, dma_cycles_to_deliverable_irq(i_mask));
    d = min_u32(d, sio_cycles_to_irq(i_mask));
    if (i_mask & 0x200) d = min_u32(d, psx_spu_sample_event_cycles_to_next());
    // An overdue event gives 0, which would leave an idle skip standing still.
    return d ? d : 1;
}

uint32_t devices_cycles_to_next_idle_event(void) { return psx_idle_cycles_to_next_observable_event(); }

void psx_set_midframe_audio_pump(void (*fn)(void)) {
    s_midframe_audio_pump = fn;
    psx_devices_event_stale(PSX_DEV_EV_SPU);
}

int psx_spu_sample_events_enabled(void) {
    if (s_spu_sample_events < 0) {
        const char* e = std::getenv("PSX_SPU_SAMPLE_EVENTS");
        // Only the exact text 0 turns the events off; an unset or empty variable leaves them on.
        s_spu_sample_events = (e && std::strcmp(e, "0") == 0) ? 0 : 1;
    }
    return s_spu_sample_events;
}

void psx_spu_sample_event_env_reset(void) {
    s_spu_sample_events = -1;
    psx_devices_event_stale(PSX_DEV_EV_SPU);
}

uint32_t psx_spu_sample_event_cycles_to_next(void) {
    PsxSpuSampleEventStats& st = s_spu_stats;
    st.deadline_queries++;
    if (!psx_spu_sample_events_enabled()) {
        st.mode_rejects++;
        return 0xFFFFFFFFu;
    }
    if (!s_midframe_audio_pump) {
        st.no_pump_rejects++;
        return 0xFFFFFFFFu;
    }
    if (!(spu_ctrl_read() & 0x40)) {
        st.irq_disabled_rejects++;
        return 0xFFFFFFFFu;
    }
    st.enabled_queries++;
    // The distance runs from 1 to 768: cycle 1000 has phase 232 and gives 536, while a cycle right
    // on a boundary gives the whole next period.
    uint32_t phase = uint32_t(psx_inl_get_cycle_count() % kSpuSamplePeriod);
    st.last_query_phase = phase;
    st.last_query_delta = kSpuSamplePeriod - phase;
    return kSpuSamplePeriod - phase;
}

void psx_spu_sample_event_service(void) {
    PsxSpuSampleEventStats& st = s_spu_stats;
    st.service_checks++;
    if (!psx_spu_sample_events_enabled() || !s_midframe_audio_pump) return;
    st.enabled_services++;
    uint32_t phase = uint32_t(psx_inl_get_cycle_count() % kSpuSamplePeriod);
    st.last_service_phase = phase;
    if (psx_cycle_count % kSpuSamplePeriod == 0) {
        st.raw_boundaries++;
        if (phase != 0) st.deferred_mismatches++;  // a boundary of the clock alone, not of the full count
    }
    // Pumps only when called exactly on a boundary; one that was stepped over is not made up, so
    // callers have to stop at the distance given above.
    if (phase == 0 && (spu_ctrl_read() & 0x40)) {
        st.pumps++;
        s_midframe_audio_pump();
        psx_devices_event_stale(PSX_DEV_EV_SPU);  // host code: it may have written SPUCNT
        g_psx_host_runs++;
    }
}

void psx_spu_sample_event_stats(PsxSpuSampleEventStats* out) {
    if (out) *out = s_spu_stats;
}

int psx_video_timing_set_pal(int pal) {
    pal = pal ? 1 : 0;
    if (pal == s_pal) return 0;
    timers_settle();  // what the line clock owes is counted at the old line length
    s_pal = pal;
    // Both are 33868800 cycles a second, divided by 50 and by 60. Lines times line length gives
    // 677298 and 564398, so the frame period cannot be derived from the two values below.
    g_psx_vblank_cycles = pal ? 677376 : 564480;
    g_psx_hblank_cycles = pal ? 2157 : 2146;
    g_psx_lines_per_frame = pal ? 314 : 263;
    s_generation++;
    psx_devices_event_stale(PSX_DEV_EV_VBLANK | PSX_DEV_EV_TIMERS);  // the frame and the line clock
    timers_settle();
    return 1;
}

int psx_video_timing_is_pal(void) { return s_pal; }
int psx_video_timing_generation(void) { return s_generation; }

// FNV-1a over the bytes, lowest first, so host byte order does not matter. The progress stamp is
// included because it decides when a held vblank fires.
uint64_t interrupts_cosim_hash(uint64_t h) {
    for (int i = 0; i < 4; i++) h = (h ^ ((g_psx_cycles_since_vblank >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    for (int i = 0; i < 8; i++) h = (h ^ ((s_last_sio_progress_cycle >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
    return (h ^ uint8_t(g_psx_in_exception)) * 0x100000001B3ull;
}

void interrupts_cosim_dump(uint32_t* since_vblank, uint32_t* in_exception) {
    if (since_vblank) *since_vblank = g_psx_cycles_since_vblank;
    if (in_exception) *in_exception = uint32_t(g_psx_in_exception);
}

}  // extern "C"
