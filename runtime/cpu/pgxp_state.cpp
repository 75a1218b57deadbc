// PGXP shadow state: the shadow tables of guest memory, registers and GTE registers, their generation-based
// validity, settings, suppression, checkpoints, word snapshots, statistics and diagnostic rings.
// Called by the GTE, the hooks, the GPU decoder, render passes and the debug server; guest thread only.
//
// Sections: storage and mapping | settings | invalidation and suppression | projective scope | checkpoints |
//           word snapshots | statistics and rings | debug and test hooks
#include <cstdlib>
#include <cstring>

#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/pgxp_internal.h"

// Keeps shadow records beside guest memory words, CPU registers and GTE registers, and decides
// when those records still count. A record is stamped with a generation, so bumping one counter
// makes older ones stale without touching the tables; while suppression is on, that bump is
// postponed. A checkpoint copies the register tables whole but logs memory entries at their first
// write, so memory writers must take their pointer from pgxp_ptr_w before changing anything.
// Rollback puts both back, and word snapshots can be restored only inside an open checkpoint.
// Counters and rings alongside serve diagnostics.
int g_pgxp_active = 0;  // declared extern "C" in pgxp_api.h

namespace Tovrik::PGXP {

PgxpCore g_pgxp;

namespace {

// ---- Checkpoint log -----------------------------------------------------------------------------------------------
struct CkRecord {
  PGXPValue* entry;
  uint32_t bit;
  PGXPValue saved;
};
constexpr uint32_t CK_BITS = MEM_ENTRIES + SCRATCH_ENTRIES;
// A set bit means the entry is already in the log. Each set bit has a log record, so rollback
// leaves the bitmap all zero.
uint64_t* s_ck_bits = nullptr;
CkRecord* s_ck_log = nullptr;
size_t s_ck_n = 0, s_ck_cap = 0;
// The memory table the checkpoint opened with. It differs later if the table was first allocated
// inside the checkpoint.
PGXPValue* s_ck_ram = nullptr;
PGXPValue s_ck_gpr[34], s_ck_gte[32], s_ck_gtc[32];
PgxpScalar s_ck_gpr_s[34], s_ck_gte_s[32], s_ck_gtc_s[32];
uint32_t s_ck_gen = 0, s_ck_suppress = 0;
bool s_ck_deferred = false;

// ---- Rings --------------------------------------------------------------------------------------------------------
PgxpTriangleNote* s_tri_ring = nullptr;
uint64_t s_tri_seq = 0;
PgxpWordMiss s_miss_ring[MISS_RING];
uint64_t s_miss_seq = 0;

// Must run after a change to enabled or suppress, since g_pgxp_active is a cached result of both.
void refresh_active() { g_pgxp_active = g_pgxp.enabled && g_pgxp.suppress == 0; }

// Memory table entries come first and the scratchpad after them: scratch entry 5 gets bit
// MEM_ENTRIES + 5. The pointer must come from one of these two tables.
uint32_t bit_of(const PGXPValue* e) {
  if (e >= g_pgxp.scratch && e < g_pgxp.scratch + SCRATCH_ENTRIES) return MEM_ENTRIES + (uint32_t)(e - g_pgxp.scratch);
  return (uint32_t)(e - g_pgxp.ram);
}

void clear_all_shadows() {
  PgxpCore& p = g_pgxp;
  if (p.ram) std::memset(p.ram, 0, sizeof(PGXPValue) * MEM_ENTRIES);
  std::memset(p.scratch, 0, sizeof p.scratch);
  std::memset(p.gpr, 0, sizeof p.gpr);
  std::memset(p.gte, 0, sizeof p.gte);
  std::memset(p.gtc, 0, sizeof p.gtc);
  std::memset(p.gpr_s, 0, sizeof p.gpr_s);
  std::memset(p.gte_s, 0, sizeof p.gte_s);
  std::memset(p.gtc_s, 0, sizeof p.gtc_s);
}

}  // namespace

// ---- Storage and mapping ------------------------------------------------------------------------------------------

PGXPValue* pgxp_ptr(uint32_t address) {
  PgxpCore& p = g_pgxp;
  if (!p.ram) return nullptr;
  const uint32_t a = address & 0x1FFFFFFF;
  // RAM mirrors fold onto one entry: with a mask of 0x1FFFFF, 0x80200010 becomes 0x10 and lands on
  // entry 4.
  if (a <= 0x7FFFFF) return &p.ram[(a & g_psx_ram_mask) >> 2];
  if (a <= 0xFFFFFF) return &p.ram[RAM_ENTRIES + ((a - 0x800000) >> 2)];
  if (a >= 0x1F000000 && a <= 0x1F0FFFFF) return &p.ram[RAM_ENTRIES + ARENA1_ENTRIES + ((a - 0x1F000000) >> 2)];
  if ((address & 0x1FFFFC00) == 0x1F800000) return &p.scratch[(address >> 2) & 0xFF];
  return nullptr;
}

// Covers the same ranges as pgxp_ptr and must change with it, but works before the table is
// allocated. The failure value has its low bits set, so it cannot equal an aligned result.
uint32_t pgxp_canonical_address(uint32_t address) {
  const uint32_t a = address & 0x1FFFFFFF;
  if (a <= 0x7FFFFF) return (a & g_psx_ram_mask) & ~3u;
  if (a <= 0xFFFFFF || (a >= 0x1F000000 && a <= 0x1F0FFFFF)) return a & ~3u;
  if ((a & 0x1FFFFC00) == 0x1F800000) return a & ~3u;
  return 0xFFFFFFFF;
}

// Saves an entry's old contents, so it must run before the write. Where it cannot save, it marks
// the checkpoint lossy, and rollback then invalidates all shadows.
void ck_note(PGXPValue* e) {
  PgxpCore& p = g_pgxp;
  if (p.ck_depth == 0 || p.ck_lossy || !e) return;
  if (!s_ck_bits || p.ram != s_ck_ram) {
    p.ck_lossy = true;
    return;
  }
  const uint32_t bit = bit_of(e);
  uint64_t& word = s_ck_bits[bit >> 6];
  const uint64_t mask = 1ull << (bit & 63);
  if (word & mask) return;
  if (s_ck_n == s_ck_cap) {
    const size_t cap = s_ck_cap ? s_ck_cap * 2 : 0x10000;
    // Room starts at 0x10000 records and doubles. On failure realloc leaves the old block intact,
    // so what was logged so far can still be restored.
    auto* grown = (CkRecord*)std::realloc(s_ck_log, cap * sizeof(CkRecord));
    if (!grown) {
      p.ck_lossy = true;
      return;
    }
    s_ck_log = grown;
    s_ck_cap = cap;
  }
  s_ck_log[s_ck_n++] = CkRecord{e, bit, *e};
  word |= mask;
}

PGXPValue* pgxp_ptr_w(uint32_t address) {
  PGXPValue* e = pgxp_ptr(address);
  if (e && g_pgxp.ck_depth) ck_note(e);
  return e;
}

}  // namespace Tovrik::PGXP

