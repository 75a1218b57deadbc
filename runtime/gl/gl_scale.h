// The internal-scale decisions of the OpenGL renderer as pure functions of the request, the GPU limit, the memory
// budget and the window-mode switch, so they can be checked without allocating anything. Used by the context
// set-up, the scale report and the wide-aspect fitter (gl_init.cpp, gl_report.cpp). Any thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Default surface budget: 2048 MiB.
constexpr uint64_t kGlDefaultBudgetBytes = 2048ull << 20;
// A full-VRAM surface costs 4 MiB per scale squared (RGBA8 colour plus DEPTH24_STENCIL8, 4 bytes each).
constexpr uint64_t kGlFullBytesPerScale2 = 4ull << 20;
// A window-mode budget unit: 1.25 MiB per scale squared.
constexpr uint64_t kGlWindowBytesPerScale2 = 0x140000ull;

enum { GL_CLAMP_LIMIT = 1, GL_CLAMP_BUDGET = 2, GL_CLAMP_CEILING = 4 };

struct GlScaleDecision {
  int full_scale;    // the largest full-VRAM scale that fits (1 when none above 1 does)
  int window_scale;  // the largest window-mode scale that fits; 0 when none above 1 does
  int hiw;           // window mode taken
  int hr_scale;      // scale of the full-VRAM surfaces (1 in window mode)
  int out_scale;     // effective drawing scale
  int clamp_reason;  // GL_CLAMP_* bits
};

// Step by step as initialisation decides. `limit` 0 = unknown, `budget_bytes` 0 = unlimited, `window_switch`
// 1 forces window mode, 0 forbids it, -1 decides automatically.
GlScaleDecision gl_scale_decide(int request, int limit, uint64_t budget_bytes, int window_switch);
// The line initialisation prints for a decision ("tovrik: GL internal scale ..."), or 0 with an empty buffer when
// there is nothing to say. Returns the length written (truncated to `cap` - 1).
int gl_scale_message(const GlScaleDecision* d, int request, int limit, uint64_t budget_bytes, char* buf, size_t cap);

// PSX_GL_HIRES_WINDOW: first character "1" forces (1), "0" forbids (0), anything else or unset is automatic (-1).
int gl_scale_window_switch(const char* value);
// PSX_GL_VRAM_BUDGET_MB in bytes: decimal MiB, "0" = no budget (0); unset, empty or not all digits = the default.
uint64_t gl_scale_parse_budget(const char* value);
// The GPU limit from the driver's maxima (the smallest positive one; 0 when none is), lowered by PSX_GL_MAX_DIM
// when that is a positive decimal number below it (or replacing an unknown limit).
int gl_scale_limit(int max_texture, int max_renderbuffer, int max_viewport_w, int max_viewport_h,
                   const char* env_max_dim);
// The largest full-VRAM scale the limit and budget allow, as the scale report states it.
int gl_scale_max_full(int limit, uint64_t budget_bytes);
// Size of the copy scratch at scale s.
void gl_scale_scratch_size(int s, int* w, int* h);
// The wide-aspect fit for a surface limit and scale: 1 when the aspect was replaced by a narrower one that fits,
// 0 when it fits already, when no limit applies, or for bad input (null pointers, width <= 0).
int gl_scale_fit_wide(int limit, int scale, int native_width, int* num, int* den);
