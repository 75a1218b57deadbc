// PGXP hooks after every load, store, ALU, multiply/divide and coprocessor move: they carry the precise shadows
// along with the values guest code moves, and in CPU mode a double-precision scalar per register.
// Called by compiled code, shards (through pgxp_hooks_table) and the interpreter, with one rule for the
// arguments, psx_pgxp_alu_operands (psx_pgxp_operands.h): ALU hooks get (result, rs value, rt value) for R-type,
// (result, rs value, immediate operand) for I-type (ANDI/ORI/XORI zero-extended, others sign-extended),
// (result, shifted value, amount) for shifts.
// Guest thread only; with PGXP inactive every hook is one test. Allocates nothing, takes no lock.
//
// Sections: helpers | loads | stores | ALU | multiply/divide | coprocessor moves | GTE command ends
#include <cmath>
#include <utility>

#include "cpu/pgxp_internal.h"

namespace Tovrik::PGXP {

// Keeps a shadow beside guest words so that fractions lost to integer code can be recovered. A
// shadow splits a word into two 16.16 halves, x low and y high, plus depth; a scalar holds the
// whole word as one double. Both record the integer they describe and a generation, and a mismatch
// with the value the instruction saw drops the precision. Values flow from memory entries through
// loads into g_pgxp.gpr, through the ALU and multiply hooks, across coprocessor moves into the GTE
// arrays, and back out by stores. Where a result can't be derived, the target gets a fresh shadow
// holding the integer alone.
ScalarRead pgxp_scalar_of(PGXPValue& shadow, PgxpScalar& scalar, uint32_t v) {
  if (sc_current(scalar, v)) return {scalar.scalar, true};
  // The pair can stand for one number only if the word is a 16-bit quantity, signed or unsigned.
  // The y half must then be pure sign extension, which the test on shadow.y checks; a packed pair
  // of coordinates fails it and reads as a plain integer.
  const bool fits16 = ((int32_t)v >= -32768 && (int32_t)v <= 32767) || (v >= 0x8000 && v <= 0xFFFF);
  if (pv_current(shadow) && shadow.value == v && (shadow.flags & (PGXP_X_VALID | PGXP_Y_VALID)) ==
      (PGXP_X_VALID | PGXP_Y_VALID) && fits16 && shadow.y == (int32_t)(v & 0xFFFF0000)) {
    double s = shadow.x / 65536.0;
    // x holds the low half as signed, so an unsigned halfword needs 65536 added back. For v =
    // 0x9000, x is -28672.0 plus a fraction, and the sum gives 36864 plus that fraction.
    if (v >= 0x8000 && v <= 0xFFFF) s += 65536.0;
    return {s, true};
  }
  return {(double)(int32_t)v, false};
}

}  // namespace Tovrik::PGXP

using namespace Tovrik::PGXP;

