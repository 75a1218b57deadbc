// The save/load queue and its safe-point service: requests only record a slot; savestate_poll, called by the guest
// machine core at its interrupt safe point, waits until no mod code, host call or frozen-time run is in flight and
// a resumable PC is known, then saves, or loads after taking a rollback image so that a failed load leaves the
// machine as it was. Called by the host front end, the save-state menu, the debug server and the core. Guest thread.
//
// psx_scheduler_resume_at never returns: between the safe point and that call no object with a destructor lives
// on the stack, and every buffer is freed before it.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "core/machine_frontend_calls.h"
#include "core/machine_hook_calls.h"
#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "core/psx_sched.h"
#include "cpu_state.h"
#include "host/savestate_ui.h"
#include "psx_exceptions.h"
#include "state/boot_state.h"
#include "state/netplay.h"
#include "state/savestate.h"
#include "state/savestate_internal.h"
#include "psx_safe_point_slow.h"

namespace {

// Carries one save and one load request from the call that asks to the poll that can serve it. A
// request passes its checks, stores a slot number and raises the pending flag; savestate_poll runs
// its gates in turn and then serve_save, followed by serve_load. A served request normally ends in
// finish, which moves the status generation, and in a notification to the front end. A load can
// also take its bytes from memory: s_load_blob, when set, replaces the slot file. Code that
// changes a pending slot has to refresh the shared flag as well.
constexpr double kSaveDeferLimitMs = 2000.0;
constexpr size_t kBlobMaxBytes = 64u << 20;
// More than the 600 bytes the longest accepted slot path needs, so savestate_slot_path does not
// refuse here for lack of room.
constexpr size_t kPathBytes = 640;

// -1 means no request. Each kind has room for one, so asking for slot 3 and then slot 5 before a
// poll serves slot 5 alone.
int s_save_pending = -1;
int s_load_pending = -1;
int s_save_defer_slot = -1;
double s_save_defer_t0 = 0;
uint8_t* s_load_blob = nullptr;
size_t s_load_blob_len = 0;

uint32_t s_status_generation = 0;
int s_status_last_ok = 0;
bool s_status_last_load = false;
int s_status_last_slot = -1;
uint32_t s_status_polls = 0;
const char* s_status_wait = "";

int s_load_completed = 0, s_load_failed = 0, s_save_failed = 0;
uint32_t s_last_save_pc = 0;

SavestateSeams s_seams = {};

double mono_ms(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Call this after changing either pending slot: the global and the slow-path mark are derived
// copies and go stale otherwise.
void update_pending_flag(void) {
    g_psx_savestate_pending = s_save_pending >= 0 || s_load_pending >= 0;
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_SAVESTATE, g_psx_savestate_pending != 0);
}

// The result is stored before the generation moves, so a watcher that sees a new generation reads
// the matching result, and two equal results in a row can still be told apart.
void finish(bool ok) {
    s_status_last_ok = ok ? 1 : 0;
    ++s_status_generation;
}

void free_blob(void) {
    std::free(s_load_blob);
    s_load_blob = nullptr;
    s_load_blob_len = 0;
}

void refuse(int op, int slot, const char* text) {
    std::fprintf(stderr, "savestate: %s\n", text);
    psx_frontend_on_savestate_refused(op, slot, text);
}

// Checks every request shares: content scope, title block, netplay mode, configuration. 1 when it may go on.
bool request_allowed(int op, int slot, const char* unconfigured_line) {
    // The first test that fails supplies the text, so a bad content scope hides a blocked title. A
    // missing configuration is handled apart because its log line differs from what the front end
    // is told.
    const char* text = nullptr;
    if (!savestate_content_scope_valid()) text = "Save states require a verified content plan";
    else if (savestate_title_blocked()) text = "Save states are unavailable in this game mode";
    else if (!psx_mod_netplay_savestates_supported()) text = "Save states are unavailable in this netplay mode";
    if (text) {
        refuse(op, slot, text);
        return false;
    }
    if (!savestate_is_configured()) {
        std::fputs(unconfigured_line, stderr);
        psx_frontend_on_savestate_refused(op, slot, "Save states are not available yet");
        return false;
    }
    return true;
}

// True means refused. The refusal goes to the log and not to the front end, and the _protocol
// entry points skip this test so that the synced path can still queue work.
bool netplay_refuses(void) {
    if (!psx_netplay_active()) return false;
    std::fputs(psx_netplay_is_host() ? "savestate: during netplay use host Shift+F / F (synced path)\n"
                                     : "savestate: netplay guest cannot save/load (host-only)\n",
               stderr);
    return true;
}

int request_save_inner(int slot) {
    if (!request_allowed(0, slot, "savestate: not configured\n")) return 0;
    if (slot < 0 || slot > SAVESTATE_QUICK_SLOT) return 0;
    // A new request withdraws an unread failure of the previous one and restarts the deferral
    // clock, so it gets its own full 2 seconds.
    s_save_failed = 0;
    s_last_save_pc = 0;
    s_save_defer_slot = -1;
    s_save_pending = slot;
    s_status_polls = 0;
    s_status_wait = "boundary";
    s_status_last_load = false;
    s_status_last_slot = slot;
    update_pending_flag();
    return 1;
}

bool hle_scheduler_or_refuse(int slot, const char* line) {
    if (psx_hle_scheduler_enabled()) return true;
    std::fputs(line, stderr);
    psx_frontend_on_savestate_refused(1, slot, "Cannot load: this run uses the legacy thread scheduler");
    return false;
}

int request_load_inner(int slot) {
    if (!request_allowed(1, slot, "savestate: not configured\n")) return 0;
    if (slot < 0 || slot > SAVESTATE_QUICK_SLOT) return 0;
    if (!hle_scheduler_or_refuse(slot, "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run "
                                       "cannot load states.\n"))
        return 0;
    s_load_failed = 0;
    s_load_completed = 0;
    s_load_pending = slot;
    s_status_polls = 0;
    s_status_wait = "boundary";
    s_status_last_load = true;
    s_status_last_slot = slot;
    update_pending_flag();
    return 1;
}

// Rejects zero, addresses off a 4-byte boundary, three fixed addresses by exact value, and
// whatever the dispatcher does not accept. Zero never passes, which lets
// savestate_resolve_resume_pc return 0 for "none". 0x80012346 fails because its low two bits are
// 2.
bool acceptable(uint32_t pc) {
    return pc != 0 && (pc & 3u) == 0 && pc != 0x80000000u && pc != 0x80000080u && pc != 0xBFC00180u &&
           psx_is_dispatchable(pc);
}

void defer_line(const char* head, int slot, uint32_t hint, const CPUState* ctx, int safe) {
    std::fprintf(stderr,
                 "savestate: %s slot %d \xE2\x80\x94 no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
                 "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                 head, slot, hint, ctx->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                 psx_netplay_rb_sticky_bb_pc(), ctx->gpr[31], safe, psx_irq_resume_context_snapshot_site());
}

void serve_save(CPUState* ctx, uint32_t hint) {
    const int slot = s_save_pending;
    const uint32_t r = savestate_resolve_resume_pc(ctx, hint);
    const int safe = psx_irq_resume_context_snapshot_safe_at(r);
    // The top three address bits are masked off, so 0x80012340 and 0x00012340 count as the same
    // place. With no hint, the resolved PC is accepted only when it is where the CPU stands, not
    // when it came from another fallback.
    const bool at_cpu = ctx->pc != 0 && (ctx->pc & 0x1FFFFFFFu) == (r & 0x1FFFFFFFu);
    if ((hint != 0 || at_cpu) && safe && savestate_resume_pc_ok(r)) {
        // Cleared before the work, so a request made from the notification below is kept and not
        // wiped.
        s_save_pending = -1;
        s_save_defer_slot = -1;
        update_pending_flag();
        if (hint == 0 && r != 0)
            std::fprintf(stderr, "savestate: slot %d resume_pc was 0 \xE2\x80\x94 using fallback pc=0x%08X\n", slot, r);
        char path[kPathBytes];
        bool ok = false;
        if (savestate_slot_path(slot, path, sizeof path)) {
            // The image must resume at r while the running machine keeps its own PC, so the PC is
            // changed in a copy.
            CPUState copy = *ctx;
            copy.pc = r;
            uint32_t bios = 0, entry = 0;
            savestate_get_integrity(&bios, &entry);
            ok = boot_state_save(&copy, bios, entry, path) == 1;
        }
        if (ok) {
            s_last_save_pc = r;
            s_save_failed = 0;
            // The side files follow a good image and cannot fail the save, as their outcome is not
            // looked at. A failed save leaves the side files of the slot's earlier image alone.
            savestate_capture_thumb(slot);
            savestate_write_hd_residency(slot);
        } else {
            s_last_save_pc = 0;
            s_save_failed = 1;
        }
        std::fprintf(stderr, "savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, r, path);
        finish(ok);
        psx_frontend_on_savestate_notify(0, slot, ok);
        return;
    }
    const double now = savestate_mono_ms();
    // The clock starts at the first poll that gets this far without a usable PC, not at the
    // request, and the details are logged once. Started at 5000 ms, the save fails at the first
    // poll that reaches the test below at 7000 ms or later.
    if (s_save_defer_slot != slot) {
        s_save_defer_slot = slot;
        s_save_defer_t0 = now;
        defer_line("deferring", slot, hint, ctx, safe);
    }
    if (now - s_save_defer_t0 < kSaveDeferLimitMs) return;
    s_save_pending = -1;
    s_save_defer_slot = -1;
    update_pending_flag();
    s_save_failed = 1;
    finish(false);
    defer_line("SAVE FAILED", slot, hint, ctx, safe);
    psx_frontend_on_savestate_notify(0, slot, 0);
}

int resume_predicate(uint32_t pc) { return savestate_resume_pc_ok(pc); }

// A rollback image that cannot be put back leaves a machine that is neither the old one nor the loaded one:
// running on would corrupt the player's session silently.
void restore_rollback_or_halt(int slot, const uint8_t* image, size_t length, CPUState* ctx) {
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    const int ok = s_seams.rollback_restore ? s_seams.rollback_restore(image, length, bios, entry, ctx)
                                            : boot_state_load_buffer_quiet(image, length, bios, entry, ctx);
    if (ok) return;
    static char reason[96];
    std::snprintf(reason, sizeof reason, "savestate: rollback image of slot %d could not be restored", slot);
    psx_fatal_halt(reason);
}

void serve_load(CPUState* ctx, uint32_t hint) {
    const uint32_t r = savestate_resolve_resume_pc(ctx, hint);
    // Nothing has been touched yet, so the load simply stays pending; unlike a save it has no time
    // limit.
    if (!psx_irq_resume_context_snapshot_safe_at(r)) return;
    const int slot = s_load_pending;
    s_load_pending = -1;
    update_pending_flag();
    const double t0 = savestate_mono_ms();
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);

    uint8_t* rollback = nullptr;
    size_t rollback_len = 0;
    // Taken before the loader may change ctx. It gets ctx with its own PC, not r, because after a
    // failed load the guest carries on from this call.
    if (!boot_state_save_buffer_raw(ctx, bios, entry, &rollback, &rollback_len)) {
        std::free(rollback);
        const bool blob = s_load_blob != nullptr;
        free_blob();
        s_load_failed = 1;
        std::fprintf(stderr, "savestate: LOAD FAILED slot %d (cannot capture rollback)\n", slot);
        psx_frontend_on_savestate_notify(1, blob ? -1 : slot, 0);
        finish(false);
        return;
    }
    const bool blob = s_load_blob != nullptr;
    int ok;
    if (blob) {
        ok = boot_state_load_buffer_checked(s_load_blob, s_load_blob_len, bios, entry, ctx, resume_predicate);
        if (!ok) std::fprintf(stderr, "savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", s_load_blob_len, entry);
        free_blob();
    } else {
        char path[kPathBytes];
        if (savestate_slot_path(slot, path, sizeof path)) {
            ok = boot_state_load_checked(path, bios, entry, ctx, resume_predicate);
            if (!ok) std::fprintf(stderr, "savestate: LOAD FAILED slot %d %s\n", slot, path);
        } else {
            ok = 0;
            std::fprintf(stderr, "savestate: LOAD FAILED slot %d (no path)\n", slot);
        }
    }
    if (!ok) {
        s_load_failed = 1;
        psx_frontend_on_savestate_notify(1, blob ? -1 : slot, 0);
        restore_rollback_or_halt(slot, rollback, rollback_len, ctx);
        std::free(rollback);
        finish(false);
        return;
    }
    std::free(rollback);
    const double t_loaded = savestate_mono_ms();
    psx_cycles_resync_after_restore(ctx);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    s_load_completed = 1;
    finish(true);
    psx_frontend_on_savestate_loaded();
    // A load from memory was queued as slot 0, so without the test slot 0's side file would be
    // applied to an unrelated image.
    if (!blob) savestate_read_hd_residency(slot);
    const double t_end = savestate_mono_ms();
    std::fprintf(stderr,
                 "savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
                 slot, ctx->pc, t_loaded - t0, t_end - t_loaded, t_end - t0, blob ? " [blob]" : "");
    psx_frontend_on_savestate_notify(1, blob ? -1 : slot, 1);
    if (s_seams.resume_at) s_seams.resume_at(ctx->pc);
    else psx_scheduler_resume_at(ctx->pc);
}

}  // namespace

// The failure flags inform callers of the take functions; neither finish nor the notification
// runs, so the generation stays as it was. The flag of a kind with nothing queued is left alone.
void savestate_cancel_pending(void) {
    if (s_save_pending >= 0 || s_save_defer_slot >= 0) s_save_failed = 1;
    if (s_load_pending >= 0) s_load_failed = 1;
    s_save_pending = s_load_pending = s_save_defer_slot = -1;
    s_last_save_pc = 0;
    g_psx_savestate_pending = 0;
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_SAVESTATE, g_psx_savestate_pending != 0);
    free_blob();
}

