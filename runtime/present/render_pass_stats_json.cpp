// The render-pass statistics and the last plan's admission figures as the debug server's JSON members, in the
// order its render-pass statistics reply gives them. Guest thread (the debug server reads on it).
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cpu/interp_api.h"
#include "present/render_pass_internal.h"
#include "present/render_pass_renderer_diag.h"

namespace {

// Appends formatted text; once anything fails to fit, the whole writer reports -1.
struct Out {
  // While full is false, the text ends in a terminator at p[used], which used does not count, and
  // the next put overwrites that byte.
  char* p;
  size_t cap, used;
  bool full;
};

// The attribute has the compiler check the values from parameter 3 on against the format in
// parameter 2.
void put(Out& o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void put(Out& o, const char* fmt, ...) {
  if (o.full) return;
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(o.p + o.used, o.cap - o.used, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the text needs without its terminator, so equality is already a
  // miss: 10 free bytes take 9 characters.
  if (n < 0 || size_t(n) >= o.cap - o.used) {
    o.full = true;
    return;
  }
  o.used += size_t(n);
}

// A JSON string body: quote and backslash escaped, control bytes as \u00XX; stops before a character whose
// escape would take the text past `limit` bytes.
void put_escaped(Out& o, const char* s, size_t limit) {
  // Counts bytes after escaping, without the quotes the caller writes; a null string gives an
  // empty body.
  size_t n = 0;
  char e[8];
  for (; s && *s; s++) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == '"' || c == '\\')
      std::snprintf(e, sizeof e, "\\%c", c);
    else if (c < 0x20)
      std::snprintf(e, sizeof e, "\\u00%02X", c);
    else
      e[0] = char(c), e[1] = 0;
    const size_t len = std::strlen(e);
    // An escape is written whole or not at all: at 188 of 191 bytes a control byte needs six more,
    // so the text ends there.
    if (n + len > limit) break;
    put(o, "%s", e);
    n += len;
  }
}

// The key goes out unescaped, so it must hold nothing that needs escaping.
void put_text(Out& o, const char* key, const char* s) {
  put(o, "\"%s\":\"", key);
  put_escaped(o, s, 191);
  put(o, "\"");
}

// An overfull buffer is emptied, so a caller that ignores the -1 sees an empty string and not half
// a reply. The length returned leaves out the terminator.
int finish(Out& o) {
  if (o.full) {
    if (o.cap) o.p[0] = 0;
    return -1;
  }
  return int(o.used);
}

// Writes bare members without braces: render_pass_admission_json returns them as they are, and
// render_pass_stats_json puts them inside its own admission object.
void put_admission(Out& o) {
  RenderPassPlanDiag d;
  gl_renderer_pass_plan_diag(&d);
  put(o,
      "\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,\"present_ms\":%.3f,"
      "\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,\"cost_ms\":%.3f,"
      "\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u",
      (unsigned long long)d.plans, (unsigned long long)d.frame, (unsigned long long)d.zero_credit_refusals,
      d.idle_ms, d.present_ms, d.prior_pass_ms, d.present_reserve_ms, d.spare_ms, d.frame_ms, d.cost_ms,
      d.budget_ms, d.wanted, d.planned);
}

void put_last_failure(Out& o, const RenderPassAttempt& a) {
  // refuse and the device-read abort set a reason before they copy the attempt, so a null one
  // means that no failure was recorded since the statistics were cleared.
  if (!a.reason) {
    put(o, "null");
    return;
  }
  put(o, "{");
  put_text(o, "reason", a.reason);
  put(o,
      ",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,\"alpha_q16\":%u,\"struct_size\":%u,"
      "\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},\"gl\":{",
      (unsigned long long)a.attempt, (unsigned long long)a.plan_serial, (unsigned long long)a.guest_cycle,
      a.status, a.alpha_q16, a.request_size, a.x, a.y, a.w, a.h);
  // The attempt keeps the renderer's record as raw storage, so it is copied out into a typed one;
  // a record grown past that storage stops the build here.
  static_assert(sizeof(RenderPassBeginDiag) <= sizeof a.begin_diag, "the attempt holds the begin diagnostics");
  RenderPassBeginDiag g;
  std::memcpy(&g, a.begin_diag, sizeof g);
  // An attempt refused before the renderer's begin, as for bad arguments, has zeroed diagnostics:
  // both pointers are null and print as empty strings. Set pointers must still be valid now, as
  // the record holds no text of its own.
  put_text(o, "reason", g.reason);
  put(o, ",");
  put_text(o, "resource", g.resource);
  put(o,
      ",\"status\":%u,\"active\":%d,\"open_gen\":%d,\"generation\":%d,\"valid\":%d,\"promoted\":%d,"
      "\"hr_scale\":%d,\"out_scale\":%d,\"source_path\":%d,\"wide\":%d,\"requested_w\":%d,\"requested_h\":%d,"
      "\"capture_w\":%d,\"capture_h\":%d,\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},"
      "\"fbo_status\":%u,\"gl_error_before\":%u,\"gl_error\":%u}}",
      uint32_t(g.status), g.active, g.open_gen, g.generation, g.valid, g.promoted, g.hr_scale, g.out_scale,
      g.source_path, g.wide, g.requested_w, g.requested_h, g.capture_w, g.capture_h, g.generation_rect[0],
      g.generation_rect[1], g.generation_rect[2], g.generation_rect[3], uint32_t(g.fbo_status),
      uint32_t(g.gl_error_before), uint32_t(g.gl_error));
}

}  // namespace

