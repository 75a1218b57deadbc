// Guest-code cull sites: the configured lists of guest instructions that cull against the title's 4:3 screen, the
// lookups the interpreter makes per instruction, and the hooks that widen each test by the side margin (the
// identity whenever the margin is 0). Also reached by overlay shards through the service table.
// Emulation thread only: setters run before guest code starts; nothing here allocates.
//
// Index: lists · explicit lookups · value hooks · keyed site hooks · NCLIP · automatic detection
#include "gpu/ws_cull.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/machine_hook_calls.h"
#include "cpu/gte_api.h"
#include "gpu/ws_internal.h"

namespace ws {
namespace {
// Keeps lists of guest instructions that cull against the 4:3 screen and supplies the widened
// result for each kind. The setters fill the lists; the lookups then say whether an instruction
// belongs to one, and a value hook or keyed site hook redoes its comparison with the side margin.
// Plain lists match on the address, keyed ones on address and instruction word. The last group
// works without lists of addresses and recognises cull code by its instruction pattern. The hooks
// share the margin from psx_ws_x_margin, read anew on each call.
constexpr int kCap = 256;

// The first n addresses are masked, sorted and unique, which the binary search in explicit_has
// relies on.
struct Explicit {
  uint32_t pc[kCap];
  int n;
};
enum {
  kScreenX,
  kBias,
  kSlti,
  kRange,
  kBiasLower,
  kSltiLower,
  kNegsub,
  kVxrange,
  kDepth,
  kPlaneNx,
  kXclipLoad,
  kBltz,
  kBgez,
  kBranchKeep,
  kClipEdgeLoad,
  kListCount
};
Explicit s_lists[kListCount];
int32_t s_clip_edge_width = 320;

struct MaskedReject {
  uint32_t addr, word, mask;
};
MaskedReject s_masked[kCap];
int s_masked_n = 0;
// The word guards against other code being loaded at the same address. Lists that need no a or b
// store 0 there.
struct Keyed {
  uint32_t addr, word;
  int32_t a, b;  // keep: forced result; scale: operand, half extent
};
Keyed s_packed[kCap], s_keep[kCap], s_scale[kCap], s_signed[64];
int s_packed_n = 0, s_keep_n = 0, s_scale_n = 0, s_signed_n = 0;
// A chain of AND instructions that folds the packed vertices together, plus the instruction that
// uses the result. reg holds the vertex register for each fold step.
struct SxySite {
  int verts;
  uint32_t fold_addr[4], fold_word[4];
  int reg[4];
  uint32_t consumer_addr, consumer_word;
};
SxySite s_sxy[64];
int s_sxy_n = 0;
uint32_t s_w_imms[8], s_h_imms[8];
int s_w_n = 0, s_h_n = 0;
int s_auto_cull = 0;
struct Nclip {
  uint32_t addr, word;
};
Nclip s_nclip_zero[kCap], s_nclip[kCap];
// Runs parallel to s_nclip; 1 makes psx_ws_nclip_branch ask for the previous sign.
uint8_t s_nclip_prev[kCap];
int s_nclip_zero_n = 0, s_nclip_n = 0;
uint64_t s_nclip_rescues = 0;

// Duplicates collapse after masking, so 0x80010000 and 0xA0010000 become one entry and the
// returned count can be below the one passed in. Null or a count of 0 empties the list.
int explicit_store(Explicit* t, const uint32_t* values, int count, const char* name) {
  int n = (values && count > 0) ? count : 0;
  if (n > kCap) {
    std::fprintf(stderr,
                 "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap stay vanilla in "
                 "interpreted code\n",
                 name, n, kCap);
    n = kCap;
  }
  for (int i = 0; i < n; ++i) t->pc[i] = values[i] & 0x1FFFFFFF;
  std::sort(t->pc, t->pc + n, [](uint32_t a, uint32_t b) { return ws_explicit_cmp_u32(a, b) < 0; });
  t->n = (int)(std::unique(t->pc, t->pc + n) - t->pc);
  return t->n;
}

bool explicit_has(const Explicit& t, uint32_t pc) {
  pc &= 0x1FFFFFFF;
  const uint32_t* it = std::lower_bound(t.pc, t.pc + t.n, pc);
  return it != t.pc + t.n && *it == pc;
}

template <class E>
const E* keyed_find(const E* t, int n, uint32_t pc, uint32_t word) {
  pc &= 0x1FFFFFFF;
  for (int i = 0; i < n; ++i)
    if (t[i].addr == pc && t[i].word == word) return &t[i];
  return nullptr;
}

inline int32_t margin() { return psx_ws_x_margin(); }
inline int32_t s16(uint32_t v) { return (int16_t)(v & 0xFFFF); }
// The divisor must be positive. 7 / 2 gives (7 + 1) / 2 = 4 and -7 / 2 gives (-7 - 1) / 2 = -4;
// plain division would cut both towards zero.
int32_t round_div(int64_t num, int64_t den) {  // half away from zero
  const int64_t half = den / 2;
  return (int32_t)((num + (num < 0 ? -half : half)) / den);
}
int32_t saturate(int64_t v) { return (int32_t)std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

bool is_slti_against(uint32_t w, const uint32_t* imms, int n) {
  // Opcodes 0x0A and 0x0B are SLTI and SLTIU. The immediate is compared as raw 16 bits, so a
  // listed value above 0xFFFF never matches.
  const uint32_t op = w >> 26;
  if (op != 0x0A && op != 0x0B) return false;
  for (int i = 0; i < n; ++i)
    if ((w & 0xFFFF) == imms[i]) return true;
  return false;
}

void reject_line(const char* what, int count) {
  std::fprintf(stderr, "tovrik: mod rejected %s (count %d)\n", what, count);
}
}  // namespace
}  // namespace ws

using namespace ws;

extern "C" {

int ws_explicit_cmp_u32(uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// ---- Lists --------------------------------------------------------------------------------------------------
void gpu_ws_set_cull_screen_x_sites(const uint32_t* a, int n) {
  explicit_store(&s_lists[kScreenX], a, n, "screen_x_sites");
}
void gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int nb, const uint32_t* slti, int ns, const uint32_t* range,
                                    int nr) {
  explicit_store(&s_lists[kBias], bias, nb, "bias_sites");
  explicit_store(&s_lists[kSlti], slti, ns, "slti_sites");
  explicit_store(&s_lists[kRange], range, nr, "range_sites");
}
// Leaves the list in the same masked, sorted and unique form as explicit_store, because
// explicit_has searches it too.
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* a, int n) {
  Explicit& t = s_lists[kBiasLower];
  n = a ? std::clamp(n, 0, kCap) : 0;
  for (int i = 0; i < n; ++i) t.pc[i] = a[i] & 0x1FFFFFFF;
  std::sort(t.pc, t.pc + n);
  t.n = (int)(std::unique(t.pc, t.pc + n) - t.pc);
}
void gpu_ws_set_slti_lower_cull_sites(const uint32_t* a, int n) {
  explicit_store(&s_lists[kSltiLower], a, n, "slti_lower_sites");
}
void gpu_ws_set_negsub_cull_sites(const uint32_t* a, int n) { explicit_store(&s_lists[kNegsub], a, n, "negsub_sites"); }
void gpu_ws_set_vxrange_cull_sites(const uint32_t* a, int n) {
  explicit_store(&s_lists[kVxrange], a, n, "vxrange_sites");
}
void gpu_ws_set_depth_cull_sites(const uint32_t* a, int n) { explicit_store(&s_lists[kDepth], a, n, "depth_sites"); }
void gpu_ws_set_plane_nx_sites(const uint32_t* a, int n) { explicit_store(&s_lists[kPlaneNx], a, n, "plane_nx_sites"); }
void gpu_ws_set_xclip_load_sites(const uint32_t* a, int n) {
  explicit_store(&s_lists[kXclipLoad], a, n, "xclip_load_sites");
}
void gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int nl, const uint32_t* bgez, int ng, const uint32_t* keep,
                                  int nk) {
  explicit_store(&s_lists[kBltz], bltz, nl, "bltz_sites");
  explicit_store(&s_lists[kBgez], bgez, ng, "bgez_sites");
  explicit_store(&s_lists[kBranchKeep], keep, nk, "branch_keep_sites");
}
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t* a, int n, int width) {
  explicit_store(&s_lists[kClipEdgeLoad], a, n, "clip_edge_x_load_sites");
  // A width of 0 selects 320, and the width in force is returned.
  s_clip_edge_width = width == 0 ? 320 : width;
  return s_clip_edge_width;
}

