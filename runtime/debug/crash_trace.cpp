// The run report psx_last_run_report.json: the last guest CPU state, the interpreter's and the overlay loader's
// state, memory peeks, a scan of the host stack for return addresses and the tails of the diagnostic rings.
// Runs on whichever thread ends the process (main thread, a crash signal on the faulting thread, the sigwait
// thread); every buffer is static, every piece is a bounded print, memory the scans meet is probed, and the file
// is written with open/write.
//
// Sections: text assembly - members before the stack walk - the stack walk - members after it - the dump.
#include "debug/crash_trace.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "debug/debug_hooks.h"
#include "gl/gl_fill.h"
#include "host/host_values.h"
#include "host/video_telemetry.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_api.h"
#include "overlay/overlay_controls.h"
#include "platform/plat_crash.h"
#include "platform/plat_thread.h"
#include "present/fg_settings.h"
#include "psx_contract.h"

#ifndef TOVRIK_VERSION_STRING
#define TOVRIK_VERSION_STRING "0.0.0"
#endif

// Records of the dispatcher that nothing fills in this system; the report prints them empty.
extern "C" {
uint32_t g_psx_recursion_func = 0;
uint32_t g_psx_recent_fn[64] = {};
uint32_t g_psx_recent_fn_i = 0;
}

namespace {

constexpr size_t kBufBytes = 8388608;
constexpr const char* kReportPath = "psx_last_run_report.json";

char s_buf[kBufBytes];
size_t s_pos = 0;
char s_re954[8 * 1024];
char s_sp[24 * 1024];
char s_xp[1024 * 1024];
char s_ce[48 * 1024];
char s_fg[4096 + 2];
char s_fill[4096 + 2];
const char hexd[] = "0123456789abcdef";

// ---- Text assembly -------------------------------------------------------------------------------------------------
// A formatted piece counts only when it fits whole; one that does not leaves the position where it was.
__attribute__((format(printf, 1, 2))) void append_fmt(const char* fmt, ...) {
  if (s_pos >= kBufBytes - 1) return;
  const size_t room = kBufBytes - s_pos;
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(s_buf + s_pos, room, fmt, ap);
  va_end(ap);
  if (n >= 0 && size_t(n) < room)
    s_pos += size_t(n);
  else
    s_buf[s_pos] = 0;
}

void append_text(const char* text, size_t n) {
  if (s_pos + n > kBufBytes - 1) return;
  std::memcpy(s_buf + s_pos, text, n);
  s_pos += n;
  s_buf[s_pos] = 0;
}
void append_text(const char* text) { append_text(text, std::strlen(text)); }

void append_hex(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n && s_pos + 2 < kBufBytes; ++i) {
    s_buf[s_pos++] = hexd[bytes[i] >> 4];
    s_buf[s_pos++] = hexd[bytes[i] & 15];
  }
  s_buf[s_pos < kBufBytes ? s_pos : kBufBytes - 1] = 0;
}

// Double quotes and backslashes get a backslash; bytes below `low` are dropped, or become a blank when `blank`.
void escape(const char* in, char* out, size_t cap, uint8_t low, bool blank) {
  size_t o = 0;
  for (const char* p = in ? in : ""; *p && o + 1 < cap; ++p) {
    const uint8_t c = uint8_t(*p);
    if (c == '"' || c == '\\') {
      if (o + 2 >= cap) break;
      out[o++] = '\\';
      out[o++] = char(c);
    } else if (c < low) {
      if (blank) out[o++] = ' ';
    } else {
      out[o++] = char(c);
    }
  }
  out[o] = 0;
}

// UTC without the C library's time-zone state (the report may be written from a signal handler).
void utc_timestamp(char* out, size_t cap) {
  const time_t now = std::time(nullptr);
  if (now == time_t(-1)) {
    out[0] = 0;
    return;
  }
  int64_t secs = int64_t(now), days = secs / 86400, rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  std::snprintf(out, cap, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", (long long)y, (long long)m, (long long)d,
                (long long)(rem / 3600), (long long)(rem / 60 % 60), (long long)(rem % 60));
}

