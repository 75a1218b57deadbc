// The resampling audio ring between the emulation thread and the audio device thread: 16-bit frames pushed at the
// SPU's rate are pulled at the device's rate through a windowed-sinc polyphase filter, with a proportional-integral
// controller that trims the conversion ratio to hold the buffered amount at a target. It has no lock of its own:
// the caller serialises push and pull (the host audio path does it with the audio stream's lock).
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RabConfig {
    int32_t channels;            // 1 or 2
    double in_rate, out_rate;    // frames per second
    int32_t taps;                // filter length, even, at least 4
    int32_t phases;              // fractional positions of the filter bank, at least 16
    double target_ms;            // buffered input the controller aims at, and the priming level
    double max_ms;               // lower bound of the ring's size
    double kp, ki;               // proportional gain, integral gain per second
    double max_correction;       // limit of the ratio correction (0.005 = 0.5 %)
    double error_smoothing_ms;   // time constant of the error filter
    double slew_percent_per_s;   // largest change of the correction, percent per second
    double deadband_ms;          // fill error ignored around the target
} RabConfig;

typedef struct RabRing {
    RabConfig cfg;
    int32_t half;                // taps / 2
    float* filter;               // phases x taps coefficients, owned
    float* frames;               // capacity x channels input samples scaled to -1..1, owned
    int64_t capacity;            // frames the ring holds
    uint64_t write_pos;          // input frames ever written
    double read_pos;             // fractional input position of the next output frame
    double step;                 // input frames per output frame
    double err_smooth, correction, integral;
    double gain;                 // output gain 0..1 (the fade)
    int32_t primed;              // playing from the ring (1) or waiting for the target fill (0)
    float last[2];               // last output frame, held on underrun
    float xfade_from[2];         // frame crossfaded from after a resume
    int32_t xfade_left, xfade_len;
    uint64_t frames_in, frames_out, underruns, overruns;
    double fill_ms, last_correction;
} RabRing;

typedef struct RabStats {
    uint64_t frames_in, frames_out, underruns, overruns;
    double fill_ms, correction;
} RabStats;

// The default configuration: stereo, 48000 Hz both ways, 32 taps, 512 phases, 180 ms target, 280 ms ring, kp 0.02,
// ki 0, +/-0.5 % correction, 75 ms error smoothing, 0.75 %/s slew, 1 ms deadband.
void rab_config_defaults(RabConfig* cfg);
// Sets the ring up (allocating its filter bank and frame ring): 0 on success, else 1 ring or cfg missing, 2 channels
// not 1 or 2, 3 taps below 4 or odd, 4 phases below 16, 5 a rate not above 0, 6 / 7 the filter bank / frame ring
// could not be allocated (also 7 for a ring above 2^31 frames; nothing is left allocated then).
int rab_init(RabRing* ring, const RabConfig* cfg);
// Frees both buffers; the ring can be set up again.
void rab_free(RabRing* ring);
// Appends `count` interleaved 16-bit frames; the oldest input gives way when the ring is full (counted as overruns).
void rab_push(RabRing* ring, const int16_t* frames, uint32_t count);
// Produces `count` interleaved 16-bit frames into `out` and returns count; holds and fades the last frame when the
// input has run out. Allocates nothing.
uint32_t rab_pull(RabRing* ring, int16_t* out, uint32_t count);
// Buffered input in milliseconds.
double rab_fill_ms(const RabRing* ring);
// After the host stopped discarding audio: keeps playing (with a short crossfade into the next pushed frames) when
// buffered input remains, else waits for the target again; the controller restarts. Returns the reset step.
double rab_resume_after_sink(RabRing* ring);
void rab_get_stats(const RabRing* ring, RabStats* out);

#ifdef __cplusplus
}
#endif