// Too many sites halt here instead of being cut, and the previous list stays as it was. A missing
// array empties the list.
void gpu_ws_set_masked_reject_sites(const uint32_t* addrs, const uint32_t* words, const uint32_t* masks, int count) {
  if (count > kCap) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "tovrik: invalid masked reject site count %d", count);
    std::fprintf(stderr, "%s\n", msg);
    psx_fatal_halt(msg);
    return;
  }
  s_masked_n = (addrs && words && masks && count > 0) ? count : 0;
  for (int i = 0; i < s_masked_n; ++i) s_masked[i] = {addrs[i] & 0x1FFFFFFF, words[i], masks[i]};
}
void gpu_ws_set_packed_x_sites(const uint32_t* addrs, const uint32_t* words, int count) {
  s_packed_n = (addrs && words) ? std::clamp(count, 0, kCap) : 0;
  for (int i = 0; i < s_packed_n; ++i) s_packed[i] = {addrs[i] & 0x1FFFFFFF, words[i], 0, 0};
}
void gpu_ws_set_cull_keep_sites(const uint32_t* addrs, const uint32_t* words, const int32_t* results, int count) {
  s_keep_n = (addrs && words && results) ? std::clamp(count, 0, kCap) : 0;
  for (int i = 0; i < s_keep_n; ++i) s_keep[i] = {addrs[i] & 0x1FFFFFFF, words[i], results[i] != 0, 0};
}
// An operand of 0 scales rs and any other value scales rt; halves holds the half extent the scale
// is relative to.
void gpu_ws_set_cull_scale_sites(const uint32_t* addrs, const uint32_t* words, const int32_t* operands,
                                 const int32_t* halves, int count) {
  s_scale_n = (addrs && words && operands && halves) ? std::clamp(count, 0, kCap) : 0;
  for (int i = 0; i < s_scale_n; ++i) s_scale[i] = {addrs[i] & 0x1FFFFFFF, words[i], operands[i] != 0, halves[i]};
}
void gpu_ws_set_sxy_cull_sites(const int32_t* verts, const uint32_t* fold_addrs, const uint32_t* fold_words,
                               const int32_t* regs, const uint32_t* consumer_addrs, const uint32_t* consumer_words,
                               int count) {
  s_sxy_n = 0;
  if (!verts || !fold_addrs || !fold_words || !regs || !consumer_addrs || !consumer_words) return;
  // At most the first 64 inputs are looked at. Sites with other than 3 or 4 vertices are skipped,
  // so a stored index can differ from the input index.
  for (int i = 0; i < std::min(count, 64); ++i) {
    if (verts[i] != 3 && verts[i] != 4) continue;
    SxySite& s = s_sxy[s_sxy_n++];
    s.verts = verts[i];
    // The input arrays hold four entries per site, even for three vertices, so site i starts at 4
    // * i.
    for (int k = 0; k < 4; ++k) {
      s.fold_addr[k] = fold_addrs[4 * i + k] & 0x1FFFFFFF;
      s.fold_word[k] = fold_words[4 * i + k];
      s.reg[k] = regs[4 * i + k] & 31;
    }
    s.consumer_addr = consumer_addrs[i] & 0x1FFFFFFF;
    s.consumer_word = consumer_words[i];
  }
}
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addrs, const uint32_t* words, int count) {
  s_signed_n = (addrs && words) ? std::clamp(count, 0, 64) : 0;
  for (int i = 0; i < s_signed_n; ++i) s_signed[i] = {addrs[i] & 0x1FFFFFFF, words[i], 0, 0};
}
// A null or empty list leaves the previous immediates in place, so width and height can be set in
// separate calls.
void gpu_ws_set_cull_imms(const uint32_t* w, int nw, const uint32_t* h, int nh) {
  if (w && nw > 0) {
    s_w_n = std::min(nw, 8);
    std::copy(w, w + s_w_n, s_w_imms);
  }
  if (h && nh > 0) {
    s_h_n = std::min(nh, 8);
    std::copy(h, h + s_h_n, s_h_imms);
  }
}
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop) {
  s_auto_cull = auto_cull != 0;
  ws_set_auto_backdrop(auto_backdrop);
}

