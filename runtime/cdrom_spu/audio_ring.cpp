// The resampling audio ring (rab_): filter bank, push with overrun and crossfade, pull with the fill controller,
// underrun hold and fades, and the resume after the host's discard mode. Push runs on the emulation thread and pull
// on the audio device thread, never at once (the caller's lock); neither allocates.
#include "cdrom_spu/audio_ring.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr double kPi = 3.14159265358979323846;

double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Fills one row of taps per fractional position. Tap j of phase p sits j - half + 1 - p / phases
// input frames from the output point, so a row reaches from half - 1 frames behind the base frame
// to half ahead of it. rab_pull relies on this layout.
void build_filter(RabRing* r) {
    const int taps = r->cfg.taps, phases = r->cfg.phases, half = r->half;
    // Cutoff as a fraction of the input's Nyquist frequency. It drops when the output rate is
    // lower, to hold down aliasing: 48000 to 44100 Hz gives 0.92 * 44100 / 48000 = 0.845.
    const double fc = r->cfg.out_rate < r->cfg.in_rate ? 0.92 * r->cfg.out_rate / r->cfg.in_rate : 0.92;
    for (int p = 0; p < phases; p++) {
        float* row = r->filter + size_t(p) * size_t(taps);
        double sum = 0;
        for (int j = 0; j < taps; j++) {
            const double x = j - half + 1 - double(p) / phases;
            const double u = x / half;
            // Blackman window, 1 at the centre and 0 from `half` frames outwards.
            const double w = std::fabs(u) < 1 ? 0.42 - 0.5 * std::cos(kPi * (u + 1)) + 0.08 * std::cos(2 * kPi * (u + 1)) : 0;
            const double a = kPi * x * fc;
            const double sinc = std::fabs(x * fc) < 1e-9 ? 1 : std::sin(a) / a;
            const double c = w * sinc * fc;
            row[j] = float(c);
            sum += c;
        }
        // Every phase passes DC at exactly unit gain.
        if (sum > 1e-12)
            for (int j = 0; j < taps; j++) row[j] = float(row[j] / sum);
    }
}

}  // namespace

extern "C" {

void rab_config_defaults(RabConfig* cfg) {
    if (!cfg) return;
    cfg->channels = 2;
    cfg->in_rate = 48000;
    cfg->out_rate = 48000;
    cfg->taps = 32;
    cfg->phases = 512;
    cfg->target_ms = 180;
    cfg->max_ms = 280;
    // With this gain the 0.5 % limit is reached at a smoothed error of 25 %, a fill of 135 or 225
    // ms around the 180 ms target.
    cfg->kp = 0.02;
    cfg->ki = 0;
    cfg->max_correction = 0.005;
    cfg->error_smoothing_ms = 75;
    cfg->slew_percent_per_s = 0.75;
    cfg->deadband_ms = 1.0;
}

// Earlier contents of the ring are not looked at, so one already set up must go through rab_free
// first or its buffers leak. On every error return the ring is left untouched.
int rab_init(RabRing* ring, const RabConfig* cfg) {
    if (!ring || !cfg) return 1;
    if (cfg->channels != 1 && cfg->channels != 2) return 2;
    if (cfg->taps < 4 || (cfg->taps & 1)) return 3;
    if (cfg->phases < 16) return 4;
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!(cfg->in_rate > 0) || !(cfg->out_rate > 0)) return 5;
    // At least 40 ms of room above the target, so the priming level fits in the ring. The defaults
    // give 280 ms, or 13440 + 32 + 2 = 13474 frames.
    const double ms = cfg->target_ms + 40 > cfg->max_ms ? cfg->target_ms + 40 : cfg->max_ms;
    const double ring_frames = ms * cfg->in_rate / 1000;
    // A ring of more than 2^31 frames (hours of audio) is a setting gone wrong, refused like a failed allocation.
    if (!(ring_frames < 2147483648.0)) return 7;
    const int64_t capacity = int64_t(ring_frames) + cfg->taps + 2;
    float* filter = static_cast<float*>(std::calloc(size_t(cfg->phases) * size_t(cfg->taps), sizeof(float)));
    if (!filter) return 6;
    float* frames = static_cast<float*>(std::calloc(size_t(capacity) * size_t(cfg->channels), sizeof(float)));
    if (!frames) {
        std::free(filter);
        return 7;
    }
    std::memset(ring, 0, sizeof *ring);
    ring->cfg = *cfg;
    ring->half = cfg->taps / 2;
    ring->filter = filter;
    ring->frames = frames;
    ring->capacity = capacity;
    build_filter(ring);
    ring->write_pos = 0;
    // The first filter window then starts at input frame 0 (position 15 with 32 taps), and
    // rab_pull never computes a negative frame index.
    ring->read_pos = ring->half - 1;
    ring->step = cfg->in_rate / cfg->out_rate;
    ring->gain = 0;
    ring->primed = 0;
    return 0;
}

