// The frame trace: one timing record per stereo or local view pair the render-pair code attempts, kept in a static
// ring of the newest pairs and exported as JSON, CSV or Chrome trace events. The presentation's render-pair code
// records; the debug server exports. Main (guest) thread only, no lock; nothing allocates on the record path.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { kFrameTraceStages = 29, kFrameTraceRing = 4096 };

// Flag bits, in the order their names print.
enum {
  kFrameTracePublished = 0x1,
  kFrameTraceStale = 0x2,
  kFrameTraceShed = 0x4,
  kFrameTraceFailed = 0x8,
  kFrameTraceXrEmpty = 0x10,
  kFrameTraceScene = 0x20,
  kFrameTraceIo = 0x40,
  kFrameTraceNoTelemetry = 0x80,
  kFrameTraceBaselineReused = 0x100,
  kFrameTraceXrRepeat = 0x200,
};

typedef struct FrameTraceRecord {
  uint64_t seq;  // 1 for the first record after a reset; lives in slot (seq - 1) & (capacity - 1)
  uint64_t open_ms, guest_frame, guest_cycle, attempt, pair_id, pair_age_ms;
  uint32_t stages_us[kFrameTraceStages];  // saturating at 4294967295
  uint32_t shed, shed_ms, prims, tex_prims, prims_l, prims_r, tex_prims_l, tex_prims_r, cycles_l, cycles_r;
  uint32_t vram_leaks;
  uint64_t tex_bytes;
  uint32_t xr_display_delta_us, flags;
  int32_t eye_failed;  // -1 when no eye failed
  uint8_t source, xr_submit_fresh;
  char note[24], failure[24];
} FrameTraceRecord;

// ---- Configuration and control --------------------------------------------------------------------------------
// Reads PSX_FRAME_TRACE (on when set, not empty and not beginning with "0") and PSX_FRAME_TRACE_CAP (decimal, 0x
// hexadecimal or leading-0 octal; below 64 keeps the capacity, else limited to 4096 and rounded up to a power of
// two). The queries below read the environment once themselves when nothing has.
void psx_frame_trace_configure_from_env(void);
int psx_frame_trace_enabled(void);
int psx_frame_trace_set_enabled(int on);  // the new state 0/1
// The millisecond clock of record open times (null: every record opens at 0).
void psx_frame_trace_set_clock(uint64_t (*clock)(void));
// Empties the ring and every count, drops an open record, forgets the runtime text and target period; the enabled
// state, capacity and clock stay.
void psx_frame_trace_reset(void);
// While tracing: the target period, and the runtime text (at most 127 characters) when non-null.
void psx_frame_trace_session(const char* runtime, uint32_t target_period_us);

// ---- Recording (each ignored while no record is open) ---------------------------------------------------------
// 1 when this call opened a record (only its opener commits it); 0 while tracing is off or a record is open.
int psx_frame_trace_open(void);
void psx_frame_trace_add(int stage, uint64_t us);  // stage 0..28, saturating
void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle);
void psx_frame_trace_attempt(uint64_t attempt, uint32_t shed, uint32_t shed_ms);
void psx_frame_trace_result(int ok, uint64_t pair_id, int eye, const char* reason);
void psx_frame_trace_source(uint8_t value);
void psx_frame_trace_draw(int eye, uint32_t scene_prims, uint32_t textured_prims);
void psx_frame_trace_eye_cycles(int eye, uint64_t cycles);
void psx_frame_trace_gpu(uint64_t bytes, uint32_t count);
void psx_frame_trace_xr_cadence(uint32_t display_delta_us, int fresh);
void psx_frame_trace_flag(uint32_t bits);
void psx_frame_trace_note(const char* text);
void psx_frame_trace_io(const char* text);
void psx_frame_trace_commit(void);

// ---- Read-out ----------------------------------------------------------------------------------------------------
uint32_t psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
uint64_t psx_frame_trace_dropped(void);
uint64_t psx_frame_trace_missing(void);
const char* psx_frame_trace_stage_name(int stage);  // "?" past 28
// Up to max_records of the newest records, oldest first; the count copied.
uint32_t psx_frame_trace_read(FrameTraceRecord* dst, uint32_t max_records);
// The exports write at most `size` bytes (terminated when size > 0) and return the length the whole text needs
// without its terminator, so (null, 0) measures; a negative size, or an `out` with size 0, returns 0.
// max_records 0 means every record the ring holds.
int psx_frame_trace_to_json(char* out, int size, uint32_t max_records);
int psx_frame_trace_to_csv(char* out, int size, uint32_t max_records);
int psx_frame_trace_to_chrome_json(char* out, int size, uint32_t max_records);
// The names of the set bits joined by "|", cut to `size`; "" for a null buffer or a size of 0 or less.
const char* psx_frame_trace_flag_names(uint32_t flags, char* buf, int size);

#ifdef __cplusplus
}
#endif
