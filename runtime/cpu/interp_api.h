// The MIPS interpreter, the dirty-RAM dispatcher, precise interrupt slices and the dispatch diagnostics: code with
// no valid compiled body runs here, one instruction at a time, and goes back to native code as soon as it can.
// Emulation thread only; nothing here locks. Functions that run guest code may be left by a non-local jump (guest
// exception delivery, scheduler escape); they keep no owning objects on their frames.
#pragma once
#include <stdint.h>

#include "cpu_state.h"
#include "psx_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Interpreter -------------------------------------------------------------------------------------------------
// One instruction with load-delay emulation and mod hooks. 0 = sequential (*next holds the following PC),
// 1 = control transfer or guest exception (ctx->pc holds the target). A refused instruction sets
// g_unsupported_seen and executes nothing.
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next);
// exec_one_fetched for a word exec_fast_alu did not take, right after fast_path_open held (interp_fast.h).
int exec_one_fetched_open(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next);
int exec_one_fetched_inner(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* next, uint32_t unpatched);
// Runs the delay-slot instruction at pc; refuses a control transfer there. Returns exec_one_fetched's result, or -1
// when refused.
int exec_delay_slot(CPUState* ctx, uint32_t pc);
// exec_delay_slot with the word already fetched; the refusal of a control transfer in a delay slot (returns 0).
int exec_delay_slot_word(CPUState* ctx, uint32_t pc, uint32_t word);
int exec_refuse_delay_slot(uint32_t pc, uint32_t word);
// The guest address error (ExcCode code) of the instruction at pc; returns 1 (control went to the vector).
int exec_address_error(CPUState* ctx, uint32_t pc, uint32_t address, uint32_t code);
// Instruction word at a guest address: RAM (mirrored), else the BIOS ROM, else an undecodable word. Never reads
// host memory outside those two arrays.
uint32_t fetch_word(uint32_t address);
int dirty_ram_word_looks_decodable(uint32_t word);
int is_local_dirty_target(uint32_t address);
int callret_begin(CPUState* ctx, uint32_t call_pc, uint32_t target);
void callret_end(int slot, CPUState* ctx, uint32_t exit_code);
int callret_armed(void);

#define PSX_UNDECODABLE_WORD 0xFFFFFFFFu

extern uint8_t g_unsupported_seen;
extern uint32_t g_unsupported_pc, g_unsupported_insn;
extern const char* g_unsupported_reason;
extern uint64_t g_dirty_ram_aborts;
extern int g_precise_mode;

typedef struct CallRetRecord {
    uint64_t cycle;
    uint32_t frame, call_pc, target, sp, ra, s0, s3;
    uint32_t exit_code;
    uint32_t pc_after, ra_after, sp_after, s0_after, s3_after, v0_after;
    uint32_t bail, rfe_escape_pending, escape_reason, in_exception;
    uint64_t static_hits_delta, interp_blocks_delta, freeze_count_delta;
    uint32_t last_bios_fn;
} CallRetRecord;
extern CallRetRecord g_callret_ring[64];
extern uint64_t g_callret_seq;
extern uint32_t g_callret_lo, g_callret_hi;

// Inert interface with no callers.
int interp_init(void);
int interp_step(void);
int interp_run(void);
int interp_hit_breakpoint(void);
int interp_break_add(void);
int interp_break_remove(void);
int interp_break_clear_all(void);
int interp_trace_enable(void);
int interp_trace_count(void);
int interp_trace_get(void);

// ---- Dirty-RAM dispatcher ------------------------------------------------------------------------------------------
int dirty_ram_interp_is_active(void);
int psx_exec_phase(void);
void dirty_ram_ld_delay_flush(CPUState* ctx);
void dirty_ram_ld_delay_discard(void);
typedef struct DirtyRamLdDelay {
    uint32_t rt, value, age, armed;
} DirtyRamLdDelay;
void dirty_ram_ld_delay_save(DirtyRamLdDelay* out);
void dirty_ram_ld_delay_restore(const DirtyRamLdDelay* in);
void dirty_ram_irq_ambient_resync_after_restore(void);
void dirty_ram_span_get(uint32_t* lo, uint32_t* hi);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
typedef struct DirtyRamSpanFailure {
    uint32_t reason, pc, start, end, ra, pc_after_call;
    uint64_t insns;
} DirtyRamSpanFailure;
void dirty_ram_span_last_failure(DirtyRamSpanFailure* out);
int dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t end, uint64_t budget);
int interp_enter_compiled(CPUState* ctx, uint32_t target);
int psx_call_contract(CPUState* ctx, uint32_t return_address, uint32_t stack_pointer);
int dirty_ram_finish_call_return(CPUState* ctx, uint32_t return_address, uint32_t* out);
int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t return_address, uint32_t* out);
int dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, int site);
// Bytes of host stack the emulation thread uses now (its stack base, or the running fiber's, minus the current
// stack position); 0 when the base is unknown.
uint64_t dirty_ram_host_stack_in_use(void);
// Forgets the cached environment switches (tests and a fresh boot read them again).
void dirty_ram_dispatch_env_reset(void);

