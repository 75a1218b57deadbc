// The render-thread command ring without GL (the context is modelled as one atomic owner: bind 1 expects no owner
// and takes it, bind 0 expects the caller to own it), the acquire prologue's VRAM hand-over, and the hand-over of a
// real llvmpipe context. Tests whose names end in "NeverTorn" also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "gl/gl_rt.h"
#include "gl/gl_sdl.h"
#include "gl/gl_state.h"
#include "gpu/sw_renderer.h"
#include "support/gl_fixture.h"

// The HD texture tracker's binding, recorded (this program's definition, in place of the HD texture subsystem's).
static std::atomic<uint16_t*> s_hd_bound{nullptr};
// Counting the binds lets a test prove that an idle acquire rebinds nothing, which the pointer
// alone could not show.
static std::atomic<int> s_hd_binds{0};
extern "C" void gpu_hd_textures_bind_vram(uint16_t* vram) {
  s_hd_bound.store(vram);
  s_hd_binds.fetch_add(1);
}

namespace {
using namespace std::chrono_literals;
constexpr uint64_t kMiB = 1u << 20;

// ---- The context as one owner -------------------------------------------------------------------------------------
enum { kNobody = 0, kCaller = 1, kRenderThread = 2 };
// Ownership starts with the caller because rt_start is called by the thread that holds the
// context.
struct Owner {
  std::atomic<int> owner{kCaller};
  std::atomic<int> violations{0};
  std::atomic<int> calls{0};
};
Owner s_owner;

// Stands in for binding a real context. The compare-and-exchange succeeds only from the expected
// owner; otherwise the owner stays as it was and a violation is counted, which TearDown reports.
void model_ctx(void* user, int bind) {
  auto* o = static_cast<Owner*>(user);
  o->calls.fetch_add(1);
  const int me = rt_on_render_thread() ? kRenderThread : kCaller;
  int expected = bind ? kNobody : me;
  if (!o->owner.compare_exchange_strong(expected, bind ? me : kNobody)) o->violations.fetch_add(1);
}

// ---- Replay --------------------------------------------------------------------------------------------------------
struct Seen {
  uint16_t opcode;
  uint32_t size, payload_bytes, seq;
};
std::atomic<uint64_t> s_execs{0};
std::atomic<int> s_exec_without_context{0};
// 1 is open. At 0 a kOpGated record spins in the replay, which holds the render thread inside a
// frame for as long as a test needs.
std::atomic<int> s_gate{1};
// A plain vector without a lock: reading it while records are still being replayed would be a data
// race.
std::vector<Seen> s_seen;  // written by the render thread; read after a drain or stop
// Also not atomic, so a test sets it before committing the kOpHook record that reads it.
void (*s_exec_hook)(const RtCommandHeader*, const uint8_t*) = nullptr;

// Numbering starts at 1 because opcode 0 marks pad records and rt_cmd_begin refuses it.
enum : uint16_t { kOpPlain = 1, kOpGated = 2, kOpSlow = 3, kOpHook = 4 };

// Replays one record on the render thread. The counter is raised last, so once s_execs shows a
// record its entry in s_seen is complete.
void record_exec(void*, const RtCommandHeader* h, const uint8_t* payload) {
  if (s_owner.owner.load() != kRenderThread) s_exec_without_context.fetch_add(1);
  if (h->opcode == kOpGated)
    while (!s_gate.load()) std::this_thread::yield();
  if (h->opcode == kOpSlow) std::this_thread::sleep_for(200us);
  if (h->opcode == kOpHook && s_exec_hook) s_exec_hook(h, payload);
  s_seen.push_back({h->opcode, h->size, h->payload_bytes, h->seq});
  s_execs.fetch_add(1);
}

std::atomic<int> s_ticks{0};
// Gives the time of the next tick from the 1-based call number; 0, or no function at all, asks for
// no further tick.
uint64_t (*s_tick_next)(int call, uint64_t now) = nullptr;
uint64_t count_tick(void*, uint64_t now) {
  const int n = s_ticks.fetch_add(1) + 1;
  return s_tick_next ? s_tick_next(n, now) : 0;
}

// Polls every 200 microseconds and gives up with false after the limit, so a missed wake-up fails
// the test and does not hang it.
template <class Pred>
bool eventually(Pred p, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!p()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

RtStats stats() {
  RtStats s;
  rt_get_stats(&s);
  return s;
}

// A failed ASSERT here returns from this helper only and the calling test goes on. The payload is
// left as rt_cmd_begin prepared it.
void commit(uint16_t op, uint32_t payload_bytes = 0) {
  ASSERT_NE(rt_cmd_begin(op, 0, payload_bytes), nullptr);
  rt_cmd_commit();
}

class RtRing : public ::testing::Test {
 protected:
  // These variables are shared by the whole program, so each test has to start from a known state.
  void SetUp() override {
    s_owner.owner.store(kCaller);
    s_owner.violations.store(0);
    s_owner.calls.store(0);
    s_execs.store(0);
    s_exec_without_context.store(0);
    s_gate.store(1);
    s_seen.clear();
    s_exec_hook = nullptr;
    s_ticks.store(0);
    s_tick_next = nullptr;
  }
  void TearDown() override {
    // The gate opens before the stop: rt_stop replays what is queued, and a gated record left by a
    // failed test would keep it waiting forever.
    s_gate.store(1);
    if (rt_running()) rt_stop();
    EXPECT_EQ(s_owner.violations.load(), 0) << "two owners, or a release by a thread that did not own the context";
    EXPECT_EQ(s_owner.owner.load(), kCaller) << "the caller owns the context once the ring is stopped";
    EXPECT_EQ(s_exec_without_context.load(), 0) << "a record was replayed without the context";
  }
  static int start(uint64_t ring_bytes = kMiB, int max_frames = 2, RtTickFn tick = nullptr) {
    RtStartConfig c{ring_bytes, max_frames, record_exec, model_ctx, &s_owner, tick};
    return rt_start(&c);
  }
};

// The 16-byte header lies directly before the payload. Read it before the commit or while the ring
// is held; after that the space may be reused.
const RtCommandHeader* header_of(const uint8_t* payload) {
  return reinterpret_cast<const RtCommandHeader*>(payload - sizeof(RtCommandHeader));
}

// A record is its header plus the payload, rounded up to 16 bytes: payloads of 0, 1, 16 and 17
// bytes take 16, 32, 32 and 48.
TEST_F(RtRing, RecordSizesPadsAndRefusals) {
  EXPECT_EQ(rt_cmd_begin(kOpPlain, 0, 0), nullptr) << "stopped ring";
  ASSERT_EQ(start(), 1);
  EXPECT_EQ(rt_cmd_begin(0, 0, 4), nullptr) << "opcode 0";

  // Held: the records stay in the ring where the test can look at them.
  rt_acquire("layout");
  uint8_t* a = rt_cmd_begin(kOpPlain, 7, 0);
  ASSERT_NE(a, nullptr);
  const uint8_t* base = a - 16;  // the first record starts the ring
  EXPECT_EQ(rt_cmd_begin(kOpPlain, 0, 0), nullptr) << "second reservation without a commit";
  rt_cmd_commit();
  uint8_t* b = rt_cmd_begin(kOpPlain, 0, 1);
  // The first record fills bytes 0 to 15, so this header is at 16 and its payload at 32. The next
  // payloads follow at 64 and 96, and the four records end at 128.
  ASSERT_EQ(b, base + 32);
  // This byte at offset 32 is left dirty on purpose: the record that wraps later covers it and
  // must find it zeroed.
  b[0] = 0xAB;
  rt_cmd_commit();
  uint8_t* c = rt_cmd_begin(kOpPlain, 0, 16);
  ASSERT_EQ(c, base + 64);
  memset(c, 0xAB, 16);
  rt_cmd_commit();
  uint8_t* d = rt_cmd_begin(kOpPlain, 0, 17);
  ASSERT_EQ(d, base + 96);
  rt_cmd_commit();
  rt_cmd_commit();  // nothing open: nothing published
  EXPECT_EQ(header_of(a)->sub, 7);
  EXPECT_EQ(stats().records, 4u);
  EXPECT_EQ(rt_cmd_begin(kOpPlain, 0, 512 * 1024), nullptr) << "a 512 KiB + 16 record is over half the ring";
  EXPECT_EQ(stats().oversize, 1u);
  rt_release();
  rt_drain();
  ASSERT_EQ(s_seen.size(), 4u);
  const uint32_t sizes[4] = {16, 32, 32, 48};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s_seen[i].size, sizes[i]) << "record " << i;
    EXPECT_EQ(s_seen[i].seq, (uint32_t)i) << "record " << i;
  }