// ---- Guest memory peeks ----------------------------------------------------------------------------------------
// Bytes of guest memory at a guest address: the scratchpad (clipped to its end) or main RAM (mirrors folded,
// clipped to the live size); nothing elsewhere. Returns the count copied.
size_t guest_bytes(uint32_t addr, uint8_t* out, size_t len) {
  const uint32_t phys = addr & 0x1FFFFFFFu;
  if (phys >= 0x1F800000u && phys < 0x1F800400u) {
    const uint8_t* sp = memory_get_scratchpad_ptr();
    if (!sp) return 0;
    const size_t n = len < 0x1F800400u - phys ? len : 0x1F800400u - phys;
    std::memcpy(out, sp + (phys - 0x1F800000u), n);
    return n;
  }
  if (phys < 0x800000u) {
    if (!g_psx_ram || !g_psx_ram_size) return 0;
    const uint32_t off = phys & g_psx_ram_mask;
    if (off >= g_psx_ram_size) return 0;
    const size_t n = len < g_psx_ram_size - off ? len : g_psx_ram_size - off;
    std::memcpy(out, g_psx_ram + off, n);
    return n;
  }
  return 0;
}

void append_ram_peek(const char* name, uint32_t addr, size_t len, bool comma) {
  uint8_t bytes[64];
  const size_t n = guest_bytes(addr, bytes, len < sizeof bytes ? len : sizeof bytes);
  append_fmt("%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", comma ? "," : "", name, addr, int(n));
  append_hex(bytes, n);
  append_text("\"}");
}

