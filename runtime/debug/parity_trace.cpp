// The parity trace (guest dispatches and thread yields with the watched thread's state and up to six watched words
// with their last writers) and the device trace (every interrupt request and vblank), with their four commands.
// Filled by the dispatcher, the syscall handler, the RAM store path and the interrupt controller; main (guest)
// thread only, so neither ring has a lock. Both rings are zero statics: untouched pages never become resident.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/code_tracking.h"
#include "core/machine_hooks.h"  // g_parity_trace_armed, the machine's word of the trace's switch
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "debug/debug_traces.h"
#include "psx_contract.h"

namespace {

// Logs guest events into rings addressed by running sequence numbers and prints them as JSON.
// parity_trace_record snapshots the current thread and the watched words, parity_trace_note_write
// remembers who last stored to each watched word so that later events can carry it, and
// parity_trace_note_read logs loads of those words in a second ring. These three work only while
// s_armed is set and s_frozen is clear; reaching the trigger target sets s_frozen, which stays
// until parity_trace_reset. The device trace has its own switch, counter and ring. Ring sizes must
// stay powers of two, because slots are picked with a mask.
constexpr uint64_t kParityRing = 131072, kDeviceRing = 1048576;
// 12 MiB of reply text; the dump loops stop early when it is nearly full.
constexpr size_t kTextBytes = 12u << 20;

int32_t s_armed, s_frozen;
uint64_t s_seq, s_rseq;
ParityEvent s_ring[kParityRing], s_rring[kParityRing];
uint32_t s_watched_tcb, s_trigger;
int32_t s_epc_off = 136, s_state_off = 0;
int32_t s_watch_count;
uint32_t s_watch[6];
// Last writer of each watched word, by the same index as s_watch: program counter, frame, thread
// and, below, cycle.
uint32_t s_wpc[6], s_wframe[6], s_wtcb[6];
uint64_t s_wcycle[6];
uint32_t s_last_current_tcb;

int32_t s_dev_armed;
uint64_t s_dev_seq;
DeviceEvent s_dev_ring[kDeviceRing];

uint32_t parity_host_frame() { return uint32_t(s_frame_count); }
uint64_t parity_host_cycle() { return psx_get_cycle_count(); }

// The store path's inline test: the write watch costs a call only while it can record.
void sync_store_watch() {
  if (s_armed && !s_frozen)
    g_store_watch_armed |= PSX_STORE_WATCH_PARITY;
  else
    g_store_watch_armed &= uint8_t(~PSX_STORE_WATCH_PARITY);
  // Tests the whole mask, not just the parity bit: other watches may still need the slow path
  // after this one is switched off.
  psx_store_slow_mark(PSX_STORE_SLOW_WATCH, g_store_watch_armed != 0);
}

void clear_writers() {
  std::memset(s_wpc, 0, sizeof s_wpc);
  std::memset(s_wcycle, 0, sizeof s_wcycle);
  std::memset(s_wframe, 0, sizeof s_wframe);
  std::memset(s_wtcb, 0, sizeof s_wtcb);
}

void copy_writers(ParityEvent& e) {
  std::memcpy(e.wwpc, s_wpc, sizeof s_wpc);
  std::memcpy(e.wwcy, s_wcycle, sizeof s_wcycle);
  std::memcpy(e.wwf, s_wframe, sizeof s_wframe);
  std::memcpy(e.wwt, s_wtcb, sizeof s_wtcb);
}

// Copies the newest records, oldest of them first, and returns how many. With a total of 131075
// and a count of 4, it reads slots 131071, 0, 1 and 2.
uint32_t newest(const ParityEvent* ring, uint64_t total, ParityEvent* out, uint32_t count) {
  const uint64_t n = std::min<uint64_t>({uint64_t(count), total, kParityRing});
  for (uint64_t k = 0; k < n; ++k) out[k] = ring[(total - n + k) & (kParityRing - 1)];
  return uint32_t(n);
}

}  // namespace

extern "C" {

const char* parity_kind_str(uint32_t kind) {
  // The index is the recorded kind; 6 is set by parity_trace_record itself when the trigger is
  // hit.
  static const char* const names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
  return kind < 7 ? names[kind] : "?";
}

const char* device_source_str(uint32_t source) {
  static const char* const names[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                      "timer2", "sio0", "sio1",  "spu", "pio"};
  return source < 11 ? names[source] : "?";
}

// Sets what to follow; a tcb of 0 means every thread and a trigger of 0 means none. The arming
// state and the main event ring are left alone.
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off, const uint32_t* watch,
                         int count) {
  s_watched_tcb = tcb;
  s_trigger = trigger;
  s_epc_off = int32_t(epc_off);
  s_state_off = int32_t(state_off);
  s_watch_count = count < 0 ? 0 : count > 6 ? 6 : count;
  clear_writers();
  // Unused entries become 0, which the recorders treat as "no watch"; a null watch list therefore
  // watches nothing, whatever the count.
  for (int i = 0; i < 6; ++i) s_watch[i] = watch && i < count ? watch[i] : 0;
  // Logged reads refer to watch entries by index, so they would be misread against the new list.
  s_rseq = 0;
}

