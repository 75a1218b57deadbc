// Every host-enhancement parser on the input as its text: each answers only a value its table allows.
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "mods/psx_host_enh.h"

namespace {
// Aborts through fuzz::fail unless v is a member of ok, so gaps inside a list count as failures
// too.
void allowed(const char* name, int32_t v, const std::set<int32_t>& ok) {
  if (!ok.count(v)) fuzz::fail(name, std::to_string(v));
}
// Both ends are inclusive; also admits single values outside the range, and an empty set leaves
// the range alone.
void within(const char* name, int32_t v, int32_t lo, int32_t hi, const std::set<int32_t>& also) {
  if ((v < lo || v > hi) && !also.count(v)) fuzz::fail(name, std::to_string(v));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input carries no terminator, so the copy supplies one; a zero byte inside it ends the text
  // t shows early.
  const std::string s(reinterpret_cast<const char*>(data), size);
  const char* t = s.c_str();
  allowed("screen kind", psx_host_enh_parse_screen_kind(t), {-1, 0, 1, 2, 3});
  allowed("tristate", psx_host_enh_parse_tristate(t), {-1, 0, 1});
  // No -1 here, unlike the tristate: even unusable text must give 1..100.
  within("strength", psx_host_enh_parse_strength(t), 1, 100, {});
  allowed("smoothing", psx_host_enh_parse_smoothing(t), {-1, 0, 1});
  allowed("dithering", psx_host_enh_parse_dithering(t), {-1, 0, 1, 2});
  // 2 is a gap: 1 and 3 pass, 2 aborts.
  allowed("texture filter", psx_host_enh_parse_texture_filter(t), {-1, 0, 1, 3});
  allowed("fmv filter", psx_host_enh_parse_fmv_filter(t), {-1, 0, 1, 2, 3});
  allowed("rewind depth", psx_host_enh_parse_rewind_depth(t), {50, 100, 150, 200});
  allowed("rewind interval", psx_host_enh_parse_rewind_interval(t), {1, 4, 8, 12, 15});
  const int32_t ir = psx_host_enh_parse_internal_resolution(t);
  // The negative band includes both ends: -101 and -132 pass, -100 and -133 abort.
  if (!(ir == 0 || ir == 1 || ir == -1 || ir == -2 || (ir <= -101 && ir >= -132) || ir == 720 || ir == 1080 ||
        ir == 1440 || ir == 2160 || ir == 2880 || ir == 4320))
    fuzz::fail("internal resolution", std::to_string(ir));
  // Looser than the check above: 721 passes here, while -50 is below -1 and outside the band, so
  // it aborts.
  const int32_t rm = psx_host_enh_parse_resolution_min(t);
  if (rm > 8640 || (rm < -1 && !(rm <= -101 && rm >= -132))) fuzz::fail("resolution minimum", std::to_string(rm));
  within("supersample", psx_host_enh_parse_supersample(t), 1000, 4000, {0});
  allowed("post aa", psx_host_enh_parse_post_aa(t), {-1, 0, 1, 2});
  return 0;
}
