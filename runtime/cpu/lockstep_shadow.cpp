// Lockstep shadow: the bus trace of one run, its replay against a second run, the overlay loader's shadow
// protocol, function and block lockstep against the interpreter, and their JSON divergence reports.
// Emulation thread only; the debug server reads the reports on the same thread between frames.
//
// Sections: trace and hooks | shadow protocol | interpreter replay | function lockstep | block lockstep | reports
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/code_tracking.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "cpu/lockstep_api.h"
#include "cpu_state.h"
#include "host/host_values.h"
#include "psx_contract.h"
#include "psx_relaxed.h"
#include "psx_view_slow.h"

extern "C" {
// 0 leaves accesses alone, 1 appends each one to the trace, 2 answers reads from the trace and
// compares writes. Function lockstep, block lockstep and the shadow protocol share this one mode
// and one trace buffer, so each refuses to start while another holds the mode. Change it through
// ls_mode_set, or the slow-path marks go stale.
int g_ls_mode = 0;
int g_ls_replay_active = 0;
int g_ls_suppress_record = 0;
}

namespace {

// The switches' writers: each also marks the fold words that copy it for the hot paths.
void ls_mode_set(int mode) {
  g_ls_mode = mode;
  psx_store_slow_mark(PSX_STORE_SLOW_LOCKSTEP, mode != 0);
  psx_view_slow_mark(PSX_VIEW_SLOW_LOCKSTEP, mode != 0);
}
// Marks only the view word; begin_replay sets mode 2 right after this call, and that marks the
// store word as well.
void ls_replay_set(int on) {
  g_ls_replay_active = on;
  psx_view_slow_mark(PSX_VIEW_SLOW_REPLAY, on != 0);
}

// ---- Trace and hooks ----------------------------------------------------------------------------------------------

LsTraceRecord s_ls_trace[LS_TRACE_CAPACITY];
// Number of records held, and the next record a replay has to match. The index never passes the
// count, and both keep their values after a replay ends so that the reports can read them.
uint32_t s_ls_trace_n = 0, s_ls_trace_idx = 0;

int s_ls_shadow_owner = 0;  // 0 none, 1 shadow recording, 2 shadow replay
bool s_ls_shadow_saw_exception = false;
// Overflow is cleared with every new trace, while the unreplayable mark lasts until the next
// shadow recording begins.
bool s_ls_overflow = false, s_ls_unreplayable = false;
// s_ls_replay_done means the second run asked for an access after the last record. It is an
// overrun, not a sign of success.
bool s_ls_mismatch = false, s_ls_replay_done = false;
uint32_t s_ls_m_kind = 0, s_ls_m_pc = 0, s_ls_m_addr = 0, s_ls_m_exp = 0, s_ls_m_act = 0;
uint32_t s_ls_cur_pc = 0;

void clear_mismatch() {
  s_ls_mismatch = false;
  s_ls_m_kind = s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
}

// Only the first difference is kept, because whatever follows it may be a consequence: a
// mismatched read, for instance, hands 0 to the code under replay.
void note_mismatch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual) {
  if (s_ls_mismatch) return;
  s_ls_mismatch = true;
  s_ls_m_kind = kind;
  s_ls_m_pc = s_ls_cur_pc;
  s_ls_m_addr = address;
  s_ls_m_exp = expected;
  s_ls_m_act = actual;
}

// A full trace drops the access and raises the overflow mark. After 65536 records the count stays
// at 65536, so the count alone cannot tell a trace that just fits from one that was cut.
void append(uint8_t kind, int size, uint32_t address, uint32_t value) {
  if (s_ls_trace_n >= LS_TRACE_CAPACITY) {
    s_ls_overflow = true;
    return;
  }
  s_ls_trace[s_ls_trace_n++] = LsTraceRecord{kind, (uint8_t)size, address, value};
}

void clear_trace() {
  s_ls_trace_n = s_ls_trace_idx = 0;
  s_ls_overflow = false;
  clear_mismatch();
}

}  // namespace

