// CD-ROM diagnostics as far as they are built: the read-burst ring (which the loading query reads) and the hooks
// the controller calls where the trace, the command and sector histories, the sector-timing records, the probe
// counters and the optional logs are written; those records are not kept yet, so the hooks do nothing. Called by
// the other cdrom_* files, the host frame and the debug server. Guest thread only.
#include "cdrom_spu/cdrom_internal.h"
#include "platform/plat_time.h"

// ---- Records not kept yet ---------------------------------------------------------------------------------------------
void trace_cdrom(char, uint32_t, uint32_t, uint8_t) {}
void record_command_history(char, uint8_t, const uint8_t*, int) {}
void record_sector_history(int32_t, int32_t, uint8_t, int, const uint8_t*, const uint8_t*) {}
void cd_bisect_cmd_log(const char*, uint8_t, const uint8_t*, int) {}
uint64_t cd_timing_begin_sector(int32_t) { return UINT64_MAX; }
void cd_timing_arm_irq(uint64_t) {}
void cd_timing_mark(uint64_t, uint8_t) {}
void cd_timing_set_pending(uint64_t) {}
uint64_t cd_timing_pending(void) { return UINT64_MAX; }
void cd_timing_arm_pending(void) {}
void cd_timing_note_exposed(void) {}
void cd_probe_note(int, uint32_t) {}
void cd_stream_start_note(void) {}
void cd_read_start_log(uint32_t) {}
void cdrom_diag_reset(void) {}

// ---- Read bursts ------------------------------------------------------------------------------------------------------
// Sectors delivered with gaps of at most this many host frames belong to one burst.
static constexpr uint32_t kBurstGapFrames = 30;
static CdromBurst s_bursts[128];
static uint32_t s_burst_count;

static uint64_t host_ms(void) {
    const uint64_t c = plat_perf_counter(), f = plat_perf_frequency();
    return c / f * 1000 + c % f * 1000 / f;
}

void cdrom_burst_note_sector(void) {
    const uint32_t frame = uint32_t(s_frame_count);
    const uint64_t tick = host_ms();
    CdromBurst* b = s_burst_count ? &s_bursts[(s_burst_count - 1) % 128] : nullptr;
    if (b && uint64_t(b->last_frame) + kBurstGapFrames >= frame) {
        b->sectors++;
    } else {
        b = &s_bursts[s_burst_count % 128];
        s_burst_count++;
        *b = CdromBurst{};
        b->first_frame = frame;
        b->first_tick_ms = tick;
        b->sectors = 1;
    }
    b->last_frame = frame;
    b->last_tick_ms = tick;
    const int warm = cdrom_warm_route_active();
    b->rate = uint32_t(warm ? cdrom_warm_route_rate() : g_instant_max_per_frame);
    b->divisor = uint32_t(warm ? 0 : g_disc_speed_divisor);
}

extern "C" uint32_t cdrom_get_bursts(CdromBurst* out, uint32_t max) {
    if (!out) return 0;
    uint32_t n = max < 128 ? max : 128;
    if (n > s_burst_count) n = s_burst_count;
    for (uint32_t i = 0; i < n; ++i) out[i] = s_bursts[(s_burst_count - 1 - i) % 128];
    return n;
}

extern "C" uint32_t cdrom_get_burst_total(void) { return s_burst_count; }
