// Internal resolution: the OpenGL renderer draws VRAM at an integer scale that the player asks for indirectly (a
// preset such as "1080p", a number of lines, "display", "auto" or k times), optionally enlarged by supersampling;
// this file parses and labels those requests, turns them into the scale against the reference height of the guest
// picture and the display's pixel height, and sets up dynamic resolution between a floor and the renderer's
// ceiling. Main (guest) thread; the applied-resolution record is read by debug queries under its mutex.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "gl/gl_dynres.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_backend.h"
#include "host/host_sdl.h"
#include "host/host_session.h"
#include "host/host_state.h"
#include "host/host_video.h"
#include "mods/psx_host_enh.h"
#include "platform/plat_time.h"
#include "present/dynres.h"
#include "state/netplay.h"

// Rebuilt from scratch by each `dynres_setup`. `enabled` gates forcing and reporting; `active`
// equal to 1 selects the render-thread controller, and other values the vblank one, so both hold
// state all the time.
HostDynres g_dynres;

// A value carries its own kind: -100-k for k times (-104 is 4x), 1 for native, 2 or more for a
// number of lines, -1 for the display, -2 for auto; 0 is left free to mean no request. Keys must
// stay lower case, because the parser folds only the incoming text.
const PsxIrPreset k_psx_ir_presets[kPsxIrPresetCount] = {
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},   {"3x", "3x", -103},   {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},   {"7x", "7x", -107},   {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110}, {"11x", "11x", -111}, {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114}, {"15x", "15x", -115}, {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118}, {"19x", "19x", -119}, {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122}, {"23x", "23x", -123}, {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126}, {"27x", "27x", -127}, {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130}, {"31x", "31x", -131}, {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},          {"5k", "5K", 2880},   {"8k", "8K", 4320},   {"display", "Match display", -1},
    {"auto", "Auto", -2},
};

namespace {

constexpr int kMaxLines = 8640;

// The range ends at 32 times, which is also the highest value `scale_cap` gives, so a new k preset
// needs both changed.
bool is_k_times(int request) { return request <= -101 && request >= -132; }
// Meaningful only after `is_k_times` has said yes: -104 gives 4.
int k_of(int request) { return -request - 100; }
// Rounds up so that the drawn picture has at least the lines asked for: 1080 over 240 is 4.5 and
// gives 5. The 64-bit operands hold products of lines and thousandths; `b` must be positive.
int ceil_div(int64_t a, int64_t b) { return static_cast<int>((a + b - 1) / b); }
int clamp_int(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }
int scale_cap() { return gr_backend() == 1 ? 32 : 4; }
int ref_lines() { return g_video_ref_lines > 0 ? g_video_ref_lines : 240; }

// The one scale computation; `unchanged` when neither a request nor a mod-chosen supersample exists.
int compute_scale(int request, int ref, int display_px, int cap, int ss, int match_max, int title_scale,
                  bool mod_ss, bool* unchanged) {
  // Auto has the display's scale as its target; moving below it is the business of dynamic
  // resolution, not of this computation.
  if (request == -2) request = -1;
  *unchanged = request == 0 && !mod_ss;
  // The 0 returned here is no scale. Callers must look at `unchanged` first and keep or substitute
  // the title's scale.
  if (*unchanged) return 0;
  if (ref <= 0) ref = 240;
  ss = clamp_int(ss, 1000, 4000);
  // A supersample chosen by a mod multiplies the scale itself when the request names no height: 3x
  // at 1500 gives ceil(4.5) = 5, then the cap. Without that flag a k-times or native request
  // ignores `ss`, since the code below enlarges only lines and display pixels.
  if (mod_ss && (is_k_times(request) || request == 1 || request == 0)) {
    const int w = is_k_times(request) ? k_of(request) : request == 1 ? 1 : std::max(1, title_scale);
    return std::min(ceil_div(int64_t(w) * ss, 1000), cap);
  }
  int lines = request;
  if (ss > 1000) {
    // Supersampling enlarges the height before the division: 1080 lines at 2000 become 2160, which
    // over 240 gives 9. The product is bounded at 34560 lines, four times `kMaxLines`, before it
    // is narrowed to int.
    if (lines >= 2) lines = int64_t(lines) * ss > 34560000 ? 34560 : ceil_div(int64_t(lines) * ss, 1000);
    if (request == -1) display_px = ceil_div(int64_t(display_px) * ss, 1000);
  }
  int scale = 1;
  if (is_k_times(request)) scale = k_of(request);
  else if (request == -1) scale = display_px <= ref ? 1 : ceil_div(display_px, ref);
  else if (lines >= 2) scale = lines <= ref ? 1 : ceil_div(lines, ref);
  scale = clamp_int(scale, 1, cap);
  // The match limit comes after supersampling, so it has the last word: with a limit of 1440 and a
  // reference of 240, a display of 1440 at 2000 asks for 12 and gets 6. A limit not above the
  // reference gives 1; zero or less means no limit.
  if (request == -1 && match_max > 0)
    scale = match_max >= 2 && match_max > ref ? std::min(scale, clamp_int(ceil_div(match_max, ref), 1, cap)) : 1;
  return scale;
}

// The display height (window's display, else the primary) without the match-display cap.
int display_height(SDL_Window* window) { return host_sdl_display_height_px(window); }

// Needs the OpenGL renderer running, a video mode to which the scale applies, and the renderer's
// own consent. Asked anew for every change instead of being remembered.
bool live_capable_now() {
  return g_gl_active && g_video_scale_applies && gl_renderer_internal_scale_live_capable();
}

double now_s() { return double(plat_perf_counter()) / double(plat_perf_frequency()); }

}  // namespace

