// The debug server's side of the runtime's hooks: the state that debug commands set and the host frame reads
// (pad overrides, input route), the unknown-dispatch, BIOS-call and read-watch records, the cycle watch and
// dirty break, the probe set, the environment switches read at start-up, the trace rings and the freeze writers.
// Main (guest) thread, except the freeze writers (watchdog thread or a fatal stop; they read without a lock).
//
// Sections: state - hooks that do nothing - recorders - pad overrides - switches at start-up - freeze writers.
#include "debug/debug_hooks.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/psx_devices.h"
#include "cpu/interp_api.h"
#include "cpu/pgxp_api.h"
#include "debug/debug_internal.h"
#include "debug/debug_traces.h"
#include "host/host_values.h"
#include "platform/plat_env.h"
#include "psx_contract.h"
#include "psx_view_slow.h"

// ---- State ---------------------------------------------------------------------------------------------------------
int32_t s_input_override = -1, s_input_frames = 0, s_input_override_p2 = -1, s_input_frames_p2 = 0;
int32_t s_axis_override = 0;
// Four axis bytes, handed out in this order; 0x80 is the centred position.
uint8_t s_axis_st[4] = {0x80, 0x80, 0x80, 0x80};
int32_t s_pad_type_override = -1;
// One entry per port, where -1 means no override.
int32_t s_pad_connected_override[2] = {-1, -1};
// Bit 0 makes port 1 count as overridden, while debug_server_get_host_pad delivers the host state
// at exactly 1.
int32_t s_host_layer = 0;
uint16_t s_host_buttons = 0xFFFF;
uint8_t s_host_axes[4] = {0x80, 0x80, 0x80, 0x80};
uint8_t s_host_lt = 0, s_host_rt = 0;
int32_t s_trigger_override = 0, s_trigger_lt = 0, s_trigger_rt = 0;
int32_t s_turbo_enabled = 0;

DebugRouteStep s_input_route[kInputRouteSteps];
int32_t s_input_route_count = 0;
// Index of the step now being delivered; route_step ends the route once it reaches
// s_input_route_count.
uint32_t s_input_route_index = 0;
// Deliveries left in the current step. 0 does not mean finished: it makes the step hold.
int32_t s_input_route_remaining = 0;
int32_t s_input_route_active = 0;
int32_t s_input_route_port = 1;
// While set, the route is active but delivers nothing; debug_server_note_savestate_loaded clears
// it and starts the route at step 0.
int32_t s_input_route_wait_load = 0;
uint64_t s_input_route_start_frame = 0;

DebugUnknownDispatch s_unknown_ring[65536];
// Total ever recorded, not the fill level. Masked with 0xFFFF it gives the next slot, so the ring
// keeps the latest 65536 entries.
uint64_t s_unknown_seq = 0;
// Open-addressed hash table with linear probing. Entries are not removed by the recorder, so an
// empty slot ends a search.
DebugUniqueAddr s_unknown_unique[1024];
int32_t s_unknown_unique_count = 0;
DebugBiosCall s_bioscall_ring[65536];
uint64_t s_bioscall_seq = 0;
DebugUniqueCall s_bioscall_unique[2048];
int32_t s_bioscall_unique_count = 0;

// Half-open range of physical offsets. With both bounds 0 it is empty and no read matches.
uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;
// The single host frame whose reads are recorded; a negative value turns recording off.
int64_t s_rec_frame = -1;
DebugAccessRecord s_rec_buf[kAccessRecordCap];
// Reads that found the buffer full are counted in s_rec_overflow, so a reader can tell that the
// list is cut short.
uint32_t s_rec_count = 0, s_rec_overflow = 0;

int32_t s_cyc_watch_armed = 0;
// The raw values are what the user gave; the physical ones are what the hook compares. An end of 0
// selects single-address mode.
uint32_t s_cyc_watch_anchor_raw = 0, s_cyc_watch_end_raw = 0, s_cyc_watch_anchor_phys = 0, s_cyc_watch_end_phys = 0;
uint8_t s_cyc_watch_in_region = 0;
uint64_t s_cyc_watch_region_start = 0;
int32_t s_cyc_watch_max_hits = 16;
// With the last cycle below, this recognises a second report of the same dispatch.
uint32_t s_cyc_watch_hits = 0, s_cyc_watch_last_phys = 0xFFFFFFFFu;
uint64_t s_cyc_watch_last_cycle = ~uint64_t(0);
DebugCycWatchHit s_cyc_watch_ring[1024];

int32_t s_dirty_break_active = 0;
uint32_t s_dirty_break_lo = 0, s_dirty_break_hi = 0, s_dirty_break_hits = 0;
uint32_t s_dirty_break_target = 0, s_dirty_break_ra = 0, s_dirty_break_a0 = 0, s_dirty_break_a1 = 0,
         s_dirty_break_a2 = 0, s_dirty_break_a3 = 0, s_dirty_break_sp = 0, s_dirty_break_frame = 0;

