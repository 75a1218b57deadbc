// The renderer's switches and counters as debug commands (post effects, texture filtering and level of detail,
// blending, dithering, widescreen ablation, interpolation), the render-pass refusal switch, and the two read-backs
// that set the renderer's VRAM beside the CPU's: a peek of a rectangle and a whole comparison. A switch applies a key
// of 0 or more and always reports the state after the call. The renderer's functions take the GL context back from
// the render thread themselves. Main (guest) thread, inside debug_server_poll.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/debug_server.h"
#include "debug/debug_text.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "present/blend.h"
#include "present/post_stages.h"
#include "present/present_paths.h"
#include "present/render_pass_gl.h"
#include "psx_mod_render.h"

namespace {

// The value of a switch key when the request sets it (0 or more); -1 otherwise.
int32_t switch_key(const char* line, const char* key) {
  // An absent key and a negative value both come back as -1, so callers test `>= 0` alone, and a
  // client can send -1 to read a state without changing it.
  int found = 0;
  const int32_t v = debug_json_int(line, key, -1, &found);
  return found && v >= 0 ? v : -1;
}

// A decimal number after the first quoted `key` and the first colon after it; -1 without either.
double float_key(const char* line, const char* key) {
  // The key is searched together with its quotes, so it does not match inside a longer name. The
  // array has room for 37 characters of key between the two quotes and the terminator.
  char quoted[40];
  std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
  const char* p = std::strstr(line, quoted);
  if (!p) return -1;
  // The colon is looked for past the closing quote. strtod then skips blanks and stops at the
  // first character that cannot belong to a number: `"strength": 0.75,` gives 0.75, while a value
  // that is no number gives 0 and not -1.
  p = std::strchr(p + std::strlen(quoted), ':');
  return p ? std::strtod(p + 1, nullptr) : -1;
}

// The renderer report both read-backs end with: GPU-dirty flag, pending uploads and pending read-back.
struct GlDiag {
  // The constructor fills the fields, so the place of the declaration decides which moment is
  // reported. Both read-backs declare it after their renderer call, and the reply shows the state
  // that call left behind.
  int32_t gpu_dirty = 0, upload[5] = {}, pack[5] = {};
  GlDiag() { gl_renderer_diag(&gpu_dirty, upload, pack); }
};

}  // namespace

void cmd_post_aa(int32_t id, const char* line) {
  const int32_t mode = switch_key(line, "mode");
  if (mode >= 0) gl_renderer_set_post_aa(mode);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                        gl_renderer_post_aa(), (unsigned long long)gl_renderer_post_aa_passes(),
                        gl_renderer_post_aa_gpu_us());
}

void cmd_post_shader(int32_t id, const char* line) {
  // The chain file is read as given: loading a player's shader is this command's job, and it writes nothing.
  char path[512];
  // Without a path no load is attempted, and the reply describes the chain already in place.
  if (json_get_str(line, "path", path, sizeof path)) gl_renderer_set_post_shader(path);
  char state[1536];
  // A failed or empty report becomes the empty string, which the reply tests to drop the comma
  // too. The report is spliced into the object, so it has to be bare members without braces:
  // `"a":1` ends the reply as `"loaded":1,"a":1}`.
  if (gl_renderer_post_shader_debug(state, sizeof state) <= 0) state[0] = 0;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d%s%s}", id, gl_renderer_post_shader_loaded(),
                        state[0] ? "," : "", state);
}

void cmd_fmv_chroma(int32_t id, const char* line) {
  const int32_t on = switch_key(line, "on");
  if (on >= 0) gl_renderer_set_fmv_chroma_smoothing(on);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"frames\":%llu}", id, gl_renderer_fmv_chroma_smoothing(),
                        (unsigned long long)gl_renderer_fmv_chroma_frames());
}