// Leaves s_frozen as it is: after a trigger, arming alone records nothing until
// parity_trace_reset.
void parity_trace_arm(int on) {
  s_armed = on ? 1 : 0;
  g_parity_trace_armed = s_armed;
  g_psx_title_path_gen++;
  sync_store_watch();
}

// Clears the records, the writers and the freeze but keeps the configuration and the arming, so an
// armed trace starts recording again at once.
void parity_trace_reset(void) {
  s_seq = 0;
  s_rseq = 0;
  s_frozen = 0;
  s_last_current_tcb = 0;
  clear_writers();
  debug_ring_release(s_ring, sizeof s_ring);
  debug_ring_release(s_rring, sizeof s_rring);
  sync_store_watch();
}

int parity_trace_is_armed(void) { return s_armed; }
int parity_trace_is_frozen(void) { return s_frozen; }
uint64_t parity_trace_total(void) { return s_seq; }
uint64_t parity_trace_reads_total(void) { return s_rseq; }

void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         uint32_t (*read_word)(CPUState*, uint32_t), CPUState* ctx) {
  if (!read_word || !s_armed || s_frozen) return;
  // Two steps: the word at guest address 0x108 is a pointer, and the word it points to is the
  // current thread's address. A null pointer gives thread 0.
  const uint32_t cur_ptr = read_word(ctx, 0x108);
  const uint32_t cur = cur_ptr ? read_word(ctx, cur_ptr) : 0;
  // Updated before the thread filter, so stores by threads that aren't being followed are still
  // credited to the right one.
  s_last_current_tcb = cur;
  if (s_watched_tcb && s_watched_tcb != cur) return;
  const uint64_t s = s_seq;
  ParityEvent& e = s_ring[s & (kParityRing - 1)];
  e.seq = s;
  e.frame = parity_host_frame();
  e.kind = uint32_t(kind);
  e.cycle = parity_host_cycle();
  e.cur_tcb = cur;
  e.pc = pc;
  e.ra = ra;
  e.sp = sp;
  e.target = target;
  // The offsets are added as unsigned words, so a configured 0xFFFFFFFC wraps and reads the word 4
  // bytes before the block.
  e.epc = s_watched_tcb ? read_word(ctx, s_watched_tcb + uint32_t(s_epc_off)) : 0;
  e.state = s_watched_tcb ? read_word(ctx, s_watched_tcb + uint32_t(s_state_off)) : 0;
  for (int i = 0; i < 6; ++i) e.w[i] = i < s_watch_count && s_watch[i] ? read_word(ctx, s_watch[i]) : 0;
  copy_writers(e);
  s_seq = s + 1;
  // Checked after the event is stored, so the triggering event is the last one in the ring; its
  // original kind is replaced. With a watched thread set, other threads have already returned
  // above and can't trigger.
  if (s_trigger && target == s_trigger) {
    e.kind = 6;
    s_frozen = 1;
    sync_store_watch();
  }
}

// Store path (only while the watch bit is set): a handful of compares per store.
void parity_trace_note_write(uint32_t addr, uint32_t size, uint32_t pc) {
  if (!s_armed || s_frozen) return;
  // Dropping the top three bits makes mirrored addresses match: 0x80001000 and 0xA0001000 both
  // compare as 0x1000. A size of 0 counts as one byte.
  const uint32_t a = addr & 0x1FFFFFFFu, n = size ? size : 1;
  for (int i = 0; i < s_watch_count; ++i) {
    if (!s_watch[i]) continue;
    const uint32_t w = s_watch[i] & 0x1FFFFFFFu;
    // Overlap of the store with the four-byte word. For a word at 0x1000, a byte store at 0x1003
    // matches and one at 0x1004 doesn't. The loop goes on, since one store may touch several
    // watched words.
    if (a < w + 4 && w < a + n) {
      s_wpc[i] = pc;
      s_wcycle[i] = parity_host_cycle();
      s_wframe[i] = parity_host_frame();
      // This is the thread seen by the latest parity_trace_record call; it isn't read from the
      // guest again here.
      s_wtcb[i] = s_last_current_tcb;
    }
  }
}

