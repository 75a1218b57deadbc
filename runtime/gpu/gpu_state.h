// GPU front-end state shared by the files of the front end (ports, command execution, triangle preparation,
// snapshot, 24-bit staging). Not for other subsystems: they use gpu.h. Emulation thread only.
#pragma once
#include <stdint.h>

#include "gpu/gpu_ws.h"
#include "gpu/ws_engine.h"

// Every register of the front end that travels in the register snapshot, by its register name.
struct GpuRegs {
  uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
  uint32_t dither_enabled, draw_to_display, texture_disable, texture_window_value;
  uint32_t set_mask_bit, check_mask_bit, interlace_field, reverse_flag;
  uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
  int32_t draw_offset_x, draw_offset_y;
  uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, display_disabled;
  uint32_t irq1_flag, dma_direction, lcf;
  uint32_t display_area_x, display_area_y;
  uint32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
  uint32_t gpuread_latch;
  uint32_t gp0_state;  // 0 idle, 1 parameters, 2 CPU-to-VRAM, 3 flat polyline, 4 shaded polyline
  uint32_t gp0_cmd_buf[16];
  uint32_t gp0_words_collected, gp0_words_needed;
  int32_t gp0_next_source_addr, gp0_cmd_source_addr;  // -1 unknown
  uint16_t polyline_color;
  int32_t polyline_prev_x, polyline_prev_y;
  uint16_t polyline_prev_c;
  uint32_t polyline_semi_trans, polyline_has_prev;
  uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
  uint32_t vram_write_remaining;
  uint32_t vram_read_active;
  uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
  // 24-bit display staging
  int32_t s_d24_upload_x1, s_d24_present_hold, s_d24_present_skip, s_d24_prev_disp_h;
};

extern GpuRegs g_gpu;
extern uint16_t g_vram[1024 * 512];
extern uint32_t g_gpustat_poll_count;

// Frame-buffer bases: the distinct display_area_x values most recently programmed, oldest first.
extern int g_ws_fb_n;
extern int g_ws_fb_base[4];

// Diagnostics counters.
extern uint64_t g_gp0_write_count, g_gp0_draw_count, g_gp0_nop_count, g_gp0_fill_count, g_gp0_env_count,
    g_gp0_copy_count, g_pollhack_vblank_count;
extern uint32_t g_gp0_opcode_count[256];

// Per-frame drawing-offset statistics (E5h) and the split-screen trace the vblank advances.
struct GpuDoffStats {
  int32_t min, max, count;
};
extern GpuDoffStats g_doff_frame, g_doff_last;
// The last complete frame's range and count, latched at every vblank (2147483647 / -2147483647 / 0 without any).
extern "C" int32_t g_doff_min_last, g_doff_max_last;
extern "C" uint32_t g_doff_cnt_last;
struct GpuSplitTrace {
  uint8_t left_seen, right_seen;
  int16_t display_w, display_h;
};
extern GpuSplitTrace g_split_trace_this;
extern uint8_t g_split_recent_left_age, g_split_recent_right_age;
extern int16_t g_split_recent_display_w, g_split_recent_display_h;

// ---- Decoding helpers ---------------------------------------------------------------------------------------
static inline int32_t gpu_sext11(uint32_t v) { return (int32_t)((v & 0x7FF) ^ 0x400) - 0x400; }
// 24-bit GP0 colour to a 15-bit pixel (bits 3-7, 11-15, 19-23).
static inline uint16_t gpu_c15(uint32_t c) {
  return (uint16_t)(((c >> 3) & 0x1F) | (((c >> 11) & 0x1F) << 5) | (((c >> 19) & 0x1F) << 10));
}
// The vertex rule: 11-bit signed y; x 11-bit signed unless the widescreen engine reads this packet wider
// (g_bg2d_host_size, gpu_ws_vertex_x_wide: gpu/ws_engine.h, gpu/gpu_ws.h). Inline because every vertex passes
// here; the engine is asked only while background-layer host packets exist.
inline int32_t gpu_vertex_x(uint32_t word) {
  if (g_bg2d_host_size && gpu_ws_vertex_x_wide()) return (int16_t)(word & 0xFFFF);
  return gpu_sext11(word);
}
static inline int32_t gpu_vertex_y(uint32_t word) { return gpu_sext11(word >> 16); }

