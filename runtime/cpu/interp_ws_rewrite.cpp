// The interpreter's widescreen rewrites: at the widescreen engine's configured (or automatically found) guest
// sites, culling, clipping and backdrop instructions compute the results a wider picture needs. Outside a site, and
// whenever the engine's margin is not positive, every instruction keeps its R3000A result.
// Called by exec_one_fetched_inner; emulation thread only.
#include <cstring>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "cpu/interp_ws.h"
#include "gpu/ws_cull.h"
#include "gpu/ws_engine.h"

namespace {

inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t imm16(uint32_t w) { return w & 0xFFFF; }
inline int32_t simm16(uint32_t w) { return (int16_t)(w & 0xFFFF); }

// The mask folds the address into RAM, so mirrors read the same word and no address falls outside.
// A caller that must tell RAM from other regions compares against the RAM size first.
uint32_t ram_word(uint32_t phys) {
  uint32_t w;
  std::memcpy(&w, g_psx_ram + (phys & g_psx_ram_mask & ~3u), 4);
  return w;
}

// The word reader handed to the engine's screen-xy fold search.
uint32_t sxy_fold_word(uint32_t address) { return address > 0x7FFFFF ? 0xFFFFFFFFu : ram_word(address); }

}  // namespace

extern "C" {
// The all-ones start value matches no real frame count, so the first query in a run refreshes
// before the zeros below are used.
uint64_t g_ws_interp_frame = ~0ull;
int32_t g_ws_interp_margin = 0;
int g_ws_interp_backdrop = 0;
int g_ws_interp_any = 0;
}

extern "C" void ws_interp_refresh(void) {
  g_ws_interp_frame = s_frame_count;
  g_ws_interp_margin = psx_ws_x_margin();
  g_ws_interp_backdrop = psx_ws_backdrop_preload();
  // The two switches are independent: backdrop rewrites can be live while the margin is zero or
  // negative.
  g_ws_interp_any = (g_ws_interp_margin > 0 || g_ws_interp_backdrop != 0) ? 1 : 0;
}

namespace {

// ---- Automatic cull sites (cached per pc, code generation and word) ------------------------------------------------

constexpr int WINDOW_MAX = 257;
// Generation 0 marks a slot that was never filled. While g_dirty_ram_code_gen itself is 0 nothing
// hits, and each call decides afresh.
struct CullEntry {
  uint32_t pc, generation, word;
  uint8_t result;
};

// Direct-mapped: addresses 32 KiB apart, such as 0x80010000 and 0x80018000, share slot 0 and evict
// each other. The words buffer is scratch that the next miss overwrites, so a decide callback must
// not keep the pointer.
struct CullCache {
  CullEntry e[8192] = {};
  uint32_t words[WINDOW_MAX];
  template <typename Decide>
  bool get(uint32_t pc, Decide decide) {
    CullEntry& c = e[(pc >> 2) & 0x1FFF];
    const uint32_t phys = pc & 0x1FFFFFFC;
    const uint32_t word = phys < g_psx_ram_size ? ram_word(phys) : 0;
    // The word comparison catches a changed instruction at pc itself. A change elsewhere in the
    // window is noticed only through a new code generation.
    if (c.generation != 0 && c.pc == pc && c.generation == g_dirty_ram_code_gen && c.word == word) return c.result;
    // The window: every whole word of [phys - 512, min(phys + 512, RAM size)).
    const uint32_t start = phys >= 512 ? phys - 512 : 0;
    const uint32_t end = phys + 512 < g_psx_ram_size ? phys + 512 : g_psx_ram_size;
    int n = 0;
    // For a pc far beyond RAM, end is clamped below start and the unsigned difference would wrap.
    // The window then stays empty, and decide gets n = 0 with index 128.
    if (end >= start + 4) {
      const uint32_t count = (end - start) / 4;
      n = (int)(count < (uint32_t)WINDOW_MAX ? count : WINDOW_MAX);
      for (int i = 0; i < n; ++i) words[i] = ram_word(start + 4u * i);
    }
    // The index is 128 unless pc lies in the first 512 bytes of RAM: physical 0x40 gives start 0
    // and index 16. Near the end of RAM n shrinks, while the index does not.
    const bool r = decide(words, n, (int)((phys - start) / 4));
    c = CullEntry{pc, g_dirty_ram_code_gen, word, (uint8_t)r};
    return r;
  }
};
// Separate caches, because the two questions can have different answers for the same pc.
CullCache s_cull_site, s_cull_bltz_site;

}  // namespace

extern "C" int ws_cull_site(uint32_t pc) {
  return s_cull_site.get(pc, [](const uint32_t* w, int n, int) { return psx_ws_func_has_screen_cull(w, n); });
}

