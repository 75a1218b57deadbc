// GTE lighting, colour and matrix commands: NCS/NCT, NCCS/NCCT, NCDS/NCDT, CC, CDP, DPCS, DPCT, DPCL, INTPL,
// MVMVA, OP, SQR, GPF, GPL, with the console's quirks (MVMVA's far-colour translation, the fixed matrix 3).
// Called by the command dispatcher; guest thread only.
#include "cpu/gte_internal.h"
#include "cpu/pgxp_api.h"

namespace Tovrik::GTE {

namespace {

constexpr uint32_t IR_FLAG[3] = {FLAG_IR1, FLAG_IR2, FLAG_IR3};
constexpr uint32_t COLOR_FLAG[3] = {FLAG_COLOR_R, FLAG_COLOR_G, FLAG_COLOR_B};

// One command's shift and IR lower bound, and the arithmetic building blocks on its state.
struct Op {
  // The state is held by reference, so each store is visible at once to the code that follows.
  // Steps that still need the old IR or MAC values must copy them first.
  GTEState& s;
  int shift;
  bool lm;

  // Clearing the flag here means one Op must span a whole command. A second Op partway through
  // would lose the overflow and clamp bits of earlier vertices.
  Op(GTEState& st, uint32_t cmd) : s(st), shift(((cmd >> 19) & 1) ? 12 : 0), lm((cmd >> 10) & 1) { s.flag = 0; }

  int64_t check44(int64_t v, int n) { return gte_check44(v, n, s.flag); }
  int16_t sat_ir(int64_t v, int n, bool lower_zero) { return gte_saturate_ir(v, lower_zero, IR_FLAG[n], s.flag); }

  // MAC n+1 = the sum (flag-checked, 44-bit) shifted; IR n+1 saturated.
  void store(int n, int64_t sum) {
    sum = check44(sum, n) >> shift;
    s.mac[1 + n] = (int32_t)sum;
    // IR saturates from the truncated 32-bit MAC, not the wide sum: an unshifted sum of
    // 0x100000000 leaves MAC 0 and IR 0 without raising the IR flag.
    s.ir[1 + n] = sat_ir(s.mac[1 + n], n, lm);
  }

  // MAC n+1 without overflow checks, truncated to 32 bits; IR saturated.
  void store_plain(int n, int64_t value) {
    s.mac[1 + n] = (int32_t)value;
    s.ir[1 + n] = sat_ir(s.mac[1 + n], n, lm);
  }

  // Three 16-bit products total at most 3 * 2^30, far inside 44 bits, so the single check in store
  // is enough.
  void light_transform(const int16_t v[3]) {
    for (int n = 0; n < 3; ++n)
      store(n, (int64_t)s.llm[n][0] * v[0] + (int64_t)s.llm[n][1] * v[1] + (int64_t)s.llm[n][2] * v[2]);
  }

  void light_color() {
    // store overwrites one IR per row while later rows still need the incoming vector, hence the
    // copies.
    const int64_t ir1 = s.ir[1], ir2 = s.ir[2], ir3 = s.ir[3];
    for (int n = 0; n < 3; ++n) {
      // The background term alone can reach the edge of the 44-bit range, so the sum is checked
      // and wrapped after each product, not just at the end.
      int64_t sum = (int64_t)s.bk[n] * 0x1000 + s.lcm[n][0] * ir1;
      sum = check44(sum, n) + s.lcm[n][1] * ir2;
      sum = check44(sum, n) + s.lcm[n][2] * ir3;
      store(n, sum);
    }
  }