// ---- Parsing and labels ------------------------------------------------------------------------------------------
extern "C" int psx_ir_parse(const char* text, int* out) {
  // 0 means the text was not understood, and `out` then keeps its old value; the caller can
  // preload a default.
  if (!text || !*text) return 0;
  for (const PsxIrPreset& p : k_psx_ir_presets) {
    size_t i = 0;
    for (; text[i] && p.key[i]; ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c != p.key[i]) break;
    }
    // Both strings must end together, so a prefix is no match: "1080" misses "1080p" and is read
    // below as a plain number, with the same result of 1080.
    if (!text[i] && !p.key[i]) {
      if (out) *out = p.value;
      return 1;
    }
  }
  int value = 0, digits = 0;
  const char* s = text;
  // The bound is tested before the digit is taken, so `value` cannot overflow. For "8641" the loop
  // stops at 864 with the "1" unread, and the check for leftover text refuses it.
  while (*s >= '0' && *s <= '9' && value * 10 + (*s - '0') <= kMaxLines) {
    value = value * 10 + (*s - '0');
    ++s;
    ++digits;
  }
  // A typed 0 or 1 is refused because those values are reserved for no request and native; native
  // is reached by its key.
  if (!digits || *s || value < 2) return 0;
  if (out) *out = value;
  return 1;
}

// Plain line counts outside the table, such as 900, have no label and give null, so callers need a
// fallback text.
extern "C" const char* psx_ir_label_for(int value) {
  for (const PsxIrPreset& p : k_psx_ir_presets)
    if (p.value == value) return p.label;
  return nullptr;
}

// Turns a factor into thousandths, with an optional trailing x: "1.5x" gives 1500. 0 stands for
// refused text as well as for a factor outside 1 to 4.
extern "C" int psx_ss_parse_milli(const char* text) {
  if (!text || *text < '0' || *text > '9') return 0;
  const char* s = text;
  int whole = 0;
  while (*s >= '0' && *s <= '9' && whole * 10 + (*s - '0') <= 100) whole = whole * 10 + (*s++ - '0');
  int frac = 0;
  if (*s == '.') {
    ++s;
    // A point needs at least one digit after it, so "2." is refused.
    if (*s < '0' || *s > '9') return 0;
    int counted = 0;
    // Digits after the third are read but dropped, not rounded: "1.9999" gives 1999.
    for (; *s >= '0' && *s <= '9'; ++s)
      if (counted < 3) {
        frac = frac * 10 + (*s - '0');
        ++counted;
      }
    // Pads a short fraction to thousandths: the 5 of "1.5" becomes 500.
    for (; counted < 3; ++counted) frac *= 10;
  }
  if (*s == 'x' || *s == 'X') ++s;
  // Also catches a whole part above 100, whose last digits the loop left unread.
  if (*s) return 0;
  const int milli = whole * 1000 + frac;
  return milli >= 1000 && milli <= 4000 ? milli : 0;
}