using namespace Tovrik::PGXP;

// ---- Settings -----------------------------------------------------------------------------------------------------

extern "C" void pgxp_set_enabled(bool on) {
  PgxpCore& p = g_pgxp;
  bool allocated = false;
  if (on && !p.ram) {
    p.ram = (PGXPValue*)std::calloc(MEM_ENTRIES, sizeof(PGXPValue));
    if (!p.ram) return;  // PGXP stays disabled
    if (!p.store_ring) p.store_ring = (PgxpStoreRecord*)std::calloc(STORE_RING, sizeof(PgxpStoreRecord));
    allocated = true;
  }
  // A fresh table forces the rest to run even when the flag already matched.
  if (on == p.enabled && !allocated) return;
  p.enabled = on;
  // Word invalidations are ignored while inactive, so records from before a switch-off may no
  // longer fit memory and are dropped.
  pgxp_invalidate_all();
  refresh_active();
}

extern "C" bool pgxp_enabled(void) { return g_pgxp.enabled; }
extern "C" void pgxp_set_cpu_mode(bool on) { g_pgxp.cpu_mode = on; }
extern "C" bool pgxp_cpu_mode(void) { return g_pgxp.cpu_mode; }

extern "C" void pgxp_set_projection_tracking(bool on) {
  if (g_pgxp.projection_tracking == on) return;
  g_pgxp.projection_tracking = on;
  pgxp_invalidate_all();
}