// ---- Explicit lookups -----------------------------------------------------------------------------------------
bool psx_ws_is_cull_screen_x_site(uint32_t pc) { return explicit_has(s_lists[kScreenX], pc); }
bool psx_ws_is_cull_bias_site(uint32_t pc) { return explicit_has(s_lists[kBias], pc); }
bool psx_ws_is_cull_bias_lower_site(uint32_t pc) { return explicit_has(s_lists[kBiasLower], pc); }
bool psx_ws_is_cull_slti_site(uint32_t pc) { return explicit_has(s_lists[kSlti], pc); }
bool psx_ws_is_cull_slti_lower_site(uint32_t pc) { return explicit_has(s_lists[kSltiLower], pc); }
bool psx_ws_is_cull_negsub_site(uint32_t pc) { return explicit_has(s_lists[kNegsub], pc); }
bool psx_ws_is_cull_vxrange_site(uint32_t pc) { return explicit_has(s_lists[kVxrange], pc); }
bool psx_ws_is_cull_depth_site(uint32_t pc) { return explicit_has(s_lists[kDepth], pc); }
bool psx_ws_is_cull_range_site(uint32_t pc) { return explicit_has(s_lists[kRange], pc); }
bool psx_ws_is_cull_plane_nx_site(uint32_t pc) { return explicit_has(s_lists[kPlaneNx], pc); }
bool psx_ws_is_cull_xclip_load_site(uint32_t pc) { return explicit_has(s_lists[kXclipLoad], pc); }
bool psx_ws_is_cull_bltz_site(uint32_t pc) { return explicit_has(s_lists[kBltz], pc); }
bool psx_ws_is_cull_bgez_site(uint32_t pc) { return explicit_has(s_lists[kBgez], pc); }
bool psx_ws_is_cull_branch_keep_site(uint32_t pc) { return explicit_has(s_lists[kBranchKeep], pc); }
bool psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) { return explicit_has(s_lists[kClipEdgeLoad], pc); }
bool psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word) {
  return keyed_find(s_signed, s_signed_n, pc, word) != nullptr;
}
bool psx_ws_is_cull_w_imm(uint32_t imm) {
  for (int i = 0; i < s_w_n; ++i)
    if (s_w_imms[i] == imm) return true;
  return false;
}
bool psx_ws_auto_cull_on(void) { return s_auto_cull != 0; }
int32_t psx_ws_clip_edge_width(void) { return s_clip_edge_width; }