extern "C" uint32_t ls_read_hook(uint32_t address, int size, uint32_t value) {
  if (g_ls_mode == 1) {
    append(0, size, address, value);
    return value;
  }
  if (g_ls_mode != 2) return value;
  // Running out of records does not count as a mismatch. It has its own flag, and the run goes on
  // with reads of 0 until its driver notices.
  if (s_ls_trace_idx >= s_ls_trace_n) {
    s_ls_replay_done = true;
    return 0;
  }
  const LsTraceRecord& r = s_ls_trace[s_ls_trace_idx];
  // Kind, size and the whole address must agree; no segment bits are masked, so 0x80010000 and
  // 0x00010000 differ here. The index moves only on a match, which leaves it pointing at the
  // offending record otherwise.
  if (r.kind == 0 && r.size == size && r.address == address) {
    ++s_ls_trace_idx;
    return r.value;
  }
  // Expected and actual are both addresses here. If a 4-byte read at 0x80010000 was recorded and
  // the replay reads 1 byte there, the two come out equal and only the kind shows that something
  // differed.
  note_mismatch(1, address, address, r.address);
  return 0;
}

extern "C" void ls_write_hook(uint32_t address, int size, uint32_t value) {
  if (g_ls_mode == 1) {
    append(1, size, address, value);
    return;
  }
  if (g_ls_mode != 2) return;
  if (s_ls_trace_idx >= s_ls_trace_n) {
    s_ls_replay_done = true;
    return;
  }
  const LsTraceRecord& r = s_ls_trace[s_ls_trace_idx];
  if (r.kind == 1 && r.size == size && r.address == address) {
    ++s_ls_trace_idx;
    // The record is consumed before the values are compared, so a wrong value leaves the index one
    // past its record, unlike a wrong address or size.
    if (r.value != value) note_mismatch(3, address, value, r.value);
    return;
  }
  note_mismatch(2, address, address, r.address);
}

extern "C" void ls_set_current_pc(uint32_t pc) { s_ls_cur_pc = pc; }