// The target of the J or JAL that the return address follows, when it is one.
bool jal_target(uint32_t ra, uint32_t* target) {
  if (ra < 8) return false;
  const uint32_t at = (ra & ~3u) - 8;
  uint8_t w[4];
  if (guest_bytes(at, w, 4) != 4) return false;
  const uint32_t word = uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
  const uint32_t op = word >> 26;
  if (op != 2 && op != 3) return false;
  *target = (at & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
  return true;
}

// ---- Members before the stack walk -----------------------------------------------------------------------------
void append_seh(const PlatFaultRecord& f) {
  const char* acc = (f.signo == SIGSEGV || f.signo == SIGBUS) && f.access != '?' ? (f.access == 'r'   ? "read"
                                                                                    : f.access == 'w' ? "write"
                                                                                                      : "execute")
                                                                                 : "?";
  uintptr_t base = 0;
  const char* path = nullptr;
  const bool have_module = plat_maps_find_exec(f.rip, &base, &path);
  char module[522];
  escape(have_module ? path : "?", module, sizeof module, 0x20, false);
  append_fmt(
      "  \"seh\": {\n    \"code\": \"0x%08lX\",\n    \"address\": \"%016llX\",\n    \"access\": \"%s\",\n"
      "    \"fault_addr\": \"0x%016llX\",\n    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n"
      "    \"stack_base\": \"0x%llX\",\n    \"stack_limit\": \"0x%llX\",\n    \"thread_id\": %lu,\n",
      (unsigned long)f.signo, (unsigned long long)f.rip, acc, (unsigned long long)(f.has_fault_addr ? f.fault_addr : 0),
      (unsigned long long)f.rip, (unsigned long long)f.rsp, (unsigned long long)f.stack_base,
      (unsigned long long)f.stack_limit, f.thread_id);
  append_fmt(
      "    \"registers\": {\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\",\"rdx\":\"0x%llX\",\"r8\":\"0x%llX\","
      "\"r9\":\"0x%llX\"},\n",
      (unsigned long long)f.rax, (unsigned long long)f.rcx, (unsigned long long)f.rdx, (unsigned long long)f.r8,
      (unsigned long long)f.r9);
  append_fmt("    \"module\": \"%s\",\n    \"module_base\": \"%016llX\",\n    \"module_offset\": \"0x%llX\",\n", module,
             (unsigned long long)(have_module ? base : 0), (unsigned long long)(have_module ? f.rip - base : f.rip));
  append_text("    \"stack_scan\": [");
  int elements = 0;
  const uintptr_t start = f.rsp & ~uintptr_t(7);
  for (int slot = 0; slot < 512 && elements < 24; ++slot) {
    uint64_t v = 0;
    if (!plat_mem_probe(start + uintptr_t(slot) * 8, &v, sizeof v)) break;
    uintptr_t mbase = 0;
    const char* mpath = nullptr;
    if (v < 0x10000 || !plat_maps_find_exec(uintptr_t(v), &mbase, &mpath)) continue;
    const char* file = std::strrchr(mpath, '/');
    char name[522];
    escape(file ? file + 1 : mpath, name, sizeof name, 0x20, false);
    append_fmt("%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", elements ? "," : "", name,
               (unsigned long long)(uintptr_t(v) - mbase));
    ++elements;
  }
  append_text("\n    ]\n  },\n");
}

void append_cpu() {
  const CPUState* c = debug_cpu_ptr;
  if (!c) {
    append_text("  \"cpu\": null,\n");
    return;
  }
  const uint32_t sr = c->cop0[12];
  append_fmt(
      "  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n"
      "    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n    \"iec\": %u,\n"
      "    \"im2\": %u,\n    \"gpr\": [",
      c->pc, c->hi, c->lo, sr, c->cop0[13], c->cop0[14], sr & 1, (sr >> 10) & 1);
  for (int i = 0; i < 32; ++i) append_fmt("%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
  append_text("]\n  },\n");
}

void append_ram_peeks() {
  const CPUState* c = debug_cpu_ptr;
  const uint32_t ra = c ? c->gpr[31] : 0, s0 = c ? c->gpr[16] : 0;
  append_text("  \"ram_peeks\": {");
  append_ram_peek("ra", ra < 32 ? (ra & ~3u) : (ra & ~3u) - 32, 64, false);
  append_ram_peek("s0", s0 < 16 ? (s0 & ~3u) : (s0 & ~3u) - 16, 48, true);
  uint32_t target = 0;
  if (c && jal_target(ra, &target))
    append_ram_peek("jal_target", target, 64, true);
  else
    append_text(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
  append_ram_peek("overlay_80165000", 0x80165000u, 64, true);
  const uint8_t* sp = memory_get_scratchpad_ptr();
  append_fmt(",\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":%d,\"hex\":\"", sp ? 1024 : 0);
  if (sp) append_hex(sp, 1024);
  append_text("\"}},\n");
}

void append_overlay_loader() {
  int active = 0, registered = 0, checked = 0, checked_out = 0, file_found = 0;
  uint32_t last_crc = 0;
  char cache_dir[8], game_id[8];
  overlay_loader_get_status(&active, &registered, &checked, cache_dir, sizeof cache_dir, game_id, sizeof game_id,
                            nullptr, 0, &checked_out, &last_crc, &file_found);
  uint32_t loads = 0, inval = 0, no_manifest = 0, lw_pc = 0, lw_addr = 0, lw_size = 0, regions = 0, reval = 0;
  uint64_t native = 0, interp = 0, stale = 0;
  overlay_loader_get_counters(&loads, &inval, &no_manifest, &native, &interp, &stale, &lw_pc, &lw_addr, &lw_size,
                              &regions, &reval);
  const int frozen = overlay_loader_load_frozen();
  const int resimulating = 0;  // the netplay layer reports no resimulation
  append_fmt(
      "  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n"
      "    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n    \"active\": %d,\n    \"valid_count\": %d,\n"
      "    \"registered\": %d,\n    \"regions_checked\": %d,\n    \"last_crc\": \"0x%08X\",\n"
      "    \"last_file_found\": %d,\n    \"loads\": %u,\n    \"invalidations\": %u,\n    \"revalidations\": %u,\n"
      "    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n    \"disp_interp\": %llu,\n"
      "    \"native_calls\": [",
      overlay_loader_get_inprogress(), frozen, resimulating, !frozen && !resimulating, active, registered, registered,
      checked, last_crc, file_found, loads, inval, reval, (unsigned long long)stale, (unsigned long long)native,
      (unsigned long long)interp);
  // Which modules ran native over the whole run (the native-call ring keeps only the latest calls).
  constexpr int kMaxListed = 64;
  uint32_t addr[kMaxListed], crc[kMaxListed];
  uint64_t calls[kMaxListed];
  const int n = overlay_loader_native_calls(addr, crc, calls, kMaxListed);
  for (int i = 0; i < n; i++)
    append_fmt("%s{\"addr\": \"0x%08X\", \"crc\": \"0x%08X\", \"calls\": %llu}", i ? ", " : "", addr[i], crc[i],
               (unsigned long long)calls[i]);
  append_text("]\n  },\n");
}

void append_recent_fn() {
  const uint32_t total = g_psx_recent_fn_i;
  const int count = total < 64 ? int(total) : 64;
  append_fmt(
      "  \"recursion_func\": \"0x%08X\",\n  \"recent_fn\": {\n    \"total\": %u,\n    \"count\": %d,\n"
      "    \"addrs\": [",
      g_psx_recursion_func, total, count);
  for (int k = 0; k < count; ++k)
    append_fmt("%s\"0x%08X\"", k ? "," : "", g_psx_recent_fn[(total - uint32_t(count) + uint32_t(k)) & 63]);
  append_text("]\n  },\n");
}

// A renderer report written as members, made one object; a cut report is left out whole.
int braced_members(char* out, int cap, int (*members)(char*, uint64_t)) {
  if (cap < 3) return 0;
  const int n = members(out + 1, uint64_t(cap - 2));
  if (n <= 0 || n >= cap - 3) return 0;
  out[0] = '{';
  out[n + 1] = '}';
  out[n + 2] = 0;
  return n + 2;
}

// Frame generation's status: why the last plan was refused, the last hold and the counts, which a run that showed
// no generated frame otherwise leaves unexplained.
int frame_gen_block(char* out, int cap) { return braced_members(out, cap, gl_renderer_frame_gen_json); }

// The fill ledger of the last presented frame: what each pass of it drew, against the present's budget. Read
// without the render thread, which a crashing run may never hand over.
int present_fill_block(char* out, int cap) { return braced_members(out, cap, gl_fill_json_unguarded); }

void append_block(const char* name, char* side, int cap, int (*producer)(char*, int)) {
  side[0] = 0;
  const int n = producer(side, cap);
  if (n <= 0 || n >= cap) return;
  if (name) {
    append_fmt("  \"%s\": ", name);
    append_text(side, size_t(n));
    append_text(",\n");
  } else {
    append_text(side, size_t(n));  // carries its own indentation and trailing ",\n"
  }
}

// ---- The native stack walk -----------------------------------------------------------------------------------------
// x86-64 return addresses: the bytes before one end a call (E8 rel32; FF /2 with a register or [reg] operand;
// FF 15 rip-relative; FF /2 with a disp8 operand).
bool looks_like_return(uintptr_t v) {
  uint8_t b[6];
  if (!plat_mem_probe(v - 6, b, sizeof b)) return false;
  const uint8_t m6 = b[0], m5 = b[1], m4 = b[2], m3 = b[3], m2 = b[4];
  return m5 == 0xE8 || (m3 == 0xFF && ((m2 & 0xF8) == 0x10 || (m2 & 0xF8) == 0xD0)) || (m5 == 0x15 && m6 == 0xFF) ||
         ((m3 & 0xF8) == 0x50 && m4 == 0xFF);
}

void append_native_stack(uintptr_t start, uintptr_t stack_base) {
  uintptr_t base = 0, text_lo = 0, text_hi = 0;
  const bool have_text = plat_maps_main_text(&base, &text_lo, &text_hi) && start != 0;
  append_fmt(
      "  \"native_stack\": {\n    \"module_base\": \"0x%llX\",\n    \"text_lo_rva\": \"0x%llX\",\n"
      "    \"text_hi_rva\": \"0x%llX\",\n    \"frames\": [",
      (unsigned long long)base, (unsigned long long)text_lo, (unsigned long long)text_hi);
  static uint32_t hist_rva[24], hist_n[24];
  int hist_used = 0, total = 0, runs = 0;
  if (have_text) {
    const uintptr_t lo = base + text_lo + 7, hi = base + text_hi;
    uint32_t run_rva = 0;
    int run_n = 0;
    static uint64_t page[512];
    uintptr_t addr = start & ~uintptr_t(7);
    while (total < 300000) {
      if (addr < stack_base && addr + 8 > stack_base) break;
      // One probe per page: the walk ends at the first page that cannot be read.
      const uintptr_t page_end = (addr | 4095) + 1;
      size_t n = size_t(page_end - addr);
      if (stack_base > addr && stack_base - addr < n) n = size_t(stack_base - addr) & ~size_t(7);
      if (n < 8 || !plat_mem_probe(addr, page, n)) break;
      for (size_t i = 0; i < n / 8 && total < 300000; ++i) {
        const uintptr_t v = uintptr_t(page[i]);
        if (v < lo || v >= hi || !looks_like_return(v)) continue;
        ++total;
        const uint32_t rva = uint32_t(v - base);
        int h = 0;
        while (h < hist_used && hist_rva[h] != rva) ++h;
        if (h < hist_used) {
          hist_n[h]++;
        } else if (hist_used < 24) {
          hist_rva[hist_used] = rva;
          hist_n[hist_used++] = 1;
        }
        if (run_n > 0 && rva == run_rva) {
          ++run_n;
          continue;
        }
        if (run_n > 0 && runs < 256) append_fmt("%s{\"rva\":\"0x%X\",\"n\":%d}", runs++ ? "," : "", run_rva, run_n);
        run_rva = rva;
        run_n = 1;
      }
      addr += n;
    }
    if (run_n > 0 && runs < 256) append_fmt("%s{\"rva\":\"0x%X\",\"n\":%d}", runs++ ? "," : "", run_rva, run_n);
  }
  append_fmt("],\n    \"total_frames\": %d,\n    \"runs_emitted\": %d,\n    \"histogram\": [", total, runs);
  for (int h = 0; h < hist_used; ++h) append_fmt("%s{\"rva\":\"0x%X\",\"n\":%u}", h ? "," : "", hist_rva[h], hist_n[h]);
  append_text("]\n  },\n");
}

// ---- Members after the stack walk -------------------------------------------------------------------------------
void append_tails() {
  const uint64_t dtotal = crash_trace_dispatch_seq_get();
  const int dcount = int(dtotal < 256 ? dtotal : 256);
  append_fmt("  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"addrs\": [",
             (unsigned long long)dtotal, dcount);
  for (int k = 0; k < dcount; ++k)
    append_fmt("%s\"0x%08X\"", k ? "," : "", crash_trace_dispatch_ring_get(uint32_t((dtotal - dcount + k) & 0xFFFF)));
  append_text("]\n  },\n");

  const uint64_t utotal = crash_trace_unknown_seq_get();
  const int ucount = int(utotal < 50 ? utotal : 50);
  append_fmt("  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [",
             (unsigned long long)utotal, ucount);
  for (int k = 0; k < ucount; ++k) {
    DebugUnknownDispatch e{};
    crash_trace_unknown_get(&e, utotal - uint64_t(ucount) + uint64_t(k));
    append_fmt(
        "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
        "\"a1\":\"0x%08X\",\"frame\":%u}",
        k ? "," : "", (unsigned long long)e.seq, e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
  }
  append_text("]\n  },\n");

  static uint32_t pcs[50], homes[50], kinds[50];
  static uint64_t counts[50];
  const uint32_t top = psx_segment_miss_summary(pcs, homes, counts, kinds, 50);
  append_fmt("  \"segment_misses\": {\n    \"total\": %llu,\n    \"unique\": %u,\n    \"top\": [",
             (unsigned long long)psx_segment_miss_total(), psx_segment_miss_unique());
  for (uint32_t k = 0; k < top && k < 50; ++k)
    append_fmt("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", k ? "," : "", pcs[k],
               homes[k], (unsigned long long)counts[k], psx_segment_miss_kind_name(int(kinds[k])));
  append_text("]\n  },\n");

  const uint64_t btotal = g_dirty_ram_block_log_seq;
  append_fmt("  \"dirty_block_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [",
             (unsigned long long)btotal, btotal ? 1 : 0);
  if (btotal) {
    const DirtyRamBlockLogRecord& e = g_dirty_ram_block_log[0];
    append_fmt(
        "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
        "\"frame\":%u}",
        (unsigned long long)e.seq, e.target, e.ra, e.a0, e.a1, e.frame);
  }
  append_text("]\n  }\n}\n");
}

// ---- The dump ------------------------------------------------------------------------------------------------------
void write_report(const char* tail) {
  int fd = ::open(kReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;  // skipped without a message: the exit or halt goes on
  auto write_all = [fd](const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = ::write(fd, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      p += w;
      n -= size_t(w);
    }
  };
  write_all(s_buf, s_pos);
  if (tail) write_all(tail, std::strlen(tail));
  ::close(fd);
}

std::atomic<long> s_dump_owner{0};  // thread id of the dump in progress, 0 when none

// One dump at a time: the buffers admit no more. A dump from inside a dump (a fault in the walk) is skipped,
// leaving the file already written; a second thread waits for the first.
bool dump_begin() {
  const long self = long(::syscall(SYS_gettid));
  for (int waited_ms = 0;; ++waited_ms) {
    long expected = 0;
    if (s_dump_owner.compare_exchange_strong(expected, self)) return true;
    if (expected == self || waited_ms >= 2000) return false;
    timespec ts{0, 1000000};
    ::nanosleep(&ts, nullptr);
  }
}

}  // namespace

// Test seam: called between the first write of the report and the native stack walk.
void (*g_crash_trace_before_walk)(void) = nullptr;

extern "C" void psx_crash_trace_dump(const char* reason, const PlatFaultRecord* fault) {
  if (!dump_begin()) return;
  s_pos = 0;
  s_buf[0] = 0;
  char timestamp[64];
  utc_timestamp(timestamp, sizeof timestamp);
  const char* degraded = autocompile_degraded_reason();
  static char degraded_esc[640], reason_esc[384], origin_esc[384], interp_reason[384];
  escape(degraded, degraded_esc, sizeof degraded_esc, 0x21, true);
  escape(reason, reason_esc, sizeof reason_esc, 0x20, false);
  if (!reason_esc[0]) std::snprintf(reason_esc, sizeof reason_esc, "(unknown)");
  // The origin may be a netplay reason and the interpreter's reason is outside text too: both are escaped.
  escape(psx_crash_trace_exit_origin(), origin_esc, sizeof origin_esc, 0x20, false);
  escape(g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "(none)", interp_reason,
         sizeof interp_reason, 0x20, false);

  append_text("{\n");
  append_fmt(
      "  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": %d,\n"
      "  \"autocompile_degraded_reason\": \"%s\",\n  \"build\": \"%s\",\n  \"timestamp\": \"%s\",\n"
      "  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n  \"last_func_addr\": \"0x%08X\",\n"
      "  \"last_store_pc\": \"0x%08X\",\n",
      reason_esc, origin_esc, degraded ? 1 : 0, degraded_esc, TOVRIK_VERSION_STRING " (" __DATE__ " " __TIME__ ")",
      timestamp, (unsigned long long)s_frame_count, g_psx_dispatch_depth, g_debug_current_func_addr,
      g_debug_last_store_pc);
  append_fmt(
      "  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n    \"pc\": \"0x%08X\",\n"
      "    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n    \"block_entry\": \"0x%08X\",\n"
      "    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n    \"insns_into_block\": %u\n  },\n",
      (unsigned long long)g_dirty_ram_unsupported_midblock, g_dirty_ram_last_unsupported_pc,
      g_dirty_ram_last_unsupported_insn, interp_reason, g_dirty_ram_last_unsupported_entry,
      g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry_sp,
      uint32_t(g_dirty_ram_last_unsupported_insns));
  if (fault) append_seh(*fault);
  append_cpu();
  append_ram_peeks();
  append_overlay_loader();
  append_recent_fn();
  append_block(nullptr, s_re954, int(sizeof s_re954), dirty_ram_re954_json);
  append_block("stack_profile", s_sp, int(sizeof s_sp), stack_profile_json);
  append_block("xprobe", s_xp, int(sizeof s_xp), dirty_ram_xprobe_json);
  append_block("ce_profile", s_ce, int(sizeof s_ce), ce_profile_json);
  append_block("frame_gen", s_fg, int(sizeof s_fg), frame_gen_block);
  append_block("present_fill", s_fill, int(sizeof s_fill), present_fill_block);

  // Complete and valid before the walk, the step most likely to fault.
  write_report("  \"native_stack\": null\n}\n");
  if (g_crash_trace_before_walk) g_crash_trace_before_walk();

  uintptr_t start = 0, stack_base = 0;
  if (fault) {
    start = fault->rsp;
    stack_base = fault->stack_base;
  } else {
    volatile char here = 0;
    start = reinterpret_cast<uintptr_t>(&here);
    PlatStackInfo info;
    if (plat_stack_current(&info)) stack_base = info.base;
  }
  append_native_stack(start, stack_base);
  append_tails();
  write_report(nullptr);
  s_dump_owner.store(0);
}
