/* The operands every executor hands to psx_pgxp_alu after an ALU instruction: generated code, overlay shards
 * and the interpreter all take them from here, so a guest program leaves the same shadows whichever of them ran
 * it. In generated code the instruction word is a constant and the choice folds away.
 *
 * - Shifts: the shifted value (rt) and the amount (sa, or the rs value for the variable forms).
 * - ADDI/ADDIU: rs and the sign-extended immediate; ANDI/ORI/XORI: rs and the zero-extended immediate.
 * - MFHI, MFLO, MTHI, MTLO: the moved value (the result) and 0.
 * - LUI, SLT, SLTU, SLTI, SLTIU: 0 and 0 (their shadows do not depend on the operands).
 * - Other R-type instructions: rs and rt. */
#ifndef TOVRIK_PSX_PGXP_OPERANDS_H
#define TOVRIK_PSX_PGXP_OPERANDS_H

#include <stdint.h>

static inline void psx_pgxp_alu_operands(uint32_t word, uint32_t rs_value, uint32_t rt_value, uint32_t result,
                                         uint32_t* a, uint32_t* b) {
  const uint32_t op = word >> 26, imm = word & 0xFFFFu;
  *a = rs_value;
  *b = rt_value;
  if (op == 0) {
    switch (word & 0x3Fu) {
      case 0x00: case 0x02: case 0x03: *a = rt_value; *b = (word >> 6) & 31u; break;
      case 0x04: case 0x06: case 0x07: *a = rt_value; *b = rs_value; break;
      case 0x10: case 0x11: case 0x12: case 0x13: *a = result; *b = 0; break;
      case 0x2A: case 0x2B: *a = 0; *b = 0; break;
      default: break;
    }
    return;
  }
  switch (op) {
    case 0x08: case 0x09: *b = (uint32_t)(int32_t)(int16_t)imm; break;
    case 0x0C: case 0x0D: case 0x0E: *b = imm; break;
    default: *a = 0; *b = 0; break; /* LUI, SLTI, SLTIU */
  }
}

#endif