DebugPcProbe s_pc_probe[kPcProbeMax];
int32_t s_pc_probe_n = 0, s_pc_probe_armed = 0, s_pc_probe_sample_max = 32;

// Record sizes are those of the commands that will read the rings; nothing records into them yet.
DebugRing s_rings[kRingCount] = {
    {"wtrace", 262144, 32, nullptr},        {"wtrace_boot", 262144, 32, nullptr}, {"wtrace_all", 4194304, 24, nullptr},
    {"wtrace_trans", 1048576, 32, nullptr}, {"fn_entry", 262144, 72, nullptr},    {"fn_exit", 262144, 40, nullptr},
    {"call_focus", 1048576, 64, nullptr},   {"evcb", 4096, 64, nullptr},          {"mmio_trace", 262144, 24, nullptr},
    {"gp1_trace", 524288, 16, nullptr},     {"mmio_rtrace", 262144, 24, nullptr},
};
DebugRange s_wtrace_ranges[64];
int32_t s_wtrace_range_count = 0, s_wtrace_boot_range_count = 0, s_wtrace_trans_range_count = 0;
int32_t s_wtrace_env_ranges = 0;
char s_wtrace_env_error[96];
DebugRange s_mmio_rtrace_ranges[8];
int32_t s_mmio_rtrace_range_count = 0;
uint8_t s_fn_trace_active = 0;
// The default range lets through every address but the very last one.
uint32_t s_fn_trace_filter_lo = 0, s_fn_trace_filter_hi = 0xFFFFFFFFu;
DebugWatchpoint s_watchpoints[kWatchpoints];
int32_t s_watchpoint_count = 0;

int32_t s_fmv_quiet = 0;
// Borrowed from the caller of debug_server_set_cpu. While null, debug_server_record_frame advances
// the counter without writing a record.
CPUState* s_cpu = nullptr;

static inline uint32_t frame32() { return uint32_t(s_frame_count); }

// ---- Hooks that do nothing -------------------------------------------------------------------------------------
// Hot paths (every dispatch, every device register access): keep them empty.
extern "C" {
void debug_server_log_restore_event(int, uint32_t, int) {}
void debug_server_log_thread_event(int, CPUState*, uint32_t, uint32_t) {}
void debug_server_log_sio_write(uint32_t, uint32_t, int) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint8_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint8_t) {}
void debug_server_trace_write_check(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_call_entry_cpu(CPUState*, uint32_t) {}
void debug_server_cyc_observe(uint32_t) {}
void debug_server_wait_if_paused(void) {}

uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
int debug_server_check_watchpoints(void) { return s_fmv_quiet; }
}

// ---- Recorders -------------------------------------------------------------------------------------------------
// A slot is empty while its count is 0, so physical address 0 (a dispatch to pc 0) is counted like any other.
extern "C" void psx_unknown_dispatch_record(uint32_t target, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1) {
  // The sequence number is stored in the entry, so a reader can detect that the slot has been
  // reused.
  const uint64_t s = s_unknown_seq++;
  s_unknown_ring[s & 0xFFFF] = DebugUnknownDispatch{s, target, phys, ra, a0, a1, frame32()};
  // Drops the two alignment bits. Addresses 0x1000 apart start at the same slot, and probing then
  // separates them: 0x0000 and 0x1000 both hash to 0.
  uint32_t slot = (phys >> 2) & 1023;
  // Visits each slot at most once and wraps at the end. If the table is full of other addresses,
  // the dispatch is still in the ring but gets no tally.
  for (int probe = 0; probe < 1024; ++probe, slot = (slot + 1) & 1023) {
    DebugUniqueAddr& u = s_unknown_unique[slot];
    if (u.count && u.phys == phys) {
      u.count++;
      return;
    }
    if (!u.count) {
      u.phys = phys;
      u.count = 1;
      s_unknown_unique_count++;
      return;
    }
  }
}

// Any index is accepted and wrapped, so compare the sequence number in the copy with the index
// asked for to know whether that entry survives.
extern "C" void crash_trace_unknown_get(DebugUnknownDispatch* out, uint64_t index) {
  if (out) *out = s_unknown_ring[index & 0xFFFF];
}
extern "C" uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }
extern "C" int32_t debug_unknown_unique_count(void) { return s_unknown_unique_count; }

extern "C" void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t fn_addr, uint32_t a0, uint32_t a1,
                                    uint32_t a2, uint32_t a3, uint32_t ra) {
  const uint64_t s = s_bioscall_seq++;
  s_bioscall_ring[s & 0xFFFF] = DebugBiosCall{s,         table,
                                              index,     fn_addr,
                                              a0,        a1,
                                              a2,        a3,
                                              ra,        g_debug_current_func_addr,
                                              frame32(), uint8_t(psx_get_in_exception() ? 1 : 0)};
  // Mixes table and index so that calls from one table spread out. Table 0xA0 with index 0x3F
  // gives 40 xor 27279, masked to slot 679.
  uint32_t slot = ((table >> 2) ^ (index * 433u)) & 2047;
  for (int probe = 0; probe < 2048; ++probe, slot = (slot + 1) & 2047) {
    DebugUniqueCall& u = s_bioscall_unique[slot];
    // Both table and index must match, because different pairs can share a hash.
    if (u.count && u.table == table && u.index == index) {
      u.count++;
      return;
    }
    if (!u.count) {
      u = DebugUniqueCall{table, index, 1};
      s_bioscall_unique_count++;
      return;
    }
  }
}