extern "C" void ls_suppress_begin(void) { ++g_ls_suppress_record; }
// An end without a matching begin is ignored, which keeps the counter from going negative and
// cancelling a later begin.
extern "C" void ls_suppress_end(void) {
  if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

// ---- Function and block lockstep state ------------------------------------------------------------------------------

// The two switches the header's inline tests read.
uint32_t g_ls_func_window_hi = 0;
bool g_ls_func_active = false;

namespace {

// The finding and the running counters share one struct. A finding overwrites only its own fields,
// so the counters survive it, and found stays set until ls_test_reset.
struct FuncDivergence {
  uint32_t found, kind, frame, entry, pc, addr, expected, actual, reg;
  uint64_t segments_checked, skipped_irq, skipped_overflow, skipped_unhandled, skipped_conflict,
      skipped_disabled;
  uint32_t trace_ops, replay_ops, steps;
};

struct BlockDivergence {
  uint32_t found, kind, frame, block, pc, addr, expected, actual;
  uint64_t blocks_checked;
};

constexpr uint32_t LS_DIV_TRACE = 48;
constexpr uint32_t LSF_STEP_LIMIT = 250000;
constexpr uint32_t LS_BLOCK_STEP_LIMIT = 512;

// Indexed by FuncKind, so the order and the count of 12 passed to kind_name must follow that enum.
const char* const kFuncKinds[] = {"none",       "gpr",        "hi",         "lo",
                                  "pc",         "write-val",  "read-addr",  "write-addr",
                                  "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};
const char* const kBlockKinds[] = {"none",      "reg",        "hi",
                                   "lo",        "write-val",  "read-addr",
                                   "write-addr", "trace-exhausted", "compiled-extra-ops", "path-cap"};
enum FuncKind : uint32_t {
  LSF_GPR = 1, LSF_HI, LSF_LO, LSF_PC, LSF_WRITE_VAL, LSF_READ_ADDR, LSF_WRITE_ADDR, LSF_EXHAUSTED, LSF_LEFTOVER,
  LSF_PATH_CAP, LSF_UNSUPPORTED
};
// Starts at 4 to line up with "write-val" in kBlockKinds; the values that follow index the next
// three names.
enum BlockKind : uint32_t { LSB_WRITE_VAL = 4, LSB_READ_ADDR, LSB_WRITE_ADDR, LSB_EXHAUSTED };

uint32_t s_lsf_frame_lo = 0;
int s_lsf_record_only = 0;
bool s_lsf_saw_irq = false, s_lsf_recording = false;
// The dispatch entry is the target given at arming and is what the exit is matched against. The
// other entry is replaced by the first block leader reached, which is where the replay starts.
uint32_t s_lsf_dispatch_entry = 0, s_lsf_entry = 0, s_lsf_frame = 0;
CPUState s_lsf_R0;
FuncDivergence s_lsf_div;
int s_lsf_div_idx = 0;
LsTraceRecord s_lsf_div_trace[LS_DIV_TRACE];
uint32_t s_lsf_div_trace_n = 0;

uint32_t s_ls_frame_lo = 0, s_ls_frame_hi = 0;
int s_ls_record_only = 0;
// True while a block recording is open, with the leader and register snapshot below describing its
// start.
bool s_ls_prev_valid = false;
uint32_t s_ls_prev_leader = 0;
CPUState s_ls_prev_state;
BlockDivergence s_ls_div;
int s_ls_div_idx = 0;
LsTraceRecord s_ls_div_trace[LS_DIV_TRACE];
uint32_t s_ls_div_trace_n = 0;

uint32_t frame_now() { return (uint32_t)s_frame_count; }
bool in_window(uint32_t lo, uint32_t hi) {
  const uint32_t f = frame_now();
  return f >= lo && f <= hi;
}
// Drops the top three address bits, then accepts 0x10000 up to the end of RAM. 0x80010000 becomes
// 0x10000 and passes; 0x8000FFFF becomes 0xFFFF and is refused.
bool in_ram_code(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFF;
  return p >= 0x10000 && p < g_psx_ram_size;
}

// Keeps the first 48 records of the trace, not those around the difference, so a divergence index
// of 200 points beyond the copy. It must run before the next clear_trace, since the shared buffer
// is then reused.
void copy_div_trace(LsTraceRecord* out, uint32_t& n) {
  n = s_ls_trace_n < LS_DIV_TRACE ? s_ls_trace_n : LS_DIV_TRACE;
  std::memcpy(out, s_ls_trace, n * sizeof(LsTraceRecord));
}

// ---- Interpreter replay ---------------------------------------------------------------------------------------------

struct StepResult {
  uint32_t steps = 0;
  bool unsupported = false, limit = false;
  uint32_t unsupported_pc = 0, unsupported_word = 0;
};

// Steps `state` through the interpreter in replay mode until `stop` says so, a mismatch or overrun happens,
// an instruction is unsupported or `limit` steps ran. `sequential_only` also stops at a control transfer.
template <typename Stop>
StepResult replay_steps(CPUState& state, uint32_t limit, bool sequential_only, Stop stop) {
  StepResult r;
  for (;;) {
    // Tested before every step, the first included, and ahead of the limit: a run that reaches its
    // stop on exactly the last permitted step does not count as capped.
    if (stop(state)) break;
    if (s_ls_mismatch || s_ls_replay_done) break;
    if (r.steps >= limit) {
      r.limit = true;
      break;
    }
    const uint32_t pc = state.pc;
    const uint32_t word = fetch_word(pc);
    s_ls_cur_pc = pc;
    // Cleared for each instruction so that a set flag can only come from this step. This
    // overwrites interpreter state, which is why callers wrap the replay in save_interp and
    // restore_interp.
    g_unsupported_seen = 0;
    uint32_t next = pc + 4;
    const int transfer = exec_one_fetched(&state, pc, word, &next);
    ++r.steps;
    if (g_unsupported_seen) {
      r.unsupported = true;
      r.unsupported_pc = pc;
      r.unsupported_word = word;
      break;
    }
    // After a transfer the loop leaves state.pc to exec_one_fetched and writes it only for
    // straight-line code. With sequential_only the transfer itself has already run when the loop
    // ends.
    if (transfer) {
      if (sequential_only) break;
    } else {
      state.pc = next;
    }
  }
  return r;
}

struct InterpSave {
  uint8_t seen = 0;
  uint32_t pc = 0, insn = 0;
  const char* reason = nullptr;
  uint32_t last_store_pc = 0, current_func = 0;
};

InterpSave save_interp() {
  InterpSave s;
  s.seen = g_unsupported_seen;
  s.pc = g_unsupported_pc;
  s.insn = g_unsupported_insn;
  s.reason = g_unsupported_reason;
  s.last_store_pc = g_debug_last_store_pc;
  s.current_func = g_debug_current_func_addr;
  return s;
}

void restore_interp(const InterpSave& s) {
  g_unsupported_seen = s.seen;
  g_unsupported_pc = s.pc;
  g_unsupported_insn = s.insn;
  g_unsupported_reason = s.reason;
  PSX_RELAXED_STORE(g_debug_last_store_pc, s.last_store_pc);
  PSX_RELAXED_STORE(g_debug_current_func_addr, s.current_func);
}

// Rewinds to the first record but keeps the trace. The old results are cleared before mode 2 is
// switched on, so nothing from an earlier replay can stop this one.
void begin_replay() {
  s_ls_trace_idx = 0;
  clear_mismatch();
  s_ls_replay_done = false;
  ls_replay_set(1);
  ls_mode_set(2);
}

// Leaves the mismatch, overrun flag and index in place, since callers judge the replay after this
// call.
void end_replay() {
  ls_mode_set(0);
  ls_replay_set(0);
}

}  // namespace

// ---- Shadow protocol ------------------------------------------------------------------------------------------------

extern "C" int ls_shadow_record_begin(void) {
  // Refuses while any recording, replay or armed function call is in progress, because starting
  // would clear the trace they depend on. The caller must not treat a 0 as a started recording.
  if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active || g_ls_func_active || s_ls_prev_valid) return 0;
  clear_trace();
  s_ls_unreplayable = false;
  s_ls_replay_done = false;
  s_ls_shadow_saw_exception = false;
  s_ls_shadow_owner = 1;
  ls_mode_set(1);
  return 1;
}

extern "C" int ls_shadow_record_end(uint32_t* count, uint32_t* saw_exception) {
  // Without a recording in progress nothing is written to the outputs. Otherwise they are filled
  // even when the result is 0, and an exception is only reported through its output, not reflected
  // in the result.
  if (s_ls_shadow_owner != 1) return 0;
  ls_mode_set(0);
  s_ls_shadow_owner = 0;
  if (count) *count = s_ls_trace_n;
  if (saw_exception) *saw_exception = s_ls_shadow_saw_exception;
  return !s_ls_overflow && !s_ls_unreplayable;
}

extern "C" void ls_shadow_record_unreplayable(void) {
  if (s_ls_shadow_owner == 1) s_ls_unreplayable = true;
}

// The trace from the last recording must still be in the buffer, so begin the replay before
// another user can record: ls_at_leader clears it for its own use. A trace that overflowed is
// refused, as the replay would run out of records early.
extern "C" int ls_shadow_replay_begin(void) {
  if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active || s_ls_overflow || s_ls_unreplayable) return 0;
  begin_replay();
  s_ls_shadow_owner = 2;
  return 1;
}

