// The GPU's guest-visible ports: GP0 packet collection, CPU-to-VRAM streaming, polylines, GP1 display control,
// GPUSTAT, GPUREAD, the vblank with its deferred host frame, and the displayed-area record.
// Called by the bus, DMA channel 2, the interrupt controller and the host frame. Emulation thread only.
//
// Index: state and reset · packet lengths · GP0 port · CPU-to-VRAM commit · GP1 port · GPUSTAT and GPUREAD ·
//        vblank and deferred present · display information · transfer histories
#include <cstdio>
#include <cstring>

#include "core/machine_hook_calls.h"
#include "core/machine_state_calls.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/interp_api.h"
#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gpu_ws.h"
#include "gpu/ws_engine.h"
#include "host/host_values.h"
#include "input/sio.h"
#include "platform/plat_env.h"
#include "psx_contract.h"

// ---- State ------------------------------------------------------------------------------------------------
GpuRegs g_gpu;
// Row-major: pixel (x, y) lies at y * 1024 + x. Uploads store here directly, and gr_init is handed
// this same array.
alignas(64) uint16_t g_vram[1024 * 512];
uint32_t g_gpustat_poll_count = 0;
// Number of valid entries in g_ws_fb_base, from 0 to 4. GP1 05h fills the list with distinct
// display x positions.
int g_ws_fb_n = 0;
int g_ws_fb_base[4];
uint64_t g_gp0_write_count, g_gp0_draw_count, g_gp0_nop_count, g_gp0_fill_count, g_gp0_env_count,
    g_gp0_copy_count, g_pollhack_vblank_count;
uint32_t g_gp0_opcode_count[256];
// The empty range has its minimum above its maximum; count tells whether any sample came in.
GpuDoffStats g_doff_frame = {2147483647, -2147483647, 0}, g_doff_last = {0, 0, 0};
int32_t g_doff_min_last = 2147483647, g_doff_max_last = -2147483647;
uint32_t g_doff_cnt_last = 0;
GpuSplitTrace g_split_trace_this;
// Vblanks since each side was last seen, stopping at 255, which also stands for "not seen at this
// display size".
uint8_t g_split_recent_left_age = 255, g_split_recent_right_age = 255;
int16_t g_split_recent_display_w, g_split_recent_display_h;

namespace {
// Held outside g_gpu because gpu_reset_state zeroes that whole structure; gpu_init puts the mode
// back afterwards.
int s_power_on_video_mode = 0;
void (*s_vblank_cb)(void) = nullptr;
// A flag, not a count: several vblanks armed before one flush give a single callback run.
int s_present_armed = 0;
// Set while gpu_vblank_flush_present runs the callback, so that a flush reached from inside it
// returns at once.
int s_present_flush_guard = 0;
int s_pollhack = -1;  // PSX_POLLHACK_VBLANK, read on the first 1000th poll
// Staging buffer of a finished CPU-to-VRAM rectangle; static so the port never allocates.
uint16_t s_upload_stage[1024 * 512];

// Netplay frame-boundary addresses at which a deferred present must wait.
constexpr uint32_t kFrameBoundaryPc0 = 0x8006CD54u, kFrameBoundaryPc1 = 0x800768C8u;

// Upload / download histories for the debug server.
struct UploadRecord {
  // words counts every data word of the transfer, while first_words keeps only the first four.
  uint16_t x, y, w, h;
  uint32_t first_words[4];
  uint32_t words;
  uint32_t func_addr, sp, ra, s1, s2, a0, a1;
  uint32_t frame;
  uint32_t stack[10];
};
struct DownloadRecord {
  uint16_t x, y, w, h;
  uint32_t func_addr, sp, s1;
  uint32_t first_words[4];
  uint32_t words;
  uint32_t frame;
};
// The two histories fill differently: uploads stop being recorded after the first 128, downloads
// wrap and keep the latest 256.
UploadRecord s_a0_history[128];
uint32_t s_a0_history_count = 0;
DownloadRecord s_c0_history_fwd[256];
uint64_t s_c0_history_count_fwd = 0;
// Index of the record that incoming data words are credited to; -1 while no recorded transfer is
// open.
int s_a0_capture_slot = -1;
int s_c0_capture_slot_fwd = -1;

// Puts back the caller's phase on whichever return path gp0_word takes. The old value is saved
// rather than assumed, so scopes may nest.
struct PhaseScope {
  int saved;
  PhaseScope() : saved(g_exec_phase) { g_exec_phase = 4; }
  ~PhaseScope() { g_exec_phase = saved; }
};
}  // namespace

// fmt must consume exactly two unsigned values, cmd first and then word. Text beyond 95 characters
// is cut.
__attribute__((noinline, cold)) void gpu_fatal(const char* fmt, uint32_t cmd, uint32_t word) {
  char msg[96];
  std::snprintf(msg, sizeof msg, fmt, (unsigned)cmd, (unsigned)word);
  psx_fatal_halt(msg);
}

// Bits 0-3 are the page x, bit 4 the page y, bits 5-6 the blend mode and bits 7-8 the colour
// depth; higher bits are ignored. 0x115 gives x 5, y 1, blend 0, depth 2.
void gpu_apply_texpage_bits(uint32_t bits) {
  g_gpu.texpage_x = bits & 0xF;
  g_gpu.texpage_y = (bits >> 4) & 1;
  g_gpu.semi_transparency = (bits >> 5) & 3;
  g_gpu.texpage_colors = (bits >> 7) & 3;
}