extern "C" bool pgxp_projection_tracking(void) { return g_pgxp.projection_tracking; }
extern "C" void pgxp_set_tolerance(float pixels) { g_pgxp.tolerance = pixels; }
extern "C" float pgxp_tolerance(void) { return g_pgxp.tolerance; }
extern "C" void pgxp_set_position_fallback(bool on) { g_pgxp.position_fallback = on; }
extern "C" bool pgxp_position_fallback(void) { return g_pgxp.position_fallback; }
extern "C" void pgxp_set_preserve_projection(bool on) { g_pgxp.preserve_projection = on; }
extern "C" bool pgxp_preserve_projection(void) { return g_pgxp.preserve_projection; }
extern "C" void pgxp_set_culling(bool on) { g_pgxp.culling = on; }
extern "C" bool pgxp_culling(void) { return g_pgxp.culling; }
extern "C" bool pgxp_active(void) { return g_pgxp_active != 0; }

// ---- Invalidation and suppression ---------------------------------------------------------------------------------

extern "C" void pgxp_invalidate_all(void) {
  PgxpCore& p = g_pgxp;
  // Several requests under suppression collapse into one flag and later one bump.
  if (p.suppress) {
    p.deferred_invalidate = true;
    return;
  }
  if (++p.gen == 0) {
    // The generation wrapped: old records could look current again, so clear everything once.
    if (p.ck_depth) p.ck_lossy = true;
    clear_all_shadows();
    p.gen = 1;
  }
}

extern "C" void pgxp_invalidate_word(uint32_t address) {
  if (!g_pgxp_active) return;
  // Generation 0 marks a stale record, since the counter skips it. Taking the entry through
  // pgxp_ptr_w lets a rollback bring it back.
  if (PGXPValue* e = pgxp_ptr_w(address)) e->generation = 0;
}

extern "C" void pgxp_suppress_begin(void) {
  ++g_pgxp.suppress;
  refresh_active();
}

extern "C" void pgxp_suppress_end(void) {
  PgxpCore& p = g_pgxp;
  if (p.suppress == 0) return;
  // The depth must reach 0 before the postponed call, or pgxp_invalidate_all would postpone it
  // again. After begin, begin, invalidate, the first end leaves the request waiting and the second
  // carries it out.
  if (--p.suppress == 0 && p.deferred_invalidate) {
    p.deferred_invalidate = false;
    pgxp_invalidate_all();
  }
  refresh_active();
}

extern "C" void pgxp_mod_request(bool on, bool cpu, bool cull) {
  g_pgxp.mod_request = on;
  g_pgxp.mod_request_cpu = on && cpu;
  g_pgxp.mod_request_cull = on && cull;
}

extern "C" bool pgxp_mod_requested(bool* cpu, bool* cull) {
  if (cpu) *cpu = g_pgxp.mod_request_cpu;
  if (cull) *cull = g_pgxp.mod_request_cull;
  return g_pgxp.mod_request;
}

// Reads and then clears, so a request is delivered once; the out pointers may be null.
extern "C" bool pgxp_mod_request_take(bool* cpu, bool* cull) {
  const bool on = pgxp_mod_requested(cpu, cull);
  pgxp_mod_request(false, false, false);
  return on;
}

// ---- Projective scope ---------------------------------------------------------------------------------------------

extern "C" bool pgxp_projective_scope_begin(PgxpProjectiveScope* scope) {
  // A scope must arrive with active at 0; one already open is refused, so its saved settings are
  // not overwritten.
  if (!scope || scope->active) return false;
  PgxpCore& p = g_pgxp;
  scope->saved_enabled = p.enabled;
  scope->saved_cpu_mode = p.cpu_mode;
  if (!p.enabled) {
    pgxp_set_enabled(true);
    if (!p.enabled) {
      p.cpu_mode = scope->saved_cpu_mode != 0;
      return false;
    }
  }
  // Success means enabled, not active: under suppression g_pgxp_active stays 0.
  p.cpu_mode = true;
  scope->active = 1;
  return true;
}

