// The guest cycle profile (one sample of block, function, caller and phase per sampling period of guest cycles) and
// the latency ring (input, pacing and swap stamps of every host frame), with the `gcp_ring` and `latency` commands.
// Both rings are written on the main (guest) thread; the freeze watchdog thread reads the cycle profile without a
// lock, so its fields are relaxed atomics (plain moves on this machine) and a slot being rewritten may read torn.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "debug/debug_traces.h"
#include "host/host_values.h"
#include "overlay/overlay_api.h"
#include "platform/plat_time.h"
#include "psx_contract.h"

namespace {

// ---- Guest cycle profile ---------------------------------------------------------------------------------------
constexpr uint64_t kGcpRing = 524288;
template <class T>
using Relaxed = std::atomic<T>;
struct GcpSlot {
  Relaxed<uint64_t> cycle;
  Relaxed<uint32_t> frame, block, fn, ra, native, disp, weight;
  Relaxed<uint8_t> phase, flags;
};
// Field accesses can stay relaxed because ordering comes from s_gcp_total alone: it is stored with
// release after a slot is filled and loaded with acquire by the readers.
constexpr auto kR = std::memory_order_relaxed;

// Zero statics, never cleared at start.
GcpSlot s_gcp[kGcpRing];
// Samples ever recorded, not a slot index. Sample `seq` lives at `seq & (kGcpRing - 1)`, so sample
// 524288 reuses the slot of sample 0.
std::atomic<uint64_t> s_gcp_total{0};
// Guest cycles between samples; 0 means the profile is off and no hook is installed.
uint32_t s_gcp_period = 0;

// ---- Latency ring ----------------------------------------------------------------------------------------------
constexpr uint64_t kLatRing = 4096;
// Raw performance counter ticks. mark[0] is paced, mark[1] swap begin, mark[2] swap end, and 0
// means not stamped. `frame` keeps the full index so that own() can tell which frame a reused slot
// belongs to.
struct LatencyRecord {
  uint64_t input, mark[3], frame;
};
LatencyRecord s_ring[kLatRing];
// Index of the next frame to begin; the frame in progress is s_head - 1, so the stamping functions
// do nothing while this is 0.
uint64_t s_head = 0;
char s_backend[16] = "?";
int32_t s_present_mode = 1;
// Shared work area of the summary, sorted in place and refilled for each statistic, so only one
// summary may run at a time.
double s_scratch[kLatRing];

// True while frame `index` still has its slot. Frame 5000 lands in slot 904, after which own(904)
// is false and own(5000) true.
bool own(uint64_t index) { return s_ring[index & (kLatRing - 1)].frame == index; }

// Converts to double before multiplying, so a large tick count cannot overflow 64 bits. With a
// zero frequency the ticks come back unscaled.
double ticks_to_us(uint64_t d) {
  const uint64_t f = plat_perf_frequency();
  return f ? double(d) * 1e6 / double(f) : double(d);
}

}  // namespace