// ---- Front-end internals shared between files ------------------------------------------------------------
void gp0_execute_command(void);
void gp0_dispatch_command(void);
void gp0_commit_cpu_to_vram(void);
void split_trace_note_draw_area(void);
void gpu_fatal(const char* fmt, uint32_t cmd, uint32_t word);
// Diagnostic transfer histories: opening records for a new upload and download.
void gpu_history_open_upload(void);
void gpu_history_open_download(void);
// Applies the texture-page bits 0-8 of a page word to the registers, as GP0 E1h does.
void gpu_apply_texpage_bits(uint32_t bits);
// The 9-bit page word of the current registers.
uint16_t gpu_texpage_bits(void);

// ---- Triangle preparation -----------------------------------------------------------------------------------
// Inline, as every polygon passes both tests; with a constant n the loops unroll.
// Whether a triangle beyond the console's limits, of the packet's vertex words i0, i1, i2, is drawn all the same:
// in native-wide mode with projection correction on the OpenGL back end, when the precision record of each word
// shows the guest only saturated its 11-bit coordinates (gpu_triangle.cpp).
bool gpu_saturated_wide_triangle_kept(int i0, int i1, int i2);
// A triangle of vertices a, 1, b wider than 1023 or taller than 511 pixels, which the console does not draw, unless
// `words` (the packet word index of each vertex, or null) shows it was only saturated.
inline int gpu_triangle_rejected(const int32_t* x, const int32_t* y, int a, int b, const int* words = nullptr) {
  const int idx[3] = {a, 1, b};
  int32_t minx = x[a], maxx = x[a], miny = y[a], maxy = y[a];
  for (int i : idx) {
    if (x[i] < minx) minx = x[i];
    if (x[i] > maxx) maxx = x[i];
    if (y[i] < miny) miny = y[i];
    if (y[i] > maxy) maxy = y[i];
  }
  if (maxx - minx <= 1023 && maxy - miny <= 511) return 0;
  return words && gpu_saturated_wide_triangle_kept(words[a], words[1], words[b]) ? 0 : 1;
}
// Widens the drawing area's left and right bounds by the widescreen margin (native-wide only).
void draw_area_widen(int* left, int* right);
// Whether the bounding box of n vertices (2, 3, else 4) lies wholly outside the drawing area.
inline int draw_area_out_bbox(const int32_t* x, const int32_t* y, int n) {
  if (n != 2 && n != 3) n = 4;
  int32_t minx = x[0], maxx = x[0], miny = y[0], maxy = y[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] < minx) minx = x[i];
    if (x[i] > maxx) maxx = x[i];
    if (y[i] < miny) miny = y[i];
    if (y[i] > maxy) maxy = y[i];
  }
  const GpuRegs& r = g_gpu;
  int left = (int)r.draw_area_left, right = (int)r.draw_area_right;
  if (ws_mode_now() == 2) draw_area_widen(&left, &right);
  return miny > (int)r.draw_area_bottom || minx > right || maxy < (int)r.draw_area_top || maxx < left;
}
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t* x, const int32_t* y);
void prepare_texture_triangle(int i0, int i1, int i2);
int native_wide_projective_draw(void);
struct GpuTexcorrStats {
  uint64_t calls, applied, disabled, no_source, missing_depth;
};
extern GpuTexcorrStats s_texcorr;
// Texture correction, native-wide projection correction and the vertices it corrected (set by ws_projective.cpp).
extern int s_texture_correction_enabled, s_native_wide_projection_correction;
extern uint64_t s_native_wide_projection_vertices;
