// Overlay loader inspection commands: the pages written at run time dumped as region files, the loader's status and
// counters, the native candidates (all, or those of one entry address), the native-call ring, the shadow
// comparison's state and first captured divergence, the fingerprint and capture files, and automatic capture and
// autocompile. The loader writes most of the JSON; these frame it and change nothing but their output files. Main
// (guest) thread, one command at a time, so each reply buffer is its command's own static.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "debug/debug_internal.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "disc/disc_checksum.h"
#include "overlay/autocompile.h"
#include "overlay/loader_internal.h"
#include "overlay/overlay_api.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_controls.h"
#include "overlay/overlay_loader.h"

namespace {

// The loader's producers return the length the formatting asked for; a reply never reads past its buffer.
int framed_length(int n, int size) { return n < 0 ? 0 : n < size ? n : size - 1; }

}  // namespace

void cmd_overlay_candidates(int32_t id, const char* line) {
  static char cbuf[65536];
  char pc[32];
  int n;
  if (json_get_str(line, "pc", pc, sizeof pc)) {
    const uint32_t addr = uint32_t(std::strtoul(pc, nullptr, 16));
    n = debug_json_int(line, "lazy", 0, nullptr) ? overlay_loader_dump_lazy_at(addr, cbuf, sizeof cbuf)
                                                 : overlay_loader_dump_candidates_at(addr, cbuf, sizeof cbuf);
  } else {
    n = overlay_loader_dump_candidates(cbuf, sizeof cbuf);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%.*s}\n", id, framed_length(n, sizeof cbuf), cbuf);
}

void cmd_overlay_shadow_dump(int32_t id, const char*) {
  static char sbuf[262144];
  const int n = overlay_loader_dump_shadow(sbuf, sizeof sbuf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"shadow\":%.*s}\n", id, framed_length(n, sizeof sbuf), sbuf);
}

void cmd_overlay_shadow_detail(int32_t id, const char*) {
  static char dbuf[8192];
  const int n = overlay_loader_dump_shadow_detail(dbuf, sizeof dbuf);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"detail\":%.*s}\n", id, framed_length(n, sizeof dbuf), dbuf);
}

namespace {

constexpr char kDumpFolderError[] = "cannot create dump folder";
// Client paths are read wider than the 511 characters they may have, so a longer one is refused rather than cut
// short and written somewhere the client did not name.
constexpr size_t kPathMax = 1024;
constexpr size_t kPathChars = 511;

// Copies `in` with each character in `special` preceded by a backslash, stopping before an escape that would pass
// `limit` characters (the reply's fixed room for the text).
std::string escaped(const char* in, const char* special, size_t limit) {
  std::string out;
  for (const char* p = in ? in : ""; *p; ++p) {
    const bool esc = std::strchr(special, *p) != nullptr;
    if (out.size() + (esc ? 2 : 1) > limit) break;
    if (esc) out += '\\';
    out += *p;
  }
  return out;
}

}  // namespace

void cmd_overlay_dump(int32_t id, const char* line) {
  char lo[32], dir[kPathMax];
  uint32_t start = 152;  // 0x98000: below it lie the kernel's and the title's own pages
  if (json_get_str(line, "lo", lo, sizeof lo)) start = uint32_t(std::strtoul(lo, nullptr, 0)) / 4096u;
  if (!json_get_str(line, "dir", dir, sizeof dir)) std::snprintf(dir, sizeof dir, "overlays");
  // The folder is client-named: it passes the rule for client paths (a missing folder is made below).
  const std::string probe = std::string(dir) + "/x";
  const char* err = nullptr;
  bool missing = false;
  if (std::strlen(dir) > kPathChars) err = kDumpFolderError;
  if (err || !debug_path_allowed(probe.c_str(), kDumpFolderError, &err, &missing)) {
    debug_server_send_error(id, err);
    return;
  }
  mkdir(dir, 0755);  // an existing folder is fine; a failure shows as files not written
  const uint8_t* ram = memory_get_ram_ptr();
  const uint32_t pages = dirty_ram_get_bitmap_word_count() * 32u;
  static char rbuf[65536];
  DebugText out(sizeof rbuf);
  out.add("{\"id\":%d,\"ok\":true,\"regions\":[", id);
  int listed = 0;
  for (uint32_t p = start; p < pages && ram;) {
    if (!((dirty_ram_get_bitmap_word(p / 32) >> (p % 32)) & 1u)) {
      ++p;
      continue;
    }
    uint32_t q = p;
    while (q + 1 < pages && ((dirty_ram_get_bitmap_word((q + 1) / 32) >> ((q + 1) % 32)) & 1u)) ++q;
    const uint32_t addr = p * 4096u, size = (q - p + 1) * 4096u;
    const uint32_t crc = crc32_compute(ram + addr, size);
    char name[16], path[600];
    std::snprintf(name, sizeof name, "%08X.bin", crc);
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    if (FILE* f = std::fopen(path, "wb")) {
      std::fwrite(ram + addr, 1, size, f);
      std::fclose(f);
    }
    // A region that no longer fits the reply keeps its file; the closing "]}" always has room.
    const size_t before = out.len;
    if (out.len + 128 < out.cap) {
      out.add("%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}", listed ? "," : "", addr, size,
              crc, name);
      if (out.len != before) ++listed;
    }
    p = q + 1;
  }
  out.add("]}\n");
  debug_server_send_line(out.buf);
}

