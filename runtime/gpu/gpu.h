// The guest-visible GPU: GP0/GP1 ports, GPUSTAT/GPUREAD, VRAM, display state, vblank and the register snapshot.
// Called by the bus and DMA (ports), the interrupt controller (vblank), the host frame, savestates and the debug
// server. Emulation (guest) thread only; nothing here is thread-safe.
#pragma once
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The displayed VRAM area as the host presents it. Ten signed 32-bit fields in this order.
typedef struct GpuDisplayInfo {
  int32_t display_x, display_y;  // VRAM start of the displayed area
  int32_t width;                 // displayed width in VRAM pixels, at most 640
  int32_t height;                // lines of VRAM shown
  int32_t frame_height;          // lines of the output frame
  int32_t top_offset;            // blank lines above the picture (24-bit display only)
  int32_t skipped_lines;         // picture lines hidden above the first visible line (24-bit display only)
  int32_t center_offset_y;       // signed vertical centring against the standard window
  int32_t depth24;               // 0/1
  int32_t disabled;              // 0/1
} GpuDisplayInfo;

// ---- Life cycle -------------------------------------------------------------------------------------------
// Full reset with VRAM cleared, then the power-on video mode. Once at start-up, after the back end is chosen.
void gpu_init(void);
// Stores the power-on video mode (0 NTSC, 1 PAL), applies it now and switches the guest video timing.
void gpu_set_power_on_video_mode(int pal);
// Resets ports, registers and back-end state; `clear_vram` also zeroes VRAM (GP1 00h keeps it).
void gpu_reset_state(int clear_vram);

// ---- Ports ------------------------------------------------------------------------------------------------
void gpu_write_gp0(uint32_t word);   // always accepts the word; an unknown command stops the program
void gpu_write_gp1(uint32_t word);   // an unknown command stops the program
uint32_t gpu_read_gpustat(void);     // counts polls (fake vblank under PSX_POLLHACK_VBLANK)
uint32_t gpu_read_gpuread(void);     // next VRAM-to-CPU word, else the last latched value
// Names the guest address of the next GP0 word (-1 / 0xFFFFFFFF: unknown). DMA and mod loads call it per word.
void gpu_set_gp0_source(uint32_t addr);
// The DMA linked-list walk announces each node; empty nodes advance the node rank.
void gpu_set_gp0_linked_list_node(uint32_t addr, uint32_t word_count);
// Packet length by command byte: >0 words, <0 a polyline ended by an end word, 0 no such command.
int gpu_gp0_command_word_count(uint8_t cmd);
int gp0_command_word_count(uint8_t cmd);

// ---- Vblank and the host frame ----------------------------------------------------------------------------
void gpu_vblank_tick(void);                        // the interrupt controller's vblank event
void gpu_set_vblank_callback(void (*cb)(void));    // one slot; null clears
void gpu_vblank_flush_present(void);               // runs a deferred host frame at an interrupt safe point
void gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);
void gpu_vblank_clear_deferred_present(void);      // also drops the re-entry guard
void gpu_vblank_release_present_flush_guard(void);

// ---- Display state and VRAM -------------------------------------------------------------------------------
void gpu_get_display_info(GpuDisplayInfo* out);
void gpu_get_crtc_debug(int* x1, int* x2, int* y1, int* y2, int* hres1, int* hres2);  // each may be null
uint16_t* gpu_get_vram(void);       // 1024 x 512 pixels, row-major; lives for the whole process
uint16_t* gpu_get_vram_ptr(void);
int gpu_get_vram_bytes(void);       // 1048576

// ---- Register snapshot (288-byte little-endian stream, no header) -----------------------------------------
unsigned gpu_snapshot_bytes(void);
// Writes the stream into `buf`, which holds at least gpu_snapshot_bytes() bytes.
void gpu_snapshot_write(uint8_t* buf);
// 1 when gpu_snapshot_read would accept the stream; applies nothing.
int gpu_snapshot_validate(const uint8_t* buf, size_t size);
// 1 after applying a valid stream; 0 (and nothing applied) when the size is wrong or a field is out of range.
int gpu_snapshot_read(const uint8_t* buf, size_t size);
unsigned gpu_cosim_snapshot_bytes(void);
int gpu_cosim_snapshot_write(uint8_t* buf, size_t size);  // 0 when `size` is too small
void gpu_cosim_dump(char* text, size_t size);             // one line: every register by name
int gpu_pass_checkpoint_save(void);                       // 1 when taken
void gpu_pass_checkpoint_restore(void);                   // restores and drops the held checkpoint, if any
uint64_t gpu_pass_state_hash(void);

// ---- 24-bit display staging and displayed-pixel readout ---------------------------------------------------
int gpu_display_is_depth24(void);
// Fills a `width` x frame_height ARGB8888 frame from a 24-bit display; returns the picture rows staged.
int gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, int width, int trailing_margin);
// Converts picture row `y` into `count` ARGB pixels (opaque black past the row). Returns the pixels converted.
int gpu_depth24_present_row(const GpuDisplayInfo* info, int y, uint32_t* out, int count);
int gpu_depth24_rgb_limit(int vram_x, int count);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
void gpu_set_screen_kind(unsigned kind);  // 0 raw, 1 crt, 2 composite, 3 trinitron; others mean raw
void gpu_display_pixel_rgb_in(const uint16_t* vram, const GpuDisplayInfo* info, int x, int y, uint8_t* r,
                              uint8_t* g, uint8_t* b);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y);

// ---- Texture correction ------------------------------------------------------------------------------------
void gpu_texture_correction_set(bool on);
int gpu_texture_correction_enabled(void);
void gpu_pgxp_rederive_enable(void);
bool gpu_render_projective_enabled(void);

#ifdef __cplusplus
}
#endif
