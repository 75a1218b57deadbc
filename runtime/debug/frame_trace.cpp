// The frame trace's ring, its recorders and its three exports (JSON, CSV, Chrome trace events). The render-pair
// code of the presentation opens, fills and commits one record per pair; the debug command exports. Main (guest)
// thread only: no lock, and the record path touches nothing but the static ring and the pending record.
#include "debug/frame_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Any capacity given to s_cap has to be a power of two no larger than kFrameTraceRing, because
// slots are picked with the mask s_cap - 1.
constexpr uint32_t kDefaultCap = 2048;
constexpr uint32_t kSat32 = 0xFFFFFFFFu;

// Set by the first read of the environment, so a later query cannot undo what
// psx_frame_trace_set_enabled chose.
bool s_configured = false;
int32_t s_enabled = 0;
uint32_t s_cap = kDefaultCap;
uint64_t (*s_clock)(void) = nullptr;
// Sized for the largest capacity; only the first s_cap slots are in use.
FrameTraceRecord s_ring[kFrameTraceRing];
// The record being filled. Open clears and numbers it, the setters write into it, and commit
// copies it to the ring, so the exports see finished records only.
FrameTraceRecord s_pending;
bool s_have_open = false;
// s_opened runs one ahead of s_committed while a record is open and equals it otherwise, so the
// sequence numbers in the ring have no gaps. s_mono_high is the highest clock value seen so far.
uint64_t s_opened = 0, s_committed = 0, s_missing = 0, s_mono_high = 0;
// A flag of its own, since 0 is a valid publish time when no clock is set.
bool s_have_publish = false;
uint64_t s_last_publish_ms = 0;
char s_runtime[128];
uint32_t s_target_period_us = 0;

// Indexed by stage number. The order also fixes the CSV columns and the JSON keys, so a new stage
// needs its name at the matching position and a larger kFrameTraceStages.
const char* const s_stage_names[kFrameTraceStages] = {
    "guest_sim",     "pair_total",  "eye_begin_l",    "eye_guest_l",    "eye_end_l",   "eye_restore_l",
    "eye_begin_r",   "eye_guest_r", "eye_end_r",      "eye_restore_r",  "xr_wait_frame", "xr_begin_frame",
    "xr_acquire",    "xr_wait_image", "xr_copy",      "xr_release",     "xr_end_frame", "pose_age",
    "hud_capture",   "hud_draw",    "hud_readback",   "game_env",       "game_world",  "game_text",
    "game_traverse", "game_icon",   "game_submit",    "game_laser",     "game_select"};
// Entry i names flag bit 1 << i, so the order must follow the flag enum in the header.
const char* const s_flag_names[] = {"published", "stale",        "shed",           "failed",   "xr_empty",
                                    "scene",     "io",           "no_telemetry",   "baseline_reused", "xr_repeat"};

// Each stage's key as the JSON export writes it: "name": (with a comma before all but the first).
struct StageKey {
  char text[24];
  size_t len;
};
// Built once at program start, so that the JSON export copies ready keys instead of formatting 29
// names for every record.
const struct StageKeys {
  StageKey k[kFrameTraceStages];
  StageKeys() {
    for (int s = 0; s < kFrameTraceStages; ++s)
      k[s].len = size_t(std::snprintf(k[s].text, sizeof k[s].text, "%s\"%s\":", s ? "," : "", s_stage_names[s]));
  }
  const StageKey& operator[](int s) const { return k[s]; }
} s_stage_keys;

void configure_once() {
  if (!s_configured) psx_frame_trace_configure_from_env();
}

uint32_t sat32(uint64_t v) { return v > kSat32 ? kSat32 : uint32_t(v); }

void copy_text(char* dst, size_t cap, const char* src) {
  std::snprintf(dst, cap, "%s", src);  // cut to the field, always terminated
}

