// The rewind controller: settings and their resolution from the environment, storage, per-vblank capture
// scheduling, the safe-point capture and load, the browser's navigation and the panel's slide. Called by the host
// front end (settings, configuration, vblank, hotkey, pause loop, present), the guest machine core (the safe
// point) and the debug server. Guest thread only.
//
// psx_scheduler_resume_at never returns: between the safe point and that call no object with a destructor lives on
// the stack, and every buffer is freed before it.
#include "state/rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom_spu/cdrom.h"
#include "cdrom_spu/mdec_device.h"
#include "core/machine_frontend_calls.h"
#include "core/machine_hook_calls.h"
#include "core/psx_devices.h"
#include "core/psx_sched.h"
#include "cpu_state.h"
#include "gpu/gpu.h"
#include "host/osd.h"
#include "state/boot_state.h"
#include "state/netplay.h"
#include "state/rewind_internal.h"
#include "state/savestate.h"

// Zero means the panel image is stale. The panel sets it to 1 after drawing, so each change here
// to the list, selection or open state writes 0.
int g_rewind_panel_dirty = 0;

namespace {

constexpr uint32_t kThumbPixels = REWIND_THUMB_W * REWIND_THUMB_H;
constexpr uint32_t kRepeatFirstMs = 280, kRepeatNextMs = 70;
constexpr float kSlideMs = 180.0f;

// Plain data, so the list can shift entries with memmove. One entry is 128 * 96 * 4 + 4 = 49156
// bytes, which comes to almost 10 MB at a depth of 200.
struct Thumb {
    uint32_t tick;
    uint32_t px[kThumbPixels];
};

// Settings: preferences (-1 none) and the resolved values.
int s_enabled_pref = -1, s_depth_pref = -1, s_interval_pref = -1;
// -1 means not resolved yet: rewind_wanted then reads the environment and preferences for all the
// settings at once. Setters called before that store just the preference.
int s_enabled = -1;
uint32_t s_depth = 50, s_interval = 15, s_fmv_interval = 4;

// Storage.
RbeSnapRing* s_ring = nullptr;
// s_thumbs and s_ticks run in parallel, oldest entry first, and their first s_count entries are
// valid. Whatever moves or drops an entry must do so in both.
Thumb* s_thumbs = nullptr;
uint32_t* s_ticks = nullptr;
int s_count = 0;
// The identity is kept even while rewind is off, so that turning it on later can allocate without
// a new configure call.
uint32_t s_bios = 0, s_entry = 0;
bool s_identity_known = false;
bool s_configured = false;

// Timing.
uint32_t s_frame = 0;
// -1 means nothing has been captured yet, which makes the next counted frame due at once.
int64_t s_last_capture_frame = -1;
// Set at a vblank and cleared once a capture succeeds, so a capture refused at one safe point is
// tried again at the next.
bool s_capture_due = false;

// Browser.
bool s_open = false;
int s_sel = 0;
bool s_load_pending = false;
// The request keeps the tick, not the list index, because the ring looks images up by tick.
uint32_t s_load_tick = 0;
bool s_left_was = false, s_right_was = false, s_acc_was = false, s_can_was = false;
int s_rep_dir = 0;
uint32_t s_rep_next = 0;

// Slide.
float s_slide = 0.0f;
// 1 slides in, -1 slides out, 0 is at rest.
int s_anim_dir = 0;
bool s_anim_started = false;
uint32_t s_anim_t0 = 0;

bool s_title_blocked = false;
RewindSeams s_seams = {};

// The strict comparison keeps the earlier step on a tie, so ascending steps favour the smaller
// one: an interval of 6 is 2 away from both 4 and 8 and gives 4.
uint32_t snap(int v, const uint32_t* steps, int n) {
    uint32_t best = steps[0];
    long best_d = labs(long(v) - long(best));
    for (int i = 1; i < n; ++i) {
        const long d = labs(long(v) - long(steps[i]));
        if (d < best_d) {
            best = steps[i];
            best_d = d;
        }
    }
    return best;
}
uint32_t snap_depth(int v) {
    static const uint32_t steps[] = {50, 100, 150, 200};
    return snap(v, steps, 4);
}
uint32_t snap_interval(int v) {
    static const uint32_t steps[] = {1, 4, 8, 12, 15};
    return snap(v, steps, 5);
}

// The integer value of a non-empty variable (atoi's reading), or false when unset or empty.
bool env_int(const char* name, int* out) {
    const char* v = std::getenv(name);
    if (!v || !*v) return false;
    *out = std::atoi(v);
    return true;
}

// Frame counts from the environment: 0 counts as 1, negative or above `hi` becomes `hi`.
int env_frames(int v, int hi) { return v == 0 ? 1 : v < 0 || v > hi ? hi : v; }

void resolve_enabled() {
    const char* v = std::getenv("PSX_REWIND");
    // A non-empty variable overrides the preference, and its first character alone decides: "0"
    // turns rewind off, any other text turns it on.
    if (v && *v) s_enabled = v[0] != '0';
    else s_enabled = s_enabled_pref > 0;
}
void resolve_interval() {
    int v = s_interval_pref > 0 ? s_interval_pref : 15;
    int e;
    // The clamped value is still snapped afterwards: 0 becomes 1 and stays 1, while -5 becomes 60
    // and ends at 15.
    if (env_int("PSX_REWIND_INTERVAL", &e)) v = env_frames(e, 60);
    s_interval = snap_interval(v);
}
void resolve_fmv_interval() {
    int e;
    // Unlike the normal interval this one is not snapped, so any value from 1 to 16 frames stands.
    s_fmv_interval = env_int("PSX_REWIND_FMV_INTERVAL", &e) ? uint32_t(env_frames(e, 16)) : 4u;
}
void resolve_depth() {
    int v = s_depth_pref > 0 ? s_depth_pref : 50;
    int e;
    // Negative or large values become 200 and values below 4 become 4, which then snaps to 50. A
    // value of 120 passes through and snaps to 100.
    if (env_int("PSX_REWIND_DEPTH", &e)) v = e < 0 || e > 200 ? 200 : e < 4 ? 4 : e;
    s_depth = snap_depth(v);
}

bool rewind_wanted() {
    if (s_enabled < 0) {
        resolve_enabled();
        resolve_interval();
        resolve_fmv_interval();
        resolve_depth();
    }
    return s_enabled > 0;
}

bool active() { return rewind_wanted() && s_configured && s_ring; }

// The count returns to 0 together with the arrays, so the index checks in psx_rewind_tick_at and
// psx_rewind_thumb_at turn every index away once the memory is gone.
void free_storage() {
    rbe_snap_ring_destroy(s_ring);
    s_ring = nullptr;
    std::free(s_thumbs);
    s_thumbs = nullptr;
    std::free(s_ticks);
    s_ticks = nullptr;
    s_count = 0;
    s_sel = 0;
    s_configured = false;
}

// No clock is available here, so the start time is left open and the next psx_rewind_present_tick
// supplies it.
void start_anim(int dir) {
    s_anim_dir = dir;
    s_anim_started = false;
    s_anim_t0 = 0;
}

void close_browser() {
    if (s_open) g_rewind_panel_dirty = 0;
    s_open = false;
    s_rep_dir = 0;
    start_anim(-1);
}

// Clamps at both ends instead of wrapping, and an empty list selects 0. The panel is marked stale
// just when the selection really moves.
void select(int index) {
    if (s_count <= 0) index = 0;
    else if (index < 0) index = 0;
    else if (index >= s_count) index = s_count - 1;
    if (index != s_sel) g_rewind_panel_dirty = 0;
    s_sel = index;
}

// Records the request and closes the browser. The machine is not touched until psx_rewind_poll
// reaches a safe point and calls serve_load.
void queue_load() {
    if (!s_open || s_count <= 0) return;
    s_load_pending = true;
    s_load_tick = s_ticks[s_sel];
    close_browser();
}

// Nearest-pixel sampling of the displayed picture, with 320 x 240 assumed where a size is 0. At
// 320 x 240 the last column reads x = 127 * 320 / 128 = 317 and the last row y = 95 * 240 / 96 =
// 237. Alpha is forced to opaque for a live picture, while a disabled display gives plain 0.
void take_thumb(uint32_t* px) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int w = info.width ? info.width : 320, h = info.height ? info.height : 240;
    for (int r = 0; r < REWIND_THUMB_H; ++r)
        for (int c = 0; c < REWIND_THUMB_W; ++c)
            px[r * REWIND_THUMB_W + c] =
                info.disabled ? 0u
                              : gpu_display_pixel_argb(&info, c * w / REWIND_THUMB_W, r * h / REWIND_THUMB_H) |
                                    0xFF000000u;
}