namespace {

// ---- Helpers ------------------------------------------------------------------------------------------------------

inline uint32_t f_rs(uint32_t i) { return (i >> 21) & 31; }
inline uint32_t f_rt(uint32_t i) { return (i >> 16) & 31; }
inline uint32_t f_rd(uint32_t i) { return (i >> 11) & 31; }

// Both halves come out as 16.16 with the integer in the top 16 bits, the same layout as x and y,
// so an integer half can replace a missing precise one in sums.
inline int32_t half_fixed(uint32_t v, int half) { return (int32_t)(half ? (v & 0xFFFF0000u) : (v << 16)); }
inline int16_t half_int(uint32_t v, int half) { return (int16_t)(half ? v >> 16 : v & 0xFFFF); }

// Register 0 reads as an imprecise zero. For other registers the result falls back from the scalar
// to the shadow pair and then to the integer, so the value is usable even when precise is false.
ScalarRead gpr_scalar(uint32_t r, uint32_t v) {
  if (r == 0) return {0.0, false};
  return pgxp_scalar_of(g_pgxp.gpr[r], g_pgxp.gpr_s[r], v);
}

// Tests the 16.16 value f against the open interval (n + lo, n + hi). It works in 64 bits so that
// n near the 16-bit limits, or a full 32-bit n, can't overflow the product.
inline bool within(int64_t f, int n, int lo, int hi) {
  return f > (int64_t)(n + lo) * 65536 && f < (int64_t)(n + hi) * 65536;
}

inline bool has_depth(const PGXPValue* s) {
  return s && pv_current(*s) && (s->flags & PGXP_Z_VALID) && s->z != 0;
}

constexpr uint16_t VALID_BIT[2] = {PGXP_X_VALID, PGXP_Y_VALID};
constexpr uint16_t LOOSE_BIT[2] = {PGXP_X_LOOSE, PGXP_Y_LOOSE};

// Carries half `half` of S (for value s) into the target across a bitwise operation that left bits 0-10 alone.
bool carry_field(PGXPValue& t, const PGXPValue* S, uint32_t s, uint32_t result, int half) {
  // Unclamped shadows are refused because their halves need not agree with the integer
  // coordinates.
  if (!S || !pv_current(*S) || (S->flags & PGXP_UNCLAMPED) || !(S->flags & VALID_BIT[half])) return false;
  if (half_int(S->value, half) != half_int(s, half)) return false;
  const int32_t f = half ? S->y : S->x;
  const int n = half_int(s, half);
  // The allowed distance between f and the integer n depends on how the half was made. A loose
  // half may lie in (n - 1, n + 2). An ordinary half must have n as its floor, unless projection
  // is preserved and n is within -1022..1023, where (n - 4, n + 5) is accepted.
  if (S->flags & LOOSE_BIT[half]) {
    if (!within(f, n, -1, 2)) return false;
  } else if (!g_pgxp.preserve_projection || n < -1022 || n > 1023) {
    if ((f >> 16) != n) return false;
  } else if (!within(f, n, -4, 5)) {
    return false;
  }
  const int sh = half ? 16 : 0;
  // The low 11 bits must survive the operation, since a change there means the coordinate itself
  // was altered rather than its upper bits masked or set.
  if (((s >> sh) & 0x7FF) != ((result >> sh) & 0x7FF)) return false;
  // The change in the upper bits is added to the fixed-point value, which keeps the fraction. With
  // s = 0x0064, f = 100.25 and a result half of 0x0864, delta is 0x08000000 and the new value is
  // 2148.25. The unsigned arithmetic wraps modulo 2^32 without signed overflow.
  const uint32_t delta = ((uint32_t)(uint16_t)(result >> sh) - (uint32_t)(uint16_t)(s >> sh)) << 16;
  const int32_t v = (int32_t)(delta + (uint32_t)f);
  if (half) t.y = v;
  else t.x = v;
  t.flags |= VALID_BIT[half] | (S->flags & LOOSE_BIT[half]);
  return true;
}

// Builds the result half by half, trying A first and then B through carry_field. A null operand,
// as for immediates, simply carries nothing.
PGXPValue alu_bitwise(const PGXPValue* A, uint32_t a, const PGXPValue* B, uint32_t b, uint32_t result) {
  PGXPValue t = pv_fresh(result);
  // The operand with depth is put first, so it wins when both could supply a half. The integer
  // values must be swapped along with the pointers, because carry_field checks each shadow against
  // its own value.
  if (has_depth(B) && !has_depth(A)) {
    std::swap(A, B);
    std::swap(a, b);
  }
  int from[2] = {-1, -1};
  for (int half = 0; half < 2; ++half) {
    // A half that neither operand supplies is still exact when its integer is zero, as after
    // masking it off. It leaves from[half] at -1, so it can't help to justify copying depth below.
    if (carry_field(t, A, a, result, half)) from[half] = 0;
    else if (carry_field(t, B, b, result, half)) from[half] = 1;
    else if (half_int(result, half) == 0) {
      if (half) t.y = 0;
      else t.x = 0;
      t.flags |= VALID_BIT[half];
    }
  }
  // Depth belongs to a complete vertex, so it follows only when both halves came from the same
  // operand and the other operand has no depth of its own to compete with it.
  if (from[0] >= 0 && from[0] == from[1]) {
    const PGXPValue* src = from[0] == 0 ? A : B;
    const PGXPValue* other = from[0] == 0 ? B : A;
    if (has_depth(src) && !has_depth(other)) {
      t.z = src->z;
      t.flags |= PGXP_Z_VALID;
    }
  }
  return t;
}

// A source register's shadow validated against the value the instruction used; null when not current.
const PGXPValue* source(PGXPValue& local, uint32_t r, uint32_t v) {
  // The shadow is copied into the caller's local and validated there, so the register's own shadow
  // stays as it was. The returned pointer lives only as long as that local.
  if (r == 0) return nullptr;
  local = g_pgxp.gpr[r];
  if (!pv_current(local)) return nullptr;
  pv_validate(local, v);
  return &local;
}

inline bool component_ok(const PGXPValue* s, int half) {
  return s && !(s->flags & PGXP_UNCLAMPED) && (s->flags & VALID_BIT[half]);
}

// ADD/SUB of two packed values when the low halves neither carry nor borrow (CPU mode).
bool derived_add(PGXPValue& t, const PGXPValue* A, uint32_t a, const PGXPValue* B, uint32_t b, bool sub,
                 uint32_t result) {
  const uint32_t la = a & 0xFFFF, lb = b & 0xFFFF;
  // A carry or borrow between the halves would change the high integer by one without the shadows
  // showing it. For example 0x0002FFFF + 1 has a low sum of 0x10000 and is refused. On false t is
  // untouched, so the caller keeps its fresh shadow.
  if (sub ? la < lb : la + lb > 0xFFFF) return false;
  const bool ax = component_ok(A, 0), ay = component_ok(A, 1), bx = component_ok(B, 0), by = component_ok(B, 1);
  if (!ax && !ay && !bx && !by) return false;
  // A half without a precise value takes part as its integer: x = 10.5 plus a low half of 3 gives
  // 13.5, beside an integer result of 13. At least one of the four halves must be precise for the
  // sum to be worth keeping.
  const uint32_t x1 = ax ? (uint32_t)A->x : (uint32_t)half_fixed(a, 0);
  const uint32_t x2 = bx ? (uint32_t)B->x : (uint32_t)half_fixed(b, 0);
  const uint32_t y1 = ay ? (uint32_t)A->y : (uint32_t)half_fixed(a, 1);
  const uint32_t y2 = by ? (uint32_t)B->y : (uint32_t)half_fixed(b, 1);
  t = pv_fresh(result);
  t.x = (int32_t)(sub ? x1 - x2 : x1 + x2);
  t.y = (int32_t)(sub ? y1 - y2 : y1 + y2);
  t.flags = PGXP_X_VALID | PGXP_Y_VALID;
  if ((ax && (A->flags & PGXP_X_LOOSE)) || (bx && (B->flags & PGXP_X_LOOSE))) t.flags |= PGXP_X_LOOSE;
  if ((ay && (A->flags & PGXP_Y_LOOSE)) || (by && (B->flags & PGXP_Y_LOOSE))) t.flags |= PGXP_Y_LOOSE;
  constexpr uint16_t FULL = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;
  // Depth comes from A when it is a complete vertex, as in vertex plus offset. B may supply it
  // only for addition, since subtracting a vertex doesn't give a point at that vertex's depth.
  if (A && (A->flags & FULL) == FULL && A->value == a) {
    t.z = A->z;
    t.flags |= PGXP_Z_VALID;
  } else if (!sub && B && (B->flags & FULL) == FULL && B->value == b) {
    t.z = B->z;
    t.flags |= PGXP_Z_VALID;
  }
  return true;
}

void set_scalar(uint32_t target, bool precise, double s, uint32_t result) {
  if (precise) sc_set(g_pgxp.gpr_s[target], s, result);
  else sc_invalidate(g_pgxp.gpr_s[target]);
}

}  // namespace

