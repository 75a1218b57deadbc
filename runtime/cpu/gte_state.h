// The GTE's working register set and the per-command arithmetic on it (Tovrik::GTE).
// Called by the command dispatcher (gte_registers.cpp) and by tests; guest thread only.
// A GTEState lives on the stack for one command; the only lasting copy of the registers is in CPUState.
#pragma once
#include <cstdint>

namespace Tovrik::GTE {

// FLAG bits shared by every command (bits 0-11 are always zero).
enum : uint32_t {
  FLAG_ERROR = 1u << 31,
  FLAG_MAC1_POS = 1u << 30, FLAG_MAC2_POS = 1u << 29, FLAG_MAC3_POS = 1u << 28,
  FLAG_MAC1_NEG = 1u << 27, FLAG_MAC2_NEG = 1u << 26, FLAG_MAC3_NEG = 1u << 25,
  FLAG_IR1 = 1u << 24, FLAG_IR2 = 1u << 23, FLAG_IR3 = 1u << 22,
  FLAG_COLOR_R = 1u << 21, FLAG_COLOR_G = 1u << 20, FLAG_COLOR_B = 1u << 19,
  FLAG_SZ_OTZ = 1u << 18, FLAG_DIVIDE = 1u << 17,
  FLAG_MAC0_POS = 1u << 16, FLAG_MAC0_NEG = 1u << 15,
  FLAG_SX2 = 1u << 14, FLAG_SY2 = 1u << 13, FLAG_IR0 = 1u << 12,
  FLAG_WRITABLE = 0x7FFFF000u,  // what CTC2 keeps
  FLAG_SUMMARY = 0x7F87E000u,   // bits whose presence sets FLAG_ERROR (IR3 and colour bits do not)
};

// Control registers stored sign-extended from 16 bits: RT33, L33, LB3, H, DQA, ZSF3, ZSF4.
constexpr uint32_t GTE_CTRL_SIGNED16_MASK = 0x6C101010u;

struct GTEState {
  int16_t v[3][3];      // VX, VY, VZ of vertices 0-2
  uint32_t sxy[4];      // SXY0, SXY1, SXY2, SXYP (SX low half, SY high half)
  uint16_t sz[4];       // SZ0-SZ3
  uint8_t rgbc[4];      // R, G, B, CODE
  uint32_t rgb[3];      // colour FIFO RGB0-RGB2
  uint32_t res1;
  int16_t rt[3][3];     // rotation matrix, row order
  int32_t tr[3];        // TRX, TRY, TRZ
  int16_t llm[3][3];    // light matrix
  int32_t bk[3];        // RBK, GBK, BBK
  int16_t lcm[3][3];    // light colour matrix (LR1..LB3)
  int32_t fc[3];        // RFC, GFC, BFC
  int32_t ofx, ofy;     // 16.16 screen offsets
  uint16_t h;
  int16_t dqa;
  int32_t dqb;
  int16_t zsf3, zsf4;
  int16_t ir[4];        // IR0-IR3
  int32_t mac[4];       // MAC0-MAC3
  uint16_t otz;
  uint32_t lzcs, lzcr;
  uint32_t flag;
};

// Leading-bit count of LZCS: 32 for 0 and 0xFFFFFFFF, else leading bits equal to the sign bit (1..31).
inline uint32_t gte_count_leading(uint32_t lzcs) {
  const uint32_t x = lzcs ^ (uint32_t)((int32_t)lzcs >> 31);
  return x == 0 ? 32u : (uint32_t)__builtin_clz(x);
}
// IRGB/ORGB packing of IR1-IR3: each (IR >> 7) clamped to 0..31, five bits apiece. Inline: every command that
// writes IR1-IR3 stores it.
inline uint32_t gte_pack_irgb(int16_t ir1, int16_t ir2, int16_t ir3) {
  auto c = [](int16_t ir) -> uint32_t {
    const int v = ir >> 7;
    return v < 0 ? 0u : v > 31 ? 31u : (uint32_t)v;
  };
  return c(ir1) | (c(ir2) << 5) | (c(ir3) << 10);
}

// Register moves with the same value rules as the CPUState entry points (no PGXP notification).
void gte_mtc2(GTEState& s, uint32_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState& s, uint32_t reg);
void gte_ctc2(GTEState& s, uint32_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState& s, uint32_t reg);

// Per-command bodies: each clears FLAG, runs the command word's arithmetic on `s` and returns the final FLAG
// (bit 31 by the summary rule). RTPS/RTPT also consult the side controls and feed PGXP like the dispatcher does.
uint32_t gte_rtps(GTEState& s, uint32_t cmd);
uint32_t gte_rtpt(GTEState& s, uint32_t cmd);
uint32_t gte_nclip(GTEState& s, uint32_t cmd);
uint32_t gte_op(GTEState& s, uint32_t cmd);
uint32_t gte_sqr(GTEState& s, uint32_t cmd);
uint32_t gte_avsz3(GTEState& s, uint32_t cmd);
uint32_t gte_avsz4(GTEState& s, uint32_t cmd);
uint32_t gte_nccs(GTEState& s, uint32_t cmd);
uint32_t gte_ncct(GTEState& s, uint32_t cmd);
uint32_t gte_ncds(GTEState& s, uint32_t cmd);
uint32_t gte_ncdt(GTEState& s, uint32_t cmd);
uint32_t gte_ncs(GTEState& s, uint32_t cmd);
uint32_t gte_nct(GTEState& s, uint32_t cmd);
uint32_t gte_cc(GTEState& s, uint32_t cmd);
uint32_t gte_cdp(GTEState& s, uint32_t cmd);
uint32_t gte_dpcs(GTEState& s, uint32_t cmd);
uint32_t gte_dpct(GTEState& s, uint32_t cmd);
uint32_t gte_dpcl(GTEState& s, uint32_t cmd);
uint32_t gte_intpl(GTEState& s, uint32_t cmd);
uint32_t gte_mvmva(GTEState& s, uint32_t cmd);
uint32_t gte_gpf(GTEState& s, uint32_t cmd);
uint32_t gte_gpl(GTEState& s, uint32_t cmd);

// Transforms vertex `vertex` (0-2) of `s`; `last` enables the depth-cue step (RTPS, third vertex of RTPT).
void gte_rtps_internal(GTEState& s, int vertex, bool last, uint32_t cmd);
// Projection distance H' used by the divide (H with the field-of-view scale applied).
uint16_t gte_h_scaled(const GTEState& s);

}  // namespace Tovrik::GTE