extern "C" {

// 1024 cycles by default: the freeze watchdog counts the functions a two-second window of samples saw, and a title
// whose frame is short work and a long wait for the vertical blank (the demo's scenes at 60 frames a second) runs
// short functions that samples four times further apart would miss in some windows.
uint32_t guest_cycle_profile_parse_period(const char* text) {
  // Unset or empty text selects the default, while "0" or text without a number gives 0 and turns
  // the profile off. Base 0 also accepts hexadecimal and octal: "0x400" is 1024, "0400" is 256.
  if (!text || !*text) return 1024;
  return uint32_t(std::strtoul(text, nullptr, 0));
}

// Guest clock's sample hook: one slot write per period, no allocation, no lock.
void gcp_record(uint64_t cycle, uint32_t weight) {
  // A plain load and a later store suffice in place of an atomic increment because there is a
  // single writer.
  const uint64_t s = s_gcp_total.load(kR);
  GcpSlot& g = s_gcp[s & (kGcpRing - 1)];
  g.cycle.store(cycle, kR);
  g.frame.store(uint32_t(s_frame_count), kR);
  g.block.store(g_psx_last_block, kR);
  g.fn.store(g_psx_last_fn_entry, kR);
  g.ra.store(debug_guest_ra(), kR);
  g.native.store(overlay_loader_native_inprogress(), kR);
  g.disp.store(g_debug_current_func_addr, kR);
  g.weight.store(weight, kR);
  g.phase.store(uint8_t(psx_exec_phase()), kR);
  g.flags.store(psx_get_in_exception() ? 1 : 0, kR);
  // Must stay last: a reader that sees the new total is then guaranteed to see the fields stored
  // above.
  s_gcp_total.store(s + 1, std::memory_order_release);
}

// Reads the period from the environment and hooks the guest clock only when it is non-zero.
// Returns the period, so 0 tells the caller that sampling is off.
int guest_cycle_profile_install(void) {
  s_gcp_period = guest_cycle_profile_parse_period(std::getenv("PSX_GCP_PERIOD"));
  psx_cycle_sample_hook = s_gcp_period ? gcp_record : nullptr;
  psx_cycle_sample_period = s_gcp_period;
  return int(s_gcp_period);
}

uint32_t guest_cycle_profile_period(void) { return s_gcp_period; }
uint64_t guest_cycle_profile_total(void) { return s_gcp_total.load(std::memory_order_acquire); }
uint32_t guest_cycle_profile_capacity(void) { return uint32_t(kGcpRing); }
uint64_t guest_cycle_profile_oldest(void) {
  const uint64_t t = guest_cycle_profile_total();
  return t > kGcpRing ? t - kGcpRing : 0;
}

// Valid sequence numbers run from oldest up to, but not including, total. The total is loaded once
// so that both bounds agree; outside them `out` is left untouched.
int guest_cycle_profile_get(uint64_t seq, GcpSample* out) {
  const uint64_t total = guest_cycle_profile_total();
  const uint64_t oldest = total > kGcpRing ? total - kGcpRing : 0;
  if (!out || seq < oldest || seq >= total) return 0;
  const GcpSlot& g = s_gcp[seq & (kGcpRing - 1)];
  out->cycle = g.cycle.load(kR);
  out->frame = g.frame.load(kR);
  out->block = g.block.load(kR);
  out->fn = g.fn.load(kR);
  out->ra = g.ra.load(kR);
  out->native = g.native.load(kR);
  out->disp = g.disp.load(kR);
  out->weight = g.weight.load(kR);
  out->phase = g.phase.load(kR);
  out->flags = g.flags.load(kR);
  return 1;
}

void guest_cycle_profile_reset_for_test(void) {
  // With the count at 0 every sequence number is out of range, so lookups fail until new samples
  // arrive.
  s_gcp_total.store(0, kR);
  debug_ring_release(s_gcp, sizeof s_gcp);
}

}  // extern "C"

namespace {
// The export proper, into a stream the caller opened (the command opens it under the path rule).
void write_csv(std::FILE* f, uint32_t frame_lo, uint32_t frame_hi, uint64_t* rows, uint64_t* weight) {
  uint64_t n = 0, w = 0;
  std::fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", f);
  // The total is read again after every row: samples added meanwhile are written too.
  for (uint64_t s = guest_cycle_profile_oldest(); s < guest_cycle_profile_total(); ++s) {
    GcpSample g;
    // The lookup can fail for a sample overwritten since the loop started; its row is skipped.
    // Both frame bounds are inclusive.
    if (!guest_cycle_profile_get(s, &g) || g.frame < frame_lo || g.frame > frame_hi) continue;
    std::fprintf(f, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", (unsigned long long)s,
                 (unsigned long long)g.cycle, g.frame, g.weight, unsigned(g.phase), unsigned(g.flags), g.block, g.fn,
                 g.ra, g.native, g.disp);
    ++n;
    w += g.weight;
  }
  if (rows) *rows = n;
  if (weight) *weight = w;
}
}  // namespace