void cmd_overlay_loader_status(int32_t id, const char*) {
  int active = 0, registered = 0, checked = 0, checked_out = 0, file_found = 0;
  char cache_dir[512] = "", game_id[64] = "";
  uint32_t regions_checked[8] = {}, last_crc = 0;
  overlay_loader_get_status(&active, &registered, &checked, cache_dir, sizeof cache_dir, game_id, sizeof game_id,
                            regions_checked, 8, &checked_out, &last_crc, &file_found);
  DebugText out(4096);
  out.add("{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,\"last_crc\":\"0x%08X\","
          "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
          id, active, registered, checked, last_crc, file_found, escaped(cache_dir, "\\", 766).c_str(), game_id,
          escaped(overlay_loader_last_msg(), "\\\"", 510).c_str());
  if (checked_out > 0) {
    out.add(",\"checked\":[");
    for (int i = 0; i < checked_out && i < 8; ++i) out.add("%s\"0x%08X\"", i ? "," : "", regions_checked[i]);
    out.add("]");
  }
  uint32_t loads = 0, inval = 0, no_manifest = 0, lw_pc = 0, lw_addr = 0, lw_size = 0, regions = 0, reval = 0;
  uint64_t native = 0, interp = 0, stale = 0;
  overlay_loader_get_counters(&loads, &inval, &no_manifest, &native, &interp, &stale, &lw_pc, &lw_addr, &lw_size,
                              &regions, &reval);
  out.add(",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
          "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,\"last_write_pc\":"
          "\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
          int(regions), loads, inval, reval, no_manifest, (unsigned long long)native, (unsigned long long)interp,
          (unsigned long long)stale, lw_pc, lw_addr, lw_size);
  uint32_t r0_valid = 0, r0_writes = 0, r0_lo = 0, r0_hi = 0, r0_crc = 0, reval_attempts = 0, reval_miss = 0,
           last_reval = 0;
  overlay_loader_get_reload_debug(&r0_valid, &r0_writes, &r0_lo, &r0_hi, &r0_crc, &reval_attempts, &reval_miss,
                                  &last_reval);
  out.add(",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
          "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_reval_crc\":\"0x%08X\","
          "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_manifests\":%d,"
          "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,\"segment_alias_interp\":"
          "%llu,\"segment_native\":%llu",
          int(r0_valid), r0_writes, r0_lo, r0_hi, r0_crc, reval_attempts, reval_miss, last_reval,
          (unsigned long long)overlay_loader_gen_fastpath(), overlay_loader_range_link_count(),
          int(overlay_loader_range_index_overflow()), overlay_loader_lazy_manifest_count(),
          int(overlay_loader_lazy_manifest_overflow()), (unsigned long long)overlay_loader_candidate_overflow(),
          (unsigned long long)overlay_loader_pair_aliases(), (unsigned long long)overlay_loader_segment_alias_interp(),
          (unsigned long long)overlay_loader_segment_native());
  uint64_t d[6] = {};
  psx_interrupt_delivery_diag(&d[0], &d[1], &d[2], &d[3], &d[4], &d[5]);
  out.add(",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
          "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu",
          (unsigned long long)d[0], (unsigned long long)d[1], (unsigned long long)d[2], (unsigned long long)d[3],
          (unsigned long long)d[4], (unsigned long long)d[5]);
  uint64_t c[6] = {};
  overlay_loader_get_ci_skip_diag(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5]);
  out.add(",\"ci_skip_unit\":%llu,\"ci_skip_supp\":%llu,\"ci_skip_none\":%llu,\"ci_skip_sr\":%llu,"
          "\"ci_skip_deliv\":%llu,\"ci_enter\":%llu,\"call_unit_depth\":%d",
          (unsigned long long)c[0], (unsigned long long)c[1], (unsigned long long)c[2], (unsigned long long)c[3],
          (unsigned long long)c[4], (unsigned long long)c[5], overlay_loader_call_unit_depth());
  out.add(",\"image_warm_loaded\":%ld,\"image_warm_pending\":%ld", long(ovl::g_overlay_image_warm_loaded.load()),
          long(ovl::g_overlay_image_warm_pending.load()));
  // The closing brace has its own room: a status cut short is still one object.
  if (out.len + 3 > out.cap) out.len = out.cap - 3;
  out.add("}\n");
  debug_server_send_line(out.buf);
}

