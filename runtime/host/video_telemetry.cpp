// Video telemetry: present counts, the last composition and the present cadence, kept with atomics so that a
// presenter on any thread records without locks while the debug server, the title readout and the run report read;
// and the storage and getters of the host's present ring, loading-transition ring and stack profile.
//
// Contents: state; compose and present; snapshot; cadence; rings; stack profile.
#include "host/video_telemetry.h"

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>


// Seqlock-style version words let readers copy data that a presenter may be changing: a
// composition or an interval is stored between two increments of its word, and a reader keeps its
// copy only if the word was even before and is unchanged after. That scheme counts on one writer
// at a time per word. A cadence reset travels the other way, as a flag the reader raises and the
// next successful present consumes. The present, loading and stack rings stand apart as plain
// globals, addressed by a running total modulo the ring size.
static_assert(sizeof(PsxVideoTelemetry) == 56, "the telemetry snapshot is a 56-byte record");
static_assert(sizeof(PsxVideoCadence) == 48, "the cadence record is 48 bytes");
static_assert(sizeof(PsxVideoConfigTelemetry) == 20, "the configuration record is five 32-bit values");

// ---- State ----------------------------------------------------------------------------------------------------------
PresentRingRecord s_pres_ring[PSX_PRESENT_RING_SIZE];
uint64_t s_pres_ring_total = 0;
LoadTransitionRecord s_load_transitions[PSX_LOAD_TRANSITION_RING_SIZE];
uint64_t s_load_transition_total = 0;
uint32_t g_stack_frame_now = 0, g_stack_used_now_kb = 0, g_stack_used_max_kb = 0;
StackProfileSample g_stack_prof[PSX_STACK_PROFILE_RING];
uint32_t g_stack_prof_seq = 0;

namespace {

// Also the most intervals a cadence query can cover: about 68 seconds at 60 presents per second.
// The query copies them to a 16 KiB stack array.
constexpr uint32_t kIntervals = 4096;

// Index order is shared by the compose and snapshot functions and must change in both. Each
// element is atomic on its own; only s_generation makes the eight belong together.
std::atomic<int32_t> s_fields[8];
std::atomic<uint32_t> s_generation{0};  // odd while a composition is being written; 0 before the first
std::atomic<uint64_t> s_presents{0}, s_errors{0};
std::atomic<int32_t> s_status_available{0};
std::atomic<uint32_t> s_intervals[kIntervals];
// Intervals recorded since the last reset, not the number stored: it runs past kIntervals, and its
// remainder picks the next slot.
std::atomic<uint64_t> s_cadence_count{0};
std::atomic<uint64_t> s_cadence_version{0};  // odd while a present is being recorded
std::atomic<bool> s_cadence_reset{false};
// A separate flag because 0 is a legitimate time for psx_video_telemetry_present_at.
std::atomic<bool> s_have_last_present{false};
std::atomic<uint64_t> s_last_present_us{0};

// The monotonic clock keeps wall-clock adjustments out of the intervals. Fractions of a
// microsecond are cut: 2 s and 5,000,999 ns give 2,005,000.
uint64_t steady_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

}  // namespace

// ---- Compose and present ----------------------------------------------------------------------------------------------
extern "C" void psx_video_telemetry_compose(int kind, int scale, int src_w, int src_h, int drawable_w, int drawable_h,
                                            int dst_w, int dst_h) {
  const int32_t v[8] = {kind, scale, src_w, src_h, drawable_w, drawable_h, dst_w, dst_h};
  s_generation.fetch_add(1, std::memory_order_relaxed);  // odd: a reader that sees it retries
  // Orders the odd word before the field stores: a reader that copies a new field then sees the word moved.
  std::atomic_thread_fence(std::memory_order_release);
  for (int i = 0; i < 8; ++i) s_fields[i].store(v[i], std::memory_order_relaxed);
  // Even again. The release pairs with the reader's acquire load, so whoever sees this value also
  // sees the eight stores. The first composition moves the word from 0 through 1 to 2.
  s_generation.fetch_add(1, std::memory_order_release);
}