bool capturable(uint32_t pc) {
    return psx_irq_resume_context_snapshot_safe_at(pc) && savestate_resume_pc_ok(pc);
}

void capture(CPUState* ctx, uint32_t hint) {
    const uint32_t r = savestate_resolve_resume_pc(ctx, hint);
    if (!capturable(r)) return;  // again at the next safe point
    // The resume PC goes into a copy, so the running guest's own registers stay as they are.
    CPUState copy = *ctx;
    copy.pc = r;
    // The image is stored before the list changes: on failure the list stays as it was and the
    // capture remains due.
    if (!psx_capture_ring_save(s_ring, s_frame, &copy, s_bios, s_entry)) return;
    int at = -1;
    // A tick that is already listed gets its thumbnail refreshed in place instead of a second
    // entry.
    for (int i = 0; i < s_count; ++i)
        if (s_ticks[i] == s_frame) at = i;
    if (at < 0) {
        // A full list drops its oldest entry. At depth 50, entries 1 to 49 move down one place,
        // the count falls to 49, and the new entry takes index 49.
        if (s_count == int(s_depth)) {
            std::memmove(s_ticks, s_ticks + 1, sizeof(uint32_t) * (s_depth - 1));
            std::memmove(s_thumbs, s_thumbs + 1, sizeof(Thumb) * (s_depth - 1));
            --s_count;
        }
        at = s_count++;
        s_ticks[at] = s_frame;
        s_sel = at;
    }
    s_thumbs[at].tick = s_frame;
    take_thumb(s_thumbs[at].px);
    g_rewind_panel_dirty = 0;
    s_last_capture_frame = s_frame;
    s_capture_due = false;
}