// The pending load of interpreted kernel and ROM code.
extern int s_ld_pend_armed, s_ld_pend_age;
extern uint32_t s_ld_pend_rt, s_ld_pend_val;

extern int g_dirty_interp_active, g_exec_phase, g_mixed_depth;
extern uint32_t g_dirty_safe_resume_pc;
extern int g_cosim_dirty_pump_site;
extern uint32_t g_dirty_interp_chain_target;
extern uint32_t g_nl_exit_code;
// Resume PC left by an RFE that returned asynchronously to the exception-return sentinel (0 = none); the
// dispatcher consumes it when the sentinel is reached outside a handler.
extern uint32_t g_async_rfe_resume_pc;

typedef struct DirtyRamPcRecord {
    uint32_t entry;  // physical entry address, 0 = free
    uint32_t pad0;
    uint64_t dispatches, insns, fresh_entries;
    uint32_t resident_crc;
    uint8_t resident, pad1[3];
    uint32_t last_ra, pad2;
} DirtyRamPcRecord;
extern DirtyRamPcRecord g_dirty_ram_pc_table[262144];

extern uint64_t g_dirty_ram_insns_run, g_dirty_ram_blocks_run, g_dirty_ram_native_handoffs, g_dirty_window_dispatches,
    g_dirty_ram_guard_yields, g_dirty_ram_unsupported_midblock;
extern uint32_t g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
    g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn;
extern uint64_t g_dirty_ram_last_unsupported_insns;
extern const char* g_dirty_ram_last_unsupported_reason;
extern uint64_t g_pczero_count;
extern int g_pczero_latched, g_pczero_in_exc, g_pczero_async_rfe, g_pczero_dirty_safe;
extern uint32_t g_pczero_addr, g_pczero_ra;
extern uint64_t g_async_rfe_set_count;
extern uint64_t g_sentinel_reach_dirty, g_async_rfe_fire_count,
    g_dirty_pump_count, g_dirty_pump_max_gap_insns;

// ---- Precise interrupt slices ------------------------------------------------------------------------------------------
extern uint64_t g_slice_fired, g_slice_irq_taken;
extern int g_slice_entry_deliverable;
extern uint32_t g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn;
extern uint32_t g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;
extern uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_want;
extern int g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text;
const char* psx_precise_slice_init_from_env(void);
// Forgets PSX_PRECISE_ALWAYS and PSX_PRECISE_MARGIN (read again at the next decision).
void psx_precise_slice_env_reset(void);

// ---- Dispatch diagnostics ------------------------------------------------------------------------------------------------
typedef struct SegmentMissRecord {
    uint64_t seq;
    uint32_t pc, home, ra, sp, frame, kind;
} SegmentMissRecord;
void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
uint32_t psx_segment_miss_note(uint32_t pc, int (*exists)(uint32_t), uint32_t ra, uint32_t sp, uint32_t frame);
uint32_t psx_segment_miss_home(uint32_t pc, int (*exists)(uint32_t));
uint64_t psx_segment_miss_total(void);
uint32_t psx_segment_miss_unique(void);
void psx_segment_miss_get(SegmentMissRecord* out, uint32_t index);
const char* psx_segment_miss_kind_name(int kind);
uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds, uint32_t n);
void psx_segment_miss_reset(void);