extern "C" void psx_video_telemetry_present_at(int ok, uint64_t time_us) {
  s_status_available.store(ok >= 0 ? 1 : 0, std::memory_order_relaxed);
  // A failure leaves the last present time and a pending reset alone, so the next interval spans
  // it: success at 0 ms, failure at 16 ms and success at 33 ms record one interval of 33 ms.
  if (ok == 0) {
    s_errors.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  s_presents.fetch_add(1, std::memory_order_relaxed);
  s_cadence_version.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  // The exchange consumes a request once. This present records no interval, but its time starts
  // the next one; a count of 0 puts the old slots out of readers' reach.
  if (s_cadence_reset.exchange(false, std::memory_order_acq_rel)) {
    s_cadence_count.store(0, std::memory_order_relaxed);
  } else if (s_have_last_present.load(std::memory_order_relaxed)) {
    const uint64_t last = s_last_present_us.load(std::memory_order_relaxed);
    // An equal or earlier time records nothing, since the unsigned difference would be zero or
    // wrap to a huge value. It still becomes the new reference below.
    if (time_us > last) {
      const uint64_t d = time_us - last;
      const uint64_t n = s_cadence_count.load(std::memory_order_relaxed);
      s_intervals[n % kIntervals].exchange(d > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(d), std::memory_order_relaxed);
      s_cadence_count.store(n + 1, std::memory_order_relaxed);
    }
  }
  s_last_present_us.store(time_us, std::memory_order_relaxed);
  s_have_last_present.store(true, std::memory_order_relaxed);
  s_cadence_version.fetch_add(1, std::memory_order_release);
}

extern "C" void psx_video_telemetry_present(int ok) { psx_video_telemetry_present_at(ok, steady_us()); }

// ---- Snapshot -----------------------------------------------------------------------------------------------------------
extern "C" void psx_video_telemetry_snapshot(PsxVideoTelemetry* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  // The counts are read outside the generation check, so they are filled in even when `valid`
  // stays 0.
  out->presents = s_presents.load(std::memory_order_relaxed);
  out->errors = s_errors.load(std::memory_order_relaxed);
  out->status_available = s_status_available.load(std::memory_order_relaxed);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const uint32_t g0 = s_generation.load(std::memory_order_acquire);
    if (g0 == 0 || (g0 & 1)) continue;
    int32_t v[8];
    for (int i = 0; i < 8; ++i) v[i] = s_fields[i].load(std::memory_order_relaxed);
    // Keeps the field loads ahead of the second look at the generation; without it the check could
    // pass on fields copied too late.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (s_generation.load(std::memory_order_relaxed) != g0) continue;
    out->valid = 1;
    out->presenter_kind = v[0];
    out->scale = v[1];
    out->src_w = v[2];
    out->src_h = v[3];
    out->drawable_w = v[4];
    out->drawable_h = v[5];
    out->dst_w = v[6];
    out->dst_h = v[7];
    return;
  }
}

// ---- Cadence --------------------------------------------------------------------------------------------------------------
extern "C" void psx_video_telemetry_cadence(int window_ms, int reset, PsxVideoCadence* out) {
  PsxVideoCadence local;
  PsxVideoCadence& c = out ? *out : local;
  std::memset(&c, 0, sizeof c);
  const uint64_t budget = window_ms >= 1 ? uint64_t(window_ms) * 1000u : UINT64_MAX;
  // Copied onto the stack so that the sort never holds up a presenter.
  uint32_t taken[kIntervals];
  uint32_t n = 0;
  uint64_t sum = 0;
  bool valid = false;
  for (int attempt = 0; attempt < 3 && !valid; ++attempt) {
    const uint64_t v0 = s_cadence_version.load(std::memory_order_acquire);
    if (v0 & 1) continue;
    n = 0;
    sum = 0;
    // A reset not yet consumed already reads as an empty history, giving valid 1 with zero swaps.
    if (!s_cadence_reset.load(std::memory_order_relaxed)) {
      const uint64_t count = s_cadence_count.load(std::memory_order_relaxed);
      const uint64_t avail = std::min<uint64_t>(count, kIntervals);
      for (uint64_t k = 0; k < avail; ++k) {
        // Walks from newest to oldest: with a count of 5000, the first slot read is 4999 % 4096 =
        // 903.
        const uint32_t iv = s_intervals[(count - 1 - k) % kIntervals].load(std::memory_order_relaxed);
        // Stops at the first interval that does not fit, so the span stays contiguous. With a 50
        // ms window and 16, 17 and 20 ms from the newest back, two are used.
        if (sum + iv > budget) break;
        sum += iv;
        taken[n++] = iv;
      }
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    valid = s_cadence_version.load(std::memory_order_relaxed) == v0;
  }
  // Raised after the copy, so this call still reports the intervals it asks to drop.
  if (reset) s_cadence_reset.store(true, std::memory_order_release);
  if (!valid) return;
  c.valid = 1;
  if (n == 0) return;
  std::sort(taken, taken + n);
  c.swaps = n;
  c.mean_us = uint32_t(sum / n);
  c.p50_us = taken[n / 2];
  // The rank is 95% of n - 1, rounded down: 100 intervals give index 94 here and 98 for p99, and a
  // single interval gives 0.
  c.p95_us = taken[(95ull * n - 95) / 100];
  c.p99_us = taken[(99ull * n - 99) / 100];
  c.max_us = taken[n - 1];
  // A hitch exceeds one and a half times the median, compared in 64-bit integers. With a median of
  // 16667, 25000 is not one (50000 against 50001) but 25001 is.
  for (uint32_t i = 0; i < n; ++i)
    if (2ull * taken[i] > 3ull * c.p50_us) ++c.hitches;
  c.span_ms = double(sum) / 1000.0;
  c.fps = sum ? double(n) * 1000000.0 / double(sum) : 0.0;
}

extern "C" int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buf, int size) {
  PsxVideoCadence c;
  psx_video_telemetry_cadence(window_ms, reset, &c);
  char local[1];
  // With no usable buffer, snprintf only measures. `reset` still takes effect on such a call.
  if (!buf || size <= 0) {
    buf = local;
    size = 0;
  }
  return std::snprintf(buf, size_t(size),
                       "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,"
                       "\"fps\":%.2f,\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,"
                       "\"hitches\":%u",
                       c.valid ? "true" : "false", c.swaps, c.span_ms, c.fps, c.mean_us, c.p50_us, c.p95_us, c.p99_us,
                       c.max_us, c.hitches);
}