// Logs a load as four bytes wide and stops at the first watched word it overlaps, so one load
// makes at most one record.
void parity_trace_note_read(uint32_t addr, uint32_t value, uint32_t pc) {
  if (!s_armed || s_frozen) return;
  const uint32_t a = addr & 0x1FFFFFFFu;
  for (int i = 0; i < s_watch_count; ++i) {
    const uint32_t w = s_watch[i] & 0x1FFFFFFFu;
    if (!s_watch[i] || !(a < w + 4 && w < a + 4)) continue;
    ParityEvent& e = s_rring[s_rseq & (kParityRing - 1)];
    // The slot may hold an older read, and just one index of each array is filled below; the rest
    // must be zero.
    std::memset(&e, 0, sizeof e);
    e.seq = s_rseq;
    e.frame = parity_host_frame();
    e.cycle = parity_host_cycle();
    e.pc = pc;
    e.target = addr;
    e.w[i] = value;
    e.wwpc[i] = s_wpc[i];
    e.wwcy[i] = s_wcycle[i];
    e.wwf[i] = s_wframe[i];
    e.wwt[i] = s_wtcb[i];
    ++s_rseq;
    return;
  }
}

uint32_t parity_trace_get(ParityEvent* out, uint32_t count) { return out ? newest(s_ring, s_seq, out, count) : 0; }
uint32_t parity_trace_reads_get(ParityEvent* out, uint32_t count) {
  return out ? newest(s_rring, s_rseq, out, count) : 0;
}

void device_trace_arm(int on) { s_dev_armed = on ? 1 : 0; }
void device_trace_reset(void) {
  s_dev_seq = 0;
  debug_ring_release(s_dev_ring, sizeof s_dev_ring);
}
int device_trace_is_armed(void) { return s_dev_armed; }
uint64_t device_trace_total(void) { return s_dev_seq; }

// Costs a single test while disarmed. When the ring is full, the oldest event is overwritten and
// s_dev_seq keeps counting.
void device_trace_note(int source, int detail) {
  if (!s_dev_armed) return;
  DeviceEvent& e = s_dev_ring[s_dev_seq & (kDeviceRing - 1)];
  e.seq = s_dev_seq;
  e.cycle = psx_get_cycle_count();
  e.frame = uint32_t(s_frame_count);
  e.source = uint32_t(source);
  e.detail = uint32_t(detail);
  ++s_dev_seq;
}

uint32_t device_trace_get(DeviceEvent* out, uint32_t count) {
  if (!out) return 0;
  const uint64_t n = std::min<uint64_t>({uint64_t(count), s_dev_seq, kDeviceRing});
  for (uint64_t k = 0; k < n; ++k) out[k] = s_dev_ring[(s_dev_seq - n + k) & (kDeviceRing - 1)];
  return uint32_t(n);
}

}  // extern "C"

// ---- Commands --------------------------------------------------------------------------------------------------
namespace {

// Equal for collapsing purposes: both plain dispatches with the same epc, state and watched words.
// Differences in pc, cycle or writers are ignored.
bool same_state(const ParityEvent& a, const ParityEvent& b) {
  return a.kind == 0 && b.kind == 0 && a.epc == b.epc && a.state == b.state && std::memcmp(a.w, b.w, sizeof a.w) == 0;
}

// A control command's "reset" and "arm" keys: reset first, then arm only on 0 or 1.
int ctl_arm_key(const char* line) {
  // found tells a missing key from an explicit 0; without it, a command that only resets would
  // also disarm.
  int found = 0;
  const int32_t arm = debug_json_int(line, "arm", 0, &found);
  return found && (arm == 0 || arm == 1) ? arm : -1;
}

}  // namespace

