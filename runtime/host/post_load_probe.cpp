// The post-load probe: after a savestate load with PSX_POST_LOAD_PROBE=1, one line per host frame for 300 vblanks
// on standard error, so that a hang or a slow recovery after a load can be traced. Armed by the front end's
// restored-state hook (pause_loops.cpp), stepped at the end of every host frame body (host_frame.cpp). It only
// reads: guest memory through psx_peek_word, which touches no device, hook or recorder. Main (guest) thread.
#include "host/post_load_probe.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "core/idle_skip.h"
#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "cpu/interp_api.h"
#include "gpu/gpu.h"
#include "gpu/ws_engine.h"
#include "include/cpu_state.h"
#include "include/psx_contract.h"
#include "include/psx_helpers.h"
#include "overlay/overlay_api.h"
#include "platform/plat_time.h"
#include "present/present_paths.h"

namespace {

// Traces the guest's recovery after a load by comparing snapshots of running counters. Arming
// takes the first snapshot and sets a countdown; each frame-end call then runs one step, which
// takes a new snapshot, reports the differences and keeps the new one as the base for the next
// step. A vblank in which no GP0 word was counted belongs to a stall, and the PCs seen during it
// are gathered until drawing resumes or the countdown ends. All state sits in one static Probe, so
// arming again in the middle of a run restarts it.
constexpr int kProbeVblanks = 300;
constexpr int kHistogramSize = 8;

// Distinct non-zero PCs in insertion order with counts that stop at 0xFFFFFFFF; a ninth PC is dropped.
struct PcHistogram {
  // Only the first `used` entries hold data, which is why `clear` resets the count alone and `add`
  // writes both arrays before raising it.
  uint32_t pc[kHistogramSize], n[kHistogramSize];
  int used;
  void clear() { used = 0; }
  void add(uint32_t at) {
    // Zero stands for "no PC known", so callers can pass whatever they read without testing it.
    if (!at) return;
    for (int k = 0; k < used; ++k)
      if (pc[k] == at) {
        if (n[k] != 0xFFFFFFFFu) ++n[k];
        return;
      }
    if (used == kHistogramSize) return;
    pc[used] = at;
    n[used] = 1;
    ++used;
  }
  void dump(const char* what, const char* label) const {
    if (!used) return;
    std::fprintf(stderr, "post_load_probe %s (%s):", what, label);
    for (int k = 0; k < used; ++k) std::fprintf(stderr, " 0x%08X\xC3\x97%u", pc[k], n[k]);
    std::fprintf(stderr, "\n");
  }
};

// Counters the probe reports as differences since its previous line.
struct Baseline {
  uint64_t gp0, vb_raised, vb_delivered, vb_acked, dirty_blocks, dirty_insns, dirty_pumps, stores;
  // Both arrays keep the argument order of the calls that fill them, and the labels of the printed
  // line follow it: chk is e, fsr, fn, mid, eval, irq and ci is unit, supp, none, sr, deliv,
  // enter.
  uint64_t chk[6], ci[6];
  uint64_t idle_n, idle_cyc, hz_n, hz_cyc, cycles, ticks, svc;
};

// While a run is active, `left` and `i` add up to 300: each step moves one down and the other up.
// The value -1 in `enabled` means that the environment has not been read yet. The four totals
// cover the whole run and are printed in the DONE line, while the stall fields describe the
// current stall only.
struct Probe {
  int enabled = -1;  // PSX_POST_LOAD_PROBE, read once
  int left = 0, i = 0;
  uint64_t swap_tot = 0, skip_tot = 0, dirty_tot = 0, gp0_tot = 0;
  int stall_run = 0;
  bool in_stall = false;
  PcHistogram stall_pcs{}, live_pcs{};
  Baseline base{};
} s_probe;

// Arming and stepping both go through here, so the two sides of each difference come from the same
// sources. A new counter needs its field, its line here and its argument in the print call.
Baseline take_baseline() {
  Baseline b{};
  b.gp0 = gpu_get_gp0_count();
  b.vb_raised = g_vblank_raise_count;
  b.vb_delivered = g_vblank_deliver_count;
  b.vb_acked = g_vblank_ack_count;
  b.dirty_blocks = g_dirty_ram_blocks_run;
  b.dirty_insns = g_dirty_ram_insns_run;
  b.dirty_pumps = g_dirty_pump_count;
  b.stores = g_guest_store_count;
  psx_interrupt_check_path_diag(&b.chk[0], &b.chk[1], &b.chk[2], &b.chk[3], &b.chk[4], &b.chk[5]);
  overlay_loader_get_ci_skip_diag(&b.ci[0], &b.ci[1], &b.ci[2], &b.ci[3], &b.ci[4], &b.ci[5]);
  b.idle_n = g_idle_skip_count;
  b.idle_cyc = g_idle_skip_cycles;
  psx_vsync_query_hle_horizon_totals(&b.hz_n, &b.hz_cyc);
  b.cycles = psx_cycle_count;
  b.ticks = plat_perf_counter();
  b.svc = g_plp_svc_calls;
  return b;
}

// Unsigned subtraction stays right when a counter wraps: from 0xFFFFFFFFFFFFFFFE to 3 gives 5. The
// cast matches the %llu of the format on platforms where uint64_t is a different type.
unsigned long long d(uint64_t now, uint64_t then) { return (unsigned long long)(now - then); }

// A guest word for printing: RAM, scratchpad or ROM only, else 0. A gp that points near I/O must not pop GPUREAD or
// the CD-ROM FIFO, nor reach the lockstep recorder, for a line of diagnostics.
int32_t peek_word(uint32_t addr) {
  uint32_t v = 0;
  return psx_peek_word(addr, &v) ? int32_t(v) : 0;
}

void probe_step(bool turbo, bool reached) {
  Probe& p = s_probe;
  p.i += 1;
  p.left -= 1;
  uint64_t skips = 0, swaps = 0, dirty_marks = 0;
  int32_t forced = 0;
  // These values are added to the totals as they come, unlike the counters in Baseline, which need
  // a subtraction first.
  gl_renderer_present_probe_take(&skips, &swaps, &dirty_marks, &forced);
  p.skip_tot += skips;
  p.swap_tot += swaps;
  p.dirty_tot += dirty_marks;
  const Baseline now = take_baseline();
  const Baseline& b = p.base;
  const uint64_t gp0 = now.gp0 - b.gp0;
  p.gp0_tot += gp0;

  CPUState* ctx = debug_cpu_ptr;
  uint32_t gp = 0, tcb = 0, sr = 0, cause = 0, live = 0, ra = 0;
  int32_t gp9f8 = 0, gpa48 = 0;
  // Without a CPU state the line is still printed, with zeros for the registers and guest words.
  if (ctx) {
    gp = ctx->gpr[28];
    gp9f8 = peek_word(gp + 0x9F8);
    gpa48 = peek_word(gp + 0xA48);
    // The current TCB through the process block named at 0x108, read the same side-effect-free way.
    const uint32_t pcb = uint32_t(peek_word(0x108));
    // A zero process block pointer gives 0 here instead of the word at guest address 0.
    tcb = pcb ? uint32_t(peek_word(pcb)) : 0;
    sr = ctx->cop0[12];
    cause = ctx->cop0[13];
    live = ctx->pc;
    ra = ctx->gpr[31];
  }
  GpuDisplayInfo di{};
  gpu_get_display_info(&di);
  const int rect_dirty =
      di.width && di.height ? gl_renderer_present_rect_dirty(di.display_x, di.display_y, di.width, di.height) : 0;
  CdromDebugSnapshot cd{};
  cdrom_debug_snapshot(&cd);
  const uint32_t irq_pc = psx_last_irq_check_pc();
  const uint32_t resume = psx_irq_resume_context_snapshot_pc();
  const uint32_t func = g_debug_current_func_addr;
  uint64_t checks = 0, cool = 0, entries = 0, reentry = 0;
  uint32_t dispatches = 0;
  int exc = 0;
  psx_get_freeze_diag(&checks, &dispatches, &exc, &cool, &entries, &reentry);
  const int unit = overlay_loader_call_unit_depth();
  const int disp = g_psx_dispatch_depth;

  if (gp0 == 0) {
    p.stall_run += 1;
    p.in_stall = true;
    // The interrupt check's PC is preferred and the resume PC stands in when it is zero. With the
    // function address below, a stalled vblank adds up to two entries here; live PCs have their
    // own histogram so that they do not use up these eight places.
    p.stall_pcs.add(irq_pc ? irq_pc : resume);
    p.stall_pcs.add(func);
    p.live_pcs.add(live);
  } else if (p.in_stall) {
    std::fprintf(stderr,
                 "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                 "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                 p.i, p.stall_run, irq_pc, resume, func, live, ra, unit, disp);
    p.stall_pcs.dump("stall_pcs", "end");
    p.live_pcs.dump("live_pcs", "end");
    p.stall_run = 0;
    p.in_stall = false;
    p.stall_pcs.clear();
    p.live_pcs.clear();
  }

  const bool last = p.left == 0;
  // The first 32 vblanks, every stalled one, every fifteenth and the last get a line. In a run
  // that draws steadily, #33 to #44 are silent and #45 prints.
  const bool print = !(gp0 && p.i > 32) || p.i % 15 == 0 || last;
  if (print) {
    // Host time between the two snapshots: 16,700,000 ticks at 1,000,000,000 per second print as
    // 16.70.
    const double host_ms = double(now.ticks - b.ticks) * 1000.0 / double(plat_perf_frequency());
    std::fprintf(
        stderr,
        "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
        "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
        "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d "
        "wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d "
        "gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X cyc=%llu "
        "host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu none=%llu "
        "sr=%llu deliv=%llu enter=%llu) adv(svc=%llu; n, sum, max not counted) idle_skip(n=%llu cyc=%llu) "
        "hz(n=%llu cyc=%llu)\n",
        p.i, live, ra, irq_pc, resume, func, g_debug_last_store_pc, g_idle_skip_last_pc, unit, disp, turbo ? 1 : 0,
        reached ? 1 : 0, (unsigned long long)swaps, (unsigned long long)skips, (unsigned long long)dirty_marks,
        int(forced), rect_dirty, unsigned(di.width), unsigned(di.height), unsigned(di.display_x),
        unsigned(di.display_y), di.disabled, di.depth24, (unsigned long long)gp0, int(cd.pending_active),
        unsigned(cd.pending_command), int(cd.pending_cycles_left), cd.reading, cd.read_delay,
        cdrom_xa_stream_active(), cdrom_savestate_cd_wait_active(), int(cdrom_savestate_boost_vblanks_remaining()),
        exc, int(cool), i_stat, i_mask, d(now.vb_raised, b.vb_raised), d(now.vb_delivered, b.vb_delivered),
        d(now.vb_acked, b.vb_acked), tcb, gp9f8, gpa48, d(now.dirty_blocks, b.dirty_blocks),
        d(now.dirty_insns, b.dirty_insns), d(now.dirty_pumps, b.dirty_pumps), d(now.stores, b.stores), sr, int(sr & 1),
        (sr & 0x400) ? 1 : 0, cause, d(now.cycles, b.cycles), host_ms, d(now.chk[0], b.chk[0]),
        d(now.chk[1], b.chk[1]), d(now.chk[2], b.chk[2]), d(now.chk[3], b.chk[3]), d(now.chk[4], b.chk[4]),
        d(now.chk[5], b.chk[5]), d(now.ci[0], b.ci[0]), d(now.ci[1], b.ci[1]), d(now.ci[2], b.ci[2]),
        d(now.ci[3], b.ci[3]), d(now.ci[4], b.ci[4]), d(now.ci[5], b.ci[5]),
        // The core counts only the service calls of its cycle diagnostics: the advance calls, their sum and the
        // largest chunk are named as not counted.
        d(now.svc, b.svc), d(now.idle_n, b.idle_n), d(now.idle_cyc, b.idle_cyc),
        d(now.hz_n, b.hz_n), d(now.hz_cyc, b.hz_cyc));
  }
  // The base moves on in silent vblanks too, so the line for #45 covers that one vblank and not
  // the time since #32.
  p.base = now;

  if (last) {
    // A stall that is still open never reached the STALL_END branch, so its PCs are printed here
    // or lost.
    if (p.in_stall) {
      p.stall_pcs.dump("stall_pcs", "done-still-stalled");
      p.live_pcs.dump("live_pcs", "done-still-stalled");
    }
    g_plp_cycle_diag = 0;
    std::fprintf(stderr,
                 "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n", p.i,
                 (unsigned long long)p.swap_tot, (unsigned long long)p.skip_tot, (unsigned long long)p.dirty_tot,
                 (unsigned long long)p.gp0_tot);
  }
  std::fflush(stderr);
}

}  // namespace

