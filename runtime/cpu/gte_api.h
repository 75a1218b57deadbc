// GTE entry points: COP2 register access and command execution for compiled code, shards and the interpreter,
// the side controls that the front end, GPU, renderers and render passes set or read, and the NCLIP services.
// Everything runs on the guest thread except gte_postfx_projection_read (render thread) and
// gte_postfx_projection_enable (renderer), which form a sequence lock with the RTPS publication.
#pragma once
#include <atomic>
#include <cstdint>

#include "cpu_state.h"
#include "psx_contract.h"
#include "psx_mod_render.h"

extern "C" {

// ---- Registers and commands -------------------------------------------------------------------------------------
// (gte_execute and the register reads and writes are the contract's: psx_contract.h. Register numbers above 31 are
// ignored on write and read as 0.)

// A command as gte_execute runs it, without charging latency (high-level emulation code).
void psx_hle_gte_execute(CPUState* ctx, uint32_t command);


// After a savestate restored `ctx`: re-canonicalise, invalidate every PGXP shadow and the precision timeline.
void gte_canonicalize_cpu_state(CPUState* ctx);

// Replay sandbox for a throw-away second execution of guest code: commands give the same register results but
// touch no side table. begin returns 1 when it opened the sandbox, 0 when it was already open (no nesting).
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);
bool gte_replay_sandbox_open(void);

// GTE commands the guest has issued since start-up (compiled, interpreted or through the HLE entry; not those
// re-run in the replay sandbox). Guest thread.
uint64_t gte_get_exec_count(void);

// Projection hook run before RTPS/RTPT (installed by projection replay). A non-zero result means the hook wrote
// a replacement matrix into control registers 0-7, which the dispatcher restores after the command.
typedef int (*PsxProjectionCommandFn)(CPUState* ctx, uint32_t command, bool charge);

// ---- Field of view and display aspect --------------------------------------------------------------------------
// H' = H * num / den; 1:1 when either is not positive. Returns 1.
int gte_set_fov_scale(int num, int den);
// Horizontal compression for a width:height display: xnum:xden = 4h : 3w reduced (1:1 when either is not
// positive, returning width > 0); returns the reduced xden.
int gte_set_display_aspect(int width, int height);
// `fov_scale` of the [video] table of the TOML file at `path`; 1.0 when absent, unreadable or out of (0, 8]
// (those print "tovrik: [video] fov_scale ignored (<why>); using 1.0 (faithful)"). Never fails.
double psx_projection_scale_load_config(const char* path);

// ---- Widescreen far and dome exceptions --------------------------------------------------------------------------
// Returns the previous setting.
bool gte_ws_set_suppress(bool on);
void gte_ws_set_far_threshold(int32_t sz);
int32_t gte_ws_get_far_threshold(void);
// Copies (minimum SZ3 or 0 when none, maximum, count, far count), skipping null pointers, then resets them.
void gte_ws_get_sz_stats(int32_t* min, int32_t* max, uint32_t* n, uint32_t* far);
// Dome expansion ratio 3w : 4h for displays wider than 4:3, else 1:1.
void gte_ws_set_dome_expand(bool on, int32_t w, int32_t h);
// Up to 32 guest call sites (masked to physical addresses) whose projections are sky geometry.
void gte_ws_configure_dome_sites(const uint32_t* sites, int n);
void gte_dome_probe(bool on, int32_t threshold);
// Copies the non-empty probe slots in slot order (at most `max` and 48); returns how many.
int gte_dome_probe_dump(uint32_t* keys, uint32_t* hits, int32_t* max_sz, int max);

// ---- Render pose and view (render passes) ------------------------------------------------------------------------
// GteRenderPose and GteRenderView are the plugin interface's records (psx_mod_render.h).
static_assert(sizeof(GteRenderPose) == 176, "the plugin interface passes a 176-byte pose");

void gte_render_pose_set(const GteRenderPose* pose);
void gte_render_pose_get(GteRenderPose* out);
void gte_render_view_set(const GteRenderView* view);
void gte_render_view_get(GteRenderView* out);