  // Up to 16 bytes before the ring end: exactly half the ring, then the rest but 16.
  uint8_t* half = rt_cmd_begin(kOpPlain, 0, 512 * 1024 - 16);
  ASSERT_NE(half, nullptr) << "a 512 KiB record fits a 1 MiB ring";
  EXPECT_EQ(header_of(half)->size, 512u * 1024u);
  rt_cmd_commit();
  // The four small records and the large one use 128 + 524288 bytes, which leaves 524144 up to the
  // last 16. That is below half the ring, so it still fits one record.
  const uint64_t rest = kMiB - 16 - (128 + 512 * 1024);  // a record of this size ends 16 bytes before the end
  commit(kOpPlain, (uint32_t)(rest - 16));
  // Everything must be replayed before the wrap, so that the start of the ring is free again and
  // s_seen may be read.
  rt_drain();
  // 48 bytes do not fit the last 16: a pad record fills them and the command starts at offset 0.
  rt_acquire("wrap");
  const uint32_t seq_before = s_seen.back().seq;
  uint8_t* w = rt_cmd_begin(kOpPlain, 0, 17);
  // With its header at offset 0, the payload starts at 16.
  ASSERT_EQ(w, base + 16);
  const RtCommandHeader* pad = reinterpret_cast<const RtCommandHeader*>(base + kMiB - 16);
  EXPECT_EQ(pad->size, 16u);
  EXPECT_EQ(pad->opcode, 0);
  EXPECT_EQ(pad->sub, 0);
  EXPECT_EQ(pad->payload_bytes, 0u);
  EXPECT_EQ(pad->seq, 0u);
  EXPECT_EQ(header_of(w)->seq, seq_before + 1) << "the pad takes no sequence number";
  // The 17 bytes run from offset 16 to 32, over an old header and the 0xAB written earlier, so
  // zeros here prove the clearing.
  EXPECT_EQ(std::count(w, w + 17, 0), 17) << "the payload starts zeroed";
  rt_cmd_commit();
  rt_release();
  rt_drain();
  EXPECT_EQ(s_seen.back().seq, seq_before + 1);
  EXPECT_EQ(s_seen.back().size, 48u);
}