extern "C" {

int savestate_request_save(int slot) { return netplay_refuses() ? 0 : request_save_inner(slot); }
int savestate_request_load(int slot) { return netplay_refuses() ? 0 : request_load_inner(slot); }
int savestate_request_save_protocol(int slot) { return request_save_inner(slot); }

int savestate_request_load_protocol(int slot) {
    // A blob left by an earlier request would win over the slot file in serve_load.
    free_blob();
    return request_load_inner(slot);
}

int savestate_request_load_blob_protocol(const uint8_t* bytes, size_t length) {
    if (!request_allowed(1, -1, "savestate: load_blob \xE2\x80\x94 not configured\n")) return 0;
    if (!bytes || length < 1 || length > kBlobMaxBytes) return 0;
    if (!hle_scheduler_or_refuse(-1, "savestate: load_blob requires the HLE scheduler\n")) return 0;
    // Copied before the old blob is dropped, so a failed allocation leaves an earlier request
    // whole. The caller may release its bytes on return.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(length));
    if (!copy) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", length);
        return 0;
    }
    std::memcpy(copy, bytes, length);
    free_blob();
    // Slot 0 stands in so that the request counts as pending; the blob pointer, set right after,
    // is what serve_load follows.
    if (!request_load_inner(0)) {
        std::free(copy);
        return 0;
    }
    s_load_blob = copy;
    s_load_blob_len = length;
    return 1;
}

