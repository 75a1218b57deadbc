// The render-thread command ring and the render thread's loop (see gl_rt.h). No GL here: the callbacks carry it.
//
// Index: state / helpers / start and stop / records / frames and drain / context hand-over / render loop /
// queries.
//
// Threads: one producer (the emulation thread) and the render thread. `head` is published by the producer and
// `tail` by the consumer with sequentially consistent exchanges after the bytes they cover are written or executed;
// the fast paths read them with acquire loads. Every sleep re-tests its predicate under `lock`, and a side that
// has just moved head or tail tests the other side's sleeping flag afterwards (both sequentially consistent), so a
// wake-up cannot fall between a test and a wait. The render thread calls `ctx` only outside the lock.
#include "gl/gl_rt.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/plat_thread.h"
#include "platform/plat_time.h"

namespace {
// ---- State -----------------------------------------------------------------------------------------------------
constexpr uint64_t kWakeBytes = 0x20000;  // wake a sleeping render thread after 128 KiB...
constexpr uint64_t kWakeRecords = 256;    // ...or 256 records
constexpr int kSpinPolls = 4096;
constexpr int kAcquireLog = 64;

struct RtRing {
  // Buffer fields (kept across a restart's reset).
  uint8_t* buf = nullptr;
  uint64_t size = 0, mask = 0;
  // Configuration.
  int32_t max_frames = 1;
  RtExecFn exec = nullptr;
  RtCtxFn ctx = nullptr;
  void* user = nullptr;
  RtTickFn tick = nullptr;
  uint64_t tick_at = 0;  // render thread only
  // Positions and frame counts shared by both threads: each side's hot words on a cache line of their own, and the
  // rarely written flags on a third, so that neither side's stores evict what the other reads on every record.
  alignas(64) std::atomic<uint64_t> head{0};
  std::atomic<uint64_t> frames_produced{0};
  alignas(64) std::atomic<uint64_t> tail{0};
  std::atomic<uint64_t> frames_consumed{0};
  alignas(64) std::atomic<int32_t> consumer_sleeping{0}, producer_waiting{0}, running{0}, held{0};
  alignas(64) uint64_t tail_seen = 0;  // producer: the last tail it read (never ahead of the real one)
  // Guarded by `lock`.
  std::mutex lock;
  std::condition_variable work_cv, space_cv;
  int32_t park_req = 0, stop_req = 0, parked = 0;
  // Producer only.
  uint64_t pending_pos = 0, pending_size = 0;
  int32_t open = 0;
  uint64_t wake_bytes = 0, wake_records = 0;
  uint32_t seq = 0;
  uint64_t records = 0, bytes = 0, acquires = 0, releases = 0, oversize = 0, frame_waits = 0, ring_full_waits = 0,
           acquire_wait_ns = 0, high_water = 0;
  // Also read by the render thread's frame generation (back-pressure since its last present).
  std::atomic<uint64_t> frame_wait_ns{0}, ring_full_wait_ns{0};
  RtAcquireEvent acquire_log[kAcquireLog] = {};
  uint64_t acquire_count = 0;
  // Both threads.
  alignas(64) std::atomic<uint64_t> busy_ns{0}, idle_ns{0};
  std::atomic<uint64_t> backpressure_events{0};
  PlatThread* thread = nullptr;
};

RtRing R;
thread_local int t_render = 0;

// ---- Helpers ---------------------------------------------------------------------------------------------------
void reset_ring_state() {
  R.max_frames = 1;
  R.exec = nullptr;
  R.ctx = nullptr;
  R.user = nullptr;
  R.tick = nullptr;
  R.tick_at = 0;
  R.head.store(0);
  R.tail.store(0);
  R.tail_seen = 0;
  R.frames_produced.store(0);
  R.frames_consumed.store(0);
  R.consumer_sleeping.store(0);
  R.producer_waiting.store(0);
  R.running.store(0);
  R.held.store(0);
  R.park_req = R.stop_req = R.parked = 0;
  R.pending_pos = R.pending_size = 0;
  R.open = 0;
  R.wake_bytes = R.wake_records = 0;
  R.seq = 0;
  R.records = R.bytes = R.acquires = R.releases = R.oversize = R.frame_waits = R.ring_full_waits = 0;
  R.frame_wait_ns.store(0);
  R.ring_full_wait_ns.store(0);
  R.acquire_wait_ns = R.high_water = 0;
  memset(R.acquire_log, 0, sizeof R.acquire_log);
  R.acquire_count = 0;
  R.busy_ns.store(0);
  R.idle_ns.store(0);
  R.backpressure_events.store(0);
  R.thread = nullptr;
}

RtCommandHeader* header_at(uint64_t pos) { return reinterpret_cast<RtCommandHeader*>(R.buf + (pos & R.mask)); }

void write_header(uint64_t pos, uint32_t size, uint16_t opcode, uint16_t sub, uint32_t payload_bytes, uint32_t seq) {
  RtCommandHeader* h = header_at(pos);
  h->size = size;
  h->opcode = opcode;
  h->sub = sub;
  h->payload_bytes = payload_bytes;
  h->seq = seq;
}

// Producer: wakes the render thread when it sleeps (the caller has just published head).
void wake_consumer() {
  if (R.consumer_sleeping.load()) {
    std::lock_guard<std::mutex> g(R.lock);
    R.work_cv.notify_all();
  }
}

void wake_consumer_now() {
  R.wake_bytes = R.wake_records = 0;
  wake_consumer();
}

// Producer: waits until `ready` holds, with the render thread awake.
template <class Pred>
void producer_wait(Pred ready) {
  std::unique_lock<std::mutex> lk(R.lock);
  R.producer_waiting.store(1);
  while (!ready()) R.space_cv.wait(lk);
  R.producer_waiting.store(0);
}

// Producer: waits until a record ending at `end` fits behind the consumer.
void wait_for_space(uint64_t end) {
  wake_consumer_now();
  producer_wait([end] { return end - R.tail.load() <= R.size; });
}

void render_main(void*);
}  // namespace

