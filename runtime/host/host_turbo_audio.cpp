// Turbo loads, the automatic FMV skip and the audio gate: three per-vblank decisions of the host frame that change
// how fast the guest runs against the wall clock and what the player hears. Turbo loads run disc loads faster than
// real time and show only a few frames; the FMV skip tells the title its movie has ended (or holds Start); the gate
// sinks, mutes, fades and resumes the host audio around those states and fast-forward. Main (guest) thread; the
// resampling ring is touched only under the audio stream lock.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "cdrom_spu/audio_host.h"
#include "cdrom_spu/audio_trace.h"
#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "cdrom_spu/sdl_audio.h"
#include "cdrom_spu/spu.h"
#include "core/bios_hle.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "host/host_frame.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "host/osd.h"
#include "host/video_telemetry.h"
#include "input/sio.h"
#include "mods/psx_host_enh.h"
#include "platform/plat_time.h"
#include "present/blend.h"
#include "state/lobby.h"
#include "state/selfcheck.h"

int32_t load_run = 0, release_run = 0;
uint32_t s_fmv_skip_last_mdec = 0;
int32_t s_fmv_skip_hold = 0;

namespace {

// 40 ms of stereo frames at 44100 Hz: the length of every fade.
constexpr int32_t kFadeFrames = 1764;
// The longest loading run counted.
constexpr int32_t kLoadRunMax = 0x100000;

struct TransitionTriple {
  bool valid = false, read = false, loading = false, turbo = false;
} s_last_triple;

// The audio gate between vblanks.
bool s_muted = false;
int32_t s_hangover = 0;
bool s_sink_was_active = false;
struct CatchUpSink {
  uint64_t underruns = 0;
  bool active = false;
} s_catchup;
bool s_turbo_sink_was = false;

bool resimulating() { return psx_netplay_is_resimulating() || psx_selfcheck_resim_active(); }

bool ring_ready() { return sdl_audio_device != 0 && s_drc.frames != nullptr && !audio_legacy_mode(); }

// Whether the host pacer, not the audio buffer or the presenter, owns the frame clock.
bool pacer_owns_cadence() {
  if (!psx_audio_sync_enabled() || psx_netplay_active()) return false;
  if (g_frame_interpolation && g_gl_active && gl_renderer_interpolation_owns_cadence()) return false;
  return g_frame_period_ms > 0;
}

// The catch-up sink: after new underruns while the host runs a period or more behind its pacer, the buffered audio
// is thrown away while the ring holds at least its target, so the sound catches up with the picture.
bool catchup_sink(bool other_sink, bool fmv_skipping) {
  if (!ring_ready()) {
    s_catchup.active = false;
    return false;
  }
  psx_sdl_audio_lock(sdl_audio_device);
  const double fill_ms = std::max(0.0, rab_fill_ms(&s_drc));
  const double target_ms = s_drc.cfg.target_ms;
  const uint64_t underruns = s_drc.underruns;
  psx_sdl_audio_unlock(sdl_audio_device);

  const uint64_t now = plat_perf_counter();
  const uint64_t deadline = s_frame_pacer.deadline;
  const uint64_t period = uint64_t(g_frame_period_ms * double(plat_perf_frequency()) / 1000.0);
  if (!pacer_owns_cadence() || other_sink || fmv_skipping || (s_turbo_sink_was && !s_catchup.active) ||
      deadline == 0 || now < deadline || underruns < s_catchup.underruns) {
    s_catchup.active = false;
  } else if (underruns > s_catchup.underruns && now >= deadline + period) {
    s_catchup.active = true;
  }
  s_catchup.underruns = underruns;
  return s_catchup.active && target_ms > 0 && fill_ms >= target_ms;
}

// Fades out what the SPU has when an FMV skip mutes the sound, so the cut does not click.
void fade_out_spu() {
  spu_catch_up();
  static std::vector<uint32_t> frames(kFadeFrames);
  const uint32_t n = spu_output_pop(frames.data(), kFadeFrames);
  const double start = (1.0 - double(sdl_audio_fadein_left) / kFadeFrames) * host_volume_get() / 100.0;
  sdl_audio_fadein_left = 0;
  audio_trace_event(AUDIO_EVENT_MUTE, int32_t(n), 0);
  if (n == 0) return;
  std::vector<int16_t> pcm(size_t(n) * 2);
  for (uint32_t i = 0; i < n; ++i) {
    const double gain = start * double(n - i) / double(n);
    pcm[2 * i] = int16_t(std::lround(int16_t(frames[i] & 0xFFFF) * gain));
    pcm[2 * i + 1] = int16_t(std::lround(int16_t(frames[i] >> 16) * gain));
  }
  if (!sdl_audio_device) return;
  if (audio_legacy_mode()) {
    audio_trace_pcm(2, pcm.data(), int32_t(n));
    psx_sdl_audio_queue(sdl_audio_device, pcm.data(), n * 4);
  } else if (s_drc.frames) {
    psx_sdl_audio_lock(sdl_audio_device);
    rab_push(&s_drc, pcm.data(), n);
    psx_sdl_audio_unlock(sdl_audio_device);
  }
}

}  // namespace