  void color_fifo_push() {
    uint32_t c[3];
    for (int n = 0; n < 3; ++n) {
      // MAC carries four fraction bits here: 0xFF0 gives 255, while 0x1000 gives 256, which clamps
      // to 255 and flags the channel.
      int32_t v = s.mac[1 + n] >> 4;
      if (v < 0) { v = 0; s.flag |= COLOR_FLAG[n]; }
      else if (v > 255) { v = 255; s.flag |= COLOR_FLAG[n]; }
      c[n] = (uint32_t)v;
    }
    s.rgb[0] = s.rgb[1];
    s.rgb[1] = s.rgb[2];
    // The top byte comes from the current RGBC, even when the colour itself was read from the
    // FIFO.
    s.rgb[2] = ((uint32_t)s.rgbc[3] << 24) | (c[2] << 16) | (c[1] << 8) | c[0];
  }

  // (R*IR1) << 4 etc.: the colour-times-light products the colour commands start from.
  void color_products(int64_t m[3]) {
    for (int n = 0; n < 3; ++n) m[n] = (int64_t)s.rgbc[n] * s.ir[1 + n] * 16;
  }

  void color_output() {
    int64_t m[3];
    // All three products are taken before the stores replace IR1-IR3. With a shift of 12, colour
    // 128 and IR 0x1000 give 8388608, then MAC 2048, then 128 again in the FIFO.
    color_products(m);
    for (int n = 0; n < 3; ++n) store_plain(n, m[n] >> shift);
    color_fifo_push();
  }

  // Interpolates the pre-shift values m toward the far colour by IR0.
  void depth_cue(const int64_t m[3]) {
    for (int n = 0; n < 3; ++n) {
      // Example with shift 12, m = 128 << 16, far colour 0 and IR0 0x800: the difference becomes
      // -2048, the sum 8388608 - 4194304 shifts to 1024, and the FIFO gets 64, halfway to the far
      // colour.
      int64_t t = check44((int64_t)s.fc[n] * 0x1000 - m[n], n) >> shift;
      s.mac[1 + n] = (int32_t)t;
      // The difference may be negative whatever the command's lower bound says; that bound applies
      // only to the final result below.
      s.ir[1 + n] = sat_ir(s.mac[1 + n], n, false);
    }
    for (int n = 0; n < 3; ++n) store_plain(n, gte_sext44(m[n] + (int64_t)s.ir[1 + n] * s.ir[0]) >> shift);
  }