// ---- Start and stop --------------------------------------------------------------------------------------------
int rt_start(const RtStartConfig* c) {
  if (!c || !c->exec || !c->ctx || R.running.load()) return 0;
  if (c->ring_bytes < 0x100000 || (c->ring_bytes & (c->ring_bytes - 1))) return 0;
  auto* buf = static_cast<uint8_t*>(aligned_alloc(64, (size_t)c->ring_bytes));
  if (!buf) return 0;
  reset_ring_state();
  R.buf = buf;
  R.size = c->ring_bytes;
  R.mask = c->ring_bytes - 1;
  R.max_frames = c->max_frames < 2 ? 1 : c->max_frames;
  R.exec = c->exec;
  R.ctx = c->ctx;
  R.user = c->user;
  R.tick = c->tick;
  R.ctx(R.user, 0);
  R.running.store(1);
  std::string err;
  R.thread = plat_thread_start("tovrik-render", render_main, nullptr, &err);
  if (!R.thread) {
    R.running.store(0);
    R.ctx(R.user, 1);
    free(R.buf);
    R.buf = nullptr;
    R.size = R.mask = 0;
    return 0;
  }
  return 1;
}

void rt_stop(void) {
  if (!R.running.load()) return;
  const bool was_held = R.held.load() != 0;
  if (!was_held) rt_drain();
  {
    std::lock_guard<std::mutex> g(R.lock);
    R.stop_req = 1;
    R.park_req = 0;
    R.work_cv.notify_all();
  }
  plat_thread_join(R.thread);
  R.thread = nullptr;
  R.running.store(0);
  R.held.store(0);
  // A held context is already the caller's; the parked thread exited without touching it.
  if (!was_held) R.ctx(R.user, 1);
  R.open = 0;
  free(R.buf);
  R.buf = nullptr;
  R.size = R.mask = 0;
}