// The export's writer: counts every byte the full text needs, stores what fits before the terminator.
struct Out {
  char* buf;
  size_t cap;  // bytes of buf, terminator included
  size_t len = 0;
  // Pieces are at most a few hundred bytes: formatted in place while the buffer has room, else measured aside.
  __attribute__((format(printf, 2, 3))) void add(const char* fmt, ...) {
    // Also the largest piece: a longer one is cut to 1023 characters whether or not it is written
    // directly, so a measuring call and a writing call count the same length.
    char small[1024];
    // Direct formatting needs room for a whole 1024-byte piece. Near the end of the buffer, or
    // with a null one, the text goes through small and put, which does the cutting.
    const bool direct = buf && len + sizeof small < cap;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(direct ? buf + len : small, sizeof small, fmt, ap);
    va_end(ap);
    if (n <= 0) return;
    const size_t m = size_t(n) < sizeof small ? size_t(n) : sizeof small - 1;
    if (direct)
      len += m;
    else
      put(small, m);
  }
  // A decimal number without printf's parsing: the exports write 29 of them per record.
  void put_u32(uint32_t v) {
    // Ten digits hold the largest value, 4294967295. Digits are produced from the last to the
    // first, and the do loop still writes one for 0.
    char d[10];
    int i = 10;
    do d[--i] = char('0' + v % 10); while (v /= 10);
    put(d + i, size_t(10 - i));
  }
  void put(const char* s, size_t n) {
    // Once len has reached cap nothing more is stored, and the test also keeps cap - 1 - len from
    // wrapping below zero.
    if (buf && len < cap) {
      const size_t room = cap - 1 - len;
      std::memcpy(buf + len, s, n < room ? n : room);
    }
    // Grows by the full piece even when it was cut: 25 characters into a 10-byte buffer store 9
    // and still report 25.
    len += n;
  }
  int finish() {
    // Puts the terminator after the text, or in the last byte when the text was cut.
    if (buf && cap) buf[len < cap ? len : cap - 1] = 0;
    return len > 0x7FFFFFFF ? 0x7FFFFFFF : int(len);
  }
};

// The JSON string escape of the trace: quote and backslash escaped, a line feed as \n, other control bytes as
// \u%04x; stops before the first character whose escaped form would pass `limit` output characters.
void escape(const char* in, char* out, size_t limit) {
  size_t o = 0;
  // Read as unsigned, so bytes from 0x80 up, as in UTF-8 text, are copied unchanged and not taken
  // for control bytes.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p; ++p) {
    char e[8];
    size_t n;
    if (*p == '"' || *p == '\\') {
      e[0] = '\\', e[1] = char(*p), n = 2;
    } else if (*p == '\n') {
      e[0] = '\\', e[1] = 'n', n = 2;
    } else if (*p < 0x20) {
      std::snprintf(e, sizeof e, "\\u%04x", *p), n = 6;
    } else {
      e[0] = char(*p), n = 1;
    }
    // Stops before a whole escape, never inside one, so the cut text remains a valid JSON string.
    if (o + n > limit) break;
    std::memcpy(out + o, e, n);
    o += n;
  }
  out[o] = 0;
}

// The records of an export, oldest first: calls fn for each live record.
template <class Fn>
void walk(uint32_t max_records, Fn fn) {
  uint64_t n = s_committed < s_cap ? s_committed : s_cap;
  if (max_records && max_records < n) n = max_records;
  uint64_t written = 0;
  for (uint64_t seq = s_committed - n + 1; written < n && seq <= s_committed; ++seq) {
    const FrameTraceRecord& r = s_ring[(seq - 1) & (s_cap - 1)];
    // An unused slot holds seq 0, which matches no record because numbering starts at 1.
    if (r.seq != seq) continue;  // overwritten
    fn(r);
    ++written;
  }
}

// A null `out` passes with any size from 0 up and only measures. A real buffer of size 0 is
// refused, as it has no room for the terminator.
bool bad_size(char* out, int size) { return size < 0 || (out && size == 0); }

}  // namespace

