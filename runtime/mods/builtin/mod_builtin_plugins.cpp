// The runtime's own enhancements as plugins: each registers before main, as any linked-in plugin does, and its
// bundled package (assets/mods/bundled/) names it. Activation reads the feature's option texts and hands the result
// to a host setter or leaves a request the session start applies; option-changed callbacks rebuild the request and
// ask the host to apply it at once. Main (guest) thread.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/psx_memory.h"
#include "cpu/pgxp_api.h"
#include "host/host_mod_setters.h"
#include "mods/psx_host_enh.h"
#include "mods/psx_mod_plugin.h"

namespace {

// Option texts travel through fixed, zero-filled buffers and are turned into numbers or flags on
// the spot, either by the small helpers here or by the host's parsers. The functions without
// parameters are activation callbacks, tied to their plugin ids in kBuiltins. Where an option may
// change during play, a second callback reruns the same request function, so activation and live
// changes read the options by one path.
template <size_t N>
struct Text {
  char s[N];
};

// The result is returned by value, so in `option<16>(...).s` the pointer refers to a temporary
// that lives only until the end of the full expression. It can be passed straight to a parser, but
// a text needed for longer must be kept in a named Text, as hd_textures does.
template <size_t N>
Text<N> option(const char* package, const char* feature, const char* id) {
  Text<N> t{};
  psx_mod_option_value(package, feature, id, t.s, N);
  return t;
}

template <size_t N>
Text<N> current_option(const char* id) {
  Text<N> t{};
  psx_mod_current_option_value(id, t.s, N);
  return t;
}

// The match is exact and case-sensitive, so "True" is not "true".
bool is(const char* text, const char* word) { return !std::strcmp(text, word); }

// A whole base-10 number above 0, else `fallback`.
uint32_t positive_or(const char* text, uint32_t fallback) {
  if (!*text) return fallback;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise reject a
  // good number.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Trailing characters refuse the whole text, so "8x" gives the fallback and not 8. The upper
  // bound keeps the cast to 32 bits exact.
  if (*end || errno == ERANGE || v <= 0 || v > 0xFFFFFFFFL) return fallback;
  return static_cast<uint32_t>(v);
}

// In these pairs [0] is the package id and [1] the feature id, in the order option() takes them.
// They differ from the plugin ids in kBuiltins: "psx.enhancement.fast-loading" here,
// "psx.fast-loading" there.
constexpr const char* kFastLoading[] = {"psx.enhancement.fast-loading", "fast-loading"};
constexpr const char* kCdSpeed[] = {"psx.enhancement.cd-speed", "cd-speed"};
constexpr const char* kPgxp[] = {"psx.enhancement.pgxp", "pgxp"};
constexpr const char* kCrt[] = {"psx.enhancement.crt-filter", "crt-filter"};
constexpr const char* kImage[] = {"psx.enhancement.image-filtering", "image-filtering"};
constexpr const char* kRewind[] = {"psx.feature.rewind", "rewind"};
constexpr const char* kResolution[] = {"psx.enhancement.internal-resolution", "internal-resolution"};
constexpr const char* kPost[] = {"psx.enhancement.post-processing", "post-processing"};

// "uncapped" wins over any multiplier and is passed on as 0. positive_or with fallback 4 cannot
// return 0, so a multiplier text of "0" gives 4 and does not turn into uncapped.
void fast_loading() {
  if (is(option<16>(kFastLoading[0], kFastLoading[1], "uncapped").s, "true")) {
    psx_mod_set_load_acceleration(0, 0);
    return;
  }
  psx_mod_set_load_acceleration(positive_or(option<32>(kFastLoading[0], kFastLoading[1], "multiplier").s, 4), 0);
}

// Just one of the two arguments is nonzero: instant mode passes speed 0 with a budget (32 by
// default), normal mode a multiplier (4 by default) with budget 0.
void cd_speed() {
  if (is(option<16>(kCdSpeed[0], kCdSpeed[1], "instant").s, "true")) {
    psx_mod_set_disc_speed(0, positive_or(option<32>(kCdSpeed[0], kCdSpeed[1], "instant_budget").s, 32));
    return;
  }
  psx_mod_set_disc_speed(positive_or(option<32>(kCdSpeed[0], kCdSpeed[1], "multiplier").s, 4), 0);
}

void debug_server() { debug_server_request(1); }

void pgxp() {
  const bool cpu = is(option<16>(kPgxp[0], kPgxp[1], "cpu_mode").s, "true");
  const bool cull = is(option<16>(kPgxp[0], kPgxp[1], "culling").s, "true");
  pgxp_mod_request(true, cpu, cull);
  // The two corrections stay on unless their text is exactly "false", while cpu_mode and culling
  // above stay off unless it is exactly "true". Empty texts therefore give corrections without
  // either extra.
  psx_pgxp_session_request_corrections(!is(option<16>(kPgxp[0], kPgxp[1], "geometry").s, "false"),
                                       !is(option<16>(kPgxp[0], kPgxp[1], "perspective").s, "false"));
}

void bezel() {
  char path[1024] = {0};
  // A lookup that succeeds with an empty path counts as no image: the setter is not called and
  // only the message is printed.
  if (psx_mod_current_resource_path("artwork", path, sizeof path) && path[0]) {
    psx_mod_set_bezel_artwork(path);
    return;
  }
  std::printf("tovrik: bezel artwork enabled with no image selected\n");
}

void ram_8mb() { psx_mod_set_main_ram_8mb(1); }

void hd_textures() {
  const Text<16> replacements = current_option<16>("replacements");
  // An empty text means replacements are on, but dumping needs an explicit "true".
  const bool replace = !replacements.s[0] || is(replacements.s, "true");
  const bool dump = is(current_option<16>("dump").s, "true");
  psx_mod_set_hd_texture_pack("pack", replace ? 1 : 0, dump ? 1 : 0);
}

void crt_request() {
  psx_host_enh_request_crt(psx_host_enh_parse_screen_kind(option<32>(kCrt[0], kCrt[1], "screen_model").s),
                           psx_host_enh_parse_tristate(option<16>(kCrt[0], kCrt[1], "scanlines").s),
                           psx_host_enh_parse_strength(option<16>(kCrt[0], kCrt[1], "scanline_strength").s));
}

void image_request() {
  psx_host_enh_request_image(psx_host_enh_parse_smoothing(option<16>(kImage[0], kImage[1], "smoothing").s),
                             psx_host_enh_parse_texture_filter(option<16>(kImage[0], kImage[1], "texture_filtering").s),
                             psx_host_enh_parse_fmv_filter(option<16>(kImage[0], kImage[1], "fmv_filtering").s));
  psx_host_enh_request_image_dithering(psx_host_enh_parse_dithering(option<16>(kImage[0], kImage[1], "dithering").s));
}

void enhanced_audio() { psx_host_enh_request_audio(); }

void rewind() {
  psx_host_enh_request_rewind(psx_host_enh_parse_rewind_depth(option<16>(kRewind[0], kRewind[1], "buffer").s),
                              psx_host_enh_parse_rewind_interval(option<16>(kRewind[0], kRewind[1], "interval").s));
}

void resolution_request() {
  const char* p = kResolution[0];
  const char* f = kResolution[1];
  psx_host_enh_request_resolution(psx_host_enh_parse_internal_resolution(option<16>(p, f, "resolution").s));
  // The dynamic_resolution result is shifted up by one before it is passed, so a parsed 1 arrives
  // as 2. The host side must expect the shifted value.
  psx_host_enh_request_resolution_options(psx_host_enh_parse_resolution_min(option<16>(p, f, "minimum").s),
                                          psx_host_enh_parse_supersample(option<16>(p, f, "supersample").s),
                                          psx_host_enh_parse_tristate(option<16>(p, f, "dynamic_resolution").s) + 1);
}

// Bloom strength: the standard text-to-integer conversion, kept from 1 to 200, else 25.
int32_t bloom_strength(const char* text) {
  const int v = std::atoi(text);
  // An out-of-range number is replaced, not clamped: "201" and "0" both give 25. atoi ignores what
  // follows the digits, so "50%" gives 50.
  return v >= 1 && v <= 200 ? v : 25;
}

void post_request() {
  const char* p = kPost[0];
  const char* f = kPost[1];
  const int32_t aa = psx_host_enh_parse_post_aa(option<32>(p, f, "antialiasing").s);
  const int32_t bloom = psx_host_enh_parse_tristate(option<32>(p, f, "bloom").s);
  const int32_t strength = bloom_strength(option<32>(p, f, "bloom_strength").s);
  const int32_t shader = psx_host_enh_parse_tristate(option<32>(p, f, "shader").s);
  // Being static, the buffer keeps its address after the call, but its contents last only until
  // the next request. Clearing it first means that when shader is not 1 an empty path is passed,
  // not the one left by an earlier call.
  static char path[4096];
  std::memset(path, 0, sizeof path);
  if (shader == 1) psx_mod_current_resource_path("shader", path, sizeof path);
  psx_host_enh_request_post(aa, bloom, strength, shader, path);
}

// The arguments are ignored because the whole request is rebuilt from the current options. The
// request must come before the apply call, which takes no values of its own.
int crt_changed(const char*, const char*) {
  crt_request();
  psx_host_enh_apply_live();
  return 1;
}
int image_changed(const char*, const char*) {
  image_request();
  psx_host_enh_apply_live();
  return 1;
}
// Resolution has its own apply call, unlike the other callbacks, which share
// psx_host_enh_apply_live.
int resolution_changed(const char*, const char*) {
  resolution_request();
  psx_host_enh_apply_resolution_live();
  return 1;
}
int post_changed(const char*, const char*) {
  post_request();
  psx_host_enh_apply_live();
  return 1;
}

// A null `changed` means that no option-changed callback is registered for that plugin.
struct Builtin {
  const char* id;
  PsxModPluginCallback activate;
  PsxModOptionChangedCallback changed;
};

// Registration order is the order plugin audits and activation list them.
constexpr Builtin kBuiltins[] = {
    {"psx.fast-loading", fast_loading, nullptr},
    {"psx.cd-speed", cd_speed, nullptr},
    {"psx.debug-server", debug_server, nullptr},
    {"psx.pgxp", pgxp, nullptr},
    {"psx.bezel", bezel, nullptr},
    {"psx.8mb-ram", ram_8mb, nullptr},
    {"psx.hd-textures", hd_textures, nullptr},
    {"psx.crt-filter", crt_request, crt_changed},
    {"psx.image-filtering", image_request, image_changed},
    {"psx.enhanced-audio", enhanced_audio, nullptr},
    {"psx.rewind", rewind, nullptr},
    {"psx.internal-resolution", resolution_request, resolution_changed},
    {"psx.post-processing", post_request, post_changed},
};

// Runs when the program is loaded, before main. kBuiltins is constexpr and needs no run-time
// initialisation, so it is ready whatever order the constructors run in.
__attribute__((constructor)) void register_builtins() {
  for (const Builtin& b : kBuiltins) {
    psx_mod_register_activation_plugin(b.id, b.activate);
    if (b.changed) psx_mod_register_option_changed_plugin(b.id, b.changed);
  }
}

}  // namespace