// ---- Records ---------------------------------------------------------------------------------------------------
uint8_t* rt_cmd_begin(uint16_t opcode, uint16_t sub, uint32_t payload_bytes) {
  if (opcode == 0 || !R.running.load(std::memory_order_relaxed) || R.open) return nullptr;
  const uint64_t size = ((uint64_t)payload_bytes + 31) & ~15ull;
  if (size > R.size / 2) {
    ++R.oversize;
    return nullptr;
  }
  const uint64_t head = R.head.load(std::memory_order_relaxed);
  const uint64_t off = head & R.mask;
  // A record never wraps: the rest of the ring becomes a pad record and the command starts at offset 0.
  const uint64_t pad = off + size > R.size ? R.size - off : 0;
  const uint64_t end = head + pad + size;
  if (end - R.tail_seen > R.size) R.tail_seen = R.tail.load(std::memory_order_acquire);
  if (end - R.tail_seen > R.size) {
    // While the producer holds the context the render thread is parked and would never make room.
    if (R.held.load(std::memory_order_relaxed)) return nullptr;
    ++R.ring_full_waits;
    const uint64_t t0 = rt_now_ns();
    wait_for_space(end);
    R.tail_seen = R.tail.load(std::memory_order_acquire);
    R.ring_full_wait_ns += rt_now_ns() - t0;
    R.backpressure_events.fetch_add(1);
  }
  if (pad) write_header(head, (uint32_t)pad, 0, 0, 0, 0);
  const uint64_t pos = head + pad;
  write_header(pos, (uint32_t)size, opcode, sub, payload_bytes, R.seq++);
  R.pending_pos = pos;
  R.pending_size = size;
  R.open = 1;
  uint8_t* payload = R.buf + (pos & R.mask) + sizeof(RtCommandHeader);
  memset(payload, 0, payload_bytes);
  return payload;
}

void rt_cmd_commit(void) {
  if (!R.open) return;
  R.open = 0;
  const uint64_t head = R.pending_pos + R.pending_size;
  R.head.exchange(head);
  ++R.records;
  R.bytes += R.pending_size;
  // head - tail_seen never understates the fill, so the real tail is read only when a new high could be reached.
  if (head - R.tail_seen > R.high_water) {
    R.tail_seen = R.tail.load(std::memory_order_acquire);
    if (head - R.tail_seen > R.high_water) R.high_water = head - R.tail_seen;
  }
  R.wake_bytes += R.pending_size;
  ++R.wake_records;
  // Small batches wait for the next frame end, drain, acquire, stop or tick: no system call per command.
  if (R.wake_bytes >= kWakeBytes || R.wake_records >= kWakeRecords) wake_consumer_now();
}

// ---- Frames and drain ------------------------------------------------------------------------------------------
void rt_frame_end(void) {
  if (!R.running.load(std::memory_order_relaxed)) return;
  R.frames_produced.fetch_add(1);
  if (R.held.load(std::memory_order_relaxed)) {
    // The parked render thread will never see this frame.
    R.frames_consumed.fetch_add(1);
    return;
  }
  const uint64_t head = R.head.load(std::memory_order_relaxed);
  if (head + 16 - R.tail_seen > R.size) R.tail_seen = R.tail.load(std::memory_order_acquire);
  if (head + 16 - R.tail_seen > R.size) {
    wait_for_space(head + 16);
    R.tail_seen = R.tail.load(std::memory_order_acquire);
  }
  write_header(head, 16, 0, kRtFrameEndSub, 0, R.seq++);
  R.head.exchange(head + 16);
  wake_consumer_now();
  const uint64_t limit = (uint64_t)R.max_frames;
  if (R.frames_produced.load() - R.frames_consumed.load() > limit) {
    ++R.frame_waits;
    const uint64_t t0 = rt_now_ns();
    producer_wait([limit] { return R.frames_produced.load() - R.frames_consumed.load() <= limit; });
    R.frame_wait_ns += rt_now_ns() - t0;
    R.backpressure_events.fetch_add(1);
  }
}