extern "C" void debug_server_trace_ram_read_watch(uint32_t phys_offset, uint32_t value) {
  if (phys_offset < s_rwatch_lo || phys_offset >= s_rwatch_hi) return;
  // The sign test must come first: cast to unsigned, -1 would become the largest frame number
  // instead of meaning off.
  if (s_rec_frame < 0 || uint64_t(s_rec_frame) != s_frame_count) return;
  if (s_rec_count < kAccessRecordCap)
    s_rec_buf[s_rec_count++] = DebugAccessRecord{4, phys_offset, value, 0, 0, psx_get_cycle_count()};
  else
    s_rec_overflow++;
}

extern "C" void debug_server_log_call_entry_fn(uint32_t target) { g_psx_last_fn_entry = target; }

// Does two separate jobs for one dispatch target. The cycle watch just logs and does not affect
// the result; the return value is 1 when the dirty break fires, else 0.
extern "C" int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState* ctx) {
  if (s_cyc_watch_armed) {
    // Removes the segment bits, so 0x80010000 and 0xA0010000 both compare as 0x00010000.
    const uint32_t phys = target & 0x1FFFFFFFu;
    const uint64_t c = psx_get_cycle_count();
    // The same address at the same cycle count is one dispatch reported twice and must not count
    // as two hits. A loop returning to the address at a later cycle does count.
    if (phys != s_cyc_watch_last_phys || c != s_cyc_watch_last_cycle) {
      s_cyc_watch_last_phys = phys;
      s_cyc_watch_last_cycle = c;
      const uint32_t h = s_cyc_watch_hits;
      // With an end address the watch measures from anchor to end; without one it logs each
      // arrival at the anchor.
      if (s_cyc_watch_end_phys) {
        if (!s_cyc_watch_in_region) {
          // Tested only outside a region, so passing the anchor again before the end does not
          // restart the measurement.
          if (phys == s_cyc_watch_anchor_phys) {
            s_cyc_watch_in_region = 1;
            s_cyc_watch_region_start = c;
          }
        } else if (phys == s_cyc_watch_end_phys) {
          // Stores elapsed cycles: entering at 1000 and reaching the end at 1450 logs 450. Past
          // the ring's 1024 entries hits are still counted but not stored.
          if (h < 1024) s_cyc_watch_ring[h] = DebugCycWatchHit{h, phys, c - s_cyc_watch_region_start};
          s_cyc_watch_hits = h + 1;
          s_cyc_watch_in_region = 0;
          // Disarms on the hit that reaches the limit: with a limit of 16, the hit with h equal to
          // 15 is the last.
          if (int64_t(h) + 1 >= s_cyc_watch_max_hits) s_cyc_watch_armed = 0;
        }
      } else if (phys == s_cyc_watch_anchor_phys) {
        if (int64_t(h) < s_cyc_watch_max_hits) {
          // Here the third field is the absolute cycle count, unlike the elapsed time stored in
          // region mode.
          s_cyc_watch_ring[h] = DebugCycWatchHit{h, phys, c};
          s_cyc_watch_hits = h + 1;
          if (int64_t(h) + 1 >= s_cyc_watch_max_hits) s_cyc_watch_armed = 0;
        } else {
          s_cyc_watch_armed = 0;
        }
      }
    }
  }
  // Compares the target as passed, with no segment mask, so the bounds must use the same address
  // form as the dispatcher. The upper bound is exclusive.
  if (s_dirty_break_active && target >= s_dirty_break_lo && target < s_dirty_break_hi) {
    s_dirty_break_active = 0;  // one hit per arming
    s_dirty_break_hits++;
    s_dirty_break_target = target;
    // Register numbers follow the MIPS convention: 31 is ra, 4 to 7 are a0 to a3, 29 is sp.
    // Without a context they are recorded as 0.
    s_dirty_break_ra = ctx ? ctx->gpr[31] : 0;
    s_dirty_break_a0 = ctx ? ctx->gpr[4] : 0;
    s_dirty_break_a1 = ctx ? ctx->gpr[5] : 0;
    s_dirty_break_a2 = ctx ? ctx->gpr[6] : 0;
    s_dirty_break_a3 = ctx ? ctx->gpr[7] : 0;
    s_dirty_break_sp = ctx ? ctx->gpr[29] : 0;
    s_dirty_break_frame = frame32();
    return 1;
  }
  return 0;
}