// ---- Loads --------------------------------------------------------------------------------------------------------

extern "C" void psx_pgxp_load(CPUState*, uint32_t ins, uint32_t address, uint32_t value) {
  if (!g_pgxp_active) return;
  const uint32_t rt = f_rt(ins);
  if (rt == 0) return;
  PgxpCore& p = g_pgxp;
  // Loads leave no scalar behind. In CPU mode a fractional number stored as a pair is read back
  // from the copied shadow by pgxp_scalar_of.
  sc_invalidate(p.gpr_s[rt]);
  const uint32_t op = ins >> 26;
  // LWL at byte 3 and LWR at byte 0 transfer the whole aligned word, so they count as LW. The
  // other alignments merge bytes and fall to the fresh shadow at the end.
  const bool whole = op == 0x23 || (op == 0x22 && (address & 3) == 3) || (op == 0x26 && (address & 3) == 0);
  if (whole) {
    PGXPValue* m = pgxp_ptr(address);
    if (m && pv_current(*m)) {
      // Memory changed without a store hook seeing it, so the entry is corrected in place, keeping
      // halves whose integer still matches. It is logged first because validation overwrites it.
      if (m->value != value) {
        ck_note(m);
        pv_validate(*m, value);
      }
      p.gpr[rt] = *m;
    } else {
      p.gpr[rt] = pv_fresh(value);
    }
    return;
  }
  if (op == 0x21 || op == 0x25) {
    PGXPValue t = pv_fresh(value);
    // LH and LHU put the halfword in x whichever half of memory it came from. y becomes the
    // extension bits, 0 or 0xFFFF0000, which is the form pgxp_scalar_of needs to read the register
    // as one number.
    t.y = (int32_t)(value & 0xFFFF0000u);
    t.flags = PGXP_Y_VALID;
    const int half = (address & 2) ? 1 : 0;
    const PGXPValue* m = pgxp_ptr(address);
    if (m && pv_current(*m) && !(m->flags & PGXP_UNCLAMPED) && (m->flags & VALID_BIT[half]) &&
        (uint16_t)half_int(m->value, half) == (uint16_t)value) {
      t.x = half ? m->y : m->x;
      t.flags = PGXP_X_VALID | PGXP_Y_VALID | ((m->flags & LOOSE_BIT[half]) ? PGXP_X_LOOSE : 0);
    }
    p.gpr[rt] = t;
    return;
  }
  p.gpr[rt] = pv_fresh(value);
}

// ---- Stores -------------------------------------------------------------------------------------------------------

