// The host audio path: start-up and shutdown of the device with its resampling ring, the device-pull feed, the pump
// that moves SPU output into the ring (or onto the legacy queue) with the fade-in, host volume and discard mode, the
// SPU output gate, and the path's statistics. The pump, start-up and shutdown run on the emulation thread; the feed
// on the audio thread, always under the device lock, which the pump takes around every use of s_drc.
//
// Sections: state - mode - feed - pump - gate and stats - start-up and shutdown
#include "cdrom_spu/audio_host.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/audio_trace.h"
#include "cdrom_spu/sdl_audio.h"
#include "cdrom_spu/spu.h"
#include "core/machine_state_calls.h"
#include "core/psx_devices.h"
#include "host/osd.h"

extern "C" {

int32_t s_audio_gate = 0;
int32_t sdl_audio_fadein_left = 0;
bool g_audio_cycle_resync = false;
bool g_audio_unmute_resync = false;
uint32_t sdl_audio_device = 0;
RabRing s_drc;
uint64_t g_legacy_underruns = 0, g_turbo_audio_sink_frames = 0, audio_stream_clears = 0, audio_bridge_inits = 0;
uint64_t audio_host_closes = 0;
int32_t g_audio_host_rate = 0;
}

namespace {

constexpr uint32_t kPumpFrames = 2048;
constexpr uint32_t kLegacyQueueLimit = 35281;  // about 200 ms of 44100 Hz stereo 16-bit audio
constexpr int32_t kFadeFrames = 1764;          // 40 ms

// Set before the device is resumed, cleared only after it is closed; the feed reads it on the audio thread.
std::atomic<bool> s_drc_ready{false};
int s_legacy = -1;
int16_t sdl_audio_buf[kPumpFrames][2];
bool s_had_audio;
uint64_t s_prev_underruns;

}  // namespace

extern "C" {

// ---- Mode ----------------------------------------------------------------------------------------------------------
bool audio_legacy_mode(void) {
    if (s_legacy < 0) {
        const char* e = std::getenv("TOVRIK_AUDIO_LEGACY");
        s_legacy = (e && *e && *e != '0') ? 1 : 0;
    }
    return s_legacy == 1;
}

void audio_legacy_mode_reset(void) { s_legacy = -1; }

// ---- Feed ----------------------------------------------------------------------------------------------------------
void sdl_drc_callback(void*, uint8_t* bytes, int n) {
    if (!s_drc_ready.load(std::memory_order_acquire)) {
        std::memset(bytes, 0, size_t(n));
        return;
    }
    int16_t* frames = reinterpret_cast<int16_t*>(bytes);
    const uint32_t count = uint32_t(n) / 4;
    rab_pull(&s_drc, frames, count);
    if (uint32_t(n) % 4) std::memset(bytes + count * 4, 0, uint32_t(n) % 4);
    audio_trace_pcm(2, frames, int32_t(count));
}

// ---- Pump ----------------------------------------------------------------------------------------------------------
void sdl_audio_pump(int discard) {
    const bool legacy = audio_legacy_mode();
    const bool device = sdl_audio_device != 0;
    bool allowed = false;
    uint32_t info = 0;
    if (!discard) {
        if (legacy && device) {
            const uint32_t q = psx_sdl_audio_queued_size(sdl_audio_device);
            if (q == 0 && s_had_audio) {
                g_legacy_underruns++;
                audio_trace_event(AUDIO_EVENT_UNDERRUN, 0, 0);
                allowed = true;
            } else {
                allowed = q < kLegacyQueueLimit;
                if (!allowed) audio_trace_event(AUDIO_EVENT_SKIP, int32_t(q), 0);
            }
            info = q;
        } else if (!legacy && device && s_drc_ready.load(std::memory_order_relaxed)) {
            psx_sdl_audio_lock(sdl_audio_device);
            const uint64_t u = s_drc.underruns;
            const double fill = rab_fill_ms(&s_drc);
            psx_sdl_audio_unlock(sdl_audio_device);
            if (g_audio_unmute_resync) {
                g_audio_unmute_resync = false;
                s_prev_underruns = u;
            } else if (u > s_prev_underruns) {
                audio_trace_event(AUDIO_EVENT_UNDERRUN, int32_t(u - s_prev_underruns), 1);
                s_prev_underruns = u;
            }
            allowed = true;
            info = uint32_t(fill);
        }
    }

    spu_catch_up();

    if (g_audio_cycle_resync) {
        spu_output_flush();
        g_audio_cycle_resync = false;
        if (legacy && device) {
            psx_sdl_audio_clear(sdl_audio_device);
            audio_stream_clears++;
        } else {
            g_audio_unmute_resync = true;
        }
        return;
    }

    uint32_t n = spu_output_available();
    if (n == 0) return;
    if (n > kPumpFrames) {
        // Only the newest frames are worth sending: the oldest were due long ago.
        spu_output_drop(n - kPumpFrames);
        if (discard) g_turbo_audio_sink_frames += n - kPumpFrames;
        n = kPumpFrames;
    }
    audio_trace_event(AUDIO_EVENT_RENDER, int32_t(n), info);
    uint32_t* packed = reinterpret_cast<uint32_t*>(sdl_audio_buf);
    n = spu_output_pop(packed, n);
    if (discard) {
        g_turbo_audio_sink_frames += n;
        audio_trace_event(AUDIO_EVENT_SINK_DROP, int32_t(n), 0);
        return;
    }
    if (!allowed || !device) return;

    // Each popped frame is left | right << 16, which on this little-endian host is the i16 pair [left, right].
    int16_t* s = &sdl_audio_buf[0][0];
    const int32_t f = sdl_audio_fadein_left;
    if (f > 0) {
        const uint32_t m = uint32_t(f) < n ? uint32_t(f) : n;
        for (uint32_t k = 0; k < m; k++) {
            const int32_t num = kFadeFrames - f + int32_t(k);  // gain (1764 - f + k) / 1764
            s[2 * k] = int16_t(int32_t(s[2 * k]) * num / kFadeFrames);
            s[2 * k + 1] = int16_t(int32_t(s[2 * k + 1]) * num / kFadeFrames);
        }
        sdl_audio_fadein_left = f - int32_t(m);
    }
    const int v = host_volume_get();
    if (v < 100) {
        const int32_t vol = v < 0 ? 0 : v;
        for (uint32_t i = 0; i < 2 * n; i++) s[i] = int16_t(int32_t(s[i]) * vol / 100);
    }
    if (!legacy) {
        psx_sdl_audio_lock(sdl_audio_device);
        rab_push(&s_drc, s, n);
        psx_sdl_audio_unlock(sdl_audio_device);
    } else {
        audio_trace_pcm(2, s, int32_t(n));
        psx_sdl_audio_queue(sdl_audio_device, s, n * 4);
        s_had_audio = true;
    }
}

void sdl_audio_pump_midframe(void) {
    if (s_audio_gate == 1) return;
    sdl_audio_pump(s_audio_gate == 2);
}

// ---- Gate and stats ------------------------------------------------------------------------------------------------
// Re-simulations whose sound must not reach the host: netplay rollback and the rollback self-check.
int spu_output_suppressed(uint64_t, uint64_t, uint64_t) {
    return psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || s_audio_gate == 1;
}

int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overruns,
                        double* correction, int* legacy, int32_t* rate) {
    const bool leg = audio_legacy_mode();
    if (legacy) *legacy = leg ? 1 : 0;
    if (rate) *rate = g_audio_host_rate;
    if (!leg && sdl_audio_device && s_drc_ready.load(std::memory_order_relaxed)) {
        psx_sdl_audio_lock(sdl_audio_device);
        const double fill = rab_fill_ms(&s_drc);
        const uint64_t u = s_drc.underruns, o = s_drc.overruns;
        const double c = s_drc.last_correction, t = s_drc.cfg.target_ms;
        psx_sdl_audio_unlock(sdl_audio_device);
        if (fill_ms) *fill_ms = fill;
        if (target_ms) *target_ms = t;
        if (underruns) *underruns = u;
        if (overruns) *overruns = o;
        if (correction) *correction = c;
        return 1;
    }
    const uint32_t q = sdl_audio_device ? psx_sdl_audio_queued_size(sdl_audio_device) : 0;
    if (fill_ms) *fill_ms = double(q) / 176400.0 * 1000.0;
    if (target_ms) *target_ms = 0;
    if (underruns) *underruns = g_legacy_underruns;
    if (overruns) *overruns = 0;
    if (correction) *correction = 0;
    return sdl_audio_device ? 1 : 0;
}

