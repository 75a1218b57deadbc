// State shared between the PGXP files: the shadow tables, settings, generation and checkpoint log, and the
// helpers every hook uses (address mapping, validation, logging writes). Guest thread only.
#pragma once
#include <cstdint>

#include "cpu/pgxp_api.h"

namespace Tovrik::PGXP {

// Double-precision value of a register (CPU mode), valid while current and holding `value`.
struct PgxpScalar {
  double scalar;
  uint32_t value;
  uint32_t generation;
};

constexpr uint32_t RAM_ENTRIES = 0x200000;      // 0x000000-0x7FFFFF
constexpr uint32_t ARENA1_ENTRIES = 0x200000;   // 0x00800000-0x00FFFFFF
constexpr uint32_t ARENA2_ENTRIES = 0x40000;    // 0x1F000000-0x1F0FFFFF
constexpr uint32_t MEM_ENTRIES = RAM_ENTRIES + ARENA1_ENTRIES + ARENA2_ENTRIES;  // 0x440000
constexpr uint32_t SCRATCH_ENTRIES = 256;
constexpr uint32_t STORE_RING = 0x40000;
constexpr uint32_t TRI_RING = 65536;
constexpr uint32_t MISS_RING = 8192;
constexpr uint32_t GPR_HI = 32, GPR_LO = 33;

struct PgxpCore {
  bool enabled = false, cpu_mode = false, projection_tracking = false, preserve_projection = false,
       culling = false, position_fallback = true;
  float tolerance = 0.5f;
  uint32_t gen = 1;
  uint32_t suppress = 0;
  bool deferred_invalidate = false;
  bool mod_request = false, mod_request_cpu = false, mod_request_cull = false;

  PGXPValue* ram = nullptr;  // MEM_ENTRIES, allocated on first enable
  PGXPValue scratch[SCRATCH_ENTRIES] = {};
  PGXPValue gpr[34] = {};
  PGXPValue gte[32] = {};
  PGXPValue gtc[32] = {};
  PgxpScalar gpr_s[34] = {};
  PgxpScalar gte_s[32] = {};
  PgxpScalar gtc_s[32] = {};

  PgxpStats stats = {};
  PgxpStoreRecord* store_ring = nullptr;
  uint64_t store_seq = 0;
  const uint32_t* trace_pc = nullptr;
  const uint32_t* trace_frame = nullptr;

  uint32_t ck_depth = 0;
  bool ck_lossy = false;
};
extern PgxpCore g_pgxp;

inline bool pv_current(const PGXPValue& v) { return v.generation == g_pgxp.gen; }
inline bool sc_current(const PgxpScalar& s, uint32_t value) {
  return s.generation == g_pgxp.gen && s.value == value;
}
inline void sc_invalidate(PgxpScalar& s) { s.generation = 0; }
inline void sc_set(PgxpScalar& s, double v, uint32_t value) { s = PgxpScalar{v, value, g_pgxp.gen}; }

inline PGXPValue pv_fresh(uint32_t v) {
  PGXPValue p{};
  p.value = v;
  p.generation = g_pgxp.gen;
  return p;
}

// Drops the components of a current shadow that a new integer value `v` no longer matches, then stores v.
inline void pv_validate(PGXPValue& p, uint32_t v) {
  if (v != p.value) p.flags &= (uint16_t)~(PGXP_PROJ_VALID | PGXP_UNCLAMPED);
  if (((v ^ p.value) & 0xFFFF) && (p.flags & PGXP_X_VALID))
    p.flags &= (uint16_t)~(PGXP_X_VALID | PGXP_Z_VALID | PGXP_X_LOOSE);
  if (((v ^ p.value) >> 16) && (p.flags & PGXP_Y_VALID))
    p.flags &= (uint16_t)~(PGXP_Y_VALID | PGXP_Z_VALID | PGXP_Y_LOOSE);
  p.value = v;
}

// A validated copy of `src` for value v when current, else fresh(v).
inline PGXPValue pv_copy(PGXPValue& src, uint32_t v) {
  if (!pv_current(src)) return pv_fresh(v);
  pv_validate(src, v);
  return src;
}

// Shadow of a guest address for reading, or null (no shadow there or none allocated).
PGXPValue* pgxp_ptr(uint32_t address);
// The same for a write: inside an open checkpoint the entry's previous contents are logged first.
PGXPValue* pgxp_ptr_w(uint32_t address);
// Logs a known memory entry before it changes (inside an open checkpoint).
void ck_note(PGXPValue* entry);
// Canonical form of a shadowed address (as used by word snapshots); 0xFFFFFFFF when it has none.
uint32_t pgxp_canonical_address(uint32_t address);

void pgxp_store_ring_note(uint32_t address, uint32_t value, uint32_t opcode, uint32_t reg, bool source_live,
                          uint16_t source_flags, const PGXPValue& dest);

// Appends a failed precise word load (reason 1 untracked, 2 mismatch, 3 partial, 4 no depth).
void pgxp_word_miss_note(uint32_t address, uint32_t word, const PGXPValue* e, uint8_t reason);

// Consistency and tolerance test of a precise position against the integers being drawn (0, 1 or 2).
int pgxp_accept(int32_t x, int32_t y, int32_t ix, int32_t iy, uint32_t word, uint16_t flags);

// (value, precise) of a shadow pair for integer v, as the scalar rule reads registers.
struct ScalarRead {
  double value;
  bool precise;
};
ScalarRead pgxp_scalar_of(PGXPValue& shadow, PgxpScalar& scalar, uint32_t v);

}  // namespace Tovrik::PGXP
