// Host timing telemetry in host microseconds: the span ring (timed host work of at least 50 us: disc reads, overlay
// capture and loading, the overlay compiler's runs, host frame steps), the frame stamp ring (one record per host
// frame with the process's page faults and read bytes), the host sampler interface (no sampler exists: it reports
// unsupported), their three commands, and the guest address range-list parser offered to trace features.
// Recorders run on any thread (main, overlay workers, render); the commands run on the main thread.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "debug/debug_traces.h"

namespace {

// Stamps host work and host frames from several threads and keeps the latest records in two fixed
// rings that the commands print as JSON. Spans arrive through host_span_end or host_span_record,
// and both lead to record_span. A writer claims a sequence number, takes the slot it maps to and
// publishes seq + 1; the getters take the same slot flag and accept just the sequence they asked
// for. host_frame_stamp also sets the frame number and thread id that later spans are tagged with,
// so spans recorded before the first stamp carry frame 0 and a cleared thread flag.
std::atomic<uint64_t> s_origin_us{0};

uint64_t raw_now_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// Time since the first call in the process, which fixes the origin and itself gets 0. With a first
// raw reading of 5000000, a later reading of 5000250 returns 250.
uint64_t now_us() {
  const uint64_t t = raw_now_us();
  uint64_t origin = s_origin_us.load(std::memory_order_acquire);
  if (origin == 0) {
    uint64_t expected = 0;
    // Zero in s_origin_us means "not set yet", so a raw reading of 0 is stored as 1.
    const uint64_t mine = t ? t : 1;
    // When two threads race for the origin, the failed exchange leaves the winner's value in
    // expected, so both measure from the same point.
    origin = s_origin_us.compare_exchange_strong(expected, mine, std::memory_order_acq_rel) ? mine : expected;
  }
  // A thread may have read the clock before the winner of that race did; the unsigned difference
  // would then wrap to a huge time, hence the clamp to 0.
  return t > origin ? t - origin : 0;
}

// Cached per thread: a system call per span would cost more than the rest of the record.
uint64_t thread_id() {
  static thread_local uint64_t tid = uint64_t(syscall(SYS_gettid));
  return tid;
}

// Every field a writer and a reader share is atomic; the busy flag keeps a record whole, the published sequence
// says which record the slot holds.
struct SpanSlot {
  std::atomic<uint32_t> busy;
  // Holds seq + 1, so the zero of an untouched slot can't pass for record 0.
  std::atomic<uint64_t> published;
  std::atomic<uint64_t> start_us;
  std::atomic<uint32_t> dur_us, frame;
  std::atomic<int32_t> arg;
  std::atomic<uint16_t> kind, on_emu_thread;
};
struct StampSlot {
  std::atomic<uint32_t> busy;
  std::atomic<uint64_t> published;
  std::atomic<uint64_t> t_us;
  std::atomic<uint32_t> frame, value, extra, page_faults, read_kib;
};
// Powers of two: the modulo that picks a slot stays continuous even when the 64-bit sequence
// wraps.
constexpr uint64_t kSpanSlots = 65536, kStampSlots = 131072;
constexpr uint64_t kMinSpanUs = 50;

// Zero statics: untouched slots never take pages.
SpanSlot s_spans[kSpanSlots];
StampSlot s_frames[kStampSlots];
// The two sequence counters count claims, not stored records: a dropped record still uses up its
// number.
std::atomic<uint64_t> s_span_seq{0}, s_frame_seq{0}, s_emu_tid{0};
std::atomic<uint32_t> s_cur_frame{0};

// Tries once and never waits. The acquire here pairs with the release store of 0 at the end of
// each user, which is why the field accesses in between can be relaxed.
bool take(std::atomic<uint32_t>& busy) {
  uint32_t expected = 0;
  return busy.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

// Short spans return before claiming a number and leave no gap, while a span dropped at a busy
// slot does leave one, which readers see as a failed host_span_get.
void record_span(uint32_t kind, uint64_t start_us, uint64_t dur_us, int32_t arg) {
  if (dur_us < kMinSpanUs) return;
  const uint64_t seq = s_span_seq.fetch_add(1, std::memory_order_relaxed);
  SpanSlot& s = s_spans[seq % kSpanSlots];
  if (!take(s.busy)) return;  // dropped rather than waited for
  // Keeps a delayed writer from overwriting a newer record. Sequences 5 and 65541 share slot 5; if
  // the later one has already published 65542, the writer of 5 finds 65542 > 5 and leaves the slot
  // as it is.
  if (s.published.load(std::memory_order_relaxed) <= seq) {
    s.start_us.store(start_us, std::memory_order_relaxed);
    // Saturates instead of wrapping, so a very long span can't show up as a short one.
    s.dur_us.store(dur_us > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(dur_us), std::memory_order_relaxed);
    s.frame.store(s_cur_frame.load(std::memory_order_relaxed), std::memory_order_relaxed);
    s.arg.store(arg, std::memory_order_relaxed);
    s.kind.store(uint16_t(kind), std::memory_order_relaxed);
    s.on_emu_thread.store(thread_id() == s_emu_tid.load(std::memory_order_relaxed) ? 1 : 0,
                          std::memory_order_relaxed);
    s.published.store(seq + 1, std::memory_order_relaxed);
  }
  s.busy.store(0, std::memory_order_release);
}

// Minor plus major faults of the process, and the bytes it read (rchar of /proc/self/io) in KiB; 0 on failure.
uint32_t page_faults() {
  rusage u{};
  return getrusage(RUSAGE_SELF, &u) == 0 ? uint32_t(u.ru_minflt + u.ru_majflt) : 0;
}
uint32_t read_kib() {
  // -2 means not tried yet. A failed open leaves -1, so it isn't repeated on each frame; a good
  // descriptor stays open for the life of the process.
  static int fd = -2;
  if (fd == -2) fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[512];
  // Reading at offset 0 gives fresh counters from the same descriptor each time, and the byte held
  // back leaves room for the terminator that strstr needs.
  const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  buf[n] = 0;
  const char* p = std::strstr(buf, "rchar:");
  // Skips the six characters of the label, then shifts bytes to KiB: "rchar: 20480" gives 20.
  return p ? uint32_t(std::strtoull(p + 6, nullptr, 10) >> 10) : 0;
}

}  // namespace

// Plain copy of one slot for callers; host_span_get fills it only when it returns 1.
struct HostSpan {
  uint64_t start_us;
  uint32_t dur_us, frame;
  int32_t arg;
  uint16_t kind, on_emu_thread;
};

extern "C" uint64_t host_clock_us(void) { return now_us(); }
extern "C" uint64_t host_span_begin(void) { return now_us(); }
// start_us must come from host_span_begin or host_clock_us, which share this origin. A start later
// than now gives duration 0, which record_span discards.
extern "C" void host_span_end(int32_t kind, uint64_t start_us, int32_t arg) {
  const uint64_t t = now_us();
  record_span(uint32_t(kind), start_us, t > start_us ? t - start_us : 0, arg);
}
extern "C" void host_span_record(int32_t kind, uint64_t start_us, uint64_t dur_us, int32_t arg) {
  record_span(uint32_t(kind), start_us, dur_us, arg);
}
extern "C" uint64_t host_span_total(void) { return s_span_seq.load(std::memory_order_relaxed); }

extern "C" int host_span_get(uint64_t seq, HostSpan* out) {
  const uint64_t total = host_span_total();
  // The first test also keeps the subtraction from wrapping. With a total of 65540, sequence 3 is
  // 65537 back and gone, while sequence 4 is the oldest that can still be held.
  if (!out || seq >= total || total - seq > kSpanSlots) return 0;
  SpanSlot& s = s_spans[seq % kSpanSlots];
  if (!take(s.busy)) return 0;
  // Differs when the record was dropped, is claimed but not yet published, or was overwritten
  // after the total was read.
  const bool ok = s.published.load(std::memory_order_relaxed) == seq + 1;
  if (ok) {
    out->start_us = s.start_us.load(std::memory_order_relaxed);
    out->dur_us = s.dur_us.load(std::memory_order_relaxed);
    out->frame = s.frame.load(std::memory_order_relaxed);
    out->arg = s.arg.load(std::memory_order_relaxed);
    out->kind = s.kind.load(std::memory_order_relaxed);
    out->on_emu_thread = s.on_emu_thread.load(std::memory_order_relaxed);
  }
  s.busy.store(0, std::memory_order_release);
  return ok ? 1 : 0;
}

extern "C" const char* host_span_kind_name(uint32_t kind) {
  static const char* const names[] = {"none",          "autocapture_tick", "provider_poll",      "publish_commit",
                                      "loader_rescan", "dll_register",     "lazy_load",          "capture_on_dma",
                                      "capture_before_dma", "ac_request",  "ac_done_join",       "ac_prepare_image",
                                      "ac_child",      "overlay_dispatch", "mod_work",           "frame_present",
                                      "disc_read"};
  // The kind is the index into the table, so a new kind must be appended there and this bound
  // raised with it.
  return kind <= 16 ? names[kind] : "?";
}

extern "C" void host_frame_stamp(uint32_t frame, uint32_t value, uint32_t extra) {
  // Thread and frame are set before the slot is claimed, so spans get the right tags even if this
  // stamp is dropped.
  s_emu_tid.store(thread_id(), std::memory_order_relaxed);
  s_cur_frame.store(frame, std::memory_order_relaxed);
  const uint64_t seq = s_frame_seq.fetch_add(1, std::memory_order_relaxed);
  StampSlot& s = s_frames[seq % kStampSlots];
  if (!take(s.busy)) return;
  if (s.published.load(std::memory_order_relaxed) <= seq) {
    s.t_us.store(now_us(), std::memory_order_relaxed);
    s.frame.store(frame, std::memory_order_relaxed);
    s.value.store(value, std::memory_order_relaxed);
    s.extra.store(extra, std::memory_order_relaxed);
    // Both figures are running totals of the process; the cost of one frame is the difference
    // between neighbouring stamps.
    s.page_faults.store(page_faults(), std::memory_order_relaxed);
    s.read_kib.store(read_kib(), std::memory_order_relaxed);
    s.published.store(seq + 1, std::memory_order_relaxed);
  }
  s.busy.store(0, std::memory_order_release);
}

extern "C" uint64_t host_frame_stamp_total(void) { return s_frame_seq.load(std::memory_order_relaxed); }

// Same checks as host_span_get; a null output pointer just skips that field.
extern "C" int host_frame_stamp_get(uint64_t seq, uint32_t* frame, uint64_t* t_us, uint32_t* value, uint32_t* extra,
                                    uint32_t* faults, uint32_t* kib) {
  const uint64_t total = host_frame_stamp_total();
  if (seq >= total || total - seq > kStampSlots) return 0;
  StampSlot& s = s_frames[seq % kStampSlots];
  if (!take(s.busy)) return 0;
  const bool ok = s.published.load(std::memory_order_relaxed) == seq + 1;
  if (ok) {
    if (frame) *frame = s.frame.load(std::memory_order_relaxed);
    if (t_us) *t_us = s.t_us.load(std::memory_order_relaxed);
    if (value) *value = s.value.load(std::memory_order_relaxed);
    if (extra) *extra = s.extra.load(std::memory_order_relaxed);
    if (faults) *faults = s.page_faults.load(std::memory_order_relaxed);
    if (kib) *kib = s.read_kib.load(std::memory_order_relaxed);
  }
  s.busy.store(0, std::memory_order_release);
  return ok ? 1 : 0;
}

// No host sampler exists on this platform layer: nothing is ever sampled.
extern "C" void host_sampler_start(void) {}
extern "C" int host_sampler_supported(void) { return 0; }
extern "C" uint64_t host_sampler_seq(void) { return 0; }
extern "C" const void* host_sampler_image_base(void) { return nullptr; }

// Parses "lo,hi;lo,hi" into out, which must hold 2 * capacity words. Returns the number of pairs,
// 0 for blank text, -1 for bad input or -2 when there are more pairs than capacity. Pairs parsed
// before an error have already been written. A trailing ";" is an error, since a number must
// follow it.
extern "C" int psx_debug_parse_trace_ranges(const char* text, uint32_t* out, int capacity) {
  if (!text || !out || capacity < 0) return -1;
  const char* p = text;
  auto skip = [&] {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  };
  auto number = [&](uint32_t* v) {
    skip();
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;  // no sign, no empty number
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the radix from the prefix: "0x10" is 16, and "010" is octal 8.
    const unsigned long long n = std::strtoull(p, &end, 0);
    if (errno || end == p || n > 0xFFFFFFFFull) return false;
    *v = uint32_t(n) & 0x1FFFFFFFu;
    p = end;
    return true;
  };
  skip();
  if (!*p) return 0;
  int pairs = 0;
  for (;;) {
    uint32_t lo = 0, hi = 0;
    if (!number(&lo)) return -1;
    skip();
    if (*p != ',') return -1;
    ++p;
    // The bounds are compared after masking to 29 bits: 0x80010000,0x80010100 becomes
    // 0x10000,0x10100, but 0x1FFFFFFF,0x20000000 fails because its upper bound masks to 0.
    if (!number(&hi) || lo >= hi) return -1;
    if (pairs >= capacity) return -2;
    out[2 * pairs] = lo;
    out[2 * pairs + 1] = hi;
    ++pairs;
    skip();
    if (!*p) return pairs;
    if (*p != ';') return -1;
    ++p;
  }
}

// ---- Commands ----------------------------------------------------------------------------------------------------
void cmd_host_profile(int32_t id, const char* line) {
  int32_t top = debug_json_int(line, "top", 60, nullptr);
  top = top < 2 ? 1 : top > 400 ? 400 : top;
  // Over the empty sampler every key selects nothing: no samples, bins or modules.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":0,"
                        "\"unbinned\":0,\"top\":[],\"modules\":[]}",
                        id, host_sampler_supported(), (unsigned long long)host_sampler_seq(),
                        (unsigned long long)reinterpret_cast<uintptr_t>(host_sampler_image_base()));
}

