// The host-enhancement request record, its parsers and appliers, and the internal-resolution and debug-server
// requests. Main (guest) thread only.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/runtime_config.h"
#include "mods/psx_host_enh.h"

namespace {
// Each request function overwrites its own fields, so the last caller wins. The requested flags
// tell an absent request from one whose values are all zero.
PsxHostEnhRequests s_req;
int (*s_applier)(void) = nullptr;
int (*s_resolution_applier)(void) = nullptr;
uint32_t s_internal_resolution = 0;
int s_debug_server_flag = 0;


struct Word {
  const char* text;
  int32_t value;
};
// Compares the whole word, case included, against a fixed table; null and unknown text both give
// `otherwise`. The callers here pass -1, so "On" reads as -1, which stays distinct from 0 for
// "off".
template <size_t N>
int32_t word(const char* text, const Word (&words)[N], int32_t otherwise) {
  if (!text) return otherwise;
  for (const Word& w : words)
    if (!std::strcmp(text, w.text)) return w.value;
  return otherwise;
}

// A base-10 integer (leading white space and a sign allowed) that is the whole, non-empty text.
bool whole_decimal(const char* text, long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtol reports overflow only through errno and never clears it, so a stale ERANGE would reject
  // a good number.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // The parse must end at the terminator: " 42" passes, "42x" and "42 " fail. `out` is written
  // only on success.
  if (end == text || *end || errno == ERANGE) return false;
  *out = v;
  return true;
}

// Only `text` is folded, so `key` has to be lower case already: an upper-case letter in a key
// could never match.
bool ascii_equal_folded(const char* text, const char* key) {
  for (; *text && *key; ++text, ++key) {
    const char c = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text - 'A' + 'a') : *text;
    if (c != *key) return false;
  }
  // Both strings must end together, otherwise a mere prefix would count as a match.
  return !*text && !*key;
}
}  // namespace

extern "C" {

// Clears the record only; the appliers, the internal resolution and the debug-server flag keep
// their values.
void psx_host_enh_reset(void) { std::memset(&s_req, 0, sizeof s_req); }

void psx_host_enh_request_crt(int32_t screen, int32_t scanlines, int32_t strength) {
  s_req.crt_requested = 1;
  s_req.crt_screen = screen;
  s_req.crt_scanlines = scanlines;
  s_req.crt_strength = strength;
}

void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t fmv_filter) {
  s_req.image_requested = 1;
  s_req.image_smoothing = smoothing;
  s_req.image_texture_filter = texture_filter;
  s_req.image_fmv_filter = fmv_filter;
  // An image request discards an earlier dithering choice, so psx_host_enh_request_image_dithering
  // has to be called after it for the choice to last.
  s_req.image_dithering = -1;
}

// Returns what was stored, so the caller can tell a kept value (0 to 2) from one turned into -1.
int32_t psx_host_enh_request_image_dithering(int32_t dithering) {
  s_req.image_dithering = (dithering >= 0 && dithering <= 2) ? dithering : -1;
  return s_req.image_dithering;
}

void psx_host_enh_request_audio(void) { s_req.audio_requested = 1; }

void psx_host_enh_request_rewind(int32_t depth, int32_t interval) {
  s_req.rewind_requested = 1;
  s_req.rewind_depth = depth;
  s_req.rewind_interval = interval;
}

void psx_host_enh_request_resolution(int32_t value) {
  s_req.resolution_requested = 1;
  s_req.resolution = value;
}

// Sets no requested flag, and stores the values as given without a range check.
void psx_host_enh_request_resolution_options(int32_t minimum, int32_t supersample, int32_t dynamic) {
  s_req.resolution_min = minimum;
  s_req.supersample = supersample;
  s_req.dynamic_resolution = dynamic;
}

void psx_host_enh_request_post(int32_t aa, int32_t bloom, int32_t bloom_strength, int32_t shader,
                               const char* shader_path) {
  s_req.post_requested = 1;
  s_req.post_aa = aa;
  s_req.post_bloom = bloom;
  s_req.post_bloom_strength = bloom_strength;
  s_req.post_shader = shader;
  // strncpy writes no terminator when the path fills its limit. Zeroing the buffer first and
  // copying at most size minus one keeps the last byte zero; a longer path is cut short, and a
  // null one leaves empty text.
  std::memset(s_req.post_shader_path, 0, sizeof s_req.post_shader_path);
  if (shader_path) std::strncpy(s_req.post_shader_path, shader_path, sizeof s_req.post_shader_path - 1);
}

void psx_host_enh_requests(PsxHostEnhRequests* out) {
  if (out) std::memcpy(out, &s_req, sizeof s_req);
}

void psx_host_enh_set_live_applier(int (*fn)(void)) { s_applier = fn; }
// Returns 1 whenever an applier is installed and ignores that applier's own result. The resolution
// counterpart below differs: it returns 1 only if its applier ran and returned non-zero.
int psx_host_enh_apply_live(void) {
  if (!s_applier) return 0;
  s_applier();
  return 1;
}
void psx_host_enh_set_resolution_applier(int (*fn)(void)) { s_resolution_applier = fn; }
int psx_host_enh_apply_resolution_live(void) { return s_resolution_applier && s_resolution_applier() ? 1 : 0; }