extern "C" int ws_cull_bltz_site(uint32_t pc) {
  return s_cull_bltz_site.get(pc, [](const uint32_t* w, int n, int index) {
    return psx_ws_func_has_screen_cull(w, n) && psx_ws_cull_bltz_at(w, n, index);
  });
}

// Does not test the margin itself; ws_rewrite_load does so before coming here.
extern "C" uint32_t ws_clip_edge_load(uint32_t pc, uint32_t value) {
  if (!psx_ws_is_cull_clip_edge_x_load_site(pc)) return value;
  return (uint32_t)psx_ws_clip_edge_x((int32_t)value, psx_ws_clip_edge_width());
}

// ---- ALU rewrites -------------------------------------------------------------------------------------------------

extern "C" uint32_t ws_rewrite_special(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t plain) {
  if (!ws_interp_rewrites_live()) return plain;
  const int32_t margin = g_ws_interp_margin;
  const uint32_t rs = rs_of(word), rt = rt_of(word);
  const uint32_t a = ctx->gpr[rs], b = ctx->gpr[rt];
  // Receives the replacement from the engine's site tests; it is used only when one of them claims
  // the instruction.
  int32_t cell = (int32_t)plain;
  switch (word & 0x3F) {
    case 0x22: case 0x23:  // SUB, SUBU
      // SUB from register zero is a negation, and the margin moves the result further down: b =
      // 100 with margin 40 gives -140. The 64-bit step keeps the negation of 0x80000000 from
      // overflowing.
      if (rs == 0 && psx_ws_is_cull_negsub_site(pc)) return (uint32_t)(-(int64_t)(int32_t)b - margin);
      return plain;
    case 0x24: {  // AND
      const int r = psx_ws_sxy_cull_vertex_reg(pc, word, sxy_fold_word);
      // Register 0 or a number out of range means no fold applies here. Otherwise r names the
      // vertex operand, and the other source is passed as the first argument.
      if (r <= 0 || r > 31) return plain;
      const uint32_t other = (uint32_t)r == rs ? b : a;
      return (uint32_t)psx_ws_cull_sxy_and((int32_t)other, (int32_t)ctx->gpr[r]);
    }
    case 0x2A:  // SLT
      // The chain stops at the first test that claims the instruction, so its order is the
      // precedence between overlapping sites.
      if (psx_ws_cull_scale_site(pc, word, (int32_t)a, (int32_t)b, &cell) ||
          psx_ws_aspect_cone_site(ctx->gpr, pc, word, (int32_t)plain, &cell) ||
          psx_ws_cull_keep_site(pc, word, (int32_t)plain, &cell))
        return (uint32_t)cell;
      return plain;
    case 0x2B:  // SLTU
      if (psx_ws_cull_packed_x_site(pc, word, a, b, &cell) ||
          psx_ws_cull_scale_site(pc, word, (int32_t)a, (int32_t)b, &cell) ||
          psx_ws_cull_keep_site(pc, word, (int32_t)plain, &cell))
        return (uint32_t)cell;
      // One screen-x site list serves SLTU, SLTI with 0, SLTIU, LUI and BLTZ; the instruction
      // found at the site selects the replacement formula.
      if (psx_ws_is_cull_screen_x_site(pc)) return (uint32_t)psx_ws_cull_sltu_band((int32_t)a, (int32_t)b);
      return plain;
    default:
      return plain;
  }
}

