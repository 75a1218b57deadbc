// SPU and audio commands: the SPU's global registers and mixer counters, the 24 voices, sound RAM, the SPU event
// ring, the audio trace statistics with the host output, the audio event ring and the WAV dump request. This family
// answers failures with "err". Main (guest) thread, inside debug_server_poll; only spu_events_reset changes state.
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/audio_host.h"
#include "cdrom_spu/audio_trace.h"
#include "cdrom_spu/spu.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"

namespace {

// Zero, negative and one all give 1, so the callers' calloc sizes and text sizes never come from a
// negative number turned into a huge size_t. With hi 4096, -5 gives 1, 300 stays 300 and 9000
// gives 4096.
int32_t clamp_count(int32_t v, int32_t hi) { return v < 2 ? 1 : v > hi ? hi : v; }

// The text goes into the JSON unescaped, so pass only strings without quotes or backslashes; the
// callers here use plain literals.
void send_err(int32_t id, const char* text) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text);
}

// The bound 5 is the last index of the table: a new name needs the bound raised with it, or its
// kind still prints as "?". Kind 0 and kinds from 6 up share that "?".
const char* spu_event_name(uint8_t k) {
  static const char* const names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
  return k <= 5 ? names[k] : "?";
}

// Same rule as spu_event_name: 10 is the last index, and the order of the names is the numbering
// of the kinds.
const char* audio_event_name(uint16_t k) {
  static const char* const names[] = {"?",     "REG",    "RENDER",  "SKIP", "UNDERRUN", "MUTE",
                                      "UNMUTE", "CD_PUSH", "DMA", "XA_ZERO", "SINK_DROP"};
  return k <= 10 ? names[k] : "?";
}

}  // namespace

void cmd_spu_status(int32_t id, const char*) {
  SpuDebugInfo d{};
  SpuGlobalState g{};
  spu_debug_info(&d);
  spu_get_global_state(&g);
  // %06X sets only a minimum width, so the masks are what hold the per-voice fields to 24 bits,
  // one for each voice. The CD volumes pass through int16_t to print signed: a raw 0xFFFF comes
  // out as -1, not 65535.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
      "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
      "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
      "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,"
      "\"irq_addr\":\"0x%05X\",\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\","
      "\"capture_pos\":\"0x%03X\",\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\","
      "\"sweep_main\":%u}",
      id, d.spucnt & 0xFFFFu, d.active_mask & 0xFFFFFFu, int(d.main_l), int(d.main_r), int(int16_t(d.cd_vol_l)),
      int(int16_t(d.cd_vol_r)), d.key_on_count, (unsigned long long)d.render_frames,
      (unsigned long long)d.nonzero_frames, d.last_peak, d.peak, unsigned(d.cd_frame_count),
      (unsigned long long)d.cd_push_frames, (unsigned long long)d.cd_overflow_frames,
      (unsigned long long)d.cd_underflow_frames, g.pitch_mod & 0xFFFFFFu, g.noise_mode & 0xFFFFFFu,
      g.reverb_send & 0xFFFFFFu, g.endx & 0xFFFFFFu, unsigned(g.irq_flag), g.irq_addr & 0xFFFFFu,
      unsigned(g.reverb_on), g.reverb_base & 0xFFFFFu, g.rev_cur & 0xFFFFFu, g.capture_pos & 0xFFFu,
      unsigned(g.noise_lfsr), g.sweep_l_mask & 0xFFFFFFu, g.sweep_r_mask & 0xFFFFFFu, g.main_sweep_bits);
}

