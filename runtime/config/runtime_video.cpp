// The [video] table of the game.toml runtime block: rendering, presentation, pacing and movie-skip defaults,
// the internal-resolution presets and the aspect-ratio parser shared with settings.toml.
// Called by parse_runtime_block on the main thread.
#include "config/config_read.h"
#include "config/runtime_sections.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace TovrikV4 {

// Supplies the resolution preset table and translates the video table into RuntimeConfig, stopping
// with an exception at the first value it refuses. Small helpers check a value and return an
// optional, and the main reader stores it only when the key was present, so defaults survive.
// Resolution text is matched against this table first and read as plain digits only afterwards.
// Matching lower-cases the input, so keys here must be lower-case. Multiples are coded as -(100 +
// k), for example 4x as -104, which keeps them clear of -1 for the display and -2 for auto.
const InternalResolutionPreset k_psx_ir_presets[41] = {
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},   {"3x", "3x", -103},   {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},   {"7x", "7x", -107},   {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110}, {"11x", "11x", -111}, {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114}, {"15x", "15x", -115}, {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118}, {"19x", "19x", -119}, {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122}, {"23x", "23x", -123}, {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126}, {"27x", "27x", -127}, {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130}, {"31x", "31x", -131}, {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},          {"5k", "5k", 2880},   {"8k", "8k", 4320},   {"display", "Match display", -1},
    {"auto", "Auto", -2},
};

// The most output lines a resolution value may name.
static constexpr int64_t kMaxLines = 8640;

// A resolution value: an integer of lines, a preset key in any case, or decimal digits. Every unusable value,
// whatever its TOML type, throws `message`.
static int32_t read_resolution(const toml::value& v, bool allow_auto, const char* message) {
  // Integers bypass the preset table and must lie in 2..8640. A plain 1 is refused because the
  // table uses that value for "native", and negative numbers are refused so that the preset codes
  // cannot be entered directly.
  if (v.is_integer()) {
    const int64_t lines = static_cast<int64_t>(v.as_integer());
    if (lines < 2 || lines > kMaxLines) throw std::runtime_error(message);
    return static_cast<int32_t>(lines);
  }
  // Floats, booleans and other TOML types end here with the caller's message instead of a library
  // type error.
  if (!v.is_string()) throw std::runtime_error(message);
  const std::string text = ascii_lower(toml::get<std::string>(v));
  for (const InternalResolutionPreset& p : k_psx_ir_presets) {
    if (text != p.key) continue;
    // Only the exact code for auto depends on the caller; "display" and the multiples stay
    // available when `allow_auto` is false.
    if (p.value == -2 && !allow_auto) throw std::runtime_error(message);
    return p.value;
  }
  // An empty string would skip the digit loop and reach the range check as 0; it is refused here
  // first.
  if (text.empty()) throw std::runtime_error(message);
  int64_t lines = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw std::runtime_error(message);
    lines = lines * 10 + (c - '0');
    // Checking the limit after each digit also keeps the sum from overflowing, however long the
    // text is. For "99999" the running value is 9, 99, 999, then 9999, which exceeds 8640 and
    // throws before the last digit is read.
    if (lines > kMaxLines) throw std::runtime_error(message);
  }
  if (lines < 2) throw std::runtime_error(message);
  return static_cast<int32_t>(lines);
}

// Splits at the first colon and converts both halves through `to_int`, writing the outputs only
// after every check has passed. "4:3:2" fails because its second half, "3:2", is not consumed
// whole.
bool parse_aspect_ratio(const std::string& text, int* w, int* h) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  auto to_int = [](const std::string& part, long* out) {
    // strtol reports overflow through errno but never clears it, so a stale ERANGE from an earlier
    // call would otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(part.c_str(), &end, 10);
    if (end == part.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *out = v;
    return true;
  };
  long W = 0, H = 0;
  if (!to_int(text.substr(0, colon), &W) || !to_int(text.substr(colon + 1), &H)) return false;
  if (W < 1 || W > 99 || H < 1 || H > 99) return false;
  // Cross-multiplied integers avoid rounding, so both limits are accepted exactly: 4:3 gives 12
  // against 12 and 32:9 gives 288 against 288. 16:9 passes with 48 >= 36 and 288 >= 144, while 5:4
  // fails with 15 < 16.
  if (3 * W < 4 * H || 32 * H < 9 * W) return false;  // narrower than 4:3, wider than 32:9
  *w = static_cast<int>(W);
  *h = static_cast<int>(H);
  return true;
}