void cmd_parity_dump(int32_t id, const char* line) {
  int32_t count = debug_json_int(line, "count", int32_t(kParityRing), nullptr);
  count = count < 1 ? 1 : count > int32_t(kParityRing) ? int32_t(kParityRing) : count;
  const bool transitions = debug_json_int(line, "transitions", 0, nullptr) != 0;
  // Works on a heap copy, as the records may be far too many for the stack.
  ParityEvent* ev = static_cast<ParityEvent*>(std::malloc(sizeof(ParityEvent) * size_t(count)));
  DebugText t(kTextBytes);
  if (!ev || !t.ok()) {
    std::free(ev);
    debug_server_send_error(id, "oom");
    return;
  }
  const uint32_t n = parity_trace_get(ev, uint32_t(count));
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
        (unsigned long long)s_seq, s_armed, s_frozen, n);
  uint32_t emitted = 0;
  // Stops while 2048 bytes remain, to leave room for one more long entry and the closing text.
  // "emitted" can therefore be lower than "count".
  for (uint32_t i = 0; i < n && t.len <= kTextBytes - 2048; ++i) {
    uint32_t reps = 1;
    if (transitions)
      while (i + 1 < n && same_state(ev[i], ev[i + 1])) ++i, ++reps;
    // After collapsing, this is the last event of the run: equal dispatches 10, 11 and 12 print
    // once as seq 12 with reps 3.
    const ParityEvent& e = ev[i];
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\",\"pc\":\"0x%08X\","
          "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\",\"target\":\"0x%08X\","
          "\"w\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
          "\"wwpc\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
          "\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],"
          "\"wwt\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
          emitted ? "," : "", (unsigned long long)e.seq, e.frame, (unsigned long long)e.cycle, reps,
          parity_kind_str(e.kind), e.cur_tcb, e.pc, e.ra, e.sp, e.epc, e.state, e.target, e.w[0], e.w[1], e.w[2],
          e.w[3], e.w[4], e.w[5], e.wwpc[0], e.wwpc[1], e.wwpc[2], e.wwpc[3], e.wwpc[4], e.wwpc[5],
          (unsigned long long)e.wwcy[0], (unsigned long long)e.wwcy[1], (unsigned long long)e.wwcy[2],
          (unsigned long long)e.wwcy[3], (unsigned long long)e.wwcy[4], (unsigned long long)e.wwcy[5], e.wwf[0],
          e.wwf[1], e.wwf[2], e.wwf[3], e.wwf[4], e.wwf[5], e.wwt[0], e.wwt[1], e.wwt[2], e.wwt[3], e.wwt[4],
          e.wwt[5]);
    ++emitted;
  }
  t.add("],\"emitted\":%u}\n", emitted);
  std::free(ev);
  debug_server_send_line(t.buf);
}

void cmd_parity_ctl(int32_t id, const char* line) {
  if (debug_json_int(line, "reset", 0, nullptr)) parity_trace_reset();
  const int arm = ctl_arm_key(line);
  if (arm >= 0) parity_trace_arm(arm);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id, s_armed, s_frozen,
                        (unsigned long long)s_seq);
}

void cmd_devtrace_dump(int32_t id, const char* line) {
  int32_t count = debug_json_int(line, "count", 65536, nullptr);
  count = count < 1 ? 1 : count > int32_t(kDeviceRing) ? int32_t(kDeviceRing) : count;
  char text[64];
  // The bounds come as strings so that they can carry 64 bits and a 0x prefix; left out, they span
  // the whole range.
  const uint64_t lo = json_get_str(line, "cyc_lo", text, sizeof text) ? std::strtoull(text, nullptr, 0) : 0;
  const uint64_t hi = json_get_str(line, "cyc_hi", text, sizeof text) ? std::strtoull(text, nullptr, 0) : ~0ull;
  const int32_t src = debug_json_int(line, "src", -1, nullptr);
  DeviceEvent* ev = static_cast<DeviceEvent*>(std::malloc(sizeof(DeviceEvent) * size_t(count)));
  DebugText t(kTextBytes);
  if (!ev || !t.ok()) {
    std::free(ev);
    debug_server_send_error(id, "oom");
    return;
  }
  // The filters below run on these newest records, so "count" limits how far back the search goes,
  // not how many matches are printed.
  const uint32_t n = device_trace_get(ev, uint32_t(count));
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
        (unsigned long long)s_dev_seq, s_dev_armed, n);
  uint32_t emitted = 0;
  for (uint32_t i = 0; i < n && t.len < kTextBytes - 255; ++i) {
    const DeviceEvent& e = ev[i];
    // The cycle window includes cyc_lo and excludes cyc_hi, so adjoining windows don't repeat an
    // event. A negative "src" accepts every source.
    if (e.cycle < lo || e.cycle >= hi || (src >= 0 && e.source != uint32_t(src))) continue;
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}", emitted ? "," : "",
          (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame, e.source, device_source_str(e.source),
          e.detail);
    ++emitted;
  }
  t.add("],\"emitted\":%u}\n", emitted);
  std::free(ev);
  debug_server_send_line(t.buf);
}

void cmd_devtrace_ctl(int32_t id, const char* line) {
  // Reset comes first, so one command can empty the ring and start a new recording.
  if (debug_json_int(line, "reset", 0, nullptr)) device_trace_reset();
  const int arm = ctl_arm_key(line);
  if (arm >= 0) device_trace_arm(arm);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id, s_dev_armed,
                        (unsigned long long)s_dev_seq);
}