// Writes a fixed, empty profile, so a client that asks for one gets a well-formed answer when the
// buffer is large enough.
extern "C" int ce_profile_json(char* buf, int size) {
  if (!buf || size <= 0) return 0;
  int n = std::snprintf(buf, size_t(size),
                        "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                        "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                        4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
  if (n < 0) return 0;
  // snprintf returns the length it wanted, not what it wrote; on truncation the text holds size -
  // 1 characters.
  return n < size ? n : size - 1;
}

// ---- Pad overrides ---------------------------------------------------------------------------------------------
extern "C" int debug_server_input_override_active(void) {
  // Concerns port 1 alone: port 2 overrides and a route on port 2 do not count. A port 1 route
  // counts even while it waits for a savestate.
  return s_input_override >= 0 || s_axis_override || (s_host_layer & 1) ||
         (s_input_route_active && s_input_route_port == 1);
}

// The route's step for this host frame, or -1 when the route does not deliver on `port` now.
static int32_t route_step(int port) {
  if (!s_input_route_active || s_input_route_port != port || s_input_route_wait_load) return -1;
  if (s_input_route_index >= uint32_t(s_input_route_count) || s_frame_count < s_input_route_start_frame) return -1;
  // Taken before the countdown below can move to the next step, so the last frame of a step still
  // gets its own buttons.
  const int32_t buttons = s_input_route[s_input_route_index].buttons;
  if (s_input_route_remaining == 0) return buttons;  // a 0-frame step holds
  // Each call uses up one frame, so a port must be polled once per host frame. A step of 2 frames
  // goes 2 to 1 on the first call; the second call delivers it again and loads the next step, or
  // ends the route.
  if (s_input_route_remaining-- == 1) {
    if (++s_input_route_index < uint32_t(s_input_route_count))
      s_input_route_remaining = int32_t(s_input_route[s_input_route_index].frames);
    else
      s_input_route_active = 0;
  }
  return buttons;
}

// Negative means no override. A count of 0 never expires; a count of 3 delivers the value three
// times, the third call resetting it to -1.
static int32_t timed_override(int32_t* value, int32_t* frames) {
  const int32_t v = *value;
  if (v >= 0 && *frames > 0 && (*frames)-- == 1) *value = -1;  // still delivered this time
  return v;
}

// The route wins, and while it delivers, the timed override is not counted down. Reading therefore
// changes state: an extra call shortens whichever source is active.
extern "C" int32_t debug_server_get_input_override(void) {
  int32_t r = route_step(1);
  return r >= 0 ? r : timed_override(&s_input_override, &s_input_frames);
}

extern "C" int32_t debug_server_get_input_override_port2(void) {
  int32_t r = route_step(2);
  return r >= 0 ? r : timed_override(&s_input_override_p2, &s_input_frames_p2);
}

extern "C" int debug_server_get_axis_override(uint32_t* axes) {
  if (!s_axis_override) return 0;
  // Copies the four bytes in memory order into the caller's word; each output pointer here and in
  // the next getters may be null.
  if (axes) std::memcpy(axes, s_axis_st, 4);
  return 1;
}

extern "C" int debug_server_get_host_pad(uint16_t* buttons, uint32_t* axes, uint8_t* lt, uint8_t* rt) {
  // On 0 the outputs are left untouched, so the caller's own values stay in force.
  if (s_host_layer != 1) return 0;
  if (buttons) *buttons = s_host_buttons;
  if (axes) std::memcpy(axes, s_host_axes, 4);
  if (lt) *lt = s_host_lt;
  if (rt) *rt = s_host_rt;
  return 1;
}

extern "C" int debug_server_get_trigger_override(int32_t* lt, int32_t* rt) {
  if (!s_trigger_override) return 0;
  if (lt) *lt = s_trigger_lt;
  if (rt) *rt = s_trigger_rt;
  return 1;
}

extern "C" int32_t debug_server_get_pad_type_override(void) { return s_pad_type_override; }
extern "C" int32_t debug_server_get_pad_connected_override(int port_index) {
  // An invalid port gives the same answer as no override.
  return port_index < 0 || port_index > 1 ? -1 : s_pad_connected_override[port_index];
}
extern "C" int debug_server_turbo_enabled(void) { return s_turbo_enabled != 0; }
// Reads through debug_cpu_ptr and yields 0 until debug_server_set_cpu has supplied a CPU; the sp
// getter does the same.
extern "C" uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }
extern "C" uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }

// Keeps the two CPU pointers equal, since the frame recorder uses one and the register getters the
// other. The profile is installed after both are set.
extern "C" void debug_server_set_cpu(CPUState* cpu) {
  s_cpu = cpu;
  debug_cpu_ptr = cpu;
  guest_cycle_profile_install();
}

// Returns the state in force, not the one requested: when the environment switch is off, a request
// for quiet leaves it at 0. The switch is read once, on the first call.
extern "C" int debug_server_set_fmv_quiet(int flag) {
  static int enabled = -1;
  if (enabled < 0) enabled = plat_env_on_unless_zero("PSX_DEBUG_FMV_QUIET");
  s_fmv_quiet = flag && enabled ? 1 : 0;
  return s_fmv_quiet;
}
extern "C" int debug_server_fmv_quiet(void) { return s_fmv_quiet ? 1 : 0; }