extern "C" uint32_t ws_rewrite_immediate(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t plain) {
  if (!ws_interp_rewrites_live()) return plain;
  const uint32_t op = word >> 26, rs = rs_of(word), rt = rt_of(word);
  const uint32_t a = ctx->gpr[rs], imm = imm16(word);
  const int32_t simm = simm16(word);
  int32_t cell = (int32_t)plain;
  switch (op) {
    case 0x08: case 0x09: {  // ADDI, ADDIU
      if (psx_ws_angle_site(pc, word, &cell)) return (uint32_t)cell;
      // With register zero as source the instruction just loads a constant, so the immediate is
      // the bound itself. ORI below does the same with a zero-extended immediate: 0xFFFF is -1
      // here but 65535 there.
      if (op == 0x09 && rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, word))
        return (uint32_t)psx_ws_screen_x_bound(simm);
      int32_t bias = 0;
      // The lower-site test wins if a pc is in both lists. With a = 10, immediate 20 and
      // activation margin 40, a bias site yields 70, a lower site -10, and any other pc the plain
      // 30.
      if (psx_ws_is_cull_bias_lower_site(pc)) bias = -psx_ws_activation_margin();
      else if (psx_ws_is_cull_bias_site(pc)) bias = psx_ws_activation_margin();
      return a + (uint32_t)simm + (uint32_t)bias;
    }
    case 0x0A: {  // SLTI
      if (psx_ws_aspect_cone_site(ctx->gpr, pc, word, (int32_t)plain, &cell) ||
          psx_ws_cull_keep_site(pc, word, (int32_t)plain, &cell))
        return (uint32_t)cell;
      if (psx_ws_is_cull_depth_site(pc)) return (int32_t)a < psx_ws_depth_bound(simm) ? 1 : 0;
      // SLTI against 0 asks the same question as BLTZ, so it shares that branch's screen-x
      // formula.
      if (imm == 0 && psx_ws_is_cull_screen_x_site(pc)) return (uint32_t)psx_ws_cull_bltz_hi((int32_t)a);
      if (psx_ws_is_cull_slti_lower_site(pc)) return (uint32_t)psx_ws_cull_slti_lower((int32_t)a, imm);
      // The switch and the immediate are tested first because ws_cull_site may have to scan up to
      // 256 words on a cache miss.
      if (psx_ws_is_cull_slti_site(pc) || (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc)))
        return (uint32_t)psx_ws_cull_slti((int32_t)a, (int32_t)imm);
      return plain;
    }
    case 0x0B: {  // SLTIU
      if (psx_ws_cull_keep_site(pc, word, (int32_t)plain, &cell)) return (uint32_t)cell;
      // SLTIU sign-extends its immediate but compares unsigned, hence the casts, unlike the signed
      // compare in SLTI.
      if (psx_ws_is_cull_depth_site(pc)) return a < (uint32_t)psx_ws_depth_bound(simm) ? 1 : 0;
      if (psx_ws_is_cull_vxrange_site(pc)) return (uint32_t)psx_ws_cull_vxrange((int32_t)a, imm);
      // Twice the margin, because a bias site feeding this test has already raised the value by
      // one margin. With margin 40, x + 20 < 360 becomes x + 60 < 440, so the accepted x grows
      // from [-20, 340) to [-60, 380).
      if (psx_ws_is_cull_range_site(pc))
        return a < (uint32_t)simm + 2u * (uint32_t)psx_ws_activation_margin() ? 1 : 0;
      if (psx_ws_is_cull_screen_x_site(pc) ||
          (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(imm) && ws_cull_site(pc)))
        return (uint32_t)psx_ws_cull_sltiu((int32_t)a, (int32_t)imm);
      return plain;
    }
    case 0x0D:  // ORI
      if (rs == 0 && rt != 0 && psx_ws_is_signed_x_bound_site(pc, word))
        return (uint32_t)psx_ws_screen_x_bound((int32_t)imm);
      return plain;
    case 0x0F:  // LUI
      if (psx_ws_is_signed_x_bound_site(pc, word)) return (uint32_t)psx_ws_player_x_bound((int32_t)(imm << 16));
      if (psx_ws_is_cull_screen_x_site(pc)) return (uint32_t)psx_ws_cull_lui_hi(imm);
      return plain;
    default:
      return plain;
  }
}

// ---- Branches, loads and halfword stores --------------------------------------------------------------------------

extern "C" int ws_rewrite_branch(uint32_t pc, uint32_t word, uint32_t rs_value, int taken) {
  if (!ws_interp_rewrites_live()) return taken;
  const uint32_t op = word >> 26;
  const int32_t v = (int32_t)rs_value;
  // The decision passes through the stages below in order, each seeing the previous outcome; the
  // nclip stage has the last word.
  bool t = taken != 0;
  if (op == 0x01) {
    const uint32_t kind = rt_of(word);
    if (kind == 0x00) {  // BLTZ
      if (psx_ws_is_cull_bltz_site(pc)) t = psx_ws_cull_bltz(v);
      else if (psx_ws_is_cull_screen_x_site(pc)) t = psx_ws_cull_bltz_hi(v);
      else if (psx_ws_auto_cull_on()) t = ws_cull_bltz_site(pc) ? psx_ws_cull_bltz(v) != 0 : v < 0;
    } else if (kind == 0x01 && psx_ws_is_cull_bgez_site(pc)) {  // BGEZ
      t = psx_ws_cull_bgez(v);
    }
  }
  // Works in one direction only: a taken branch falls through, while an untaken one stays untaken.
  if (t && psx_ws_is_cull_branch_keep_site(pc)) t = false;
  // REGIMM and BNE can be masked rejects; REGIMM, BLEZ and BGTZ reach the nclip test. BEQ is
  // subject only to the keep site above.
  if (op == 0x01 || op == 0x05) {
    bool out = t;
    if (psx_ws_masked_reject_site(pc, word, rs_value, t, &out)) t = out;
  }
  if (op == 0x01 || op == 0x06 || op == 0x07) t = psx_ws_nclip_branch(pc, word, v, t);
  return t ? 1 : 0;
}