extern "C" void pgxp_projective_scope_end(PgxpProjectiveScope* scope) {
  if (!scope || !scope->active) return;
  g_pgxp.cpu_mode = scope->saved_cpu_mode != 0;
  // Switches off only what this scope switched on; doing so also drops the shadows.
  if (!scope->saved_enabled) pgxp_set_enabled(false);
  scope->active = 0;
}

// ---- Checkpoints --------------------------------------------------------------------------------------------------

extern "C" void pgxp_checkpoint_begin(void) {
  PgxpCore& p = g_pgxp;
  // Nested begins only count; the outermost one owns the saved state.
  if (p.ck_depth++ != 0) return;
  p.ck_lossy = false;
  if (!s_ck_bits) {
    s_ck_bits = (uint64_t*)std::calloc((CK_BITS + 63) / 64, sizeof(uint64_t));
    if (!s_ck_bits) p.ck_lossy = true;
  }
  s_ck_ram = p.ram;
  s_ck_n = 0;
  // Register writes do not go through the log, so these tables are copied whole.
  std::memcpy(s_ck_gpr, p.gpr, sizeof s_ck_gpr);
  std::memcpy(s_ck_gte, p.gte, sizeof s_ck_gte);
  std::memcpy(s_ck_gtc, p.gtc, sizeof s_ck_gtc);
  std::memcpy(s_ck_gpr_s, p.gpr_s, sizeof s_ck_gpr_s);
  std::memcpy(s_ck_gte_s, p.gte_s, sizeof s_ck_gte_s);
  std::memcpy(s_ck_gtc_s, p.gtc_s, sizeof s_ck_gtc_s);
  s_ck_gen = p.gen;
  s_ck_suppress = p.suppress;
  s_ck_deferred = p.deferred_invalidate;
}

extern "C" void pgxp_checkpoint_rollback(void) {
  PgxpCore& p = g_pgxp;
  // Only the rollback matching the outermost begin restores anything; one without a begin is
  // ignored.
  if (p.ck_depth == 0 || --p.ck_depth != 0) return;
  const uint32_t gen_now = p.gen;
  for (size_t i = s_ck_n; i-- > 0;) {
    const CkRecord& r = s_ck_log[i];
    *r.entry = r.saved;
    s_ck_bits[r.bit >> 6] &= ~(1ull << (r.bit & 63));
  }
  s_ck_n = 0;
  std::memcpy(p.gpr, s_ck_gpr, sizeof s_ck_gpr);
  std::memcpy(p.gte, s_ck_gte, sizeof s_ck_gte);
  std::memcpy(p.gtc, s_ck_gtc, sizeof s_ck_gtc);
  std::memcpy(p.gpr_s, s_ck_gpr_s, sizeof s_ck_gpr_s);
  std::memcpy(p.gte_s, s_ck_gte_s, sizeof s_ck_gte_s);
  std::memcpy(p.gtc_s, s_ck_gtc_s, sizeof s_ck_gtc_s);
  // If no write was missed, the old generation fits the restored entries. The enabled setting is
  // not rolled back, so g_pgxp_active is worked out afresh.
  p.gen = s_ck_gen;
  p.suppress = s_ck_suppress;
  p.deferred_invalidate = s_ck_deferred;
  refresh_active();
  if (p.ck_lossy || p.ram != s_ck_ram) {
    // Entries written inside the checkpoint carry generations up to gen_now; invalidating from the restored
    // (older) generation would make them current again.
    p.ck_lossy = false;
    // If the checkpoint began at 5 and gen_now is 7, the bump gives 8. Under a restored suppress
    // count it waits for the last suppress end.
    p.gen = gen_now;
    pgxp_invalidate_all();
  }
}

// ---- Word snapshots -----------------------------------------------------------------------------------------------

