// Render passes: guest code re-run inside a transaction to draw an extra image, after which the machine stands
// exactly as before. The pure rules (store and read guards, VRAM journal, planning, cost) and the machine
// checkpoint with its state hash are here beside the transaction itself. Guest thread only.
#pragma once
#include <stdint.h>

#include "core/psx_memory.h"
#include "gl/gl_backend.h"

struct CPUState;

extern "C" {

// ---- Guest access guards (render_pass_guards.cpp) -----------------------------------------------------------------
// 1 when an I/O read of `width` bytes may proceed during a pass; a refused device read ends a running pass.
int render_pass_mmio_read_allowed(uint32_t addr, int width);
// Performs or forwards one guest store of `width` bytes during a pass (-1), or names the refused class 0..5.
int render_pass_store_to(const RenderPassStoreTarget* target, uint32_t addr, uint32_t value, uint32_t width);
// What render_pass_store_to answers for an I/O address, without storing anything.
int render_pass_mmio_class(uint32_t addr, uint32_t value, uint32_t width);

// ---- VRAM write journal (render_pass_journal.cpp) -----------------------------------------------------------------
// 0 allowed, 1 journal it first, 2 refuse; the write rectangle is clipped (and may be widened) in place.
int render_pass_vram_policy(RenderPassVramJournal* journal, int pass_x, int pass_y, int pass_w, int pass_h, int limit_w,
                            int limit_h, int journal_allowed, int* x, int* y, int* w, int* h);
int render_pass_journal_add(RenderPassVramJournal* journal, const uint16_t* vram, int stride, int x, int y, int w,
                            int h);
void render_pass_journal_rollback(RenderPassVramJournal* journal, uint16_t* vram, int stride);
void render_pass_journal_free(RenderPassVramJournal* journal);

// ---- Machine checkpoint and state hash (render_pass_checkpoint.cpp) ----------------------------------------------
typedef struct DirtyRamLdDelayRec {
  uint32_t reg, value, age, armed;
} DirtyRamLdDelayRec;

// Host-side counters a guest run may move and that must be back afterwards.
typedef struct HostNestingState {
  uint32_t call_unit_depth, dma_exec_depth, dma_cur_ch, host_store_depth, dma_cur_madr, dma_cur_bcr, dma_initiator_pc,
      dirty_interp_active, exec_phase, precise_mode;
  // From here to the end the record is zeroed before it is filled.
  uint32_t dirty_safe_resume_pc;
  uint8_t ld_delay[16];
  uint32_t shard_depth, shard_call;
  void (*shard_cycle_hook)(void);
  uint8_t mod_entry[32];
  uint32_t host_call_depth;
  uint8_t render_pose[176];
  uint32_t span_start, span_end;
} HostNestingState;

void render_pass_nesting_capture(HostNestingState* out);
const HostNestingState* render_pass_checkpoint_nesting(void);
int checkpoint_save(CPUState* ctx, int baseline_reuse);
void checkpoint_restore(CPUState* ctx);
// Why the last checkpoint_save failed ("checkpoint_ram", "checkpoint_dma", "checkpoint_gpu"), or null.
const char* checkpoint_failure(void);
// RAM bytes the last full save copied (0 after a baseline reuse).
uint32_t checkpoint_last_copied(void);
uint64_t state_hash(const CPUState* ctx);
// The digest's step over a buffer: whole little-endian 64-bit words, then the tail bytes one at a time.
uint64_t render_pass_fnv_bytes(uint64_t h, const void* p, uint64_t n);

// ---- Planning, generations and cost (render_pass_plan.cpp) -------------------------------------------------------
typedef struct RenderPassPlan {
  double first_flip, flip_interval, window_start, window_length, cost, budget;
  uint32_t max_count;
} RenderPassPlan;

typedef struct RenderPassCostModel {
  double estimate;
  double samples[3];
  uint32_t count, skipped_run, plans_since_sample, rewarm_interval;
  double estimate_before_rewarm;
} RenderPassCostModel;

int render_pass_plan_phases(const RenderPassPlan* plan, uint16_t* phases, uint32_t* out_candidates);
double render_pass_budget(double spare, double prior, double window, double fraction);
void render_pass_cost_add(RenderPassCostModel* model, double sample, int skip);
double render_pass_cost_estimate(const RenderPassCostModel* model);
int render_pass_cost_note_plan(RenderPassCostModel* model);
double render_pass_ema(double old_value, double sample);
int render_pass_generation_write(int shown, uint32_t in_use, const uint64_t* ages, int count);
int render_pass_generation_oldest(uint32_t mask, const uint64_t* ages, int count);
int render_pass_select(const uint16_t* phases, int count, double x, int* low, int* high, double* fraction);
int render_pass_gen_select(const uint16_t* phases, int count, double x, int* low, int* high, double* fraction);
int render_pass_gen_select_mode(const uint16_t* phases, int count, double x, int hold, int* low, int* high,
                                double* fraction);
int render_pass_gen_flip_matches(int flip, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t b1,
                                 uint64_t b2, uint64_t b3, uint64_t b4, uint64_t b5);

}  // extern "C"