void rt_drain(void) {
  if (!R.running.load(std::memory_order_relaxed) || R.held.load(std::memory_order_relaxed)) return;
  const uint64_t head = R.head.load(std::memory_order_relaxed);
  if (head == R.tail.load(std::memory_order_acquire)) return;
  wake_consumer_now();
  // The render thread moves tail past a record only after its exec returned.
  producer_wait([head] { return R.tail.load() == head; });
}

// ---- Context hand-over -----------------------------------------------------------------------------------------
void rt_acquire(const char* reason) {
  if (!R.running.load(std::memory_order_relaxed) || R.held.load(std::memory_order_relaxed)) return;
  const uint64_t t0 = rt_now_ns();
  rt_drain();
  bool parked;
  {
    std::lock_guard<std::mutex> g(R.lock);
    R.park_req = 1;
    R.work_cv.notify_all();
    parked = R.parked != 0;
  }
  if (!parked) {
    wake_consumer_now();
    producer_wait([] { return R.parked != 0; });
  }
  R.ctx(R.user, 1);
  R.held.store(1);
  ++R.acquires;
  const uint64_t wait = rt_now_ns() - t0;
  R.acquire_wait_ns += wait;
  RtAcquireEvent& e = R.acquire_log[R.acquire_count & (kAcquireLog - 1)];
  e.frame = R.frames_produced.load();
  e.wait_ns = wait;
  e.reason = reason ? reason : "?";
  ++R.acquire_count;
}

void rt_release(void) {
  if (!R.running.load(std::memory_order_relaxed) || !R.held.load(std::memory_order_relaxed)) return;
  R.ctx(R.user, 0);
  {
    std::lock_guard<std::mutex> g(R.lock);
    R.park_req = 0;
    R.work_cv.notify_all();
  }
  R.held.store(0);
  ++R.releases;
}

// ---- Render loop -----------------------------------------------------------------------------------------------
namespace {
// A run of replays is timed as a whole (two clock reads per run, not per record); `burst_t0` is its start, 0 when
// no run is open.
uint64_t s_burst_t0 = 0;
void close_burst() {
  if (s_burst_t0) R.busy_ns.fetch_add(rt_now_ns() - s_burst_t0);
  s_burst_t0 = 0;
}

void run_tick_if_due() {
  if (!R.tick || R.tick_at == 0) return;
  const uint64_t now = rt_now_ns();
  if (now < R.tick_at) return;
  close_burst();
  R.tick_at = 0;
  const uint64_t next = R.tick(R.user, now);
  // The tick may itself have asked for an earlier one through rt_tick_at.
  if (next && (R.tick_at == 0 || next < R.tick_at)) R.tick_at = next;
  R.busy_ns.fetch_add(rt_now_ns() - now);
}

void render_main(void*) {
  t_render = 1;
  s_burst_t0 = 0;
  bool owns = true;
  R.ctx(R.user, 1);
  uint64_t rd = R.tail.load();
  uint64_t head_seen = rd;  // the last head read; the producer's line is read again only once it is reached
  for (;;) {
    run_tick_if_due();
    if (head_seen == rd) head_seen = R.head.load(std::memory_order_acquire);
    if (head_seen != rd) {
      if (!s_burst_t0) s_burst_t0 = rt_now_ns();
      const RtCommandHeader* h = header_at(rd);
      if (h->opcode)
        R.exec(R.user, h, reinterpret_cast<const uint8_t*>(h) + sizeof(RtCommandHeader));
      else if (h->sub & kRtFrameEndSub)
        R.frames_consumed.fetch_add(1);
      rd += h->size;
      R.tail.exchange(rd);
      if (R.producer_waiting.load()) {
        std::lock_guard<std::mutex> g(R.lock);
        R.space_cv.notify_all();
      }
      continue;
    }
    close_burst();
    // A steady command stream never sleeps: poll a while first.
    bool moved = false;
    for (int i = 0; i < kSpinPolls && !moved; ++i) {
      if (R.head.load(std::memory_order_acquire) != rd)
        moved = true;
      else
        __builtin_ia32_pause();
    }
    if (moved) continue;

    const uint64_t idle0 = rt_now_ns();
    std::unique_lock<std::mutex> lk(R.lock);
    R.consumer_sleeping.store(1);
    while (R.head.load() == rd && !R.stop_req && !R.park_req) {
      if (R.tick_at == 0) {
        R.work_cv.wait(lk);
        continue;
      }
      const uint64_t now = rt_now_ns();
      if (R.tick_at <= now) break;
      uint64_t ms = (R.tick_at - now + 999999) / 1000000;
      if (ms < 1) ms = 1;
      R.work_cv.wait_for(lk, std::chrono::milliseconds(ms));
    }
    R.consumer_sleeping.store(0);
    // Park only on an empty ring: queued records are replayed first.
    if (R.park_req && R.head.load() == rd) {
      lk.unlock();
      R.ctx(R.user, 0);
      owns = false;
      lk.lock();
      R.parked = 1;
      R.space_cv.notify_all();
      while (R.park_req && !R.stop_req) R.work_cv.wait(lk);
      R.parked = 0;
      if (!R.stop_req) {
        lk.unlock();
        R.ctx(R.user, 1);
        owns = true;
        lk.lock();
      }
    }
    const bool done = R.stop_req && R.head.load() == rd;
    lk.unlock();
    R.idle_ns.fetch_add(rt_now_ns() - idle0);
    if (done) break;
  }
  if (owns) R.ctx(R.user, 0);
  t_render = 0;
}
}  // namespace

