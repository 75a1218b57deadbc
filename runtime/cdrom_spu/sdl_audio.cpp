// The audio library layer (SDL2) behind psx_sdl_audio_: one playback device, its callback feeding the device buffer
// through our feed function in chunks, its lock, pause and queue. Open and close on the emulation thread; the
// callback on the library's audio thread.
#include "cdrom_spu/sdl_audio.h"

#include <SDL.h>

#include <atomic>
#include <cstring>

#include "platform/plat_dynlib.h"

extern "C" const int32_t PSX_AUDIO_S16LE = AUDIO_S16LSB;

namespace {

SDL_AudioDeviceID s_device;
std::atomic<PsxAudioFeedFn> s_audio_callback{nullptr};
std::atomic<void*> s_audio_userdata{nullptr};

// Fills the library's buffer through the feed function, 16384 bytes at a time; silence once the feed is gone.
void feed_device(void*, Uint8* stream, int len) {
    int done = 0;
    while (done < len) {
        const int chunk = len - done < 16384 ? len - done : 16384;
        PsxAudioFeedFn fn = s_audio_callback.load(std::memory_order_acquire);
        if (!fn) break;
        fn(s_audio_userdata.load(std::memory_order_acquire), stream + done, chunk);
        done += chunk;
    }
    if (done < len) std::memset(stream + done, 0, size_t(len - done));
}

}  // namespace

extern "C" {

}  // extern "C"

namespace {
// The system's ALSA library prints every failed probe of a missing sound card on standard error (a dozen lines);
// the program says once that it runs silent instead. Its error hook is set through the library SDL loads, when
// there is one.
void quiet_alsa_line(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* lib = plat_dynlib_open("libasound.so.2", nullptr);
    if (!lib) return;
    using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
    if (auto set = reinterpret_cast<SetHandler>(plat_dynlib_symbol(lib, "snd_lib_error_set_handler", nullptr)))
        set(quiet_alsa_line);  // the library stays loaded: its hook must outlive every later probe
}
}  // namespace

extern "C" {

int psx_sdl_audio_init(void) {
    quiet_alsa();
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}
void psx_sdl_audio_quit(void) { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
const char* psx_sdl_audio_error(void) {
    const char* e = SDL_GetError();
    return e && *e ? e : "no reason given";
}

uint32_t psx_sdl_audio_open(const PsxAudioOpenSpec* spec, PsxAudioObtainedSpec* obtained) {
    if (!spec || s_device) return 0;
    const bool pull = spec->use_callback && spec->feed;
    s_audio_userdata.store(spec->user, std::memory_order_release);
    s_audio_callback.store(pull ? spec->feed : nullptr, std::memory_order_release);
    SDL_AudioSpec want{}, have{};
    want.freq = spec->rate;
    want.format = SDL_AudioFormat(spec->format);
    want.channels = spec->channels;
    want.samples = spec->device_frames;
    want.callback = pull ? feed_device : nullptr;
    // No allowed changes: the device runs at the requested rate and format and the library converts.
    s_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!s_device) {
        s_audio_callback.store(nullptr, std::memory_order_release);
        s_audio_userdata.store(nullptr, std::memory_order_release);
        return 0;
    }
    if (obtained) {
        obtained->rate = spec->rate;
        obtained->format = spec->format;
        obtained->channels = spec->channels;
        obtained->device_frames = spec->device_frames;
    }
    return s_device;
}

int psx_sdl_audio_resume(uint32_t) {
    if (!s_device) return -1;
    SDL_PauseAudioDevice(s_device, 0);
    return 0;
}

void psx_sdl_audio_set_paused(uint32_t, int paused) {
    if (s_device) SDL_PauseAudioDevice(s_device, paused ? 1 : 0);
}

void psx_sdl_audio_close(uint32_t) {
    if (s_device) SDL_CloseAudioDevice(s_device);  // returns once the callback has stopped
    s_device = 0;
    s_audio_callback.store(nullptr, std::memory_order_release);
    s_audio_userdata.store(nullptr, std::memory_order_release);
}

void psx_sdl_audio_clear(uint32_t) {
    if (s_device) SDL_ClearQueuedAudio(s_device);
}

uint32_t psx_sdl_audio_queued_size(uint32_t) { return s_device ? SDL_GetQueuedAudioSize(s_device) : 0; }

int psx_sdl_audio_queue(uint32_t, const void* data, uint32_t bytes) {
    if (!s_device) return -1;
    return SDL_QueueAudio(s_device, data, bytes) == 0 ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t) {
    if (s_device) SDL_LockAudioDevice(s_device);
}

void psx_sdl_audio_unlock(uint32_t) {
    if (s_device) SDL_UnlockAudioDevice(s_device);
}

}  // extern "C"