void cmd_host_span_ring(int32_t id, const char* line) {
  const DebugRingWindow w = debug_ring_window(host_span_total(), kSpanSlots);
  const int32_t from = debug_json_int(line, "from", -1, nullptr);
  // A missing or negative "from", or one older than the ring still holds, starts at the oldest
  // record.
  const uint64_t first = from >= 0 && uint64_t(from) > w.oldest ? uint64_t(from) : w.oldest;
  int32_t n = debug_json_int(line, "n", 4096, nullptr);
  n = n < 2 ? 1 : n > 65536 ? 65536 : n;
  // Budgets 96 bytes per event plus 160 for the text around them: the default 4096 events ask for
  // 393376 bytes.
  const size_t size = size_t(n) * 96 + 160;
  DebugText t(size);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[", id,
        (unsigned long long)w.total, (unsigned long long)w.oldest, (unsigned long long)host_clock_us());
  // A "from" past the end gives an empty range instead of a reversed one. The callback returns
  // false for records that were dropped or overwritten meanwhile.
  debug_ring_list(t, first, w.total > first ? w.total : first, false, size - 128, uint64_t(n),
                  [&](uint64_t seq, const char* sep) {
                    HostSpan s{};
                    if (!host_span_get(seq, &s)) return false;
                    t.add("%s[%llu,\"%s\",%llu,%u,%u,%u,%d]", sep, (unsigned long long)seq, host_span_kind_name(s.kind),
                          (unsigned long long)s.start_us, s.dur_us, s.frame, unsigned(s.on_emu_thread), s.arg);
                    return true;
                  });
  t.add("]}");
  debug_server_send_line(t.buf);
}