extern "C" int ls_shadow_replay_end(uint32_t* consumed, uint32_t* kind, uint32_t* pc, uint32_t* address,
                                    uint32_t* expected, uint32_t* actual) {
  if (s_ls_shadow_owner != 2) return 0;
  end_replay();
  s_ls_shadow_owner = 0;
  if (consumed) *consumed = s_ls_trace_idx;
  if (kind) *kind = s_ls_m_kind;
  if (pc) *pc = s_ls_m_pc;
  if (address) *address = s_ls_m_addr;
  if (expected) *expected = s_ls_m_exp;
  if (actual) *actual = s_ls_m_act;
  // All three tests are needed. With 10 records, a run that makes an 11th access still ends at
  // index 10 and is caught only by the overrun flag; a wrong value in the last write also ends at
  // 10 and is caught only by the mismatch.
  return s_ls_trace_idx == s_ls_trace_n && !s_ls_mismatch && !s_ls_replay_done;
}

// Turns off the mode and the replay switch without checking who set them. The trace and its marks
// stay until the next recording clears them.
extern "C" void ls_shadow_abort(void) {
  ls_mode_set(0);
  ls_replay_set(0);
  s_ls_shadow_owner = 0;
  s_ls_shadow_saw_exception = false;
}

// For function lockstep the whole armed span counts, even before the first leader starts the
// recording; the shadow protocol notes exceptions only while it records.
extern "C" void ls_note_exception_entry(void) {
  if (g_ls_func_active) s_lsf_saw_irq = true;
  if (s_ls_shadow_owner == 1) s_ls_shadow_saw_exception = true;
}