// ---- Post-effect projection (sequence lock, render thread reads) --------------------------------------------------
struct GtePostfxProjection { uint32_t h; int32_t ofx; int32_t ofy; };
// Turns publication on or off; a change invalidates earlier publications. Returns the previous generation word.
uint32_t gte_postfx_projection_enable(bool on);
// The last (H, OFX, OFY) an RTPS published since publication was enabled; false when none or after three torn
// attempts. Never blocks. Render thread.
bool gte_postfx_projection_read(GtePostfxProjection* out);

// ---- Precision timeline -------------------------------------------------------------------------------------------
void gte_precision_timeline_invalidate(void);
uint32_t gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
bool gte_precision_speculative_active(void);
void gte_precision_tracking_set(bool on);
// SWC2 hook: carries the precise shadow of screen registers 12-15 to the stored word.
void gte_precision_invalidate_word(void);
bool gte_precision_load_word(uint32_t address, uint32_t value, int32_t* x, int32_t* y, uint16_t* z);
void gte_precision_checkpoint_begin(void);
void gte_precision_checkpoint_rollback(void);
// Generation of geometry-correction entries and NCLIP precise state (never 0).
uint32_t gte_precision_generation(void);

// ---- Geometry correction grid -------------------------------------------------------------------------------------
void gte_geometry_correction_set(bool on);
bool gte_geometry_correction_enabled(void);
uint64_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(uint64_t* lookups, uint64_t* hits, uint64_t* stale, uint64_t* ambiguous);
// The 16.16 precise position recorded this generation for the screen word `sxy`; false when none.
bool gte_geometry_correction_lookup(uint32_t sxy, int32_t* x, int32_t* y);
bool gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t* x, int32_t* y);

// ---- Frame-generation source -------------------------------------------------------------------------------------
struct GteFgSource {
  uint32_t sequence, vertex_hash, function;
  int32_t view_x, view_y, view_z;
  uint32_t scaled_h;
};
void gte_fg_source_set(bool on);
bool gte_fg_source_enabled(void);
// Copies up to two unambiguous source records of the screen cell of `sxy` stamped within 4 host frames.
int gte_fg_source_lookup(uint32_t sxy, GteFgSource out[2]);

// ---- Diagnostics (the rings they name are not kept) ----------------------------------------------------------------
uint32_t gte_rtp_ring_total(void);
uint32_t gte_latch_total(void);
uint32_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char* buf, uint32_t size, uint32_t count, int flag);
int gte_intpl_ring_dump_json(char* buf, uint32_t size, uint32_t count, int flag);
int gte_latch_dump_json(char* buf, uint32_t size, uint32_t count);
int gte_fstat_dump_json(char* buf, uint32_t size, uint32_t frames);

// ---- NCLIP winding services ---------------------------------------------------------------------------------------
struct GteNclipStat { uint32_t key, calls, c2, c3, last_frame; };

// Sign (-1, 0, 1) to use for `mac0` at a configured guest branch site.
int gte_nclip_exact_sign(int32_t mac0, uint32_t site);
// The precise sign of the last (previous) NCLIP when it had a horizontally saturated vertex and `native` is its
// MAC0 and nothing invalidated it since.
bool gte_nclip_native_wide_sign(int32_t native, int* out);
bool gte_nclip_native_wide_previous_sign(int32_t native, int* out);
// Whether a zero MAC0 directly after the NCLIP that made it is to be taken as front-facing.
bool gte_nclip_zero_positive(bool already_decided, uint32_t site);
void gte_nclip_exact_set_enabled(bool on);
bool gte_nclip_exact_enabled(void);
void gte_nclip_precise_stats(uint64_t* hits, uint64_t* fallbacks, uint64_t* disagreements);
int gte_nclip_func_stats(GteNclipStat* out, int max);
int gte_nclip_site_stats(GteNclipStat* out, int max);
void gte_nclip_stats_reset(void);
// Dropped keys of the site and function tables (all 256 slots taken).
void gte_nclip_dropped(uint32_t* site_dropped, uint32_t* func_dropped);

}  // extern "C"

// Installed and removed by projection replay; read with a plain atomic load before each RTPS/RTPT.
extern std::atomic<PsxProjectionCommandFn> g_psx_projection_command;