extern "C" {

void psx_frame_trace_configure_from_env(void) {
  s_configured = true;
  const char* on = std::getenv("PSX_FRAME_TRACE");
  // Looks at the first character only, so "01" turns tracing off while any other start, even
  // "off", turns it on.
  s_enabled = on && *on && *on != '0';
  const char* cap = std::getenv("PSX_FRAME_TRACE_CAP");
  if (cap && *cap) {
    const long long v = std::strtoll(cap, nullptr, 0);
    if (v >= 64) {
      // Limiting before rounding keeps the result within the ring: 100 becomes 128, 3000 becomes
      // 4096, and 100000 is first cut to 4096 and stays there.
      const uint32_t limited = v > kFrameTraceRing ? uint32_t(kFrameTraceRing) : uint32_t(v);
      uint32_t p = 64;
      while (p < limited) p <<= 1;
      s_cap = p;
    }
  }
}

int psx_frame_trace_enabled(void) {
  configure_once();
  return s_enabled;
}

int psx_frame_trace_set_enabled(int on) {
  // The environment has to be read first; otherwise a later query would read it and overwrite the
  // state set here.
  configure_once();
  s_enabled = on != 0;
  return s_enabled;
}

void psx_frame_trace_set_clock(uint64_t (*clock)(void)) { s_clock = clock; }

void psx_frame_trace_reset(void) {
  std::memset(s_ring, 0, sizeof s_ring);
  std::memset(&s_pending, 0, sizeof s_pending);
  s_mono_high = s_missing = s_committed = s_opened = 0;
  s_have_publish = s_have_open = false;
  s_last_publish_ms = 0;
  s_runtime[0] = 0;
  s_target_period_us = 0;
}

void psx_frame_trace_session(const char* runtime, uint32_t target_period_us) {
  // Does not read the environment itself, so it has no effect until another call has turned
  // tracing on.
  if (!s_enabled) return;
  s_target_period_us = target_period_us;
  if (runtime && std::strcmp(runtime, s_runtime) != 0) copy_text(s_runtime, sizeof s_runtime, runtime);
}

int psx_frame_trace_open(void) {
  configure_once();
  // An open record is left untouched and the second caller gets 0, so nested code cannot commit a
  // record that belongs to its caller.
  if (!s_enabled || s_have_open) return 0;
  std::memset(&s_pending, 0, sizeof s_pending);
  s_pending.seq = s_opened + 1;
  // The cleared value 0 would name eye 0 as failed.
  s_pending.eye_failed = -1;
  const uint64_t now = s_clock ? s_clock() : 0;
  // Open times never run backwards: clock readings of 100, 105 and 103 give 100, 105 and 105. This
  // also keeps the subtraction for pair_age_ms in commit from wrapping.
  if (now > s_mono_high) s_mono_high = now;
  s_pending.open_ms = s_mono_high;
  s_opened = s_pending.seq;
  s_have_open = true;
  return 1;
}

void psx_frame_trace_add(int stage, uint64_t us) {
  if (!s_have_open || stage < 0 || stage >= kFrameTraceStages) return;
  // Repeated calls for a stage add up. `us` is limited before the addition, since a huge value
  // could wrap even the 64-bit sum and come out small.
  s_pending.stages_us[stage] = sat32(uint64_t(s_pending.stages_us[stage]) + (us > kSat32 ? kSat32 : us));
}

void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle) {
  if (!s_have_open) return;
  s_pending.guest_frame = guest_frame;
  s_pending.guest_cycle = guest_cycle;
}

void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms) {
  if (!s_have_open) return;
  s_pending.attempt = attempt;
  s_pending.shed = shed;
  s_pending.shed_ms = shed_ms;
  // Only ever sets the bit; a later call with shed 0 updates the count but leaves the flag.
  if (shed) s_pending.flags |= kFrameTraceShed;
}

void psx_frame_trace_result(int ok, uint64_t pair_id, int eye, const char* reason) {
  if (!s_have_open) return;
  s_pending.pair_id = pair_id;
  s_pending.eye_failed = eye < 0 ? -1 : eye;
  if (ok) {
    s_pending.flags |= kFrameTracePublished;
    // Publishing overrides whatever psx_frame_trace_source stored, and a later call there changes
    // nothing because the field is no longer 0.
    s_pending.source = 1;
    return;
  }
  // Without publication the record is stale; it counts as failed as well only when a non-empty
  // reason is given.
  s_pending.flags |= kFrameTraceStale;
  if (reason && *reason) {
    s_pending.flags |= kFrameTraceFailed;
    copy_text(s_pending.failure, sizeof s_pending.failure, reason);
  }
}

void psx_frame_trace_source(uint8_t value) {
  // The first non-zero value stays.
  if (s_have_open && !s_pending.source) s_pending.source = value;
}

void psx_frame_trace_draw(int eye, uint32_t scene_prims, uint32_t textured_prims) {
  if (!s_have_open || eye < 0 || eye > 1) return;
  (eye ? s_pending.prims_r : s_pending.prims_l) = scene_prims;
  (eye ? s_pending.tex_prims_r : s_pending.tex_prims_l) = textured_prims;
  // The totals are not sums over both eyes: they hold the figures of the eye drawn last.
  s_pending.prims = scene_prims;
  s_pending.tex_prims = textured_prims;
}

void psx_frame_trace_eye_cycles(int eye, uint64_t cycles) {
  if (!s_have_open || eye < 0 || eye > 1) return;
  (eye ? s_pending.cycles_r : s_pending.cycles_l) = sat32(cycles);
}