TEST_F(RtRing, StartRefusesBadConfigs) {
  // Each refusal changes one field of this valid configuration, so that field alone explains the
  // result.
  RtStartConfig ok{kMiB, 2, record_exec, model_ctx, &s_owner, nullptr};
  RtStartConfig c = ok;
  EXPECT_EQ(rt_start(nullptr), 0);
  c.exec = nullptr;
  EXPECT_EQ(rt_start(&c), 0);
  c = ok;
  c.ctx = nullptr;
  EXPECT_EQ(rt_start(&c), 0);
  c = ok;
  c.ring_bytes = kMiB / 2;
  EXPECT_EQ(rt_start(&c), 0);
  // A size of 1.5 MiB is above the minimum and still refused, so being large enough is not
  // sufficient.
  c.ring_bytes = kMiB + kMiB / 2;
  EXPECT_EQ(rt_start(&c), 0);
  EXPECT_EQ(s_owner.calls.load(), 0) << "a refused start never touches the context";
  EXPECT_EQ(s_owner.owner.load(), kCaller);
  ASSERT_EQ(rt_start(&ok), 1);
  EXPECT_EQ(rt_start(&ok), 0) << "already running";
  // The render thread binds the context itself some time after rt_start has returned, hence the
  // polling.
  EXPECT_TRUE(eventually([] { return s_owner.owner.load() == kRenderThread; }));
  rt_stop();
  EXPECT_EQ(rt_running(), 0);
}