int resume_predicate(uint32_t pc) { return savestate_resume_pc_ok(pc); }

// A rollback image that cannot be put back leaves a machine that is neither the old one nor the snapshot: running
// on would corrupt the session silently.
void restore_rollback_or_halt(const uint8_t* image, size_t length, CPUState* ctx) {
    const int ok = s_seams.rollback_restore ? s_seams.rollback_restore(image, length, s_bios, s_entry, ctx)
                                            : boot_state_load_buffer_quiet(image, length, s_bios, s_entry, ctx);
    if (!ok) psx_fatal_halt("rewind: rollback image could not be restored");
}

// Puts a ring snapshot back into the live machine, with a rollback image in reserve. At an unsafe
// PC it returns with the request still pending, so the next safe point tries again.
void serve_load(CPUState* ctx, uint32_t hint) {
    const uint32_t r = savestate_resolve_resume_pc(ctx, hint);
    if (!psx_irq_resume_context_snapshot_safe_at(r)) return;
    // Cleared before the exits below, so a load that fails is given up and not repeated at every
    // safe point.
    s_load_pending = false;
    close_browser();
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "tovrik: rewind load needs HLE scheduler\n");
        return;
    }
    const uint32_t tick = s_load_tick;
    uint64_t length = 0;
    // The image is not freed here, and it is last used before rbe_snap_ring_drop_after changes the
    // ring.
    const uint8_t* image = rbe_snap_ring_peek(s_ring, tick, &length);
    if (!image) return;
    uint8_t* rollback = nullptr;
    size_t rollback_len = 0;
    // Must come before the load, which writes into the running machine and may fail partway.
    if (!boot_state_save_buffer_raw(ctx, s_bios, s_entry, &rollback, &rollback_len)) {
        std::free(rollback);
        return;
    }
    if (!boot_state_load_buffer_checked(image, size_t(length), s_bios, s_entry, ctx, resume_predicate)) {
        // After a successful rollback the guest carries on where it was, with the list and the
        // ring untouched.
        restore_rollback_or_halt(rollback, rollback_len, ctx);
        std::free(rollback);
        return;
    }
    std::free(rollback);
    // The frame counter goes back to the loaded tick, so newer ticks will be counted again and
    // their old entries must leave both the ring and the list. With ticks 15, 30, 45 and 60,
    // loading 30 keeps two entries, selects index 1 and continues from frame 30.
    rbe_snap_ring_drop_after(s_ring, tick);
    int kept = 0;
    for (int i = 0; i < s_count; ++i) {
        if (s_ticks[i] > tick) continue;
        if (kept != i) {
            s_ticks[kept] = s_ticks[i];
            std::memcpy(&s_thumbs[kept], &s_thumbs[i], sizeof(Thumb));
        }
        ++kept;
    }
    s_count = kept;
    s_sel = kept > 0 ? kept - 1 : 0;
    g_rewind_panel_dirty = 0;
    s_frame = tick;
    // The loaded snapshot counts as the latest capture, so at an interval of 15 a load of tick 30
    // makes the next one due at 45.
    s_last_capture_frame = tick;
    s_capture_due = false;
    // These steps need the restored state, and they have to precede the resume because the real
    // resume call does not come back.
    psx_cycles_resync_after_restore(ctx);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    psx_frontend_on_savestate_loaded();
    host_osd_push("Rewind loaded", 1200);
    if (s_seams.resume_at) s_seams.resume_at(ctx->pc);
    else psx_scheduler_resume_at(ctx->pc);
}

}  // namespace