// ---- Configuration --------------------------------------------------------------------------------------------------

extern "C" void ls_set_window(uint32_t lo, uint32_t hi) {
  s_ls_frame_lo = lo;
  s_ls_frame_hi = hi;
}
extern "C" void ls_set_record_only(int on) { s_ls_record_only = on; }
extern "C" void ls_func_set_window(uint32_t lo, uint32_t hi) {
  s_lsf_frame_lo = lo;
  g_ls_func_window_hi = hi;
  // Every place here that changes the function window or the armed flag also advances this
  // counter; a new writer of either has to do the same.
  g_psx_title_path_gen++;
}
extern "C" void ls_func_set_record_only(int on) { s_lsf_record_only = on; }

// ---- Function lockstep --------------------------------------------------------------------------------------------

extern "C" void ls_func_enter_armed(uint32_t target, int enabled) {
  // Once a divergence is held no further call is armed, which protects the first finding from
  // being replaced.
  if (!enabled || g_ls_func_window_hi == 0 || s_lsf_div.found) return;
  // A call entered while another is armed cannot get a trace of its own, so it is only counted as
  // a conflict.
  if (g_ls_replay_active || g_ls_mode || g_ls_func_active) {
    ++s_lsf_div.skipped_conflict;
    return;
  }
  if (psx_get_in_exception()) {
    ++s_lsf_div.skipped_irq;
    return;
  }
  if (!in_window(s_lsf_frame_lo, g_ls_func_window_hi)) {
    ++s_lsf_div.skipped_disabled;
    return;
  }
  if (!in_ram_code(target)) return;
  s_lsf_dispatch_entry = s_lsf_entry = target;
  s_lsf_frame = frame_now();
  s_lsf_saw_irq = false;
  g_ls_func_active = true;
  g_psx_title_path_gen++;
  s_lsf_recording = false;
}

// The first exit seen while armed closes the recording, whatever its target. Mode, armed flag and
// recording flag are reset before any early return, so a skipped call cannot leave the bus
// recording.
extern "C" void ls_func_exit_armed(uint32_t target, CPUState* ctx, int ran) {
  if (!g_ls_func_active) return;
  ls_mode_set(0);
  g_ls_func_active = false;
  g_psx_title_path_gen++;
  const bool recording = s_lsf_recording;
  s_lsf_recording = false;
  // An exit for another target means the trace covers only part of the armed call, so it is
  // counted as a conflict and not compared.
  if (target != s_lsf_dispatch_entry) {
    ++s_lsf_div.skipped_conflict;
    return;
  }
  // Covers a call that ended without reaching a block leader: there is no register snapshot or
  // fresh trace to replay from.
  if (!recording || !ran || !ctx) {
    ++s_lsf_div.skipped_unhandled;
    return;
  }
  // Each finished call lands in just one counter, with an exception taking precedence over an
  // overflow. Record-only mode counts the segment as checked without replaying it, which leaves
  // the recording running alone.
  if (s_lsf_saw_irq) ++s_lsf_div.skipped_irq;
  else if (s_ls_overflow) ++s_lsf_div.skipped_overflow;
  else if (s_lsf_record_only) ++s_lsf_div.segments_checked;
  else lsf_replay_and_compare(ctx, s_lsf_frame, s_lsf_entry);
}

// The dirty-RAM dispatcher's pair around a compiled call: the token says whether the call was armed.
extern "C" int lsf_begin(CPUState* ctx, uint32_t entry) {
  if (!ctx) return 0;
  ls_func_enter(entry, 1);
  return g_ls_func_active ? 1 : 0;
}