extern "C" {

int guest_cycle_profile_write_csv(const char* path, uint32_t frame_lo, uint32_t frame_hi, uint64_t* rows,
                                  uint64_t* weight) {
  std::FILE* f = path ? std::fopen(path, "wb") : nullptr;
  if (!f) return 0;
  write_csv(f, frame_lo, frame_hi, rows, weight);
  std::fclose(f);
  return 1;
}

// ---- Latency ring ----------------------------------------------------------------------------------------------
void latency_ring_frame_begin(void) {
  LatencyRecord& r = s_ring[s_head & (kLatRing - 1)];
  // Clears the stamps of the frame that used this slot 4096 frames ago; otherwise a stage this
  // frame never reaches would show an old time.
  r = LatencyRecord{};
  r.frame = s_head;
  r.input = plat_perf_counter();
  ++s_head;
}

// Stages 1 to 3 map to mark[0] to mark[2] of the frame in progress; marking a stage twice keeps
// the later time.
void latency_ring_mark(int stage) {
  if (stage < 1 || stage > 3 || s_head == 0) return;
  s_ring[(s_head - 1) & (kLatRing - 1)].mark[stage - 1] = plat_perf_counter();
}

// Moves the input time of the frame in progress, which shifts both input-based latencies and the
// frame periods on either side of it.
void latency_ring_restamp_input(void) {
  if (s_head) s_ring[(s_head - 1) & (kLatRing - 1)].input = plat_perf_counter();
}

void latency_ring_set_for_test(uint64_t input, uint64_t paced, uint64_t swap_begin, uint64_t swap_end) {
  if (!s_head) return;
  LatencyRecord& r = s_ring[(s_head - 1) & (kLatRing - 1)];
  r.input = input;
  r.mark[0] = paced;
  r.mark[1] = swap_begin;
  r.mark[2] = swap_end;
}

void latency_ring_set_backend(const char* name) {
  if (!name) return;
  std::strncpy(s_backend, name, 15);
  // strncpy writes no terminator when the name has 15 or more characters, so the last byte is set
  // here.
  s_backend[15] = 0;
}
void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

// Compares rather than subtracts: a difference of 0.4 us cut to an int would read as equal.
int dcmp(const void* a, const void* b) {
  const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

int latency_ring_summary_json(char* buf, int size, int window) {
  if (!buf || size <= 0) return 0;
  int len = std::snprintf(buf, size_t(size), "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend,
                          s_present_mode, (unsigned long long)s_head);
  const uint64_t win = window <= 0 ? 240 : uint64_t(window);
  // A window beyond the ring is harmless: with 5000 frames begun and a window of 5000, frames 0 to
  // 903 fail own() and the remaining 4096 are used.
  const uint64_t from = s_head > win ? s_head - win : 0;
  static const char* const names[] = {"frame_period", "input_to_swap", "swap_block", "input_to_paced"};
  for (int stat = 0; stat < 4; ++stat) {
    int n = 0;
    for (uint64_t i = from; i < s_head && n < int(kLatRing); ++i) {
      if (!own(i)) continue;
      const LatencyRecord& r = s_ring[i & (kLatRing - 1)];
      uint64_t a = 0, b = 0;
      if (stat == 0) {
        // A period needs the previous frame's input too, so frame 0 and the oldest surviving frame
        // of a wrapped ring give none. The predecessor may lie just outside the window.
        if (i == 0 || !own(i - 1)) continue;
        a = s_ring[(i - 1) & (kLatRing - 1)].input;
        b = r.input;
      } else if (stat == 1) {
        a = r.input, b = r.mark[1];
      } else if (stat == 2) {
        a = r.mark[1], b = r.mark[2];
      } else {
        a = r.input, b = r.mark[0];
      }
      // Drops pairs with a missing stamp, and pairs in reverse order, whose unsigned difference
      // would wrap to a huge value. `n` can therefore differ between statistics.
      if (!a || !b || b < a) continue;
      s_scratch[n++] = ticks_to_us(b - a);
    }
    double mean = 0, mn = 0, mx = 0, p50 = 0, p95 = 0;
    if (n > 0) {
      std::qsort(s_scratch, size_t(n), sizeof(double), dcmp);
      double sum = 0;
      for (int k = 0; k < n; ++k) sum += s_scratch[k];
      mean = sum / n;
      mn = s_scratch[0];
      mx = s_scratch[n - 1];
      // Picks an element of the sorted values without interpolation: for n = 240 these are indexes
      // 120 and 228, for n = 1 both are 0.
      p50 = s_scratch[int(0.5 * n)];
      p95 = s_scratch[int(0.95 * n)];
    }
    // snprintf returns the length it wanted, so `len` can pass `size` after a cut; without this
    // test the remaining size would wrap when converted to size_t.
    if (len < size)
      len += std::snprintf(buf + len, size_t(size - len),
                           "%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,"
                           "\"n\":%d}",
                           stat ? "," : "", names[stat], mean, mn, mx, p50, p95, n);
  }
  if (len < size) len += std::snprintf(buf + len, size_t(size - len), "}");
  return len < size ? len : size - 1;
}

int latency_ring_dump_json(char* buf, int size, int count) {
  if (!buf || size <= 0) return 0;
  const uint64_t want = count <= 0 ? 120 : uint64_t(count);
  const uint64_t from = s_head > want ? s_head - want : 0;
  int len = std::snprintf(buf, size_t(size), "[");
  uint64_t base = 0;
  bool first = true;
  for (uint64_t i = from; i < s_head; ++i) {
    // No row is started with fewer than 128 bytes left. Rows run oldest first, so a small buffer
    // loses the newest frames.
    if (size - len < 128) break;
    if (!own(i)) continue;
    const LatencyRecord& r = s_ring[i & (kLatRing - 1)];
    // Times are relative to the input of the first frame listed, whose own input therefore prints
    // as 0.0.
    if (first) base = r.input;
    // Subtracts in whichever direction stays positive and applies the sign afterwards, since ticks
    // are unsigned. A missing stamp prints as -1.0.
    auto rel = [&](uint64_t t) { return t ? (t >= base ? ticks_to_us(t - base) : -ticks_to_us(base - t)) : -1.0; };
    len += std::snprintf(buf + len, size_t(size - len),
                         "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                         first ? "" : ",", (unsigned long long)r.frame, rel(r.input), rel(r.mark[0]), rel(r.mark[1]),
                         rel(r.mark[2]));
    first = false;
  }
  if (len < size - 1) len += std::snprintf(buf + len, size_t(size - len), "]");
  return len < size ? len : size - 1;
}

}  // extern "C"

// ---- Commands --------------------------------------------------------------------------------------------------
void cmd_gcp_ring(int32_t id, const char* line) {
  int32_t flo = debug_json_int(line, "frame_lo", 0, nullptr), fhi = debug_json_int(line, "frame_hi", -1, nullptr);
  if (flo < 0) flo = 0;
  if (fhi < 0) fhi = -1;
  // A missing or negative frame_hi becomes the largest frame number, leaving the range open at the
  // top.
  const uint32_t lo = uint32_t(flo), hi = fhi < 0 ? 0xFFFFFFFFu : uint32_t(fhi);
  char path[512] = "", key[16] = "";
  json_get_str(line, "path", path, sizeof path);
  json_get_str(line, "key", key, sizeof key);
  int32_t top = debug_json_int(line, "top", 32, nullptr);
  // The clamp also bounds the reply buffer sized from it below: 256 entries ask for 25600 bytes.
  top = top < 1 ? 1 : top > 256 ? 256 : top;

  const uint64_t total = guest_cycle_profile_total(), oldest = guest_cycle_profile_oldest();
  GcpSample a{}, b{};
  const bool any = total > 0 && guest_cycle_profile_get(oldest, &a) && guest_cycle_profile_get(total - 1, &b);
  char head[512];
  // Built without braces because the three reply forms below each wrap it and append their own
  // fields.
  std::snprintf(head, sizeof head,
                "\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,"
                "\"newest_frame\":%u,\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                id, guest_cycle_profile_period(), (unsigned long long)total, guest_cycle_profile_capacity(),
                any ? a.frame : 0, any ? b.frame : 0, (unsigned long long)(any ? a.cycle : 0),
                (unsigned long long)(any ? b.cycle : 0));
  // A path takes precedence: the samples go to the file and any key is ignored.
  if (path[0]) {
    const char* err = nullptr;
    const int fd = debug_open_output(path, "cannot open path", &err);
    if (fd < 0) {
      debug_server_send_error(id, err ? err : "cannot open path");
      return;
    }
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
      // The stream owns the descriptor only once fdopen succeeds; until then it has to be closed
      // here.
      close(fd);
      debug_server_send_error(id, "cannot open path");
      return;
    }
    uint64_t rows = 0, weight = 0;
    write_csv(f, lo, hi, &rows, &weight);
    std::fclose(f);
    debug_server_send_fmt("{%s,\"rows\":%llu,\"weight\":%llu}", head, (unsigned long long)rows,
                          (unsigned long long)weight);
    return;
  }
  if (!key[0]) {
    debug_server_send_fmt("{%s}", head);
    return;
  }
  // `used` is separate from `value` because 0 can be a real key, and `taken` marks entries already
  // listed in the reply.
  struct Slot {
    uint32_t value;
    uint8_t used, taken;
    uint64_t weight;
  };
  constexpr uint32_t kSlots = 16384;
  Slot* table = static_cast<Slot*>(std::calloc(kSlots, sizeof(Slot)));
  DebugText t(size_t(top) * 96 + 1024);
  if (!table || !t.ok()) {
    std::free(table);
    debug_server_send_error(id, "oom");
    return;
  }
  uint64_t rows = 0, weight = 0, drops = 0;
  for (uint64_t s = oldest; s < total; ++s) {
    GcpSample g;
    if (!guest_cycle_profile_get(s, &g) || g.frame < lo || g.frame > hi) continue;
    ++rows;
    weight += g.weight;
    // Only the first letter of the key counts, and any letter other than r, n, b or d groups by
    // function.
    const uint32_t v = key[0] == 'r' ? g.ra : key[0] == 'n' ? g.native : key[0] == 'b' ? g.block
                     : key[0] == 'd' ? g.disp : g.fn;
    // Drops the two low address bits, then keeps 14 bits of the product: 4 hashes to 14769, and 8
    // to 29538 - 16384 = 13154.
    const uint32_t h = uint16_t((v / 4) * 14769u) & (kSlots - 1);
    bool placed = false;
    // Linear probing over at most 64 slots, wrapping at the table's end. Entries are never
    // removed, so the first free slot proves the value is new and is claimed for it.
    for (uint32_t k = 0; k < 64 && !placed; ++k) {
      Slot& e = table[(h + k) & (kSlots - 1)];
      if (!e.used) e.used = 1, e.value = v;
      if (e.value == v) e.weight += g.weight, placed = true;
    }
    // Counts lost weight, not lost samples. It stays in `weight`, so the shares below are still
    // fractions of everything in the range.
    if (!placed) drops += g.weight;
  }
  int written = 0;
  while (written < top) {
    int best = -1;
    // Each pass finds the heaviest entry not yet taken; on a tie the lower slot wins. This avoids
    // sorting a table of which at most 256 entries are wanted.
    for (uint32_t k = 0; k < kSlots; ++k)
      if (table[k].used && !table[k].taken && (best < 0 || table[k].weight > table[best].weight)) best = int(k);
    if (best < 0) break;
    table[best].taken = 1;
    t.add("%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", written ? "," : "", table[best].value,
          (unsigned long long)table[best].weight, weight ? double(table[best].weight) / double(weight) : 0.0);
    ++written;
  }
  char esc[64];
  debug_json_escape(key, esc, sizeof esc);
  debug_server_send_fmt("{%s,\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[%s]}", head, esc,
                        (unsigned long long)rows, (unsigned long long)weight, (unsigned long long)drops, t.buf);
  std::free(table);
}

void cmd_latency(int32_t id, const char* line) {
  const int32_t window = debug_json_int(line, "window", 240, nullptr);
  const int32_t raw = debug_json_int(line, "raw", 0, nullptr);
  const int32_t count = debug_json_int(line, "count", 120, nullptr);
  char summary[2048];
  latency_ring_summary_json(summary, sizeof summary, window);
  if (!raw) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
    return;
  }
  static char frames[16384];
  latency_ring_dump_json(frames, sizeof frames, count);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary, frames);
}