// ---- Value hooks ----------------------------------------------------------------------------------------------
int32_t psx_ws_cull_slti(int32_t a, int32_t imm) { return a < imm + margin(); }
// Lower bound moved outwards, so the margin is subtracted: an immediate of 0 with a margin of 53
// passes values below -53.
int32_t psx_ws_cull_slti_lower(int32_t a, uint32_t word) { return a < s16(word) - margin(); }
// One unsigned compare covers both edges, so the value shifts by m and the limit grows by 2m. With
// 320 and 53, -40 becomes 13, which is below 426, and 373 becomes 426, which fails.
int32_t psx_ws_cull_sltiu(int32_t a, int32_t imm) {
  const int32_t m = margin();
  return (uint32_t)(s16((uint32_t)a) + m) < (uint32_t)(imm + 2 * m);
}
int32_t psx_ws_cull_sltu_band(int32_t a, int32_t b) {
  const int32_t m = margin();
  // The lower edge opens to four margins, -212 for a margin of 53, while the upper edge b stays
  // put. Without a margin the plain unsigned compare rejects negatives.
  if (m > 0) return -4 * m <= s16((uint32_t)a) && s16((uint32_t)a) < b;
  return (uint32_t)a < (uint32_t)b;
}
// The sum is cut to 16 bits, so -40 plus 53 gives 13 whatever the upper half of the register
// holds. The limit grows by 2m to cover both edges.
int32_t psx_ws_cull_vxrange(int32_t a, uint32_t word) {
  const int32_t m = margin();
  return (uint32_t)(uint16_t)(a + m) < (uint32_t)(s16(word) + 2 * m);
}
int32_t psx_ws_cull_bltz(int32_t a) { return a < -margin(); }
int32_t psx_ws_cull_bgez(int32_t a) { return a >= -std::max(margin(), 0); }
// For a coordinate held in the upper half of the register, so the margin is scaled by 65536; 64
// bits keep that product from overflowing.
int32_t psx_ws_cull_bltz_hi(int32_t a) { return (int64_t)a < -((int64_t)std::max(margin(), 0) * 65536); }
// Bound loaded into the upper half, pushed away from zero: 320 becomes 373 and -160 becomes -213
// for a margin of 53. Zero has no direction and stays 0. The shift is done unsigned because of
// negative values.
int32_t psx_ws_cull_lui_hi(uint32_t word) {
  const int32_t m = margin(), imm = s16(word);
  if (m <= 0) return (int32_t)((word & 0xFFFF) << 16);
  if (imm > 0) return (int32_t)((uint32_t)(imm + m) << 16);
  if (imm < 0) return (int32_t)((uint32_t)(imm - m) << 16);
  return 0;
}
// Moves only the two exact screen edges: with width 320 and margin 53, 0 becomes -53 and 320
// becomes 373. Any other coordinate passes through.
int32_t psx_ws_clip_edge_x(int32_t value, int32_t width) {
  const int32_t m = margin();
  if (m <= 0) return value;
  if (value == 0) return -m;
  if (value == width) return width + m;
  return value;
}
int32_t psx_ws_cull_sxy_and(int32_t a, int32_t b) {
  int32_t r = a & b;
  // Bit 15 survives the AND only while each vertex so far has a negative x. A vertex no further
  // left than the margin clears it, so x = -40 with a margin of 53 stops the left-edge reject. The
  // other bits keep the guest's result.
  if (margin() > 0 && (r & 0x8000) && s16((uint32_t)b) >= -margin()) r &= ~0x8000;
  return r;
}
// Pushes a signed bound away from zero on its own side; 0 stays 0.
int32_t psx_ws_screen_x_bound(int32_t a) {
  if (a == 0) return 0;
  return a < 0 ? a - margin() : a + margin();
}
int32_t psx_ws_player_x_bound(int32_t a) {
  const int32_t n = psx_ws_normalised_margin(margin());
  if (n < 1) return a;
  // Scales by the widened width over 320: with n = 53, a bound of 160 becomes 426 * 160 / 320 =
  // 213. The 64-bit product avoids overflow.
  return (int32_t)((2 * (int64_t)n + 320) * a / 320);
}
int32_t psx_ws_depth_bound(int32_t a) {
  const int64_t num = ld(g_cfg.cfg_num), den = ld(g_cfg.cfg_den);
  if (margin() <= 0 || den <= 0) return a;
  // Scales by the aspect relative to 4:3; at 16:9 a bound of 300 becomes 300 * 48 / 36 = 400.
  return round_div((int64_t)a * 3 * num, 4 * den);
}
// Shrinks the x part of a plane normal by the inverse of the widening: at 16:9, 4096 becomes 4096
// * 36 / 48 = 3072. The local viewport uses its own ratio of view width to present width.
int32_t psx_ws_plane_nx(int32_t a) {
  if (margin() <= 0) return a;
  int32_t vw, pw;
  int64_t num, den;
  if (ws_local_viewport_layout(nullptr, &vw, &pw, nullptr)) {
    num = vw;
    den = pw;
  } else {
    num = 4 * (int64_t)ld(g_cfg.cfg_den);
    den = 3 * (int64_t)ld(g_cfg.cfg_num);
  }
  if (den <= 0) return a;
  return round_div((int64_t)a * num, den);
}
// With a margin the bound becomes the largest signed value, so a signed compare against it no
// longer clips.
int32_t psx_ws_xclip_bound(int32_t a) { return margin() > 0 ? 0x7FFFFFFF : a; }
int32_t psx_ws_cull_keep_result(int32_t unwidened, int32_t forced) { return margin() > 0 ? (forced != 0) : unwidened; }
int32_t psx_ws_masked_reject(uint32_t value, uint32_t mask) { return margin() > 0 ? (value & mask) != 0 : value != 0; }
int32_t psx_ws_cull_scale(int32_t a, int32_t half) {
  const int32_t n = psx_ws_normalised_margin(margin());
  if (half <= 0 || n <= 0) return a;
  // Grows the operand in proportion to the half extent: half 160 and n = 53 turn 100 into 100 *
  // 213 / 160 = 133. Saturating keeps a large value from wrapping to the other sign.
  return saturate((int64_t)a * (half + n) / half);
}

