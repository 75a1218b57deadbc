// The audio trace: four taps counting what passes points of the audio road (0 SPU output, 1 CD audio input, 2 host
// output, 3 the voices' dry sum) and a ring of audio events recorded by the SPU, the CD-ROM, the DMA controller, the
// host audio pump and the host front end. Read by the debug server and the host front end's reports; nothing here
// changes the sound. Emulation thread, except tap 2, which the audio device thread counts in device-pull mode.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    AUDIO_EVENT_REG = 1,        // SPU register write: address, value
    AUDIO_EVENT_RENDER = 2,     // host pump took frames: frames, queued bytes (legacy) or ring fill in ms
    AUDIO_EVENT_SKIP = 3,       // host pump, legacy queue too full: bytes queued, 0
    AUDIO_EVENT_UNDERRUN = 4,   // host pump: legacy 0, 0; ring: new underruns, 1
    AUDIO_EVENT_MUTE = 5,       // host front end
    AUDIO_EVENT_UNMUTE = 6,     // host front end (the fade-in length when it arms one)
    AUDIO_EVENT_CD_PUSH = 7,    // CD audio push: low 32 bits of the guest cycle, CD ring frames after it
    AUDIO_EVENT_DMA = 8,        // DMA controller, after a transfer to the SPU
    AUDIO_EVENT_XA_ZERO = 9,    // CD-ROM XA decoder
    AUDIO_EVENT_SINK_DROP = 10, // host pump in discard mode: frames discarded, 0
};

typedef struct AudioTraceEvent {
    uint64_t seq;
    uint64_t tap0_samples;  // tap 0's frame count when recorded
    uint32_t frame;         // the last frame number given to audio_trace_note_frame
    uint16_t kind, zero;
    int32_t value;
    uint32_t detail;
} AudioTraceEvent;

typedef struct AudioTraceStats {
    uint64_t samples[4], nonsilent[4], loud[4];
    int32_t peak[4];
    uint64_t pump_calls, pump_skips, underruns;
    uint32_t queue_hiwater, queue_lowater;  // low-water 0 while never set
    uint64_t mute_events, unmute_events, events;
} AudioTraceStats;

// Zeroes the taps' counters and peaks, the event count, the noted frame and the pump counters; the low-water mark
// becomes "never set". Tap rates and the event records stay. Called once before the audio device opens.
void audio_trace_init(void);
// The sample rate reported for a tap (44100 unless set; tap 2 is the host device's). Ignored for tap > 3 or rate 0.
void audio_trace_set_tap_rate(uint32_t tap, int32_t rate);
int32_t audio_trace_tap_rate(uint32_t tap);
// The host front end's frame number, stamped into later events.
void audio_trace_note_frame(uint32_t frame);
// Counts `count` interleaved stereo frames at `tap`: frames, non-silent frames (magnitude above 0), loud frames
// (above 256) and the peak magnitude (-0x8000 counts as 0x8000). Ignored for null frames, tap > 3 or count <= 0.
void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count);
// Records one event (kinds above) and keeps the pump, skip, underrun, mute and unmute counts and the RENDER
// high- and low-water marks.
void audio_trace_event(uint32_t kind, int32_t value, uint32_t detail);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(uint32_t tap);
uint64_t audio_trace_events_total(void);
// Copies the newest min(n, recorded, 524288) events into `out`, oldest first; returns the count (0 for null or 0).
uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t n);
// No sample data is kept, so there is no WAV dump: always -1.
int audio_trace_dump_wav(const char* path, uint32_t tap, uint32_t frames);

#ifdef __cplusplus
}
#endif