TEST_F(RtRing, FramesAheadLimitHoldsTheProducer) {
  ASSERT_EQ(start(kMiB, 0), 1);
  EXPECT_EQ(stats().max_frames, 1) << "max_frames 0 runs one frame ahead";
  // With the gate shut, frame 0 cannot finish, so the number of frames ahead is exact and does not
  // depend on timing.
  s_gate.store(0);
  commit(kOpGated);
  rt_frame_end();  // frame 1 may be produced while frame 0 replays
  EXPECT_EQ(stats().frame_waits, 0u);
  // The producer blocks in rt_frame_end and cannot open the gate itself. This thread opens it once
  // the producer is seen waiting, or after the 3 second limit, so a missing wait shows up as a
  // failed count.
  std::thread opener([] {
    eventually([] { return rt_producer_waiting() != 0; });
    s_gate.store(1);
  });
  rt_frame_end();  // two unconsumed frames: waits until the replay passes the first marker
  opener.join();
  RtStats s = stats();
  EXPECT_EQ(s.frame_waits, 1u);
  EXPECT_EQ(rt_backpressure_events(), 1u);
  // Two frames are produced, and the producer returns only when at least one has been consumed.
  EXPECT_LE(s.frames_produced - s.frames_consumed, 1u);

  // While held, a frame counts as produced and consumed at once.
  rt_acquire("frames");
  // With the ring held nobody replays, so if these three frames counted as ahead, the producer
  // would wait for a thread that cannot run.
  const int64_t ahead = rt_frames_ahead();
  rt_frame_end();
  rt_frame_end();
  rt_frame_end();
  EXPECT_EQ(rt_frames_ahead(), ahead);
  EXPECT_EQ(stats().frames_produced, s.frames_produced + 3);
  rt_release();
  rt_stop();

  ASSERT_EQ(start(kMiB, 1), 1);
  EXPECT_EQ(stats().max_frames, 1);
  rt_stop();
  ASSERT_EQ(start(kMiB, 3), 1);
  EXPECT_EQ(stats().max_frames, 3);
}

// A sleeping render thread is woken by 256 queued records, by 128 KiB, by a frame end, or by
// drain, acquire and stop. The counts add up through the test: 256, 272, 273, 274, 275 and 277.
TEST_F(RtRing, SleepingRenderThreadWakesOnlyWhenItMust) {
  ASSERT_EQ(start(), 1);
  auto asleep = [] { return rt_consumer_sleeping() != 0; };
  auto execs = [](uint64_t n) { return [n] { return s_execs.load() == n; }; };
  // Each step first waits for sleep; a thread still awake would take the records by itself and
  // hide whether a wake-up was sent.
  ASSERT_TRUE(eventually(asleep));
  for (int i = 0; i < 255; ++i) commit(kOpPlain);
  // Gives a thread woken too early time to replay something, which the next check would then see.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(s_execs.load(), 0u) << "255 records wake nobody";
  commit(kOpPlain);
  EXPECT_TRUE(eventually(execs(256))) << "the 256th record wakes the render thread";

  ASSERT_TRUE(eventually(asleep));
  // With its header each record is 8 KiB, so 15 make 120 KiB and the 16th reaches 128 KiB, far
  // below the limit of 256 records.
  for (int i = 0; i < 15; ++i) commit(kOpPlain, 8192 - 16);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(s_execs.load(), 256u) << "120 KiB wake nobody";
  commit(kOpPlain, 8192 - 16);
  EXPECT_TRUE(eventually(execs(272))) << "128 KiB wake the render thread";

  ASSERT_TRUE(eventually(asleep));
  commit(kOpPlain);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(s_execs.load(), 272u);
  rt_frame_end();
  EXPECT_TRUE(eventually(execs(273))) << "a frame end wakes the render thread";

  ASSERT_TRUE(eventually(asleep));
  commit(kOpPlain);
  rt_drain();
  EXPECT_EQ(s_execs.load(), 274u) << "drain wakes it and waits";

  ASSERT_TRUE(eventually(asleep));
  commit(kOpPlain);
  rt_acquire("wake");
  EXPECT_EQ(s_execs.load(), 275u) << "acquire replays what is queued first";
  rt_release();

  ASSERT_TRUE(eventually(asleep));
  commit(kOpPlain);
  commit(kOpPlain);
  rt_stop();
  EXPECT_EQ(s_execs.load(), 277u) << "stop replays what is queued first";
}