extern "C" void debug_server_note_savestate_loaded(void) {
  if (s_input_route_active && s_input_route_wait_load && s_input_route_count > 0) {
    s_input_route_wait_load = 0;
    s_input_route_index = 0;
    s_input_route_remaining = int32_t(s_input_route[0].frames);
    // Frame 0 is already past, so the route delivers from the next poll instead of waiting for an
    // earlier start frame.
    s_input_route_start_frame = 0;
  }
  // The flag is cleared as it is used, so later loads leave the fingerprints running until it is
  // set again.
  if (s_fp_reset_on_load) {
    s_fp_reset_on_load = 0;
    debug_fingerprint_reset();
  }
}

// ---- Probe presets ---------------------------------------------------------------------------------------------
static void probe_add(uint32_t value) {
  // Probes are kept as physical addresses. Address 0 is refused, which also drops list entries
  // that do not parse as numbers.
  const uint32_t phys = value & 0x1FFFFFFFu;
  if (!phys) return;
  // Duplicates are ignored after masking, and once the set is full further addresses are dropped
  // silently.
  for (int i = 0; i < s_pc_probe_n; ++i)
    if (s_pc_probe[i].pc == phys) return;
  if (s_pc_probe_n >= kPcProbeMax) return;
  s_pc_probe[s_pc_probe_n++] = DebugPcProbe{phys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

// The array length is deduced, so a preset can grow without a separate count, up to the
// kPcProbeMax limit in probe_add.
template <size_t N>
static void probe_preset(const uint32_t (&pcs)[N]) {
  for (uint32_t pc : pcs) probe_add(pc);
}

// Like the other presets, adds to the current set without clearing or arming it; read_probes does
// both.
extern "C" void pc_probe_arm_qvx_intro_defaults(void) {
  static const uint32_t pcs[] = {0x44580, 0x44C80, 0x44CB0, 0x44CDC, 0x44D10, 0x44D18, 0x44DA4, 0x44E58, 0x44EC8};
  probe_preset(pcs);
}
extern "C" void pc_probe_arm_qvx_intro_ot_defaults(void) {
  static const uint32_t pcs[] = {0x44580, 0x440A0, 0x44120, 0x44154, 0x441A8, 0x441C0, 0x44268, 0x44DA4};
  probe_preset(pcs);
}
extern "C" void pc_probe_arm_qvx_intro_wood_defaults(void) {
  static const uint32_t pcs[] = {0x6A52C, 0x6A564, 0x6A57C, 0x6A590, 0x6A5B4, 0x6A610, 0x6A69C, 0x6A6B8};
  probe_preset(pcs);
}
extern "C" void pc_probe_arm_qvx_intro_depth_defaults(void) {
  static const uint32_t pcs[] = {0x6A608, 0x23094, 0x53E10, 0x440A0, 0x44580, 0x441A8, 0x52F98, 0x444EC, 0x44DA4};
  probe_preset(pcs);
}
extern "C" void pc_probe_arm_qvx_intro_wood_dl_defaults(void) {
  static const uint32_t pcs[] = {0x6AAF0, 0x6AB58, 0x6ACE0, 0x6A52C, 0x6A608, 0x6AE90, 0x6AD20, 0x44580};
  probe_preset(pcs);
}

extern "C" void pc_probe_parse_list(const char* text) {
  if (!text) return;
  char buf[512];
  // Works on a copy because strtok_r writes into its input. Text beyond 511 characters is cut off.
  std::snprintf(buf, sizeof buf, "%s", text);
  char* save = nullptr;
  // Base 0 accepts hex, octal and decimal. The list 0x80044580, 0x44580 yields a single probe, as
  // both mask to the same address.
  for (char* tok = strtok_r(buf, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save))
    probe_add(uint32_t(std::strtoul(tok, nullptr, 0)));
}

// ---- Switches read at start-up ---------------------------------------------------------------------------------
static const char* env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset.
  return v && *v ? v : nullptr;
}

static void read_initial_pad_type() {
  const char* v = env_nonempty("PSX_DEBUG_INITIAL_PAD_TYPE");
  if (!v) return;
  char* end = nullptr;
  // The digit test rejects signs and leading blanks, which strtol would accept. In that case end
  // stays null and the check below refuses the value; text after the number, as in 1x, is refused
  // too.
  long t = (*v >= '0' && *v <= '9') ? std::strtol(v, &end, 0) : -1;
  if (!end || *end || t < 0 || t > 2) {
    std::fprintf(stderr, "tovrik: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", v);
    return;
  }
  s_input_override = 0xFFFF;  // nothing pressed, until a command clears it
  // No time limit, so the neutral pad is not dropped after some frames.
  s_input_frames = 0;
  s_axis_override = 1;
  std::memset(s_axis_st, 0x80, sizeof s_axis_st);
  s_pad_type_override = int32_t(t);
  std::printf("tovrik: debug cold-boot pad type=%ld\n", t);
  std::fflush(stdout);
}

static void read_probes() {
  const char* qvx = env_nonempty("PSX_QVX_INTRO_PROBE");
  // A value beginning with 0 switches the preset off.
  if (qvx && qvx[0] == '0') qvx = nullptr;
  const char* list = env_nonempty("PSX_PC_PROBE");
  if (!qvx && !list) return;
  // Either variable replaces the whole set. Disarming here matters when no address survives
  // parsing: the set then stays empty and off.
  std::memset(s_pc_probe, 0, sizeof s_pc_probe);
  s_pc_probe_n = 0;
  s_pc_probe_armed = 0;
  if (qvx) {
    switch (std::strtol(qvx, nullptr, 0)) {
      case 2:
        pc_probe_arm_qvx_intro_ot_defaults();
        break;
      case 3:
        pc_probe_arm_qvx_intro_wood_defaults();
        break;
      case 4:
        pc_probe_arm_qvx_intro_depth_defaults();
        break;
      case 5:
        pc_probe_arm_qvx_intro_wood_dl_defaults();
        break;
      // Any other number, 1 included, and text that is not a number select this preset.
      default:
        pc_probe_arm_qvx_intro_defaults();
        break;
    }
  }
  // Added after the preset, so both variables can be combined and shared addresses appear once.
  if (list) pc_probe_parse_list(list);
  if (s_pc_probe_n > 0) {
    s_pc_probe_armed = 1;
    std::printf("tovrik: pc_probe armed (%d pcs)\n", s_pc_probe_n);
    std::fflush(stdout);
  }
}

// Disarmed while its state is rewritten, so the hook never sees a half-set watch.
void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, int32_t max_hits) {
  s_cyc_watch_armed = 0;
  s_cyc_watch_anchor_raw = anchor;
  s_cyc_watch_end_raw = end;
  s_cyc_watch_anchor_phys = anchor & 0x1FFFFFFFu;
  // An end that masks to 0 selects single-address mode in the hook.
  s_cyc_watch_end_phys = end & 0x1FFFFFFFu;
  s_cyc_watch_in_region = 0;
  s_cyc_watch_region_start = 0;
  s_cyc_watch_max_hits = max_hits;
  s_cyc_watch_hits = 0;
  // No masked address can equal this value, so the first dispatch after arming is not mistaken for
  // a repeat.
  s_cyc_watch_last_phys = 0xFFFFFFFFu;
  s_cyc_watch_last_cycle = ~uint64_t(0);
  std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
  s_cyc_watch_armed = 1;
}