extern "C" void psx_pgxp_store(CPUState*, uint32_t ins, uint32_t address, uint32_t value) {
  if (!g_pgxp_active) return;
  PGXPValue* m = pgxp_ptr(address);
  if (!m) return;
  PgxpCore& p = g_pgxp;
  const uint32_t op = ins >> 26, rt = f_rt(ins);
  const bool whole = op == 0x2B || (op == 0x2A && (address & 3) == 3) || (op == 0x2E && (address & 3) == 0);
  PGXPValue* src = rt ? &p.gpr[rt] : nullptr;
  const bool live = src && pv_current(*src);
  // The flags are saved before pv_validate can clear some of them, so the store ring records the
  // source as it was before the store.
  const uint16_t src_flags = src ? src->flags : 0;
  if (whole) {
    ck_note(m);
    ScalarRead sc{0, false};
    const bool fits = (int32_t)value >= -32768 && (int32_t)value <= 32767;
    // A current scalar takes priority over the shadow pair, but only if the word fits a signed
    // halfword and the scalar lies within (value - 1, value + 2). Anything further off couldn't be
    // written as an x half that later checks accept.
    if (p.cpu_mode && rt && sc_current(p.gpr_s[rt], value) && fits &&
        within((int64_t)std::floor(p.gpr_s[rt].scalar * 65536.0), (int32_t)value, -1, 2)) {
      sc = {p.gpr_s[rt].scalar, true};
      PGXPValue t = pv_fresh(value);
      t.x = (int32_t)std::floor(sc.value * 65536.0);
      t.y = (int32_t)(value & 0xFFFF0000u);
      t.flags = PGXP_X_VALID | PGXP_Y_VALID;
      // The scalar's floor can differ from the guest integer after several truncated steps. With
      // scalar 99.9 and value 100 the floor is 99, so the half is marked loose and later range
      // checks use the wider window.
      if (std::floor(sc.value) != (double)(int32_t)value) t.flags |= PGXP_X_LOOSE;
      *m = t;
    } else if (live) {
      pv_validate(*src, value);
      *m = *src;
    } else {
      *m = pv_fresh(value);
    }
    pgxp_store_ring_note(address, value, op, rt, live, src_flags, *m);
    return;
  }
  if (op == 0x29 || op == 0x28) {
    const int half = (address & 2) ? 1 : 0;
    const bool byte = op == 0x28;
    // With no current shadow a halfword store starts a new one from its own half. The other half
    // is set to zero without a valid flag; a later load that finds another integer there corrects
    // it through validation.
    if (!pv_current(*m)) {
      if (byte) return;  // a stale shadow stays stale
      ck_note(m);
      *m = pv_fresh((value & 0xFFFF) << (16 * half));
    } else {
      ck_note(m);
    }
    // Places the stored bits inside the 32-bit word: a byte at address & 3 == 3 gives shift 24 and
    // mask 0xFF000000, while a halfword with address & 2 set gives shift 16.
    const uint32_t shift = byte ? 8 * (address & 3) : 16 * half;
    const uint32_t mask = (byte ? 0xFFu : 0xFFFFu) << shift;
    m->value = (m->value & ~mask) | ((value << shift) & mask);
    // Only the written half loses its precise component, so two halfword stores can assemble a
    // packed vertex. Depth and projection described the old word as a whole and are dropped.
    m->flags &= (uint16_t)~(VALID_BIT[half] | LOOSE_BIT[half] | PGXP_Z_VALID | PGXP_PROJ_VALID | PGXP_UNCLAMPED);
    m->z = 0;
    if (byte) return;
    const uint16_t hw = (uint16_t)value;
    int32_t f = 0;
    uint16_t bits = 0;
    const PgxpScalar& s = p.gpr_s[rt];
    // The scalar is matched on its low 16 bits because SH stores only those. The range test then
    // rejects scalars of a wider number: a register holding 65531 stores -5, but 65531.0 is far
    // from -5, so the shadow's x half is tried instead.
    if (p.cpu_mode && rt && s.generation == p.gen && (uint16_t)s.value == hw &&
        within((int64_t)std::floor(s.scalar * 65536.0), (int16_t)hw, -1, 2)) {
      f = (int32_t)std::floor(s.scalar * 65536.0);
      bits = VALID_BIT[half] | (std::floor(s.scalar) != (double)(int16_t)hw ? LOOSE_BIT[half] : 0);
    } else if (live && (src->flags & PGXP_X_VALID) && !(src->flags & PGXP_UNCLAMPED) &&
               (uint16_t)src->value == hw) {
      // SH takes the register's low half, so the source is x even when the destination is the
      // upper half of the word, and the loose mark moves to the matching flag.
      f = src->x;
      bits = VALID_BIT[half] | ((src->flags & PGXP_X_LOOSE) ? LOOSE_BIT[half] : 0);
    }
    if (bits) {
      if (half) m->y = f;
      else m->x = f;
      m->flags |= bits;
    }
    pgxp_store_ring_note(address, value, op, rt, live, src_flags, *m);
    return;
  }
  // Partial SWL and SWR stores end here. Generation 0 makes the entry stale as a whole, after its
  // old contents have been logged.
  ck_note(m);
  m->generation = 0;
}

// ---- ALU ----------------------------------------------------------------------------------------------------------

