// Where emulation spends its time, seen from outside: a thread that looks about once a millisecond at which phase
// the main thread is in (interpreter, native overlay, static code, GPU) and which guest function runs, keeping
// per-second counts for the last 64 seconds and two hot-address tables; and the commands that report them with a
// few profiling records of other subsystems. Sampling only observes: it never stops or slows the main thread.
#include "debug/phase_sampler.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "debug/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "host/video_telemetry.h"
#include "overlay/overlay_api.h"
#include "platform/plat_thread.h"
#include "present/present_vulkan.h"
#include "psx_contract.h"
#include "psx_relaxed.h"

namespace {

constexpr int kBuckets = 64;
// Every counter has one writer, the sampler thread; the commands read them relaxed on the main thread.
int64_t s_phase_sec[kBuckets];
int32_t s_phase_total[kBuckets], s_phase_interp[kBuckets], s_phase_native[kBuckets], s_phase_static[kBuckets],
    s_phase_gpu[kBuckets], s_phase_exc[kBuckets];
uint64_t s_phase_samples_all, s_phase_interp_all, s_phot_native_total, s_phot_static_total;
// Zero statics: the 96 KiB of each table stay unmapped until the sampler counts something.
PhaseHotTable s_phot, s_phots;

std::atomic<bool> s_started{false};

// What the main thread keeps current, read as a stale view is acceptable (the Part allows a bucket being counted).
struct MainView {
  int phase;
  uint32_t fn, native;
  bool in_exception;
};
PSX_DIAG_PEEK MainView peek_main() {
  return {psx_exec_phase(), g_psx_last_fn_entry, overlay_loader_native_inprogress(), psx_get_in_exception() != 0};
}

int64_t monotonic_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec);
}

template <class T>
void bump(T& v) {
  PSX_RELAXED_ADD(v, 1);
}

void sample_once() {
  const int64_t s = monotonic_seconds();
  const int b = int(s & (kBuckets - 1));
  if (PSX_RELAXED_LOAD(s_phase_sec[b]) != s) {
    PSX_RELAXED_STORE(s_phase_sec[b], s);
    for (int32_t* c : {s_phase_total, s_phase_interp, s_phase_native, s_phase_static, s_phase_gpu, s_phase_exc})
      PSX_RELAXED_STORE(c[b], 0);
  }
  bump(s_phase_total[b]);
  bump(s_phase_samples_all);
  const MainView m = peek_main();
  switch (m.phase) {
    case 1:
      bump(s_phase_interp[b]);
      bump(s_phase_interp_all);
      break;
    case 2:
      bump(s_phase_native[b]);
      bump(s_phot_native_total);
      phot_add_to(s_phot.addr, s_phot.count, &s_phot.drops, m.native);
      break;
    case 3:
      bump(s_phase_static[b]);
      bump(s_phot_static_total);
      phot_add_to(s_phots.addr, s_phots.count, &s_phots.drops, m.fn);
      break;
    case 4:
      bump(s_phase_gpu[b]);
      break;
    default:
      break;  // counted in the total only ("other")
  }
  if (m.in_exception) bump(s_phase_exc[b]);
}

void phase_sampler_main(void*) {
  for (;;) {
    const timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
    sample_once();
  }
}

double share(uint64_t n, uint64_t of) { return of ? double(n) / double(of) : 0.0; }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void phot_add_to(uint32_t* addrs, uint64_t* counts, uint64_t* drops, uint32_t address) {
  if (address == 0) return;
  const uint32_t start = ((address / 4) * 2481u) & 0xFFFu;
  for (uint32_t k = 0; k < 16; ++k) {
    const uint32_t i = (start + k) & 0xFFFu;
    const uint32_t a = PSX_RELAXED_LOAD(addrs[i]);
    if (a == address) {
      PSX_RELAXED_ADD(counts[i], 1);
      return;
    }
    if (a == 0) {
      PSX_RELAXED_STORE(counts[i], 1);
      PSX_RELAXED_STORE(addrs[i], address);
      return;
    }
  }
  PSX_RELAXED_ADD(*drops, 1);
}

PhaseHotTable& phase_hot_table(bool static_set) { return static_set ? s_phots : s_phot; }

// One thread per process, however often the server starts: the counters it keeps are the process's.
extern "C" void phase_sampler_start(void) {
  if (s_started.exchange(true)) return;
  // The thread never ends and nobody joins it; its handle is kept so it stays reachable to the end.
  static PlatThread* s_thread = nullptr;
  s_thread = plat_thread_start("psx-phase", phase_sampler_main, nullptr, nullptr);
  if (!s_thread) s_started = false;
}