// ---- Rings ------------------------------------------------------------------------------------------------------------------
extern "C" uint64_t present_ring_total(void) { return s_pres_ring_total; }

extern "C" int present_ring_get(uint64_t seq, PresentRingRecord* out) {
  // The order matters: the subtraction would wrap for a `seq` beyond the total. With 5000 records
  // written, 904 to 4999 are readable.
  if (!out || seq >= s_pres_ring_total || s_pres_ring_total - seq > PSX_PRESENT_RING_SIZE) return 0;
  *out = s_pres_ring[seq % PSX_PRESENT_RING_SIZE];
  return 1;
}

extern "C" uint64_t load_transition_total(void) { return s_load_transition_total; }

extern "C" int load_transition_get(uint64_t seq, DebugLoadTransition* out) {
  if (!out || seq >= s_load_transition_total || s_load_transition_total - seq > PSX_LOAD_TRANSITION_RING_SIZE) return 0;
  const LoadTransitionRecord& r = s_load_transitions[seq % PSX_LOAD_TRANSITION_RING_SIZE];
  out->frame = r.frame;
  out->host_ms = r.sdl_ms;
  out->load_run = r.run;
  out->read = r.read;
  out->load = r.loading;
  out->turbo = r.turbo;
  return 1;
}

// ---- Stack profile ------------------------------------------------------------------------------------------------------
extern "C" void stack_profile_note(uint32_t frame, uint32_t used_kb) {
  g_stack_frame_now = frame;
  g_stack_used_now_kb = used_kb;
  g_stack_used_max_kb = std::max(g_stack_used_max_kb, used_kb);
  // Only a call made with a multiple of the stride stores a sample; frames in between still move
  // the maximum.
  if (frame % PSX_STACK_PROFILE_STRIDE == 0) {
    g_stack_prof[g_stack_prof_seq % PSX_STACK_PROFILE_RING] = StackProfileSample{frame, used_kb};
    ++g_stack_prof_seq;
  }
}

namespace {
// Appends to `buf` at *len (the length the whole text would have), writing only what fits in `size`.
void put(char* buf, int size, int* len, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
void put(char* buf, int size, int* len, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int at = *len;
  // Once the text has outgrown the buffer, later pieces are only measured. With size 10 and length
  // 8, a five-character piece writes one character and the terminator, and the length becomes 13.
  const int n = at < size ? std::vsnprintf(buf + at, size_t(size - at), fmt, ap) : std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  if (n > 0) *len += n;
}
}  // namespace

extern "C" int stack_profile_json(char* buf, int size) {
  if (!buf) size = 0;
  if (size < 0) size = 0;
  const uint32_t count = std::min(g_stack_prof_seq, PSX_STACK_PROFILE_RING);
  int len = 0;
  put(buf, size, &len, "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
      g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb, PSX_STACK_PROFILE_STRIDE, count);
  // The 48 bytes cover the longest sample (33 characters), the closing brackets and the
  // terminator. A null buffer makes size 0, so the returned length then includes no samples,
  // though "count" still gives the number held.
  for (uint32_t k = 0; k < count && len < size - 48; ++k) {
    const StackProfileSample& s = g_stack_prof[(g_stack_prof_seq - count + k) % PSX_STACK_PROFILE_RING];
    put(buf, size, &len, "%s{\"f\":%u,\"kb\":%u}", k ? "," : "", s.frame, s.used_kb);
  }
  put(buf, size, &len, "]}");
  return len;
}

extern "C" void video_telemetry_reset_for_test(void) {
  s_generation.store(0);
  for (auto& f : s_fields) f.store(0);
  s_presents.store(0);
  s_errors.store(0);
  s_status_available.store(0);
  s_cadence_count.store(0);
  s_cadence_version.store(0);
  s_cadence_reset.store(false);
  s_have_last_present.store(false);
  s_last_present_us.store(0);
  // Ring contents stay in memory; zero totals alone make the getters refuse them.
  s_pres_ring_total = 0;
  s_load_transition_total = 0;
  g_stack_frame_now = g_stack_used_now_kb = g_stack_used_max_kb = 0;
  g_stack_prof_seq = 0;
}