extern "C" void psx_pgxp_alu(CPUState*, uint32_t ins, uint32_t result, uint32_t a, uint32_t b) {
  if (!g_pgxp_active) return;
  PgxpCore& p = g_pgxp;
  const uint32_t op = ins >> 26, funct = ins & 0x3F;
  const uint32_t rs = f_rs(ins), rt = f_rt(ins);
  const bool rtype = op == 0;
  uint32_t target = rtype ? f_rd(ins) : rt;
  // MTHI and MTLO encode no rd, so their target has to be replaced before the zero test below, or
  // they would be dropped as writes to register 0.
  if (rtype && (funct == 0x11 || funct == 0x13)) target = funct == 0x11 ? GPR_HI : GPR_LO;
  if (target == 0) return;
  // This must come before the fresh shadow is built from result, and the scalar is later tagged
  // with the same value.
  if (target >= GPR_HI) result = a;  // MTHI/MTLO move rs

  PGXPValue la, lb;
  PGXPValue t = pv_fresh(result);
  bool scalar_precise = false;
  double scalar = 0;
  const bool cpu = p.cpu_mode;

  if (rtype) {
    switch (funct) {
      case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: {  // shifts
        const uint32_t amount = b & 31;
        const bool left = funct == 0x00 || funct == 0x04;
        const PGXPValue* R = source(la, rt, a);
        // A shift by 16 moves one half whole into the other, so its fraction can follow. With a =
        // 0x00050064 and x = 100.25, SLL by 16 gives y = 100.25, and SRA by 16 brings it back to x
        // with y = 0, which now reads as the scalar 100.25.
        if (cpu && amount == 16 && R) {
          if (left) {
            t.x = 0;
            t.flags = PGXP_X_VALID;
            if (component_ok(R, 0) && (uint16_t)R->value == (uint16_t)a) {
              t.y = R->x;
              t.flags |= PGXP_Y_VALID | ((R->flags & PGXP_X_LOOSE) ? PGXP_Y_LOOSE : 0);
            }
          } else {
            t.y = (int32_t)(result & 0xFFFF0000u);
            t.flags = PGXP_Y_VALID;
            if (component_ok(R, 1) && (R->value >> 16) == (a >> 16)) {
              t.x = R->y;
              t.flags |= PGXP_X_VALID | ((R->flags & PGXP_Y_LOOSE) ? PGXP_X_LOOSE : 0);
            }
          }
        }
        if (cpu) {
          const ScalarRead s = gpr_scalar(rt, a);
          if (s.precise) {
            if (left) {
              // A left shift keeps the scalar only if no significant bits were lost: 0x40000000
              // shifted by 1 is 2^31 exactly but -2^31 as a signed result, so it is rejected.
              if ((int64_t)(int32_t)a * ((int64_t)1 << amount) == (int64_t)(int32_t)result) {
                scalar = std::ldexp(s.value, (int)amount);
                scalar_precise = true;
              }
            } else if (funct != 0x02 && funct != 0x06 ? true : (int32_t)a >= 0) {
              // The bits shifted out stay as a fraction: a precise 5.0 shifted right by 1 becomes
              // 2.5 beside the integer 2. A logical shift gets here only for non-negative a,
              // because it would turn the sign bit into magnitude.
              scalar = std::ldexp(s.value, -(int)amount);
              scalar_precise = true;
            }
          }
        }
        break;
      }
      case 0x10: case 0x12: {  // MFHI, MFLO
        const uint32_t src = funct == 0x10 ? GPR_HI : GPR_LO;
        if (cpu) {
          t = pv_copy(p.gpr[src], result);
          if (sc_current(p.gpr_s[src], result)) {
            scalar = p.gpr_s[src].scalar;
            scalar_precise = true;
          }
        }
        break;
      }
      case 0x11: case 0x13: {  // MTHI, MTLO
        if (cpu) {
          if (rs) t = pv_copy(p.gpr[rs], a);
          const ScalarRead s = gpr_scalar(rs, a);
          scalar = s.value;
          scalar_precise = s.precise;
        }
        break;
      }
      case 0x20: case 0x21: case 0x22: case 0x23: {  // ADD, ADDU, SUB, SUBU
        const bool sub = funct >= 0x22;
        // Adding register 0, or subtracting it, is a register move, so the shadow with its depth
        // is copied even outside CPU mode. Real sums are derived only in CPU mode, and otherwise
        // leave the fresh shadow.
        if (!sub && rs == 0) t = rt ? pv_copy(p.gpr[rt], result) : t;
        else if (rt == 0) t = rs ? pv_copy(p.gpr[rs], result) : t;
        else if (cpu) {
          const PGXPValue* A = source(la, rs, a);
          const PGXPValue* B = source(lb, rt, b);
          derived_add(t, A, a, B, b, sub, result);
        }
        if (cpu) {
          const ScalarRead sa = gpr_scalar(rs, a), sb = gpr_scalar(rt, b);
          // The sum is repeated in 64 bits to detect wrapping: 0x7FFFFFFF + 1 doesn't equal its
          // signed 32-bit result, so no scalar is kept. One precise operand is enough, as the
          // other contributes its integer.
          const int64_t exact = sub ? (int64_t)(int32_t)a - (int32_t)b : (int64_t)(int32_t)a + (int32_t)b;
          if ((sa.precise || sb.precise) && exact == (int64_t)(int32_t)result) {
            scalar = sub ? sa.value - sb.value : sa.value + sb.value;
            scalar_precise = true;
          }
        }
        break;
      }
      case 0x24: case 0x25: case 0x26: case 0x27: {  // AND, OR, XOR, NOR
        // OR with a zero value is a move, judged by the operand's value and not by its register
        // number. It is the one bitwise case here that keeps the scalar.
        if (funct == 0x25 && (a == 0 || b == 0)) {
          const uint32_t other = a == 0 ? rt : rs;
          if (other) t = pv_copy(p.gpr[other], result);
          if (cpu) {
            const ScalarRead s = gpr_scalar(other, result);
            scalar = s.value;
            scalar_precise = s.precise;
          }
        } else {
          t = alu_bitwise(source(la, rs, a), a, source(lb, rt, b), b, result);
        }
        break;
      }
      default:
        break;
    }
  } else {
    switch (op) {
      case 0x08: case 0x09: {  // ADDI, ADDIU
        const int32_t k = (int16_t)(ins & 0xFFFF);
        if (k == 0) {
          if (rs) t = pv_copy(p.gpr[rs], result);
        } else if (cpu) {
          const PGXPValue* A = source(la, rs, a);
          // The immediate may change only the low half. With a low half of 0x0010 and k = -0x20
          // the sum is -16, a borrow from the high half, so the halves are not carried over.
          const int32_t low = (int32_t)(a & 0xFFFF) + k;
          if (A && !(A->flags & PGXP_UNCLAMPED) && low >= 0 && low <= 0xFFFF) {
            const bool xm = component_ok(A, 0), ym = component_ok(A, 1);
            if (xm || ym) {
              t.x = (int32_t)((uint32_t)(xm ? A->x : half_fixed(a, 0)) + ((uint32_t)k << 16));
              t.y = ym ? A->y : half_fixed(a, 1);
              t.flags = PGXP_X_VALID | PGXP_Y_VALID;
              if (xm && (A->flags & PGXP_X_LOOSE)) t.flags |= PGXP_X_LOOSE;
              if (ym && (A->flags & PGXP_Y_LOOSE)) t.flags |= PGXP_Y_LOOSE;
              constexpr uint16_t FULL = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;
              if ((A->flags & FULL) == FULL && A->value == a) {
                t.z = A->z;
                t.flags |= PGXP_Z_VALID;
              }
            }
          }
        }
        if (cpu) {
          const ScalarRead s = gpr_scalar(rs, a);
          if (s.precise && (int64_t)(int32_t)a + k == (int64_t)(int32_t)result) {
            scalar = s.value + k;
            scalar_precise = true;
          }
        }
        break;
      }
      case 0x0C: case 0x0D: case 0x0E: {  // ANDI, ORI, XORI
        t = alu_bitwise(source(la, rs, a), a, nullptr, b, result);
        // An ORI onto an empty low half sets it to exactly the immediate, which alu_bitwise
        // refuses when the low 11 bits change. LUI 0x0010 then ORI 0x0020 thus ends with y = 16.0
        // and x = 32.0, both valid.
        if (op == 0x0D && (a & 0xFFFF) == 0 && !(t.flags & PGXP_X_VALID)) {
          t.x = (int32_t)((ins & 0xFFFF) << 16);
          t.flags |= PGXP_X_VALID;
        }
        break;
      }
      case 0x0F:  // LUI
        t.x = 0;
        t.y = (int32_t)((ins & 0xFFFF) << 16);
        t.flags = PGXP_X_VALID | PGXP_Y_VALID;
        break;
      default:
        break;
    }
  }
  // Written last, so an instruction whose target is also a source has already read the old shadow
  // and scalar.
  p.gpr[target] = t;
  if (cpu) set_scalar(target, scalar_precise, scalar, result);
  else sc_invalidate(p.gpr_s[target]);
}