// With `frames` null, push and pull return at once, pull leaving its output buffer unwritten.
void rab_free(RabRing* ring) {
    if (!ring) return;
    std::free(ring->filter);
    std::free(ring->frames);
    ring->filter = nullptr;
    ring->frames = nullptr;
}

void rab_push(RabRing* r, const int16_t* in, uint32_t count) {
    if (!r || !r->frames || !in) return;
    const int ch = r->cfg.channels;
    for (uint32_t f = 0; f < count; f++) {
        // When full, the read position gives way by one frame for each frame written, and each
        // step counts as one overrun.
        if (double(r->write_pos) - r->read_pos >= double(r->capacity - 1)) {
            r->read_pos += 1;
            r->overruns++;
        }
        float* dst = r->frames + size_t(r->write_pos % uint64_t(r->capacity)) * size_t(ch);
        for (int c = 0; c < ch; c++) {
            float v = float(in[size_t(f) * size_t(ch) + size_t(c)]) / 32768.0f;
            if (r->xfade_left > 0) {
                const float from = r->xfade_from[c];
                // The weight starts at 0, so the first frame equals xfade_from, and rises by 1 /
                // xfade_len per frame.
                v = from + (v - from) * (1.0f - float(r->xfade_left) / float(r->xfade_len));
            }
            dst[c] = v;
        }
        // Counted down per frame, outside the channel loop, so both channels get the same weight.
        if (r->xfade_left > 0) r->xfade_left--;
        r->write_pos++;
    }
    r->frames_in += count;
}

