// The settings rows' actions: value cycles, index cycles, toggles and clamping setters over the model's working
// settings, each gated by the offer the row belongs to. Called by the views and the automation, once per action.
// UI thread.
//
// Index: the cycle table | cycles | toggles and setters | view mode and aspect
#include <algorithm>
#include <cstring>

#include "launcher_settings.h"
#include "launcher_util.h"

using namespace launcher_core;

namespace {

using Field = int32_t RecompLauncherCSettings::*;
using Gate = uint8_t LauncherModel::*;

// A null model counts as closed whatever the gate, so a caller may read the model once this
// returns true. A null gate asks only that the model exists.
bool open(const LauncherModel* m, Gate gate) { return m && (!gate || m->*gate); }

// ---- The cycle table ----------------------------------------------------------------------------------------------

// A value cycle: the values in cycle order and where a value outside them goes (below the smallest listed value,
// or any other), and the offer the action tests (none: the setting changes even while its row is hidden).
struct ValueCycle {
  Field field;
  const int32_t* values;
  // At least 1: next_value takes a remainder by it and reads the minimum of that many values.
  int count;
  int32_t below;
  int32_t other;
  Gate gate;
};

constexpr int32_t kScales[] = {1, 2, 3, 4, 5, 6};
// Listed in cycle order, not by size: 32040 comes last, so 48000 steps to 32040 and 32040 wraps to
// 32000.
constexpr int32_t kFreqTable[] = {32000, 44100, 48000, 32040};
constexpr int32_t kWindowWidths[] = {960, 1280, 1600, 1920};
constexpr int32_t kVsyncModes[] = {1, 2, 3, 4}; // 4 (VRR) only where offered
constexpr int32_t kSupersampling[] = {1, 2, 3, 4};
constexpr int32_t kAaSamples[] = {0, 2, 4, 8};
constexpr int32_t kFmvFilters[] = {1, 2, 3, 4};
constexpr int32_t kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
constexpr int32_t kFullscreenModes[] = {0, 1, 2};

// N is deduced from the array, so the count follows when a value is added to a table. The cycle
// keeps a pointer to the array, which must therefore have static storage.
template <size_t N>
constexpr ValueCycle row(Field f, const int32_t (&v)[N], int32_t below, int32_t other, Gate gate = nullptr) {
  return {f, v, int(N), below, other, gate};
}

using S = RecompLauncherCSettings;
using M = LauncherModel;
constexpr ValueCycle kScaleCycle = row(&S::window_scale, kScales, 1, 1);
// The settings file accepts rates from 8000 to 96000, so an unlisted one such as 22050 can be
// loaded; the first step takes it to 32000.
constexpr ValueCycle kFreqCycle = row(&S::audio_rate, kFreqTable, 32000, 32000);
constexpr ValueCycle kWindowCycle = row(&S::window_width, kWindowWidths, 1280, 1280);
constexpr ValueCycle kVsyncCycle = row(&S::vsync, kVsyncModes, 2, 2, &M::vsync_offered);
// 0 counts as 1, so it and every negative value step to 2.
constexpr ValueCycle kSupersamplingCycle = row(&S::supersampling, kSupersampling, 2, 1);
constexpr ValueCycle kAaCycle = row(&S::antialiasing, kAaSamples, 0, 0);
constexpr ValueCycle kFmvCycle = row(&S::fmv_filter, kFmvFilters, 1, 1, &M::fmv_filter_offered);
constexpr ValueCycle kInterpCycle = row(&S::interp_fps, kInterpFpsTable, 90, 90);
constexpr ValueCycle kRewindDepthCycle = row(&S::rewind_depth, kRewindDepths, 100, 100, &M::rewind_offered);
constexpr ValueCycle kRewindIntervalCycle = row(&S::rewind_interval, kRewindIntervals, 30, 30, &M::rewind_offered);
// The two fallbacks differ here: -1 steps to 1, while 3 steps to 0.
constexpr ValueCycle kFullscreenCycle = row(&S::fullscreen, kFullscreenModes, 1, 0);

// The value after `v`; `count` may shorten the list (the VRR mode exists only where offered).
int32_t next_value(const ValueCycle& c, int32_t v, int count) {
  // The wrap uses the shortened count too. Vsync 3 with a count of 3 gives values[3 % 3], which is
  // 1; with a count of 4 it gives values[3], which is 4.
  for (int i = 0; i < count; ++i)
    if (c.values[i] == v) return c.values[(i + 1) % count];
  // Reached only for an unlisted value. The minimum covers just the entries in use, as the search
  // did: a vsync of 4 with a count of 3 is not found, is not below 1, and goes to `other`, 2.
  const int32_t lowest = *std::min_element(c.values, c.values + count);
  return v < lowest ? c.below : c.other;
}

// A count of 0 means the whole table. The gate is tested before the setting is touched, so a null
// model ends here and the exported cycle functions need no check of their own.
void cycle(LauncherModel* m, const ValueCycle& c, int count = 0) {
  if (!open(m, c.gate)) return;
  int32_t& v = m->settings.*c.field;
  v = next_value(c, v, count > 0 ? count : c.count);
}

// The entry after index `v` of a list of `count`, wrapping; a negative index goes to the second entry.
int32_t next_index(int32_t v, int32_t count) {
  // An empty list leaves the index as it is, and the return also keeps the remainder below from
  // dividing by zero.
  if (count <= 0) return v;
  // The remainder matters for a list of one, where there is no second entry: 1 % 1 gives 0.
  if (v < 0) return 1 % count;
  // An index past the end restarts the list as the last one does: with a count of 3, both 2 and 7
  // go to 0.
  return v + 1 >= count ? 0 : v + 1;
}

// ---- Toggles and setters ------------------------------------------------------------------------------------------

int32_t toggle(LauncherModel* m, Field f, Gate gate = nullptr) {
  // Behind a closed gate the result is the stored value, which may be nonzero, so a nonzero result
  // alone does not show that a flip took place. A null model gives 0.
  if (!open(m, gate)) return m ? m->settings.*f : 0;
  int32_t& v = m->settings.*f;
  // Any nonzero value counts as on, so a stored 5 turns to 0 first and comes back as 1.
  v = v ? 0 : 1;
  return v;
}

// Needs lo <= hi, which std::clamp requires.
void set_clamped(LauncherModel* m, Field f, int32_t value, int32_t lo, int32_t hi, Gate gate = nullptr) {
  if (open(m, gate)) m->settings.*f = std::clamp(value, lo, hi);
}

// The profile's count is used only when it comes with a name list and is positive; otherwise the
// four built-in kinds apply. The result is thus at least 1, which the clamp to count - 1 in
// launcher_model_set_screen_kind depends on.
int32_t screen_kinds(const LauncherModel* m) {
  const LauncherConsoleProfile* p = m->profile;
  return p && p->screen_kind_names && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
}

bool aspect_bit(const LauncherModel* m, int bit) { return (m->aspect_mask >> bit) & 1u; }

}  // namespace