// ---- Keyed site hooks ---------------------------------------------------------------------------------------
bool psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, bool taken, bool* out) {
  const MaskedReject* e = nullptr;
  for (int i = 0; i < s_masked_n && !e; ++i)
    if (s_masked[i].addr == (pc & 0x1FFFFFFF) && s_masked[i].word == word) e = &s_masked[i];
  if (!e) return false;
  if (out) *out = margin() > 0 ? (value & e->mask) != 0 : taken;
  return true;
}

bool psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, int32_t* out) {
  if (!keyed_find(s_packed, s_packed_n, pc, word)) return false;
  if (!out) return true;
  const int32_t m = margin();
  // Without a margin, or when the operands are not whole values in the upper half with a limit of
  // 1 to 1024, the guest's unsigned compare is repeated.
  if (m <= 0 || rt < 1 || rt > 0x0400FFFF || (rs & 0xFFFF) || (rt & 0xFFFF)) {
    *out = rs < rt;
    return true;
  }
  // rs = 0xFFD80000 is x = -40 and rt = 0x01400000 is a width of 320. With a margin of 53, x + m =
  // 13 lies below 426, so it passes.
  const int32_t x = (int32_t)rs >> 16, w = (int32_t)rt >> 16;
  *out = 0 <= x + m && x + m < w + 2 * m;
  return true;
}

