// Our thin layer over the audio library (SDL2): one output device on the default playback device, fed either by a
// callback on the audio library's thread (device-pull mode) or by queued data (legacy mode). The only code that
// includes SDL for audio. Open, close and the queue run on the emulation thread; the feed function runs on the audio
// thread while the library holds the device lock, which psx_sdl_audio_lock takes too.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Fills `bytes` bytes of device audio at `out` (interleaved frames in the opened format).
typedef void (*PsxAudioFeedFn)(void* user, uint8_t* out, int bytes);

typedef struct PsxAudioOpenSpec {
    int32_t rate;
    int32_t format;          // the audio library's sample format code (PSX_AUDIO_S16LE)
    uint8_t channels;
    uint16_t device_frames;  // echoed back; the library picks its own device buffer
    int32_t use_callback;
    PsxAudioFeedFn feed;     // with use_callback: the device is fed by it; else data is queued
    void* user;
} PsxAudioOpenSpec;

typedef struct PsxAudioObtainedSpec {
    int32_t rate;
    int32_t format;
    uint8_t channels;
    uint16_t device_frames;
} PsxAudioObtainedSpec;

// Signed 16-bit little-endian samples.
extern const int32_t PSX_AUDIO_S16LE;

// Starts and stops the audio library's audio part: 1 when it is available.
int psx_sdl_audio_init(void);
// Why the last audio call failed, as the library says it (never null).
const char* psx_sdl_audio_error(void);
void psx_sdl_audio_quit(void);
// Opens the one device: its id, or 0 when `spec` is null, a device is already open or the library refuses (the
// stored feed is forgotten then). The device starts paused. `obtained` receives the requested rate, format and
// channels (the library converts to the hardware's own) and the spec's device frames.
uint32_t psx_sdl_audio_open(const PsxAudioOpenSpec* spec, PsxAudioObtainedSpec* obtained);
// The calls below act on the one open device; their device argument is not used.
int psx_sdl_audio_resume(uint32_t device);  // 0, or -1 without a device
void psx_sdl_audio_set_paused(uint32_t device, int paused);
void psx_sdl_audio_close(uint32_t device);  // also forgets the feed
void psx_sdl_audio_clear(uint32_t device);  // drops queued data
uint32_t psx_sdl_audio_queued_size(uint32_t device);
int psx_sdl_audio_queue(uint32_t device, const void* data, uint32_t bytes);  // 0 or -1
// The device lock, which the library also holds while the feed runs.
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);

#ifdef __cplusplus
}
#endif
