// Frame generation's record of what each guest frame drew, kept by the render thread's replay: four frame lists
// (command log, entry offsets, drawing-state snapshot, the presented rectangle once complete), the registry of
// presented display buffers, the side data that applies to the next triangle, and the primitive summaries that
// camera fitting reads. Render thread only.
#pragma once
#include <stdint.h>

#include <atomic>

#include "present/fg_geometry.h"
#include "gl/gl_rth_fg_test_seams.h"
#include "present/fg_tick.h"

struct GlFgList {
  uint8_t* log;
  uint64_t len, cap;  // log bytes used and allocated (1 MiB at first, doubling)
  uint32_t* off;      // byte offset of each entry
  int32_t n, ncap;    // entries, and room (8192 at first, doubling)
  int32_t snap[27];   // drawing state when the list began
  int32_t complete, wide;
  int32_t present_x, present_y;
  int32_t disp_w, disp_h, wide_w, wide_margin, scale;
  int32_t words[2];   // opcode 31: argument words 4 and 5; opcode 32: word 3 and 0
};

// One triangle as fitting sees it.
struct GlFgPrim {
  int32_t index;        // of its command in the current list
  uint32_t hash;        // appearance hash
  uint8_t id[12];       // the matched source's identity, else 0
  float x[3], y[3];     // pixels
  float vec[3][4];      // the matched source's vertex vectors, else 0
  float z[3];           // depths of the last depth triangle (below 1.0 read as 0), else 0
  int32_t area[4];      // drawing area x1, y1, x2, y2
};

struct GlFgRect {
  int32_t x, y, w, h;
};

extern GlFgList s_fg_l[4];
extern int32_t s_fg_cur, s_fg_older, s_fg_newer;  // -1: none
extern GlFgRect s_fg_buf[4];
extern int32_t s_fg_nbuf, s_fg_cur_buf;
extern int32_t s_fg_pc[6], s_fg_pc_valid;
extern float s_fg_dz[3];
extern int32_t s_fg_dz_valid;
extern uint8_t s_fg_src[84];
extern int32_t s_fg_src_valid;
extern uint64_t s_fg_src_seen;
extern GlFgPrim* s_fg_raw;
extern int32_t s_fg_nraw, s_fg_rawcap;
extern int32_t s_fg_partial;
extern uint64_t s_fg_captured;  // entries logged
extern uint64_t s_fg_dups, s_fg_flips;
extern int32_t s_fg_have_last, s_fg_last_dx, s_fg_last_dy, s_fg_vblanks;
extern int32_t s_fg_pending, s_fg_last_n;
extern char s_fg_noplan_why[96];
extern uint64_t s_fg_last_gen_ns;
// Plans refused, by reason (breaker, behind, hold, no room).
extern uint64_t s_fg_skipped_plan, s_fg_np_brk, s_fg_np_stale, s_fg_np_held, s_fg_np_room;
extern double s_fg_fit_s;                         // seconds left for generated frames in a real frame
extern int32_t s_fg_last_slots, s_fg_plan_n;      // display slots per real frame; the last plan's count

// The held real frame: the capture's copy of its present record out of the ring (head and planes, `s_fg_real_cap`
// bytes of room); the generations rejected after a failed fit or placement, and why the last was. (The planned
// sequence the tick then shows, the request that the next present be captured instead of shown and whether
// presentation kept it are presentation's: present/fg_tick.h.)
extern uint8_t* s_fg_real_p;
extern uint64_t s_fg_real_cap;
extern uint64_t s_fg_rejected;
extern char s_fg_reject_why[64];
extern double s_fg_last_match_ms;
// Generated-frame timer queries the tick begins (slot = index & 3) and the replay collects, oldest first: their CPU
// times, the producer and consumer indices, availability (-1 not probed, 0 none, 1 yes).
extern uint32_t s_fg_q[4];
extern uint64_t s_fg_q_cpu[4];
extern uint64_t s_fg_qt, s_fg_qh;
// What generated frames cost, for presentation's status: read under the sequence counter (odd while written).
extern std::atomic<uint64_t> s_fg_gen_cost_seq, s_fg_gen_cost_ns, s_fg_gen_measured;
extern double s_fg_gen_cpu_ms, s_fg_gen_gpu_ms;
// The two last-scene slots reprojection warps from: texture and framebuffer, size, scale, list index (-1 none),
// and the newest slot.
extern uint32_t s_rp_ls_tex[2], s_rp_ls_fbo[2];
extern int32_t s_rp_ls_w[2], s_rp_ls_h[2], s_rp_ls_S[2], s_rp_ls_li[2], s_rp_ls_new;

// Presentation's surfaces, real-frame present and tick as the replay and the ring call them: presentation's own
// unless a test installed doubles (rth_fg_set_seams).
extern RthFgSeams g_rth_fg_seams;

extern "C" {
// Presentation's: completes the current list and moves the capture to the next one. (Its tick, surfaces, blit, kept
// real frame and hold reason: present/fg_tick.h; the hash: present/fg_geometry.h.)
void fg_rotate(void);
}
// Steps of an accepted plan of n frames at a real present: the camera fit (0 when rejected, the reason kept), the
// copy of the present record and its capture, reprojection's scene copy and the schedule with the tick armed, timed
// from when the held frame is ready to show. Render thread only.
int rth_fg_fit(int32_t n);
void rth_fg_accept(uint16_t opcode, const uint8_t* payload, int32_t n);
// The newer frame's presented scene (list `newer`, b) into the slot after the newest one, from the live surface it
// was drawn to (the wide slot of its buffer, else the high-resolution one): reprojection warps from it, a redraw of
// the older frame lays it under. Render thread only.
void rth_fg_copy_scene(const GlFgList& b, int32_t newer);
// Keeps the newer frame's picture (reprojection's source, the older frame's base at the next real frame).
void rth_fg_keep_picture(void);
// Deletes the last-scene slots (render-thread stop, with the context on the caller).
void rth_fg_release(void);
// Generated-frame costs measured since the last real frame go to the cost model (the queries that finished).
void rth_fg_collect_costs(void);
// Begins list `i` afresh: empty log, offsets and summaries, not complete, the drawing state as it is now.
void fg_list_begin(int i);
