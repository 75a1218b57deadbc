// The rollback self-check's state machine: settings, windows (snapshot, record, warm-up and three counted replays),
// the row comparisons and the report (the button mash is selfcheck_mash.cpp). The host front end drives it once
// per vblank and at present time, the core at its interrupt safe point; the pad pipeline stages samples into it.
// Guest thread only.
//
// A load leaves through psx_scheduler_resume_at, which never returns: between the safe point or the present-time
// flush and that call no object with a destructor lives on the stack here, and all state is static.
#include "state/selfcheck.h"
#include "state/selfcheck_internal.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/spu.h"
#include "core/code_tracking.h"
#include "core/idle_skip.h"
#include "core/machine_frontend_calls.h"
#include "core/machine_hook_calls.h"
#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "cpu/interp_api.h"
#include "cpu_state.h"
#include "gpu/gpu.h"
#include "overlay/overlay_controls.h"
#include "overlay/overlay_loader.h"
#include "psx_contract.h"
#include "psx_helpers.h"
#include "state/boot_state.h"
#include "state/netplay.h"
#include "psx_relaxed.h"
#include "psx_safe_point_slow.h"

// Tests whether restoring a snapshot and replaying the same pad input reproduces the same machine
// state. psx_selfcheck_finish_frame advances the window at frame boundaries and records or
// compares one row per frame, while psx_selfcheck_poll takes the snapshot and
// psx_selfcheck_flush_load restores it to begin a replay. Replay 1 is compared with the recording,
// replay 2 with replay 1 and replay 3 with replay 2; the last comparison alone decides pass or
// fail. The phase in g_selfcheck tells these entry points whose turn it is, and psx_selfcheck_init
// must set it before they do anything.
SelfcheckShared g_selfcheck;

namespace {

// Sizes the per-frame row arrays below. psx_selfcheck_init clamps s_span to it, and the replay
// code indexes those arrays with no check of its own.
constexpr uint32_t kMaxSpan = 120;
// Counted in calls to psx_selfcheck_finish_frame, so no window opens before the 900th boundary,
// and later still if the title has not started.
constexpr uint32_t kFirstWindow = 900;
// How many boundaries a pending snapshot or load may wait. Armed at boundary 900, the deadline is
// 910 and the window is given up at 911.
constexpr uint32_t kDeadlineFrames = 10;

// Settings.
uint32_t s_interval = 600, s_span = 32, s_prime = 1, s_mash_seed = 12648430u;
int s_fault = 0;

// Frame bookkeeping.
uint32_t s_next_window = kFirstWindow, s_arm_deadline = 0, s_window_no = 0, s_snap_boundary = 0;
// Cycles since vblank at the snapshot, kept beside the blob and put back after each load so that
// every replay starts at the same point within its frame.
uint32_t s_snap_csv = 0;
uint64_t s_snap_host_frame = 0;

// Snapshot.
uint8_t* s_blob = nullptr;
size_t s_blob_len = 0;
// The live context given to psx_selfcheck_init. Loads write into it and rows are captured from it,
// so it has to outlive the self-check.
CPUState* s_cpu = nullptr;
uint32_t s_bios_checksum = 0, s_entry_pc = 0;
CPUState s_scratch;  // the PC-less or PC-chosen copies of the context (kept off the stack)

// The latest sample for each slot in the current frame. It is cleared at the boundaries, so a slot
// without a sample keeps present at 0 and is skipped on replay.
PsxNetPad s_staged[8];
// Rows of the recorded run, indexed by frames since the snapshot. Their pads drive every replay;
// their digests are compared with replay 1 only.
SelfcheckRow s_rec[kMaxSpan];
// The reference for the next counted replay, with registers, cycles and PC in the arrays below.
// Replay 1 fills it and replay 2 overwrites it after comparing, so replay 3 is measured against
// replay 2.
SelfcheckRow s_r1[kMaxSpan];
uint32_t s_r1_gpr[kMaxSpan][32];
uint64_t s_r1_cyc[kMaxSpan];
uint32_t s_r1_csv[kMaxSpan];
uint32_t s_r1_pc[kMaxSpan];
// The row captured at the current replay boundary, before sc_pass_row compares it or stores it.
SelfcheckRow s_fresh;

// Replay control.
int s_pass = 0;
// Warm-up replays still to run, counting the current one. Each plays the whole span without
// comparing anything.
uint32_t s_prime_left = 0;
int s_warming = 0;
// Index of the next row to replay. It returns to 0 on each load and stays below s_span while a row
// is being used.
uint32_t s_replay_idx = 0;
// While set, the pending load belongs to psx_selfcheck_flush_load and psx_selfcheck_poll leaves it
// alone.
int s_load_after_present = 0;

// Counters.
uint32_t s_drift = 0, s_drift_first_idx = 0;
char s_drift_parts[128];
// Replay 2 against replay 1. These are reported but do not make the window fail.
uint32_t s_cold_mismatches = 0, s_cold_first_idx = 0;
// Replay 3 against replay 2, the count that decides the verdict.
uint32_t s_mismatches = 0, s_first_bad_idx = 0;
uint32_t s_windows_pass = 0, s_windows_fail = 0;

// Post-load reference of replay 1.
int s_post_load_r1_valid = 0;
// State right after the load of replay 1. Replays 2 and 3 compare their own post-load state with
// it, which separates a difference in the restore from one that arises while running.
SelfcheckRow s_post_load_r1;
uint32_t s_post_load_r1_gpr[32];
uint32_t s_post_load_r1_pc = 0;
uint64_t s_post_load_r1_cyc = 0, s_post_load_r1_host_f = 0;
SelfcheckRow s_post_load_now;


// Replacement functions; a null member falls back to the real call, member by member.
SelfcheckSeams s_seams = {};

void sc_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void sc_log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fflush(stderr);
}

