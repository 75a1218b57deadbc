// The video pipeline while the game runs: the resolution report, a live change of internal resolution and
// supersampling, the display-timing and dynamic-resolution reports, a forced dynamic-resolution level, the
// scale-step self-test that checks VRAM survives every step, and the HD texture pack's report and controls. The
// front end, the renderers and the texture-pack session own every value; these handlers gather and forward. Main
// (guest) thread, inside debug_server_poll.
#include <cstdlib>
#include <cstring>

#include "debug/debug_host_hook_calls.h"
#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "gl/gl_dynres.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/ws_engine.h"
#include "hdtex/gpu_hd_textures.h"
#include "present/present_swap.h"
#include "psx_menu_provider.h"

namespace {

// Any value other than 1 or 2 is reported as software. cmd_hd_textures tests the same value 1 for
// OpenGL, so a renumbering of the backends has to reach both places.
const char* backend_name(void) {
  const int b = gr_backend();
  return b == 1 ? "opengl" : b == 2 ? "vulkan" : "software";
}

// Every VRAM pixel, row by row, low byte then high byte, through FNV-1a.
uint64_t vram_hash(void) {
  // Comes before the peeks so that they see what the GL renderer has drawn; without it, the hash
  // could describe older pixels and cmd_dynres_check would compare the wrong contents.
  gl_renderer_sync_cpu();
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint32_t y = 0; y < 512; ++y)
    for (uint32_t x = 0; x < 1024; ++x) {
      const uint16_t p = gpu_vram_peek(x, y);
      h = (h ^ (p & 0xFF)) * 0x100000001B3ull;
      // Each 16-bit pixel goes in as two bytes, so a pass covers 1024 x 512 x 2 = 1,048,576 bytes.
      // The order of pixels and bytes is part of the result: hashes compare only when both were
      // made by this loop.
      h = (h ^ (p >> 8)) * 0x100000001B3ull;
    }
  return h;
}

// The integer key, or absent (`*given` false) when missing or equal to the "absent" marker.
int32_t optional_int(const char* line, const char* key, bool* given) {
  int found = 0;
  // The marker is far outside the useful range because -1 and -2 are real settings for
  // internal_resolution, so the usual -1 default could not tell them from a missing key.
  const int32_t v = debug_json_int(line, key, -1000000, &found);
  *given = found && v != -1000000;
  return v;
}

}  // namespace

void cmd_video_info(int32_t id, const char*) {
  int dyn = 0, level = 0, floor = 0, ceiling = 0;
  psx_dynres_summary(&dyn, &level, &floor, &ceiling);
  // Zeroed first, so that the GL members of the reply have defined values when the call below
  // reports no GL information.
  GlScaleInfo si{};
  const int gl = gl_renderer_scale_info(&si);
  int preset = 0, ref_lines = 0, req_scale = 0, hidpi = 0, win_w = 0, win_h = 0, px_w = 0, px_h = 0;
  psx_video_resolution_info(&preset, &ref_lines, &req_scale, &hidpi, &win_w, &win_h, &px_w, &px_h);
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  const int scale = gr_scale();
  // The internal line count treats a scale below 1 as 1: scale 4 with a display height of 240
  // gives 960, and scale 0 gives 240. The arguments must stay in the order of the format string,
  // since no name ties a value to its member.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
      "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
      "\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
      "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,"
      "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,\"display_x\":%u,"
      "\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,"
      "\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
      "\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
      id, dyn, level, floor, gl ? si.alloc_scale : 0, backend_name(), preset, ref_lines, req_scale, scale,
      gr_texture_filter(), unsigned((scale > 1 ? scale : 1) * d.height), gl, si.gl_max_dim, si.gl_max_scale,
      gl_renderer_get_swap_interval(), si.gl_clamp_reason, si.gl_alloc_retries, si.gl_budget_mib, si.fbo_w, si.fbo_h,
      hidpi, win_w, win_h, px_w, px_h, unsigned(d.display_x), unsigned(d.display_y), unsigned(d.width),
      unsigned(d.height), si.hr_scale, si.windowed, si.hires_window_x, si.hires_window_w, si.hires_fbo_w,
      si.hires_fbo_h, si.hires_window_grows, si.hires_window_tiles, si.hires_window_mib);
}