// A number key inside lo..hi; NaN and infinities never pass a range.
static std::optional<double> number_in(const toml::value& t, const std::string& key, double lo, double hi,
                                       const char* message) {
  if (!cfg_has(t, key)) return std::nullopt;
  const double v = toml_number(t, key);
  // The finite test is needed for NaN, which compares false with both bounds and would slip
  // through them. `fmt::runtime` is used because the format string arrives as a parameter and
  // cannot be checked at compile time.
  if (!std::isfinite(v) || v < lo || v > hi) throw std::runtime_error(fmt::format(fmt::runtime(message), v));
  return v;
}

// An integer key whose value must be one of a signed range; checked on the full 64-bit value so that a huge
// number cannot wrap into the range.
static std::optional<int32_t> signed_in(const toml::value& t, const std::string& key, int64_t lo, int64_t hi,
                                        const char* message) {
  if (!cfg_has(t, key)) return std::nullopt;
  const int64_t v = cfg_require_int(t, key);
  if (v < lo || v > hi) throw std::runtime_error(fmt::format(fmt::runtime(message), v));
  return static_cast<int32_t>(v);
}

void read_runtime_video(const toml::value& t, const std::filesystem::path& project_root, RuntimeConfig& rc) {
  // Passes the member's current value as the fallback, so an absent key leaves the default from
  // RuntimeConfig in place.
  auto flag = [&](const char* key, bool& member) { member = cfg_bool(t, key, member); };
  // The narrowing is lossless for the calls below, since each range given to `rt_uint_in` ends far
  // below the 32-bit limit.
  auto set_u32 = [](std::optional<uint64_t> v, uint32_t& member) {
    if (v) member = static_cast<uint32_t>(*v);
  };
  auto set_i32 = [](std::optional<int> v, int32_t& member) {
    if (v) member = *v;
  };

  set_u32(rt_uint_in(t, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}"), rc.supersampling);
  set_u32(rt_uint_in(t, "depth24_trailing_margin", 0, 64, "[video] depth24_trailing_margin out of range (0..64): {}"),
          rc.depth24_trailing_margin);
  // Fetches the raw value instead of a typed one, because this key may be an integer or a string
  // and `read_resolution` decides which.
  if (const toml::value* v = cfg_find(t, "internal_resolution"))
    rc.internal_resolution = read_resolution(
        *v, true,
        "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or a "
        "number of lines");
  flag("dynamic_resolution", rc.dynamic_resolution);
  // "auto" is refused here, since a lower bound for dynamic resolution cannot itself be the
  // automatic mode.
  if (const toml::value* v = cfg_find(t, "dynamic_resolution_min"))
    rc.dynamic_resolution_min = read_resolution(
        *v, false,
        "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a "
        "number of lines");
  set_u32(rt_uint_in(t, "resolution_reference_lines", 120, 1024,
                     "[video] resolution_reference_lines out of range (120..1024): {}"),
          rc.resolution_reference_lines);
  if (auto v = rt_uint_in(t, "match_display_max_lines", 0, kMaxLines,
                          "[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}")) {
    // The allowed set has a gap that one lo..hi check cannot express: 100 passes the 0..8640 test
    // above and is refused here, while 0 stays valid as "no cap".
    if (*v != 0 && *v < 240)
      throw std::runtime_error(fmt::format("[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}", *v));
    rc.match_display_max_lines = static_cast<uint32_t>(*v);
  }
  if (auto v = rt_uint_in(t, "supersample_disable_at_lines", 0, kMaxLines,
                          "[video] supersample_disable_at_lines must be 0 or 240..8640: {}")) {
    // Same split check as for the display cap: 0 is let through, 1..239 is refused.
    if (*v != 0 && *v < 240)
      throw std::runtime_error(fmt::format("[video] supersample_disable_at_lines must be 0 or 240..8640: {}", *v));
    rc.supersample_disable_at_lines = static_cast<uint32_t>(*v);
  }
  set_u32(rt_uint_in(t, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}"),
          rc.window_width);
  flag("antialiasing", rc.antialiasing);
  set_i32(rt_enum(t, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}},
                  "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}"),
          rc.antialiasing_mode);
  if (auto v = number_in(t, "bloom", 0.0, 2.0, "[video] bloom out of range (0.0..2.0): {}"))
    rc.bloom = static_cast<float>(*v);
  if (cfg_has(t, "post_shader")) {
    const std::string shader = cfg_require_string(t, "post_shader");
    // An empty string is accepted and leaves the path as it was, so it works like an absent key.
    if (!shader.empty()) rc.post_shader = cfg_resolve(project_root, shader);
  }
  // Kept as an integer in thousandths. Adding 0.5 before the truncating cast rounds to nearest,
  // which holds because the value is at least 1.0: 1.5 becomes 1500 and 1.0996 becomes 1100.
  if (auto v = number_in(t, "supersample", 1.0, 4.0, "[video] supersample out of range (1.0..4.0): {}"))
    rc.supersample_x1000 = static_cast<int32_t>(*v * 1000.0 + 0.5);
  // The codes are not consecutive: "xbr" is 3, and no word here yields 2.
  set_i32(rt_enum(t, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}},
                  "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}"),
          rc.texture_filtering);
  set_i32(rt_enum(t, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}},
                  "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}"),
          rc.fmv_filter);
  set_i32(rt_enum(t, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}},
                  "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}"),
          rc.renderer);
  flag("offer_vulkan", rc.offer_vulkan);
  flag("geometry_correction", rc.geometry_correction);
  flag("perspective_texturing", rc.perspective_texturing);
  flag("pgxp_cpu_mode", rc.pgxp_cpu_mode);
  // The assignment inside the condition is intended: it records presence in both cases and reads
  // the number only when there is one. An integer such as 1 is accepted as well as 1.0.
  if ((rc.has_pgxp_tolerance = cfg_has(t, "pgxp_tolerance"))) rc.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
  if ((rc.has_pgxp_position_fallback = cfg_has(t, "pgxp_position_fallback")))
    rc.pgxp_position_fallback = cfg_bool(t, "pgxp_position_fallback", true);
  flag("pgxp_preserve_projection", rc.pgxp_preserve_projection);
  flag("fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
  set_i32(rt_enum(t, "texture_lod", {{"off", 0}, {"mipmap", 1}}, "[video] texture_lod must be \"off\" or \"mipmap\": {}"),
          rc.texture_lod);
  if (auto v = signed_in(t, "anisotropic_filtering", 1, 16, "[video] anisotropic_filtering must be 1..16: {}"))
    rc.anisotropic_filtering = *v;
  flag("accurate_blending", rc.accurate_blending);
  // "scaled" is accepted as another spelling of "on"; both store 1.
  set_i32(rt_enum(t, "dithering", {{"on", 1}, {"scaled", 1}, {"fine", 2}, {"off", 0}},
                  "[video] dithering must be \"on\", \"fine\" or \"off\": {}"),
          rc.dithering);
  flag("pgxp_depth_buffer", rc.pgxp_depth_buffer);
  flag("pgxp_color_correction", rc.pgxp_color_correction);
  if (cfg_has(t, "pgxp_depth_threshold")) rc.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
  set_i32(rt_enum(t, "pgxp_seam", {{"off", 0}, {"fine", 1}, {"wide", 2}},
                  "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\""),
          rc.pgxp_seam);
  flag("pgxp_mod_only", rc.pgxp_mod_only);
  set_i32(rt_enum(t, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
                  "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}"),
          rc.crt_filter);
  flag("scanlines", rc.scanlines);
  if (cfg_has(t, "scanline_strength")) {
    // Clamped without a message; NaN has no place in the range and keeps the default.
    const double s = toml_number(t, "scanline_strength");
    // Infinities are clamped like other numbers, so 1.7 and +inf both become 1.0 and a negative
    // value becomes 0.0.
    if (!std::isnan(s)) rc.scanline_strength = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
  }
  flag("auto_skip_fmv", rc.auto_skip_fmv);
  flag("offer_skip_fmv", rc.offer_skip_fmv);
  rc.fmv_skip_total_table = static_cast<uint32_t>(cfg_int(t, "fmv_skip_total_table", rc.fmv_skip_total_table));
  rc.fmv_skip_movie_id = static_cast<uint32_t>(cfg_int(t, "fmv_skip_movie_id", rc.fmv_skip_movie_id));
  rc.fmv_skip_end_total = static_cast<uint32_t>(cfg_int(t, "fmv_skip_end_total", rc.fmv_skip_end_total));
  flag("fmv_skip_no_xa", rc.fmv_skip_no_xa);
  if (cfg_has(t, "fmv_skip_no_xa_hold")) {
    const int64_t hold = cfg_require_int(t, "fmv_skip_no_xa_hold");
    // The range is tested on the 64-bit value, so the cast below cannot change it.
    if (hold < 4 || hold > 3600) throw std::runtime_error("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
    rc.fmv_skip_no_xa_hold = static_cast<int32_t>(hold);
  }
  flag("low_latency_input", rc.low_latency_input);
  flag("texture_window_batching", rc.texture_window_batching);
  flag("render_thread", rc.render_thread);
  flag("present_every_vblank", rc.present_every_vblank);
  flag("offer_render_pipeline", rc.offer_render_pipeline);
  flag("present_thread", rc.present_thread);
  flag("frame_generation", rc.frame_generation);
  set_i32(rt_enum(t, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}},
                  "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}"),
          rc.frame_generation_method);
  // Several words share a code: "on" and "vsync" store 1, "off" and "immediate" store 0. Adaptive
  // is negative, so code using this member must not treat it as a plain on/off flag.
  set_i32(rt_enum(t, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}},
                  "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}"),
          rc.vsync);
  // Without the key the member keeps -1, which differs from an explicit "off" stored as 0.
  set_i32(rt_enum(t, "fullscreen", {{"off", 0}, {"borderless", 1}, {"exclusive", 2}},
                  "[video] fullscreen must be \"off\"|\"borderless\"|\"exclusive\": {}"),
          rc.fullscreen);
  flag("frame_interpolation", rc.frame_interpolation);
  if (cfg_has(t, "frame_interpolation_fps")) {
    const int64_t fps = cfg_require_int(t, "frame_interpolation_fps");
    // 0 is exempt from the lower limit because it selects the display's rate. 60 is refused and
    // 120 accepted; the upper bound keeps the cast to 32 bits exact.
    if (fps != 0 && (fps < 90 || fps > INT32_MAX))
      throw std::runtime_error("[video] frame_interpolation_fps must be 0 (display) or >= 90");
    rc.frame_interpolation_fps = static_cast<int32_t>(fps);
  }
  flag("offer_frame_interpolation", rc.offer_frame_interpolation);
  if (cfg_has(t, "aspect_ratio")) {
    const std::string text = cfg_require_string(t, "aspect_ratio");
    // The parser writes straight into `rc`, which is fine because a refused text leaves both
    // members untouched before the throw.
    if (!parse_aspect_ratio(text, &rc.aspect_w, &rc.aspect_h))
      throw std::runtime_error(fmt::format(
          "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
          "\"16:9\"): {}",
          text));
  }
}

}  // namespace TovrikV4