extern "C" {

int render_pass_admission_json(char* out, size_t cap) {
  if (!out || !cap) return -1;
  Out o{out, cap, 0, false};
  put_admission(o);
  return finish(o);
}

int render_pass_stats_json(char* out, size_t cap) {
  if (!out || !cap) return -1;
  typedef unsigned long long ull;
  RenderPassStats s;
  render_pass_get_stats(&s);
  RenderPassGlDiag g;
  // The renderer's figures come through the seam table, so a test's doubles show up in the reply.
  g_render_pass_seams.gl_renderer_pass_diag(&g);
  uint64_t image_bytes = 0;
  const int images = g_render_pass_seams.gl_renderer_pass_image_textures(&image_bytes);
  DirtyRamSpanFailure f;
  dirty_ram_span_last_failure(&f);
  Out o{out, cap, 0, false};
  // Each group ends in a comma because another follows; span_fail closes the reply and has none.
  put(o,
      "\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,\"aborted\":%llu,"
      "\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,\"device_reads\":%llu,"
      "\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,\"verify_checks\":%llu,"
      "\"verify_mismatch\":%llu,",
      ull(s.plans), ull(s.planned), ull(s.wanted), ull(s.plan_refusals), ull(s.passes), ull(s.aborted),
      ull(s.discarded), ull(s.watchdog), ull(s.vram_leaks), ull(s.nesting_repairs), ull(s.device_reads),
      s.last_device_read, s.last_device_read_width, ull(s.verify_checks), ull(s.verify_mismatch));
  // The names follow the index order of the dropped array, so that order and this line must change
  // together.
  put(o, "\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},",
      ull(s.dropped[0]), ull(s.dropped[1]), ull(s.dropped[2]), ull(s.dropped[3]), ull(s.dropped[4]),
      ull(s.dropped[5]));
  put(o,
      "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,\"avg_end_ms\":%.3f,"
      "\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,",
      s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms, s.avg_guest_ms, s.avg_end_ms, s.avg_restore_ms,
      ull(s.guest_cycles_last), int(s.disabled));
  // A negative cost or texture count prints as 0, since its conversion to unsigned would be
  // undefined or huge. The status is what transaction_status answers for render passes at this
  // moment, not a recorded value.
  put(o,
      "\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,\"late_presents\":%llu,"
      "\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,\"cost_rewarms\":%llu,"
      "\"frame_images\":%llu,\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,\"status\":%u,"
      "\"backups_reused\":%llu,",
      ull(g.promotions), ull(g.presents), ull(g.blends), ull(g.expired), ull(g.late), ull(g.unmatched), ull(g.early),
      ull(g.cost_us > 0 ? g.cost_us : 0), ull(g.rewarms), ull(g.current_images),
      ull(g_render_pass_seams.gl_renderer_pass_journaled()), uint32_t(images > 0 ? images : 0), ull(image_bytes),
      uint32_t(transaction_status(0)), ull(g_render_pass_seams.gl_renderer_pass_backups_reused()));
  // local_status asks the same for local views (type 2), which get 4 outside netplay, or 3 once
  // passes are disabled.
  put(o,
      "\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,\"begin_refused\":%llu,"
      "\"checkpoint_refused\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,"
      "\"local_attempts\":%llu,\"local_status\":%u,\"admission\":{",
      ull(s.attempts), ull(s.argument_refused), ull(s.status_refused), ull(s.begin_refused),
      ull(s.checkpoint_refused), ull(s.spans), ull(s.span_failures), ull(s.local_views), ull(s.local_attempts),
      uint32_t(transaction_status(2)));
  put_admission(o);
  put(o, "},\"last_failure\":");
  put_last_failure(o, s.last_failure);
  put(o, ",\"last_abort_detail\":\"");
  put_escaped(o, s.last_abort_detail, 1152);
  // As with the admission text there are no outer braces, so the reply is a member list until it
  // is wrapped.
  put(o,
      "\",\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\",\"ra\":\"0x%08X\","
      "\"after\":\"0x%08X\",\"insns\":%llu}",
      f.reason, f.pc, f.start, f.end, f.ra, f.pc_after_call, ull(f.insns));
  return finish(o);
}

}  // extern "C"
