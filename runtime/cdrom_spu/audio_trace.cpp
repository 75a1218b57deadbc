// The audio trace: the four taps and the 524288-record ring of audio events with its counters. Written by the SPU
// mixer and CD input, the CD-ROM, the DMA controller, the host pump and the host front end on the emulation thread;
// tap 2 is also counted by the audio device callback. The taps are relaxed atomics (statistics: a reader may see a
// pass half counted, never a torn value); the event ring belongs to the emulation thread.
#include "cdrom_spu/audio_trace.h"

#include <atomic>
#include <cstring>


namespace {

constexpr uint32_t kEventSlots = 524288;

struct Tap {
    std::atomic<uint64_t> samples{0}, nonsilent{0}, loud{0};
    std::atomic<int32_t> peak{0};
};

Tap s_taps[4];
int32_t s_tap_rate[4] = {44100, 44100, 44100, 44100};
AudioTraceEvent s_events[kEventSlots];
uint64_t s_event_head;
uint32_t s_noted_frame;
uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mute_events, s_unmute_events;
uint32_t s_queue_hiwater, s_queue_lowater = 0xFFFFFFFFu;

// Each tap has one writer at a time, so a load and a store are enough.
void add(std::atomic<uint64_t>& a, uint64_t n) { a.store(a.load(std::memory_order_relaxed) + n, std::memory_order_relaxed); }

}  // namespace

extern "C" {

void audio_trace_init(void) {
    for (Tap& t : s_taps) {
        t.samples.store(0, std::memory_order_relaxed);
        t.nonsilent.store(0, std::memory_order_relaxed);
        t.loud.store(0, std::memory_order_relaxed);
        t.peak.store(0, std::memory_order_relaxed);
    }
    s_event_head = 0;
    s_noted_frame = 0;
    s_pump_calls = s_pump_skips = s_underruns = s_mute_events = s_unmute_events = 0;
    s_queue_hiwater = 0;
    s_queue_lowater = 0xFFFFFFFFu;
}

void audio_trace_set_tap_rate(uint32_t tap, int32_t rate) {
    if (tap > 3 || rate == 0) return;
    s_tap_rate[tap] = rate;
}

int32_t audio_trace_tap_rate(uint32_t tap) { return tap > 3 ? 44100 : s_tap_rate[tap]; }

void audio_trace_note_frame(uint32_t frame) { s_noted_frame = frame; }

void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count) {
    if (!frames || tap > 3 || count <= 0) return;
    uint64_t nonsilent = 0, loud = 0;
    int32_t peak = 0;
    for (int32_t i = 0; i < count; i++) {
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        const int32_t ml = l < 0 ? -l : l, mr = r < 0 ? -r : r;
        const int32_t m = ml > mr ? ml : mr;
        nonsilent += m > 0;
        loud += m > 256;
        if (m > peak) peak = m;
    }
    Tap& t = s_taps[tap];
    add(t.samples, uint64_t(count));
    add(t.nonsilent, nonsilent);
    add(t.loud, loud);
    if (peak > t.peak.load(std::memory_order_relaxed)) t.peak.store(peak, std::memory_order_relaxed);
}

void audio_trace_event(uint32_t kind, int32_t value, uint32_t detail) {
    AudioTraceEvent& e = s_events[s_event_head & (kEventSlots - 1)];
    e.seq = s_event_head;
    e.tap0_samples = s_taps[0].samples.load(std::memory_order_relaxed);
    e.frame = s_noted_frame;
    e.kind = uint16_t(kind);
    e.zero = 0;
    e.value = value;
    e.detail = detail;
    s_event_head++;
    switch (kind) {
    case AUDIO_EVENT_RENDER:
        s_pump_calls++;
        if (detail > s_queue_hiwater) s_queue_hiwater = detail;
        if (detail < s_queue_lowater) s_queue_lowater = detail;
        break;
    case AUDIO_EVENT_SKIP: s_pump_skips++; break;
    case AUDIO_EVENT_UNDERRUN: s_underruns++; break;
    case AUDIO_EVENT_MUTE: s_mute_events++; break;
    case AUDIO_EVENT_UNMUTE: s_unmute_events++; break;
    default: break;
    }
}

void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    for (int i = 0; i < 4; i++) {
        out->samples[i] = s_taps[i].samples.load(std::memory_order_relaxed);
        out->nonsilent[i] = s_taps[i].nonsilent.load(std::memory_order_relaxed);
        out->loud[i] = s_taps[i].loud.load(std::memory_order_relaxed);
        out->peak[i] = s_taps[i].peak.load(std::memory_order_relaxed);
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_hiwater = s_queue_hiwater;
    out->queue_lowater = s_queue_lowater == 0xFFFFFFFFu ? 0 : s_queue_lowater;
    out->mute_events = s_mute_events;
    out->unmute_events = s_unmute_events;
    out->events = s_event_head;
}

uint64_t audio_trace_tap_total(uint32_t tap) {
    return tap > 3 ? 0 : s_taps[tap].samples.load(std::memory_order_relaxed);
}

uint64_t audio_trace_events_total(void) { return s_event_head; }

uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t n) {
    if (!out || n == 0) return 0;
    uint64_t k = n;
    if (k > s_event_head) k = s_event_head;
    if (k > kEventSlots) k = kEventSlots;
    const uint64_t first = s_event_head - k;
    for (uint64_t j = 0; j < k; j++) out[j] = s_events[(first + j) & (kEventSlots - 1)];
    return uint32_t(k);
}

int audio_trace_dump_wav(const char*, uint32_t, uint32_t) { return -1; }

}  // extern "C"