// A call that did not run never reached its first block leader, so it finishes as unhandled.
extern "C" void lsf_end(CPUState* ctx, uint32_t entry, int token) {
  if (token) ls_func_exit(entry, ctx, 1);
}

// Runs the interpreter from the snapshot taken at the first leader, feeding it the compiled run's
// reads, then compares the end state with ctx. The replay works on a copy of the registers and its
// writes are only compared, so neither ctx nor guest memory changes.
extern "C" void lsf_replay_and_compare(CPUState* ctx, uint32_t frame, uint32_t entry) {
  CPUState replay = s_lsf_R0;
  replay.pc = entry;
  const InterpSave saved = save_interp();
  begin_replay();
  const uint32_t compiled_pc = ctx->pc;
  const StepResult r = replay_steps(replay, LSF_STEP_LIMIT, false, [&](const CPUState& st) {
    // The pc alone is not enough, since a loop may pass the final address several times; the trace
    // must be used up too. Addresses are compared without their top three bits, so 0x00012340
    // matches 0x80012340. A compiled pc of 0 never satisfies this test, and the replay then ends
    // in one of the other ways.
    return compiled_pc != 0 && ((st.pc ^ compiled_pc) & 0x1FFFFFFF) == 0 && s_ls_trace_idx == s_ls_trace_n;
  });
  end_replay();
  restore_interp(saved);
  ++s_lsf_div.segments_checked;
  if (s_lsf_div.found) return;

  FuncDivergence& d = s_lsf_div;
  uint32_t kind = 0, pc = 0, addr = 0, expected = 0, actual = 0, reg = 0;
  // The order matters: causes that cut the replay short come before the register checks. Registers
  // of an unfinished run would differ as a mere result of the early stop and hide the real reason.
  if (r.unsupported) {
    kind = LSF_UNSUPPORTED;
    pc = r.unsupported_pc;
    actual = r.unsupported_word;
  } else if (r.limit) {
    kind = LSF_PATH_CAP;
    pc = replay.pc;
  } else if (s_ls_mismatch) {
    kind = s_ls_m_kind == 1 ? LSF_READ_ADDR : s_ls_m_kind == 2 ? LSF_WRITE_ADDR : LSF_WRITE_VAL;
    pc = s_ls_m_pc;
    addr = s_ls_m_addr;
    expected = s_ls_m_exp;
    actual = s_ls_m_act;
  } else if (s_ls_replay_done) {
    kind = LSF_EXHAUSTED;
    pc = s_ls_cur_pc;
  } else if (s_ls_trace_idx < s_ls_trace_n) {
    kind = LSF_LEFTOVER;
    pc = replay.pc;
  } else if (((replay.pc ^ ctx->pc) & 0x1FFFFFFF) != 0) {
    kind = LSF_PC;
    expected = replay.pc;
    actual = ctx->pc;
  } else {
    // Stops at the lowest differing register: if 5 and 9 both differ, reg is 5. HI is looked at
    // only when all 32 agree, and LO only when HI agrees. For other kinds reg stays 0, so read it
    // only when the kind is "gpr".
    for (uint32_t i = 0; i < 32 && !kind; ++i) {
      if (replay.gpr[i] != ctx->gpr[i]) {
        kind = LSF_GPR;
        reg = i;
        expected = replay.gpr[i];
        actual = ctx->gpr[i];
      }
    }
    if (!kind && replay.hi != ctx->hi) {
      kind = LSF_HI;
      expected = replay.hi;
      actual = ctx->hi;
    } else if (!kind && replay.lo != ctx->lo) {
      kind = LSF_LO;
      expected = replay.lo;
      actual = ctx->lo;
    }
    if (kind) pc = replay.pc;
  }
  if (!kind) return;
  d.found = 1;
  d.kind = kind;
  d.frame = frame;
  d.entry = entry;
  d.pc = pc;
  d.addr = addr;
  d.expected = expected;
  d.actual = actual;
  d.reg = reg;
  d.trace_ops = s_ls_trace_n;
  d.replay_ops = s_ls_trace_idx;
  d.steps = r.steps;
  // Points at the unmatched record for a wrong address or size, but one past the culprit for a
  // wrong value: a bad value in record 7 gives 8.
  s_lsf_div_idx = (int)s_ls_trace_idx;
  copy_div_trace(s_lsf_div_trace, s_lsf_div_trace_n);
}