void cmd_video_set(int32_t id, const char* line) {
  bool has_ir = false, has_ss = false;
  const int32_t ir = optional_int(line, "internal_resolution", &has_ir);
  const int32_t ss = optional_int(line, "supersample", &has_ss);
  // Both keys are checked before any setting is read or applied, so a request with one good and
  // one bad value changes nothing.
  if (!has_ir && !has_ss) return debug_server_send_error(id, "video_set needs internal_resolution and/or supersample");
  if (has_ir && !(ir == 1 || ir == -1 || ir == -2 || (ir >= 2 && ir <= 8640)))
    return debug_server_send_error(id,
                                   "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
  // Supersampling is given in thousandths: 1500 means 1.5 times, and the accepted range is 1 to 4
  // times.
  if (has_ss && (ss < 1000 || ss > 4000))
    return debug_server_send_error(id, "invalid supersample (1000..4000 thousandths)");
  PsxHostVideoSettings s{};
  // Starts from the current settings and overwrites just the keys given, so a request for
  // supersampling alone carries the present internal resolution along unchanged.
  psx_video_current(&s);
  if (has_ir) s.internal_resolution = ir;
  if (has_ss) s.supersample_milli = ss;
  const uint32_t restart = psx_video_apply_live(&s);
  int a_ir = 0, a_ss = 0, live = 0, pending = 0;
  // Read after the change. The reply lists the requested pair next to the applied pair, so a
  // caller can see when the two differ and whether a restart is pending.
  psx_video_resolution_applied(&a_ir, &a_ss, &live, &pending);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,"
                        "\"applied_internal_resolution\":%d,\"applied_supersample\":%d,\"live_capable\":%d,"
                        "\"restart_pending\":%d}\n",
                        id, restart, s.internal_resolution, s.supersample_milli, a_ir, a_ss, live, pending);
}

namespace {

// Wraps a writer that produces bare JSON members without their braces. The text buffer has 64
// bytes more than the members for the opening and the closing brace; a new writer needs a size
// that holds its longest output.
void members_reply(int32_t id, size_t bytes, int (*write)(char*, int)) {
  DebugText t(bytes + 64);
  if (!t.ok()) return debug_server_send_error(id, "alloc failed");
  char* members = static_cast<char*>(std::calloc(bytes, 1));
  if (!members) return debug_server_send_error(id, "alloc failed");
  write(members, int(bytes));
  // Ends the text inside the buffer even if the writer filled it to the last byte, since the next
  // step reads it as a string.
  members[bytes - 1] = 0;
  t.add("{\"id\":%d,\"ok\":true,%s}", id, members);
  std::free(members);
  debug_server_send_line(t.buf);
}

}  // namespace

void cmd_display_timing(int32_t id, const char*) { members_reply(id, 4096, psx_display_timing_json); }
void cmd_dynres(int32_t id, const char*) { members_reply(id, 2048, psx_dynres_status_json); }

void cmd_dynres_force(int32_t id, const char* line) {
  int found = 0;
  const int32_t scale = debug_json_int(line, "scale", -1, &found);
  // Zero is a real request here, the release of a forced level, so it must not be treated like a
  // missing key.
  if (!found || scale < 0) return debug_server_send_error(id, "need scale (0 releases)");
  const int level = psx_dynres_force(scale);
  if (level < 0) return debug_server_send_error(id, "dynamic resolution is not on");
  // The forced member follows the request: 1 for any scale above zero, 0 after a release. The
  // level is what the call returned and need not equal the scale asked for.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0 ? 1 : 0);
}

// Takes a comma-separated list of scales, steps to each in turn and compares a hash of all VRAM
// with the one taken at the start. It returns to the starting scale at the end and checks once
// more. Each step hashes the whole of VRAM, so long lists take time.
void cmd_dynres_check(int32_t id, const char* line) {
  char seq[256];
  if (!json_get_str(line, "seq", seq, sizeof seq)) return debug_server_send_error(id, "need seq");
  GlDynresStats st{};
  gl_renderer_dynres_stats(&st);
  // With a ceiling of 1 there is no other scale to step to, so the test ends before any hashing.
  if (st.ceiling <= 1) return debug_server_send_error(id, "runtime scale steps are not available");
  const int before = st.scale;
  const uint64_t h0 = vram_hash();
  DebugText steps(4096);
  if (!steps.ok()) return debug_server_send_error(id, "alloc failed");
  steps.add("[");
  int mismatches = 0, n = 0;
  // Stops while 160 of the 4096 bytes are still free, room for one more entry and the closing
  // bracket. A long list can therefore end early, and the pieces after that point are not run.
  for (char* piece = seq; piece && steps.len < 3936;) {
    char* comma = std::strchr(piece, ',');
    if (comma) *comma = 0;
    // The comma was just replaced by a terminator, so this converts a single piece: "2,4,1" gives
    // 2, then 4, then 1. An empty piece or one without digits gives 0, which is passed on like any
    // other number.
    const int to = std::atoi(piece);
    const int ok = gl_renderer_step_internal_scale_now(to);
    gl_renderer_dynres_stats(&st);
    // Compared with the first hash and not with the previous step's, so once VRAM has changed,
    // each later step also counts as a mismatch unless the contents return to the start.
    const bool same = vram_hash() == h0;
    mismatches += !same;
    steps.add("%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}", n++ ? "," : "", to, ok,
              st.scale, same ? 1 : 0, st.total_ms, st.carried_rects);
    piece = comma ? comma + 1 : nullptr;
  }
  steps.add("]");
  gl_renderer_step_internal_scale_now(before);
  // The way back is a step too, so a list of three scales can report up to four mismatches.
  if (vram_hash() != h0) ++mismatches;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":%s}",
                        id, (unsigned long long)h0, mismatches, before, steps.buf);
}