// ---- Start-up and shutdown -----------------------------------------------------------------------------------------
int psx_audio_start(int32_t buffer_ms) {
    audio_trace_init();
    s_had_audio = false;
    s_prev_underruns = 0;
    const bool legacy = audio_legacy_mode();
    PsxAudioOpenSpec spec{};
    spec.rate = 44100;
    spec.format = PSX_AUDIO_S16LE;
    spec.channels = 2;
    spec.device_frames = 1024;
    spec.use_callback = legacy ? 0 : 1;
    spec.feed = legacy ? nullptr : sdl_drc_callback;
    PsxAudioObtainedSpec obtained{};
    sdl_audio_device = psx_sdl_audio_init() ? psx_sdl_audio_open(&spec, &obtained) : 0;
    if (!sdl_audio_device) {
        std::fprintf(stderr, "tovrik: no sound device could be opened (%s); the game runs silent\n",
                     psx_sdl_audio_error());
    } else {
        if (!legacy) {
            RabConfig cfg;
            rab_config_defaults(&cfg);
            cfg.channels = 2;
            cfg.in_rate = 44100;
            cfg.out_rate = obtained.rate;
            cfg.taps = 32;
            cfg.phases = 512;
            cfg.target_ms = buffer_ms;
            cfg.max_ms = 280;
            if (rab_init(&s_drc, &cfg) == 0) {
                s_drc_ready.store(true, std::memory_order_release);
                audio_bridge_inits++;
            }
        }
        g_audio_host_rate = obtained.rate;
        audio_trace_set_tap_rate(2, obtained.rate);
        psx_sdl_audio_resume(sdl_audio_device);
    }
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    if (s_audio_gate != 1) sdl_audio_pump(s_audio_gate == 2);
    return sdl_audio_device ? 1 : 0;
}

void psx_audio_shutdown(void) {
    if (sdl_audio_device) {
        psx_sdl_audio_clear(sdl_audio_device);
        psx_sdl_audio_close(sdl_audio_device);
        audio_host_closes++;
    }
    sdl_audio_device = 0;
    s_drc_ready.store(false, std::memory_order_release);
    rab_free(&s_drc);
    psx_sdl_audio_quit();
}

}  // extern "C"