// ---- Cycles -------------------------------------------------------------------------------------------------------

extern "C" {

void launcher_model_cycle_scale(LauncherModel* m) { cycle(m, kScaleCycle); }
void launcher_model_cycle_freq(LauncherModel* m) { cycle(m, kFreqCycle); }
void launcher_model_cycle_window_size(LauncherModel* m) { cycle(m, kWindowCycle); }
// The offer is read before cycle() makes its null check, so this argument needs one of its own.
void launcher_model_cycle_vsync(LauncherModel* m) { cycle(m, kVsyncCycle, m && m->vrr_offered ? 4 : 3); }
void launcher_model_cycle_supersampling(LauncherModel* m) { cycle(m, kSupersamplingCycle); }
void launcher_model_cycle_aa(LauncherModel* m) { cycle(m, kAaCycle); }
void launcher_model_cycle_fmv_filter(LauncherModel* m) { cycle(m, kFmvCycle); }
void launcher_model_cycle_interp_fps(LauncherModel* m) { cycle(m, kInterpCycle); }
void launcher_model_cycle_rewind_depth(LauncherModel* m) { cycle(m, kRewindDepthCycle); }
void launcher_model_cycle_rewind_interval(LauncherModel* m) { cycle(m, kRewindIntervalCycle); }
void launcher_model_cycle_fullscreen(LauncherModel* m) { cycle(m, kFullscreenCycle); }

void launcher_model_cycle_display_layout(LauncherModel* m) {
  // The label list is the gate here; a list with a count of 0 still passes it, and next_index then
  // leaves the setting alone.
  if (m && m->display_layout_labels)
    m->settings.display_layout = next_index(m->settings.display_layout, m->display_layout_count);
}

void launcher_model_cycle_language(LauncherModel* m) {
  if (m && m->language_labels) m->settings.language = next_index(m->settings.language, m->language_count);
}

void launcher_model_cycle_screen_kind(LauncherModel* m) {
  if (m) m->settings.screen_kind = next_index(m->settings.screen_kind, screen_kinds(m));
}

void launcher_model_cycle_scaling_filter(LauncherModel* m) {
  if (!open(m, &M::scaling_filter_offered)) return;
  RecompLauncherCSettings& s = m->settings;
  // The pair (linear, sharp) runs (0,0), (1,0), (0,1), (0,0). Sharp is tested first, so a stored
  // (1,1) counts as sharp and both flags are cleared.
  if (s.sharp_filter) {
    s.sharp_filter = s.linear_filter = 0;
  } else if (s.linear_filter) {
    s.linear_filter = 0;
    s.sharp_filter = 1;
  } else {
    s.linear_filter = 1;
  }
}

void launcher_model_cycle_deadzone_pct(LauncherModel* m) {
  if (!m) return;
  // The integer division drops the remainder: 23 becomes 20 and then steps to 25, -3 becomes 0 and
  // steps to 5, and 52 becomes 50 and wraps to 0.
  const int32_t now = std::clamp(m->settings.deadzone_pct[0], 0, 50) / 5 * 5;
  m->settings.deadzone_pct[0] = m->settings.deadzone_pct[1] = now >= 50 ? 0 : now + 5;
}

void launcher_model_toggle_texture_filter(LauncherModel* m) {
  if (!m) return;
  int32_t& v = m->settings.texture_filter;
  // Without a value list the setting is a plain flag, and any nonzero value turns to 0.
  if (!m->texture_filter_values) {
    v = v ? 0 : 1;
    return;
  }
  const int32_t* values = m->texture_filter_values;
  const int n = m->texture_filter_count;
  const int32_t* at = std::find(values, values + n, v);
  // With values {0, 2, 5}, 2 is found at position 1 and gives values[2], 5; 5 gives values[3 % 3],
  // 0. An unlisted 3 gives values[0], so a list must hold at least one value.
  v = at == values + n ? values[0] : values[(at - values + 1) % n];
}

// ---- Toggles and setters ------------------------------------------------------------------------------------------

void launcher_model_set_scale(LauncherModel* m, int32_t value) { set_clamped(m, &S::window_scale, value, 1, 6); }

void launcher_model_toggle_filter(LauncherModel* m) {
  // The two flags stand for one choice, and launcher_model_cycle_scaling_filter reads a set
  // sharp_filter before linear_filter; left set, it would hide the linear filter just turned on.
  // Turning linear off leaves sharp_filter alone.
  if (toggle(m, &S::linear_filter) && m->scaling_filter_offered) m->settings.sharp_filter = 0;
}

void launcher_model_toggle_affine_filter(LauncherModel* m) { toggle(m, &S::affine_filter, &M::affine_filter_offered); }
void launcher_model_toggle_frame_blend(LauncherModel* m) { toggle(m, &S::frame_blend, &M::frame_blend_offered); }
void launcher_model_set_run_ahead(LauncherModel* m, int32_t value) {
  set_clamped(m, &S::run_ahead, value, 0, 4, &M::run_ahead_offered);
}
void launcher_model_toggle_widescreen(LauncherModel* m) { toggle(m, &S::widescreen_fixed, &M::widescreen_offered); }
void launcher_model_toggle_adaptive_view(LauncherModel* m) {
  toggle(m, &S::adaptive_view, &M::adaptive_view_offered);
}

void launcher_model_ws_cells_delta(LauncherModel* m, int32_t delta) {
  if (!m || !m->profile || !m->profile->ws_cells_offered) return;
  // A stored 0 steps from 8, so +1 gives 9 and -1 gives 7. The sum is made in 64 bits, so a huge
  // delta reaches the clamp instead of overflowing; since the clamp starts at 1, this action does
  // not store 0 again.
  const int64_t cells = m->settings.ws_cells == 0 ? 8 : m->settings.ws_cells;
  m->settings.ws_cells = int32_t(std::clamp<int64_t>(cells + delta, 1, 16));
}

void launcher_model_volume_delta(LauncherModel* m, int32_t delta) {
  // Widened before the addition, so an extreme delta cannot overflow int32 ahead of the clamp: 95
  // + 10 gives 100.
  if (m) m->settings.volume = int32_t(std::clamp<int64_t>(int64_t(m->settings.volume) + delta, 0, 100));
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
  if (m) copy_text(m->settings.audio_device, name);
}

void launcher_model_toggle_spu_hq(LauncherModel* m) { toggle(m, &S::spu_hq); }

void launcher_model_set_vsync(LauncherModel* m, int32_t value) {
  if (!open(m, &M::vsync_offered)) return;
  // An unsuitable value is dropped, not clamped as in launcher_model_set_scale: the numbers are
  // modes, and the nearest one would be a different choice.
  if ((value >= 1 && value <= 3) || (value == 4 && m->vrr_offered)) m->settings.vsync = value;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
  // Modes 3 and 4 are not remembered: 3 goes to 2, and the next toggle gives 1.
  if (open(m, &M::vsync_offered)) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

void launcher_model_set_internal_resolution(LauncherModel* m, int32_t index) {
  // The offer is tested first because the count and the values are read only once it holds. The
  // index is a position in the list; what gets stored is the value at that position.
  if (launcher_model_internal_resolution_offered(m) && index >= 0 && index < m->resolution_count)
    m->settings.internal_resolution = m->resolution_values[index];
}

void launcher_model_apply_internal_resolution_settings(LauncherModel* m) {
  if (launcher_model_internal_resolution_offered(m) && launcher_model_internal_resolution_index(m) < 0)
    m->settings.internal_resolution = m->resolution_values[0];
}

int32_t launcher_model_normalize_texture_filter(const LauncherModel* m, int32_t value) {
  // Changes nothing in the model, only returns the value to store. An unlisted value falls to the
  // first entry, the same one launcher_model_toggle_texture_filter picks on a miss.
  if (!m || !m->texture_filter_values) return value ? 1 : 0;
  const int32_t* end = m->texture_filter_values + m->texture_filter_count;
  return std::find(m->texture_filter_values, end, value) != end ? value : m->texture_filter_values[0];
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
  if (!open(m, &M::shader_offered)) return;
  RecompLauncherCSettings& s = m->settings;
  copy_text(s.shader_path, path);
  // Tested on the stored copy, so a null path and an empty one end alike: the preset is cleared
  // and the renderer settings stay as they were.
  if (!s.shader_path[0]) return;
  // Presets need the OpenGL renderer, the second of the pair.
  s.present_mode = 2;
  // The index and the id name the same renderer and are changed together; renderer_ids[1] may be
  // read only when the list has two entries.
  s.renderer = 1;
  const bool two = m->renderer_ids && m->renderer_count >= 2;
  copy_text(s.renderer_id, two ? m->renderer_ids[1] : "");
}

void launcher_model_clear_shader_path(LauncherModel* m) {
  // Clears only the path; present_mode and the renderer chosen by launcher_model_set_shader_path
  // stay in force.
  if (open(m, &M::shader_offered)) m->settings.shader_path[0] = '\0';
}

void launcher_model_set_screen_kind(LauncherModel* m, int32_t index) {
  if (open(m, &M::screen_kind_offered)) m->settings.screen_kind = std::clamp(index, 0, screen_kinds(m) - 1);
}

void launcher_model_toggle_scanlines(LauncherModel* m) {
  if (toggle(m, &S::scanlines, &M::scanlines_offered) && m->settings.scanline_strength == 0)
    m->settings.scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* m, int32_t value) {
  set_clamped(m, &S::scanline_strength, value, 1, 100, &M::scanlines_offered);
}

int32_t launcher_model_toggle_frame_interp(LauncherModel* m) { return toggle(m, &S::frame_interpolation); }
int32_t launcher_model_toggle_skip_fmv(LauncherModel* m) { return toggle(m, &S::skip_fmv); }
int32_t launcher_model_toggle_turbo_loads(LauncherModel* m) { return toggle(m, &S::turbo_loads); }
void launcher_model_toggle_rewind_enabled(LauncherModel* m) { toggle(m, &S::rewind_enabled, &M::rewind_offered); }

void launcher_model_set_fullscreen(LauncherModel* m, int32_t value) { set_clamped(m, &S::fullscreen, value, 0, 2); }
void launcher_model_toggle_fullscreen(LauncherModel* m) {
  // Moves only between 0 and 1: a stored 2 goes to 0 and the next toggle gives 1, so mode 2 is
  // reached through the cycle or the setter.
  if (m) m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
}

void launcher_model_request_skip_toggle(LauncherModel* m) {
  if (!m) return;
  // Turning the skip on waits for an answer: the setting stays 0 until launcher_model_skip_confirm
  // sets it, and launcher_model_skip_cancel only closes the question.
  if (m->settings.skip_launcher)
    m->settings.skip_launcher = 0;
  else
    m->confirm_skip = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
  if (!m) return;
  m->settings.skip_launcher = 1;
  m->confirm_skip = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
  if (m) m->confirm_skip = 0;
}

// ---- View mode and aspect -----------------------------------------------------------------------------------------

void launcher_model_cycle_aspect(LauncherModel* m) {
  if (!m) return;
  RecompLauncherCSettings& s = m->settings;
  // In fullscreen the adaptive view fills the display whatever the aspect says.
  if (m->adaptive_view_offered && s.adaptive_view && s.fullscreen != 0) return;
  // A label list takes precedence over the mask, which is not looked at when there is one.
  if (m->aspect_labels) {
    s.aspect = next_index(s.aspect, m->aspect_count);
    return;
  }
  if (!m->aspect_mask) return;
  // The plain step through 0, 1, 2 comes first, with a negative aspect going to 1 and 2 or more to
  // 0. The lines after it move the result off modes that are not offered.
  int32_t next = s.aspect < 0 ? 1 : (s.aspect >= 2 ? 0 : s.aspect + 1);
  const bool wide = aspect_bit(m, 1), ultra = aspect_bit(m, 2);
  if (wide && !ultra && next == 2) next = 0;
  // With only bit 2 set, 0 steps to 1 and is moved on to 2, and 2 wraps to 0. With only bit 1 set,
  // the line above turns the 2 after 1 into 0.
  if (!wide && ultra && next == 1) next = 2;
  if (!wide && !ultra) next = 0;
  s.aspect = next;
}

void launcher_model_cycle_view_mode(LauncherModel* m) {
  if (!m) return;
  RecompLauncherCSettings& s = m->settings;
  const bool choices = m->aspect_labels || m->aspect_mask;
  // Adaptive view is the last stop of the cycle, so it is tested first and leaving it returns to
  // the start. The aspect must be reset here because it kept its last value while adaptive view
  // was on.
  if (m->adaptive_view_offered && s.adaptive_view) {
    s.adaptive_view = 0;
    if (choices)
      s.aspect = 0;
    else
      s.widescreen_fixed = 0;
    return;
  }
  if (!choices) {
    // With both modes offered, (fixed, adaptive) runs (0,0), (1,0), (0,1), (0,0). When fixed
    // widescreen is not offered its step is passed over, and with neither offered the view stays
    // native.
    if (s.widescreen_fixed || !m->widescreen_offered) {
      s.widescreen_fixed = 0;
      if (m->adaptive_view_offered) s.adaptive_view = 1;
    } else {
      s.widescreen_fixed = 1;
    }
    return;
  }
  // Stays -1 when no further aspect follows; the end of the function then turns to adaptive view
  // or back to 0.
  int32_t next = -1;
  if (m->aspect_labels) {
    // With three labels, 0 goes to 1 and 1 to 2; 2 has no successor, and neither has a stored
    // index outside the list.
    if (s.aspect >= 0 && s.aspect < m->aspect_count - 1) next = s.aspect + 1;
  } else {
    const bool wide = aspect_bit(m, 1), ultra = aspect_bit(m, 2);
    // Without bit 1, aspect 0 steps straight to 2. A stored 1 still moves on to 2 when bit 2 is
    // set, even if bit 1 is not.
    if (s.aspect == 0 && wide)
      next = 1;
    else if ((s.aspect == 1 || (s.aspect == 0 && !wide)) && ultra)
      next = 2;
  }
  if (next >= 0)
    s.aspect = next;
  else if (m->adaptive_view_offered)
    s.adaptive_view = 1;
  else
    s.aspect = 0;
}

}  // extern "C"