void cmd_texture_lod(int32_t id, const char* line) {
  int32_t mode = switch_key(line, "mode"), aniso = switch_key(line, "aniso");
  // The renderer takes both settings in one call, so the one not sent is filled from the current
  // state. A request with only `aniso` 8 keeps the mode; one with neither key skips the call.
  if (mode >= 0 || aniso >= 0) {
    if (mode < 0) mode = gl_renderer_texture_lod();
    if (aniso < 0) aniso = gl_renderer_anisotropy();
    gl_renderer_set_texture_lod(mode, aniso);
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_renderer_texture_lod(),
                        gl_renderer_anisotropy());
}

void cmd_accurate_blending(int32_t id, const char* line) {
  const int32_t on = switch_key(line, "on");
  if (on >= 0) gl_renderer_set_accurate_blending(on);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_accurate_blending());
}

void cmd_texture_filter(int32_t id, const char* line) {
  const int32_t mode = switch_key(line, "mode");
  if (mode >= 0) gr_set_texture_filter(mode);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gr_texture_filter());
}

void cmd_bloom(int32_t id, const char* line) {
  const double strength = float_key(line, "strength"), threshold = float_key(line, "threshold");
  const int32_t time = debug_json_int(line, "time", -1, nullptr);
  PostBloomStats b{};
  // Unlike the plain switches, this call runs on every request, even one without keys, because it
  // also fills `b` for the reply. Absent keys reach it as -1.
  gl_renderer_bloom_debug(float(strength), float(threshold), time, &b);
  // Only strength, threshold, passes and reused come from `b`. The timing members are constants in
  // the format text.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":0,"
                        "\"us_mean\":0.0,\"gen_timed\":0,\"gen_us_mean\":0.0,\"reused\":%llu}",
                        id, double(b.strength), double(b.threshold), (unsigned long long)b.passes,
                        (unsigned long long)b.reused);
}

void cmd_dithering(int32_t id, const char* line) {
  const int32_t mode = switch_key(line, "mode");
  if (mode >= 0) gl_renderer_set_dithering(mode);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_dithering());
}

void cmd_gl_ws_ablate(int32_t id, const char* line) {
  const int32_t mode = switch_key(line, "mode");
  // The cast comes after the sign test, so a negative value cannot turn into a large unsigned
  // mode.
  if (mode >= 0) gl_renderer_set_ws_ablate(unsigned(mode));
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_get_ws_ablate());
}

void cmd_gl_interp(int32_t id, const char*) {
  uint32_t enabled = 0, flips = 0;
  int32_t suspended = 0, history = 0, source = 0;
  double host_hz = 0, target_hz = 0;
  uint64_t swaps = 0, captures = 0, duplicates = 0;
  gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
  gl_renderer_interpolation_source_diag(&source, &flips, &captures, &duplicates);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                        "\"target_hz\":%.3f,\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,"
                        "\"duplicates\":%llu}",
                        id, int(enabled), suspended, history, host_hz, target_hz, (unsigned long long)swaps,
                        source ? "flip" : "vblank", flips, (unsigned long long)captures,
                        (unsigned long long)duplicates);
}

void cmd_render_pass_refuse(int32_t id, const char* line) {
  // The default is 1, so a request without the key switches refusal on; this command has no form
  // that only reads. Any nonzero value counts as 1, negative ones included. The status is fetched
  // after the switch.
  const int on = debug_json_int(line, "on", 1, nullptr) != 0;
  gl_renderer_pass_force_refuse(on);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on,
                        unsigned(psx_mod_render_pass_status()));
}

void cmd_gl_wide_fast(int32_t id, const char* line) {
  const int32_t on = switch_key(line, "on");
  if (on >= 0) gl_renderer_set_wide_fast(on);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_wide_fast());
}

void cmd_gl_texwin_batch(int32_t id, const char* line) {
  const int32_t on = switch_key(line, "on");
  if (on >= 0) gl_renderer_set_texture_window_batching(on);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_texture_window_batching());
}

// Answers nothing: the client gets the empty reply of a handler that appended no line.
void cmd_synth_recurse(int32_t, const char*) {}