// ---- Display height and supersampling ------------------------------------------------------------------------------
int match_display_px_h(SDL_Window* window) {
  // The limit replaces the height only when the display is taller, so small displays keep their
  // real height.
  const int h = display_height(window);
  return g_video_match_max_lines > 0 && h > g_video_match_max_lines ? g_video_match_max_lines : h;
}

int display_supersample(SDL_Window* window) {
  // Compares the real display height, not the one limited by `match_display_px_h`; otherwise a
  // match limit below the threshold would keep supersampling on for tall displays. 1000 means no
  // enlargement.
  if (g_video_ss_disable_at_lines > 0 && display_height(window) >= g_video_ss_disable_at_lines) return 1000;
  return g_video_ss_milli;
}

// ---- The scale -----------------------------------------------------------------------------------------------------
int host_ir_request_in_force() {
  // Environment first, then a mod, then the session's setting. In each of them 0 means no request
  // and passes the question on, so native has to be 1.
  if (g_video_internal_res_env) return g_video_internal_res_env;
  if (const int mod = psx_mod_internal_resolution_request()) return mod;
  return g_video_internal_res;
}

// Leaves `g_video_scale` alone when nobody asks for anything. Callers that want the title's scale
// in that case must put it there beforehand.
void apply_internal_resolution(int display_px) {
  bool unchanged = false;
  const int scale = compute_scale(host_ir_request_in_force(), ref_lines(), display_px, scale_cap(),
                                  display_supersample(nullptr), g_video_match_max_lines, g_title_scale,
                                  g_video_mod_supersample_chosen != 0, &unchanged);
  if (!unchanged) g_video_scale = scale;
}

// The same computation on the caller's numbers, without touching the globals. With no request it
// answers the title's scale, held between 1 and the cap, where `apply_internal_resolution` would
// leave the global as it is.
extern "C" int psx_host_enh_render_scale(int request, int ref_lines_, int display_px, int cap, int ss_milli,
                                         int match_max_lines, int title_scale, int mod_ss_chosen) {
  bool unchanged = false;
  const int scale = compute_scale(request, ref_lines_, display_px, cap, ss_milli, match_max_lines, title_scale,
                                  mod_ss_chosen != 0, &unchanged);
  return unchanged ? clamp_int(std::max(1, title_scale), 1, std::max(1, cap)) : scale;
}

// ---- Session request and live changes --------------------------------------------------------------------------------
namespace {
// `request` and `floor` use the preset table's encoding, `ss` is in thousandths and `dynamic` is 0
// or 1 when a request sets it.
struct ResolutionChoice {
  int request, dynamic, floor, ss;
};

// Without a request the title's own defaults stay in force: taking "native" there would drop the resolution and
// scale game.toml gives, which nothing else can then restore.
ResolutionChoice resolution_choice(const PsxHostEnhRequests& r) {
  if (!r.resolution_requested)
    return {g_title_resolution.internal_res, g_title_resolution.dynres, g_title_resolution.dynres_min,
            g_title_resolution.ss_milli};
  ResolutionChoice c{};
  // An explicit resolution also decides dynamic resolution: auto turns it on and anything else
  // turns it off, whatever the title's default says.
  if (r.resolution) {
    c.request = r.resolution;
    c.dynamic = r.resolution == -2;
  } else {
    c.request = g_title_resolution.internal_res;
    c.dynamic = g_title_resolution.dynres;
  }
  c.ss = r.supersample > 0 ? r.supersample : g_title_resolution.ss_milli;
  c.floor = r.resolution_min ? r.resolution_min : g_title_resolution.dynres_min;
  // Comes last so that an explicit setting beats what auto implied. 0 states nothing, 2 means on,
  // and other values mean off.
  if (r.dynamic_resolution) c.dynamic = r.dynamic_resolution == 2;
  return c;
}

// Cleared before the call, so a field that nobody fills reads as not requested.
PsxHostEnhRequests enh_requests() {
  PsxHostEnhRequests r;
  std::memset(&r, 0, sizeof r);
  psx_host_enh_requests(&r);
  return r;
}
}  // namespace

