// PGXP precise geometry: the shadow records kept beside guest registers and memory, their settings,
// suppression and checkpoints, the CPU/GTE hooks that carry them, the GTE-side pushes and the GPU-side lookups.
// Guest thread only. With PGXP off every hook costs one test of g_pgxp_active.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "psx_contract.h"

extern "C" {

// Homogeneous screen coordinates of one projected vertex (screen x = x / z, y = y / z).
struct PgxpProjection { float x, y, z, w; };

enum : uint16_t {
  PGXP_X_VALID = 0x01, PGXP_Y_VALID = 0x02, PGXP_Z_VALID = 0x04, PGXP_PROJ_VALID = 0x08,
  PGXP_X_LOOSE = 0x10, PGXP_Y_LOOSE = 0x20, PGXP_UNCLAMPED = 0x40,
};

// The precise shadow of one 32-bit value; current only while `generation` equals the PGXP generation.
struct PGXPValue {
  int32_t x;            // low half, 16.16
  int32_t y;            // high half, 16.16
  uint16_t z;           // screen depth
  uint16_t flags;
  uint32_t value;       // the integer value this shadow belongs to
  uint32_t generation;
  PgxpProjection projection;  // word 2 holds the unclamped depth (u32) instead when PGXP_UNCLAMPED is set
};

struct PGXPWordShadow {
  uint32_t address, value, generation, valid;
  int32_t x, y;
  uint16_t z, flags;
  PgxpProjection projection;
};

struct PgxpStats {
  uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject,
      depth_only, w_valid, produced, swc2_stores, ppp_produced, ppp_window_fallback, tri_precise, tri_mixed,
      tri_native, rect_bypass, rect_partial, nclip_precise, nclip_disagree, nclip_corrected, word_lookups,
      word_hit, word_untracked, word_mismatch, word_partial, word_no_z;
};

struct PgxpStoreRecord {
  uint64_t sequence;
  uint32_t frame, pc, address, value;
  uint8_t opcode, reg, source_live, pad;
  uint16_t source_flags, dest_flags;
  int32_t x, y;
};

struct PgxpTriangleNote {
  uint64_t sequence;
  uint32_t words[6];
  int32_t x[3], y[3];
  uint8_t precise[3];
  uint8_t checkpoint;
};

struct PgxpWordMiss {
  uint64_t sequence;
  uint32_t address, word, shadow_value;
  uint8_t flags, live, reason, pad;
};

struct PgxpProjectiveScope { uint32_t saved_enabled, saved_cpu_mode, active; };


// ---- Settings (2.115) ---------------------------------------------------------------------------------------------
// The first enable allocates the memory shadow (about 150 MB); if that fails PGXP stays disabled.
void pgxp_set_enabled(bool on);
bool pgxp_enabled(void);
void pgxp_set_cpu_mode(bool on);
bool pgxp_cpu_mode(void);
void pgxp_set_projection_tracking(bool on);
bool pgxp_projection_tracking(void);
void pgxp_set_tolerance(float pixels);
float pgxp_tolerance(void);
void pgxp_set_position_fallback(bool on);
bool pgxp_position_fallback(void);
void pgxp_set_preserve_projection(bool on);
bool pgxp_preserve_projection(void);
void pgxp_set_culling(bool on);
bool pgxp_culling(void);
bool pgxp_active(void);

void pgxp_invalidate_all(void);
void pgxp_invalidate_word(uint32_t address);
void pgxp_suppress_begin(void);
void pgxp_suppress_end(void);
void pgxp_mod_request(bool on, bool cpu, bool cull);
bool pgxp_mod_requested(bool* cpu, bool* cull);
bool pgxp_mod_request_take(bool* cpu, bool* cull);
bool pgxp_projective_scope_begin(PgxpProjectiveScope* scope);
void pgxp_projective_scope_end(PgxpProjectiveScope* scope);
bool pgxp_capture_word_shadow(uint32_t address, uint32_t value, PGXPWordShadow* out);
bool pgxp_restore_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow* snapshot);
bool pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t value, const PGXPWordShadow* snapshot);
void pgxp_checkpoint_begin(void);
void pgxp_checkpoint_rollback(void);

void pgxp_get_stats(PgxpStats* out);
void pgxp_note_rect_bypass(bool precise);
void pgxp_note_triangle(int n);
void pgxp_note_triangle_detail(const PgxpTriangleNote* note);
uint32_t pgxp_tri_ring(const PgxpTriangleNote** ring, uint32_t* capacity);
uint32_t pgxp_store_ring(const PgxpStoreRecord** ring, uint32_t* capacity);
uint32_t pgxp_word_miss_ring(const PgxpWordMiss** ring, uint32_t* capacity);
void pgxp_set_trace_sources(const uint32_t* pc, const uint32_t* frame);
void pgxp_note_nclip(bool disagree, bool corrected);
// space 0 memory word (by address), 1 GPR 0-33 (32 HI, 33 LO), 2 GTE data register 0-31.
bool pgxp_debug_shadow(int space, uint32_t key, bool* live, uint32_t* value, uint16_t* flags, int32_t* x,
                       int32_t* y, uint16_t* z);