int32_t psx_host_enh_parse_screen_kind(const char* text) {
  static constexpr Word k[] = {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
  return word(text, k, -1);
}
int32_t psx_host_enh_parse_tristate(const char* text) {
  static constexpr Word k[] = {{"on", 1}, {"off", 0}};
  return word(text, k, -1);
}
// A value outside 1 to 100 is replaced by 50, not clamped: "100" gives 100, while "101" and "abc"
// give 50.
int32_t psx_host_enh_parse_strength(const char* text) {
  long v = 0;
  return whole_decimal(text, &v) && v >= 1 && v <= 100 ? static_cast<int32_t>(v) : 50;
}
int32_t psx_host_enh_parse_smoothing(const char* text) {
  static constexpr Word k[] = {{"smooth", 1}, {"sharp", 0}};
  return word(text, k, -1);
}
int32_t psx_host_enh_parse_dithering(const char* text) {
  static constexpr Word k[] = {{"off", 0}, {"native", 1}, {"fine", 2}};
  return word(text, k, -1);
}
// The values skip 2, which the FMV filter uses for "sharp"; that word gives -1 here.
int32_t psx_host_enh_parse_texture_filter(const char* text) {
  static constexpr Word k[] = {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}};
  return word(text, k, -1);
}
int32_t psx_host_enh_parse_fmv_filter(const char* text) {
  static constexpr Word k[] = {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
  return word(text, k, -1);
}
int32_t psx_host_enh_parse_rewind_depth(const char* text) {
  long v = 0;
  return whole_decimal(text, &v) && (v == 50 || v == 100 || v == 150 || v == 200) ? static_cast<int32_t>(v) : 50;
}
// The fallback 15 is not one of the accepted choices, so a result of 15 means the text was not 1,
// 4, 8 or 12.
int32_t psx_host_enh_parse_rewind_interval(const char* text) {
  long v = 0;
  return whole_decimal(text, &v) && (v == 1 || v == 4 || v == 8 || v == 12) ? static_cast<int32_t>(v) : 15;
}
// Null or unknown text gives -104, which keeps it apart from the 0 of "default". Unlike in the
// resolution minimum, preset keys must match in case.
int32_t psx_host_enh_parse_internal_resolution(const char* text) {
  if (!text) return -104;
  if (!std::strcmp(text, "default")) return 0;
  for (const TovrikV4::PsxIrPreset& p : TovrikV4::k_psx_ir_presets)
    if (!std::strcmp(text, p.key)) return p.value;
  return -104;
}
// Tries the preset keys in any letter case, then plain digits from 2 to 8640. 0 means no usable
// minimum, and a preset whose value is -2 also gives 0.
int32_t psx_host_enh_parse_resolution_min(const char* text) {
  if (!text) return 0;
  for (const TovrikV4::PsxIrPreset& p : TovrikV4::k_psx_ir_presets)
    if (ascii_equal_folded(text, p.key)) return p.value == -2 ? 0 : p.value;
  int32_t v = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9'; ++c) {
    v = v * 10 + (*c - '0');
    // Testing after each digit keeps long input from overflowing: "86400" passes at 8640, then
    // reaches 86400 and returns 0.
    if (v > 8640) return 0;
  }
  return c != text && !*c && v >= 2 ? v : 0;
}
int32_t psx_host_enh_parse_supersample(const char* text) {
  if (!text || !*text) return 0;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // The range test is negated so that "nan", which strtod accepts and which fails both
  // comparisons, is rejected too.
  if (end == text || *end || !(v >= 1.0 && v <= 4.0)) return 0;
  // The factor is kept in thousandths, rounded to nearest: "1.5" gives 1500 and "1.2346" gives
  // 1235.
  return static_cast<int32_t>(1000.0 * v + 0.5);
}
int32_t psx_host_enh_parse_post_aa(const char* text) {
  static constexpr Word k[] = {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}};
  return word(text, k, -1);
}

// Accepts 0, which clears the request, or 120 to 8192 lines. A refused value returns 0 and leaves
// the earlier request in place.
int psx_mod_set_internal_resolution(uint32_t lines) {
  if (lines != 0 && (lines < 120 || lines > 8192)) return 0;
  s_internal_resolution = lines;
  return 1;
}
int32_t psx_mod_internal_resolution_request(void) { return static_cast<int32_t>(s_internal_resolution); }
void psx_mod_internal_resolution_reset(void) { s_internal_resolution = 0; }

int debug_server_request(int flag) {
  s_debug_server_flag = flag != 0;
  return s_debug_server_flag;
}
// The environment variable overrides the flag in both directions, but only as exactly "1" or "0";
// other text falls through to the flag.
int debug_server_requested(void) {
  const char* env = std::getenv("PSX_DEBUG_SERVER");
  if (env && !std::strcmp(env, "1")) return 1;
  if (env && !std::strcmp(env, "0")) return 0;
  return s_debug_server_flag;
}
}

ModDebugServerHooks g_mod_debug_server_hooks = {};

extern "C" void debug_server_apply_request(int port) {
  const ModDebugServerHooks& server = g_mod_debug_server_hooks;
  if (!server.debug_server_get_status) return;  // no debug server in this program
  const char* env = std::getenv("PSX_DEBUG_SERVER");
  int listening = 0;
  server.debug_server_get_status(&listening, nullptr, nullptr);
  const bool off = env && !std::strcmp(env, "0");
  if (!off && debug_server_requested()) {
    // A server that is already listening is left alone, so repeated calls do no harm and a
    // different `port` has no effect until it has been shut down.
    if (!listening) server.debug_server_init(port);
  } else if (listening) {
    server.debug_server_shutdown();
  }
}
