// The freeze watchdog: its thread (sampling, verdicts, automatic dumps, the heartbeat file), the fatal dump, the
// main-thread stack walk, and the `freeze_check` and `capture_freeze` commands.
// Threads: the watchdog thread "psx-freeze" runs the tick; the main thread sets the pause flag and runs the
// commands; the fatal dump runs on whichever thread stops the process (possibly inside a signal handler).
//
// Index: classification and policy | sampling | text pieces | dump writer | stack walk | life cycle | commands
#include "debug/freeze_watchdog.h"

#include "host/host_values.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "cdrom_spu/mdec_device.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "core/traps.h"
#include "cpu/interp_api.h"
#include "debug/crash_trace.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/debug_traces.h"
#include "input/sio.h"
#include "platform/plat_time.h"
#include "psx_contract.h"
#include "psx_relaxed.h"

// ---- Classification and policy ---------------------------------------------------------------------------------
extern "C" const char* freeze_wedge_kind_name(uint32_t kind) {
  // The position is the numeric value of the verdict. The dump policy and the dump writer also
  // test the bare numbers 1, 2, 3 and 5, so existing entries must keep their places, and a new one
  // goes at the end together with a larger bound in the test below.
  static const char* const names[] = {"unknown", "hard_freeze", "reentry_storm", "slow_frames", "fatal",
                                      "spin_freeze"};
  return kind <= 5 ? names[kind] : "unknown";
}

// Adds a value to a small set that saturates at nine entries and returns 1 once more than eight
// distinct values have been seen. A duplicate returns 0 and changes nothing, and a null set also
// returns 0.
extern "C" int freeze_distinct_add(FreezeDistinctSet* set, uint32_t value) {
  if (!set) return 0;
  // A full set is left as it is, so count stops at 9 and the append below cannot go further than
  // values[8].
  if (set->count > 8) return 1;
  for (uint32_t i = 0; i < set->count; ++i)
    if (set->values[i] == value) return 0;
  set->values[set->count++] = value;
  return set->count > 8 ? 1 : 0;
}

// Counts the distinct functions among the profile samples in the half-open range from first to
// end. Returns -1 when no sample was usable, 1 to 8 for an exact count, and 9 for "nine or more".
extern "C" int freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest,
                                          int (*reader)(uint64_t, uint32_t*, int*)) {
  if (!reader) return -1;
  FreezeDistinctSet set{};
  bool any = false;
  // Samples older than the oldest one still held are gone, so the scan starts at the later of the
  // two numbers. With first 100, oldest 130 and end 200 it reads 130 to 199.
  for (uint64_t s = first > oldest ? first : oldest; s < end; ++s) {
    uint32_t fn = 0;
    int skip = 0;
    // Samples that can't be read or are marked to be skipped don't set `any`, so a window made
    // only of those gives -1 (unknown) and not a count of 0.
    if (!reader(s, &fn, &skip) || skip) continue;
    any = true;
    // The caller only needs to know whether nine was reached, so a busy window ends the scan
    // early.
    if (freeze_distinct_add(&set, fn)) return 9;
  }
  return any ? int(set.count) : -1;
}

// Adapts the cycle profile to the reader that freeze_window_fn_diversity expects: 0 means the
// sample could not be read, and bit 0 of its flags becomes the skip mark.
extern "C" int gcp_sample_fn(uint64_t seq, uint32_t* fn, int* skip) {
  GcpSample g;
  if (!guest_cycle_profile_get(seq, &g)) return 0;
  if (fn) *fn = g.fn;
  if (skip) *skip = g.flags & 1;
  return 1;
}

// Judges a window of samples, oldest first, by comparing its two ends and, for a spin, every
// sample between. The tests run from the most to the least certain, and the first match wins.
// Fewer than two samples give no verdict.
extern "C" uint32_t freeze_wedge_classify(const FreezeWindowSample* w, int n, int diversity,
                                          int (*mdec_active)(int)) {
  if (!w || n < 2) return WEDGE_NONE;
  const FreezeWindowSample &a = w[0], &b = w[n - 1];
  // This must come first: it also guarantees that frames is at least 1 for the division below.
  if (b.frame <= a.frame) return WEDGE_HARD_FREEZE;
  const uint64_t frames = b.frame - a.frame;
  // A counter that went backwards counts as no re-entries, since the unsigned difference would
  // otherwise be huge.
  const uint64_t reentry = b.exc_re > a.exc_re ? b.exc_re - a.exc_re : 0;
  // The limit is a per-frame average with integer division: over 20 frames, 400,000 re-entries
  // give exactly 20000 and pass, while 420,000 give 21000 and are a storm.
  if (reentry / frames > 20000) return WEDGE_REENTRY_STORM;
  if (frames < 10) return WEDGE_SLOW_FRAMES;
  // A spin needs every sample to show the same function, the same store address and an unchanged
  // instruction count. One difference anywhere in the window is proof of progress.
  for (int i = 1; i < n; ++i)
    if (w[i].cur_fn != a.cur_fn || w[i].store_pc != a.store_pc || w[i].dirty_insns != a.dirty_insns)
      return WEDGE_NONE;
  // Nine or more distinct functions are progress too. A diversity of -1 means "not known" and does
  // not clear the window, which lets the tick ask for a provisional verdict before it pays for the
  // count.
  if (diversity >= 9 || diversity < -1) return WEDGE_NONE;
  // The cap keeps capped + 1 from wrapping to 0 when it is narrowed to 32 bits. The extra one
  // makes the frame count include both ends of the window.
  const uint64_t capped = frames > 0xFFFFFFFEull ? 0xFFFFFFFEull : frames;
  if (mdec_active && mdec_active(int(uint32_t(capped + 1)))) return WEDGE_NONE;
  return WEDGE_SPIN_FREEZE;
}

namespace {
// Ends the episode only. The closed flags and the failure counts stay, so a class that has used up
// its dumps remains closed in later episodes.
void end_episode(FreezeDumpPolicy* p) {
  p->healthy_streak = 0;
  p->episode_kind = 0;
  p->episode_active = 0;
}
// Decides whether a newly opened or escalated episode gets a dump. Hard freezes and the other
// kinds have separate budgets. A return of 1 leaves pending_kind set, and the caller must then
// report the outcome through freeze_dump_policy_record_result.
int class_rule(FreezeDumpPolicy* p, bool hard, uint32_t kind) {
  if (hard ? p->hard_closed : p->other_closed) {
    ++p->suppressed_events;
    return 0;
  }
  p->pending_kind = kind;
  return 1;
}
}  // namespace

// Takes one verdict per tick and returns 1 when a dump should be written now. A run of bad ticks
// forms one episode and asks at most once, or twice if it turns into a hard freeze. After a fatal
// error it returns 0 and leaves the state untouched.
extern "C" int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int fatal) {
  if (!p || fatal) return 0;
  if (kind == WEDGE_NONE) {
    // An episode ends only after 20 healthy ticks in a row, about two seconds at the tick's pace.
    // Any wedge verdict in between resets the streak, so a flickering verdict does not open a new
    // episode each time.
    if (p->episode_active && ++p->healthy_streak >= 20) end_episode(p);
    return 0;
  }
  if (kind != 1 && kind != 2 && kind != 3 && kind != 5) return 0;
  p->healthy_streak = 0;
  if (p->episode_active) {
    // Inside an episode only the step up to a hard freeze is news. For example slow_frames
    // followed by hard_freeze asks again under the hard budget, while hard_freeze followed by
    // slow_frames stays silent.
    if (kind != WEDGE_HARD_FREEZE || p->episode_kind == WEDGE_HARD_FREEZE) return 0;
    p->episode_kind = WEDGE_HARD_FREEZE;
    return class_rule(p, true, kind);
  }
  p->episode_active = 1;
  p->episode_kind = kind;
  return class_rule(p, kind == WEDGE_HARD_FREEZE, kind);
}

