// Small MIPS I encoders for guest code written by tests and benchmarks: one constexpr function per instruction
// form they use, registers by their ABI names. Any thread.
#pragma once
#include <cstdint>

namespace mips {
// Values count up from 0, so each name is its register number (t0 is 8, ra is 31).
enum Reg : uint32_t { zero = 0, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7, s0, s1, s2, s3,
                      s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra };
// Arguments follow the bit fields, not assembler order, and are not masked: a register above 31
// would spill into the next field. ADDU(v0, a0, a1) gives 0x00851021.
constexpr uint32_t R(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
// The mask keeps a negative immediate's sign bits out of the register and opcode fields: ADDIU(sp,
// sp, -8) gives 0x27BDFFF8.
constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr uint32_t NOP = 0;
constexpr uint32_t ADDU(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x21, rs, rt, rd); }
// Traps on signed overflow, where ADDU wraps.
constexpr uint32_t ADD(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x20, rs, rt, rd); }
constexpr uint32_t DIV(uint32_t rs, uint32_t rt) { return R(0x1A, rs, rt, 0); }
constexpr uint32_t JR(uint32_t rs) { return R(0x08, rs, 0, 0); }
constexpr uint32_t JALR(uint32_t rd, uint32_t rs) { return R(0x09, rs, 0, rd); }
constexpr uint32_t ADDIU(uint32_t rt, uint32_t rs, int32_t imm) { return I(0x09, rs, rt, uint32_t(imm)); }
// Takes the upper half itself, not a full address: 0x1F80 loads 0x1F800000.
constexpr uint32_t LUI(uint32_t rt, uint32_t imm) { return I(0x0F, 0, rt, imm); }
constexpr uint32_t ORI(uint32_t rt, uint32_t rs, uint32_t imm) { return I(0x0D, rs, rt, imm); }
constexpr uint32_t LB(uint32_t rt, int32_t off, uint32_t base) { return I(0x20, base, rt, uint32_t(off)); }
constexpr uint32_t LW(uint32_t rt, int32_t off, uint32_t base) { return I(0x23, base, rt, uint32_t(off)); }
constexpr uint32_t LWL(uint32_t rt, int32_t off, uint32_t base) { return I(0x22, base, rt, uint32_t(off)); }
constexpr uint32_t SH(uint32_t rt, int32_t off, uint32_t base) { return I(0x29, base, rt, uint32_t(off)); }
constexpr uint32_t SW(uint32_t rt, int32_t off, uint32_t base) { return I(0x2B, base, rt, uint32_t(off)); }
// Branch offsets count instructions from the delay slot: -1 branches to itself, 1 lands just past
// the slot.
constexpr uint32_t BEQ(uint32_t rs, uint32_t rt, int32_t words) { return I(0x04, rs, rt, uint32_t(words)); }
constexpr uint32_t BNE(uint32_t rs, uint32_t rt, int32_t words) { return I(0x05, rs, rt, uint32_t(words)); }
// Opcode 1 picks its branch by the rt field; ra is written even when the branch is not taken.
constexpr uint32_t BLTZAL(uint32_t rs, int32_t words) { return I(0x01, rs, 0x10, uint32_t(words)); }
// Takes a byte address and drops its top four bits, which the CPU takes from the delay slot's
// address: 0x80010000 gives 0x08004000.
constexpr uint32_t J(uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t JAL(uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x03FFFFFF); }
// Here rd is a coprocessor 0 register number, the destination; in MFC0 it is the source.
constexpr uint32_t MTC0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t MFC0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (rt << 16) | (rd << 11); }
}  // namespace mips