extern "C" uint32_t ws_rewrite_load(uint32_t pc, uint32_t word, uint32_t value) {
  if (!ws_interp_rewrites_live()) return value;
  // These three site kinds exist for LW only. An LW that matches none still gets the clip-edge
  // test, as LH and LHU do.
  if ((word >> 26) == 0x23) {
    if (psx_ws_is_local_viewport_width_site(pc)) return (uint32_t)psx_ws_local_viewport_width((int32_t)value);
    if (psx_ws_is_cull_plane_nx_site(pc)) return (uint32_t)psx_ws_plane_nx((int32_t)value);
    if (psx_ws_is_cull_xclip_load_site(pc)) return (uint32_t)psx_ws_xclip_bound((int32_t)value);
  }
  return ws_clip_edge_load(pc, value);
}

extern "C" uint32_t ws_rewrite_sh(uint32_t pc, uint32_t value) {
  if (!ws_interp_rewrites_live() || !psx_ws_is_backdrop_site(pc)) return value;
  // SH stores just the low half, so it is sign-extended before use: a register holding 0x0001FFF0
  // is position -16.
  return (uint32_t)psx_ws_backdrop_x((int16_t)(value & 0xFFFF));
}

// ---- Automatic backdrop rewrite -----------------------------------------------------------------------------------

// The backdrop range the last automatic rewrite reported (guest addresses); the widescreen engine reads them.
extern "C" {
// Both keep their previous values when a later rewrite finds no plausible strip count.
uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;
}

// Cheap tests come first: opcode, per-frame switch, then the cached classification. A return of 0
// leaves the registers untouched; after 1 the destination is already written, and the caller must
// not execute the instruction again. The margin is not consulted.
extern "C" int ws_backdrop_rewrite(CPUState* ctx, uint32_t pc, uint32_t word) {
  const uint32_t op = word >> 26;
  // Mask 0x3B ignores bit 2, so function codes 0x21 and 0x25 both match. The opcode mask on the
  // next line likewise ignores bit 26 and accepts 8 and 9.
  const bool special = op == 0 && (word & 0x3B) == 0x21;  // ADDU, OR
  if (!special && (word & 0xF8000000u) != 0x20000000u) return 0;  // ADDI, ADDIU
  if (!ws_interp_backdrop_live()) return 0;
  const WsBackdropKind k = ws_backdrop_site_kind(pc);
  if (k.kind == 0) return 0;
  uint32_t* gpr = ctx->gpr;
  const uint32_t rs = rs_of(word), rt = rt_of(word);
  const uint32_t dest = special ? (word >> 11) & 31 : rt;
  // The classifier records ADDU and OR only as register moves, with one source being register
  // zero, so the input is the other source.
  const uint32_t input = special ? (rt ? gpr[rt] : gpr[rs]) : gpr[rs] + (uint32_t)simm16(word);
  g_ws_bd_from_interp = 1;
  const int32_t value = psx_ws_backdrop_value((int32_t)input, k.kind == 2, k.width);
  gpr[dest] = (uint32_t)value;
  // Keeps register zero hardwired even if the destination was register 0.
  gpr[0] = 0;
  const int32_t ext = (int16_t)(gpr[23] & 0xFFFF);
  // The upper half of this aligned word is the camera halfword at 0x1F800176, sign-extended by the
  // shift.
  const int32_t cam = (int32_t)ctx->read_word(0x1F800174) >> 16;
  const uint32_t cnt_at = gpr[16] + 3;
  // Extracts one byte through an aligned word read: s0 = 0x80010000 puts the count at 0x80010003,
  // which is bits 24 to 31 of the word at 0x80010000.
  const int32_t cnt = (int32_t)((ctx->read_word(cnt_at & ~3u) >> (8 * (cnt_at & 3))) & 0xFF);
  psx_ws_backdrop_ring_note(pc, k.kind, k.width, (int32_t)input, value, ext, cam, cnt, gpr[20], gpr[16]);
  if (ext >= 1 && ext <= 256) {
    g_ws_backdrop_lo = gpr[20];
    // The word at index ext from s4 is used as an offset from s4. With s4 = 0x80100000, ext = 10
    // and 0x2000 stored at 0x80100028, the range ends at 0x80102400.
    g_ws_backdrop_hi = gpr[20] + ctx->read_word(gpr[20] + (uint32_t)ext * 4) + 1024;
  }
  return 1;
}