// ---- Block lockstep -----------------------------------------------------------------------------------------------

namespace {

// Replays the block that ran from the previous leader up to this one. A finding comes from its
// memory traffic: a mismatched access, or an interpreter run that needs more accesses than were
// recorded. Either way the recording is closed on return, and ls_at_leader decides whether a new
// one opens.
void block_check_previous(uint32_t leader) {
  ls_mode_set(0);
  if (s_ls_record_only) {
    ++s_ls_div.blocks_checked;
    s_ls_prev_valid = false;
    return;
  }
  CPUState replay = s_ls_prev_state;
  replay.pc = s_ls_prev_leader | 0x80000000u;
  const InterpSave saved = save_interp();
  begin_replay();
  // Ends at the new leader, after the first control transfer, or after 512 steps, whichever comes
  // first.
  replay_steps(replay, LS_BLOCK_STEP_LIMIT, true, [&](const CPUState& st) {
    return ((st.pc ^ leader) & 0x1FFFFFFF) == 0;
  });
  end_replay();
  restore_interp(saved);
  ++s_ls_div.blocks_checked;
  if (s_ls_mismatch || s_ls_replay_done) {
    BlockDivergence& d = s_ls_div;
    d.found = 1;
    d.kind = !s_ls_mismatch ? LSB_EXHAUSTED
             : s_ls_m_kind == 1 ? LSB_READ_ADDR
             : s_ls_m_kind == 2 ? LSB_WRITE_ADDR
                                : LSB_WRITE_VAL;
    d.frame = frame_now();
    d.block = s_ls_prev_leader;
    // An overrun stores no pc of its own, so the pc of the last instruction stepped is used.
    d.pc = s_ls_mismatch ? s_ls_m_pc : s_ls_cur_pc;
    d.addr = s_ls_m_addr;
    d.expected = s_ls_m_exp;
    d.actual = s_ls_m_act;
    s_ls_div_idx = (int)s_ls_trace_idx;
    copy_div_trace(s_ls_div_trace, s_ls_div_trace_n);
  }
  s_ls_prev_valid = false;
}

}  // namespace

extern "C" void ls_at_leader(uint32_t leader, const CPUState* state) {
  // An armed function call takes precedence over block lockstep. Only its first leader takes the
  // snapshot and starts the trace; later leaders fall out at the recording test, so the trace runs
  // on across all the blocks of the call.
  if (g_ls_func_active) {
    if (!state || s_lsf_recording || s_lsf_div.found || g_ls_mode != 0) return;
    s_lsf_R0 = *state;
    // Forces the top address bit, so leader 0x00010000 becomes 0x80010000 and one that already has
    // it is unchanged.
    s_lsf_entry = leader | 0x80000000u;
    clear_trace();
    s_lsf_recording = true;
    ls_mode_set(1);
    return;
  }
  if (!state || s_ls_frame_hi == 0 || g_ls_replay_active || s_ls_div.found || s_ls_shadow_owner) return;
  const bool recording = g_ls_mode == 1 && s_ls_prev_valid;
  if (!in_window(s_ls_frame_lo, s_ls_frame_hi)) {
    // Leaving the window drops the open block without checking it, as no later leader would close
    // it.
    if (recording) {
      ls_mode_set(0);
      s_ls_prev_valid = false;
    }
    return;
  }
  // One leader both closes the previous block and opens the next. The check has to come first
  // because the snapshot, leader and trace are overwritten below, and found is tested again since
  // the check may just have set it.
  if (recording) block_check_previous(leader);
  if (s_ls_div.found || !in_ram_code(leader)) return;
  s_ls_prev_state = *state;
  s_ls_prev_leader = leader;
  // The trace is emptied before mode 1 is set, so the recording holds only accesses made after
  // this snapshot.
  clear_trace();
  s_ls_prev_valid = true;
  ls_mode_set(1);
}

