// The host audio path: SPU output carried to the host's sound device. In device-pull mode the device callback
// pulls from the resampling ring s_drc and the emulation thread's pump moves SPU output into it (once per vblank and
// at the guest core's mid-frame points); in legacy mode (TOVRIK_AUDIO_LEGACY) the pump queues the frames on the
// device. The pump also applies the fade-in after a mute, the host volume and the discard ("sink") mode. Emulation
// thread, except sdl_drc_callback (audio thread); they meet only under psx_sdl_audio_lock.
#pragma once
#include <stdbool.h>
#include <stdint.h>

#include "cdrom_spu/audio_ring.h"

#ifdef __cplusplus
extern "C" {
#endif

// Written by the host front end's frame: 0 normal, 1 muted (the SPU's output gate keeps frames out, the mid-frame
// pump does nothing), 2 discard (pumps throw the SPU output away, counted in g_turbo_audio_sink_frames).
extern int32_t s_audio_gate;
// Frames left of the fade-in the host front end arms (1764, 40 ms) when audio unmutes; the pump counts it down.
extern int32_t sdl_audio_fadein_left;
// Set by the host front end after a state load, a rewind, a menu or the pause loop: the next pump throws away the
// queued SPU output.
extern bool g_audio_cycle_resync;
// The next device-pull pump re-bases its underrun count instead of reporting the difference.
extern bool g_audio_unmute_resync;
// The open device, 0 while none is.
extern uint32_t sdl_audio_device;
// The device-pull ring. Touch it only under psx_sdl_audio_lock (the host front end calls rab_resume_after_sink on it
// when discard mode ends).
extern RabRing s_drc;
extern uint64_t g_legacy_underruns, g_turbo_audio_sink_frames, audio_stream_clears, audio_bridge_inits;
// Audio devices closed (psx_audio_shutdown), for the front end's audio-buffer report.
extern uint64_t audio_host_closes;
extern int32_t g_audio_host_rate;

// Start-up, after the devices: opens the default device at 44100 Hz, signed 16-bit stereo (the audio library
// converts), sets up s_drc with `buffer_ms` of target fill unless in legacy mode, installs the mid-frame pump with
// the guest core and the output gate with the SPU, and pumps once. Returns 1 with a device, 0 when the program runs
// without sound (the pump then still empties the SPU's output ring).
int psx_audio_start(int32_t buffer_ms);
// Shutdown: clears and closes the device, then frees s_drc.
void psx_audio_shutdown(void);

// TOVRIK_AUDIO_LEGACY set, non-empty and not beginning with "0"; read once.
bool audio_legacy_mode(void);
// Forgets the cached decision (read again on next use; for tests).
void audio_legacy_mode_reset(void);
// The device-pull feed function: pulls bytes / 4 frames from s_drc (silence while it is not set up).
void sdl_drc_callback(void* user, uint8_t* bytes, int n);
// Moves the SPU's output towards the device (discard: throws it away, counted).
void sdl_audio_pump(int discard);
// The guest core's mid-frame pump: nothing while muted, a discarding pump in discard mode, else a pump.
void sdl_audio_pump_midframe(void);
// The SPU output gate: non-zero (keep the frames out) while a netplay or self-check re-simulation runs or muted.
int spu_output_suppressed(uint64_t elapsed_cycles, uint64_t frames, uint64_t clock_before);
// The device path's state: 1 with s_drc in use (its fill, target, counts and correction), else the legacy figures
// (queued audio in ms, g_legacy_underruns) and 1 only while a device is open.
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overruns,
                        double* correction, int* legacy, int32_t* rate);

#ifdef __cplusplus
}
#endif