void cmd_phase_profile(int32_t id, const char* line) {
  const int32_t window = clamp(debug_json_int(line, "window", 10, nullptr), 1, 62);
  const int64_t now = monotonic_seconds();
  uint64_t samples = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
  for (int32_t k = 1; k <= window; ++k) {
    const int64_t sec = now - k;
    const int b = int(sec & (kBuckets - 1));
    if (PSX_RELAXED_LOAD(s_phase_sec[b]) != sec) continue;
    samples += uint32_t(PSX_RELAXED_LOAD(s_phase_total[b]));
    interp += uint32_t(PSX_RELAXED_LOAD(s_phase_interp[b]));
    native += uint32_t(PSX_RELAXED_LOAD(s_phase_native[b]));
    stat += uint32_t(PSX_RELAXED_LOAD(s_phase_static[b]));
    gpu += uint32_t(PSX_RELAXED_LOAD(s_phase_gpu[b]));
    exc += uint32_t(PSX_RELAXED_LOAD(s_phase_exc[b]));
  }
  // A bucket read while it is counted can hold phases the total does not yet: never report negative "other".
  const uint64_t named = interp + gpu + stat + native;
  const uint64_t other = samples > named ? samples - named : 0;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
      "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,\"gpu_samples\":%u,"
      "\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,"
      "\"samples_total\":%llu,\"interp_total\":%llu}",
      id, window, unsigned(samples), unsigned(interp), share(interp, samples), unsigned(native),
      share(native, samples), unsigned(stat), share(stat, samples), unsigned(gpu), share(gpu, samples),
      unsigned(other), share(other, samples), unsigned(exc), share(exc, samples),
      (unsigned long long)PSX_RELAXED_LOAD(s_phase_samples_all), (unsigned long long)PSX_RELAXED_LOAD(s_phase_interp_all));
}

void cmd_phase_hot(int32_t id, const char* line) {
  const int32_t top = clamp(debug_json_int(line, "top", 20, nullptr), 1, 64);
  char set[16] = "";
  const bool stat = json_get_str(line, "set", set, sizeof set) && set[0] == 's';
  const PhaseHotTable& t = phase_hot_table(stat);
  const uint64_t total = PSX_RELAXED_LOAD(stat ? s_phot_static_total : s_phot_native_total);
  // The top entries by count, descending; an equal count never overtakes an earlier slot.
  uint32_t best_addr[64];
  uint64_t best_cnt[64];
  int n = 0;
  for (int i = 0; i < kPhaseHotSlots; ++i) {
    const uint32_t a = PSX_RELAXED_LOAD(t.addr[i]);
    if (!a) continue;
    const uint64_t c = PSX_RELAXED_LOAD(t.count[i]);
    int at;
    if (n < top) {
      at = n++;
    } else if (c > best_cnt[n - 1]) {
      at = n - 1;
    } else {
      continue;
    }
    while (at > 0 && c > best_cnt[at - 1]) {
      best_addr[at] = best_addr[at - 1];
      best_cnt[at] = best_cnt[at - 1];
      --at;
    }
    best_addr[at] = a;
    best_cnt[at] = c;
  }
  DebugText out(4096);
  out.add("{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[", id,
          stat ? "static" : "native", (unsigned long long)total, (unsigned long long)PSX_RELAXED_LOAD(t.drops));
  for (int k = 0; k < n && out.len < 4000; ++k)
    out.add("%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", k ? "," : "", best_addr[k],
            (unsigned long long)best_cnt[k], share(best_cnt[k], total));
  out.add("]}");
  debug_server_send_line(out.buf);
}

void cmd_starv_ring(int32_t id, const char* line) {
  const int32_t count = clamp(debug_json_int(line, "count", 128, nullptr), 1, 2048);
  int kind_found = 0;
  const int32_t kind = debug_json_int(line, "kind", -1, &kind_found);
  const bool by_kind = kind_found && kind >= 0;
  // The ring's own record: what its getter fills (nothing, in this system, where the ring stays empty).
  struct Entry {
    uint64_t seq, cyc, us;
    uint32_t func, store_pc;
    uint8_t kind, in_exc;
    uint8_t spare[46];
  };
  const uint64_t total = starvation_ring_total();
  Entry* sel = static_cast<Entry*>(std::calloc(size_t(count), sizeof(Entry)));
  if (!sel) {
    debug_server_send_error(id, "oom");
    return;
  }
  int returned = 0;
  for (uint64_t k = 0; k < total && returned < count; ++k) {
    Entry e{};
    if (!starvation_ring_get(total - 1 - k, &e)) continue;
    if (by_kind && e.kind != uint8_t(kind & 255)) continue;
    sel[returned++] = e;
  }
  DebugText out(size_t(returned + 2) * 160);
  if (!out.ok()) {
    std::free(sel);
    debug_server_send_error(id, "oom");
    return;
  }
  out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[", id, (unsigned long long)total,
          returned);
  for (int k = returned - 1, w = 0; k >= 0 && out.len + 192 < out.cap; --k, ++w) {
    const Entry& e = sel[k];
    out.add("%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\","
            "\"in_exc\":%u}",
            w ? "," : "", (unsigned long long)e.seq, unsigned(e.kind), (unsigned long long)e.cyc,
            (unsigned long long)e.us, e.func, e.store_pc, unsigned(e.in_exc));
  }
  out.add("]}");
  std::free(sel);
  debug_server_send_line(out.buf);
}

void cmd_stack_profile(int32_t id, const char*) {
  static char buf[24576];
  buf[0] = 0;
  const int n = stack_profile_json(buf, sizeof buf);
  // A profile that wrote nothing is still an object to the client.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, n > 0 && buf[0] ? buf : "{}");
}

void cmd_ce_profile(int32_t id, const char*) {
  char buf[512];
  buf[0] = 0;
  ce_profile_json(buf, sizeof buf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, buf[0] ? buf : "{}");
}

void cmd_vk_perf(int32_t id, const char* line) {
  static char buf[49152];
  buf[0] = 0;
  // "count" (default 60) selects how many records a Vulkan presenter would list; none exists here, so it has no
  // effect on the "[]" the presenter side writes.
  (void)line;
  vk_perf_json(buf, int(sizeof buf));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"vk_perf\":%s}", id, buf[0] ? buf : "[]");
}