RewindPanelView rewind_panel_view(void) {
    // The tick is read just when the list has entries, since s_ticks is null after free_storage.
    return RewindPanelView{s_count, s_sel, s_count > 0 ? s_ticks[s_sel] : 0u, s_slide};
}

extern "C" {

// ---- Settings and lifecycle ------------------------------------------------------------------------------------------
void psx_rewind_set_enabled(int on) {
    s_enabled_pref = on ? 1 : 0;
    // Before the first resolution, storing the preference is enough, because rewind_wanted will
    // read it.
    if (s_enabled < 0) return;
    resolve_enabled();
    // If configure ran while rewind was off, it kept the identity without allocating, so the
    // storage is created now.
    if (s_enabled > 0 && !s_configured && s_identity_known) psx_rewind_configure(s_bios, s_entry);
}

void psx_rewind_set_depth(int count) {
    s_depth_pref = int(snap_depth(count));
    if (s_enabled < 0) return;
    const uint32_t before = s_depth;
    resolve_depth();
    // The list and thumbnails are sized by the depth: a new depth needs new storage.
    if (s_depth != before && s_configured) psx_rewind_configure(s_bios, s_entry);
}

void psx_rewind_set_interval(int frames) {
    s_interval_pref = int(snap_interval(frames));
    // No new storage is needed: the next psx_rewind_note_frame uses the new interval.
    if (s_enabled >= 0) resolve_interval();
}

void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc) {
    s_bios = bios_checksum;
    s_entry = entry_pc;
    s_identity_known = true;
    if (!rewind_wanted()) return;
    // Configuring again discards the history, since the storage is rebuilt from nothing.
    free_storage();
    s_ring = rbe_snap_ring_create(s_depth);
    s_thumbs = static_cast<Thumb*>(std::calloc(s_depth, sizeof(Thumb)));
    s_ticks = static_cast<uint32_t*>(std::calloc(s_depth, sizeof(uint32_t)));
    if (!s_ring || !s_thumbs || !s_ticks) {
        free_storage();
        std::fprintf(stderr, "tovrik: rewind alloc failed \xE2\x80\x94 disabled\n");
        // 0 rather than -1 keeps rewind_wanted from resolving the settings again. A later
        // psx_rewind_set_enabled(1) can still retry the allocation.
        s_enabled = 0;
        return;
    }
    s_configured = true;
    s_frame = 0;
    s_last_capture_frame = -1;
    s_capture_due = false;
    g_rewind_panel_dirty = 0;
    // The logged window takes 60 frames as one second: 50 snapshots at 15 frames give 12.5 s.
    std::fprintf(stderr, "tovrik: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) \xE2\x80\x94 F8 / View / L3\n",
                 s_interval, s_fmv_interval, s_depth, double(s_depth) * s_interval / 60.0);
}

void psx_rewind_shutdown(void) {
    free_storage();
    s_open = false;
    s_load_pending = false;
    s_capture_due = false;
    s_slide = 0.0f;
    s_anim_dir = 0;
}

