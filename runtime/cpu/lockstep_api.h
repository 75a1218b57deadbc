// Lockstep shadow: one run of guest code is recorded by its memory traffic through the bus, a second run of the
// same code from the same state is replayed against that trace (reads answered from it, writes compared and never
// stored), and the first difference is kept. The overlay loader uses the shadow protocol; function and block
// lockstep compare compiled code with the interpreter for the debug server. Emulation thread only.
#pragma once
#include <cstdint>

#include "cpu_state.h"
#include "psx_helpers.h"

extern "C" {

// (The mode and replay switches, g_ls_mode and g_ls_replay_active, are the contract's: psx_helpers.h.)
// Nesting counter; while positive the bus records nothing.
extern int g_ls_suppress_record;

struct LsTraceRecord {
  uint8_t kind;  // 0 read, 1 write
  uint8_t size;  // bytes: 1, 2, 4
  uint32_t address;
  uint32_t value;
};
constexpr uint32_t LS_TRACE_CAPACITY = 65536;

// Called by the bus for every recorded or replayed access.
uint32_t ls_read_hook(uint32_t address, int size, uint32_t value);
void ls_write_hook(uint32_t address, int size, uint32_t value);

// Shadow protocol: begin recording, run the call, end; then begin replay, run the other implementation, end.
int ls_shadow_record_begin(void);
// 1 when the trace can be replayed (no overflow, nothing unreplayable).
int ls_shadow_record_end(uint32_t* count, uint32_t* saw_exception);
void ls_shadow_record_unreplayable(void);
int ls_shadow_replay_begin(void);
// 1 when the replay consumed every record with no mismatch and no overrun. Mismatch kinds: 1 read (address or
// size differs; expected/actual are the replay's and the record's address), 2 write address, size or kind,
// 3 write value (expected = the replay's value, actual = the recorded one).
int ls_shadow_replay_end(uint32_t* consumed, uint32_t* kind, uint32_t* pc, uint32_t* address, uint32_t* expected,
                         uint32_t* actual);
void ls_shadow_abort(void);
// Every exception delivery.
void ls_note_exception_entry(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);

// Block lockstep and function lockstep configuration (frame window inclusive; hi 0 = off).
void ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int on);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int on);

// Function lockstep: arming before a compiled call, recording from its first block leader, finishing after it
// returns (comparing it with an interpreter replay of the same trace).
// Every compiled dispatch passes both; with the window off (or no call armed) they test one word inline.
extern uint32_t g_ls_func_window_hi;  // the window's last frame; 0 = off
extern bool g_ls_func_active;         // a call is armed
void ls_func_enter_armed(uint32_t target, int enabled);
void ls_func_exit_armed(uint32_t target, CPUState* ctx, int ran);
static inline void ls_func_enter(uint32_t target, int enabled) {
  if (enabled && g_ls_func_window_hi != 0) ls_func_enter_armed(target, enabled);
}
void ls_at_leader(uint32_t leader, const CPUState* state);
static inline void ls_func_exit(uint32_t target, CPUState* ctx, int ran) {
  if (g_ls_func_active) ls_func_exit_armed(target, ctx, ran);
}
void lsf_replay_and_compare(CPUState* ctx, uint32_t frame, uint32_t entry);
// The same arming and finishing as the dirty-RAM dispatcher uses them: begin returns a token (0 = not armed).
int lsf_begin(CPUState* ctx, uint32_t entry);
void lsf_end(CPUState* ctx, uint32_t entry, int token);

// Divergence reports as one JSON object (snprintf semantics: returns the full length).
int ls_get_diverge_json(char* buffer, int size);
int ls_get_func_json(char* buffer, int size);

// The pc the replay loops are executing (reported with a mismatch).
void ls_set_current_pc(uint32_t pc);

// Test hook: forgets both divergence records, their counters and windows, and stops any recording.
void ls_test_reset(void);

}  // extern "C"