void post_load_probe_arm(void) {
  Probe& p = s_probe;
  if (p.enabled < 0) {
    const char* env = std::getenv("PSX_POST_LOAD_PROBE");
    // Only the first character counts: "1" and "10" switch the probe on, "0", "yes" and an unset
    // variable leave it off.
    p.enabled = env && env[0] == '1' ? 1 : 0;
  }
  if (!p.enabled) {
    p.left = 0;
    g_plp_cycle_diag = 0;
    return;
  }
  p.base = take_baseline();
  g_plp_cycle_diag = 1;
  // The service counter restarts after the snapshot was taken, so the base must be zeroed with it.
  // With an old base of 500 and a new count of 20, the first difference would wrap to a number
  // near 2^64.
  g_plp_svc_calls = 0;
  p.base.svc = 0;
  p.left = kProbeVblanks;
  p.i = 0;
  p.swap_tot = p.skip_tot = p.dirty_tot = p.gp0_tot = 0;
  p.stall_run = 0;
  p.in_stall = false;
  p.stall_pcs.clear();
  p.live_pcs.clear();
  // Drops what the renderer counted before the load, which would otherwise go into the first
  // vblank's figures.
  gl_renderer_present_probe_reset();
  std::fprintf(stderr,
               "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
  std::fflush(stderr);
}

extern "C" void post_load_probe_frame_end(bool turbo, bool reached) {
  // The last step leaves `left` at 0, so later frames stop at this test until the probe is armed
  // again.
  if (s_probe.left > 0) probe_step(turbo, reached);
}

int post_load_probe_left(void) { return s_probe.left; }

void post_load_probe_reset_for_test(void) { s_probe = Probe{}; }