void cmd_spu_voices(int32_t id, const char*) {
  SpuGlobalState g{};
  spu_get_global_state(&g);
  // A voice entry runs to about 300 characters, so 24 of them take some 7,300; adding fields to
  // the entry eats into the rest.
  DebugText t(16384);
  if (!t.ok()) {
    send_err(id, "alloc");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
        "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
        "\"active_mask\":\"0x%06X\",\"voices\":[",
        id, unsigned(g.spucnt), unsigned(g.main_vol_l), unsigned(g.main_vol_r), g.kon & 0xFFFFFFu, g.koff & 0xFFFFFFu,
        g.pitch_mod & 0xFFFFFFu, g.noise_mode & 0xFFFFFFu, g.reverb_send & 0xFFFFFFu, g.endx & 0xFFFFFFu,
        g.active_mask & 0xFFFFFFu);
  for (uint32_t v = 0; v < 24; ++v) {
    // Declared inside the loop so that it starts zeroed on each turn and no field carries over
    // from the voice before.
    SpuVoiceState s{};
    spu_get_voice_state(v, &s);
    // start and repeat are register values in units of 8 bytes, hence the multiplication: 0x0200
    // prints as 0x01000. cur_addr and repeat_addr are printed unscaled, so "loop" and
    // "repeat_addr" can be compared directly.
    t.add("%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\",\"start\":\"0x%05X\","
          "\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_addr\":\"0x%05X\","
          "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,\"phase\":\"0x%04X\",\"env\":\"0x%04X\","
          "\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
          v ? "," : "", int(v), s.active, unsigned(s.vol_l), unsigned(s.vol_r), unsigned(s.pitch),
          unsigned(s.start) * 8u, unsigned(s.repeat) * 8u, unsigned(s.adsr1), unsigned(s.adsr2), s.cur_addr & 0xFFFFFu,
          s.repeat_addr & 0xFFFFFu, unsigned(s.block_flags), int(s.index), unsigned(s.pitch_counter),
          unsigned(s.env_level), int(s.env_phase), int(s.cur_vol_l), int(s.cur_vol_r));
  }
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_spu_ram(int32_t id, const char* line) {
  const int32_t addr = debug_json_int(line, "addr", 0, nullptr);
  int32_t len = debug_json_int(line, "len", 16, nullptr);
  // The upper limit is the size of bytes, and hex holds two digits for each of those plus the
  // terminator (2 * 4096 + 1 = 8193). Change the three numbers together.
  len = len < 1 ? 1 : len > 4096 ? 4096 : len;
  uint8_t bytes[4096];
  // A negative address is caught before the cast, which would turn -1 into 0xFFFFFFFF. It is not
  // an error to the client: the reply is still ok, with len 0 and an empty hex. The len sent back
  // is the count the peek returned, not the one requested.
  const uint32_t n = addr < 0 ? 0 : spu_ram_peek(uint32_t(addr), bytes, uint32_t(len));
  char hex[8193];
  static const char hexd[] = "0123456789ABCDEF";
  // High half first, so the byte 0x3C becomes the characters 3 and C.
  for (uint32_t k = 0; k < n; ++k) {
    hex[2 * k] = hexd[bytes[k] >> 4];
    hex[2 * k + 1] = hexd[bytes[k] & 15];
  }
  // hex starts uninitialised, so this terminator is needed even when n is 0.
  hex[2 * n] = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}", id, uint32_t(addr),
                        n, hex);
}

void cmd_spu_events(int32_t id, const char* line) {
  const int32_t count = clamp_count(debug_json_int(line, "count", 256, nullptr), 4096);
  SpuEvent* ev = static_cast<SpuEvent*>(std::calloc(size_t(count), sizeof(SpuEvent)));
  // 256 characters for each event plus 256 for the head and tail, so the largest request of 4096
  // events asks for 1,048,832. A longer event entry must still fit its share.
  DebugText t(size_t(count) * 256 + 256);
  // One branch serves both failures, since free accepts a null pointer.
  if (!ev || !t.ok()) {
    std::free(ev);
    send_err(id, "alloc");
    return;
  }
  // The loop and the reply's count follow n, what the ring handed over, rather than the count
  // asked for.
  const uint32_t n = spu_event_get(ev, uint32_t(count));
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id, (unsigned long long)spu_event_total(), n);
  for (uint32_t k = 0; k < n; ++k) {
    const SpuEvent& e = ev[k];
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
          "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
          k ? "," : "", (unsigned long long)e.seq, e.frame, spu_event_name(e.kind), int(e.voice), unsigned(e.pitch),
          e.addr & 0xFFFFFu, unsigned(e.adsr1), unsigned(e.adsr2), unsigned(e.vol_l), unsigned(e.vol_r));
  }
  t.add("]}");
  // The values are already formatted into t, so the events can go before the line is sent.
  std::free(ev);
  debug_server_send_line(t.buf);
}

void cmd_spu_events_reset(int32_t id, const char*) {
  spu_event_reset();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true}\n", id);
}