// Completes the request that freeze_dump_policy_observe opened. Without a pending kind it does
// nothing, so a stray or repeated call can't change the counts.
extern "C" void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok) {
  if (!p || !p->pending_kind) return;
  const bool hard = p->pending_kind == WEDGE_HARD_FREEZE;
  // One success closes the class for good, as nothing here reopens it. With two classes, that
  // gives the limit of two automatic dumps that the heartbeat reports.
  if (ok) {
    (hard ? p->hard_closed : p->other_closed) = 1;
    ++p->automatic_dumps;
  } else {
    ++p->failed_dumps;
    uint32_t& failures = hard ? p->hard_failures : p->other_failures;
    // The third failure closes the class as well, so a directory that can't be written to is not
    // retried for ever.
    if (++failures >= 3) (hard ? p->hard_closed : p->other_closed) = 1;
    // Ending the episode makes the next wedge verdict open a new one and so retry the dump. If the
    // wedge lasts, the three attempts fall on consecutive ticks.
    end_episode(p);
  }
  p->pending_kind = 0;
}

// Builds a relative name such as psx_freeze_dump_psx-runtime_1000_2.json for wall time 1000 and
// sequence 2. The sequence keeps two dumps of the same second apart. Returns 0 when the name would
// be cut short, so a truncated path is not used.
extern "C" int freeze_dump_format_path(char* out, size_t size, const char* label, long long wall, uint32_t seq) {
  if (!out || !size || !label) return 0;
  const int n = std::snprintf(out, size, "psx_freeze_dump_%s_%lld_%u.json", label, wall, seq);
  return n > 0 && size_t(n) < size ? 1 : 0;
}