typedef struct DispTailRecord {
    uint64_t cycle;
    uint32_t target, ra, sp;
} DispTailRecord;
typedef struct SpDomRecord {
    uint64_t seq, cycle;
    uint32_t prev_sp, new_sp, target, ra, kernel_word, frame;
} SpDomRecord;
typedef struct FnTraceRecord {
    uint32_t frame, target, ra, a0, a1, a2, a3, s3, sp;
} FnTraceRecord;
extern DispTailRecord g_disp_tail[128];
extern uint64_t g_disp_tail_seq;
extern SpDomRecord g_spdom_ring[512];
extern uint64_t g_spdom_seq;
extern FnTraceRecord* g_fntrace_ring;  // 0x400000 records, reserved on first use, pages touched only when written
extern uint64_t g_fntrace_seq;
extern int g_insn_log_frozen;
extern uint32_t g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count;
// The interpreter's last control-flow transfer; nothing records into it yet, so its total stays 0.
typedef struct DirtyRamFlowLogRecord {
    uint64_t seq;
    uint32_t pc, target, ra, a0, a1, a2, a3, sp, frame;
} DirtyRamFlowLogRecord;
extern DirtyRamFlowLogRecord g_dirty_ram_flow_log[1];
extern uint64_t g_dirty_ram_flow_log_seq;
// The interpreter's last block entry; nothing records into it yet, so its total stays 0.
typedef struct DirtyRamBlockLogRecord {
    uint64_t seq;
    uint32_t target, ra, a0, a1, a2, a3, t0, t1, extra, sp, frame;
} DirtyRamBlockLogRecord;
extern DirtyRamBlockLogRecord g_dirty_ram_block_log[1];
extern uint64_t g_dirty_ram_block_log_seq;
// The interpreter's last marked instruction (dirty_ram_log_marker) and the number of marks.
typedef struct DirtyRamInsnLogRecord {
    uint64_t seq;
    uint32_t pc, word, frame;
    uint8_t kind;
} DirtyRamInsnLogRecord;
extern DirtyRamInsnLogRecord g_dirty_ram_insn_log[1];
extern uint64_t g_dirty_ram_insn_log_seq;
// Watch and capture slots of the interpreter watches: the debug commands store and report them; nothing in the
// interpreter reads or fills them yet, so every capture stays invalid (valid 0) with zero values.
extern uint32_t g_insn_gate_lo, g_insn_gate_hi;
extern uint32_t g_insn_freeze_on_target;
extern uint32_t g_freeze_snap_valid, g_freeze_snap_pc, g_freeze_snap_insn, g_freeze_snap_tcb, g_freeze_snap_gpr[32];
extern uint32_t g_s3_smear_lo, g_s3_smear_hi, g_s3_smear_excl, g_s3_smear_valid, g_s3_smear_pc, g_s3_smear_insn,
    g_s3_smear_old, g_s3_smear_new, g_s3_smear_tgt, g_s3_smear_frame;
extern uint32_t g_ra_load_watch;
extern uint32_t g_ra_load_snap_valid, g_ra_load_snap_pc, g_ra_load_snap_insn, g_ra_load_snap_before_ra,
    g_ra_load_snap_srcaddr, g_ra_load_snap_gpr[32];

// fntrace_record when it meets none of its watchers and the title's start is settled (so neither it nor
// fntrace_maybe_mark_game_started can change a switch): 1 = recorded; 0 = nothing done, fntrace_record would do more.
int fntrace_record_quiet(CPUState* ctx, uint32_t target);
void fntrace_set_game_range(uint32_t entry, uint32_t second, uint32_t ignored);
int fntrace_restore_game_started(int started);
void fntrace_mark_game_started(CPUState* ctx);
void fntrace_maybe_mark_game_started(CPUState* ctx, uint32_t target);
void fntrace_arm(uint32_t target);
void fntrace_arm_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(uint32_t i);
void fntrace_arm_from_env(const char* variable);
void fntrace_clear(void);
// Forgets the cached PSX_FNTRACE_ALL switch.
void fntrace_env_reset(void);
// Every recorder back to its start-up state (a fresh boot, tests).
void dispatch_diag_reset(void);
uint32_t parity_host_frame(void);
uint64_t parity_host_cycle(void);
uint32_t parity_rw_cb(CPUState* ctx, uint32_t address);
// Counts a dispatch toward the instruction-log freeze (the overlay-candidate hand-off calls it).
void dispatch_diag_freeze_count(uint32_t phys);

typedef struct SiteHistory {
    uint32_t frame, count;
    uint64_t cycle;
} SiteHistory;
typedef struct SiteRecord {
    SiteHistory history[32];
    uint64_t history_count;
    uint32_t cur_count, cur_frame, max_per_frame;
} SiteRecord;
extern SiteRecord g_site_interp, g_site_dd954, g_site_dd264;
void site_count(SiteRecord* site);
int site_json(char* buffer, int size, const char* name, const SiteRecord* site);
int dirty_ram_re954_json(char* buffer, int size);
void dispatch_diag_site_reset(void);

void dirty_ram_xprobe_arm(int frame_trip, int stack_kb, int warmup);
void dirty_ram_xprobe_watch_set(const char* list);
int dirty_ram_xprobe_watch_get(int i, uint32_t* out);
int dirty_ram_xprobe_watch_count(void);
int g_xprobe_watch(uint32_t target);
void dirty_ram_xprobe_call_note(CPUState* ctx, uint32_t target, uint32_t source, int which);
int dirty_ram_xprobe_json(char* buffer, int size);
void dirty_ram_xprobe_reset(void);
void dirty_ram_log_marker(uint32_t pc, uint32_t word, uint8_t kind);

#ifdef __cplusplus
}
#endif