// Only fills the globals; the renderer is not touched. The scale goes back to the title's, which
// `apply_internal_resolution` later keeps if there is no request.
void session_internal_resolution() {
  const PsxHostEnhRequests r = enh_requests();
  const ResolutionChoice c = resolution_choice(r);
  g_video_internal_res = c.request;
  g_video_dynres = c.dynamic;
  g_video_dynres_min = c.floor;
  g_video_ss_milli = c.ss;
  g_video_scale = std::max(1, g_title_scale);
  g_video_mod_supersample_chosen = r.resolution_requested && r.supersample > 0;
  if (r.resolution_requested && r.resolution) {
    const char* label = psx_ir_label_for(r.resolution);
    std::printf("tovrik: host enhancements: Internal Resolution %s\n", label ? label : "?");
  }
}

int host_resolution_apply_live() {
  // Tested before anything is stored, so a refused change during netplay leaves the settings as
  // they were.
  if (psx_netplay_active()) return 0;
  const bool capable = live_capable_now();
  // Published even when the answer is no, because `psx_video_resolution_applied` reports this flag
  // to its callers.
  g_video_res_live_capable.store(capable ? 1 : 0);
  if (!capable) return 0;
  const ResolutionChoice c = resolution_choice(enh_requests());
  return video_resolution_apply_live(c.request, c.dynamic, c.ss) ? 1 : 0;
}

// The requested settings are stored whether or not the renderer can follow, while the scale is
// rolled back on failure. The result therefore tells about the live scale only; false means the
// stored request still waits for a relaunch.
bool video_resolution_apply_live(int request, int dynamic, int ss_milli) {
  const int old_dynamic = g_video_dynres;
  g_video_internal_res = request;
  g_video_dynres = dynamic ? 1 : 0;
  if (ss_milli >= 1000 && ss_milli <= 4000) g_video_ss_milli = ss_milli;
  const int old_scale = g_video_scale;
  const bool capable = live_capable_now();
  g_video_res_live_capable.store(capable ? 1 : 0);
  bool ok = false;
  if (capable) {
    // With no request from any source the computation leaves the scale alone, which here would be
    // the one from the previous live change. Resetting it first brings back the title's scale.
    if (!g_video_internal_res_env && !psx_mod_internal_resolution_request() && !g_video_internal_res)
      g_video_scale = std::max(1, g_title_scale);
    apply_internal_resolution(match_display_px_h(sdl_window));
    // 0 means the renderer refused. Otherwise the scale it reports, not the one asked for, becomes
    // the current one.
    const int applied = gl_renderer_set_internal_scale_live(g_video_scale);
    if (applied) {
      std::printf("tovrik: internal scale %dx (live)\n", applied);
      g_video_scale = applied;
      {
        // Request and supersample change together under the lock, so a debug query cannot see one
        // new and one old value.
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        g_video_res_applied_ir = g_video_dynres ? -2 : request;
        g_video_res_applied_ss = g_video_ss_milli;
      }
      g_video_res_live_failed.store(0);
      // Runs after the scale change because it reads the ceiling from the renderer and starts both
      // controllers on it.
      dynres_setup();
      ok = true;
    }
  }
  if (!ok) {
    // Puts back the scale the renderer is still drawing at, so the global does not claim a change
    // that never happened.
    g_video_scale = old_scale;
    g_video_res_live_failed.store(1);
    std::printf("tovrik: internal resolution change needs a relaunch (live change unavailable)\n");
  }
  // An environment value of 0 or more overrides the setting in both directions; a negative one
  // means it was not given.
  const bool want = g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres != 0;
  if (want) {
    // A controller that was already running is left as it is after a failed change, so its state
    // survives. It is set up here only if it was off before.
    if (!(old_dynamic && g_dynres.enabled)) {
      if (!ok) dynres_setup();
      if (!g_dynres.enabled && gl_renderer_dynamic_resolution_ceiling() > 1) g_dynres.enabled = 1;
    }
  } else {
    g_dynres.enabled = 0;
  }
  std::fflush(stdout);
  return ok;
}