static void read_cycle_watch() {
  const char* v = env_nonempty("PSX_CYC_WATCH");
  if (!v) return;
  char* end = nullptr;
  const uint32_t anchor = uint32_t(std::strtoul(v, &end, 0));
  // Parsing stops at the dash: 0x80044580-0x80044DA4 gives anchor and end, while a lone address
  // leaves the end at 0.
  const uint32_t stop = (end && *end == '-') ? uint32_t(std::strtoul(end + 1, nullptr, 0)) : 0;
  int32_t n = 16;
  if (const char* nv = env_nonempty("PSX_CYC_WATCH_N")) {
    long long x = std::strtoll(nv, nullptr, 0);
    // Clamped to 1 through 1024. The upper limit is the size of s_cyc_watch_ring, which
    // single-address mode indexes without a further check.
    n = x < 2 ? 1 : x > 1024 ? 1024 : int32_t(x);
  }
  debug_cyc_watch_arm(anchor, stop, n);
  std::printf("tovrik: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, stop, unsigned(n));
  std::fflush(stdout);
}

void debug_hooks_read_env(void) {
  read_initial_pad_type();
  if (const char* v = env_nonempty("PSX_RECORD_FRAME")) {
    s_rec_frame = std::strtoll(v, nullptr, 0);
    s_rec_count = 0;
    s_rec_overflow = 0;
  }
  if (const char* v = env_nonempty("PSX_READ_WATCH")) {
    char buf[64];
    // A copy, because the comma is overwritten to split the two bounds.
    std::snprintf(buf, sizeof buf, "%s", v);
    if (char* comma = std::strchr(buf, ',')) {
      *comma = 0;
      s_rwatch_lo = uint32_t(std::strtoul(buf, nullptr, 0));
      s_rwatch_hi = uint32_t(std::strtoul(comma + 1, nullptr, 0));
      // An empty or reversed range turns nothing on, so ordinary reads do not pay for a watch that
      // cannot match. The bounds are compared as physical offsets and are not masked here.
      if (s_rwatch_lo < s_rwatch_hi) {
        g_ram_read_watch_active = 1;
        psx_view_slow_mark(PSX_VIEW_SLOW_READ_WATCH, 1);
      }
    }
  }
  read_probes();
  read_cycle_watch();
}

// Accepts two numbers separated by a comma, dash, colon or semicolon, with blanks around the
// separator, such as 0x1000-0x2000. Any malformed text returns before the first assignment,
// leaving the filter and the trace switch as they were.
extern "C" void fn_trace_filter_from_env(void) {
  const char* v = std::getenv("PSX_FN_FILTER");
  if (!v) return;
  char* end = nullptr;
  const unsigned long lo = std::strtoul(v, &end, 0);
  // No digits were consumed, so there is no lower bound.
  if (end == v) return;
  const char* p = end;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != ',' && *p != '-' && *p != ':' && *p != ';') return;
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  const unsigned long hi = std::strtoul(p, &end, 0);
  // The bounds must be strictly increasing; equal bounds would select nothing.
  if (end == p || !(lo < hi)) return;
  s_fn_trace_filter_lo = uint32_t(lo);
  s_fn_trace_filter_hi = uint32_t(hi);
  s_fn_trace_active = 1;
}

