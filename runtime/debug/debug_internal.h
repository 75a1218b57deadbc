// State and helpers shared by the files of the debug server: the command table's row form, the hook state that
// commands set and read, the trace rings, the frame records and what the server needs of its neighbours.
// Included only by runtime/debug sources and their tests. Main (guest) thread unless a line says otherwise.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "debug/debug_hooks.h"
#include "gpu/gpu.h"

// ---- Command table -------------------------------------------------------------------------------------------------
// A handler replies only through debug_server_send_fmt / debug_server_send_line.
typedef void (*DebugCommandFn)(int32_t id, const char* line);
struct DebugCommand {
  const char* name;
  DebugCommandFn fn;
};
// The table, ended by a row whose name is null.
extern const DebugCommand s_commands[];
// First row named exactly `name`, or null.
const DebugCommand* debug_command_find(const char* name);
// From inside a handler: completes the request with the reply appended so far and waits (at most `timeout_ms`)
// until the I/O thread has sent it, so the handler may then stop the server. 1 once sent; 0 outside a handler,
// for a request the I/O thread gave up on, or when the wait ran out. The handler appends nothing afterwards.
extern "C" int debug_server_hand_off_reply(int timeout_ms);

// ---- Hook state (the input and route commands and the getters) --------------------------------------------------
extern int32_t s_input_override, s_input_frames, s_input_override_p2, s_input_frames_p2;
extern int32_t s_axis_override;
extern uint8_t s_axis_st[4];
extern int32_t s_pad_type_override;
extern int32_t s_pad_connected_override[2];
extern int32_t s_host_layer;
extern uint16_t s_host_buttons;
extern uint8_t s_host_axes[4];
extern uint8_t s_host_lt, s_host_rt;
extern int32_t s_trigger_override, s_trigger_lt, s_trigger_rt;
extern int32_t s_turbo_enabled;

struct DebugRouteStep {
  uint32_t frames;  // 0 holds the step for ever
  uint16_t buttons;
};
constexpr int kInputRouteSteps = 4096;
extern DebugRouteStep s_input_route[kInputRouteSteps];
extern int32_t s_input_route_count;
extern uint32_t s_input_route_index;
extern int32_t s_input_route_remaining;
extern int32_t s_input_route_active;
extern int32_t s_input_route_port;
extern int32_t s_input_route_wait_load;
extern uint64_t s_input_route_start_frame;

// Read watch and the per-frame access record.
struct DebugAccessRecord {
  uint8_t kind;  // 0 ramw, 1 spw, 2 mmiow, 3 mmior, 4 ramr
  uint32_t addr, value, pc, ra;
  uint64_t cycle;
};
constexpr uint32_t kAccessRecordCap = 400000;
extern uint32_t s_rwatch_lo, s_rwatch_hi;
extern int64_t s_rec_frame;
extern DebugAccessRecord s_rec_buf[kAccessRecordCap];
extern uint32_t s_rec_count, s_rec_overflow;

// Cycle watch.
struct DebugCycWatchHit {
  uint32_t hit, phys;
  uint64_t cycles;
};
extern int32_t s_cyc_watch_armed;
extern uint32_t s_cyc_watch_anchor_raw, s_cyc_watch_end_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_phys;
extern uint8_t s_cyc_watch_in_region;
extern uint64_t s_cyc_watch_region_start;
extern int32_t s_cyc_watch_max_hits;
extern uint32_t s_cyc_watch_hits, s_cyc_watch_last_phys;
// Arms the watch from `anchor` to `end` for at most `max_hits` hits, from an empty ring.
void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, int32_t max_hits);
extern uint64_t s_cyc_watch_last_cycle;
extern DebugCycWatchHit s_cyc_watch_ring[1024];

// Dirty break.
extern int32_t s_dirty_break_active;
extern uint32_t s_dirty_break_lo, s_dirty_break_hi, s_dirty_break_hits;
extern uint32_t s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a0, s_dirty_break_a1, s_dirty_break_a2,
    s_dirty_break_a3, s_dirty_break_sp, s_dirty_break_frame;

// Program-counter probes: the physical pc and what a hit would record (nothing records hits in this system).
struct DebugPcProbe {
  uint32_t pc;
  uint64_t hits;
  uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
  uint32_t t0_zero, t0_nonzero;
};
constexpr int kPcProbeMax = 16;
extern DebugPcProbe s_pc_probe[kPcProbeMax];
extern int32_t s_pc_probe_n, s_pc_probe_armed, s_pc_probe_sample_max;

// Unknown-dispatch and BIOS-call records.
struct DebugUniqueAddr {
  uint32_t phys;  // 0 = empty
  uint64_t count;
};
extern DebugUnknownDispatch s_unknown_ring[65536];
extern uint64_t s_unknown_seq;
extern DebugUniqueAddr s_unknown_unique[1024];
extern int32_t s_unknown_unique_count;
struct DebugBiosCall {
  uint64_t seq;
  uint32_t table, index, fn_addr, a0, a1, a2, a3, ra, cur_func, frame;
  uint8_t in_exception;
};
struct DebugUniqueCall {
  uint32_t table, index;
  uint64_t count;  // 0 = empty
};
extern DebugBiosCall s_bioscall_ring[65536];
extern uint64_t s_bioscall_seq;
extern DebugUniqueCall s_bioscall_unique[2048];
extern int32_t s_bioscall_unique_count;