// ---- Multiply and divide ------------------------------------------------------------------------------------------

extern "C" void psx_pgxp_muldiv(CPUState*, uint32_t ins, uint32_t hi, uint32_t lo, uint32_t rsv, uint32_t rtv) {
  if (!g_pgxp_active) return;
  PgxpCore& p = g_pgxp;
  // Both results are reset before anything else, so each path that returns early leaves HI and LO
  // with plain integers. Only LO can gain a scalar below.
  p.gpr[GPR_HI] = pv_fresh(hi);
  p.gpr[GPR_LO] = pv_fresh(lo);
  sc_invalidate(p.gpr_s[GPR_HI]);
  sc_invalidate(p.gpr_s[GPR_LO]);
  if (!p.cpu_mode) return;
  const uint32_t funct = ins & 0x3F;
  const bool is_unsigned = funct == 0x19 || funct == 0x1B;
  // The scalars treat registers as signed, so an unsigned operation is followed only when both
  // operands read the same either way.
  if (is_unsigned && ((rsv | rtv) & 0x80000000u)) return;
  const ScalarRead g = gpr_scalar(f_rs(ins), rsv), h = gpr_scalar(f_rt(ins), rtv);
  if (!g.precise && !h.precise) return;
  if (funct == 0x18 || funct == 0x19) {
    // The scalar is kept only when the product fits in LO as a signed word. A scalar of 3.5 over
    // integer 3, times 4, leaves LO = 12 with the scalar 14.0.
    if ((int64_t)(int32_t)rsv * (int32_t)rtv == (int64_t)(int32_t)lo) sc_set(p.gpr_s[GPR_LO], g.value * h.value, lo);
  } else if (funct == 0x1A || funct == 0x1B) {
    // Excludes division by zero, in the integer or in the scalar, and the one signed quotient that
    // overflows. Otherwise the fraction dropped by the integer division is kept: a precise 7.0
    // over 2 gives 3.5 beside LO = 3.
    if (rtv != 0 && h.value != 0 && !(rsv == 0x80000000u && rtv == 0xFFFFFFFFu))
      sc_set(p.gpr_s[GPR_LO], g.value / h.value, lo);
  }
}