bool psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int32_t unwidened, int32_t* out) {
  const Keyed* e = keyed_find(s_keep, s_keep_n, pc, word);
  if (!e) return false;
  if (out) *out = psx_ws_cull_keep_result(unwidened, e->a);
  return true;
}

bool psx_ws_cull_scale_site(uint32_t pc, uint32_t word, int32_t rs, int32_t rt, int32_t* out) {
  const Keyed* e = keyed_find(s_scale, s_scale_n, pc, word);
  if (!e) return false;
  if (e->a == 0)
    rs = psx_ws_cull_scale(rs, e->b);
  else
    rt = psx_ws_cull_scale(rt, e->b);
  // Function code 0x2A is SLT, a signed compare; any other word is compared unsigned like SLTU.
  if (out) *out = (word & 0x3F) == 0x2A ? rs < rt : (uint32_t)rs < (uint32_t)rt;
  return true;
}

// Returns the vertex register for a fold instruction, or 0 when nothing matches; register 0 is
// hardwired to zero on this CPU, so it serves as the "none" answer.
int psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read_word)(uint32_t)) {
  pc &= 0x1FFFFFFF;
  for (int i = 0; i < s_sxy_n; ++i) {
    const SxySite& s = s_sxy[i];
    int j = -1;
    for (int k = 0; k < s.verts; ++k)
      if (s.fold_addr[k] == pc && s.fold_word[k] == word) j = k;
    if (j < 0 || !read_word) continue;
    // The whole chain has to be in guest memory, the consumer and the other folds included, before
    // one step counts as part of it. The step at j was already checked against word.
    bool ok = read_word(s.consumer_addr) == s.consumer_word;
    for (int k = 0; k < s.verts && ok; ++k)
      if (k != j) ok = read_word(s.fold_addr[k]) == s.fold_word[k];
    if (ok) return s.reg[j];
  }
  return 0;
}