// Inverse of gpu_apply_texpage_bits. Nothing is masked here, so each field must already be within
// its range or it would spill into the next one.
uint16_t gpu_texpage_bits(void) {
  return (uint16_t)(g_gpu.texpage_x | (g_gpu.texpage_y << 4) | (g_gpu.semi_transparency << 5) |
                    (g_gpu.texpage_colors << 7));
}

extern "C" {

// ---- Reset ------------------------------------------------------------------------------------------------
void gpu_reset_state(int clear_vram) {
  gpu_ws_reset_scene_state(0);
  if (clear_vram) {
    // The clear bypasses the per-row dirty notes that upload_pixel makes, hence the marking of all
    // rows after it.
    std::memset(g_vram, 0, sizeof g_vram);
    gpu_vram_dirty_mark_all();
  }
  gr_init(g_vram);

  // Port and transfers, then every register, as one zeroing; the non-zero power-on values follow.
  std::memset(&g_gpu, 0, sizeof g_gpu);
  // -1 means no source address; the zeroing above would leave 0, which could be taken for a guest
  // address.
  g_gpu.gp0_next_source_addr = -1;
  g_gpu.gp0_cmd_source_addr = -1;
  // The renderer's dither state and the video timing live outside g_gpu, so zeroing the registers
  // does not reset them; each gets its own call.
  gr_set_dither(0);
  g_gpu.video_mode = 0;
  psx_video_timing_set_pal(0);
  g_gpu.display_disabled = 1;
  // These ranges describe a 256 by 240 picture: (3072 - 512) / 10 clocks per pixel is 256, and 256
  // - 16 is 240 lines.
  g_gpu.h_display_x1 = 512;
  g_gpu.h_display_x2 = 3072;
  g_gpu.v_display_y1 = 16;
  g_gpu.v_display_y2 = 256;
  g_gpustat_poll_count = 0;

  std::memset(&g_split_trace_this, 0, sizeof g_split_trace_this);
  g_split_recent_left_age = 255;
  g_split_recent_right_age = 255;
  // The frame-buffer base list survives a reset.
}

// The order matters: the reset forces video mode 0, so the power-on mode has to be applied after
// it.
void gpu_init(void) {
  gpu_reset_state(1);
  g_gpu.video_mode = (uint32_t)s_power_on_video_mode;
  psx_video_timing_set_pal(s_power_on_video_mode);
}

// Takes effect at once as well as at the next gpu_init. Any non-zero argument is stored as 1.
void gpu_set_power_on_video_mode(int pal) {
  s_power_on_video_mode = pal ? 1 : 0;
  g_gpu.video_mode = (uint32_t)s_power_on_video_mode;
  psx_video_timing_set_pal(s_power_on_video_mode);
}

// ---- Packet lengths -----------------------------------------------------------------------------------------
namespace {
// Length in words including the command word itself. -1 marks a polyline, whose length is known
// only when its end word arrives; 0 marks an unknown command.
constexpr int word_count_rule(uint8_t c) {
  if (c <= 0x1F) return c == 0x02 ? 3 : 1;
  if (c <= 0x3F) {
    // One entry for each group of four commands, since the low two bits do not change the length.
    // For 0x2C the index is (0x2C - 0x20) >> 2 = 3, giving 9 words: the command with its colour,
    // then four vertices with a texture word each.
    constexpr int8_t poly[8] = {4, 7, 5, 9, 6, 9, 8, 12};
    return poly[(c - 0x20) >> 2];
  }
  if (c <= 0x47) return 3;
  if (c <= 0x4F) return -1;
  if (c <= 0x57) return 4;
  if (c <= 0x5F) return -1;
  // 0x60-0x63 carry command, position and size; 0x64-0x67 add a texture word.
  if (c <= 0x7F) {
    if (c <= 0x63) return 3;
    if (c <= 0x67) return 4;
    return (c & 4) ? 3 : 2;  // fixed-size rectangles: textured ones carry a texture word
  }
  if (c <= 0x9F) return 4;
  // For CPU-to-VRAM transfers this is the header only. The pixel words that follow are taken in
  // port state 2 and are not part of the packet.
  if (c <= 0xDF) return 3;
  if (c <= 0xEF) return 1;
  if (c <= 0xFE) return 0;
  return 1;
}

// The rule above as a table: every command word looks its length up.
struct WordCounts {
  // Signed, because polylines are stored as -1.
  int8_t n[256];
  constexpr WordCounts() : n() {
    for (int c = 0; c < 256; ++c) n[c] = (int8_t)word_count_rule((uint8_t)c);
  }
};
constexpr WordCounts kWordCounts;
}  // namespace

int gp0_command_word_count(uint8_t c) { return kWordCounts.n[c]; }

int gpu_gp0_command_word_count(uint8_t c) { return gp0_command_word_count(c); }

// Only remembered here. gp0_command_word copies it when a packet starts, so the address kept for a
// packet is that of its command word, not of a later parameter.
void gpu_set_gp0_source(uint32_t addr) { g_gpu.gp0_next_source_addr = (int32_t)addr; }

// Only an empty node moves the rank on by one; nodes that carry words leave it alone.
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t word_count) {
  if (word_count == 0) gpu_ws_restore_linked_list_rank(gpu_ws_linked_list_rank() + 1);
}

}  // extern "C"

