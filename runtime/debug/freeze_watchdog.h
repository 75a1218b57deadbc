// The freeze watchdog: a thread that samples the runtime's progress counters every 100 ms, rewrites the heartbeat
// file, classifies the last two seconds and writes one freeze dump per kind of freeze with the main thread's stack.
// Started by the host front end on the main thread; the pure pieces (classification, dump policy, file name) are
// callable from any thread and are what the tests drive.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum WedgeKind {
  WEDGE_NONE = 0,
  WEDGE_HARD_FREEZE = 1,
  WEDGE_REENTRY_STORM = 2,
  WEDGE_SLOW_FRAMES = 3,
  WEDGE_FATAL = 4,
  WEDGE_SPIN_FREEZE = 5,
} WedgeKind;

typedef struct FreezeWindowSample {
  uint64_t frame, exc_re, dirty_insns;
  uint32_t cur_fn, store_pc;
} FreezeWindowSample;

typedef struct FreezeDistinctSet {
  uint32_t values[9];
  uint32_t count;
} FreezeDistinctSet;

// Automatic dumps, failed dumps, suppressed freeze events, healthy streak, episode kind, pending kind, failures of
// the "other" class and of the hard-freeze class, the two classes' closed flags, episode active.
typedef struct FreezeDumpPolicy {
  uint32_t automatic_dumps, failed_dumps, suppressed_events, healthy_streak, episode_kind, pending_kind,
      other_failures, hard_failures, other_closed, hard_closed, episode_active;
} FreezeDumpPolicy;

// "unknown", "hard_freeze", "reentry_storm", "slow_frames", "fatal", "spin_freeze"; "unknown" outside 1-5.
const char* freeze_wedge_kind_name(uint32_t kind);
// 1 once the set holds more than eight values (it is then left unchanged), else 0.
int freeze_distinct_add(FreezeDistinctSet* set, uint32_t value);
// Distinct functions among the profile samples [max(first, oldest), end) that are available and not flagged skip;
// 9 for more than eight, -1 when none is usable.
int freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest,
                               int (*reader)(uint64_t seq, uint32_t* fn, int* skip));
// The cycle profile as that reader: bit 0 of a sample's flags (inside an exception) is the skip flag.
int gcp_sample_fn(uint64_t seq, uint32_t* fn, int* skip);
// The verdict on `n` samples, oldest first. `diversity` -1 = not computed; `mdec_active(frames)` non-zero when the
// MDEC ran within that many frames (may be null).
uint32_t freeze_wedge_classify(const FreezeWindowSample* w, int n, int diversity, int (*mdec_active)(int frames));
// 1 when a dump of `kind` is to be written now (its pending kind is set); books suppressed events and episodes.
int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int fatal);
void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok);
// "psx_freeze_dump_<label>_<wall>_<seq>.json" into out; 1 when it fitted.
int freeze_dump_format_path(char* out, size_t size, const char* label, long long wall, uint32_t seq);

// Starts the watchdog thread once, recording the caller as the main thread; `label` names the backend.
void freeze_heartbeat_start(const char* label);
// Non-zero while the host sits in a pause, menu, save-state or rewind loop: no verdicts meanwhile.
void freeze_heartbeat_set_paused(int paused);
// 1 while the pause flag is set, else 0.
int freeze_heartbeat_paused(void);
// The fatal dump, once per process (psx_fatal_halt and the crash handlers; safe on a signal path).
void freeze_heartbeat_fatal_dump(const char* reason);
// One sampling tick without the sleep: what the watchdog thread does every 100 ms (tests and benchmarks).
void freeze_heartbeat_tick(void);
// One walk of the main thread's stack as a JSON array into `f` ("[]" on the main thread or before start-up).
void freeze_dump_main_stack_json(FILE* f);
// Microseconds the main thread stood still during the last walk.
uint64_t freeze_last_walk_stop_us(void);

#ifdef __cplusplus
}
#endif