static void skip_blank(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
}

// Hexadecimal with an optional 0x prefix; at least one digit and at most 32 bits.
static bool parse_hex32(const char*& p, uint32_t* out) {
  // A bare 0x consumes the prefix, finds no digit and fails at the final test.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  uint64_t v = 0;
  int digits = 0;
  for (;; ++p, ++digits) {
    const char c = *p;
    const int d = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
    if (d < 0) break;
    // Accumulates from the left: 1F8 goes 1, 31, 504.
    v = v * 16 + uint64_t(d);
    // Checked after each digit, so the value never exceeds 36 bits and the 64-bit accumulator
    // cannot wrap, however long the text. Leading zeros are harmless.
    if (v > 0xFFFFFFFFull) return false;
  }
  *out = uint32_t(v);
  return digits > 0;
}

// Parses up to eight comma-separated ranges, all or nothing: one bad range discards those before
// it, because the counts change after the whole text has been accepted.
extern "C" void wtrace_apply_env_ranges(const char* text) {
  s_wtrace_env_ranges = 0;
  // The message doubles as the failure flag tested after the loop, so it has to start empty.
  s_wtrace_env_error[0] = 0;
  if (!text || !*text) return;
  constexpr int kMax = 8;
  int count = 0;
  const char* p = text;
  for (;;) {
    skip_blank(p);
    // Tested before parsing, so eight ranges followed by a comma are refused even when nothing
    // comes after it.
    if (count == kMax) {
      std::snprintf(s_wtrace_env_error, sizeof s_wtrace_env_error, "more than %d ranges", kMax);
      break;
    }
    // Numbered from 1 for the error messages.
    const int number = count + 1;
    uint32_t lo = 0, hi = 0;
    bool ok = parse_hex32(p, &lo);
    if (ok) {
      skip_blank(p);
      ok = *p == '-';
    }
    if (ok) {
      ++p;
      skip_blank(p);
      ok = parse_hex32(p, &hi);
    }
    if (!ok) {
      std::snprintf(s_wtrace_env_error, sizeof s_wtrace_env_error, "range %d: expected hex lo-hi", number);
      break;
    }
    // Compared without segment bits, so 0x80001000-0x2000 is valid: 0x1000 is below 0x2000.
    if ((lo & 0x1FFFFFFFu) >= (hi & 0x1FFFFFFFu)) {
      std::snprintf(s_wtrace_env_error, sizeof s_wtrace_env_error, "range %d: hi must exceed lo (physical)", number);
      break;
    }
    ++count;
    skip_blank(p);
    if (!*p) break;
    if (*p != ',') {
      std::snprintf(s_wtrace_env_error, sizeof s_wtrace_env_error, "range %d: expected hex lo-hi", count + 1);
      break;
    }
    // After a comma another range is required; a trailing comma therefore ends in an error.
    ++p;
  }
  if (s_wtrace_env_error[0]) {
    std::printf("tovrik: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", s_wtrace_env_error);
    std::fflush(stdout);
    return;
  }
  // Adds to the counts that debug_hooks_after_start has just set to 1, so two accepted ranges make
  // each of them 3.
  s_wtrace_boot_range_count += count;
  s_wtrace_trans_range_count += count;
  s_wtrace_env_ranges = count;
}

// The number of pairs is repeated as a literal in debug_hooks_after_start; change both together
// and stay within the 64 entries of s_wtrace_ranges.
static const DebugRange kDefaultWriteRanges[22] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04}, {0xE044, 0xE054},   {0x66940, 0x66954}, {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},     {0x7528, 0x7530},   {0x755A, 0x755C},   {0x7520, 0x7524},   {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},     {0x74B8, 0x74C0},   {0x72F0, 0x72F4},   {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0},
    {0x97420, 0x97430},   {0xB4E2C, 0xB4E40}, {0xB4E50, 0xB4E68}, {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};
// CD-ROM registers, and interrupt status with mask.
static const DebugRange kDefaultReadRanges[2] = {{0x1F801800, 0x1F801804}, {0x1F801070, 0x1F801078}};