// ---- Dynamic resolution -----------------------------------------------------------------------------------------------
void dynres_setup() {
  // Closed before the record is overwritten, since the file pointer would be lost with it.
  if (g_dynres.trace) std::fclose(g_dynres.trace);
  g_dynres = HostDynres{};
  if (!g_gl_active) return;
  const int ceiling = gl_renderer_dynamic_resolution_ceiling();
  const bool asked = g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres != 0;
  // A ceiling of 1 leaves no range to move in. The record stays cleared, with `enabled` at 0, and
  // the message appears only if someone asked for the feature.
  if (ceiling <= 1) {
    if (asked)
      std::printf("tovrik: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution window, "
                  "or dual raster)\n");
    return;
  }
  const int ref = ref_lines();
  int floor_request = g_video_dynres_min_env ? g_video_dynres_min_env : g_video_dynres_min;
  const int ir = host_ir_request_in_force();
  // A floor of "display" follows the request in force: under 1080p it becomes 1080 lines, or 5x at
  // a reference of 240. Auto maps back to the display, and without a request it stays the display.
  if (floor_request == -1 && ir) floor_request = ir == -2 ? -1 : ir;
  int level = 1;
  if (is_k_times(floor_request)) {
    level = k_of(floor_request);
  } else if (floor_request == -1 || floor_request == -2) {
    const int h = match_display_px_h(nullptr);
    level = h <= ref ? 1 : ceil_div(h, ref);
  } else if (floor_request >= 2) {
    level = floor_request <= ref ? 1 : ceil_div(floor_request, ref);
  }
  // A floor above the ceiling is pulled down to it: 8x under a ceiling of 5 gives 5, and the equal
  // bounds then leave the feature inert.
  const int floor = std::max(1, std::min(level, ceiling));
  // Both controllers get the same bounds, because `active` was just reset and may select either of
  // them later.
  dynres_init(&g_dynres.vblank, nullptr, floor, ceiling, ceiling);
  dynrt_init(&g_dynres.render_thread, nullptr, floor, ceiling, ceiling);
  g_dynres.floor = floor;
  g_dynres.ceiling = ceiling;
  g_dynres.enabled = floor < ceiling;
  // A positive number switches the feature on even when floor and ceiling are equal. Both
  // controllers are told, and the renderer steps at once to the level the vblank controller
  // answers.
  if (const char* f = std::getenv("PSX_DYNRES_FORCE"); f && std::atoi(f) > 0) {
    const int forced = std::atoi(f);
    g_dynres.enabled = 1;
    dynrt_force(&g_dynres.render_thread, forced);
    gl_renderer_step_internal_scale_now(dynres_force(&g_dynres.vblank, forced));
  }
  // Opened for writing from the start, so each new setup, including one after a live change,
  // replaces the earlier trace. If the file cannot be opened, play goes on without a trace.
  if (const char* t = std::getenv("PSX_DYNRES_TRACE"); t && *t) {
    g_dynres.trace = std::fopen(t, "w");
    if (g_dynres.trace) std::fputs("t_s,level,load,late,vblank_hz,decision\n", g_dynres.trace);
  }
  g_dynres.start_s = now_s();
  std::printf("tovrik: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
              g_dynres.enabled ? "on" : "inert (floor = ceiling)", floor, ceiling, floor * ref, ceiling * ref);
  std::fflush(stdout);
}