// ---- Sampling --------------------------------------------------------------------------------------------------
namespace {

constexpr auto kR = std::memory_order_relaxed;
// The counters, each written by the emulation thread with a relaxed store (psx_relaxed.h).
template <class T>
T load(const T& v) {
  // The read can't be torn, but it orders nothing: counters read one after another may belong to
  // slightly different moments of the emulation thread.
  return __atomic_load_n(&v, __ATOMIC_RELAXED);
}
// The interrupt registers, which the devices write plainly: a peek (psx_relaxed.h).
PSX_DIAG_PEEK uint32_t peek_u32(const uint32_t* p) { return *static_cast<const volatile uint32_t*>(p); }

// One tick as kept in the ring. The classifier uses frame, exc_re, dirty_insns, cur_fn and
// store_pc; the rest is for the reader of the dump, apart from gcp_total.
struct FreezeHeartbeatRecord {
  uint64_t frame, cyc, exc_re, dirty_insns;
  uint32_t cur_fn, store_pc, i_stat;
  uint16_t sio_stat, sio_ctrl;
  uint8_t in_exc, mc_max;
  int64_t wall;
  uint64_t tcp_ms;
  uint16_t t1_count;
  // gcp_total is the length of the cycle profile at this tick. The values of two records bound the
  // profile samples taken between them, which is how the tick finds the range for the diversity
  // count.
  uint64_t t1_irq_fired, gcp_total;
};

// About six seconds of ticks. The head is the next slot to write and the count is at most 64, so
// the oldest valid record sits at (head + 64 - count) % 64.
FreezeHeartbeatRecord s_ring[64];
uint32_t s_ring_head, s_ring_count;
FreezeDumpPolicy s_dump_policy;
char s_backend[32] = "psx-runtime";
// Holds a meaningful handle only once s_have_main is true, so it is tested after that flag.
pthread_t s_main_thread;
std::atomic<bool> s_have_main{false};
std::atomic<bool> s_started{false};
std::atomic<int> s_wedge_classification_paused{0};
// freeze_dump_write reads the kind from here and not from an argument, so it has to be stored
// before each dump starts.
std::atomic<uint32_t> s_last_wedge_kind{0};
// Held for the whole of freeze_dump_write, which fills static buffers and advances the sequence
// number.
std::atomic<int> s_dump_in_progress{0};
uint32_t s_dump_sequence;
// Stays set after the first fatal dump, so a crash inside that dump does not start another.
std::atomic<bool> s_fatal_dumped{false};

// Static text: never on the heap, so the fatal path allocates nothing.
char s_hb_text[65536];
// Holds the pending bytes of the dump writer; an Out object itself carries only the descriptor,
// the length and the error flag.
char s_dump_buf[65536];
char s_cpu_text[6144];

// One reading of the counters, taken once and then shared by the ring record, the dump and the
// heartbeat file, so that all three show the same numbers for a tick.
struct Tick {
  uint64_t cyc, frame, total_checks, cooldown, entries, reentry;
  uint32_t cur_fn, store_pc, dispatch_count;
  int in_exc;
  int32_t sio_pending, sio_countdown, card_active;
  uint16_t sio_stat, sio_ctrl;
  uint32_t mc_max, tx_writes;
  int64_t wall;
};

// The counters of the main thread, each read as one whole word.
Tick read_tick() {
  Tick t{};
  t.cyc = psx_get_cycle_count();
  t.frame = load(s_frame_count);
  t.cur_fn = load(g_debug_current_func_addr);
  t.store_pc = load(g_debug_last_store_pc);
  psx_get_freeze_diag(&t.total_checks, &t.dispatch_count, &t.in_exc, &t.cooldown, &t.entries, &t.reentry);
  sio_get_freeze_diag(&t.sio_pending, &t.sio_countdown, &t.sio_stat, &t.sio_ctrl, &t.card_active);
  t.mc_max = sio_get_mc_max_state();
  t.tx_writes = sio_get_tx_writes();
  t.wall = int64_t(time(nullptr));
  return t;
}

// Returns what snprintf returns, the length the full text needs, which can exceed cap. gcp_total
// is not printed: it only serves the tick's own window arithmetic.
int fmt_record(char* out, size_t cap, const FreezeHeartbeatRecord& r) {
  return std::snprintf(out, cap,
                       "{\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,"
                       "\"cur_fn\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\","
                       "\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,"
                       "\"tcp_ms\":%llu}",
                       (long long)r.wall, (unsigned long long)r.frame, (unsigned long long)r.cyc,
                       (unsigned long long)r.exc_re, (unsigned long long)r.dirty_insns, r.cur_fn, r.store_pc, r.i_stat,
                       r.sio_stat, r.sio_ctrl, unsigned(r.in_exc), unsigned(r.mc_max), unsigned(r.t1_count),
                       (unsigned long long)r.t1_irq_fired, (unsigned long long)r.tcp_ms);
}

// ---- Text pieces -----------------------------------------------------------------------------------------------
PSX_DIAG_PEEK int hb_append_ram_peek(char* buf, int pos, int size, uint32_t addr, int count) {
  // Drops the top three address bits, which select the segment, so 0x80165000 and 0xA0165000 both
  // become 0x00165000.
  const uint32_t phys = addr & 0x1FFFFFFFu;
  const uint8_t* src = nullptr;
  int len = 0;
  uint8_t* sp = memory_get_scratchpad_ptr();
  // The mask ignores the low ten bits, so this matches exactly the 1 KB of scratchpad. It has to
  // be tested before RAM because the two are backed by different buffers.
  if ((addr & 0x1FFFFC00u) == 0x1F800000u && sp) {
    const uint32_t off = phys - 0x1F800000u;
    src = sp + off;
    // Cuts the peek at the end of the scratchpad: from offset 0x3F0, a request for 64 bytes gives
    // 16.
    len = count < int(1024 - off) ? count : int(1024 - off);
  } else if (phys < 0x800000u && g_psx_ram) {
    // The mask folds an address in the 8 MB range onto the memory that is really there, and the
    // clamp below stops at its end instead of wrapping round.
    const uint32_t off = phys & g_psx_ram_mask;
    src = g_psx_ram + off;
    len = off + uint32_t(count) <= g_psx_ram_size ? count : int(g_psx_ram_size - off);
  }
  if (len < 0) len = 0;
  int n = std::snprintf(buf + pos, size_t(size - pos), "{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", addr, len);
  // If the opening doesn't fit, the position is handed back unchanged, so the next piece
  // overwrites the cut text.
  if (n < 0 || pos + n >= size) return pos;
  pos += n;
  static const char hx[] = "0123456789abcdef";
  // Each byte takes two characters, and the loop stops while there is still room for the
  // terminator. An address outside RAM and scratchpad has len 0 and prints an empty hex string.
  for (int i = 0; i < len && pos + 2 < size; ++i) {
    buf[pos++] = hx[src[i] >> 4];
    buf[pos++] = hx[src[i] & 15];
  }
  if (pos + 2 < size) {
    buf[pos++] = '"';
    buf[pos++] = '}';
  }
  buf[pos] = 0;
  return pos;
}

// Guest registers, scratchpad and RAM as the emulation thread left them a moment ago: a peek (psx_relaxed.h).
PSX_DIAG_PEEK int hb_format_cpu_scratchpad(char* buf, int size) {
  if (!buf || size < 64) {
    if (buf && size > 0) buf[0] = 0;
    return 0;
  }
  const CPUState* c = debug_cpu_ptr;
  uint32_t gpr[32] = {};
  uint32_t pc = 0, hi = 0, lo = 0, sr = 0, cause = 0, epc = 0;
  // Without a CPU state the registers stay zero and the section is still printed, so the fields
  // are present either way.
  if (c) {
    const volatile uint32_t* regs = c->gpr;  // word by word: a memcpy would be seen by the race detector
    for (int i = 0; i < 32; ++i) gpr[i] = regs[i];
    pc = c->pc, hi = c->hi, lo = c->lo, sr = c->cop0[12], cause = c->cop0[13], epc = c->cop0[14];
  }
  // The text has no outer braces: it is a run of members for the caller to place inside its own
  // object. In the status register bit 0 is the current interrupt enable and bit 10 the mask bit
  // of hardware interrupts.
  int pos = std::snprintf(buf, size_t(size),
                          "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\","
                          "\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
                          pc, hi, lo, sr, cause, epc, sr & 1, (sr >> 10) & 1);
  // snprintf returns the length it wanted, so pos can run past size after a cut. That is why each
  // later step tests pos before it computes size - pos, which would otherwise wrap.
  for (int i = 0; i < 32 && pos < size; ++i)
    pos += std::snprintf(buf + pos, size_t(size - pos), "%s\"0x%08X\"", i ? "," : "", gpr[i]);
  if (pos < size) pos += std::snprintf(buf + pos, size_t(size - pos), "]},\n  \"scratchpad\":\"");
  const uint8_t* sp = memory_get_scratchpad_ptr();
  static const char hx[] = "0123456789abcdef";
  for (int i = 0; sp && i < 1024 && pos + 2 < size; ++i) {
    buf[pos++] = hx[sp[i] >> 4];
    buf[pos++] = hx[sp[i] & 15];
  }
  if (pos < size) pos += std::snprintf(buf + pos, size_t(size - pos), "\",\n  \"ram_peeks\":{\"ra\":");
  if (pos >= size) return size - 1;
  const uint32_t ra = gpr[31] & ~3u, s0 = gpr[16] & ~3u;
  // Shows 32 bytes either side of the return address: 0x80010020 gives 0x80010000 to 0x8001003F.
  // Below 32 the window starts at the address itself, since the subtraction would wrap.
  pos = hb_append_ram_peek(buf, pos, size, gpr[31] < 32 ? ra : ra - 32, 64);
  if (pos + 8 < size) pos += std::snprintf(buf + pos, size_t(size - pos), ",\"s0\":");
  pos = hb_append_ram_peek(buf, pos, size, gpr[16] < 16 ? s0 : s0 - 16, 48);
  if (pos + 16 < size) pos += std::snprintf(buf + pos, size_t(size - pos), ",\"jal_target\":");
  uint32_t target = 0;
  int tlen = 0;
  // On MIPS a call returns past its delay slot, so the call instruction lies 8 bytes before ra.
  // This reads that word back to find which function was called.
  if (gpr[31] >= 8) {
    const uint32_t at = ra - 8, m = at & 0x1FFFFFFCu;
    uint32_t word = 0;
    bool have = false;
    // The upper bound is the last whole word of the scratchpad, so the 4-byte copy stays inside
    // its 1 KB.
    if (m >= 0x1F800000u && m <= 0x1F8003FCu && memory_get_scratchpad_ptr()) {
      std::memcpy(&word, memory_get_scratchpad_ptr() + (m - 0x1F800000u), 4);
      have = true;
    } else if (m < 0x800000u && g_psx_ram) {
      std::memcpy(&word, g_psx_ram + (m & g_psx_ram_mask), 4);
      have = true;
    }
    // Opcodes 2 and 3 are j and jal, the ones that carry their target in the word. For a call
    // through a register, the target stays 0 with length 0 and the peek comes out empty.
    if (have && ((word >> 26) == 2 || (word >> 26) == 3)) {
      // The low 26 bits count words and the top four bits come from the caller's address. For
      // example 0x0C005940 at 0x80010000 gives 0x80000000 | 0x16500, which is 0x80016500.
      target = (at & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
      tlen = 64;
    }
  }
  pos = hb_append_ram_peek(buf, pos, size, target, tlen);
  if (pos + 24 < size) pos += std::snprintf(buf + pos, size_t(size - pos), ",\"overlay_80165000\":");
  pos = hb_append_ram_peek(buf, pos, size, 0x80165000u, g_psx_ram ? 64 : 0);
  if (pos + 1 < size) {
    buf[pos++] = '}';
    buf[pos] = 0;
  }
  // The result is below size even after a cut, so the caller can add it to its own position.
  return pos < size ? pos : size - 1;
}

// The fatal reason as a JSON string: quotes and backslashes escaped, control characters as spaces, within 383 bytes.
void fatal_json(char* out, size_t cap) {
  const char* r = __atomic_load_n(&g_psx_fatal_reason, __ATOMIC_ACQUIRE);
  if (!r) {
    // No reason gives the bare JSON null, without quotes, so a reader can tell it from an empty
    // string.
    std::snprintf(out, cap, "null");
    return;
  }
  size_t n = 0;
  out[n++] = '"';
  // The three spare bytes cover the worst last step: an escaped character takes two, then come the
  // closing quote and the terminator. With n = cap - 4 those four bytes end exactly at cap - 1.
  for (; *r && n + 3 < cap && n + 3 < 383; ++r) {
    const unsigned char ch = static_cast<unsigned char>(*r);
    if (ch == '"' || ch == '\\') out[n++] = '\\', out[n++] = char(ch);
    else out[n++] = ch < 0x20 ? ' ' : char(ch);
  }
  out[n++] = '"';
  out[n] = 0;
}

// ---- Dump writer: a buffered descriptor (no stdio, no allocation), safe on the signal path -----------------------
struct Out {
  int fd = -1;
  size_t len = 0;
  bool err = false;
  // Writes out everything pending and carries on after partial writes and interrupted calls.
  void flush() {
    size_t off = 0;
    while (off < len) {
      const ssize_t n = ::write(fd, s_dump_buf + off, len - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        err = true;
        break;
      }
      off += size_t(n);
    }
    // The buffer is emptied even after a failure, so put always finds room and the dump runs on to
    // its end. The lost bytes are remembered in err, which freeze_dump_write checks last.
    len = 0;
  }
  // Fills the buffer and flushes only when it is full, so a long text is split where needed. With
  // 6 bytes free, a 20-byte text is stored as 6, flushed, and then 14.
  void put(const char* s, size_t n) {
    while (n) {
      if (len == sizeof s_dump_buf) flush();
      const size_t k = n < sizeof s_dump_buf - len ? n : sizeof s_dump_buf - len;
      std::memcpy(s_dump_buf + len, s, k);
      len += k, s += k, n -= k;
    }
  }
  void puts(const char* s) { put(s, std::strlen(s)); }
  __attribute__((format(printf, 2, 3))) void fmt(const char* f, ...) {
    // One call yields at most 1023 characters and the rest is cut, so longer texts go through
    // puts. Being static, the line takes no room on the stack of a signal handler.
    static char line[1024];
    va_list ap;
    va_start(ap, f);
    const int n = std::vsnprintf(line, sizeof line, f, ap);
    va_end(ap);
    if (n > 0) put(line, size_t(n) < sizeof line ? size_t(n) : sizeof line - 1);
  }
  // A section writer of the debug hooks, which speaks stdio: off the signal path only.
  void section(void (*writer)(FILE*, int), int limit, bool signal_path) {
    if (signal_path) {
      // An empty array keeps the dump valid JSON where a section can't be written.
      puts("[]");
      return;
    }
    // The section's stream writes to the file directly, so the text buffered so far has to go out
    // first or it would land after the section.
    flush();
    // The stream gets a duplicate, so that fclose leaves fd open. Both descriptors share one file
    // offset, and the text that follows continues where the section ended.
    FILE* f = fdopen(::dup(fd), "w");
    if (!f) {
      puts("[]");
      return;
    }
    writer(f, limit);
    if (std::fflush(f) != 0) err = true;
    std::fclose(f);
  }
};

void write_main_stack(Out& o, bool signal_path);
void write_stack_samples(Out& o);

// The counters a dump prints at its head, filled by dump_args from the tick, so the writer does
// not sample them again.
struct DumpArgs {
  int64_t wall;
  uint64_t frame, cyc, exc_re;
  uint32_t cur_fn, store_pc, i_stat, i_mask;
  int in_exc;
  uint64_t total_checks;
  uint32_t dispatch_count;
  uint64_t exc_entries;
  uint16_t sio_stat, sio_ctrl;
  int card_active, mc_max, tx_writes;
};

// Writes one complete dump into the current directory and returns true only if every byte was
// written and the file closed without error. On the signal path it leaves out the trace sections
// and the stack walks, which need stdio or allocation.
bool freeze_dump_write(const DumpArgs& a, bool signal_path) {
  const uint32_t kind = s_last_wedge_kind.load(kR);
  int expected = 0;
  // Gives up instead of waiting. If a fatal signal interrupts a dump on the same thread, waiting
  // for that dump to finish would never end.
  if (!s_dump_in_progress.compare_exchange_strong(expected, 1)) return false;
  bool ok = false;
  char path[128];
  // The number is used up even if the dump fails, so each attempt has its own name.
  const uint32_t seq = s_dump_sequence++;
  if (freeze_dump_format_path(path, sizeof path, s_backend, (long long)a.wall, seq)) {
    Out o;
    // With O_NOFOLLOW the open fails if the name is a symbolic link, and that counts as a failed
    // dump.
    o.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (o.fd >= 0) {
      o.fmt("{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n",
            s_backend, (long long)a.wall, (unsigned long long)a.frame, (unsigned long long)a.cyc);
      o.fmt("  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
            "  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n  \"exception_entries\":%llu,\n"
            "  \"exception_reentry_blocks\":%llu,\n",
            a.cur_fn, a.store_pc, (unsigned long long)a.total_checks, a.dispatch_count, a.in_exc,
            (unsigned long long)a.exc_entries, (unsigned long long)a.exc_re);
      o.fmt("  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n"
            "  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n",
            a.sio_stat, a.sio_ctrl, a.card_active, a.i_stat, a.i_mask, a.mc_max, a.tx_writes);
      o.fmt("  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
            "  \"dirty_pump_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n",
            (unsigned long long)load(g_dirty_ram_blocks_run), (unsigned long long)load(g_dirty_ram_insns_run),
            (unsigned long long)load(g_dirty_pump_max_gap_insns), (unsigned long long)load(g_dirty_pump_count),
            (unsigned long long)debug_server_get_tcp_stall_ms(), unsigned(debug_server_get_tcp_drops()));
      o.fmt("  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n"
            "  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n  \"wedge_kind\":%u,\n"
            "  \"wedge_kind_name\":\"%s\",\n",
            (unsigned long long)load(g_psx_bail_first), (unsigned long long)load(g_psx_bail_resolved),
            (unsigned long long)load(g_psx_bail_flattened), (unsigned long long)load(g_psx_bail_anomaly),
            load(g_present_slow_count), int(load(g_present_vsync_disabled)), kind, freeze_wedge_kind_name(kind));
      // These caps repeat the limits handed to the section calls below, so a reader can tell a
      // full section from a short one. Change both together.
      o.puts("  \"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,"
             "\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144},\n  \"heartbeat_ring\":[\n");
      const uint32_t count = s_ring_count, head = s_ring_head;
      char rec[512];
      for (uint32_t k = 0; k < count; ++k) {
        // Prints oldest first. With head 5 and count 5 this visits slots 0 to 4; with a full ring
        // it starts at the head itself, which is then the oldest record.
        fmt_record(rec, sizeof rec, s_ring[(head + 64 - count + k) % 64]);
        o.fmt("    %s%s\n", rec, k + 1 < count ? "," : "");
      }
      o.puts("  ],\n  \"wtrace_all\":");
      o.section(debug_server_freeze_dump_wtrace_all_json, 262144, signal_path);
      o.puts(",\n  \"wtrace\":");
      o.section(debug_server_freeze_dump_wtrace_json, 65536, signal_path);
      o.puts(",\n  \"frame_history\":");
      o.section(debug_server_freeze_dump_frame_history_json, 3600, signal_path);
      o.puts(",\n  \"sio_pc_trace\":");
      o.section(debug_server_freeze_dump_sio_pc_json, 65536, signal_path);
      o.puts(",\n  \"thread_trace\":");
      o.section(debug_server_freeze_dump_thread_trace_json, 65536, signal_path);
      o.puts(",\n  \"restore_trace\":");
      o.section(debug_server_freeze_dump_restore_trace_json, 65536, signal_path);
      o.puts(",\n  \"fn_entry\":");
      o.section(debug_server_freeze_dump_fn_entry_json, 65536, signal_path);
      o.puts(",\n  \"dirty_block\":");
      o.section(debug_server_freeze_dump_dirty_block_json, 262144, signal_path);
      o.puts(",\n  \"main_stack\":");
      // A hard freeze gets a single walk. The other automatic kinds get several samples instead,
      // because their main thread still moves and one stack would show only one moment.
      if (kind == WEDGE_HARD_FREEZE) write_main_stack(o, signal_path);
      else o.puts("[]");
      o.puts(",\n  \"main_stack_samples\":");
      if ((kind == 2 || kind == 3 || kind == 5) && !signal_path) write_stack_samples(o);
      else o.puts("[]");
      o.puts("\n,\n");
      hb_format_cpu_scratchpad(s_cpu_text, sizeof s_cpu_text);
      o.puts(s_cpu_text);
      o.puts("\n}\n");
      o.flush();
      // A close can report a write error that came late, so it counts towards the result.
      const bool closed = ::close(o.fd) == 0;
      ok = !o.err && closed;
      // Removes an incomplete file, so a dump with a failed write is not left behind to be read as
      // a whole one.
      if (!ok) ::unlink(path);
    }
  }
  s_dump_in_progress.exchange(0);
  return ok;
}

// ---- Stack walk of the main thread -----------------------------------------------------------------------------
// A real-time signal stops the main thread in its handler, which records the return addresses with backtrace
// (primed at start-up so it neither loads nor allocates here) and posts the semaphore the watchdog waits on.
// Each walk carries the number of the request it answers: an answer that comes after the watchdog gave up on
// it is told apart from the next one, and the frames pass between the threads as atomic words.
constexpr int kMaxFrames = 128;
std::atomic<void*> s_walk_frames[kMaxFrames];
std::atomic<int> s_walk_count{0};
// The watchdog raises the request number and the handler copies it into the answer once the frames
// are stored.
std::atomic<uint32_t> s_walk_request{0}, s_walk_answer{0};
sem_t s_walk_done;
std::atomic<bool> s_walk_ready{false};
// How long the last walk held the main thread, in microseconds, measured up to just before the
// handler's sem_post.
std::atomic<uint64_t> s_walk_stop_us{0};

void walk_handler(int) {
  const uint64_t t0 = plat_perf_counter();
  // The handler can interrupt code that is about to read errno, so the value is put back before
  // returning.
  const int saved = errno;
  const uint32_t id = s_walk_request.load(std::memory_order_acquire);
  void* frames[kMaxFrames];
  const int n = backtrace(frames, kMaxFrames);
  for (int i = 0; i < n; ++i) s_walk_frames[i].store(frames[i], kR);
  s_walk_count.store(n, kR);
  // The release store comes after the frames and the count. A watchdog that reads this number with
  // acquire therefore sees that walk's data.
  s_walk_answer.store(id, std::memory_order_release);
  const uint64_t f = plat_perf_frequency();
  // A frequency of 0 records 0 instead of dividing by it.
  s_walk_stop_us.store(f ? (plat_perf_counter() - t0) * 1000000 / f : 0, kR);
  sem_post(&s_walk_done);
  errno = saved;
}

// SIGRTMIN is looked up at run time with glibc, so the number is computed here for both the
// handler's installation and the sending side.
int walk_signal() { return SIGRTMIN + 3; }

// Writes the frames as a JSON array, innermost first. Each has its depth and address, plus symbol
// and module where the dynamic linker knows them. Demangling allocates, so this is kept off the
// signal path.
void write_symbol_frames(Out& o, void* const* frames, int n) {
  o.puts("[");
  for (int i = 0; i < n; ++i) {
    const uintptr_t addr = uintptr_t(frames[i]);
    o.fmt("%s{\"depth\":%u,\"addr\":\"0x%016llX\"", i ? "," : "", unsigned(i), (unsigned long long)addr);
    Dl_info info{};
    if (dladdr(frames[i], &info)) {
      if (info.dli_sname) {
        int status = 0;
        // The result is a malloc'd string owned by this code. For a name that is not a mangled C++
        // one, status is not zero and the plain symbol is used.
        char* dem = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        char name[512];
        std::snprintf(name, sizeof name, "%s", status == 0 && dem ? dem : info.dli_sname);
        std::free(dem);
        // Replacing quotes, backslashes and control characters keeps the JSON valid without
        // lengthening the name, so it still fits in the 1 KB line of fmt.
        for (char* c = name; *c; ++c)
          if (*c == '"' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20) *c = '_';
        name[510] = 0;
        o.fmt(",\"symbol\":\"%s\",\"displacement\":%llu", name,
              (unsigned long long)(addr - uintptr_t(info.dli_saddr)));
      }
      if (info.dli_fname && info.dli_fname[0]) {
        const char* base = std::strrchr(info.dli_fname, '/');
        char mod[256];
        std::snprintf(mod, sizeof mod, "%s", base ? base + 1 : info.dli_fname);
        for (char* c = mod; *c; ++c)
          if (*c == '"' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20) *c = '_';
        // The distance from the module's load address stays the same when the module is loaded
        // elsewhere: 0x7F0000001234 with base 0x7F0000000000 gives 0x1234.
        o.fmt(",\"module\":\"%s\",\"rva\":\"0x%llX\"", mod,
              (unsigned long long)(addr - uintptr_t(info.dli_fbase)));
      }
    }
    o.puts("}");
  }
  o.puts("]");
}

// One walk: "[]" without a main thread, on the main thread itself, on the signal path, or when the main thread does
// not answer within 50 ms.
int take_walk(void** out) {
  if (!s_have_main.load() || !s_walk_ready.load() || pthread_equal(pthread_self(), s_main_thread)) return -1;
  // Discards posts left by earlier walks. They arise from late answers, and also when the waiter
  // saw the answer number before the handler had posted.
  while (sem_trywait(&s_walk_done) == 0) {
  }
  const uint32_t id = s_walk_request.fetch_add(1, std::memory_order_acq_rel) + 1;
  if (pthread_kill(s_main_thread, walk_signal()) != 0) return -1;
  // sem_timedwait takes an absolute wall-clock time, hence CLOCK_REALTIME and the carry:
  // 980,000,000 ns plus 50 ms is 1,030,000,000, which becomes one more second and 30,000,000 ns.
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_nsec += 50 * 1000000;
  if (ts.tv_nsec >= 1000000000) ts.tv_sec += 1, ts.tv_nsec -= 1000000000;
  // The loop waits for its own number, not just for a post. A late answer to an earlier request
  // wakes it, fails the test and sends it back to wait. The deadline is absolute, so the total
  // wait stays within 50 ms.
  while (s_walk_answer.load(std::memory_order_acquire) != id)
    if (sem_timedwait(&s_walk_done, &ts) != 0 && errno != EINTR) return -1;
  const int n = s_walk_count.load(kR);
  // The handler stores at most kMaxFrames entries, so out must have room for that many.
  for (int i = 0; i < n; ++i) out[i] = s_walk_frames[i].load(kR);
  return n;
}

void write_main_stack(Out& o, bool signal_path) {
  static void* frames[kMaxFrames];
  const int n = signal_path ? -1 : take_walk(frames);
  if (n < 0) o.puts("[]");
  else write_symbol_frames(o, frames, n);
}

void write_stack_samples(Out& o) {
  static void* frames[kMaxFrames];
  if (!s_have_main.load() || pthread_equal(pthread_self(), s_main_thread)) {
    o.puts("[]");
    return;
  }
  o.puts("[");
  // Takes eight walks about 2 ms apart to show where a moving main thread spends its time. A walk
  // without an answer leaves an empty array in its place. If none is answered, this takes a little
  // over 400 ms, and the next tick waits that long.
  for (int k = 0; k < 8; ++k) {
    if (k) o.puts(",");
    const int n = take_walk(frames);
    if (n < 0) o.puts("[]");
    else write_symbol_frames(o, frames, n);
    usleep(2000);
  }
  o.puts("]");
}

// ---- The tick --------------------------------------------------------------------------------------------------
bool write_heartbeat(const Tick& t) {
  char fatal[400];
  fatal_json(fatal, sizeof fatal);
  uint32_t t1c = 0, t1t = 0, t1m = 0;
  uint64_t t1irq = 0;
  // Reads guest timer 1. From its mode word the text below takes bits 8 and 9 as the clock source
  // and bit 4 as the interrupt-on-target flag.
  timers_get_debug(1, &t1c, &t1t, &t1m, &t1irq);
  uint32_t b_ra = 0, b_pc = 0, b_sp = 0, b_gsp = 0, b_unique = 0;
  uint64_t b_count = 0;
  psx_bail_ledger_top(&b_ra, &b_pc, &b_sp, &b_gsp, &b_count, &b_unique);
  const size_t cap = sizeof s_hb_text;
  int n = std::snprintf(
      s_hb_text, cap,
      "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
      "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
      "  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n  \"post_exception_cooldown\":%d,\n"
      "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  \"sio_irq_pending\":%d,\n"
      "  \"sio_irq_countdown\":%d,\n  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n"
      "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n"
      "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
      "  \"dirty_pump_count\":%llu,\n  \"t1_count\":%u,\n  \"t1_target\":%u,\n  \"t1_mode\":\"0x%04X\",\n"
      "  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n"
      "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n  \"bail_top_site_sp\":\"0x%08X\",\n"
      "  \"bail_top_guest_sp\":\"0x%08X\",\n  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n"
      "  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n  \"bail_first_frame\":%u,\n"
      "  \"bail_first_in_exc\":%u,\n  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n"
      "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n  \"ra_tw_sp\":\"0x%08X\",\n"
      "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  \"vblank_ack_count\":%llu,\n"
      "  \"irq_deliver_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n"
      "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n"
      "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n  \"suppressed_freeze_events\":%u,\n"
      "  \"automatic_freeze_dump_limit\":2,\n  \"fatal\":%s,\n  \"ring\":[\n",
      s_backend, (long long)t.wall, (unsigned long long)t.frame, (unsigned long long)t.cyc, t.cur_fn, t.store_pc,
      (unsigned long long)t.total_checks, t.dispatch_count, t.in_exc, int(t.cooldown), (unsigned long long)t.entries,
      (unsigned long long)t.reentry, t.sio_pending, t.sio_countdown, t.sio_stat, t.sio_ctrl, t.card_active,
      peek_u32(&i_stat), peek_u32(&i_mask), int(t.mc_max), int(t.tx_writes), (unsigned long long)load(g_dirty_ram_blocks_run),
      (unsigned long long)load(g_dirty_ram_insns_run), (unsigned long long)load(g_dirty_pump_max_gap_insns),
      (unsigned long long)load(g_dirty_pump_count), t1c, t1t, t1m, (t1m >> 8) & 3, (t1m >> 4) & 1,
      (unsigned long long)t1irq, b_ra, b_pc, b_sp, b_gsp, (unsigned long long)b_count, b_unique,
      load(g_bail_first_site_ra), load(g_bail_first_wild_pc), load(g_bail_first_frame), load(g_bail_first_in_exc),
      unsigned(load(g_ra_tw_latched)), load(g_ra_tw_site), load(g_ra_tw_pc), load(g_ra_tw_prev_ra),
      load(g_ra_tw_frame), load(g_ra_tw_in_exc), load(g_ra_tw_sp), (unsigned long long)load(g_vblank_raise_count),
      (unsigned long long)load(g_vblank_deliver_count), (unsigned long long)load(g_vblank_ack_count),
      (unsigned long long)load(g_irq_deliver_count), (unsigned long long)debug_server_get_tcp_stall_ms(),
      unsigned(debug_server_get_tcp_drops()), (unsigned long long)load(g_psx_bail_first),
      (unsigned long long)load(g_psx_bail_resolved), (unsigned long long)load(g_psx_bail_flattened),
      (unsigned long long)load(g_psx_bail_anomaly), s_dump_policy.automatic_dumps, s_dump_policy.failed_dumps,
      s_dump_policy.suppressed_events, fatal);
  // If the head doesn't fit, nothing is written and the previous heartbeat file stays as it was.
  if (n <= 0 || size_t(n) >= cap) return false;
  size_t len = size_t(n);
  char rec[512];
  const uint32_t count = s_ring_count;
  for (uint32_t k = 0; k < count; ++k) {
    const int m = fmt_record(rec, sizeof rec, s_ring[(s_ring_head + 64 - count + k) % 64]);
    if (m <= 0 || len + size_t(m) + 8 >= 65535) break;
    len += size_t(std::snprintf(s_hb_text + len, cap - len, "    %s%s\n", rec, k + 1 < count ? "," : ""));
  }
  len += size_t(std::snprintf(s_hb_text + len, cap - len, "  ],\n"));
  // The eight bytes held back leave room for the closing brace, whatever the CPU section uses up.
  if (len < cap - 8) len += size_t(hb_format_cpu_scratchpad(s_hb_text + len, int(cap - len - 8)));
  len += size_t(std::snprintf(s_hb_text + len, cap - len, "\n}\n"));
  // The file is rewritten every 100 ms and a lost tick is harmless: no fsync.
  const int fd = ::open("psx_freeze_heartbeat.json.tmp", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  size_t off = 0;
  bool ok = true;
  while (off < len) {
    const ssize_t w = ::write(fd, s_hb_text + off, len - off);
    if (w <= 0) {
      ok = false;
      break;
    }
    off += size_t(w);
  }
  // The close stands before && so that it also runs after a failed write; the other way round, the
  // descriptor would leak.
  ok = ::close(fd) == 0 && ok;
  return ok && std::rename("psx_freeze_heartbeat.json.tmp", "psx_freeze_heartbeat.json") == 0;
}

// The guest frames whose functions the spin test counts at least: the window's two seconds at the console's rate.
// A game that runs slowly but still draws and shows new frames (its presents cost most of each frame) is sampled
// standing in its vertical-blank wait every time, so its window looks spun; its two seconds then hold a few of its
// frames, and a few frames need not run nine functions. Its frames' work over that many frames tells it from a spin.
constexpr uint64_t kDiversityFrames = 120;

// The first cycle-profile sample of guest frame `frame` or later, among those the profile still holds (the samples'
// frames never go down); the profile's end when there is none.
uint64_t gcp_first_of_frame(uint64_t frame) {
  // A binary search over the half-open range from oldest to total. For frames 5, 5, 6, 8 at
  // samples 10 to 13, asking for frame 6 ends at 12, and asking for frame 9 ends at 14, the total.
  uint64_t lo = guest_cycle_profile_oldest(), hi = guest_cycle_profile_total();
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    GcpSample g;
    // A sample that can't be read moves the search to lower numbers. A start that is too early
    // does no harm, as freeze_window_fn_diversity raises it to the oldest sample held.
    if (guest_cycle_profile_get(mid, &g) && uint64_t(g.frame) < frame)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Where the diversity count of a spin verdict starts: the window's oldest sample, or earlier, at the first sample of
// the last kDiversityFrames guest frames, when the window holds fewer frames than that.
uint64_t diversity_first(const FreezeWindowSample& oldest, const FreezeWindowSample& newest, uint64_t window_first) {
  if (newest.frame - oldest.frame >= kDiversityFrames) return window_first;
  // Counts the newest frame itself, hence the + 1: with the newest at 500, the range is 381 to
  // 500, which is 120 frames. Before frame 120 it starts at 0, since the subtraction would wrap.
  const uint64_t from = newest.frame >= kDiversityFrames ? newest.frame - kDiversityFrames + 1 : 0;
  const uint64_t first = gcp_first_of_frame(from);
  // The range is only ever widened, so this can add functions to the count but not take any away.
  return first < window_first ? first : window_first;
}

// The interrupt registers are not part of the tick and are read here, so they can be slightly
// newer than the other values.
DumpArgs dump_args(const Tick& t) {
  DumpArgs a{};
  a.wall = t.wall, a.frame = t.frame, a.cyc = t.cyc, a.exc_re = t.reentry, a.cur_fn = t.cur_fn;
  a.store_pc = t.store_pc, a.i_stat = peek_u32(&i_stat), a.i_mask = peek_u32(&i_mask), a.in_exc = t.in_exc;
  a.total_checks = t.total_checks, a.dispatch_count = t.dispatch_count, a.exc_entries = t.entries;
  a.sio_stat = t.sio_stat, a.sio_ctrl = t.sio_ctrl, a.card_active = t.card_active, a.mc_max = int(t.mc_max);
  a.tx_writes = int(t.tx_writes);
  return a;
}

}  // namespace

// Samples the counters, adds them to the ring, reaches a verdict over the last 20 records, writes
// a dump if the policy asks for one, and rewrites the heartbeat file.
extern "C" void freeze_heartbeat_tick(void) {
  const Tick t = read_tick();
  FreezeHeartbeatRecord& r = s_ring[s_ring_head];
  uint32_t t1c = 0, t1t = 0, t1m = 0;
  uint64_t t1irq = 0;
  timers_get_debug(1, &t1c, &t1t, &t1m, &t1irq);
  r = FreezeHeartbeatRecord{t.frame, t.cyc, t.reentry, load(g_dirty_ram_insns_run), t.cur_fn, t.store_pc,
                            peek_u32(&i_stat), t.sio_stat, t.sio_ctrl, uint8_t(t.in_exc), uint8_t(t.mc_max), t.wall,
                            debug_server_get_tcp_stall_ms(), uint16_t(t1c), t1irq, guest_cycle_profile_total()};
  // Taken before the record is counted: 19 older records plus the one just written make the 20
  // that a verdict needs.
  const uint32_t old_count = s_ring_count;
  s_ring_head = (s_ring_head + 1) % 64;
  if (old_count < 64) ++s_ring_count;
  uint32_t verdict = 0;
  const bool paused = s_wedge_classification_paused.load(kR) != 0;
  if (paused) {
    // A paused game advances no frames and would look like a hard freeze. Emptying the ring makes
    // the classification wait for 20 fresh records after the pause ends.
    s_ring_count = 0;
    s_last_wedge_kind.store(0, kR);
  } else if (old_count >= 19) {
    FreezeWindowSample w[20];
    for (int k = 0; k < 20; ++k) {
      // Walks the last 20 records, oldest first. The head has already moved on, so with head 5
      // these are slots 49 to 63 and then 0 to 4.
      const FreezeHeartbeatRecord& e = s_ring[(s_ring_head + 64 - 20 + uint32_t(k)) % 64];
      w[k] = FreezeWindowSample{e.frame, e.exc_re, e.dirty_insns, e.cur_fn, e.store_pc};
    }
    // The first pass runs without a diversity count, and only a window that would be a spin goes
    // on to scan the profile.
    verdict = freeze_wedge_classify(w, 20, -1, mdec_recently_active);
    if (verdict == WEDGE_SPIN_FREEZE) {
      // With 64 slots, head + 44 is the oldest of the 20 records and head + 63 the newest. Their
      // profile totals limit the samples to this window, which diversity_first may extend
      // backwards.
      const uint64_t first = diversity_first(w[0], w[19], s_ring[(s_ring_head + 44) % 64].gcp_total);
      const uint64_t end = s_ring[(s_ring_head + 63) % 64].gcp_total;
      const int div = freeze_window_fn_diversity(first, end, guest_cycle_profile_oldest(), gcp_sample_fn);
      // Nine or more functions turn the verdict into none. If the profile had no usable sample,
      // the count is -1 and the spin verdict stands.
      verdict = freeze_wedge_classify(w, 20, div, mdec_recently_active);
    }
  }
  const bool fatal = __atomic_load_n(&g_psx_fatal_reason, __ATOMIC_ACQUIRE) != nullptr;
  if (!paused && freeze_dump_policy_observe(&s_dump_policy, verdict, fatal)) {
    // The kind has to be stored first, since the dump reads it to choose its sections. The policy
    // must then learn the result, or its pending request stays open.
    s_last_wedge_kind.store(verdict, kR);
    freeze_dump_policy_record_result(&s_dump_policy, freeze_dump_write(dump_args(t), false));
  }
  // Runs last, so the dump counters in the file already include a dump made in this tick.
  write_heartbeat(t);
}

// Writes the main thread's current stack to the stream as a JSON array. The walk refuses to run on
// the main thread itself, so a call from there yields an empty array.
extern "C" void freeze_dump_main_stack_json(FILE* f) {
  if (!f) return;
  static void* frames[kMaxFrames];
  const int n = take_walk(frames);
  if (n < 0) {
    std::fputs("[]", f);
    return;
  }
  // Formats through the dump writer onto the stream's descriptor.
  std::fflush(f);
  Out o;
  // The descriptor stays owned by the stream; Out writes to it but does not close it.
  o.fd = fileno(f);
  write_symbol_frames(o, frames, n);
  o.flush();
}

extern "C" uint64_t freeze_last_walk_stop_us(void) { return s_walk_stop_us.load(kR); }

// ---- Life cycle ------------------------------------------------------------------------------------------------
extern "C" void freeze_heartbeat_start(const char* label) {
  // Must be called on the main thread, because the calling thread is recorded as the one to walk.
  // Once the watchdog runs, further calls do nothing.
  if (s_started.load()) return;
  // An empty or null label keeps the default, and a longer one is cut to 31 characters. This
  // happens before the thread starts, so the thread sees the final name.
  if (label && label[0]) std::snprintf(s_backend, sizeof s_backend, "%s", label);
  s_main_thread = pthread_self();
  s_have_main.store(true);
  if (!s_walk_ready.load() && sem_init(&s_walk_done, 0, 0) == 0) {
    void* prime[4];
    backtrace(prime, 4);  // loads the unwinder now, not inside the handler
    struct sigaction sa {};
    sa.sa_handler = walk_handler;
    sigemptyset(&sa.sa_mask);
    // Lets interrupted system calls of the main thread resume where the system supports it, so a
    // walk disturbs the program less.
    sa.sa_flags = SA_RESTART;
    // Set only once the handler is in place. take_walk checks it first, because the default action
    // of a real-time signal is to end the process.
    if (sigaction(walk_signal(), &sa, nullptr) == 0) s_walk_ready.store(true);
  }
  try {
    std::thread([] {
      pthread_setname_np(pthread_self(), "psx-freeze");
      for (;;) {
        freeze_heartbeat_tick();
        // The pause follows the work, so the period is 100 ms plus the duration of the tick, and a
        // tick that writes a dump delays the next one.
        usleep(100000);
      }
    }).detach();
    // Creating the thread can throw. The flag then stays false, the program runs on without a
    // watchdog, and a later call can try again.
    s_started.store(true);
  } catch (...) {
  }
}

extern "C" void freeze_heartbeat_set_paused(int paused) { s_wedge_classification_paused.store(paused ? 1 : 0, kR); }
extern "C" int freeze_heartbeat_paused(void) { return s_wedge_classification_paused.load(kR); }

// The argument is not used: the fatal reason reaches the heartbeat file through
// g_psx_fatal_reason. Only the first call writes a dump.
extern "C" void freeze_heartbeat_fatal_dump(const char*) {
  bool expected = false;
  if (!s_fatal_dumped.compare_exchange_strong(expected, true)) return;
  const Tick t = read_tick();
  // Replaces any earlier kind, so the dump is labelled fatal and chooses neither the single walk
  // nor the samples.
  s_last_wedge_kind.store(WEDGE_FATAL, kR);
  // Never a stack walk and no stdio here: this may run inside a signal handler.
  freeze_dump_write(dump_args(t), true);
}

// ---- Commands --------------------------------------------------------------------------------------------------
uint32_t g_capture_freeze_frame = 0;

// Answers with the current counters in one line of JSON. It runs on the main thread, which is why
// it reads them plainly and not through load.
void cmd_freeze_check(int32_t id, const char* line) {
  int32_t window = debug_json_int(line, "window", 256, nullptr);
  // Clamped to 1 to 65536, so -5 gives 1 and 100000 gives 65536. The value is only echoed in the
  // reply.
  window = window < 2 ? 1 : window > 65536 ? 65536 : window;
  uint64_t checks = 0, cooldown = 0, entries = 0, reentry = 0;
  uint32_t dispatch = 0;
  int in_exc = 0;
  psx_get_freeze_diag(&checks, &dispatch, &in_exc, &cooldown, &entries, &reentry);
  int32_t pend = 0, countdown = 0, card = 0;
  uint16_t stat = 0, ctrl = 0;
  sio_get_freeze_diag(&pend, &countdown, &stat, &ctrl, &card);
  const SioIrqRecord* ring = nullptr;
  uint32_t ring_index = 0;
  const uint32_t irq_total = sio_get_irq_ring(&ring, &ring_index);
  static char buf[8192];
  std::snprintf(
      buf, sizeof buf,
      "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
      "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
      "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
      "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
      "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
      "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
      "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,"
      "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
      "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
      "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":0,"
      "\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,"
      "\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":0,\"step_count\":0,\"run_to\":0,"
      "\"client_connected\":0,\"window\":%d,\"recent_func_min\":\"0x00000000\",\"recent_func_max\":\"0x00000000\","
      "\"recent_total\":0,\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\","
      "\"pczero_in_exc\":%u,\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
      "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[]}",
      id, g_debug_current_func_addr, g_debug_last_store_pc, (unsigned long long)checks, dispatch, in_exc,
      int(cooldown), (unsigned long long)entries, (unsigned long long)reentry, pend, countdown, stat, ctrl, card, i_stat,
      i_mask, g_async_rfe_resume_pc, g_dirty_safe_resume_pc, (unsigned long long)g_async_rfe_set_count,
      (unsigned long long)g_async_rfe_fire_count, (unsigned long long)g_sentinel_reach_dirty,
      (unsigned long long)g_sentinel_reach_traps, uint32_t(g_sentinel_reach_async),
      (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
      (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_guard_yields,
      (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken, g_slice_last_block,
      g_slice_last_first_pc, g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat, g_slice_last_imask,
      g_slice_last_sr, unsigned(g_slice_entry_deliverable), irq_total, sio_get_seq(), int(sio_get_mc_max_state()),
      int(sio_get_mc_abort_count()), int(sio_get_mc_read_done()), int(sio_get_tx_writes()),
      (unsigned long long)psx_get_cycle_count(), (unsigned long long)s_frame_count, window,
      (unsigned long long)g_pczero_count, g_pczero_addr, g_pczero_ra, unsigned(g_pczero_in_exc),
      uint32_t(g_pczero_async_rfe), uint32_t(g_pczero_dirty_safe), (unsigned long long)g_nestgate_depth,
      (unsigned long long)g_nestgate_rfepend, (unsigned long long)g_nestgate_escreason,
      (unsigned long long)g_nestgate_iec);
  debug_server_send_line(buf);
}

// Sets the capture frame if the request has one that is not negative. Otherwise it keeps the
// present value, so a request without a frame just asks for the state.
void cmd_capture_freeze(int32_t id, const char* line) {
  int found = 0;
  const int32_t frame = debug_json_int(line, "frame", -1, &found);
  if (found && frame >= 0) g_capture_freeze_frame = uint32_t(frame);
  const uint32_t cur = uint32_t(s_frame_count);
  // Subtracting one in unsigned arithmetic covers both cases in a single test. A frame of 0 wraps
  // to the largest value and is reported as not frozen, while frame 100 is reported as frozen from
  // current frame 100 on, since 99 < 100.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                        g_capture_freeze_frame, cur, g_capture_freeze_frame - 1u < cur ? 1 : 0);
}