// Unsigned decimal; unset, empty or not a number keeps the default.
uint32_t env_u32(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    // strtoull accepts a leading minus and wraps it round to a huge value, so "-5" has to be
    // refused by hand. The check on end refuses text without digits and trailing text such as
    // "12x".
    if (end == v || *end || v[0] == '-') {
        sc_log("tovrik: selfcheck ignores %s=\"%s\" (not an unsigned number)\n", name, v);
        return fallback;
    }
    // Larger values saturate instead of losing their high bits: 4294967297 becomes 4294967295,
    // where a plain cast would give 1.
    return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(n);
}

bool title_started(void) {
    return s_seams.title_started ? s_seams.title_started() != 0 : fntrace_is_game_started() != 0;
}
bool depth24(void) { return s_seams.depth24 ? s_seams.depth24() != 0 : gpu_display_is_depth24() != 0; }
bool netplay_on(void) { return s_seams.netplay_active ? s_seams.netplay_active() != 0 : psx_netplay_active() != 0; }
bool savestate_wanted(void) { return g_psx_savestate_pending != 0; }

// Every phase change goes through here: idle skip keeps its own word of whether the self-check runs.
void set_phase(int phase) {
    // Phases: 0 off, 1 waiting for the next window, 2 waiting for a safe point to snapshot, 3
    // recording, 4 load pending, 5 replaying. The new value is stored before the refresh so that
    // the refresh can see it.
    g_selfcheck.phase = phase;
    psx_idle_skip_timeline_refresh();
}

void capture(const CPUState* ctx, SelfcheckRow* row) {
    if (s_seams.capture) s_seams.capture(ctx, row);
    else psx_selfcheck_capture_digests(ctx, row);
}

void free_snap(void) {
    std::free(s_blob);
    // Nulling the pointer makes a second call harmless and lets sc_do_load recognise that there is
    // no snapshot.
    s_blob = nullptr;
    s_blob_len = 0;
}

void clear_staged(void) { std::memset(s_staged, 0, sizeof s_staged); }

// The parts that may differ between two machines in the same state are left out: the mod profile's digest, the
// combined core digest (it repeats the others) and the SIO tail.
void sc_diff_parts(const SelfcheckRow& a, const SelfcheckRow& b, char* out, size_t size) {
    // An empty string is the result for equal rows; callers test parts[0] and use no separate
    // flag.
    out[0] = 0;
    size_t at = 0;
    auto add = [&](bool differs, const char* name) {
        if (!differs) return;
        const int n = std::snprintf(out + at, size - at, "%s%s", at ? "," : "", name);
        // snprintf returns the length it wanted, not what it wrote, so the offset is clamped to
        // keep size - at from wrapping below zero. All fourteen names with their commas take 60
        // characters, which fits the 128-byte buffers of the callers.
        if (n > 0) at = std::min(size - 1, at + size_t(n));
    };
    add(a.core.cpu != b.core.cpu, "cpu");
    add(a.core.clock != b.core.clock, "clk");
    add(a.core.timers != b.core.timers, "tim");
    add(a.core.ram != b.core.ram, "ram");
    add(a.core.dirty != b.core.dirty, "dirty");
    add(a.av != b.av, "av");
    add(a.aux != b.aux, "aux");
    add(a.cd != b.cd, "cd");
    add(a.spad != b.spad, "spad");
    add(a.dma != b.dma, "dma");
    add(a.sio.regs != b.sio.regs, "sioR");
    add(a.sio.pads != b.sio.pads, "sioP");
    add(a.sio.cards != b.sio.cards, "sioM");
    add(a.sio.pacing != b.sio.pacing, "sioT");
}