uint32_t pgxp_test_generation(void);
void pgxp_test_set_generation(uint32_t g);
uint32_t pgxp_test_suppress_depth(void);
bool pgxp_test_active(void);

// ---- CPU and GTE hooks (2.116) ------------------------------------------------------------------------------------
void pgxp_gte_op_end(uint32_t op);

struct PgxpMvmvaRecord {
  uint32_t matrix, vector, translation, shift;
  int16_t m[9];
  int16_t v[3];
  int64_t t[3];     // translation terms T * 0x1000 (0 for none)
  int32_t mac[3];
  int16_t ir[3];
  uint32_t flag;
};
void pgxp_gte_mvmva(const PgxpMvmvaRecord* record);

// The five hooks in the order shards receive them (load, store, alu, muldiv, cop2).
struct PgxpHooksTable {
  void (*load)(CPUState*, uint32_t, uint32_t, uint32_t);
  void (*store)(CPUState*, uint32_t, uint32_t, uint32_t);
  void (*alu)(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t);
  void (*muldiv)(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  void (*cop2)(CPUState*, uint32_t, uint32_t, uint32_t);
};
extern const PgxpHooksTable pgxp_hooks_table;

// ---- GTE side (2.117) ---------------------------------------------------------------------------------------------
// 0 none, 1 precise in range, 2 precise although the integer path saturated.
int pgxp_project_precise(int64_t s1, int64_t s2, int64_t s3, int shift, int32_t ir1, int32_t ir2, uint32_t sz3,
                         uint32_t h, int32_t ofx, int32_t ofy, uint32_t num, uint32_t den, int32_t* out_x,
                         int32_t* out_y);
bool pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy);
void pgxp_gte_push_sxy(int32_t x, int32_t y, uint32_t z, uint32_t sxy);
void pgxp_gte_mark_unclamped(uint32_t depth);
void pgxp_gte_set_projection(const PgxpProjection* projection);
void pgxp_gte_reg_written(uint32_t reg, uint32_t value);
bool pgxp_get_gte_sxy(int i, int32_t* x, int32_t* y);
bool pgxp_get_gte_sxy_checked(int i, uint32_t word, bool check, int32_t* x, int32_t* y);
bool pgxp_get_gte_projection(int i, uint32_t word, PgxpProjection* out);
bool pgxp_gte_nclip_precise(const uint32_t words[3], int64_t* out);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
bool pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t stored, uint32_t flagged);

// ---- GPU side (2.117) ---------------------------------------------------------------------------------------------
// 0 native (outputs are the integers << 16), 1 from the geometry-correction grid, 2 from the data flow.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y,
                            uint16_t* out_z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
bool pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);
uint32_t pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
bool pgxp_load_projection(uint32_t address, uint32_t word, PgxpProjection* out);

// ---- Feature decision (2.117) -------------------------------------------------------------------------------------
struct PgxpSessionConfig {
  uint32_t geometry_correction, perspective_texturing, pgxp_cpu_mode;
  float pgxp_tolerance;
  uint32_t pgxp_position_fallback, pgxp_tolerance_set, pgxp_position_fallback_set, pgxp_preserve_projection,
      pgxp_mod_only, netplay_requested;
};
struct PgxpSessionSettings { uint32_t geometry_correction, texture_correction, cpu_mode, culling; };
struct PgxpSessionInputs {
  uint32_t cfg_geometry, cfg_texture, cfg_cpu_mode;
  int32_t env_geometry, env_texture, env_cpu_mode, env_culling;  // -1 unset, 0, 1
  uint32_t mod_request, mod_cpu_mode, mod_culling, mod_only, netplay, corrections_requested, requested_geometry,
      requested_texture;
};
void psx_pgxp_session_arm(PgxpSessionSettings* out, const PgxpSessionConfig* config, PgxpSessionInputs* inputs);
void psx_pgxp_session_request_corrections(bool geometry, bool texture);
void psx_pgxp_session_reset(void);

void pgxp_test_seed_gte_sxy(int i, uint32_t word, int32_t x, int32_t y, uint16_t z, bool live);
void pgxp_test_get_gte_sxy(int i, uint32_t* word, int32_t* x, int32_t* y, uint16_t* z, bool* live);

}  // extern "C"