void psx_frame_trace_gpu(uint64_t bytes, uint32_t count) {
  if (!s_have_open) return;
  // Adds up over the calls within one record, as does vram_leaks, which saturates.
  s_pending.tex_bytes += bytes;
  s_pending.vram_leaks = sat32(uint64_t(s_pending.vram_leaks) + count);
}

void psx_frame_trace_xr_cadence(uint32_t display_delta_us, int fresh) {
  if (!s_have_open) return;
  s_pending.xr_display_delta_us = display_delta_us;
  s_pending.xr_submit_fresh = fresh ? 1 : 0;
  if (!fresh) s_pending.flags |= kFrameTraceXrRepeat;
}

void psx_frame_trace_flag(uint32_t bits) {
  if (s_have_open) s_pending.flags |= bits;
}

void psx_frame_trace_note(const char* text) {
  if (s_have_open && text) copy_text(s_pending.note, sizeof s_pending.note, text);
}

void psx_frame_trace_io(const char* text) {
  if (!s_have_open) return;
  // The flag is set even for a null text, which leaves an earlier note in place.
  s_pending.flags |= kFrameTraceIo;
  if (text) copy_text(s_pending.note, sizeof s_pending.note, text);
}

void psx_frame_trace_commit(void) {
  if (!s_have_open) return;
  FrameTraceRecord& r = s_pending;
  bool any = false;
  for (uint32_t us : r.stages_us) any |= us != 0;
  // A record with no stage time at all counts as missing telemetry, unless it was shed, where no
  // timing is expected.
  if (!any && !(r.flags & kFrameTraceShed)) {
    ++s_missing;
    r.flags |= kFrameTraceNoTelemetry;
  }
  // Age is the time since the open of the last published pair: published at 1000 ms, a stale
  // record opened at 1033 gets 33. Before the first publication it stays 0.
  if (r.flags & kFrameTracePublished) {
    s_have_publish = true;
    s_last_publish_ms = r.open_ms;
    r.pair_age_ms = 0;
  } else if (s_have_publish) {
    r.pair_age_ms = r.open_ms - s_last_publish_ms;
  }
  // Overwrites the record that is s_cap older. The mask must match the one in walk, or the exports
  // would skip the record.
  s_ring[(r.seq - 1) & (s_cap - 1)] = r;
  ++s_committed;
  s_have_open = false;
}

uint32_t psx_frame_trace_capacity(void) { return s_cap; }
uint64_t psx_frame_trace_committed(void) { return s_committed; }
// Counts the records pushed out of the ring: 5000 commits with a capacity of 2048 give 2952.
uint64_t psx_frame_trace_dropped(void) { return s_committed < s_cap ? 0 : s_committed - s_cap; }
uint64_t psx_frame_trace_missing(void) { return s_missing; }

const char* psx_frame_trace_stage_name(int stage) {
  return stage >= 0 && stage < kFrameTraceStages ? s_stage_names[stage] : "?";
}

uint32_t psx_frame_trace_read(FrameTraceRecord* dst, uint32_t max_records) {
  if (!s_committed || !dst || !max_records) return 0;
  uint32_t n = 0;
  // `dst` needs room for max_records entries or for the whole capacity, whichever is smaller.
  walk(max_records, [&](const FrameTraceRecord& r) { dst[n++] = r; });
  return n;
}

const char* psx_frame_trace_flag_names(uint32_t flags, char* buf, int size) {
  if (!buf || size <= 0) return "";
  // Writes through Out, so a short buffer cuts the list, possibly inside a name, but it is still
  // terminated.
  Out o{buf, size_t(size)};
  bool first = true;
  for (uint32_t i = 0; i < sizeof s_flag_names / sizeof *s_flag_names; ++i) {
    if (!(flags & (1u << i))) continue;
    if (!first) o.put("|", 1);
    o.put(s_flag_names[i], std::strlen(s_flag_names[i]));
    first = false;
  }
  o.finish();
  return buf;
}