  // Must come after the last step that can raise a flag, since the error bit is derived from the
  // bits gathered so far.
  uint32_t finish() {
    if (s.flag & FLAG_SUMMARY) s.flag |= FLAG_ERROR;
    return s.flag;
  }
};

// Every kind leaves its colour in MAC1-MAC3 before the push, which reads only those.
void nc_one(Op& o, int vertex, int kind) {
  o.light_transform(o.s.v[vertex]);
  o.light_color();
  if (kind == 0) {
    o.color_fifo_push();
  } else if (kind == 1) {
    o.color_output();
  } else {
    int64_t m[3];
    o.color_products(m);
    o.depth_cue(m);
    o.color_fifo_push();
  }
}

// With three vertices the pushes replace the whole colour FIFO, vertex 0 ending in the oldest
// entry; MAC and IR keep the last vertex's values.
uint32_t nc_command(GTEState& s, uint32_t cmd, int kind, int count) {
  Op o(s, cmd);
  for (int i = 0; i < count; ++i) nc_one(o, i, kind);
  return o.finish();
}

}  // namespace

uint32_t gte_ncs(GTEState& s, uint32_t cmd) { return nc_command(s, cmd, 0, 1); }
uint32_t gte_nct(GTEState& s, uint32_t cmd) { return nc_command(s, cmd, 0, 3); }
uint32_t gte_nccs(GTEState& s, uint32_t cmd) { return nc_command(s, cmd, 1, 1); }
uint32_t gte_ncct(GTEState& s, uint32_t cmd) { return nc_command(s, cmd, 1, 3); }
uint32_t gte_ncds(GTEState& s, uint32_t cmd) { return nc_command(s, cmd, 2, 1); }
uint32_t gte_ncdt(GTEState& s, uint32_t cmd) { return nc_command(s, cmd, 2, 3); }

// Starts from the light vector already in IR1-IR3; no normal is transformed.
uint32_t gte_cc(GTEState& s, uint32_t cmd) {
  Op o(s, cmd);
  o.light_color();
  o.color_output();
  return o.finish();
}

uint32_t gte_cdp(GTEState& s, uint32_t cmd) {
  Op o(s, cmd);
  o.light_color();
  int64_t m[3];
  o.color_products(m);
  o.depth_cue(m);
  o.color_fifo_push();
  return o.finish();
}

uint32_t gte_dpcs(GTEState& s, uint32_t cmd) {
  Op o(s, cmd);
  // Scaled by 16 bits so that the shift of 12 and the push's 4 bring back the original byte when
  // IR0 is 0.
  const int64_t m[3] = {(int64_t)s.rgbc[0] << 16, (int64_t)s.rgbc[1] << 16, (int64_t)s.rgbc[2] << 16};
  o.depth_cue(m);
  o.color_fifo_push();
  return o.finish();
}

uint32_t gte_dpct(GTEState& s, uint32_t cmd) {
  Op o(s, cmd);
  for (int round = 0; round < 3; ++round) {
    // Each push moves the FIFO along, so reading the oldest entry every round visits the three
    // original colours in order.
    const uint32_t c = s.rgb[0];
    const int64_t m[3] = {(int64_t)(c & 0xFF) << 16, (int64_t)((c >> 8) & 0xFF) << 16,
                          (int64_t)((c >> 16) & 0xFF) << 16};
    o.depth_cue(m);
    o.color_fifo_push();
  }
  return o.finish();
}

uint32_t gte_dpcl(GTEState& s, uint32_t cmd) {
  Op o(s, cmd);
  int64_t m[3];
  o.color_products(m);
  o.depth_cue(m);
  o.color_fifo_push();
  return o.finish();
}

uint32_t gte_intpl(GTEState& s, uint32_t cmd) {
  Op o(s, cmd);
  const int64_t m[3] = {(int64_t)s.ir[1] * 4096, (int64_t)s.ir[2] * 4096, (int64_t)s.ir[3] * 4096};
  o.depth_cue(m);
  o.color_fifo_push();
  return o.finish();
}

uint32_t gte_sqr(GTEState& s, uint32_t cmd) {
  Op o(s, cmd);
  // Unshifted, 181 squared (32761) still fits IR, while 182 squared (33124) clamps to 0x7FFF with
  // its flag.
  for (int n = 0; n < 3; ++n) o.store_plain(n, ((int64_t)s.ir[1 + n] * s.ir[1 + n]) >> o.shift);
  return o.finish();
}

uint32_t gte_op(GTEState& s, uint32_t cmd) {
  Op o(s, cmd);
  const int64_t d1 = s.rt[0][0], d2 = s.rt[1][1], d3 = s.rt[2][2];
  // Copied because each result overwrites an IR that the next cross-product rows read.
  const int64_t ir1 = s.ir[1], ir2 = s.ir[2], ir3 = s.ir[3];
  o.store_plain(0, (ir3 * d2 - ir2 * d3) >> o.shift);
  o.store_plain(1, (ir1 * d3 - ir3 * d1) >> o.shift);
  o.store_plain(2, (ir2 * d1 - ir1 * d2) >> o.shift);
  return o.finish();
}

uint32_t gte_gpf(GTEState& s, uint32_t cmd) {
  Op o(s, cmd);
  for (int n = 0; n < 3; ++n) o.store_plain(n, ((int64_t)s.ir[0] * s.ir[1 + n]) >> o.shift);
  o.color_fifo_push();
  return o.finish();
}

uint32_t gte_gpl(GTEState& s, uint32_t cmd) {
  Op o(s, cmd);
  for (int n = 0; n < 3; ++n) {
    // Multiplied because MAC may be negative. With shift 12, MAC 100, IR0 0x800 and IR 200, the
    // sum is 409600 + 409600, giving 200.
    const int64_t old = (int64_t)s.mac[1 + n] * ((int64_t)1 << o.shift);
    o.store_plain(n, (old + (int64_t)s.ir[0] * s.ir[1 + n]) >> o.shift);
  }
  o.color_fifo_push();
  return o.finish();
}

uint32_t gte_mvmva(GTEState& s, uint32_t cmd) {
  Op o(s, cmd);
  const uint32_t mx = (cmd >> 17) & 3, vx = (cmd >> 15) & 3, tx = (cmd >> 13) & 3;

  // Matrix, vector and translation are copied so that stores to IR cannot change later rows and
  // the PGXP record below still sees the inputs.
  int16_t m[3][3];
  switch (mx) {
    case 0: for (int i = 0; i < 9; ++i) (&m[0][0])[i] = (&s.rt[0][0])[i]; break;
    case 1: for (int i = 0; i < 9; ++i) (&m[0][0])[i] = (&s.llm[0][0])[i]; break;
    case 2: for (int i = 0; i < 9; ++i) (&m[0][0])[i] = (&s.lcm[0][0])[i]; break;
    default: {
      const int16_t r16 = (int16_t)(s.rgbc[0] * 16);
      const int16_t row[3][3] = {{(int16_t)-r16, r16, s.ir[0]},
                                 {s.rt[0][2], s.rt[0][2], s.rt[0][2]},
                                 {s.rt[1][1], s.rt[1][1], s.rt[1][1]}};
      for (int i = 0; i < 9; ++i) (&m[0][0])[i] = (&row[0][0])[i];
      break;
    }
  }
  int16_t v[3];
  if (vx == 3) {
    v[0] = s.ir[1]; v[1] = s.ir[2]; v[2] = s.ir[3];
  } else {
    v[0] = s.v[vx][0]; v[1] = s.v[vx][1]; v[2] = s.v[vx][2];
  }
  int64_t t[3] = {0, 0, 0};
  // Selector 3 means no translation and leaves the zeros in place.
  const int32_t* tv = tx == 0 ? s.tr : tx == 1 ? s.bk : tx == 2 ? s.fc : nullptr;
  if (tv)
    for (int n = 0; n < 3; ++n) t[n] = (int64_t)tv[n] * 0x1000;

  for (int n = 0; n < 3; ++n) {
    if (tx == 2) {
      // The console's defective far-colour form: the first column only raises the IR flag; the result drops it.
      const int64_t first = o.check44(t[n] + (int64_t)m[n][0] * v[0], n) >> o.shift;
      if (first < -0x8000 || first > 0x7FFF) s.flag |= IR_FLAG[n];
      // Only the second and third columns reach MAC and IR; translation and first column affect
      // nothing but the flags.
      o.store_plain(n, gte_sext44((int64_t)m[n][1] * v[1] + (int64_t)m[n][2] * v[2]) >> o.shift);
    } else {
      int64_t sum = t[n] + (int64_t)m[n][0] * v[0];
      sum = o.check44(sum, n) + (int64_t)m[n][1] * v[1];
      sum = o.check44(sum, n) + (int64_t)m[n][2] * v[2];
      o.store(n, sum);
    }
  }
  const uint32_t flag = o.finish();

  // The replay sandbox must leave side tables untouched, so a re-run command is not reported to
  // PGXP.
  if (!g_gte_replay_sandbox && g_pgxp_active) {
    PgxpMvmvaRecord r;
    r.matrix = mx;
    r.vector = vx;
    r.translation = tx;
    r.shift = (uint32_t)o.shift;
    for (int i = 0; i < 9; ++i) r.m[i] = (&m[0][0])[i];
    for (int n = 0; n < 3; ++n) {
      r.v[n] = v[n];
      r.t[n] = t[n];
      r.mac[n] = s.mac[1 + n];
      r.ir[n] = s.ir[1 + n];
    }
    r.flag = flag;
    pgxp_gte_mvmva(&r);
  }
  return flag;
}

}  // namespace Tovrik::GTE