void cmd_audio_stats(int32_t id, const char*) {
  AudioTraceStats s{};
  audio_trace_get_stats(&s);
  // Zeroed first, so a figure that the stats call does not fill in is reported as 0.
  double fill_ms = 0, target_ms = 0, correction = 0;
  uint64_t underruns = 0, overruns = 0;
  int legacy = 0;
  int32_t rate = 44100;
  const int active = psx_audio_out_stats(&fill_ms, &target_ms, &underruns, &overruns, &correction, &legacy, &rate);
  // Keeps host_rate positive in the reply: a rate of 0 or below is reported as 44100.
  if (rate <= 0) rate = 44100;
  DebugText t(4096);
  if (!t.ok()) {
    send_err(id, "alloc");
    return;
  }
  // The position is the tap number: k picks the name, the counters and the rate alike, so the
  // order must match the audio trace's. The same numbers serve as "tap" in cmd_audio_wav.
  static const char* const taps[] = {"spu_out", "cd_in", "host"};
  t.add("{\"id\":%d,\"ok\":true,\"taps\":[", id);
  for (uint32_t k = 0; k < 3; ++k)
    t.add("%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%u}", k ? "," : "",
          taps[k], (unsigned long long)s.samples[k], (unsigned long long)s.nonsilent[k], (unsigned long long)s.loud[k],
          s.peak[k], unsigned(audio_trace_tap_rate(k)));
  // "underruns" appears twice from different sources: the outer one is the audio trace's count,
  // the one inside "out" comes from the host output. The correction gets five decimals because a
  // small ratio such as 0.00012 would vanish at the one decimal used for the milliseconds.
  t.add("],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,\"queue_lowater\":%u,"
        "\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,\"out\":{\"active\":%d,\"mode\":\"%s\",\"host_rate\":%d,"
        "\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,\"overflow_drops\":%llu,\"correction\":%.5f},"
        "\"spu_out\":{\"queued\":%u,\"drops\":%llu}}",
        (unsigned long long)s.pump_calls, (unsigned long long)s.pump_skips, (unsigned long long)s.underruns,
        s.queue_hiwater, s.queue_lowater, (unsigned long long)s.mute_events, (unsigned long long)s.unmute_events,
        (unsigned long long)audio_trace_events_total(), active, legacy ? "legacy-push" : "bridge-pull", rate, fill_ms,
        target_ms, (unsigned long long)underruns, (unsigned long long)overruns, correction, spu_output_available(),
        (unsigned long long)spu_output_overflow_drops());
  debug_server_send_line(t.buf);
}

// The dump belongs to the audio trace, which keeps no samples and always fails; a real dump must open its file
// through debug_open_output (the path rule for files a client names).
void cmd_audio_wav(int32_t id, const char* line) {
  char path[512];
  if (!json_get_str(line, "path", path, sizeof path)) {
    send_err(id, "missing path");
    return;
  }
  const int32_t tap = debug_json_int(line, "tap", 0, nullptr);
  char v[64];
  // A string start is parsed with base 0, so "0x100" and "256" mean the same, while a leading zero
  // means octal. Otherwise it is read as a number, and a missing one becomes -1, which reaches the
  // dump as 0xFFFFFFFF.
  long long start = json_get_str(line, "start", v, sizeof v) ? std::strtoll(v, nullptr, 0)
                                                              : debug_json_int(line, "start", -1, nullptr);
  const int frames = audio_trace_dump_wav(path, uint32_t(tap), uint32_t(start));
  // Only a negative result counts as failure; 0 frames would be answered with ok.
  if (frames < 0) {
    send_err(id, "dump failed (bad tap/path or empty ring)");
    return;
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id, tap,
                        (long long)frames, unsigned(audio_trace_tap_rate(uint32_t(tap))),
                        (unsigned long long)audio_trace_tap_total(uint32_t(tap)));
}

void cmd_audio_events(int32_t id, const char* line) {
  const int32_t count = clamp_count(debug_json_int(line, "count", 256, nullptr), 8192);
  AudioTraceEvent* ev = static_cast<AudioTraceEvent*>(std::calloc(size_t(count), sizeof(AudioTraceEvent)));
  // An entry here is shorter than an SPU event, so 192 characters are set aside for each; the
  // limit of 8192 events asks for 1,573,120.
  DebugText t(size_t(count) * 192 + 256);
  if (!ev || !t.ok()) {
    std::free(ev);
    send_err(id, "alloc");
    return;
  }
  const uint32_t n = audio_trace_events_get(ev, uint32_t(count));
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
        (unsigned long long)audio_trace_events_total(), n);
  for (uint32_t k = 0; k < n; ++k) {
    const AudioTraceEvent& e = ev[k];
    // smp is the event's position in samples of tap 0, the tap cmd_audio_stats lists as spu_out. a
    // and b are raw hex without padding, and a negative value shows as its 32-bit pattern: -1
    // prints as 0xFFFFFFFF.
    t.add("%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}", k ? "," : "",
          (unsigned long long)e.seq, (unsigned long long)e.tap0_samples, e.frame, audio_event_name(e.kind),
          uint32_t(e.value), e.detail);
  }
  t.add("]}");
  std::free(ev);
  debug_server_send_line(t.buf);
}