// Keeps the storage and the frame counter. A queued load is cancelled because its tick is no
// longer in the ring, and the next counted frame is due for capture.
int psx_rewind_discard_history(void) {
    if (!s_configured) return 0;
    const int listed = s_count;
    rbe_snap_ring_clear(s_ring);
    s_count = 0;
    s_sel = 0;
    s_load_pending = false;
    s_last_capture_frame = -1;
    g_rewind_panel_dirty = 0;
    return listed;
}

int psx_rewind_enabled(void) { return active() ? 1 : 0; }
// The comma operator runs rewind_wanted for its side effect, so a call before configuration
// returns the resolved value and not the initial one.
uint32_t psx_rewind_interval(void) { return rewind_wanted(), s_interval; }
uint32_t psx_rewind_fmv_interval(void) { return rewind_wanted(), s_fmv_interval; }
uint32_t psx_rewind_depth(void) { return rewind_wanted(), s_depth; }

// ---- Frames and the safe point -----------------------------------------------------------------------------------------
void psx_rewind_note_frame(void) {
    // The counter stands still while the browser is open, during netplay and in a blocked mode, so
    // ticks measure recordable frames and not elapsed time.
    if (!active() || s_open || psx_netplay_active() || s_title_blocked) return;
    ++s_frame;
    uint32_t interval = s_interval;
    // A 24-bit display, recent movie decoding or an XA stream selects the movie interval, but just
    // when it is shorter: a normal interval of 1 stays 1 against a movie interval of 4.
    if ((gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active()) &&
        s_fmv_interval < interval)
        interval = s_fmv_interval;
    if (s_last_capture_frame < 0 || int64_t(s_frame) - s_last_capture_frame >= int64_t(interval))
        s_capture_due = true;
}

void psx_rewind_poll(CPUState* ctx, uint32_t hint_pc) {
    if (!active() || !psx_mod_snapshot_ready()) return;
    // A pending load comes before any capture, and this poll ends there even when the load has to
    // wait.
    if (s_load_pending) {
        if (ctx) serve_load(ctx, hint_pc);
        return;
    }
    // The conditions are tested again because the browser, netplay or the block may have changed
    // since the vblank that marked the capture due.
    if (s_capture_due && !s_open && !psx_netplay_active() && !s_title_blocked && ctx) capture(ctx, hint_pc);
}

uint32_t psx_rewind_frame(void) { return s_frame; }
int psx_rewind_capture_due(void) { return s_capture_due ? 1 : 0; }

// ---- Browser -----------------------------------------------------------------------------------------------------------
int psx_rewind_toggle(void) {
    if (!active()) {
        host_osd_push("Rewind is off \xE2\x80\x94 enable it in Settings", 1800);
        return 0;
    }
    if (psx_netplay_active()) {
        host_osd_push("Rewind off during netplay", 1500);
        return 0;
    }
    if (s_title_blocked && !s_open) {
        host_osd_push("Rewind is off in this mode", 1500);
        return 0;
    }
    if (s_open) {
        close_browser();
        return 1;
    }
    s_open = true;
    start_anim(1);
    // All keys start as held, so a key still down from opening the browser does nothing until it
    // is released and pressed again.
    s_left_was = s_right_was = s_acc_was = s_can_was = true;
    s_rep_dir = 0;
    s_sel = s_count > 0 ? s_count - 1 : 0;
    g_rewind_panel_dirty = 0;
    host_osd_push(s_count > 0 ? "Rewind" : "Rewind (no snaps yet)", 1200);
    return 1;
}

int psx_rewind_is_open(void) { return s_open ? 1 : 0; }
int psx_rewind_snap_count(void) { return s_count; }
int psx_rewind_selected(void) { return s_sel; }
uint32_t psx_rewind_tick_at(int index) { return index >= 0 && index < s_count ? s_ticks[index] : 0; }