void cmd_overlay_static_entries(int32_t id, const char*) {
  debug_server_send_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

void cmd_overlay_native_ring(int32_t id, const char*) {
  static char rbuf[2097152];
  const int n = framed_length(overlay_loader_dump_native_ring(rbuf, sizeof rbuf), sizeof rbuf);
  DebugText out(n > 0 ? size_t(n) + 128 : 128);
  if (!out.ok()) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"oom\"}\n", id);
    return;
  }
  out.add("{\"id\":%d,\"ok\":true,\"ring\":%.*s}", id, n, rbuf);
  debug_server_send_line(out.buf);
}

void cmd_overlay_fp_dump(int32_t id, const char* line) {
  char path[kPathMax];
  if (!json_get_str(line, "path", path, sizeof path)) std::snprintf(path, sizeof path, "overlay_fp.json");
  const char* err = nullptr;
  if (std::strlen(path) > kPathChars) err = "cannot write fingerprint file";
  if (err || !debug_path_allowed(path, "cannot write fingerprint file", &err, nullptr)) {
    debug_server_send_error(id, err);
    return;
  }
  const uint32_t entries = overlay_loader_write_fp_file(path);
  char shown[kPathChars * 6 + 1];
  debug_json_escape(path, shown, sizeof shown);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id, shown, int32_t(entries));
}

void cmd_overlay_capture_dump(int32_t id, const char*) {
  overlay_capture_write_json();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}\n", id, int(overlay_capture_count()));
}

void cmd_autocompile_status(int32_t id, const char*) {
  int enabled = 0, capture_active = 0, write_state = 0, job_pending = 0, provider_pending = 0;
  uint32_t triggers = 0, backoff = 0, futile = 0, job_attempts = 0, provider_attempts = 0;
  uint64_t last_pressure = 0;
  overlay_autocapture_get_status(&enabled, &triggers, &last_pressure);
  overlay_autocapture_get_futility(&backoff, &futile);
  overlay_autocapture_get_gates(&capture_active, &write_state, &job_pending, &job_attempts, &provider_pending,
                                &provider_attempts);
  const uint64_t since = overlay_autocapture_ms_since_sample();
  static char compile[4096];
  compile[0] = 0;
  autocompile_status_json(compile, sizeof compile);
  const char* gate = overlay_autocapture_gate_name();
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,\"backoff_mult\":%u,"
      "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,\"gate\":\"%s\","
      "\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%d,"
      "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%s}\n",
      id, enabled, triggers, futile, backoff, (unsigned long long)last_pressure,
      (unsigned long long)overlay_autocapture_last_insns_delta(), enabled && since > 30000 ? 1 : 0, gate ? gate : "",
      (unsigned long long)since, capture_active, write_state, job_pending, job_attempts, provider_pending,
      provider_attempts, compile[0] ? compile : "{}");
}