void cmd_hd_textures(int32_t id, const char* line) {
  const int32_t repl = debug_json_int(line, "replacements", -1, nullptr);
  const int32_t dump = debug_json_int(line, "dump", -1, nullptr);
  const int32_t reload = debug_json_int(line, "reload", 0, nullptr);
  GpuHdTextureDiag d{};
  gpu_hd_textures_get_diag(&d);
  char msg[512] = {};
  char err[600];
  if (repl != -1 || dump != -1 || reload != 0) {
    // Checked before anything is changed, so a bad value for one key leaves the other unapplied as
    // well.
    if ((repl != -1 && repl != 0 && repl != 1) || (dump != -1 && dump != 0 && dump != 1))
      return debug_server_send_error(id, "replacements and dump must be 0 or 1");
    if (!d.root || !d.root[0])
      return debug_server_send_error(id, "no texture pack is configured; enable the mod and click Play");
    int ok = 1;
    if (repl != -1) {
      // Both settings go in with one call. When dump is missing, the current dump state is passed,
      // so changing replacements does not also switch dumping. The reload key is not consulted on
      // this path.
      ok = gpu_hd_textures_configure(d.root, repl, dump != -1 ? dump : d.dump, msg, sizeof msg);
    } else {
      // The dump state is set before the reload, so a request with both keys reloads with the new
      // state in place.
      if (dump != -1) gpu_hd_textures_set_dump_enabled(dump);
      if (reload) ok = gpu_hd_textures_reload(msg, sizeof msg);
    }
    if (!ok) {
      // The pack's message names files of the pack: escaped, so the reply stays one JSON object.
      debug_json_escape(msg, err, sizeof err);
      return debug_server_send_error(id, err);
    }
    // Fetched again so that the reply describes the pack after the change instead of the state
    // read at the top.
    gpu_hd_textures_get_diag(&d);
  }
  char* root = static_cast<char*>(std::malloc(8192));
  char* diag = static_cast<char*>(std::malloc(4096));
  if (!root || !diag) {
    // Either allocation may have failed alone; free accepts null, so both can be released without
    // finding out which.
    std::free(root);
    std::free(diag);
    return debug_server_send_error(id, "alloc failed");
  }
  debug_json_escape(d.root, root, 8192);
  debug_json_escape(d.diagnostic, diag, 4096);
  using ull = unsigned long long;
  const bool gl = gr_backend() == 1;
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"root\":\"%s\",\"active\":%s,\"replacements\":%s,\"dump\":%s,\"format\":%d,"
      "\"backend\":\"%s\",\"replacement_backend_supported\":%s,\"replacement_count\":%llu,\"draw_queries\":%llu,"
      "\"matched_draws\":%llu,\"ready_draws\":%llu,\"applied_draws\":%llu,\"dumped_textures\":%llu,"
      "\"pending_dump_sources\":%llu,\"composition_hits\":%llu,\"composition_builds\":%llu,"
      "\"composition_pixels\":%llu,\"gl_uploads\":%llu,\"gl_evictions\":%llu,\"decoded_images\":%llu,"
      "\"decode_evictions\":%llu,\"decoded_bytes\":%llu,\"diagnostic\":\"%s\"}",
      id, root, d.active ? "true" : "false", d.replacements ? "true" : "false", d.dump ? "true" : "false", d.format,
      backend_name(), gl ? "true" : "false", (ull)d.replacement_count, (ull)d.draw_queries, (ull)d.matched_draws,
      (ull)d.ready_draws, (ull)d.applied_draws, (ull)d.dumped_textures, (ull)d.pending_dump_sources,
      (ull)d.composition_hits, (ull)d.composition_builds, (ull)d.composition_pixels, (ull)d.gl_uploads,
      (ull)d.gl_evictions, (ull)d.decoded_images, (ull)d.decode_evictions, (ull)d.decoded_bytes, diag);
  std::free(root);
  std::free(diag);
}
