// The runtime block's [video] table: resolution and supersampling, filters, the renderer, precise-geometry
// switches, screen look, pacing, frame generation, aspect ratio and movie skipping; also the internal-resolution
// presets and the "W:H" parser shared with the settings reader. Called by parse_runtime_block on the main thread.
#include "config/config_read.h"
#include "config/runtime_block_read.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace TovrikV4 {

// Converts the video table's words and numbers into the codes and ranges RuntimeConfig holds,
// stopping with an exception at the first bad value. The preset rows feed read_resolution and use
// one signed number for three kinds of choice: multiplier N is stored as -100 - N, so 3x is -103;
// line counts are positive; display and auto are -1 and -2. The array takes its size from
// k_psx_ir_preset_count, so a new row needs that count raised with it. Aspect ratios go through a
// separate parser that reports failure by its return value.
const PsxIrPreset k_psx_ir_presets[k_psx_ir_preset_count] = {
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

// Output lines beyond 8K are never useful; 1 is refused so that "native" stays the only way to ask for it.
static constexpr int64_t kMinLines = 2;
// Twice the 4320 lines of the 8k preset. It also bounds the digit loop in read_resolution and
// makes its narrowing casts lossless.
static constexpr int64_t kMaxLines = 8640;

// A resolution value: lines as an integer or digit text, or a preset key in any letter case. Every unusable value,
// whatever its TOML type, fails with `message`.
static void read_resolution(const toml::value& video, const char* key, bool allow_auto, const char* message,
                            int32_t& member) {
  const toml::value* v = cfg_find(video, key);
  if (!v) return;
  if (v->is_integer()) {
    const int64_t lines = static_cast<int64_t>(v->as_integer());
    // The argument is empty because the resolution messages have no "{}" to fill.
    if (lines < kMinLines || lines > kMaxLines) rb_fail(message, "");
    member = static_cast<int32_t>(lines);
    return;
  }
  if (!v->is_string()) rb_fail(message, "");
  const std::string text = ascii_lower(toml::get<std::string>(*v));
  // Presets are tried before digits, since keys such as "720p" and "4k" would fail the digit loop.
  for (const PsxIrPreset& p : k_psx_ir_presets) {
    if (text == p.key) {
      // -2 is the "auto" row. dynamic_resolution_min passes allow_auto as false, so its lower
      // bound must be a definite choice or "display".
      if (p.value == -2 && !allow_auto) rb_fail(message, "");
      member = p.value;
      return;
    }
  }
  int64_t lines = 0;
  for (char c : text) {
    if (c < '0' || c > '9') rb_fail(message, "");
    lines = lines * 10 + (c - '0');
    // Testing after each digit keeps long input from overflowing: "99999999999" already fails at
    // its fourth digit, when lines reaches 9999. Leading zeros are harmless, so "0720" gives 720.
    if (lines > kMaxLines) rb_fail(message, "");
  }
  // The loop accepts an empty text, "0" and "1"; they are refused here.
  if (text.empty() || lines < kMinLines) rb_fail(message, "");
  member = static_cast<int32_t>(lines);
}

// One part of "W:H" as the standard decimal conversion reads it (leading blanks and a sign allowed), consumed whole.
static bool aspect_part(const std::string& text, long& out) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so a stale ERANGE would refuse
  // a good number.
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  // end == begin means no digits were found, and a remaining character refuses text such as "16x".
  // The int limits give the same answer where long is 64 bits wide as where it is 32.
  if (end == begin || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  out = v;
  return true;
}

// Writes w and h only after every test has passed, so a false return leaves both as they were. The
// text is split at its first colon; in "16:9:1" the second part is "9:1", which aspect_part
// refuses.
bool parse_aspect_ratio(const std::string& text, int32_t& w, int32_t& h) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  long pw = 0, ph = 0;
  if (!aspect_part(text.substr(0, colon), pw) || !aspect_part(text.substr(colon + 1), ph)) return false;
  if (pw < 1 || pw > 99 || ph < 1 || ph > 99) return false;
  // Cross-multiplying avoids fractions, and the 1..99 limit keeps the products small. 4:3 compares
  // 12 with 12 and passes, while 5:4 compares 15 with 16 and is too narrow. 32:9 compares 288 with
  // 288 and passes, while 33:9 compares 288 with 297 and is too wide.
  if (3 * pw < 4 * ph || 32 * ph < 9 * pw) return false;  // narrower than 4:3, wider than 32:9
  w = static_cast<int32_t>(pw);
  h = static_cast<int32_t>(ph);
  return true;
}