void sc_dump_gpr_diff(const char* tag, const uint32_t* ref, const uint32_t* cur) {
    char list[256];
    list[0] = 0;
    size_t at = 0;
    int n = 0;
    // Stops after twelve differences, so n=12 in the log means twelve or more. Twelve entries with
    // two-digit register numbers need 263 characters, more than list holds; the clamp below then
    // cuts the last entry short.
    for (int r = 0; r < 32 && n < 12; ++r) {
        if (ref[r] == cur[r]) continue;
        const int w = std::snprintf(list + at, sizeof list - at, "%sr%d=%08x/%08x", n ? " " : "", r, ref[r], cur[r]);
        if (w > 0) at = std::min(sizeof list - 1, at + size_t(w));
        ++n;
    }
    sc_log("tovrik: selfcheck %s gpr_diff n=%d %s%s\n", tag, n, n ? list : "(none)", n >= 12 ? " ..." : "");
}

void unfreeze(void) { overlay_loader_set_load_freeze(0); }

void sc_cancel(const char* reason) {
    // Logged before the state is torn down. No snapshot is loaded here, so when a replay is
    // cancelled the guest simply carries on from the frame that replay had reached.
    sc_log("tovrik: selfcheck win#%u aborted (%s)\n", s_window_no, reason);
    free_snap();
    unfreeze();
    s_load_after_present = 0;
    s_warming = 0;
    set_phase(1);
    // The wait counts from the cancellation, not from the start of the window: cancelled at
    // boundary 911 with an interval of 600, the next window may open at 1511.
    s_next_window = g_selfcheck.boundary + s_interval;
}