// ---- GP0 port -------------------------------------------------------------------------------------------------
namespace {

// Stores one pixel and steps the write position, row by row, wrapping at the VRAM edges. The
// position advances even when the mask test rejects the pixel, otherwise the rest of the rectangle
// would shift. *done is set after the last pixel and otherwise left untouched, so the caller must
// start it at false.
void upload_pixel(uint16_t p, bool* done) {
  GpuRegs& r = g_gpu;
  int tx = (r.vram_write_x + r.vram_write_col) & 1023;
  int ty = (r.vram_write_y + r.vram_write_row) & 511;
  // With mask checking on, a destination pixel whose bit 15 is set keeps its old value.
  if (!(r.check_mask_bit && (gr_vram_read(tx, ty) & 0x8000))) {
    g_vram[ty * 1024 + tx] = r.set_mask_bit ? (uint16_t)(p | 0x8000) : p;
    gpu_vram_dirty_note_row((unsigned)ty);
  }
  if (++r.vram_write_col >= r.vram_write_w) {
    r.vram_write_col = 0;
    if (++r.vram_write_row >= r.vram_write_h) *done = true;
  }
}

__attribute__((noinline)) void gp0_upload_word(uint32_t word) {
  if (s_a0_capture_slot >= 0) {
    UploadRecord& h = s_a0_history[s_a0_capture_slot];
    if (h.words < 4) h.first_words[h.words] = word;
    h.words++;
  }
  // The low half-word is the left pixel. For a 3 by 1 rectangle the first word writes columns 0
  // and 1; the low half of the second finishes the rectangle and its high half is dropped.
  bool done = false;
  upload_pixel((uint16_t)word, &done);
  if (!done) upload_pixel((uint16_t)(word >> 16), &done);  // a trailing half-word is ignored
  // Returning here keeps the word counter below from being consulted after the commit, which has
  // already cleared it.
  if (done) {
    gp0_commit_cpu_to_vram();
    return;
  }
  // Second way to finish: the expected word count runs out. The test for non-zero comes first so
  // that a counter at 0 does not wrap round.
  if (g_gpu.vram_write_remaining && --g_gpu.vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

// Differences of up to 1023 across and 511 down are drawn. A longer segment is skipped by the
// callers, but its end vertex still becomes the start of the next segment.
bool polyline_segment_ok(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int32_t dx = x1 - x0, dy = y1 - y0;
  return (dx < 0 ? -dx : dx) <= 1023 && (dy < 0 ? -dy : dy) <= 511;
}

// Only the top four bits of each half-word are compared, so 0x50005000 and 0x55555555 both end a
// polyline.
bool is_polyline_end(uint32_t word) { return (word & 0xF000F000u) == 0x50005000u; }

void polyline_vertex(uint32_t word, int32_t* x, int32_t* y) {
  *x = gpu_vertex_x(word) + g_gpu.draw_offset_x;
  *y = gpu_vertex_y(word) + g_gpu.draw_offset_y;
}

__attribute__((noinline)) void gp0_flat_polyline_word(uint32_t word) {
  GpuRegs& r = g_gpu;
  // polyline_has_prev counts vertices here and stops at 2. Until two have arrived an end word is
  // read as a vertex, so a flat polyline has at least two vertices.
  if (r.polyline_has_prev >= 2 && is_polyline_end(word)) {
    r.gp0_state = 0;
    return;
  }
  int32_t x, y;
  polyline_vertex(word, &x, &y);
  if (r.polyline_has_prev >= 1 && polyline_segment_ok(r.polyline_prev_x, r.polyline_prev_y, x, y))
    gr_draw_line(r.polyline_prev_x, r.polyline_prev_y, x, y, r.polyline_color);
  r.polyline_prev_x = x;
  r.polyline_prev_y = y;
  if (r.polyline_has_prev < 2) r.polyline_has_prev++;
}

__attribute__((noinline)) void gp0_shaded_polyline_word(uint32_t word) {
  GpuRegs& r = g_gpu;
  // Here polyline_has_prev is a step, not a count: 0 first vertex due, 1 colour due, 2 vertex due,
  // 3 colour or end word due. Two segments run 0, 1, 2, 3, 2, 3 and then the end word.
  switch (r.polyline_has_prev) {
    case 0:
      polyline_vertex(word, &r.polyline_prev_x, &r.polyline_prev_y);
      r.polyline_prev_c = r.polyline_color;
      r.polyline_has_prev = 1;
      return;
    case 3:
      if (is_polyline_end(word)) {
        r.gp0_state = 0;
        return;
      }
      [[fallthrough]];
    case 1:  // where a colour is due, even an end word is a colour
      r.polyline_color = gpu_c15(word);
      r.polyline_has_prev = 2;
      return;
    // Step 2: the colour for this vertex has just been stored in polyline_color, while
    // polyline_prev_c still holds that of the segment's start.
    default: {
      int32_t x, y;
      polyline_vertex(word, &x, &y);
      if (polyline_segment_ok(r.polyline_prev_x, r.polyline_prev_y, x, y))
        gr_draw_shaded_line(r.polyline_prev_x, r.polyline_prev_y, r.polyline_prev_c, x, y, r.polyline_color);
      r.polyline_prev_x = x;
      r.polyline_prev_y = y;
      r.polyline_prev_c = r.polyline_color;
      r.polyline_has_prev = 3;
      return;
    }
  }
}

// The first word of a polyline; out of line, so that the packet path keeps a small frame.
__attribute__((noinline)) void polyline_start(uint32_t word, uint8_t cmd) {
  GpuRegs& r = g_gpu;
  r.polyline_semi_trans = (word >> 25) & 1;
  r.polyline_color = r.polyline_prev_c = gpu_c15(word);
  r.polyline_has_prev = 0;
  // Sent once for the whole polyline; the vertex handlers only issue lines.
  gr_set_semi_transparency((int)r.polyline_semi_trans, (int)r.semi_transparency);
  // Bit 28 separates shaded from flat: 0x58 goes to state 4, 0x48 to state 3.
  r.gp0_state = (word & (1u << 28)) ? 4 : 3;
  // Counted here because a polyline never passes through gp0_execute_command.
  g_gp0_draw_count++;
  g_gp0_opcode_count[cmd]++;
}

void gp0_command_word(uint32_t word) {
  GpuRegs& r = g_gpu;
  uint8_t cmd = (uint8_t)(word >> 24);
  int len = kWordCounts.n[cmd];
  // Tested before anything is stored, so the port stays in state 0 with no packet begun.
  if (len == 0) {
    gpu_fatal("GPU GP0 unknown command 0x%02X (word 0x%08X)", cmd, word);
    return;
  }
  if (len < 0) return polyline_start(word, cmd);
  r.gp0_cmd_buf[0] = word;
  r.gp0_cmd_source_addr = r.gp0_next_source_addr;
  r.gp0_words_collected = 1;
  r.gp0_words_needed = (uint32_t)len;
  // One-word commands run straight away and never enter the collecting state.
  if (len == 1) {
    gp0_execute_command();
    return;
  }
  r.gp0_state = 1;
}

// Every word but the middle parameters of a packet: the state machine under the GPU's execution phase.
__attribute__((noinline)) void gp0_word(uint32_t word) {
  PhaseScope phase;
  GpuRegs& r = g_gpu;
  // A packet's first and last words come first; transfers and polylines take the switch.
  if (r.gp0_state == 0) return gp0_command_word(word);
  if (r.gp0_state == 1) {
    // The collected count never reaches 16: the longest packet has 12 words.
    r.gp0_cmd_buf[r.gp0_words_collected++ & 15] = word;
    if (r.gp0_words_collected >= r.gp0_words_needed) {
      // Back to state 0 before the command runs, not after, so that a state chosen during its
      // execution is not overwritten.
      r.gp0_state = 0;
      gp0_execute_command();
    }
    return;
  }
  switch (r.gp0_state) {
    case 2:
      gp0_upload_word(word);
      return;
    case 3:
      gp0_flat_polyline_word(word);
      return;
    case 4:
      gp0_shaded_polyline_word(word);
      return;
    default:
      r.gp0_state = 0;  // unreachable: gpu_snapshot_read refuses other states
      return;
  }
}

}  // namespace

extern "C" void gpu_write_gp0(uint32_t word) {
  GpuRegs& r = g_gpu;
  // Counts every word written to the port, parameters and pixel data included.
  g_gp0_write_count++;
  // Most words are parameters short of a packet's last: stored here, with no call and no phase change to undo.
  if (r.gp0_state == 1 && r.gp0_words_collected + 1 < r.gp0_words_needed) {
    r.gp0_cmd_buf[r.gp0_words_collected++ & 15] = word;
    return;
  }
  gp0_word(word);
}

// ---- CPU-to-VRAM commit ---------------------------------------------------------------------------------------
void gp0_commit_cpu_to_vram(void) {
  // Gathers the finished rectangle from g_vram rather than from the words received, so pixels that
  // the mask test preserved are staged with their real contents. Rows are packed w pixels apart,
  // and both axes wrap as they did on writing. A full 1024 by 512 rectangle fills the stage
  // exactly.
  GpuRegs& r = g_gpu;
  const int x = r.vram_write_x, y = r.vram_write_y, w = r.vram_write_w, h = r.vram_write_h;
  uint16_t* out = s_upload_stage;
  for (int row = 0; row < h; ++row) {
    const uint16_t* src = &g_vram[((y + row) & 511) * 1024];
    for (int col = 0; col < w; ++col) *out++ = src[(x + col) & 1023];
  }
  gr_vram_upload_commit(x, y, w, h, s_upload_stage);
  // For 24-bit display, tracks the furthest right edge reached by wide uploads, clipped to 1024: x
  // 800 with w 480 gives 1024, not 1280. It only grows here; GP1 07h and 08h set it back to 0.
  // Nothing is tracked while the hold is running.
  if ((r.display_depth & 1) && w >= 256 && r.s_d24_present_hold == 0) {
    int x1 = x + w > 1024 ? 1024 : x + w;
    if (x1 > r.s_d24_upload_x1) r.s_d24_upload_x1 = x1;
  }
  // Reopens the port for commands. Without this the next command word would be taken as pixels.
  r.gp0_state = 0;
  r.vram_write_remaining = 0;
  s_a0_capture_slot = -1;
  text_xlate_vram_upload(x, y, w, h);
}

// ---- GP1 port -------------------------------------------------------------------------------------------------
extern "C" void gpu_write_gp1(uint32_t word) {
  GpuRegs& r = g_gpu;
  // Only six bits select the command, so 0x45 acts as 05h.
  const uint32_t cmd = (word >> 24) & 0x3F;
  switch (cmd) {
    case 0x00:
      // VRAM contents survive this reset; only registers and port state are cleared.
      gpu_reset_state(0);
      return;
    case 0x01:
      // Abandons whatever the port was collecting. An open upload is closed without a commit, and
      // pixels already stored stay in VRAM.
      if (r.gp0_state == 2) gr_vram_upload_set_open(0);
      r.gp0_state = 0;
      r.gp0_words_collected = 0;
      r.gp0_words_needed = 0;
      r.vram_write_remaining = 0;
      s_a0_capture_slot = -1;
      return;
    case 0x02:
      r.irq1_flag = 0;
      return;
    case 0x03: {
      // Read before the register changes, so the notification comes only on the step from on to
      // off, not on repeated disables.
      uint32_t was_on = !r.display_disabled;
      r.display_disabled = word & 1;
      if (was_on && r.display_disabled) gpu_ws_on_display_disabled();
      return;
    }
    case 0x04:
      r.dma_direction = word & 3;
      return;
    case 0x05: {
      r.display_area_x = word & 0x3FF;
      r.display_area_y = (word >> 10) & 0x1FF;
      int bx = (int)r.display_area_x;
      bool known = false;
      // A base already listed is not added again, so a game flipping between two buffers occupies
      // two entries.
      for (int i = 0; i < g_ws_fb_n; ++i) known = known || g_ws_fb_base[i] == bx;
      if (!known) {
        if (g_ws_fb_n < 4) {
          g_ws_fb_base[g_ws_fb_n++] = bx;
        } else {
          // When full, the oldest entry is dropped: 0, 320, 512, 640 followed by 768 becomes 320,
          // 512, 640, 768.
          std::memmove(&g_ws_fb_base[0], &g_ws_fb_base[1], 3 * sizeof(int));
          g_ws_fb_base[3] = bx;
        }
      }
      gpu_timeline_note(2, (int)r.display_area_x, (int)r.display_area_y);
      return;
    }
    case 0x06:
      r.h_display_x1 = word & 0xFFF;
      r.h_display_x2 = (word >> 12) & 0xFFF;
      return;
    case 0x07: {
      uint32_t y1 = word & 0x3FF, y2 = (word >> 10) & 0x3FF;
      int32_t visible = y2 > y1 ? (int32_t)(y2 - y1) : 0;
      // A new height during 24-bit display forgets the upload edge and starts a hold of three
      // vblanks. From 240 lines, a range of 16 to 240 gives 224 and triggers it. The very first
      // height does not, as there is none to compare with.
      if ((r.display_depth & 1) && r.s_d24_prev_disp_h != 0 && r.s_d24_prev_disp_h != visible) {
        r.s_d24_upload_x1 = 0;
        r.s_d24_present_hold = 3;
      }
      r.v_display_y1 = y1;
      r.v_display_y2 = y2;
      // An empty range is not remembered, so the next valid one is compared with the last real
      // height.
      if (y2 > y1) r.s_d24_prev_disp_h = visible;
      return;
    }
    case 0x08: {
      r.hres1 = word & 3;
      r.vres = (word >> 2) & 1;
      uint32_t mode = (word >> 3) & 1;
      r.video_mode = mode;
      psx_video_timing_set_pal((int)mode);
      uint32_t depth = (word >> 4) & 1;
      // Must precede the assignment below: the edge recorded at one depth is dropped only when the
      // depth really changes.
      if (depth != r.display_depth) r.s_d24_upload_x1 = 0;
      r.display_depth = depth;
      r.vertical_interlace = (word >> 5) & 1;
      // The vblank updates the field only while interlacing is on, so a 1 left behind would
      // otherwise stay in GPUSTAT.
      if (!r.vertical_interlace) r.interlace_field = 0;
      r.hres2 = (word >> 6) & 1;
      r.reverse_flag = (word >> 7) & 1;
      return;
    }
    default:
      break;
  }
  if (cmd >= 0x10 && cmd <= 0x1F) {
    // Register queries: the answer is left in the latch for the next GPUREAD. Corners are packed
    // with y from bit 10 and x below it.
    switch (word & 0xF) {
      case 2: r.gpuread_latch = r.texture_window_value; break;
      case 3: r.gpuread_latch = (r.draw_area_top << 10) | r.draw_area_left; break;
      case 4: r.gpuread_latch = (r.draw_area_bottom << 10) | r.draw_area_right; break;
      case 5:
        // The offsets are signed, so each is cut to 11 bits: an x of -1 reads back as 0x7FF.
        r.gpuread_latch = (((uint32_t)r.draw_offset_y << 11) & 0x3FF800u) | ((uint32_t)r.draw_offset_x & 0x7FFu);
        break;
      case 7: r.gpuread_latch = 2; break;
      case 8: r.gpuread_latch = 0; break;
      default: break;  // other selectors leave the latch as it was
    }
    return;
  }
  // 09h (allow texture disable) and the unassigned commands are taken without effect, as the console goes on past
  // them: GP0 E1h's texture disable bit stands whatever 09h said (the console honours it only once 09h allowed it).
}

// ---- GPUSTAT and GPUREAD ----------------------------------------------------------------------------------------
extern "C" uint32_t gpu_read_gpustat(void) {
  GpuRegs& r = g_gpu;
  // Counts polls since the last vblank, which zeroes it. With the option on, the 1000th poll flips
  // lcf and raises interrupt 0, so a loop waiting on bit 31 sees it change. The rest of
  // gpu_vblank_tick, including the present callback, is not run.
  if (++g_gpustat_poll_count >= 1000) {
    g_gpustat_poll_count = 0;
    if (s_pollhack < 0) s_pollhack = plat_env_on_when_one("PSX_POLLHACK_VBLANK");
    if (s_pollhack) {
      g_pollhack_vblank_count++;
      r.lcf ^= 1;
      psx_irq_raise(0, 0);
      event_ring_record_aux(10, 16, -1);
    }
  }
  // Built afresh from the registers on each read. Bits 26 and 28 are constantly set, and bit 25 is
  // set for any DMA direction other than 0.
  uint32_t s = 0;
  s |= r.texpage_x & 0xF;
  s |= (r.texpage_y & 1) << 4;
  s |= (r.semi_transparency & 3) << 5;
  s |= (r.texpage_colors & 3) << 7;
  s |= (r.dither_enabled & 1) << 9;
  s |= (r.draw_to_display & 1) << 10;
  s |= (r.set_mask_bit & 1) << 11;
  s |= (r.check_mask_bit & 1) << 12;
  s |= (r.interlace_field & 1) << 13;
  s |= (r.reverse_flag & 1) << 14;
  s |= (r.texture_disable & 1) << 15;
  s |= (r.hres2 & 1) << 16;
  s |= (r.hres1 & 3) << 17;
  s |= (r.vres & 1) << 19;
  s |= (r.video_mode & 1) << 20;
  s |= (r.display_depth & 1) << 21;
  s |= (r.vertical_interlace & 1) << 22;
  s |= (r.display_disabled & 1) << 23;
  s |= (r.irq1_flag & 1) << 24;
  s |= (r.dma_direction != 0 ? 1u : 0u) << 25;
  s |= 1u << 26;
  s |= (r.vram_read_active ? 1u : 0u) << 27;
  s |= 1u << 28;
  s |= (r.dma_direction & 3) << 29;
  s |= (r.lcf & 1) << 31;
  return s;
}

extern "C" uint32_t gpu_read_gpuread(void) {
  GpuRegs& r = g_gpu;
  // With no transfer running, the port returns the latch: a GP1 query's answer or the last word
  // transferred.
  if (!r.vram_read_active) return r.gpuread_latch;
  uint32_t result = 0;
  // Two pixels per word, the first in the low half. The loop also stops when the rectangle ends,
  // so a 3 by 1 read gives a second word whose high half is 0.
  for (int k = 0; k < 2 && r.vram_read_active; ++k) {
    uint16_t p = gr_vram_read((r.vram_read_x + r.vram_read_col) & 1023, (r.vram_read_y + r.vram_read_row) & 511);
    result |= (uint32_t)p << (16 * k);
    if (++r.vram_read_col >= r.vram_read_w) {
      r.vram_read_col = 0;
      if (++r.vram_read_row >= r.vram_read_h) r.vram_read_active = 0;
    }
  }
  if (s_c0_capture_slot_fwd >= 0) {
    DownloadRecord& h = s_c0_history_fwd[s_c0_capture_slot_fwd];
    if (h.words < 4) h.first_words[h.words] = result;
    h.words++;
    // Closed together with the transfer, so later latch reads are not counted in this record.
    if (!r.vram_read_active) s_c0_capture_slot_fwd = -1;
  }
  r.gpuread_latch = result;
  return result;
}

// ---- Vblank -----------------------------------------------------------------------------------------------------
namespace {
void split_ages_advance(void) {
  GpuSplitTrace& t = g_split_trace_this;
  // A size of 0 by 0 means the trace holds no display size for this frame; the remembered size and
  // ages then carry on.
  if (t.display_w != 0 || t.display_h != 0) {
    // Ages measured at another display size do not apply, so both start again from 255.
    if (t.display_w != g_split_recent_display_w || t.display_h != g_split_recent_display_h) {
      g_split_recent_left_age = 255;
      g_split_recent_right_age = 255;
      g_split_recent_display_w = t.display_w;
      g_split_recent_display_h = t.display_h;
    }
  }
  // Seen gives 0, each further vblank adds one, and 255 stays 255 instead of wrapping to 0, which
  // would look freshly seen.
  const auto age = [](uint8_t a, bool seen) { return seen ? (uint8_t)0 : (uint8_t)(a < 255 ? a + 1 : 255); };
  g_split_recent_left_age = age(g_split_recent_left_age, t.left_seen);
  g_split_recent_right_age = age(g_split_recent_right_age, t.right_seen);
  std::memset(&t, 0, sizeof t);
}
}  // namespace

extern "C" {

void gpu_vblank_tick(void) {
  GpuRegs& r = g_gpu;
  r.lcf ^= 1;
  gpu_timeline_note(1, (int)r.lcf, 0);
  // The field is the opposite of the lcf value just toggled, so the toggle has to come first.
  if (r.vertical_interlace) r.interlace_field = r.lcf ? 0 : 1;
  // The flag is taken before the countdown, so a hold of 3 marks three vblanks to skip and the
  // fourth is clear.
  r.s_d24_present_skip = r.s_d24_present_hold > 0 ? 1 : 0;
  if (r.s_d24_present_hold > 0) r.s_d24_present_hold--;
  // g_doff_last keeps the latest frame that had samples, while the three separate values below
  // follow every vblank, empty ones included.
  if (g_doff_frame.count > 0) g_doff_last = g_doff_frame;
  g_doff_min_last = g_doff_frame.min;
  g_doff_max_last = g_doff_frame.max;
  g_doff_cnt_last = uint32_t(g_doff_frame.count);
  g_doff_frame = {2147483647, -2147483647, 0};
  split_ages_advance();
  g_gpustat_poll_count = 0;
  mod_runtime_on_vblank();
  psx_irq_raise(0, 0);
  // Outside netplay the host frame runs right here. In netplay it is only armed, and
  // gpu_vblank_flush_present runs it at a point where it may proceed.
  if (s_vblank_cb) {
    if (!psx_netplay_active())
      s_vblank_cb();
    else
      s_present_armed = 1;
  }
}

void gpu_set_vblank_callback(void (*cb)(void)) { s_vblank_cb = cb; }

void gpu_vblank_arm_deferred_present(void) { s_present_armed = 1; }
int gpu_vblank_present_pending(void) { return s_present_armed; }
// Drops a pending present without running the callback, and lifts the flush guard too.
void gpu_vblank_clear_deferred_present(void) {
  s_present_armed = 0;
  s_present_flush_guard = 0;
}
void gpu_vblank_release_present_flush_guard(void) { s_present_flush_guard = 0; }

void gpu_vblank_flush_present(void) {
  // Returning here leaves the armed flag as it was, so a present refused during an exception is
  // still pending for a later flush.
  if (s_present_flush_guard || !s_present_armed || psx_get_in_exception()) return;
  if (psx_netplay_active()) {
    if (sio_hold_present_for_card()) return;
    // The first non-zero address of the three sources is used. At either frame-boundary address
    // the present stays armed and waits.
    uint32_t pc = psx_compiled_irq_resume_pc();
    if (!pc) pc = psx_last_irq_check_pc();
    if (!pc) pc = psx_netplay_rb_sticky_bb_pc();
    if (pc == kFrameBoundaryPc0 || pc == kFrameBoundaryPc1) return;
  }
  s_present_flush_guard = 1;
  // The flag is cleared before the callback, so that arming again from inside it is kept and leads
  // to another round rather than being lost.
  while (s_present_armed) {
    s_present_armed = 0;
    if (s_vblank_cb) s_vblank_cb();
  }
  s_present_flush_guard = 0;
}

// ---- Display information -------------------------------------------------------------------------------------
void gpu_get_display_info(GpuDisplayInfo* out) {
  if (!out) return;
  const GpuRegs& r = g_gpu;
  out->display_x = (int32_t)r.display_area_x;
  out->display_y = (int32_t)r.display_area_y;
  out->depth24 = (int32_t)(r.display_depth & 1);
  out->disabled = (int32_t)r.display_disabled;

  // Video clocks per pixel for each hres1 value; hres2 overrides them with 7. The fallback widths
  // serve when the horizontal range is empty or reversed.
  static const int kDivider[4] = {10, 8, 5, 4};
  static const int kFallback[4] = {256, 320, 512, 640};
  int divider = r.hres2 ? 7 : kDivider[r.hres1 & 3];
  int width = r.hres2 ? 368 : kFallback[r.hres1 & 3];
  if (r.h_display_x2 > r.h_display_x1) {
    // Rounds to a multiple of 4: 2560 clocks at 8 give 320, and at 7 they give 365, which becomes
    // 364. A tiny range that rounds to 0 is raised to 4.
    width = (((int)(r.h_display_x2 - r.h_display_x1) / divider) + 2) & ~3;
    if (width == 0) width = 4;
  }
  out->width = width < 640 ? width : 640;

  const bool pal = r.video_mode & 1;
  // First visible line and the line after the last: 288 lines for PAL, 240 otherwise.
  const int first = pal ? 20 : 16, limit = pal ? 308 : 256;
  int frame = pal ? 288 : 240;
  int visible, top, skipped, centre;
  const int y1 = (int)r.v_display_y1, y2 = (int)r.v_display_y2;
  if (y2 > y1) {
    // Clips the programmed range to the visible one. Without PAL, 10 to 250 becomes 16 to 250: 234
    // lines, top 0, 6 lines skipped, and a centre offset of (16 + 250 - 272) / 2 = -3.
    int start = y1 > first ? y1 : first;
    int end = y2 > first ? y2 : first;
    if (end > limit) end = limit;
    if (end > start) {
      visible = end - start;
      top = start - first;
      skipped = first - y1 > 0 ? first - y1 : 0;
      centre = (int16_t)((start + end - (pal ? 326 : 272)) / 2);
    } else {
      visible = top = skipped = centre = 0;
    }
  } else {
    // An empty or reversed range is reported as a full 240-line picture, in PAL mode too.
    frame = 240;
    visible = 240;
    top = skipped = centre = 0;
  }
  // In the high vertical resolution one line of the range stands for two picture lines, so all
  // five values double, offsets included.
  if (r.vres) {
    visible *= 2;
    frame *= 2;
    top *= 2;
    skipped *= 2;
    centre *= 2;
  }
  // At 15-bit depth only the visible window is reported, with no offset in a frame. At 24-bit
  // depth the window keeps its place within the full frame, and its height is cut to the room left
  // below top_offset.
  if (!(r.display_depth & 1)) {
    out->height = visible < 512 ? visible : 512;
    out->frame_height = out->height;
    out->top_offset = 0;
    out->skipped_lines = 0;
  } else {
    out->top_offset = top < frame ? top : frame;
    if (top < frame) {
      int room = frame - out->top_offset;
      out->height = visible < room ? visible : room;
    } else {
      out->height = 0;
    }
    out->frame_height = frame;
    out->skipped_lines = skipped;
  }
  out->center_offset_y = centre;
}

// Any of the pointers may be null; that value is then left out.
void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2) {
  if (x1) *x1 = (int)g_gpu.h_display_x1;
  if (x2) *x2 = (int)g_gpu.h_display_x2;
  if (y1) *y1 = (int)g_gpu.v_display_y1;
  if (y2) *y2 = (int)g_gpu.v_display_y2;
  if (hres1) *hres1 = (int)g_gpu.hres1;
  if (hres2) *hres2 = (int)g_gpu.hres2;
}

// Hands out the live array, not a copy. Writes through it do not mark rows dirty by themselves.
uint16_t* gpu_get_vram(void) { return g_vram; }
uint16_t* gpu_get_vram_ptr(void) { return g_vram; }
int gpu_get_vram_bytes(void) { return (int)sizeof g_vram; }

}  // extern "C"

// ---- Transfer histories -------------------------------------------------------------------------------------------
void gpu_history_open_upload(void) {
  // Closed before the capacity check, so that once the history is full, later words are not added
  // to an older upload's record.
  s_a0_capture_slot = -1;
  if (s_a0_history_count >= 128) return;
  UploadRecord& h = s_a0_history[s_a0_history_count];
  std::memset(&h, 0, sizeof h);
  h.x = g_gpu.vram_write_x;
  h.y = g_gpu.vram_write_y;
  h.w = g_gpu.vram_write_w;
  h.h = g_gpu.vram_write_h;
  h.func_addr = g_debug_current_func_addr;
  h.frame = (uint32_t)s_frame_count;
  s_a0_capture_slot = (int)s_a0_history_count++;
}

void gpu_history_open_download(void) {
  // The slot is the running total modulo 256, so the 257th download overwrites the first.
  DownloadRecord& h = s_c0_history_fwd[s_c0_history_count_fwd & 0xFF];
  std::memset(&h, 0, sizeof h);
  h.x = g_gpu.vram_read_x;
  h.y = g_gpu.vram_read_y;
  h.w = g_gpu.vram_read_w;
  h.h = g_gpu.vram_read_h;
  h.func_addr = g_debug_current_func_addr;
  h.frame = (uint32_t)s_frame_count;
  s_c0_capture_slot_fwd = (int)(s_c0_history_count_fwd & 0xFF);
  s_c0_history_count_fwd++;
}

// ---- Transfer histories for the debug server --------------------------------------------------------------------
extern "C" {

uint32_t gpu_get_a0_count(void) { return s_a0_history_count; }

// Record 0 is the oldest. An index past the end returns 0 and leaves the outputs untouched. For an
// upload still open, words is the count so far.
int gpu_get_a0_history(uint32_t i, int* x, int* y, int* w, int* h, uint32_t* fw0, uint32_t* fw1, uint32_t* words) {
  if (i >= s_a0_history_count) return 0;
  const UploadRecord& r = s_a0_history[i];
  if (x) *x = r.x;
  if (y) *y = r.y;
  if (w) *w = r.w;
  if (h) *h = r.h;
  if (fw0) *fw0 = r.first_words[0];
  if (fw1) *fw1 = r.first_words[1];
  if (words) *words = r.words;
  return 1;
}

// stk, when given, must have room for ten words.
int gpu_get_a0_extra(uint32_t i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1, uint32_t* stk) {
  if (i >= s_a0_history_count) return 0;
  const UploadRecord& r = s_a0_history[i];
  if (func) *func = r.func_addr;
  if (sp) *sp = r.sp;
  if (ra) *ra = r.ra;
  if (s1) *s1 = r.s1;
  if (stk)
    for (int k = 0; k < 10; ++k) stk[k] = r.stack[k];
  return 1;
}

int gpu_get_a0_src(uint32_t i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame) {
  if (i >= s_a0_history_count) return 0;
  const UploadRecord& r = s_a0_history[i];
  if (s2) *s2 = r.s2;
  if (a0) *a0 = r.a0;
  if (a1) *a1 = r.a1;
  if (frame) *frame = r.frame;
  return 1;
}

// The total goes on counting after the ring wraps; gpu_get_c0_count stops at 256, the number of
// records that can still be read.
uint64_t gpu_get_c0_total(void) { return s_c0_history_count_fwd; }
uint32_t gpu_get_c0_count(void) { return s_c0_history_count_fwd < 256 ? (uint32_t)s_c0_history_count_fwd : 256; }

// Record i counted from the oldest one kept.
static const DownloadRecord* c0_record(uint32_t i) {
  if (i >= gpu_get_c0_count()) return nullptr;
  // Once wrapped, the oldest record is in the slot to be overwritten next. With a total of 300, i
  // = 0 gives slot 44 and i = 255 gives slot 43, the newest.
  const uint64_t total = s_c0_history_count_fwd;
  return &s_c0_history_fwd[total <= 256 ? i : (uint32_t)((total + i) % 256)];
}

int gpu_get_c0_history(uint32_t i, int* x, int* y, int* w, int* h, uint32_t* func, uint32_t* sp, uint32_t* s1,
                       uint32_t* fw0, uint32_t* fw1, uint32_t* reads) {
  const DownloadRecord* r = c0_record(i);
  if (!r) return 0;
  if (x) *x = r->x;
  if (y) *y = r->y;
  if (w) *w = r->w;
  if (h) *h = r->h;
  if (func) *func = r->func_addr;
  if (sp) *sp = r->sp;
  if (s1) *s1 = r->s1;
  if (fw0) *fw0 = r->first_words[0];
  if (fw1) *fw1 = r->first_words[1];
  if (reads) *reads = r->words;
  return 1;
}

// Returns 0 for an index out of range, which cannot be told from a download made in frame 0.
uint32_t gpu_get_c0_frame(uint32_t i) {
  const DownloadRecord* r = c0_record(i);
  return r ? r->frame : 0;
}

}  // extern "C"
