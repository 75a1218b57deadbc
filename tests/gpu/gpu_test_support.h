// Shared fixtures of the GPU tests: recording fakes of the core and HD-texture calls the GPU makes, a recording
// back-end table, and helpers to reset the GPU and feed it words.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_backend.h"

namespace gputest {

// What the fakes saw since the last reset_fakes().
struct FakeLog {
  int irq_raised[16] = {};
  int last_video_pal = -1;
  int in_exception = 0;
  int hd_active = 0;
  int hd_dump = 0;
  std::vector<std::string> hd_calls;     // "invalidate(x,y,w,h)", "observe(page,cx,cy,u0,v0,u1,v1)", ...
  int texture_bank = 0;                  // what mod_texture_packet_bank answers
  int bank_selectable = 0;               // what gl_renderer_select_texture_bank answers
  // What mod_texture_packet_precision answers.
  struct BankTrailer {
    bool valid = false;
    float weights[3];
    float positions[6];
  } bank_trailer;
  int geometry_correction = 0;           // what gte_geometry_correction_enabled answers
  int pgxp_enabled = -1;                 // last pgxp_set_enabled
  // Precision records answered by gte_precision_load_word, by address.
  struct Precision {
    uint32_t addr;
    uint32_t z;
  };
  std::vector<Precision> precision;
  int pgxp_render_wanted = 0;  // what gl_renderer_pgxp_render_wanted answers
  // Precise vertices answered by pgxp_get_precise_vertex (its result and depth, the position left native) and
  // pgxp_get_unclamped_depth, by packet word address; other addresses answer "native", depth 0.
  struct PreciseVertex {
    uint32_t addr;
    int result;
    uint16_t z;
    uint32_t unclamped;
  };
  std::vector<PreciseVertex> precise_vertices;
  // Frame generation: what gl_renderer_frame_generation answers, the GTE source tracking switch as last set, the
  // candidates gte_fg_source_lookup answers by vertex word, and every gl_renderer_fg_source call.
  int frame_generation = 0;
  int fg_tracking = -1;
  struct FgCandidates {
    uint32_t word;
    std::vector<std::vector<int32_t>> records;  // {vertex_hash, view_z} each
  };
  std::vector<FgCandidates> fg_candidates;
  struct FgSourceCall {
    uint32_t hash[3];
    int32_t view_z[3];
  };
  std::vector<FgSourceCall> fg_sources;
};
FakeLog& fakes();
void reset_fakes();

// Calls into the recording back end, one formatted line each ("draw_flat_triangle(0,0,4,0,0,4,0x001f)"), with the
// calls of title translation ("text_xlate(x,y,w,h)") and the plugin vblank hook ("mod_vblank(irq0=n)") among them.
std::vector<std::string>& backend_calls();
extern const GpuRenderBackend RECORDING_BACKEND;

// Resets the GPU with VRAM cleared on the software back end (scale 1, no wide surfaces) and the fakes.
void reset_gpu_software();
// The same with the recording back end current (kind 0), and its call log cleared after the reset.
void reset_gpu_recording();
void gp0(std::initializer_list<uint32_t> words);
uint16_t vram_at(int x, int y);
void vram_set(int x, int y, uint16_t p);
// Calls in the log whose text starts with `prefix`.
std::vector<std::string> calls_starting(const std::string& prefix);

}  // namespace gputest