// ---- Turbo loads --------------------------------------------------------------------------------------------------
bool host_turbo_loads_step() {
  const bool loading = fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
  return host_turbo_loads_update(loading);
}

bool host_turbo_loads_update(bool loading) {
  bool on = false;
  if (!g_turbo_loads_enabled || psx_netplay_active() || psx_selfcheck_resim_active()) {
    load_run = release_run = 0;
  } else {
    if (loading) {
      if (load_run > 0xFFFFF) {
        on = true;
        release_run = g_turbo_load_release_frames;
      } else {
        const int32_t old = load_run++;
        if (old > 2 || release_run > 0) {
          on = true;
          release_run = g_turbo_load_release_frames;
        }
      }
      if (load_run > kLoadRunMax) load_run = kLoadRunMax;
    } else {
      load_run = 0;
      if (release_run > 0) {
        --release_run;
        on = true;
      }
    }
  }
  return on || psx_bios_hle_boot_turbo_active();
}

void load_transition_note(bool read, bool loading, bool turbo) {
  if (s_last_triple.valid && s_last_triple.read == read && s_last_triple.loading == loading &&
      s_last_triple.turbo == turbo)
    return;
  LoadTransitionRecord& r = s_load_transitions[s_load_transition_total % kLoadTransitionRingSize];
  ++s_load_transition_total;
  r.frame = uint32_t(s_frame_count);
  r.sdl_ms = uint32_t(host_sdl_ticks_ms());
  r.run = uint16_t(std::min<int32_t>(load_run, 0xFFFF));
  r.read = read;
  r.loading = loading;
  r.turbo = turbo;
  s_last_triple = TransitionTriple{true, read, loading, turbo};
}

// ---- FMV skip -------------------------------------------------------------------------------------------------------
bool host_fmv_skip_step() {
  if (!g_auto_skip_fmv || psx_netplay_active() || psx_selfcheck_resim_active()) return false;
  const uint32_t count = mdec_get_decode_count();
  const bool changed = count != s_fmv_skip_last_mdec;
  s_fmv_skip_last_mdec = count;
  const bool xa = cdrom_xa_stream_active() != 0;
  if (changed && (xa || g_fmv_skip_no_xa))
    s_fmv_skip_hold = xa ? 4 : g_fmv_skip_no_xa_hold;
  else if (s_fmv_skip_hold > 0)
    --s_fmv_skip_hold;
  if (!(s_fmv_skip_hold > 0 && (xa || g_fmv_skip_no_xa))) return false;
  if (g_fmv_skip_total_table) {
    const uint32_t movie = psx_peek_byte(uint32_t(g_fmv_skip_movie_id));
    psx_host_write_half(uint32_t(g_fmv_skip_total_table) + 2 * movie, uint32_t(g_fmv_skip_end_total) & 0xFFFF);
  } else {
    sio_set_pad_state_slot(0, 0xFFF7);
  }
  return true;
}

// ---- Audio ----------------------------------------------------------------------------------------------------------
void host_audio_step(bool turbo, bool fmv_skipping, bool fast_forward, double fast_forward_speed) {
  if (resimulating()) return;
  const bool pacing = psx_audio_sync_enabled() != 0;
  bool turbo_sink;
  if (pacing && psx_bios_hle_boot_turbo_active())
    turbo_sink = true;
  else if (pacing && fast_forward && fast_forward_speed != 1.0)
    turbo_sink = true;
  else
    turbo_sink = g_turbo_audio_sink_enabled && turbo;
  const bool catchup = catchup_sink(turbo_sink, fmv_skipping);
  s_turbo_sink_was = turbo_sink;
  audio_trace_note_frame(uint32_t(s_frame_count));

  if (fmv_skipping) {
    if (!s_muted) {
      fade_out_spu();
      s_muted = true;
    }
    s_audio_gate = 1;
    s_hangover = 8;
    return;
  }
  if (s_muted) {
    if (s_hangover > 0) {
      --s_hangover;
      return;
    }
    s_muted = false;
    sdl_audio_fadein_left = kFadeFrames;
    audio_trace_event(AUDIO_EVENT_UNMUTE, kFadeFrames, 0);
    g_audio_unmute_resync = true;
  }
  const bool sink = turbo_sink || catchup;
  if (sink) {
    if (!g_turbo_audio_sink_active) audio_trace_event(AUDIO_EVENT_MUTE, 0, 2);
    g_turbo_audio_sink_active = true;
    s_audio_gate = 2;
  } else {
    g_turbo_audio_sink_active = false;
    if (s_sink_was_active) {
      int32_t fade = 0;
      if (pacing && ring_ready()) {
        psx_sdl_audio_lock(sdl_audio_device);
        rab_resume_after_sink(&s_drc);
        psx_sdl_audio_unlock(sdl_audio_device);
      } else {
        fade = kFadeFrames;
        sdl_audio_fadein_left = fade;
      }
      audio_trace_event(AUDIO_EVENT_UNMUTE, fade, 2);
      g_audio_unmute_resync = true;
    }
    s_audio_gate = 0;
  }
  s_sink_was_active = sink;
  sdl_audio_pump(sink ? 1 : 0);
}

void host_turbo_audio_reset() {
  s_fmv_skip_last_mdec = 0;
  s_fmv_skip_hold = 0;
}