// ---- Coprocessor moves --------------------------------------------------------------------------------------------

extern "C" void psx_pgxp_cop2(CPUState*, uint32_t ins, uint32_t value, uint32_t address) {
  if (!g_pgxp_active) return;
  PgxpCore& p = g_pgxp;
  const uint32_t op = ins >> 26, rt = f_rt(ins), rd = f_rd(ins);
  // Registers 14 and 15 share one shadow, so a write to either is copied to the other and both
  // read back alike.
  auto mirror = [&](uint32_t reg) {
    if (reg == 15) p.gte[14] = p.gte[15];
    else if (reg == 14) p.gte[15] = p.gte[14];
  };
  if (op == 0x12) {
    switch (f_rs(ins)) {
      case 0:  // MFC2
        if (rt == 0) return;
        p.gpr[rt] = pv_copy(p.gte[rd], value);
        if (p.cpu_mode && sc_current(p.gte_s[rd], value)) sc_set(p.gpr_s[rt], p.gte_s[rd].scalar, value);
        else sc_invalidate(p.gpr_s[rt]);
        return;
      case 2:  // CFC2
        if (rt == 0) return;
        if (p.cpu_mode) {
          p.gpr[rt] = pv_copy(p.gtc[rd], value);
          if (sc_current(p.gtc_s[rd], value)) sc_set(p.gpr_s[rt], p.gtc_s[rd].scalar, value);
          else sc_invalidate(p.gpr_s[rt]);
        } else {
          p.gpr[rt] = pv_fresh(value);
          sc_invalidate(p.gpr_s[rt]);
        }
        return;
      case 4: {  // MTC2
        p.gte[rd] = rt ? pv_copy(p.gpr[rt], value) : pv_fresh(value);
        // Scalars enter only data registers 8 to 11, the IR registers, and only for values that
        // fit their signed 16 bits.
        const bool fits = (int32_t)value >= -32768 && (int32_t)value <= 32767;
        const ScalarRead s = gpr_scalar(rt, value);
        if (p.cpu_mode && rd >= 8 && rd <= 11 && fits && s.precise) sc_set(p.gte_s[rd], s.value, value);
        else sc_invalidate(p.gte_s[rd]);
        mirror(rd);
        return;
      }
      case 6: {  // CTC2
        if (p.cpu_mode) {
          p.gtc[rd] = rt ? pv_copy(p.gpr[rt], value) : pv_fresh(value);
          if (rt && sc_current(p.gpr_s[rt], value)) sc_set(p.gtc_s[rd], p.gpr_s[rt].scalar, value);
          else sc_invalidate(p.gtc_s[rd]);
        } else {
          p.gtc[rd] = pv_fresh(value);
          sc_invalidate(p.gtc_s[rd]);
        }
        return;
      }
      default:
        return;
    }
  }
  if (op == 0x32) {  // LWC2
    PGXPValue* m = pgxp_ptr(address);
    if (m && pv_current(*m)) {
      // pv_copy validates the memory entry in place, so the entry has to be logged first, though
      // only when the values differ and it will really change.
      if (m->value != value) ck_note(m);
      p.gte[rt] = pv_copy(*m, value);
    } else {
      p.gte[rt] = pv_fresh(value);
    }
    sc_invalidate(p.gte_s[rt]);
    mirror(rt);
    return;
  }
  if (op == 0x3A) {  // SWC2
    PGXPValue* m = pgxp_ptr_w(address);
    if (!m) return;
    // State and flags are read before pv_copy, which can clear flags on the source register's
    // shadow.
    const bool live = pv_current(p.gte[rt]);
    const uint16_t flags = p.gte[rt].flags;
    *m = pv_copy(p.gte[rt], value);
    pgxp_store_ring_note(address, value, op, rt, live, flags, *m);
  }
}

// ---- GTE command ends ---------------------------------------------------------------------------------------------

extern "C" void pgxp_gte_op_end(uint32_t op) {
  if (!g_pgxp_active) return;
  PgxpCore& p = g_pgxp;
  sc_invalidate(p.gte_s[24]);
  // NCLIP and the two AVSZ commands don't write IR or MAC1-3, so scalars there stay true. MVMVA
  // (0x12) does write them, but pgxp_gte_mvmva sets them itself, and clearing them here would
  // discard its work.
  if (op == 0x06 || op == 0x12 || op == 0x2D || op == 0x2E) return;
  for (int r = 8; r <= 11; ++r) sc_invalidate(p.gte_s[r]);
  for (int r = 25; r <= 27; ++r) sc_invalidate(p.gte_s[r]);
}