void rb_read_video(const toml::value& root, const std::filesystem::path& project_root, RuntimeConfig& rc) {
  const toml::value* vp = rb_section(root, "video");
  if (!vp) return;
  const toml::value& v = *vp;
  rb_unsigned_member(v, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}", rc.supersampling);
  rb_unsigned_member(v, "depth24_trailing_margin", 0, 64, "[video] depth24_trailing_margin out of range (0..64): {}",
                     rc.depth24_trailing_margin);
  read_resolution(v, "internal_resolution", true,
                  "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
                  "auto, or a number of lines",
                  rc.internal_resolution);
  rb_bool(v, "dynamic_resolution", rc.dynamic_resolution);
  read_resolution(v, "dynamic_resolution_min", false,
                  "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, "
                  "or a number of lines",
                  rc.dynamic_resolution_min);
  rb_unsigned_member(v, "resolution_reference_lines", 120, 1024,
                     "[video] resolution_reference_lines out of range (120..1024): {}", rc.resolution_reference_lines);
  // "0 or 240..8640": the unsigned test on value - 240 would miss 0, so 0 is let through first.
  uint64_t lines = 0;
  // cfg_has comes first so that an absent key cannot be taken for an explicit 0 and overwrite the
  // default.
  if (cfg_has(v, "match_display_max_lines") && cfg_int(v, "match_display_max_lines", 0) == 0)
    rc.match_display_max_lines = 0;
  else if (rb_unsigned(v, "match_display_max_lines", 240, 8640,
                       "[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}", lines))
    rc.match_display_max_lines = static_cast<uint32_t>(lines);
  // Same shape as above: 0 is stored directly, 100 throws, 240 is stored, and an absent key
  // changes nothing.
  if (cfg_has(v, "supersample_disable_at_lines") && cfg_int(v, "supersample_disable_at_lines", 0) == 0)
    rc.supersample_disable_at_lines = 0;
  else if (rb_unsigned(v, "supersample_disable_at_lines", 240, 8640,
                       "[video] supersample_disable_at_lines must be 0 or 240..8640: {}", lines))
    rc.supersample_disable_at_lines = static_cast<uint32_t>(lines);
  rb_unsigned_member(v, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}",
                     rc.window_width);
  rb_bool(v, "antialiasing", rc.antialiasing);
  // Stored separately from the `antialiasing` bool above; the two are not reconciled here.
  rb_enum(v, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}},
          "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}", rc.antialiasing_mode);
  // Shared by bloom and supersample. It is used only when rb_number returns true, which means it
  // has just been written, so an earlier key's value cannot leak into a later one.
  double number = 0.0;
  if (rb_number(v, "bloom", 0.0, 2.0, "[video] bloom out of range (0.0..2.0): {}", number))
    rc.bloom = static_cast<float>(number);
  if (cfg_has(v, "post_shader")) {
    const std::string shader = cfg_string(v, "post_shader");
    // An empty text leaves post_shader unchanged instead of being resolved against the project
    // root.
    if (!shader.empty()) rc.post_shader = cfg_resolve(project_root, shader);
  }
  // Stored as whole thousandths. The cast truncates, so adding 0.5 rounds to nearest: 1.2346
  // becomes 1235 instead of 1234. This works because the range allows no negative values.
  if (rb_number(v, "supersample", 1.0, 4.0, "[video] supersample out of range (1.0..4.0): {}", number))
    rc.supersample_x1000 = static_cast<int32_t>(number * 1000.0 + 0.5);
  rb_enum(v, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}},
          "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}", rc.texture_filtering);
  rb_enum(v, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}},
          "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}", rc.fmv_filter);
  rb_enum(v, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}},
          "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}", rc.renderer);
  rb_bool(v, "offer_vulkan", rc.offer_vulkan);
  rb_bool(v, "geometry_correction", rc.geometry_correction);
  rb_bool(v, "perspective_texturing", rc.perspective_texturing);
  rb_bool(v, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
  // Any value a float holds: a negative tolerance switches the tolerance test off. A NaN or infinity (or a double
  // that becomes one as a float) would pass every comparison it meets unchanged, so it is refused like a bad bloom.
  if (rb_number(v, "pgxp_tolerance", -FLT_MAX, FLT_MAX, "[video] pgxp_tolerance must be a finite number: {}",
                rc.pgxp_tolerance))
    rc.has_pgxp_tolerance = true;
  rb_bool(v, "pgxp_position_fallback", rc.pgxp_position_fallback, &rc.has_pgxp_position_fallback);
  rb_bool(v, "pgxp_preserve_projection", rc.pgxp_preserve_projection);
  rb_bool(v, "fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
  rb_enum(v, "texture_lod", {{"off", 0}, {"mipmap", 1}}, "[video] texture_lod must be \"off\" or \"mipmap\": {}",
          rc.texture_lod);
  // Every whole number from 1 to 16 is accepted, not just powers of two.
  rb_signed(v, "anisotropic_filtering", 1, 16, "[video] anisotropic_filtering must be 1..16: {}",
            rc.anisotropic_filtering);
  rb_bool(v, "accurate_blending", rc.accurate_blending);
  // "scaled" is a synonym of "on"; both store 1.
  rb_enum(v, "dithering", {{"on", 1}, {"scaled", 1}, {"fine", 2}, {"off", 0}},
          "[video] dithering must be \"on\", \"fine\" or \"off\": {}", rc.dithering);
  rb_bool(v, "pgxp_depth_buffer", rc.pgxp_depth_buffer);
  rb_bool(v, "pgxp_color_correction", rc.pgxp_color_correction);
  rb_number(v, "pgxp_depth_threshold", -FLT_MAX, FLT_MAX, "[video] pgxp_depth_threshold must be a finite number: {}",
            rc.pgxp_depth_threshold);
  rb_enum(v, "pgxp_seam", {{"off", 0}, {"fine", 1}, {"wide", 2}}, "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"",
          rc.pgxp_seam);
  rb_bool(v, "pgxp_mod_only", rc.pgxp_mod_only);
  rb_enum(v, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
          "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}", rc.crt_filter);
  rb_bool(v, "scanlines", rc.scanlines);
  if (cfg_has(v, "scanline_strength")) {
    // Out-of-range strengths are clamped rather than refused, unlike bloom: 1.7 becomes 1.0 and -3
    // becomes 0.0.
    const double s = toml_number(v, "scanline_strength");
    // A NaN would pass any clamp unchanged; it keeps the default instead.
    if (!std::isnan(s)) rc.scanline_strength = s < 0.0 ? 0.0 : s > 1.0 ? 1.0 : s;
  }
  rb_bool(v, "auto_skip_fmv", rc.auto_skip_fmv);
  rb_bool(v, "offer_skip_fmv", rc.offer_skip_fmv);
  // This key and the next two keep their low 32 bits, so 0x80012345 is stored intact and -1
  // becomes 0xFFFFFFFF.
  rb_low32(v, "fmv_skip_total_table", rc.fmv_skip_total_table);
  rb_low32(v, "fmv_skip_movie_id", rc.fmv_skip_movie_id);
  rb_low32(v, "fmv_skip_end_total", rc.fmv_skip_end_total);
  rb_bool(v, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
  rb_signed(v, "fmv_skip_no_xa_hold", 4, 3600, "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks",
            rc.fmv_skip_no_xa_hold);
  rb_bool(v, "low_latency_input", rc.low_latency_input);
  rb_bool(v, "texture_window_batching", rc.texture_window_batching);
  rb_bool(v, "render_thread", rc.render_thread);
  rb_bool(v, "present_every_vblank", rc.present_every_vblank);
  rb_bool(v, "offer_render_pipeline", rc.offer_render_pipeline);
  rb_bool(v, "present_thread", rc.present_thread);
  rb_bool(v, "frame_generation", rc.frame_generation);
  rb_enum(v, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}},
          "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}", rc.frame_generation_method);
  // Two pairs of words share a code: "on" and "vsync" give 1, "off" and "immediate" give 0.
  // "adaptive" is -1, so code that uses this member must treat it as signed and not merely test
  // for non-zero.
  rb_enum(v, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}},
          "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}", rc.vsync);
  rb_enum(v, "fullscreen", {{"off", 0}, {"borderless", 1}, {"exclusive", 2}},
          "[video] fullscreen must be \"off\"|\"borderless\"|\"exclusive\": {}", rc.fullscreen);
  rb_bool(v, "frame_interpolation", rc.frame_interpolation);
  if (cfg_has(v, "frame_interpolation_fps")) {
    const int64_t fps = cfg_int(v, "frame_interpolation_fps", 0);
    // Interpolating below 90 fps shows more judder than it removes.
    if (fps != 0 && (fps < 90 || fps > INT32_MAX))
      rb_fail("[video] frame_interpolation_fps must be 0 (display) or >= 90", "");
    rc.frame_interpolation_fps = static_cast<int32_t>(fps);
  }
  rb_bool(v, "offer_frame_interpolation", rc.offer_frame_interpolation);
  if (cfg_has(v, "aspect_ratio")) {
    const std::string text = cfg_string(v, "aspect_ratio");
    // The parser writes the two members directly; 16:9 passes both shape tests (48 against 36, and
    // 288 against 144) and is stored as 16 and 9.
    if (!parse_aspect_ratio(text, rc.aspect_w, rc.aspect_h))
      rb_fail("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
              "\"16:9\"): {}",
              text);
  }
}

}  // namespace TovrikV4