TEST_F(RtRing, DrainReturnsAfterEveryExec) {
  ASSERT_EQ(start(), 1);
  // Together these take at least 4 ms to replay, so a drain that returned early would find fewer
  // than 20.
  for (int i = 0; i < 20; ++i) commit(kOpSlow);
  rt_drain();
  EXPECT_EQ(s_execs.load(), 20u);
  rt_drain();  // nothing queued: returns at once
}

TEST_F(RtRing, AcquireReleaseAndTheirLog) {
  ASSERT_EQ(start(), 1);
  rt_release();
  EXPECT_EQ(stats().releases, 0u) << "release without acquire";
  rt_acquire("first");
  EXPECT_EQ(rt_held(), 1);
  EXPECT_EQ(s_owner.owner.load(), kCaller);
  rt_acquire("again");
  EXPECT_EQ(stats().acquires, 1u) << "acquire while held";
  rt_release();
  EXPECT_EQ(rt_held(), 0);
  // A null reason is accepted and logged as a question mark.
  rt_acquire(nullptr);
  rt_release();
  rt_frame_end();
  rt_acquire("third");
  rt_release();
  RtAcquireEvent ev[16];
  // The newest event comes first, and the nested acquire left no entry, which is why there are
  // three.
  ASSERT_EQ(rt_acquire_events(ev, 16), 3);
  EXPECT_STREQ(ev[0].reason, "third");
  EXPECT_STREQ(ev[1].reason, "?");
  EXPECT_STREQ(ev[2].reason, "first");
  EXPECT_EQ(ev[0].frame, 1u);
  EXPECT_EQ(ev[2].frame, 0u);
  EXPECT_EQ(rt_acquire_events(ev, 0), 0);
  EXPECT_EQ(rt_acquire_events(nullptr, 16), 0);
  // These 97 rounds bring the total to 100 acquires. The frame end in each gives every event its
  // own frame number, so the order can be checked strictly.
  for (int i = 3; i < 100; ++i) {
    rt_frame_end();
    rt_acquire("loop");
    rt_release();
  }
  ASSERT_EQ(rt_acquire_events(ev, 16), 16);
  for (int i = 0; i < 15; ++i) EXPECT_GT(ev[i].frame, ev[i + 1].frame) << "newest first";
  RtAcquireEvent all[80];
  EXPECT_EQ(rt_acquire_events(all, 80), 64) << "the log keeps 64";
  RtStats s = stats();
  EXPECT_EQ(s.acquires, 100u);
  EXPECT_EQ(s.releases, 100u);
}