namespace {
// Precise value of integer element e from a shadow half, or e itself.
double precise_element(const PGXPValue& s, int half, int16_t e, bool& precise) {
  if (!pv_current(s) || !(s.flags & VALID_BIT[half])) return e;
  const int32_t f = half ? s.y : s.x;
  // The shadow is tied to the element by its position, not its stored word: the floor must equal
  // e, or f must lie near e when loose.
  const bool ok = (s.flags & LOOSE_BIT[half]) ? within(f, e, -1, 2) : (f >> 16) == e;
  if (!ok) return e;
  // precise is only ever raised, so one fractional input marks the whole product. A whole-number
  // shadow adds nothing over the integer and leaves it alone.
  if (f != (int32_t)e * 65536) precise = true;
  return f / 65536.0;
}
}  // namespace

extern "C" void pgxp_gte_mvmva(const PgxpMvmvaRecord* r) {
  if (!g_pgxp_active || !r) return;
  PgxpCore& p = g_pgxp;
  auto freshen = [&] {
    for (int n = 0; n < 3; ++n) {
      p.gte[9 + n] = pv_fresh((uint32_t)(int32_t)r->ir[n]);
      p.gte[25 + n] = pv_fresh((uint32_t)r->mac[n]);
      sc_invalidate(p.gte_s[9 + n]);
      sc_invalidate(p.gte_s[25 + n]);
    }
  };
  // Without CPU mode, or for matrix 3 or translation 2, no precise product is formed. The result
  // registers still need fresh shadows, as their old ones describe earlier values.
  if (!p.cpu_mode || r->matrix == 3 || r->translation == 2) {
    freshen();
    return;
  }
  bool precise = false;
  double m[9], v[3], t[3];
  const uint32_t base = r->matrix * 8;
  // Matrix elements are packed two to a control register, low half first. For matrix 1, element 5
  // is the high half of register 8 + 2 = 10, and element 8 is the low half of register 12.
  for (int i = 0; i < 9; ++i) m[i] = precise_element(p.gtc[base + i / 2], i & 1, r->m[i], precise);
  for (int n = 0; n < 3; ++n) {
    if (r->vector == 3) {
      const ScalarRead s = pgxp_scalar_of(p.gte[9 + n], p.gte_s[9 + n], (uint32_t)(int32_t)r->v[n]);
      v[n] = s.value;
      precise |= s.precise && s.value != r->v[n];
    } else {
      // A vector takes two registers: x and y are the halves of the first and z the low half of
      // the second. Vector 3 is read from IR1-3 above instead.
      const uint32_t reg = 2 * r->vector + (n == 2 ? 1 : 0);
      v[n] = precise_element(p.gte[reg], n == 1 ? 1 : 0, r->v[n], precise);
    }
    t[n] = 0;
    if (r->translation < 2) {
      const uint32_t reg = (r->translation == 0 ? 5 : 13) + n;
      // r->t is the translation word scaled by 4096. It is scaled down to match the control
      // register's shadow, and the precise value is then scaled up again for the sum.
      const int32_t word = (int32_t)(r->t[n] / 0x1000);
      const ScalarRead s = pgxp_scalar_of(p.gtc[reg], p.gtc_s[reg], (uint32_t)word);
      t[n] = s.value * 4096.0;
      precise |= s.precise && s.value != word;
    }
  }
  // Must follow the reading of the inputs, since vector 3 takes its values from the same IR
  // shadows that this overwrites.
  freshen();
  if (!precise) return;
  constexpr uint32_t OVERFLOW[3] = {(1u << 30) | (1u << 27), (1u << 29) | (1u << 26), (1u << 28) | (1u << 25)};
  constexpr uint32_t IRSAT[3] = {1u << 24, 1u << 23, 1u << 22};
  for (int n = 0; n < 3; ++n) {
    if (r->flag & OVERFLOW[n]) continue;
    // The integer row is recomputed and compared with the real MAC, so a row whose result doesn't
    // follow from these inputs stays a plain integer.
    const int64_t exact = (r->t[n] + (int64_t)r->m[3 * n] * r->v[0] + (int64_t)r->m[3 * n + 1] * r->v[1] +
                           (int64_t)r->m[3 * n + 2] * r->v[2]) >> r->shift;
    if ((int32_t)exact != r->mac[n]) continue;
    const double sum = t[n] + m[3 * n] * v[0] + m[3 * n + 1] * v[1] + m[3 * n + 2] * v[2];
    const double s = sum / (r->shift == 12 ? 4096.0 : 1.0);
    sc_set(p.gte_s[25 + n], s, (uint32_t)r->mac[n]);
    // IR gets the scalar only where it equals MAC without saturation. With MAC = 40000 and IR =
    // 32767, MAC keeps its fraction and IR stays an integer.
    if (!(r->flag & IRSAT[n]) && r->ir[n] == r->mac[n]) sc_set(p.gte_s[9 + n], s, (uint32_t)(int32_t)r->ir[n]);
  }
}

extern "C" const PgxpHooksTable pgxp_hooks_table = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu, psx_pgxp_muldiv,
                                                     psx_pgxp_cop2};