void sc_report(void) {
    char drift[192];
    if (s_drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_span,
                      s_drift_first_idx, s_drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", s_span);
    char mash[32] = "";
    if (g_selfcheck.mash) std::snprintf(mash, sizeof mash, " mash_edges=%u", g_selfcheck.mash_edges);
    // Only replay 3 against replay 2 matters here. A window with restore drift or cold mismatches
    // still passes if the last two replays agree. The totals are raised before printing, so they
    // include this window.
    if (s_mismatches) {
        ++s_windows_fail;
        sc_log("tovrik: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; cold(#1vs#2) "
               "mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)%s\n",
               s_window_no, s_mismatches, s_span, s_first_bad_idx, s_cold_mismatches, s_span, s_cold_first_idx, drift,
               s_windows_pass, s_windows_fail, mash);
    } else {
        ++s_windows_pass;
        // The first figure counts mismatches, not matches, so a passing window of 32 frames prints
        // 0/32.
        sc_log("tovrik: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s (pass=%u "
               "fail=%u)%s\n",
               s_window_no, s_mismatches, s_span, s_cold_mismatches, s_span, drift, s_windows_pass, s_windows_fail,
               mash);
    }
    unfreeze();
}

void want_load(void) {
    // finish_frame calls this after the recording and after every replay except the last. The load
    // itself waits for present time; if that does not come before the deadline, the window is
    // cancelled.
    set_phase(4);
    s_load_after_present = 1;
    s_arm_deadline = g_selfcheck.boundary + kDeadlineFrames;
}

void sc_apply_rows(const SelfcheckRow& row) {
    for (int slot = 0; slot < 8; ++slot) {
        PsxNetPad pad = row.pads[slot];
        if (!pad.present) continue;
        // pad is a copy, so replacing an out-of-range type leaves the recorded row unchanged for
        // the replays that follow.
        if (pad.type > 3) pad.type = 0;
        psx_pad_apply_to_sio(slot, &pad);
    }
}

bool acceptable_pc(uint32_t pc) {
    // MIPS instructions are four bytes long and aligned, so an address with either low bit set
    // cannot be a place to resume.
    if (pc & 3u) return false;
    if (!psx_is_dispatchable(pc)) return false;
    // These are the processor's exception vectors. They are refused before the range tests because
    // 0xBFC00180 would otherwise pass as an ordinary ROM address.
    if (pc == 0xBFC00180u || pc == 0x80000000u || pc == 0x80000080u) return false;
    if (pc >= 0xBFC00000u && pc < 0xBFD00000u) return true;
    // Drops the segment bits so that cached and uncached aliases compare alike: 0x80010000 and
    // 0xA0010000 both become 0x00010000.
    const uint32_t phys = pc & 0x1FFFFFFCu;
    // The kernel's call vectors are where a call into the kernel stands (its function number in t1): resuming there
    // is the guest's own path. Any other PC would resume somewhere the guest is not.
    if (phys == 0xA0u || phys == 0xB0u || phys == 0xC0u) return true;
    // The low 4 KB is refused apart from the three vectors above: 0x80000500 becomes 0x500, or
    // 1280, and fails, while 0x80010000 becomes 65536 and passes if RAM reaches that far.
    return phys >= 4096 && phys < g_psx_ram_size;
}

void resume(uint32_t pc) {
    if (s_seams.resume_at) s_seams.resume_at(pc);
    else psx_scheduler_resume_at(pc);
}

void sc_take_snapshot(CPUState* ctx, uint32_t hint) {
    const uint32_t pc = psx_selfcheck_choose_pc(hint, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(),
                                                ctx->gpr[31], ctx->pc);
    if (!pc) return;  // no basic-block edge here: the next safe point tries again until the deadline
    free_snap();
    // The chosen PC goes into a copy, so taking a snapshot does not alter the context the guest is
    // running on.
    s_scratch = *ctx;
    s_scratch.pc = pc;
    uint8_t* blob = nullptr;
    size_t len = 0;
    const int ok = s_seams.save ? s_seams.save(&s_scratch, s_bios_checksum, s_entry_pc, &blob, &len)
                                : boot_state_save_buffer_raw(&s_scratch, s_bios_checksum, s_entry_pc, &blob, &len);
    if (!ok || !blob) {
        // The buffer is released with free here and in free_snap, so a save replacement must
        // allocate it with malloc. Freeing null does nothing.
        std::free(blob);
        sc_cancel("snap save failed");
        return;
    }
    s_blob = blob;
    s_blob_len = len;
    // Row 0 belongs to the frame in which the snapshot was taken, because this is the boundary
    // count before that frame ends.
    s_snap_boundary = g_selfcheck.boundary;
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_frame = s_frame_count;
    set_phase(3);
    sc_log("tovrik: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n", s_window_no,
           s_snap_boundary, pc, s_blob_len, s_span, s_snap_csv, (unsigned long long)s_snap_host_frame,
           pc != hint ? " (picked)" : "");
}

void sc_post_load(void) {
    // Runs after the restore and before the guest resumes, so it sees the loaded state before any
    // guest instruction has run. What it finds is only logged; it raises none of the window's
    // counters.
    capture(s_cpu, &s_post_load_now);
    const int ovl = overlay_loader_registered_count();
    const int freeze = overlay_loader_load_frozen();
    if (s_pass == 1) {
        s_post_load_r1_valid = 1;
        s_post_load_r1 = s_post_load_now;
        std::memcpy(s_post_load_r1_gpr, s_cpu->gpr, sizeof s_post_load_r1_gpr);
        s_post_load_r1_pc = s_cpu->pc;
        s_post_load_r1_cyc = psx_cycle_count;
        s_post_load_r1_host_f = s_frame_count;
        sc_log("tovrik: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x cpu=%08x "
               "clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
               s_window_no, s_cpu->pc, s_span, s_post_load_now.core.combined, s_post_load_now.core.ram,
               s_post_load_now.core.cpu, s_post_load_now.core.clock, (unsigned long long)psx_cycle_count,
               (unsigned long long)s_frame_count, ovl, freeze);
        return;
    }
    if (!s_post_load_r1_valid) return;
    char parts[128];
    sc_diff_parts(s_post_load_r1, s_post_load_now, parts, sizeof parts);
    const bool match = !parts[0];
    const SelfcheckRow& a = s_post_load_r1;
    const SelfcheckRow& b = s_post_load_now;
    sc_log("tovrik: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s core=%08x/%08x "
           "ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu ovl=%d freeze=%d\n",
           s_window_no, s_pass, s_cpu->pc, s_span, match ? "MATCH" : "MISMATCH", match ? "-" : parts, a.core.combined,
           b.core.combined, a.core.ram, b.core.ram, a.core.cpu, b.core.cpu, a.core.clock, b.core.clock,
           (unsigned long long)s_post_load_r1_cyc, (unsigned long long)psx_cycle_count,
           (unsigned long long)s_post_load_r1_host_f, (unsigned long long)s_frame_count, ovl, freeze);
    char tag[48];
    if (!match) {
        std::snprintf(tag, sizeof tag, "win#%u post_load", s_window_no);
        sc_dump_gpr_diff(tag, s_post_load_r1_gpr, s_cpu->gpr);
    } else if (std::memcmp(s_post_load_r1_gpr, s_cpu->gpr, sizeof s_post_load_r1_gpr) != 0) {
        // The digests agree but the registers do not, so the difference is logged under its own
        // tag.
        std::snprintf(tag, sizeof tag, "win#%u post_load_gpr", s_window_no);
        sc_dump_gpr_diff(tag, s_post_load_r1_gpr, s_cpu->gpr);
    }
    if (s_post_load_r1_pc != s_cpu->pc)
        sc_log("tovrik: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window_no, s_post_load_r1_pc, s_cpu->pc);
}

void sc_do_load(const char* via) {
    // Both checks return through sc_cancel, which also lifts the overlay freeze and schedules
    // another window; a plain return would leave phase 4 waiting for its deadline.
    if (!s_blob) {
        sc_cancel("no snap blob");
        return;
    }
    if (!s_cpu) {
        sc_cancel("load with null cpu");
        return;
    }
    s_load_after_present = 0;
    uint64_t kb[8] = {};
    psx_kernel_bless_stats(kb);
    // Logged before the restore because it describes the surroundings the load starts from. The
    // pass is shown as 0 for a warm-up and otherwise as s_pass + 1, since s_pass is raised further
    // down.
    sc_log("tovrik: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
           "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu ls_sup=%d "
           "ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
           s_window_no, s_warming ? 0 : s_pass + 1, via, psx_irq_resume_context_snapshot_pc(),
           psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), (unsigned long long)psx_last_irq_check_cycle(),
           (unsigned long long)psx_interrupt_total_checks(), psx_interrupt_fast_maintenance(), 0u, 0ull,
           (unsigned long long)psx_irq_resume_context_snapshot_site(), 0, 0, g_idle_skip_enabled,
           overlay_loader_registered_count(), dirty_ram_text_diverged_pages(), (unsigned long long)kb[1],
           (unsigned long long)kb[2]);
    const int ok = s_seams.load ? s_seams.load(s_blob, s_blob_len, s_bios_checksum, s_entry_pc, s_cpu)
                                : boot_state_load_buffer(s_blob, s_blob_len, s_bios_checksum, s_entry_pc, s_cpu);
    if (!ok) {
        sc_cancel("snap load failed");
        return;
    }
    psx_cycles_resync_after_restore(s_cpu);
    interrupts_resync_after_restore();
    // The cycle offset and the frame counter come from the snapshot's own statics. Without them
    // replays would begin with different values, as the counters kept advancing during the
    // previous run.
    interrupts_set_cycles_since_vblank(s_snap_csv);
    PSX_RELAXED_STORE(s_frame_count, s_snap_host_frame);
    overlay_loader_clear_lazy_miss();
    spu_cd_audio_reset();
    psx_frontend_on_rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    // The row index and the phase have to be set before resume, because nothing after that call
    // can be relied on to run.
    s_replay_idx = 0;
    set_phase(5);
    // A warm-up leaves s_pass alone, so the first counted load still finds it at 0. The return
    // matters when a resume replacement comes back to the caller.
    if (s_warming) {
        sc_log("tovrik: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window_no, s_cpu->pc,
               s_span, via);
        resume(s_cpu->pc);
        return;
    }
    // Only the first counted load clears the results, so they build up over the three replays and
    // belong to one window.
    if (s_pass == 0) {
        s_drift = s_drift_first_idx = 0;
        s_drift_parts[0] = 0;
        s_cold_mismatches = s_cold_first_idx = 0;
        s_mismatches = s_first_bad_idx = 0;
        s_post_load_r1_valid = 0;
    }
    ++s_pass;
    sc_post_load();
    resume(s_cpu->pc);
}

void sc_pass_row(void) {
    const uint32_t i = s_replay_idx;
    char parts[128];
    if (s_pass == 1) {
        // The capture has no pads of its own, as sc_replay_frame zeroed them; the recorded ones
        // are copied in to keep the stored row complete.
        std::memcpy(s_fresh.pads, s_rec[i].pads, sizeof s_fresh.pads);
        s_r1[i] = s_fresh;
        std::memcpy(s_r1_gpr[i], s_cpu->gpr, sizeof s_r1_gpr[i]);
        s_r1_cyc[i] = psx_cycle_count;
        s_r1_csv[i] = interrupts_get_cycles_since_vblank();
        s_r1_pc[i] = s_cpu->pc;
        // Restore drift: the same frame in the recorded run against its first counted replay. Only
        // the first drifting row keeps its index and part names; later ones just add to the count.
        sc_diff_parts(s_rec[i], s_fresh, parts, sizeof parts);
        if (parts[0] && s_drift++ == 0) {
            s_drift_first_idx = i;
            std::snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
        }
        return;
    }
    char tag[48];
    sc_diff_parts(s_r1[i], s_fresh, parts, sizeof parts);
    if (s_pass == 2) {
        // The increment runs only when parts is not empty, and the old value singles out the first
        // mismatch. Later cold mismatches are counted without being logged.
        if (parts[0] && s_cold_mismatches++ == 0) {
            s_cold_first_idx = i;
            sc_log("tovrik: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window_no, i, parts,
                   s_r1_pc[i], s_cpu->pc);
            std::snprintf(tag, sizeof tag, "win#%u cold idx=%u", s_window_no, i);
            sc_dump_gpr_diff(tag, s_r1_gpr[i], s_cpu->gpr);
        }
        // This must follow the comparison above, which still needs the rows of replay 1. From here
        // on the entry holds replay 2, the reference for replay 3.
        std::memcpy(s_fresh.pads, s_rec[i].pads, sizeof s_fresh.pads);
        s_r1[i] = s_fresh;
        std::memcpy(s_r1_gpr[i], s_cpu->gpr, sizeof s_r1_gpr[i]);
        s_r1_cyc[i] = psx_cycle_count;
        s_r1_csv[i] = interrupts_get_cycles_since_vblank();
        s_r1_pc[i] = s_cpu->pc;
        return;
    }
    if (!parts[0]) return;
    const bool first = s_mismatches++ == 0;
    if (first) s_first_bad_idx = i;
    const SelfcheckRow& a = s_r1[i];
    const SelfcheckRow& b = s_fresh;
    const uint64_t cyc = psx_cycle_count;
    // Every diverging row of replay 3 is logged, but registers are dumped for the first alone. The
    // cycle difference is subtracted unsigned and then read as signed, so 990 against a reference
    // of 1000 shows as -10.
    sc_log("tovrik: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x "
           "av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u host_f=%llu "
           "raw_pc=%08x/%08x\n",
           s_window_no, i, parts, a.core.combined, b.core.combined, a.core.ram, b.core.ram, a.core.cpu, b.core.cpu,
           a.core.clock, b.core.clock, a.av, b.av, a.cd, b.cd, a.sio.pacing, b.sio.pacing,
           (unsigned long long)s_r1_cyc[i], (unsigned long long)cyc, (long long)(cyc - s_r1_cyc[i]), s_r1_csv[i],
           interrupts_get_cycles_since_vblank(), (unsigned long long)s_frame_count, s_r1_pc[i], s_cpu->pc);
    if (first) {
        std::snprintf(tag, sizeof tag, "win#%u idx=%u", s_window_no, i);
        sc_dump_gpr_diff(tag, s_r1_gpr[i], s_cpu->gpr);
    }
}

void sc_replay_frame(void) {
    // A pending user savestate ends the window, here and while recording, so the user's request
    // takes precedence over the replay.
    if (savestate_wanted()) {
        sc_cancel("user savestate during replay");
        return;
    }
    // The recorded pads are applied before the capture, so the digests in s_fresh are taken after
    // this row's input has been handed over.
    sc_apply_rows(s_rec[s_replay_idx]);
    capture(s_cpu, &s_fresh);
    std::memset(s_fresh.pads, 0, sizeof s_fresh.pads);
    if (s_warming) {
        // Warm-up frames replay input and capture a row but compare nothing. With a prime of 2 and
        // a span of 32, 64 frames pass this way before replay 1 begins.
        if (++s_replay_idx < s_span) return;
        if (s_prime_left) --s_prime_left;
        if (s_prime_left) {
            sc_log("tovrik: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window_no, s_prime_left);
        } else {
            sc_log("tovrik: selfcheck win#%u ambient-prime done \xE2\x80\x94 starting counted resims\n", s_window_no);
            s_warming = 0;
            s_pass = 0;
        }
        want_load();
        return;
    }
    sc_pass_row();
    if (++s_replay_idx < s_span) return;
    // The third replay closes the window. sc_report lifts the overlay freeze, and the next window
    // is timed from here.
    if (s_pass >= 3) {
        sc_report();
        free_snap();
        set_phase(1);
        s_next_window = g_selfcheck.boundary + s_interval;
        return;
    }
    if (s_pass == 1 && s_fault) {
        const uint32_t idx = s_span / 2;
        s_r1[idx].core.ram ^= 1u;
        sc_log("tovrik: selfcheck win#%u fault injected idx=%u\n", s_window_no, idx);
    }
    want_load();
}

}  // namespace

extern "C" {

uint32_t psx_selfcheck_choose_pc(uint32_t hint, uint32_t last_check, uint32_t compiled, uint32_t ra, uint32_t pc) {
    // In order of preference; the first acceptable address wins. Zero can mean "none" because
    // acceptable_pc refuses it: it lies below the 4 KB limit.
    const uint32_t candidates[5] = {hint, last_check, compiled, ra, pc};
    for (uint32_t c : candidates)
        if (acceptable_pc(c)) return c;
    return 0;
}

void psx_selfcheck_capture_digests(const CPUState* ctx, SelfcheckRow* row) {
    // The resume PC is where this safe point happened to stop, not machine state.
    s_scratch = *ctx;
    // Two replays may stop at different addresses within the same state, so leaving the PC in
    // would report false differences. Callers log the raw PC separately.
    s_scratch.pc = 0;
    netplay_core_digest_parts(&s_scratch, &row->core);
    row->av = netplay_av_digest();
    row->aux = netplay_aux_digest();
    row->cd = netplay_cdrom_digest();
    row->spad = netplay_spad_digest();
    row->dma = netplay_dma_digest();
    netplay_sio_digest_parts(&row->sio);
}

void psx_selfcheck_init(CPUState* ctx, uint32_t bios_checksum, uint32_t entry_pc) {
    const char* on = std::getenv("PSX_RB_SELFCHECK");
    // Only the first character is examined, so any value beginning with 0 leaves the self-check
    // off, as does an unset or empty variable.
    if (!on || !*on || on[0] == '0') return;
    if (!psx_hle_scheduler_enabled()) {
        sc_log("tovrik: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler (rewind longjmp)\n");
        return;
    }
    s_cpu = ctx;
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    s_interval = env_u32("PSX_RB_SELFCHECK_INTERVAL", 600);
    // Out-of-range settings are pulled to the nearest limit rather than refused: an interval of 50
    // becomes 120 and a span of 500 becomes 120.
    if (s_interval < 120) s_interval = 120;
    if (s_interval > 1000000) s_interval = 1000000;
    s_span = env_u32("PSX_RB_SELFCHECK_SPAN", 32);
    if (s_span < 4) s_span = 4;
    if (s_span > kMaxSpan) s_span = kMaxSpan;
    s_fault = env_u32("PSX_RB_SELFCHECK_FAULT", 0) != 0;
    s_prime = env_u32("PSX_RB_SELFCHECK_PRIME", 1);
    if (s_prime > 4) s_prime = 4;
    g_selfcheck.mash = env_u32("PSX_RB_SELFCHECK_MASH", 0) != 0;
    g_selfcheck.mash_rate = env_u32("PSX_RB_SELFCHECK_MASH_RATE", 75);
    if (g_selfcheck.mash_rate == 0) g_selfcheck.mash_rate = 1;
    if (g_selfcheck.mash_rate > 100) g_selfcheck.mash_rate = 100;
    s_mash_seed = env_u32("PSX_RB_SELFCHECK_MASH_SEED", 12648430u);
    if (s_mash_seed == 0) s_mash_seed = 1;
    g_selfcheck.mash_rng = s_mash_seed;
    g_selfcheck.mash_word = -1;
    g_selfcheck.mash_hold_left = 0;
    g_selfcheck.mash_latched_boundary = -1;
    g_selfcheck.mash_edges = 0;
    set_phase(1);
    s_next_window = kFirstWindow;
    if (g_idle_skip_enabled == 1) sc_log("tovrik: selfcheck \xE2\x80\x94 idle_skip forced off\n");
    // Forced off whatever its earlier value, and the slow safe-point mark is updated to agree with
    // it.
    g_idle_skip_enabled = 0;
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_IDLE_SKIP, g_idle_skip_enabled != 0);
    sc_log("tovrik: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n", s_interval,
           s_span, s_fault, s_prime, g_selfcheck.mash, g_selfcheck.mash_rate, s_mash_seed);
}

int psx_selfcheck_enabled(void) { return g_selfcheck.phase != 0; }
// Covers phases 2 to 5, from arming the window until it ends. The next three queries leave out
// phase 2, since no snapshot exists yet, and replay input applies only once recording is over.
int psx_selfcheck_defer_present(void) { return g_selfcheck.phase >= 2 && g_selfcheck.phase <= 5; }
int psx_selfcheck_resim_active(void) { return g_selfcheck.phase >= 3 && g_selfcheck.phase <= 5; }
int psx_selfcheck_replay_input(void) { return g_selfcheck.phase == 4 || g_selfcheck.phase == 5; }
int psx_selfcheck_input_locked(void) { return g_selfcheck.phase >= 3 && g_selfcheck.phase <= 5; }

void psx_selfcheck_note_pad(int slot, uint16_t buttons, uint8_t a0, uint8_t a1, uint8_t a2, uint8_t a3, uint8_t type) {
    // Phase 2 is accepted as well as 3 because the snapshot can fall after the pads were sampled
    // in its frame; those samples still belong to row 0.
    if (g_selfcheck.phase != 2 && g_selfcheck.phase != 3) return;
    if (slot < 0 || slot > 7) return;
    // One entry per slot, so a second sample in the same frame replaces the first.
    PsxNetPad& p = s_staged[slot];
    p.buttons = buttons;
    p.axis[0] = a0;
    p.axis[1] = a1;
    p.axis[2] = a2;
    p.axis[3] = a3;
    p.type = type;
    p.present = 1;
}

void psx_selfcheck_finish_frame(int no_new_window) {
    if (g_selfcheck.phase == 0) return;
    // Netplay turns the self-check off instead of postponing it: phase 0 makes later calls return
    // at once until psx_selfcheck_init runs again.
    if (netplay_on()) {
        sc_log("tovrik: selfcheck off (netplay active)\n");
        free_snap();
        unfreeze();
        s_load_after_present = 0;
        set_phase(0);
        return;
    }
    if (g_selfcheck.phase == 5) psx_scheduler_top_level_resume_clear();
    // b is the number of the frame that has just ended and c that of the one starting. Rows are
    // indexed by b, while deadlines and window starts use c.
    const uint32_t b = g_selfcheck.boundary;
    const uint32_t c = ++g_selfcheck.boundary;
    switch (g_selfcheck.phase) {
    case 1:
        // A start that is held back is not lost: the condition is tested again at each boundary
        // until all parts of it hold.
        if (!no_new_window && c >= s_next_window && title_started() && !depth24() && !savestate_wanted()) {
            ++s_window_no;
            clear_staged();
            overlay_loader_set_load_freeze(1);
            set_phase(2);
            s_arm_deadline = c + kDeadlineFrames;
        }
        break;
    case 2:
        // Samples from frames that ended without a snapshot are dropped, so row 0 gets only those
        // of the snapshot's own frame.
        clear_staged();
        if (c > s_arm_deadline) sc_cancel("no BB-edge save opportunity");
        break;
    case 3:
        if (savestate_wanted()) {
            sc_cancel("user savestate during record");
            break;
        }
        if (b - s_snap_boundary < s_span) {
            SelfcheckRow& row = s_rec[b - s_snap_boundary];
            capture(s_cpu, &row);
            std::memcpy(row.pads, s_staged, sizeof row.pads);
        }
        clear_staged();
        // With a snapshot at boundary 900 and a span of 32, row 0 is written when c is 901 and row
        // 31 when c is 932, and 932 - 900 ends the recording.
        if (c - s_snap_boundary >= s_span) {
            s_pass = 0;
            s_prime_left = s_prime;
            // With a prime of 0 there is no warm-up and the first load is already replay 1.
            s_warming = s_prime != 0;
            want_load();
        }
        break;
    case 4:
        if (c > s_arm_deadline) sc_cancel("no BB-edge load opportunity");
        break;
    case 5:
        sc_replay_frame();
        break;
    default:
        break;
    }
}

void psx_selfcheck_flush_load(void) {
    // When the load succeeds, the real resume call leaves from inside this one, so callers cannot
    // count on code placed after it.
    if (g_selfcheck.phase == 4 && s_load_after_present) sc_do_load("present");
}

void psx_selfcheck_poll(CPUState* ctx, uint32_t hint_pc) {
    if (g_selfcheck.phase == 2) {
        // One successful call moves to phase 3, so a window has a single snapshot. If no address
        // is acceptable the phase stays 2 and the next safe point tries again.
        if (ctx && !netplay_on()) sc_take_snapshot(ctx, hint_pc);
    } else if (g_selfcheck.phase == 4 && !s_load_after_present) {
        sc_do_load("poll");
    }
}

void psx_selfcheck_get_status(SelfcheckStatus* out) {
    if (!out) return;
    *out = SelfcheckStatus{};
    out->phase = g_selfcheck.phase;
    out->pass = s_pass;
    out->warming = s_warming;
    out->interval = s_interval;
    out->span = s_span;
    out->prime = s_prime;
    out->mash_rate = g_selfcheck.mash_rate;
    out->mash_seed = s_mash_seed;
    out->fault = s_fault;
    out->mash = g_selfcheck.mash;
    out->window = s_window_no;
    out->next_window = s_next_window;
    out->boundary = g_selfcheck.boundary;
    out->drift = s_drift;
    out->cold_mismatches = s_cold_mismatches;
    out->mismatches = s_mismatches;
    out->windows_pass = s_windows_pass;
    out->windows_fail = s_windows_fail;
    out->mash_edges = g_selfcheck.mash_edges;
    out->load_after_present = s_load_after_present;
}

// The structure is copied, so the caller need not keep it. Null restores the real functions.
void psx_selfcheck_set_seams(const SelfcheckSeams* seams) { s_seams = seams ? *seams : SelfcheckSeams{}; }

void psx_selfcheck_reset_for_test(void) {
    // Puts settings, counters and phase back to their starting values but keeps the installed
    // seams. Recorded rows are left as they are, since a new window writes them before reading
    // them.
    free_snap();
    set_phase(0);
    g_selfcheck.boundary = s_arm_deadline = s_window_no = s_snap_boundary = s_snap_csv = 0;
    s_next_window = kFirstWindow;
    s_snap_host_frame = 0;
    s_cpu = nullptr;
    s_interval = 600;
    s_span = 32;
    s_prime = 1;
    s_fault = g_selfcheck.mash = 0;
    g_selfcheck.mash_rate = 75;
    s_mash_seed = 12648430u;
    s_pass = s_warming = s_load_after_present = 0;
    s_prime_left = s_replay_idx = 0;
    s_drift = s_drift_first_idx = s_cold_mismatches = s_cold_first_idx = s_mismatches = s_first_bad_idx = 0;
    s_drift_parts[0] = 0;
    s_windows_pass = s_windows_fail = 0;
    s_post_load_r1_valid = 0;
    g_selfcheck.mash_rng = 1;
    g_selfcheck.mash_word = -1;
    g_selfcheck.mash_hold_left = 0;
    g_selfcheck.mash_latched_boundary = -1;
    g_selfcheck.mash_edges = 0;
    clear_staged();
}

}  // extern "C"