namespace {
bool snapshot_address_ok(uint32_t address) {
  if ((address & 3) || address > 0xBFFFFFFF) return false;
  const uint32_t a = address & 0x1FFFFFFF;
  return a <= 0x7FFFFF || (address & 0x1FFFFC00) == 0x1F800000 || psx_mod_gpu_dma_memory_contains(address, 4);
}

bool restore_word(uint32_t address, uint32_t value, const PGXPWordShadow* snap, bool relocated) {
  PgxpCore& p = g_pgxp;
  // Restoring is allowed only while a checkpoint can undo it.
  if (!snap || p.ck_depth == 0 || p.ck_lossy) return false;
  if (!snapshot_address_ok(address) || !snapshot_address_ok(snap->address)) return false;
  if (pgxp_canonical_address(snap->address) != snap->address) return false;
  // Relocation lifts only this address match; the remaining tests still apply.
  if (!relocated && snap->address != pgxp_canonical_address(address)) return false;
  // The snapshot must carry the generation the checkpoint began with, so one taken before an
  // earlier invalidation is refused.
  if (snap->value != value || snap->valid > 1 || snap->generation != s_ck_gen) return false;
  if (snap->valid && !p.enabled) return false;
  PGXPValue* e = pgxp_ptr_w(address);
  // With no shadow entry, success is possible only if the snapshot had nothing to put back.
  if (!e) return !snap->valid;
  // pgxp_ptr_w may have just failed to log the entry; writing then could not be undone.
  if (p.ck_lossy) return false;
  // The record is stamped with the present generation, so it is current even if an invalidation
  // happened inside the checkpoint. An empty snapshot clears the entry instead.
  if (snap->valid) {
    *e = PGXPValue{snap->x, snap->y, snap->z, snap->flags, value, p.gen, snap->projection};
  } else {
    *e = PGXPValue{};
  }
  return true;
}
}  // namespace

// True means the address was acceptable, not that a shadow was found; out->valid tells that.
extern "C" bool pgxp_capture_word_shadow(uint32_t address, uint32_t value, PGXPWordShadow* out) {
  if (!out || !snapshot_address_ok(address)) return false;
  *out = PGXPWordShadow{};
  out->address = pgxp_canonical_address(address);
  out->value = value;
  out->generation = g_pgxp.gen;
  const PGXPValue* e = pgxp_ptr(address);
  // A value mismatch means the word changed without its shadow, so the coordinates no longer
  // belong to it.
  if (g_pgxp.enabled && e && pv_current(*e) && e->value == value) {
    out->valid = 1;
    out->x = e->x;
    out->y = e->y;
    out->z = e->z;
    out->flags = e->flags;
    out->projection = e->projection;
  }
  return true;
}

extern "C" bool pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow* snapshot) {
  return restore_word(address, value, snapshot, false);
}

extern "C" bool pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value,
                                                   const PGXPWordShadow* snapshot) {
  return restore_word(address, value, snapshot, true);
}

// ---- Statistics and rings -----------------------------------------------------------------------------------------

namespace Tovrik::PGXP {

void pgxp_store_ring_note(uint32_t address, uint32_t value, uint32_t opcode, uint32_t reg, bool source_live,
                          uint16_t source_flags, const PGXPValue& dest) {
  PgxpCore& p = g_pgxp;
  if (!p.store_ring) return;
  const uint64_t seq = ++p.store_seq;
  // The mask needs a power-of-two ring size: with 8 slots, sequence 9 would go to slot 1.
  PgxpStoreRecord& r = p.store_ring[seq & (STORE_RING - 1)];
  r.sequence = seq;
  r.frame = p.trace_frame ? *p.trace_frame : 0;
  r.pc = p.trace_pc ? *p.trace_pc : 0;
  r.address = address;
  r.value = value;
  r.opcode = (uint8_t)opcode;
  r.reg = (uint8_t)reg;
  r.source_live = source_live;
  r.pad = 0;
  r.source_flags = source_flags;
  r.dest_flags = dest.flags;
  r.x = dest.x;
  r.y = dest.y;
}

}  // namespace Tovrik::PGXP

extern "C" void pgxp_get_stats(PgxpStats* out) {
  if (out) *out = g_pgxp.stats;
}

extern "C" void pgxp_note_rect_bypass(bool precise) {
  if (precise) ++g_pgxp.stats.rect_bypass;
  else ++g_pgxp.stats.rect_partial;
}

extern "C" void pgxp_note_triangle(int n) {
  if (n >= 3) ++g_pgxp.stats.tri_precise;
  else if (n <= 0) ++g_pgxp.stats.tri_native;
  else ++g_pgxp.stats.tri_mixed;
}

