// The diagnostics' measurement rings that other code records into: the parity trace, the device trace, the guest
// cycle profile, the host spans and the latency ring. Recorders run on the main (guest) thread (the spans' on any);
// the cycle profile's readers also run on the freeze watchdog thread (see each line).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Parity trace ----------------------------------------------------------------------------------------------
// One parity event: a dispatch (kind 0), a thread yield (3) or the event that fired the trigger (6), with the
// watched thread's saved pc and state word, the six watched words and each word's last writer at that moment.
typedef struct ParityEvent {
  uint64_t seq;
  uint32_t frame, kind;
  uint64_t cycle;
  uint32_t cur_tcb, pc, ra, sp, epc, state, target;
  uint32_t w[6], wwpc[6];
  uint64_t wwcy[6];
  uint32_t wwf[6], wwt[6];
} ParityEvent;
// "dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"; "?" otherwise.
const char* parity_kind_str(uint32_t kind);
// Follows thread control block `tcb` (0 = every thread), freezes when `trigger` is dispatched (0 = never), reads
// the followed TCB's saved pc and state at the two byte offsets, and watches min(count, 6) words of `watch` (null
// clears them). Clears the last-writer data and the read events.
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off, const uint32_t* watch,
                         int count);
void parity_trace_arm(int on);
// Clears both rings and counts, the frozen flag, the last writers and the last current TCB.
void parity_trace_reset(void);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
uint64_t parity_trace_reads_total(void);
// One event; `read_word` reads a guest word through the caller's view of memory (null records nothing).
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         uint32_t (*read_word)(CPUState* ctx, uint32_t addr), CPUState* ctx);
// A guest store of `size` bytes (0 counts as 1) at `addr` by `pc`: updates every watched word it overlaps.
void parity_trace_note_write(uint32_t addr, uint32_t size, uint32_t pc);
void parity_trace_note_read(uint32_t addr, uint32_t value, uint32_t pc);
// The newest min(count, recorded, 131072) events, oldest first; returns how many.
uint32_t parity_trace_get(ParityEvent* out, uint32_t count);
uint32_t parity_trace_reads_get(ParityEvent* out, uint32_t count);

// ---- Device trace ----------------------------------------------------------------------------------------------
typedef struct DeviceEvent {
  uint64_t seq, cycle;
  uint32_t frame, source, detail;
} DeviceEvent;
// Interrupt line names: "vblank" ... "pio"; "?" otherwise.
const char* device_source_str(uint32_t source);
void device_trace_arm(int on);
void device_trace_reset(void);
int device_trace_is_armed(void);
uint64_t device_trace_total(void);
// An interrupt request on line `source` (0 also for every vblank event).
void device_trace_note(int source, int detail);
// The newest min(count, recorded, 1048576) events, oldest first; returns how many.
uint32_t device_trace_get(DeviceEvent* out, uint32_t count);

// ---- Guest cycle profile ---------------------------------------------------------------------------------------
typedef struct GcpSample {
  uint64_t cycle;
  uint32_t frame, block, fn, ra, native, disp, weight;
  uint8_t phase, flags;
} GcpSample;
// Reads PSX_GCP_PERIOD (base detection; unset or empty 1024; 0 = off) and installs gcp_record as the guest clock's
// sample hook. Returns the period. Called by debug_server_set_cpu.
int guest_cycle_profile_install(void);
// Parses a PSX_GCP_PERIOD text as install does (null or empty gives 1024).
uint32_t guest_cycle_profile_parse_period(const char* text);
// One sample standing for `weight` periods. Guest clock's sample hook; allocation- and lock-free.
void gcp_record(uint64_t cycle, uint32_t weight);
uint32_t guest_cycle_profile_period(void);
// Total, capacity (524288) and oldest sample still held; any thread.
uint64_t guest_cycle_profile_total(void);
uint32_t guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
// 1 with `out` filled when oldest <= seq < total, else 0. Any thread; a slot being rewritten may be read torn.
int guest_cycle_profile_get(uint64_t seq, GcpSample* out);
// Writes the samples whose frame lies in [frame_lo, frame_hi] as CSV to `path`; 0 when it cannot be opened.
int guest_cycle_profile_write_csv(const char* path, uint32_t frame_lo, uint32_t frame_hi, uint64_t* rows,
                                  uint64_t* weight);
// Empties the ring (tests and benchmarks only; the running system never resets it).
void guest_cycle_profile_reset_for_test(void);

// ---- Event ring ------------------------------------------------------------------------------------------------
// The always-on flight recorder of interrupts, DMA and device scheduling (65536 records; the newest kept).
void event_ring_record_aux(int kind, int detail, int aux);
void event_ring_record(int kind, int detail);
void event_ring_clear(void);
uint64_t event_ring_total(void);

// ---- Memory-card diagnostics -----------------------------------------------------------------------------------
// A read summary (the first 32 since the last reset are kept), at the end byte of every card read.
void card_read_summary_record(int slot, uint8_t cmd, uint16_t sector, uint8_t checksum, int32_t data_idx,
                              const uint8_t* peek);
// Arms a one-shot watch for the next guest store of `value` (a card data byte the guest just read).
void card_data_writes_arm(uint8_t value, int state, int data_idx, int slot);
// The store path's check while the watch is armed: 1 when it recorded the store (and disarmed).
int card_data_writes_check(uint32_t addr, uint32_t value, uint8_t width);

// ---- Host spans ------------------------------------------------------------------------------------------------
// Host microseconds since the first span of the process, at the start of a span (any thread).
uint64_t host_span_begin(void);
// Records the span of `kind` from `begin` to now with its argument, when it lasted 50 us or more (any thread).
void host_span_end(int32_t kind, uint64_t begin, int32_t argument);
// Stamps the host frame `frame` (its low 32 bits) with two values of the caller's, for the frame wall ring; the
// emulation thread.
void host_frame_stamp(uint32_t frame, uint32_t value, uint32_t extra);

// ---- Latency ring ----------------------------------------------------------------------------------------------
// Once per host frame when input is sampled: begins the next record with its input time.
void latency_ring_frame_begin(void);
// Stamps mark 1 ("paced"), 2 ("swap_begin") or 3 ("swap_end") of the newest record.
void latency_ring_mark(int stage);
void latency_ring_restamp_input(void);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
// The statistics over the last `window` records (<= 0: 240) and the raw last `count` (<= 0: 120) records as JSON;
// both return the text length.
int latency_ring_summary_json(char* buf, int size, int window);
int latency_ring_dump_json(char* buf, int size, int count);
// Tests: the newest record's stamps set directly (0 = not stamped).
void latency_ring_set_for_test(uint64_t input, uint64_t paced, uint64_t swap_begin, uint64_t swap_end);
int dcmp(const void* a, const void* b);

#ifdef __cplusplus
}
#endif
