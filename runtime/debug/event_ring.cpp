// The event ring: an always-on flight recorder of interrupts, DMA and device scheduling, appended by the devices
// of the guest machine core, the GPU front end, SIO and the CD-ROM controller, and its three debug commands.
// Guest (main) thread only: recorders and commands share it, so the ring has no lock and no atomics.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "overlay/overlay_api.h"
#include "psx_contract.h"

namespace {

struct EventRecord {
  uint64_t seq, cycle;
  uint32_t pc, func, ovl, istat, imask, aux;
  uint16_t kind;
  uint8_t mode, detail;
};
constexpr uint64_t kEventRingSize = 65536;

// Zero at program start (never cleared there): a record only ever touches its own slot.
EventRecord s_ring[kEventRingSize];
uint64_t s_seq = 0;

const char* kind_name(uint16_t k) {
  static const char* const names[] = {"NONE",      "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                      "DMA_DONE",  "MODE",        "DMA_SCHED", "ENQ",        "DEQ"};
  return k <= 10 ? names[k] : "NONE";
}
const char* mode_name(uint8_t m) {
  static const char* const names[] = {"UNKNOWN", "STATIC", "NATIVE_OVERLAY", "INTERP"};
  return m <= 3 ? names[m] : "UNKNOWN";
}

int format_record(const EventRecord& r, char* out, size_t cap) {
  return std::snprintf(out, cap,
                       "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                       "\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}",
                       (unsigned long long)r.seq, (unsigned long long)r.cycle, kind_name(r.kind), mode_name(r.mode), r.pc,
                       r.func, r.ovl, r.istat, r.imask, unsigned(r.detail), r.aux);
}

int dump_to(std::FILE* f) {
  const DebugRingWindow w = debug_ring_window(s_seq, kEventRingSize);
  std::fputs("[", f);
  char scratch[512];
  for (uint64_t s = w.oldest; s < w.total; ++s) {
    format_record(s_ring[s % kEventRingSize], scratch, sizeof scratch);
    if (s != w.oldest) std::fputs(",\n", f);
    std::fputs(scratch, f);
  }
  std::fputs("]\n", f);
  return int(w.total - w.oldest);
}

}  // namespace

// Gives a large zero ring back to the system: whole pages are dropped (they read as zero again and stop counting
// towards the resident size), the partial pages at the edges are zeroed.
void debug_ring_release(void* base, size_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t lo = uintptr_t(base), hi = lo + bytes;
  const uintptr_t a = (lo + page - 1) & ~(page - 1), b = hi & ~(page - 1);
  if (b <= a || madvise(reinterpret_cast<void*>(a), b - a, MADV_DONTNEED) != 0) {
    std::memset(base, 0, bytes);
    return;
  }
  std::memset(base, 0, a - lo);
  std::memset(reinterpret_cast<void*>(b), 0, hi - b);
}

// Hot path: a handful of stores, no allocation, no formatting, no switch.
extern "C" void event_ring_record_aux(int kind, int detail, int aux) {
  const uint64_t s = s_seq;
  s_seq = s + 1;
  EventRecord& r = s_ring[s % kEventRingSize];
  r.seq = s;
  r.cycle = psx_get_cycle_count();
  r.pc = g_debug_last_store_pc;
  r.func = g_debug_current_func_addr;
  r.ovl = overlay_loader_get_inprogress();
  r.istat = i_stat;
  r.imask = i_mask;
  r.aux = uint32_t(aux);
  r.kind = uint16_t(kind);
  r.mode = overlay_loader_get_inprogress() ? 2 : dirty_ram_interp_is_active() ? 3 : 1;
  r.detail = uint8_t(detail);
}

extern "C" void event_ring_record(int kind, int detail) { event_ring_record_aux(kind, detail, 0); }

extern "C" void event_ring_clear(void) {
  s_seq = 0;
  debug_ring_release(s_ring, sizeof s_ring);
}

extern "C" uint64_t event_ring_total(void) { return s_seq; }

extern "C" int event_ring_dump_file(const char* path) {
  std::FILE* f = std::fopen(path ? path : "event_ring.json", "w");
  if (!f) return -1;
  const int n = dump_to(f);
  std::fclose(f);
  return n;
}

extern "C" int event_ring_dump_json(char* buf, int size, int n) {
  if (!buf || size <= 0) return 0;
  DebugText t(0);
  std::free(t.buf);  // write straight into the caller's buffer
  t.buf = buf;
  t.cap = size_t(size);
  t.len = 0;
  buf[0] = 0;
  const DebugRingWindow w = debug_ring_window(s_seq, kEventRingSize);
  t.add("{\"total\":%llu,\"events\":[", (unsigned long long)w.total);
  const uint64_t want = n <= 0 ? 256 : uint64_t(n);
  const uint64_t first = debug_ring_newest_first(w, want);
  const size_t stop = size > 600 ? size_t(size) - 600 : 0;
  char scratch[512];
  debug_ring_list(t, first, w.total, false, stop, UINT64_MAX, [&](uint64_t s, const char* sep) {
    const EventRecord& r = s_ring[s % kEventRingSize];
    if (r.seq != s) return false;
    format_record(r, scratch, sizeof scratch);
    t.add("%s%s", sep, scratch);
    return true;
  });
  t.add("]}");
  const int len = int(t.len);
  t.buf = nullptr;  // the caller's
  return len;
}

void cmd_event_ring_dump(int32_t id, const char* line) {
  char path[256];
  if (!json_get_str(line, "path", path, sizeof path)) std::strcpy(path, "event_ring.json");
  const char* err = nullptr;
  const int fd = debug_open_output(path, "event_ring file open failed", &err);
  std::FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    debug_server_send_error(id, err ? err : "event_ring file open failed");
    return;
  }
  const int n = dump_to(f);
  std::fclose(f);
  char esc[1024];
  debug_json_escape(path, esc, sizeof esc);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, esc, n);
}

void cmd_event_ring_tail(int32_t id, const char* line) {
  int32_t n = debug_json_int(line, "n", 64, nullptr);
  n = n < 2 ? 1 : n > 4000 ? 4000 : n;
  const size_t size = size_t(n) * 256 + 512;
  char* buf = static_cast<char*>(std::malloc(size));
  if (!buf) {
    debug_server_send_error(id, "alloc failed");
    return;
  }
  const int head = std::snprintf(buf, size, "{\"id\":%d,\"ok\":true,\"ring\":", id);
  const int body = event_ring_dump_json(buf + head, int(size) - head - 2, n);
  std::memcpy(buf + head + body, "}", 2);
  debug_server_send_line(buf);
  std::free(buf);
}

void cmd_event_ring_clear(int32_t id, const char*) {
  event_ring_clear();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}