// ---- Queries ---------------------------------------------------------------------------------------------------
int rt_running(void) { return R.running.load() ? 1 : 0; }
int rt_on_render_thread(void) { return t_render; }
int rt_held(void) { return R.held.load() ? 1 : 0; }

int64_t rt_frames_ahead(void) {
  const int64_t d = (int64_t)(R.frames_produced.load() - R.frames_consumed.load()) - 1;
  return d < 0 ? 0 : d;
}

uint64_t rt_render_idle_ns(void) { return R.idle_ns.load(); }
uint64_t rt_backpressure_events(void) { return R.backpressure_events.load(); }

uint64_t rt_now_ns(void) {
  static const double freq = (double)plat_perf_frequency();
  return (uint64_t)((double)plat_perf_counter() * 1e9 / freq);
}

uint64_t rt_wait_ns(void) { return R.frame_wait_ns.load() + R.ring_full_wait_ns.load(); }

void rt_get_stats(RtStats* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  out->records = R.records;
  out->bytes = R.bytes;
  out->frames_produced = R.frames_produced.load();
  out->frames_consumed = R.frames_consumed.load();
  out->acquires = R.acquires;
  out->releases = R.releases;
  out->oversize = R.oversize;
  out->frame_waits = R.frame_waits;
  out->ring_full_waits = R.ring_full_waits;
  out->frame_wait_ns = R.frame_wait_ns.load();
  out->ring_full_wait_ns = R.ring_full_wait_ns.load();
  out->acquire_wait_ns = R.acquire_wait_ns;
  out->busy_ns = R.busy_ns.load();
  out->idle_ns = R.idle_ns.load();
  out->high_water = R.high_water;
  out->max_frames = R.max_frames;
  out->running = R.running.load();
  out->held = R.held.load();
}

int rt_acquire_events(RtAcquireEvent* out, int max) {
  if (!out || max <= 0 || R.acquire_count == 0) return 0;
  int n = 0;
  while (n < max && (uint64_t)n < R.acquire_count && n < kAcquireLog) {
    out[n] = R.acquire_log[(R.acquire_count - 1 - (uint64_t)n) & (kAcquireLog - 1)];
    ++n;
  }
  return n;
}

void rt_tick_at(uint64_t t) {
  if (!t_render || t == 0) return;
  if (R.tick_at == 0 || t < R.tick_at) R.tick_at = t;
}

int rt_consumer_sleeping(void) { return R.consumer_sleeping.load() ? 1 : 0; }
int rt_producer_waiting(void) { return R.producer_waiting.load() ? 1 : 0; }