int savestate_pending(void) { return s_save_pending >= 0 || s_load_pending >= 0; }

void savestate_get_status(PsxSavestateStatus* out) {
    if (!out) return;
    out->generation = s_status_generation;
    out->pending = g_psx_savestate_pending;
    out->last_ok = s_status_last_ok;
    out->last_op = s_status_last_load ? 1 : 0;
    out->last_slot = s_status_last_slot;
}

// Writes the members without enclosing braces, for the caller to embed; text beyond size is cut.
// The wait reason is blanked once nothing is pending, since s_status_wait keeps its last value.
void savestate_status_json(char* buffer, size_t size) {
    if (!buffer || !size) return;
    std::snprintf(buffer, size,
                  "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d,\"polls\":%u,"
                  "\"wait\":\"%s\"",
                  s_status_generation, g_psx_savestate_pending, s_status_last_ok, s_status_last_load ? "load" : "save",
                  s_status_last_slot, s_status_polls, savestate_pending() ? s_status_wait : "");
}

// Reading clears the flag, so one finished load is reported once.
int savestate_take_load_completed(void) {
    const int v = s_load_completed;
    s_load_completed = 0;
    return v;
}
int savestate_take_load_failed(void) {
    const int v = s_load_failed;
    s_load_failed = 0;
    return v;
}
int savestate_take_save_failed(void) {
    const int v = s_save_failed;
    s_save_failed = 0;
    return v;
}
uint32_t savestate_last_save_pc(void) { return s_last_save_pc; }