void cmd_gl_fbo_peek(int32_t id, const char* line) {
  const int32_t x = debug_json_int(line, "x", 0, nullptr), y = debug_json_int(line, "y", 0, nullptr);
  // Sizes are pulled into 1..128 instead of being rejected: 0 becomes 1 and 500 becomes 128. The
  // position is passed on as sent, and a rectangle the renderer refuses ends in the error below.
  auto clamp = [](int32_t v) { return v < 1 ? 1 : v > 128 ? 128 : v; };
  const int32_t w = clamp(debug_json_int(line, "w", 8, nullptr)), h = clamp(debug_json_int(line, "h", 1, nullptr));
  uint16_t* px = static_cast<uint16_t*>(std::malloc(size_t(w) * size_t(h) * 2));
  // Four hex digits per pixel plus 256 characters for the members around them. The largest
  // request, 128 by 128, takes 32768 bytes of pixels and 65792 characters of text.
  DebugText t(size_t(w) * size_t(h) * 4 + 256);
  // One branch serves both failed allocations, since free accepts a null pointer.
  if (!px || !t.ok()) {
    std::free(px);
    debug_server_send_error(id, "alloc failed");
    return;
  }
  if (!gl_renderer_fbo_peek(x, y, w, h, px)) {
    std::free(px);
    debug_server_send_error(id, "GL pipeline inactive or rect out of range");
    return;
  }
  const GlDiag d;
  t.add("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,\"pending\":[%d,%d,%d,%d,%d],"
        "\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"",
        id, x, y, w, h, d.gpu_dirty, d.upload[0], d.upload[1], d.upload[2], d.upload[3], d.upload[4], d.pack[0],
        d.pack[1], d.pack[2], d.pack[3], d.pack[4]);
  for (int32_t i = 0; i < w * h; ++i) t.add("%04x", px[i]);
  t.add("\"}");
  std::free(px);
  debug_server_send_line(t.buf);
}

void cmd_gl_vram_diff(int32_t id, const char* line) {
  const int32_t region[4] = {debug_json_int(line, "x0", 0, nullptr), debug_json_int(line, "y0", 0, nullptr),
                             debug_json_int(line, "x1", 1023, nullptr), debug_json_int(line, "y1", 511, nullptr)};
  // Both corners are inclusive, so the defaults cover 1024 by 512 pixels and x0 equal to x1 is one
  // column. With the order tests, checking the low corner against 0 and the high corner against
  // the limits bounds all four values.
  if (region[0] < 0 || region[1] < 0 || region[2] > 1023 || region[3] > 511 || region[2] < region[0] ||
      region[3] < region[1]) {
    debug_server_send_error(id, "bad region");
    return;
  }
  uint32_t count = 0;
  // The box starts empty, with its minimum beyond its maximum, so 1024,512,-1,-1 is not a real
  // area.
  int32_t bbox[4] = {1024, 512, -1, -1}, xy[8][2] = {};
  uint16_t words[8][2] = {};
  const int r = gl_renderer_vram_diff(region, &count, bbox, xy, words);
  // The result is one more than the number of samples, which keeps "nothing differs" apart from
  // failure: 0 or less is an error, 1 means no samples, 4 means three. `count` is separate and may
  // be far larger than the eight samples kept.
  if (r <= 0) {
    debug_server_send_error(id, "GL pipeline inactive");
    return;
  }
  char samples[512];
  size_t len = 0;
  samples[0] = 0;
  for (int i = 0; i < r - 1 && i < 8; ++i) {
    const int n = std::snprintf(samples + len, sizeof samples - len, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "",
                                xy[i][0], xy[i][1], words[i][0], words[i][1]);
    // snprintf returns the length it wanted to write, so it is compared with the room left before
    // `len` moves. Otherwise `sizeof samples - len` could wrap to a huge size.
    if (n < 0 || size_t(n) >= sizeof samples - len) break;
    len += size_t(n);
  }
  const GlDiag d;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                        "\"samples_xy_fbo_cpu\":[%s]}",
                        id, count, bbox[0], bbox[1], bbox[2], bbox[3], d.gpu_dirty, samples);
}