void debug_hooks_after_start(void) {
  debug_frames_after_start();
  // Rings already allocated are kept on a later start. A failed allocation leaves the base null,
  // so a user of the ring has to test it.
  for (DebugRing& r : s_rings)
    if (!r.base) r.base = std::calloc(r.entries, r.record_bytes);  // one block each; untouched pages stay unmapped
  s_wtrace_boot_range_count = 0;
  s_wtrace_trans_range_count = 0;
  fntrace_arm_from_env("PSX_FNTRACE_ARM");
  // The defaults go in before the environment is read, so a missing or malformed filter leaves the
  // trace off and the range wide open.
  s_fn_trace_active = 0;
  s_fn_trace_filter_lo = 0;
  s_fn_trace_filter_hi = 0xFFFFFFFFu;
  fn_trace_filter_from_env();
  // Hands over addresses, not values, so both variables must outlive the user. The frame counter
  // is read through its first four bytes, the low ones on a little-endian host.
  pgxp_set_trace_sources(&g_debug_last_store_pc, reinterpret_cast<const uint32_t*>(&s_frame_count));
  std::memcpy(s_wtrace_ranges, kDefaultWriteRanges, sizeof kDefaultWriteRanges);
  s_wtrace_range_count = 22;
  s_wtrace_boot_range_count = 1;
  s_wtrace_trans_range_count = 1;
  // Has to follow the two base counts above, since it adds to them.
  wtrace_apply_env_ranges(std::getenv("PSX_WTRACE_BOOT_RANGES"));
  std::memcpy(s_mmio_rtrace_ranges, kDefaultReadRanges, sizeof kDefaultReadRanges);
  s_mmio_rtrace_range_count = 2;
  std::memset(s_watchpoints, 0, sizeof s_watchpoints);
  s_watchpoint_count = 0;
  // These windows belong to the frame recorder; clearing them stops it from copying memory until a
  // command sets them again.
  std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
  std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
}

// ---- Freeze writers ----------------------------------------------------------------------------------------------
extern "C" void debug_server_freeze_dump_frame_history_json(FILE* f, int limit) {
  if (!f) return;
  const DebugFrameRecord* h = s_frame_history;
  // Read once, so the loop has a fixed end even if the guest thread records more frames during the
  // dump.
  const uint64_t count = s_history_count;
  if (!h || limit <= 0 || count == 0) {
    // An empty array keeps the surrounding JSON well formed.
    std::fputs("[]", f);
    return;
  }
  uint64_t from = 0;
  if (count > uint64_t(limit)) from = count - uint64_t(limit);
  // The start is the later of two limits: the requested number and what the ring still holds. With
  // 1000 frames, a limit of 60 and a ring at least that large, output runs from 940 to 999.
  if (count > kFrameHistory && count - kFrameHistory > from) from = count - kFrameHistory;
  std::fputc('[', f);
  bool first = true;
  // Frames counted during quiet playback left no record, so the array may have gaps and hold fewer
  // entries than the limit.
  for (uint64_t i = from; i < count; ++i) {
    const DebugFrameRecord& r = h[i % kFrameHistory];
    if (r.frame != uint32_t(i)) continue;  // being rewritten, or never written
    std::fprintf(f,
                 "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                 "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                 "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                 "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                 first ? "" : ",", r.frame, r.verify, r.sr, r.cause, r.epc, r.i_stat, r.i_mask, r.pad, r.sio_stat,
                 r.sio_ctrl, r.dispatch_count, (unsigned long long)r.total_dispatches, r.disp_x, r.disp_y, r.disp_w,
                 r.disp_h, r.disp_disabled, r.last_func);
    // Set after a record is printed, not per iteration, so skipped frames at the start do not
    // produce a leading comma.
    first = false;
  }
  std::fputc(']', f);
}

extern "C" void debug_server_freeze_dump_dirty_block_json(FILE* f, int limit) {
  if (!f) return;
  std::fputc('[', f);
  const uint64_t total = g_dirty_ram_block_log_seq;
  const DirtyRamBlockLogRecord& e = g_dirty_ram_block_log[0];
  // Prints at most one record: slot 0, and just when its sequence number is the latest one logged.
  // Testing total first avoids 0 - 1 wrapping to a huge number that is then compared.
  if (total && limit >= 1 && e.seq == total - 1)
    std::fprintf(f,
                 "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                 "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\","
                 "\"frame\":%u}",
                 (unsigned long long)e.seq, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.sp, e.frame);
  std::fputc(']', f);
}

// Their rings record nothing in this system.
extern "C" {
// Each of these still writes a complete empty array, so the field it fills in the dump remains
// valid JSON.
void debug_server_freeze_dump_wtrace_all_json(FILE* f, int) {
  if (f) std::fputs("[]", f);
}
void debug_server_freeze_dump_wtrace_json(FILE* f, int) {
  if (f) std::fputs("[]", f);
}
void debug_server_freeze_dump_sio_pc_json(FILE* f, int) {
  if (f) std::fputs("[]", f);
}
void debug_server_freeze_dump_thread_trace_json(FILE* f, int) {
  if (f) std::fputs("[]", f);
}
void debug_server_freeze_dump_restore_trace_json(FILE* f, int) {
  if (f) std::fputs("[]", f);
}
void debug_server_freeze_dump_fn_entry_json(FILE* f, int) {
  if (f) std::fputs("[]", f);
}
}