// ---- NCLIP ----------------------------------------------------------------------------------------------------
bool psx_ws_nclip_branch(uint32_t pc, uint32_t word, int32_t value, bool taken) {
  // Without a margin or with the option off, the guest's branch stands.
  if (margin() <= 0 || !ld(g_cfg.precise_nclip)) return taken;
  const uint32_t a = pc & 0x1FFFFFFC;
  for (int i = 0; i < s_nclip_zero_n; ++i) {
    if (s_nclip_zero[i].addr != a || s_nclip_zero[i].word != word) continue;
    // These sites are BLEZ, which the guest takes on 0. When the GTE query reports a positive area
    // after all, the branch is not taken.
    if (value == 0 && gte_nclip_zero_positive(false, pc)) {
      s_nclip_rescues++;
      return false;
    }
    // A match in the zero list ends the search, so the general list is not consulted for that
    // instruction.
    return taken;
  }
  for (int i = 0; i < s_nclip_n; ++i) {
    if (s_nclip[i].addr != (pc & 0x1FFFFFFF) || s_nclip[i].word != word) continue;
    int sign = 0;
    const bool ok =
        s_nclip_prev[i] ? gte_nclip_native_wide_previous_sign(value, &sign) : gte_nclip_native_wide_sign(value, &sign);
    // Without a usable sign the guest's decision stays.
    if (!ok) return taken;
    const uint32_t op = word >> 26;
    bool d;
    // Redoes the branch on the recomputed sign: opcode 7 is BGTZ, 6 is BLEZ, and for the remaining
    // opcode bit 16 separates BGEZ from BLTZ.
    if (op == 7)
      d = sign > 0;
    else if (op == 6)
      d = sign <= 0;
    else
      d = (word & (1u << 16)) ? sign >= 0 : sign < 0;
    // Counts changed decisions in both directions.
    if (d != taken) s_nclip_rescues++;
    return d;
  }
  return taken;
}

uint64_t gpu_ws_native_wide_nclip_rescues(void) { return s_nclip_rescues; }

int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addrs, const uint32_t* words, int count) {
  bool ok = count >= 0 && count <= kCap && (count == 0 || (addrs && words));
  for (int i = 0; ok && i < count; ++i)
    ok = (addrs[i] & 3) == 0 && (words[i] & 0xFC1F0000u) == 0x18000000u && ((words[i] >> 21) & 31) != 0;
  if (!ok) {
    reject_line("native-wide NCLIP zero sites", count);
    return 0;
  }
  for (int i = 0; i < count; ++i) s_nclip_zero[i] = {addrs[i] & 0x1FFFFFFC, words[i]};
  s_nclip_zero_n = count;
  return 1;
}