// ---- Trace rings ---------------------------------------------------------------------------------------------------
// Allocated once by the first successful start-up, zero-filled by calloc so untouched pages are never mapped, and
// kept across restarts. Their records belong to the commands that read them.
struct DebugRing {
  const char* name;
  uint64_t entries;
  uint32_t record_bytes;
  void* base;  // null until allocated
};
enum DebugRingId {
  kRingWtrace,
  kRingWtraceBoot,
  kRingWtraceAll,
  kRingWtraceTrans,
  kRingFnEntry,
  kRingFnExit,
  kRingCallFocus,
  kRingEvcb,
  kRingMmioTrace,
  kRingGp1Trace,
  kRingMmioRtrace,
  kRingCount
};
extern DebugRing s_rings[kRingCount];
struct DebugRange {
  uint32_t lo, hi;
};
extern DebugRange s_wtrace_ranges[64];
extern int32_t s_wtrace_range_count, s_wtrace_boot_range_count, s_wtrace_trans_range_count;
extern int32_t s_wtrace_env_ranges;
extern char s_wtrace_env_error[96];
extern DebugRange s_mmio_rtrace_ranges[8];
extern int32_t s_mmio_rtrace_range_count;
extern uint8_t s_fn_trace_active;
extern uint32_t s_fn_trace_filter_lo, s_fn_trace_filter_hi;
// A byte watch: the address, the byte seen when it was armed, and whether the slot is in use.
struct DebugWatchpoint {
  uint32_t addr;
  uint8_t byte;
  uint32_t enabled;
};
constexpr int kWatchpoints = 8;
extern DebugWatchpoint s_watchpoints[kWatchpoints];
extern int32_t s_watchpoint_count;

extern int32_t s_fmv_quiet;
extern CPUState* s_cpu;

// Reads the environment switches that come before the socket (pad type, record frame, read watch, probes, cycle
// watch). Called by debug_server_init.
void debug_hooks_read_env(void);
// After a successful start-up: the rings, ranges, function-trace switches and watchpoints.
void debug_hooks_after_start(void);

// ---- Frame records (debug_frames.cpp) ----------------------------------------------------------------------------
constexpr uint32_t kFrameHistory = 36000;
struct DebugFrameRecord {
  uint32_t frame;
  int32_t verify;
  uint32_t diff_count;
  uint32_t gpr[32];
  uint32_t hi, lo, sr, cause, epc, i_stat, i_mask;
  uint16_t disp_x, disp_y, disp_w, disp_h;
  uint8_t disp_disabled;
  uint16_t pad, sio_stat, sio_ctrl;
  uint32_t dispatch_count;
  uint64_t total_dispatches;
  uint8_t reserved0[32];
  char last_func[32];
  uint32_t snapshot_addr[4];
  uint8_t snapshot[4][128];
  uint8_t reserved1[128];
};
extern DebugFrameRecord* s_frame_history;  // null until the first successful start-up
extern uint64_t s_history_count;
extern uint32_t s_snapshot_addrs[4], s_snapshot_active[4];

struct DebugFingerprint {
  uint32_t frame;
  uint64_t wr, pc, wc, ws, mmio, mc, sp, sc, qc;
  uint64_t cycles;
};
constexpr uint32_t kFingerprintRing = 32768;
extern DebugFingerprint s_fp_ring[kFingerprintRing];
extern uint32_t s_fp_head;
extern uint64_t s_fp_total;
extern uint8_t s_fp_reset_on_load;
void debug_fingerprint_reset(void);

extern uint8_t s_capture_frozen;
extern uint64_t s_capture_mark_frame, s_capture_mark_count;
extern char s_capture_wide_path[512];
extern int32_t s_capture_wide_ok;
// Allocates the frame history on the first successful start-up.
void debug_frames_after_start(void);
// The smallest and largest frame among the display ring's valid entries (both 0 when none is valid); the number of
// valid entries.
int debug_display_ring_span(uint32_t* oldest, uint32_t* newest);
// One display ring slot: the frame it was captured at, the display record of that frame and its VRAM copy
// (1024 x 512 pixels).
struct DebugDisplayRingSlot {
  uint32_t frame;
  uint8_t valid;
  GpuDisplayInfo info;
  uint16_t* pixels;
};
// Whether the ring ever started (its VRAM copies exist), and the slot holding exactly `frame` (null when none).
bool debug_display_ring_started(void);
const DebugDisplayRingSlot* debug_display_ring_slot(uint32_t frame);

// ---- Safe reads for the memory commands --------------------------------------------------------------------------
// True when [addr, addr + len) touches a device port whose read changes the device: SIO0 data and status, I_STAT,
// the CD-ROM ports, GPUREAD and MDEC. Such ranges are refused rather than read.
bool debug_range_reads_side_effect_ports(uint32_t addr, uint32_t len);