extern "C" void pgxp_note_triangle_detail(const PgxpTriangleNote* note) {
  if (!note) return;
  if (!s_tri_ring) {
    s_tri_ring = (PgxpTriangleNote*)std::calloc(TRI_RING, sizeof(PgxpTriangleNote));
    if (!s_tri_ring) return;
  }
  const uint64_t seq = ++s_tri_seq;
  PgxpTriangleNote& r = s_tri_ring[seq & (TRI_RING - 1)];
  // The copy comes first because it overwrites the sequence and checkpoint fields set next.
  r = *note;
  r.sequence = seq;
  r.checkpoint = g_pgxp.ck_depth != 0;
}

// Returns how many slots are filled, up to the ring size, and hands out the live buffer, which
// later notes overwrite. Once it has wrapped, order comes from the sequence fields.
extern "C" uint32_t pgxp_tri_ring(const PgxpTriangleNote** ring, uint32_t* capacity) {
  if (ring) *ring = s_tri_ring;
  if (capacity) *capacity = s_tri_ring ? TRI_RING : 0;
  return (uint32_t)(s_tri_seq < TRI_RING ? s_tri_seq : TRI_RING);
}

extern "C" uint32_t pgxp_store_ring(const PgxpStoreRecord** ring, uint32_t* capacity) {
  const PgxpCore& p = g_pgxp;
  if (ring) *ring = p.store_ring;
  if (capacity) *capacity = p.store_ring ? STORE_RING : 0;
  if (!p.store_ring) return 0;
  return (uint32_t)(p.store_seq < STORE_RING ? p.store_seq : STORE_RING);
}

extern "C" uint32_t pgxp_word_miss_ring(const PgxpWordMiss** ring, uint32_t* capacity) {
  if (ring) *ring = s_miss_ring;
  if (capacity) *capacity = MISS_RING;
  return (uint32_t)(s_miss_seq < MISS_RING ? s_miss_seq : MISS_RING);
}

void Tovrik::PGXP::pgxp_word_miss_note(uint32_t address, uint32_t word, const PGXPValue* e, uint8_t reason) {
  const uint64_t seq = ++s_miss_seq;
  PgxpWordMiss& r = s_miss_ring[seq & (MISS_RING - 1)];
  r = PgxpWordMiss{seq, address, word, e ? e->value : 0, (uint8_t)(e ? e->flags : 0),
                   (uint8_t)(e && pv_current(*e)), reason, 0};
}

// Keeps the pointers and reads them at each store note, so the variables must outlive their use
// here; a null one makes its field 0.
extern "C" void pgxp_set_trace_sources(const uint32_t* pc, const uint32_t* frame) {
  g_pgxp.trace_pc = pc;
  g_pgxp.trace_frame = frame;
}

extern "C" void pgxp_note_nclip(bool disagree, bool corrected) {
  if (disagree) ++g_pgxp.stats.nclip_disagree;
  if (corrected) ++g_pgxp.stats.nclip_corrected;
}

// ---- Debug and test hooks -----------------------------------------------------------------------------------------

extern "C" bool pgxp_debug_shadow(int space, uint32_t key, bool* live, uint32_t* value, uint16_t* flags, int32_t* x,
                                  int32_t* y, uint16_t* z) {
  // Stale records are returned too, with live telling them apart. Space 0 takes an address, 1 a
  // GPR index below 34 and 2 a GTE index below 32; anything else fails.
  const PGXPValue* e = nullptr;
  if (space == 0) e = pgxp_ptr(key);
  else if (space == 1 && key < 34) e = &g_pgxp.gpr[key];
  else if (space == 2 && key < 32) e = &g_pgxp.gte[key];
  if (!e) return false;
  if (live) *live = pv_current(*e);
  if (value) *value = e->value;
  if (flags) *flags = e->flags;
  if (x) *x = e->x;
  if (y) *y = e->y;
  if (z) *z = e->z;
  return true;
}

extern "C" uint32_t pgxp_test_generation(void) { return g_pgxp.gen; }
// 0 becomes 1, because generation 0 marks an invalidated record.
extern "C" void pgxp_test_set_generation(uint32_t g) { g_pgxp.gen = g ? g : 1; }
extern "C" uint32_t pgxp_test_suppress_depth(void) { return g_pgxp.suppress; }
extern "C" bool pgxp_test_active(void) { return g_pgxp_active != 0; }