int psx_mod_set_native_wide_nclip_sites(const uint32_t* addrs, const uint32_t* words, int count) {
  bool ok = count >= 0 && count <= kCap && (count == 0 || (addrs && words));
  for (int i = 0; ok && i < count; ++i) {
    const uint32_t w = words[i];
    // Accepted words are BLTZ and BGEZ here and BLEZ and BGTZ below, the branches
    // psx_ws_nclip_branch can redo.
    const bool regimm = w >= 0x04000000u && w <= 0x07FFFFFFu && ((w >> 16) & 31) <= 1;
    const bool blez_bgtz = w >= 0x18000000u && w <= 0x1FFFFFFFu && ((w >> 16) & 31) == 0;
    ok = regimm || blez_bgtz;
  }
  if (!ok) {
    reject_line("native-wide NCLIP sites", count);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    s_nclip[i] = {addrs[i] & 0x1FFFFFFF, words[i]};
    // Loading a new list drops the previous-sign flags, so
    // psx_mod_set_native_wide_nclip_previous_site has to be called afterwards.
    s_nclip_prev[i] = 0;
  }
  s_nclip_n = count;
  s_nclip_rescues = 0;
  return 1;
}

int psx_mod_set_native_wide_nclip_previous_site(uint32_t addr, uint32_t word) {
  for (int i = 0; i < s_nclip_n; ++i) {
    if (s_nclip[i].addr == (addr & 0x1FFFFFFF) && s_nclip[i].word == word) {
      s_nclip_prev[i] = 1;
      return 1;
    }
  }
  std::fprintf(stderr, "tovrik: mod rejected native-wide NCLIP previous site 0x%08X word 0x%08X\n", addr, word);
  return 0;
}

// ---- Automatic detection ---------------------------------------------------------------------------------------
bool psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
  if (!s_auto_cull || !words) return false;
  bool w = false, h = false;
  // A function counts as screen culling only if it compares against both a width and a height
  // immediate; the scan stops once both are found.
  for (int i = 0; i < count && !(w && h); ++i) {
    w = w || is_slti_against(words[i], s_w_imms, s_w_n);
    h = h || is_slti_against(words[i], s_h_imms, s_h_n);
  }
  return w && h;
}

bool psx_ws_cull_bltz_at(const uint32_t* words, int count, int index) {
  if (!s_auto_cull || !words || index < 0 || index >= count) return false;
  const uint32_t b = words[index];
  if ((b >> 26) != 1 || ((b >> 16) & 31) != 0) return false;  // BLTZ
  // Simple form: the word right after the BLTZ, its delay slot, already compares against a screen
  // width.
  if (index + 1 < count && is_slti_against(words[index + 1], s_w_imms, s_w_n)) return true;
  if (index < 1) return false;
  const uint32_t add = words[index - 1];
  const bool addu = (add >> 26) == 0 && (add & 0x3F) == 0x21;
  // Extent form: the ADDU before the branch must write the very register the BLTZ tests, as in
  // centre plus radius below 0.
  if (!addu || ((add >> 11) & 31) != ((b >> 21) & 31)) return false;
  for (int k = index + 1; k <= index + 4 && k < count; ++k) {
    const uint32_t s = words[k];
    // Looks for a SUBU with the same two source registers as the ADDU. For both, the upper half of
    // the word holds just the opcode and those registers, so comparing the halves is enough.
    if ((s >> 26) != 0 || (s & 0x3F) != 0x23 || (s >> 16) != (add >> 16)) continue;
    // The width compare must come within two words of the SUBU; otherwise the search goes on with
    // the next one.
    for (int q = k + 1; q <= k + 2 && q < count; ++q)
      if (is_slti_against(words[q], s_w_imms, s_w_n)) return true;
  }
  return false;
}

// Test seam: every list empty and the clip-edge width back to 320.
void gpu_ws_cull_reset_for_tests(void) {
  // Resetting the counts is enough, because the lookups read entries below them only.
  for (Explicit& e : s_lists) e.n = 0;
  s_clip_edge_width = 320;
  s_masked_n = s_packed_n = s_keep_n = s_scale_n = s_signed_n = s_sxy_n = s_w_n = s_h_n = 0;
  s_auto_cull = 0;
  s_nclip_zero_n = s_nclip_n = 0;
  s_nclip_rescues = 0;
}

}  // extern "C"