void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms) {
    if (!s_open) return;
    const bool l = left != 0, r = right != 0, a = accept != 0, c = cancel != 0;
    const bool l_edge = l && !s_left_was, r_edge = r && !s_right_was;
    const bool a_edge = a && !s_acc_was, c_edge = c && !s_can_was;
    // Saved before any of the returns below, so one press counts as one edge whichever branch
    // handles it. Cancel wins over accept, and accept over a direction.
    s_left_was = l;
    s_right_was = r;
    s_acc_was = a;
    s_can_was = c;
    if (c_edge) {
        close_browser();
        return;
    }
    if (a_edge && s_count > 0) {
        queue_load();
        return;
    }
    if (l_edge || r_edge) {
        const int dir = l_edge ? -1 : 1;
        select(s_sel + dir);
        g_rewind_panel_dirty = 0;
        s_rep_dir = dir;
        // A press at 1000 ms moves at once, repeats from 1280 ms and then again 70 ms after each
        // repeat.
        s_rep_next = now_ms + kRepeatFirstMs;
        return;
    }
    const int held = l ? -1 : r ? 1 : 0;
    if (held == 0) {
        s_rep_dir = 0;
        return;
    }
    // Repeats follow the direction last pressed: with both keys down after a press of left,
    // letting go of left does not make right repeat. The signed difference keeps the test valid
    // when the millisecond clock wraps.
    if (held == s_rep_dir && int32_t(now_ms - s_rep_next) >= 0) {
        select(s_sel + held);
        s_rep_next = now_ms + kRepeatNextMs;
    }
}

void psx_rewind_move(int step) {
    if (s_open) select(s_sel + step);
}
void psx_rewind_accept(void) { queue_load(); }
void psx_rewind_cancel(void) {
    if (s_open) close_browser();
}
int psx_rewind_load_pending(void) { return s_load_pending ? 1 : 0; }

// Blocking drops a due capture and closes the browser, but the snapshots already taken stay
// listed.
int psx_rewind_set_title_blocked(int blocked) {
    s_title_blocked = blocked != 0;
    if (s_title_blocked) {
        s_capture_due = false;
        if (s_open) close_browser();
    }
    return s_title_blocked ? 1 : 0;
}
int psx_rewind_title_blocked(void) { return s_title_blocked ? 1 : 0; }

// ---- Panel ---------------------------------------------------------------------------------------------------------------
void psx_rewind_present_tick(uint32_t now_ms) {
    if (s_anim_dir == 0) return;
    // Time starts at the first presented frame, so a delay before it does not skip part of the
    // slide.
    if (!s_anim_started) {
        s_anim_started = true;
        s_anim_t0 = now_ms;
    }
    float t = float(now_ms - s_anim_t0) / kSlideMs;
    if (t > 1.0f) t = 1.0f;
    const float r = 1.0f - t;
    if (s_anim_dir > 0) {
        // The slide slows towards its end: after 90 of the 180 ms it stands at 1 - 0.5 * 0.5 =
        // 0.75, and on the way out at 0.25. Near either end it is set to exactly 1 or 0 and the
        // animation stops.
        s_slide = 1.0f - r * r;
        if (s_slide >= 0.999f) {
            s_slide = 1.0f;
            s_anim_dir = 0;
        }
    } else {
        s_slide = r * r;
        if (s_slide <= 0.001f) {
            s_slide = 0.0f;
            s_anim_dir = 0;
        }
    }
}

// The open and animation tests matter at the very start, when the slide is still 0 and needs a
// presented frame to advance.
int psx_rewind_needs_present(void) { return s_anim_dir != 0 || s_slide > 0.01f || s_open; }


const uint32_t* psx_rewind_thumb_at(int index) {
    // Points into the live list, so its contents change when a capture shifts the entries, and it
    // ends with the storage.
    return index >= 0 && index < s_count && s_thumbs ? s_thumbs[index].px : nullptr;
}

// ---- Diagnostics and test seams ------------------------------------------------------------------------------------------
const RbeSnapRing* psx_rewind_ring(void) { return s_ring; }
RbeSnapRing* psx_rewind_ring_mut(void) { return s_ring; }
// The struct is copied, so the caller need not keep it.
void psx_rewind_set_seams(const RewindSeams* seams) { s_seams = seams ? *seams : RewindSeams{}; }

void psx_rewind_reset_for_test(void) {
    // Storage goes first. The -1 in s_enabled below then makes the next use resolve every setting
    // again.
    psx_rewind_shutdown();
    s_enabled_pref = s_depth_pref = s_interval_pref = -1;
    s_enabled = -1;
    s_depth = 50;
    s_interval = 15;
    s_fmv_interval = 4;
    s_identity_known = false;
    s_frame = 0;
    s_last_capture_frame = -1;
    s_title_blocked = false;
    s_left_was = s_right_was = s_acc_was = s_can_was = false;
    s_rep_dir = 0;
    s_anim_started = false;
}

}  // extern "C"
