// Frame generation's record of what each guest frame drew, kept by the render thread's replay: four frame lists
// (command log, entry offsets, drawing-state snapshot, the presented rectangle once complete), the registry of
// presented display buffers, the side data that applies to the next triangle, and the primitive summaries that
// camera fitting reads. Render thread only.
#pragma once
#include <stdint.h>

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
// Plans refused, by reason (breaker, behind, hold, no room), and plans with room that nothing could show yet.
extern uint64_t s_fg_skipped_plan, s_fg_np_brk, s_fg_np_stale, s_fg_np_held, s_fg_np_room, s_fg_unfit;
extern double s_fg_fit_s;                         // seconds left for generated frames in a real frame
extern int32_t s_fg_last_slots, s_fg_plan_n;      // display slots per real frame; the last plan's count

extern "C" {
// Presentation's: completes the current list and moves the capture to the next one.
void fg_rotate(void);
// FNV-1a over the little-endian bytes of `count` words, from `seed`.
uint32_t fg_hash(uint32_t seed, const uint32_t* words, int count);
}
// Begins list `i` afresh: empty log, offsets and summaries, not complete, the drawing state as it is now.
void fg_list_begin(int i);