int savestate_resume_pc_ok(uint32_t pc) { return acceptable(pc) ? 1 : 0; }

uint32_t savestate_resolve_resume_pc(const CPUState* ctx, uint32_t hint_pc) {
    // The order is the preference, from the interrupt snapshot down to the return address
    // register. A snapshot PC of 0x80012346 fails the alignment test, so an acceptable hint of
    // 0x80012340 is used instead. A missing snapshot or ctx contributes 0, which never passes.
    const uint32_t candidates[] = {
        psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0u,
        hint_pc,
        ctx ? ctx->pc : 0u,
        psx_compiled_irq_resume_pc(),
        psx_last_irq_check_pc(),
        psx_netplay_rb_sticky_bb_pc(),
        ctx ? ctx->gpr[31] : 0u,
    };
    for (uint32_t pc : candidates)
        if (acceptable(pc)) return pc;
    return 0;
}

void savestate_poll(CPUState* ctx, uint32_t hint_pc) {
    if (!ctx || (s_save_pending < 0 && s_load_pending < 0)) return;
    ++s_status_polls;
    if (psx_mod_function_entry_active()) {
        s_status_wait = "mod_callback";
        return;
    }
    if (!psx_mod_snapshot_ready()) {
        s_status_wait = "mod_snapshot";
        return;
    }
    if (psx_snapshot_host_call_depth() != 0 || func_override_active() || g_psx_guest_time_frozen) {
        s_status_wait = "host_continuation";
        return;
    }
    s_status_wait = "resume_pc";
    // Saving goes first, so with both queued and a usable PC the image holds the state from before
    // the load. The load's slot is tested afterwards, so a load queued by the save's notification
    // runs in this same poll.
    if (s_save_pending >= 0) serve_save(ctx, hint_pc);
    if (s_load_pending >= 0) serve_load(ctx, hint_pc);
}

double savestate_mono_ms(void) { return s_seams.clock_ms ? s_seams.clock_ms() : mono_ms(); }

// The seams are copied by value; null brings back the real clock, restore and resume.
void savestate_set_seams(const SavestateSeams* seams) { s_seams = seams ? *seams : SavestateSeams{}; }

void savestate_reset_for_test(void) {
    free_blob();
    s_save_pending = s_load_pending = s_save_defer_slot = -1;
    s_save_defer_t0 = 0;
    s_status_generation = 0;
    s_status_last_ok = 0;
    s_status_last_load = false;
    s_status_last_slot = -1;
    s_status_polls = 0;
    s_status_wait = "";
    s_load_completed = s_load_failed = s_save_failed = 0;
    s_last_save_pc = 0;
    g_psx_savestate_pending = 0;
    psx_safe_point_slow_mark(PSX_SAFE_POINT_SLOW_SAVESTATE, g_psx_savestate_pending != 0);
    savestate_slots_reset_for_test();
}

}  // extern "C"