// Compares with the renderer's own scale instead of a remembered level, so a change made elsewhere
// is noticed. When the renderer refuses the step, neither the cost nor the history is recorded.
void dynres_apply_level(int level) {
  GlDynresStats st{};
  gl_renderer_dynres_stats(&st);
  const int current = st.scale;
  if (current == level) return;
  const uint64_t t0 = plat_perf_counter();
  if (!gl_renderer_step_internal_scale_now(level)) return;
  const double cost = double(plat_perf_counter() - t0) / double(plat_perf_frequency());
  // Measured in seconds around the step alone and given to the vblank controller; `last_ms` keeps
  // the same cost in milliseconds.
  dynres_note_step_cost(&g_dynres.vblank, cost);
  g_dynres.total_step_s += cost;
  g_dynres.last_from = current;
  g_dynres.last_to = level;
  g_dynres.last_ms = cost * 1000.0;
  g_dynres.step_done = 1;
  g_dynres.steps++;
}

// -1 when dynamic resolution is off. Otherwise the answer is the level the active controller
// settled on, which may differ from the one asked for.
extern "C" int psx_dynres_force(int level) {
  if (!g_dynres.enabled) return -1;
  const int applied = g_dynres.active == 1 ? dynrt_force(&g_dynres.render_thread, level)
                                           : dynres_force(&g_dynres.vblank, level);
  dynres_apply_level(applied);
  return applied;
}

// Any pointer may be null. The floor reads 0 while the feature is off, but the level still comes
// from the renderer and the ceiling from the last setup.
extern "C" void psx_dynres_summary(int* enabled, int* level, int* floor, int* ceiling) {
  GlDynresStats st{};
  gl_renderer_dynres_stats(&st);
  const int current = st.scale;
  if (enabled) *enabled = g_dynres.enabled;
  if (level) *level = current;
  if (floor) *floor = g_dynres.enabled ? g_dynres.floor : 0;
  if (ceiling) *ceiling = g_dynres.ceiling;
}