extern "C" void ls_test_reset(void) {
  // Goes through the switch setters, so the slow-path marks are dropped together with the mode and
  // replay flags.
  ls_shadow_abort();
  g_ls_func_active = s_lsf_recording = s_lsf_saw_irq = false;
  s_lsf_div = FuncDivergence{};
  s_lsf_div_idx = 0;
  s_lsf_div_trace_n = 0;
  s_ls_div = BlockDivergence{};
  s_ls_div_idx = 0;
  s_ls_div_trace_n = 0;
  s_ls_prev_valid = false;
  s_lsf_frame_lo = g_ls_func_window_hi = s_ls_frame_lo = s_ls_frame_hi = 0;
  g_psx_title_path_gen++;
  s_lsf_record_only = s_ls_record_only = 0;
  clear_trace();
}

// ---- Reports ------------------------------------------------------------------------------------------------------

namespace {

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the text would have had, so the append is capped at the 255
  // characters that fit. Longer text is cut, which means a report has to be built from pieces
  // below that size.
  if (n > 0) out.append(buf, (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1);
}

// Closes the report with its trace array: entries are added only while 48 bytes of the caller's buffer remain.
int finish_report(std::string& out, const LsTraceRecord* trace, uint32_t n, char* buffer, int size) {
  out += "\"trace\":[";
  for (uint32_t i = 0; i < n; ++i) {
    // With sizes of 1, 2 or 4, an entry takes at most 23 characters including its comma, and the
    // closing brackets and terminator take 3, so 48 free bytes are enough for all of them.
    if (size - (int)out.size() < 48) break;
    const LsTraceRecord& t = trace[i];
    appendf(out, "%s\"%c%d:%08X=%08X\"", i ? "," : "", t.kind ? 'W' : 'R', (int)t.size, t.address, t.value);
  }
  out += "]}";
  if (buffer && size > 0) {
    // A text of 250 characters and a size of 100 copies 99 and the terminator. A result not
    // smaller than size therefore means the JSON was cut. Entries left out by the loop above are
    // not part of the returned length.
    const size_t n_copy = out.size() < (size_t)size ? out.size() : (size_t)size - 1;
    std::memcpy(buffer, out.data(), n_copy);
    buffer[n_copy] = '\0';
  }
  return (int)out.size();
}

// A kind outside the table is shown as "none" instead of reading past its end.
const char* kind_name(const char* const* table, size_t n, uint32_t kind) { return kind < n ? table[kind] : table[0]; }

}  // namespace

// Can be called with nothing found: kind is then "none", the trace is empty and the counters still
// show how many calls were checked or skipped.
extern "C" int ls_get_func_json(char* buffer, int size) {
  const FuncDivergence& d = s_lsf_div;
  std::string out;
  appendf(out,
          "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
          "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,",
          (int)d.found, kind_name(kFuncKinds, 12, d.kind), d.frame, d.entry, d.pc, d.addr, d.expected, d.actual,
          (int)d.reg);
  appendf(out,
          "\"segments_checked\":%llu,\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,"
          "\"skipped_conflict\":%llu,\"skipped_disabled\":%llu,",
          (unsigned long long)d.segments_checked, (unsigned long long)d.skipped_irq,
          (unsigned long long)d.skipped_overflow, (unsigned long long)d.skipped_unhandled,
          (unsigned long long)d.skipped_conflict, (unsigned long long)d.skipped_disabled);
  appendf(out, "\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,\"div_idx\":%d,",
          s_lsf_frame_lo, g_ls_func_window_hi, d.trace_ops, d.replay_ops, d.steps, s_lsf_div_idx);
  return finish_report(out, s_lsf_div_trace, s_lsf_div_trace_n, buffer, size);
}

extern "C" int ls_get_diverge_json(char* buffer, int size) {
  const BlockDivergence& d = s_ls_div;
  std::string out;
  appendf(out,
          "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
          "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":0,\"blocks_checked\":%llu,",
          (int)d.found, kind_name(kBlockKinds, 10, d.kind), d.frame, d.block, d.pc, d.addr, d.expected, d.actual,
          (unsigned long long)d.blocks_checked);
  appendf(out, "\"window\":[%u,%u],\"div_idx\":%d,", s_ls_frame_lo, s_ls_frame_hi, s_ls_div_idx);
  return finish_report(out, s_ls_div_trace, s_ls_div_trace_n, buffer, size);
}