TEST_F(RtRing, TickAtOnlyMovesTheTickEarlierOnTheRenderThread) {
  ASSERT_EQ(start(kMiB, 2, count_tick), 1);
  rt_tick_at(rt_now_ns());  // from the producer: ignored
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(s_ticks.load(), 0);
  // The hook runs inside a replayed record, hence on the render thread, where rt_tick_at is
  // obeyed.
  s_exec_hook = [](const RtCommandHeader*, const uint8_t*) {
    const uint64_t now = rt_now_ns();
    rt_tick_at(now + 10'000'000'000ull);
    // If the request for 10 or 20 seconds won, the first tick would come long after the 3 second
    // limit below.
    rt_tick_at(now + 2'000'000ull);            // earlier: taken
    rt_tick_at(now + 20'000'000'000ull);       // later: ignored
    rt_tick_at(0);                             // ignored
  };
  // The tick re-arms itself once, 1 ms later.
  s_tick_next = [](int call, uint64_t now) -> uint64_t { return call == 1 ? now + 1'000'000ull : 0; };
  commit(kOpHook);
  rt_frame_end();
  EXPECT_TRUE(eventually([] { return s_ticks.load() == 2; })) << "due in 2 ms, then 1 ms after";
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(s_ticks.load(), 2);
}

// The caller already owns the context here, so stop must not bind it again; TearDown would report
// that as a violation.
TEST_F(RtRing, StopWhileHeldLeavesTheContextWithTheCaller) {
  ASSERT_EQ(start(), 1);
  commit(kOpPlain);
  rt_acquire("stop");
  rt_stop();
  EXPECT_EQ(rt_running(), 0);
  EXPECT_EQ(rt_held(), 0);
  EXPECT_EQ(s_execs.load(), 1u);
}

// ---- The acquire prologue -------------------------------------------------------------------------------------
constexpr size_t kWords = 1024 * 512;
uint16_t s_front[kWords], s_priv[kWords];  // static: the software rasteriser may keep pointing at them

TEST_F(RtRing, PrologueHandsTheVramOver) {
  std::fill(s_front, s_front + kWords, 0x1111);
  std::fill(s_priv, s_priv + kWords, 0x2222);
  // Not running: nothing changes.
  s_rth_on = 0;
  s_vram = s_front;
  sw_renderer_rebind_vram(s_front);
  // Cleared after the setup, so that only binds made by the acquire are counted.
  s_hd_binds.store(0);
  gl_rth_acquire("idle");
  EXPECT_EQ(s_vram, s_front);
  EXPECT_EQ(s_hd_binds.load(), 0);

  // Running and not held: the renderer, the rasteriser and the tracker work on the private copy.
  s_rth_vram_pub = s_front;
  s_rth_vram_priv = s_priv;
  s_vram = s_priv;
  sw_renderer_rebind_vram(s_priv);
  s_hd_native_authority = 0;  // the copy is made in every mode
  ASSERT_EQ(start(), 1);
  s_rth_on = 1;
  EXPECT_EQ(sw_vram_read(3, 4), 0x2222);
  gl_rth_acquire("prologue");
  EXPECT_EQ(rt_held(), 1);
  EXPECT_EQ(s_vram, s_front);
  EXPECT_EQ(s_hd_bound.load(), s_front);
  // Checking the last word shows that the copy reaches the end of the 524288 words.
  EXPECT_EQ(s_front[kWords - 1], 0x2222) << "the published copy receives the private words";
  EXPECT_EQ(sw_vram_read(3, 4), 0x2222);
  RtAcquireEvent ev;
  ASSERT_EQ(rt_acquire_events(&ev, 1), 1);
  EXPECT_STREQ(ev.reason, "prologue");

  // Held: nothing more to do.
  s_front[0] = 0x3333;
  gl_rth_acquire("again");
  EXPECT_EQ(s_front[0], 0x3333);
  EXPECT_EQ(stats().acquires, 1u);

  // On the render thread: nothing either.
  rt_release();
  // An acquire from the render thread would be waiting for itself; the unchanged count shows that
  // the call does nothing there.
  s_exec_hook = [](const RtCommandHeader*, const uint8_t*) { gl_rth_acquire("render"); };
  commit(kOpHook);
  rt_drain();
  EXPECT_EQ(stats().acquires, 1u);
  gl_renderer_render_thread_sync("sync");
  EXPECT_EQ(stats().acquires, 2u);
  EXPECT_EQ(rt_held(), 1);
  rt_stop();
  // These globals outlive the test, so they go back to the idle state once the ring has stopped.
  // The rasteriser keeps s_front, which is static and stays valid.
  s_rth_on = 0;
  s_rth_vram_pub = s_rth_vram_priv = nullptr;
  s_vram = nullptr;
  sw_renderer_rebind_vram(s_front);
}

// ---- Under load -----------------------------------------------------------------------------------------------
// Payload byte i of the record with sequence number s.
uint8_t content(uint32_t seq, uint32_t i) { return (uint8_t)((seq * 2654435761u) >> 24 ^ (i * 131u) ^ (i >> 8)); }

// SetUp does not reset this counter or the two variables below it, so the test that uses them
// does.
std::atomic<uint64_t> s_torn{0};
uint64_t s_last_seq = 0;
// False until the first record, which has no predecessor to compare with.
bool s_any_seq = false;

void checking_exec(void*, const RtCommandHeader* h, const uint8_t* p) {
  if (s_owner.owner.load() != kRenderThread) s_exec_without_context.fetch_add(1);
  // Adding 31 and clearing the low four bits is the header plus the payload rounded up to 16: 0
  // gives 16 and 17 gives 48. Sequence numbers need only grow; a lost record is found by comparing
  // the counts.
  bool ok = h->size == ((h->payload_bytes + 31) & ~15u) && (!s_any_seq || h->seq > s_last_seq);
  // The expected byte depends on both sequence number and position, so stale or shifted bytes show
  // up as a mismatch.
  for (uint32_t i = 0; ok && i < h->payload_bytes; ++i) ok = p[i] == content(h->seq, i);
  if (!ok) s_torn.fetch_add(1);
  // Stored even after a bad record, so that one fault does not make the following ones look out of
  // order.
  s_last_seq = h->seq;
  s_any_seq = true;
  if (h->opcode == kOpHook) rt_tick_at(rt_now_ns() + 100'000);
  s_execs.fetch_add(1);
}

// Returns 0, so it never re-arms itself: ticks come only from the requests made by kOpHook
// records.
uint64_t quiet_tick(void*, uint64_t) {
  s_ticks.fetch_add(1);
  if (s_owner.owner.load() != kRenderThread) s_exec_without_context.fetch_add(1);
  return 0;
}

// One million records of random size go through a 1 MiB ring, so it wraps many times while both
// threads work. The fixed seed repeats the records, though not the thread timing.
TEST_F(RtRing, RandomRecordsNeverTorn) {
  s_torn.store(0);
  s_any_seq = false;
  RtStartConfig c{kMiB, 2, checking_exec, model_ctx, &s_owner, quiet_tick};
  ASSERT_EQ(rt_start(&c), 1);
  std::mt19937 rng(12345);
  constexpr uint64_t kRecords = 1000000;
  uint64_t committed = 0;
  for (uint64_t n = 0; n < kRecords; ++n) {
    const uint32_t r = rng();
    // Mostly small records; now and then one large enough to force pads at the ring end.
    const uint32_t bytes = (r & 0x3FF) == 0 ? (rng() % 100000) : (r >> 10) % 97;
    const uint16_t op = (r & 0x3F00) == 0 ? kOpHook : kOpPlain;
    uint8_t* p = rt_cmd_begin(op, (uint16_t)(r >> 16), bytes);
    ASSERT_NE(p, nullptr);
    // Taken before the commit, since afterwards the render thread may consume the record and its
    // space may be reused.
    const uint32_t seq = header_of(p)->seq;
    for (uint32_t i = 0; i < bytes; ++i) p[i] = content(seq, i);
    rt_cmd_commit();
    ++committed;
    // Out of 4096 values, 16 end a frame and one each drains, acquires or asks for a tick, so most
    // records are followed by none of these.
    const uint32_t a = rng() % 4096;
    if (a < 16) {
      rt_frame_end();
    } else if (a == 16) {
      rt_drain();
      ASSERT_EQ(s_execs.load(), committed) << "after a drain every record has been replayed";
    } else if (a == 17) {
      rt_acquire("torn");
      ASSERT_EQ(s_owner.owner.load(), kCaller);
      // Acquire replays the queue before it hands the context over, so the count is exact here as
      // it is after a drain.
      ASSERT_EQ(s_execs.load(), committed);
      rt_frame_end();
      rt_release();
    } else if (a == 18) {
      rt_tick_at(rt_now_ns());  // ignored off the render thread
    }
  }
  rt_stop();
  EXPECT_EQ(s_execs.load(), committed);
  EXPECT_EQ(s_torn.load(), 0u) << "records with a wrong size, order or byte";
  EXPECT_EQ(stats().records, committed);
  EXPECT_GT(s_ticks.load(), 0) << "ticks asked for by the replay ran between the records";
}

// ---- A real context -------------------------------------------------------------------------------------------
struct RealGl {
  SDL_Window* window;
  void* ctx;
  GLuint tex, fbo;
};
RealGl s_real;

// Runs the ownership model along with the real calls, so the checks in TearDown cover this test
// too.
void real_ctx(void* user, int bind) {
  model_ctx(user, bind);
  if (bind) {
    glsdl_make_current(s_real.window, s_real.ctx);
  } else {
    // Needs the context still current, so it comes before the unbind; it completes all rendering
    // before the other thread takes over.
    glFinish();
    glsdl_make_current(s_real.window, nullptr);
  }
}

void clear_exec(void*, const RtCommandHeader*, const uint8_t* payload) {
  if (s_owner.owner.load() != kRenderThread) s_exec_without_context.fetch_add(1);
  // The floats are copied out of the byte payload, which avoids reading it through a pointer of
  // another type.
  float rgba[4];
  memcpy(rgba, payload, sizeof rgba);
  p_glBindFramebuffer(GL_FRAMEBUFFER, s_real.fbo);
  glViewport(0, 0, 8, 8);
  glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  glClear(GL_COLOR_BUFFER_BIT);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  s_execs.fetch_add(1);
}

TEST_F(RtRing, RealContextHandOverNeverTorn) {
  gl_test_renderer_down();
  s_real.window = gl_test_window();
  ASSERT_NE(s_real.window, nullptr) << gl_test_error();
  s_real.ctx = glsdl_create_context(s_real.window);
  ASSERT_NE(s_real.ctx, nullptr) << glsdl_error();
  // The context must be current on this thread before rt_start, as the model begins with the
  // caller as owner.
  ASSERT_EQ(glsdl_make_current(s_real.window, s_real.ctx), 1);
  ASSERT_EQ(gl_load_entry_points(), 1);
  s_real.tex = make_tex(GL_RGBA8, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_EQ(make_fbo(&s_real.fbo, s_real.tex, 0), 1);

  RtStartConfig c{kMiB, 2, clear_exec, real_ctx, &s_owner, nullptr};
  ASSERT_EQ(rt_start(&c), 1);
  std::mt19937 rng(777);
  int wrong = 0;
  for (int round = 0; round < 300; ++round) {
    // One to six clears are queued per round and each covers the whole texture, so only the last
    // colour may remain.
    const int n = 1 + (int)(rng() % 6);
    uint8_t want[4] = {};
    for (int i = 0; i < n; ++i) {
      const uint32_t v = rng();
      for (int k = 0; k < 4; ++k) want[k] = (uint8_t)(v >> (8 * k));
      // Dividing by 255 lets an 8-bit target give back exactly the same byte, so the comparison
      // needs no tolerance.
      const float rgba[4] = {want[0] / 255.0f, want[1] / 255.0f, want[2] / 255.0f, want[3] / 255.0f};
      uint8_t* p = rt_cmd_begin(kOpPlain, 0, sizeof rgba);
      ASSERT_NE(p, nullptr);
      memcpy(p, rgba, sizeof rgba);
      rt_cmd_commit();
      // Ending a frame now and then wakes the render thread in the middle of a round, so some
      // clears are replayed before the acquire and others during it.
      if (rng() % 3 == 0) rt_frame_end();
    }
    rt_acquire("readback");
    uint8_t got[4] = {};
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_real.fbo);
    // One pixel is enough because each clear fills the full 8 x 8 area.
    glReadPixels(3, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, got);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The counter rises on each mismatch, but only the first five are printed.
    if (memcmp(got, want, 4) != 0 && wrong++ < 5)
      ADD_FAILURE() << "round " << round << ": read " << int(got[0]) << "," << int(got[1]) << "," << int(got[2])
                    << "," << int(got[3]) << ", the last clear was " << int(want[0]) << "," << int(want[1]) << ","
                    << int(want[2]) << "," << int(want[3]);
    rt_release();
  }
  // Stopping returns the context to this thread, which the deletions below need.
  rt_stop();
  EXPECT_EQ(wrong, 0);
  p_glDeleteFramebuffers(1, &s_real.fbo);
  glDeleteTextures(1, &s_real.tex);
  glsdl_make_current(s_real.window, nullptr);
  glsdl_delete_context(s_real.ctx);
}
}  // namespace