// Writes the members of a JSON object without the outer braces, for the caller to wrap. Returns
// the length without the terminator, or 0 when there is no buffer or the text does not fit.
extern "C" int psx_dynres_status_json(char* buf, int size) {
  if (!buf || size <= 0) return 0;
  GlDynresStats st{};
  gl_renderer_dynres_stats(&st);
  const int current = st.scale;
  const bool rt = g_dynres.active == 1;
  const int forced = rt ? g_dynres.render_thread.forced : g_dynres.vblank.forced;
  const int requested = g_video_dynres_env >= 0 ? g_video_dynres_env : g_video_dynres;
  char up[240] = "";
  if (g_dynres.enabled) {
    int used = 0;
    const char* sep = "";
    for (int l = g_dynres.floor; l <= g_dynres.ceiling; ++l) {
      const double t = now_s();
      const double left =
          rt ? dynrt_up_blocked_s(&g_dynres.render_thread, l, t) : dynres_up_blocked_s(&g_dynres.vblank, l, t);
      // Only levels that are still blocked are listed, each with its remaining seconds, as in
      // "5":1.2,"6":3.4.
      if (left <= 0) continue;
      char entry[48];
      const int n = std::snprintf(entry, sizeof entry, "%s\"%d\":%.1f", sep, l, left);
      // Stops at a whole entry, so the text stays valid JSON; 232 characters and the terminator
      // fit in the 240 bytes of `up`.
      if (used + n > 232) break;
      std::memcpy(up + used, entry, size_t(n) + 1);
      used += n;
      sep = ",";
    }
  }
  // The decision counters and timings are the controllers' own (presentation subsystem); the host's records give
  // the rest, and a key the controller state does not carry reads 0.
  static const char* const kVblankKeys[] = {
      "enabled", "requested", "ceiling", "floor", "level", "internal_lines", "forced", "load", "late", "vblank_hz",
      "scaled_share", "hold", "hold_s", "last_reason", "downs", "ups", "undos", "relapses", "windows",
      "held_windows", "steps", "deferred", "last_from", "last_to", "last_ms", "last_interval_ms", "last_prep_ms",
      "last_seed_ms", "last_rects_ms", "last_wide_ms", "hr_reallocs", "wide_reallocs", "step_cost_ms",
      "down_blocked_s", "up_blocked"};
  // The array order is the output order. A key added here without a branch in the chain below is
  // written as 0.
  static const char* const kRenderThreadKeys[] = {
      "enabled", "requested", "ceiling", "floor", "level", "internal_lines", "forced", "load", "budget", "bp_share",
      "guest_hz", "cpu_ms", "gpu_ms", "guest_bound", "over", "scaled_share", "hold", "hold_s", "last_reason",
      "downs", "ups", "undos", "relapses", "windows", "held_windows", "guest_bound_windows", "thin_windows", "steps",
      "last_from", "last_to", "last_ms", "frames_measured", "gpu_frames", "frames_dropped", "down_blocked_s",
      "up_blocked", "fast_downs", "descent_armed"};
  std::string out = rt ? "\"mode\":\"render_thread\"," : "";
  bool first = true;
  char v[64];
  // The two lists differ in length, so they are copied into vectors to share one loop.
  for (const char* key : rt ? std::vector<const char*>(std::begin(kRenderThreadKeys), std::end(kRenderThreadKeys))
                            : std::vector<const char*>(std::begin(kVblankKeys), std::end(kVblankKeys))) {
    const std::string k = key;
    if (k == "enabled") std::snprintf(v, sizeof v, "%d", g_dynres.enabled);
    else if (k == "requested") std::snprintf(v, sizeof v, "%d", requested);
    else if (k == "ceiling") std::snprintf(v, sizeof v, "%d", g_dynres.ceiling);
    else if (k == "floor") std::snprintf(v, sizeof v, "%d", g_dynres.enabled ? g_dynres.floor : 0);
    else if (k == "level") std::snprintf(v, sizeof v, "%d", current);
    else if (k == "internal_lines") std::snprintf(v, sizeof v, "%d", current * ref_lines());
    else if (k == "forced") std::snprintf(v, sizeof v, "%d", forced);
    else if (k == "steps") std::snprintf(v, sizeof v, "%u", g_dynres.steps);
    else if (k == "last_from") std::snprintf(v, sizeof v, "%d", g_dynres.last_from);
    else if (k == "last_to") std::snprintf(v, sizeof v, "%d", g_dynres.last_to);
    else if (k == "last_ms") std::snprintf(v, sizeof v, "%.3f", g_dynres.last_ms);
    else if (k == "step_cost_ms") std::snprintf(v, sizeof v, "%.3f", g_dynres.total_step_s * 1000.0);
    else if (k == "last_reason") std::snprintf(v, sizeof v, "\"\"");
    else if (k == "up_blocked") std::snprintf(v, sizeof v, "{");
    else std::snprintf(v, sizeof v, "0");
    out += (first ? "\"" : ",\"") + k + "\":" + v;
    // `v` holds only the opening brace for this key, because the list can be longer than its 64
    // bytes; the body and closing brace are appended here.
    if (k == "up_blocked") out += std::string(up) + "}";
    first = false;
  }
  // Counts the terminator too and writes nothing when the text is too long, so the caller never
  // gets cut-off JSON.
  if (out.size() + 1 > size_t(size)) return 0;
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return int(out.size());
}

// ---- Queries ------------------------------------------------------------------------------------------------------------
extern "C" void psx_video_resolution_info(int* request, int* ref, int* requested_scale, int* hidpi, int* win_w,
                                          int* win_h, int* px_w, int* px_h) {
  const int r = host_ir_request_in_force();
  // Auto is reported as the display request, since both lead to the same scale.
  if (request) *request = r == -2 ? -1 : r;
  if (ref) *ref = ref_lines();
  if (requested_scale) *requested_scale = g_video_requested_scale;
  if (hidpi) *hidpi = g_video_hidpi_window;
  host_sdl_window_size(sdl_window, win_w, win_h, px_w, px_h);
}

extern "C" void psx_video_resolution_applied(int* request, int* ss_milli, int* live_capable, int* live_failed) {
  {
    // The lock covers only the pair that must agree; the two flags below are read separately and
    // may already belong to a later change.
    std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
    if (request) *request = g_video_res_applied_ir;
    if (ss_milli) *ss_milli = g_video_res_applied_ss;
  }
  if (live_capable) *live_capable = g_video_res_live_capable.load();
  if (live_failed) *live_failed = g_video_res_live_failed.load();
}