void cmd_frame_wall_ring(int32_t id, const char* line) {
  const DebugRingWindow w = debug_ring_window(host_frame_stamp_total(), kStampSlots);
  const int32_t from = debug_json_int(line, "from", -1, nullptr);
  const uint64_t first = from >= 0 && uint64_t(from) > w.oldest ? uint64_t(from) : w.oldest;
  int32_t n = debug_json_int(line, "n", 20000, nullptr);
  n = n < 2 ? 1 : n > 131072 ? 131072 : n;
  const size_t size = size_t(n) * 64 + 192;
  DebugText t(size);
  if (!t.ok()) {
    debug_server_send_error(id, "oom");
    return;
  }
  // "f" is one flat array to keep the reply small; "stride" tells the client that six numbers in a
  // row make one stamp.
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,\"now_us\":%llu,\"stride\":6,\"f\":[", id,
        (unsigned long long)w.total, (unsigned long long)w.oldest, (unsigned long long)first,
        (unsigned long long)host_clock_us());
  debug_ring_list(t, first, w.total > first ? w.total : first, false, size - 96, uint64_t(n),
                  [&](uint64_t seq, const char* sep) {
                    uint32_t frame = 0, value = 0, extra = 0, faults = 0, kib = 0;
                    uint64_t t_us = 0;
                    if (!host_frame_stamp_get(seq, &frame, &t_us, &value, &extra, &faults, &kib)) return false;
                    t.add("%s%u,%llu,%u,%u,%u,%u", sep, frame, (unsigned long long)t_us, value, extra, faults, kib);
                    return true;
                  });
  t.add("]}");
  debug_server_send_line(t.buf);
}