uint32_t rab_pull(RabRing* r, int16_t* out, uint32_t count) {
    if (!r || !r->frames || !out) return 0;
    const RabConfig& c = r->cfg;
    const int ch = c.channels;

    // The control step, once per call.
    const double dt = clampd(count * 1000.0 / c.out_rate, 0.1, 100);
    const double fill = rab_fill_ms(r);
    r->fill_ms = fill;
    if (!r->primed && fill >= c.target_ms) r->primed = 1;
    // Relative error: a fill of 198 ms against a target of 180 gives 0.1. Positive means too much
    // is buffered.
    const double err =
        (fill > c.target_ms - c.deadband_ms && fill < c.target_ms + c.deadband_ms) ? 0 : (fill - c.target_ms) / c.target_ms;
    r->err_smooth += (err - r->err_smooth) * dt / (c.error_smoothing_ms + dt);
    const double m = c.max_correction;
    const double u = c.kp * r->err_smooth + r->integral;
    // The integral stops growing while the output is beyond its limit, unless the error pulls it
    // back, so it cannot wind up.
    if ((u >= -m && u <= m) || (u > m && r->err_smooth < 0) || (u < -m && r->err_smooth > 0))
        r->integral = clampd(r->integral + r->err_smooth * c.ki * dt / 1000, -m, m);
    // The slew limit keeps pitch changes gradual: a 480-frame pull at 48000 Hz (10 ms) may move
    // the correction by at most 0.000075.
    const double goal = clampd(u, -m, m), slew = c.slew_percent_per_s / 100 * dt / 1000;
    r->correction += clampd(goal - r->correction, -slew, slew);
    // A positive correction consumes more input per output frame and so drains an overfull ring.
    r->step = (1 + r->correction) * c.in_rate / c.out_rate;
    r->last_correction = r->correction;

    const double inc = 1.0 / (c.out_rate * 0.003);  // a 3 ms fade
    for (uint32_t f = 0; f < count; f++) {
        float v[2] = {0, 0};
        const double fi = std::floor(r->read_pos);
        const int64_t i = int64_t(fi);
        // The newest tap reads frame i + half, which must already have been written.
        if (r->primed && i + r->half < int64_t(r->write_pos)) {
            int phase = int(c.phases * (r->read_pos - fi));
            // Rounding in the product could otherwise reach `phases`, one row past the bank.
            if (phase > c.phases - 1) phase = c.phases - 1;
            const float* k = r->filter + size_t(phase) * size_t(c.taps);
            const int64_t first = (i - r->half + 1) % r->capacity;
            for (int ci = 0; ci < ch; ci++) {
                float acc = 0;
                if (first + c.taps <= r->capacity) {  // the window does not wrap: no index arithmetic per tap
                    const float* src = r->frames + size_t(first) * size_t(ch) + size_t(ci);
                    for (int t = 0; t < c.taps; t++) acc += k[t] * src[size_t(t) * size_t(ch)];
                } else {
                    for (int t = 0; t < c.taps; t++)
                        acc += k[t] * r->frames[size_t((first + t) % r->capacity) * size_t(ch) + size_t(ci)];
                }
                v[ci] = acc;
                r->last[ci] = acc;
            }
            r->read_pos += r->step;
            r->gain = r->gain + inc > 1 ? 1 : r->gain + inc;
        } else {
            // The read position stays put here. Clearing `primed` counts one underrun per dry
            // spell, and since priming is tested only at the start of a call, the rest of this
            // call holds and fades too.
            for (int ci = 0; ci < ch; ci++) v[ci] = r->last[ci];
            if (r->primed) {  // the data ran out
                r->underruns++;
                r->primed = 0;
            }
            r->gain = r->gain - inc < 0 ? 0 : r->gain - inc;
        }
        for (int ci = 0; ci < ch; ci++) {
            // Filter overshoot can exceed full scale, so the value is limited before the narrowing
            // to 16 bits.
            const double s = clampd(double(v[ci]) * r->gain * 32768.0, -32768, 32767);
            out[size_t(f) * size_t(ch) + size_t(ci)] = int16_t(std::nearbyint(s));
        }
    }
    r->frames_out += count;
    return count;
}

// Includes the frames the filter needs ahead of the read position, so playback runs dry slightly
// above 0 ms (about 0.33 ms with 32 taps at 48000 Hz). Right after set-up the read position is
// ahead of the write position, which reads as 0.
double rab_fill_ms(const RabRing* r) {
    if (!r) return 0;
    const double buffered = double(r->write_pos) - r->read_pos;
    return (buffered > 0 ? buffered : 0) * 1000 / r->cfg.in_rate;
}

double rab_resume_after_sink(RabRing* r) {
    if (!r) return 0;
    const double fi = std::floor(r->read_pos);
    // The same test rab_pull makes before producing a frame; it also guarantees that write_pos - 1
    // below is a written frame.
    if (r->primed && int64_t(fi) + r->half < int64_t(r->write_pos)) {
        // Keep playing what is buffered; the next pushed frames join it through a short crossfade.
        int len = int(r->cfg.in_rate * 0.003);
        if (len < 1) len = 1;
        const float* lastw = r->frames + size_t((r->write_pos - 1) % uint64_t(r->capacity)) * size_t(r->cfg.channels);
        for (int c = 0; c < r->cfg.channels; c++) r->xfade_from[c] = lastw[c];
        r->xfade_left = r->xfade_len = len;
    } else {
        // Already unprimed, the next pull fades out the held frame without counting an underrun.
        r->primed = 0;
        r->xfade_left = 0;
    }
    r->err_smooth = r->correction = r->integral = 0;
    r->step = r->cfg.in_rate / r->cfg.out_rate;
    return r->step;
}

// Fill and correction are those of the latest pull, not recomputed here.
void rab_get_stats(const RabRing* r, RabStats* out) {
    if (!r || !out) return;
    out->frames_in = r->frames_in;
    out->frames_out = r->frames_out;
    out->underruns = r->underruns;
    out->overruns = r->overruns;
    out->fill_ms = r->fill_ms;
    out->correction = r->last_correction;
}

}  // extern "C"