int psx_frame_trace_to_json(char* out, int size, uint32_t max_records) {
  if (bad_size(out, size)) return 0;
  Out o{out, size_t(size)};
  char runtime[256];
  escape(s_runtime, runtime, 255);
  o.add("{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"runtime\":\"%s\","
        "\"target_period_us\":%u,\"records\":[",
        s_enabled, s_cap, (unsigned long long)s_committed, (unsigned long long)psx_frame_trace_dropped(),
        (unsigned long long)s_missing, runtime, s_target_period_us);
  bool first = true;
  walk(max_records, [&](const FrameTraceRecord& r) {
    // A field of 23 characters can grow past 55 when escaped, in which case its end is dropped.
    char failure[56], note[56];
    escape(r.failure, failure, 55);
    escape(r.note, note, 55);
    o.add("%s{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,"
          "\"pair_id\":%llu,\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%u,",
          first ? "" : ",", (unsigned long long)r.seq, (unsigned long long)r.open_ms,
          (unsigned long long)r.guest_frame, (unsigned long long)r.guest_cycle, (unsigned long long)r.attempt,
          (unsigned long long)r.pair_id, (unsigned long long)r.pair_age_ms, r.source, r.eye_failed, r.shed,
          r.shed_ms);
    o.add("\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,\"tex_prims_r\":%u,"
          "\"cycles_l\":%u,\"cycles_r\":%u,\"vram_leaks\":%u,\"tex_bytes\":%llu,\"flags\":%u,"
          "\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,\"failure\":\"%s\",\"note\":\"%s\",\"stages_us\":{",
          r.prims, r.tex_prims, r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r,
          r.vram_leaks, (unsigned long long)r.tex_bytes, r.flags, r.xr_display_delta_us, r.xr_submit_fresh,
          failure, note);
    for (int s = 0; s < kFrameTraceStages; ++s) {
      o.put(s_stage_keys[s].text, s_stage_keys[s].len);
      o.put_u32(r.stages_us[s]);
    }
    o.put("}}", 2);
    first = false;
  });
  o.put("]}", 2);
  return o.finish();
}

int psx_frame_trace_to_csv(char* out, int size, uint32_t max_records) {
  if (bad_size(out, size)) return 0;
  Out o{out, size_t(size)};
  // The column order must match the row format below; streak_ms carries the record's shed_ms.
  o.add("seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,streak_ms,"
        "prims,tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,vram_leaks,tex_bytes,"
        "xr_display_delta_us,xr_submit_fresh");
  for (const char* name : s_stage_names) o.add(",%s", name);
  o.add(",failure,note\n");
  walk(max_records, [&](const FrameTraceRecord& r) {
    // All ten names joined take 75 characters plus 9 separators, 84 in all, so nothing is cut.
    char flags[96];
    psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
    o.add("%llu,%llu,%llu,%llu,%llu,%llu,%llu,%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%llu,%u,%u",
          (unsigned long long)r.seq, (unsigned long long)r.open_ms, (unsigned long long)r.guest_frame,
          (unsigned long long)r.guest_cycle, (unsigned long long)r.attempt, (unsigned long long)r.pair_id,
          (unsigned long long)r.pair_age_ms, r.source, r.eye_failed, flags, r.shed, r.shed_ms, r.prims, r.tex_prims,
          r.prims_l, r.prims_r, r.tex_prims_l, r.tex_prims_r, r.cycles_l, r.cycles_r, r.vram_leaks,
          (unsigned long long)r.tex_bytes, r.xr_display_delta_us, r.xr_submit_fresh);
    for (uint32_t us : r.stages_us) {
      o.put(",", 1);
      o.put_u32(us);
    }
    o.add(",\"%s\",\"%s\"\n", r.failure, r.note);
  });
  return o.finish();
}

int psx_frame_trace_to_chrome_json(char* out, int size, uint32_t max_records) {
  if (bad_size(out, size)) return 0;
  Out o{out, size_t(size)};
  o.put("{\"traceEvents\":[", 16);
  bool first = true;
  walk(max_records, [&](const FrameTraceRecord& r) {
    char flags[96];
    // Chrome trace times are in microseconds, hence the factor 1000.
    psx_frame_trace_flag_names(r.flags, flags, sizeof flags);
    // The stages of a record lie end to end on one track, from the record's open time.
    uint64_t ts = r.open_ms * 1000;
    for (int s = 0; s < kFrameTraceStages; ++s) {
      const uint32_t dur = r.stages_us[s];
      // An empty stage gets no event and takes no time on the track. With an open time of 12 ms
      // and stages of 300, 0 and 500 us, the events start at 12000 and 12300. A record without any
      // stage time leaves no event.
      if (!dur) continue;
      o.add("%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1,\"args\":{\"seq\":%llu,"
            "\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
            first ? "" : ",", s_stage_names[s], (unsigned long long)ts, (unsigned long long)dur,
            (unsigned long long)r.seq, (unsigned long long)r.attempt, (unsigned long long)r.pair_id, flags);
      ts += dur;
      // Cleared here and not once per record, so records without events cause no stray comma.
      first = false;
    }
  });
  o.put("]}", 2);
  return o.finish();
}

}  // extern "C"
