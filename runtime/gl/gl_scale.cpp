// Pure internal-scale arithmetic (see gl_scale.h): scale choice with its clamp reasons, the environment forms of
// the limit, budget and window switch, the report's maximum, the copy-scratch size and the wide-aspect fit.
// Any thread; no GL.
#include "gl/gl_scale.h"

#include <stdio.h>
#include <stdlib.h>

namespace {
// The 1024ll factor widens the product to 64 bits before the comparison. At scale 4 the surface
// needs a limit of at least 4096 and 4 x 4 x 4 = 64 MiB. The default 2048 MiB admits scale 22
// (1936 MiB) but not 23 (2116 MiB).
bool fits_full(int s, int limit, uint64_t budget) {
  return (limit <= 0 || 1024ll * s <= limit) && (budget == 0 || kGlFullBytesPerScale2 * s * s <= budget);
}
// Half the width demand of fits_full, which is why window mode can reach twice the scale under the
// same limit: 8192 allows 8 there and 16 here. Scale 32 costs 1280 MiB, so the default budget
// alone does not stop it.
bool fits_window(int s, int limit, uint64_t budget) {
  return (limit <= 0 || 512ll * s <= limit) && (budget == 0 || kGlWindowBytesPerScale2 * s * s <= budget);
}
// Euclid's algorithm. The caller divides by the result, so at least one argument must be non-zero;
// gl_scale_fit_wide passes two positive values.
int gcd(int a, int b) {
  while (b) {
    int t = a % b;
    a = b;
    b = t;
  }
  return a;
}
}  // namespace

// Finds the best full-VRAM scale and the best window scale separately, then picks between them.
// With request 16, limit 8192, the default budget and switch -1, the full search stops at 8 and
// the window search at 16. Window mode is therefore taken, with out_scale 16, hr_scale 1 and no
// clamp reason.
GlScaleDecision gl_scale_decide(int request, int limit, uint64_t budget, int window_switch) {
  GlScaleDecision d{};
  const int q = request < 1 ? 1 : request > 32 ? 32 : request;
  // A request above 32 is already clamped before either search starts, so the ceiling bit is set
  // here and the search below only adds to it.
  int reason = request > 32 ? GL_CLAMP_CEILING : 0;
  d.full_scale = 1;
  if (request >= 2) {
    // Walks down so that the first fit is the largest one, and collects a reason from each scale
    // it rejects. Request 32 with limit 16384 and the default budget fails both tests at 32 and
    // ends at 16 with both bits set.
    for (int s = q; s >= 2; --s) {
      const bool lim_ok = limit <= 0 || 1024ll * s <= limit;
      const bool bud_ok = budget == 0 || kGlFullBytesPerScale2 * s * s <= budget;
      if (lim_ok && bud_ok) {
        d.full_scale = s;
        break;
      }
      if (!lim_ok) reason |= GL_CLAMP_LIMIT;
      if (!bud_ok) reason |= GL_CLAMP_BUDGET;
    }
  }
  // Starts again from the clamped request, not from full_scale. When nothing from 2 up fits,
  // window_scale keeps the 0 from the initialiser and the w > 1 test below rules window mode out.
  for (int s = q; s >= 2; --s) {
    if (fits_window(s, limit, budget)) {
      d.window_scale = s;
      break;
    }
  }
  d.hr_scale = d.out_scale = d.full_scale;
  d.clamp_reason = reason;
  const int w = d.window_scale;
  // Even a forced switch needs a window scale above 1. In automatic mode the window is taken only
  // when it beats the full-VRAM surface, so a request that fits in full stays there.
  if (w > 1 && window_switch != 0 && (window_switch == 1 || d.full_scale < w)) {
    d.hiw = 1;
    d.out_scale = w;
    d.hr_scale = 1;
    // The reasons gathered above concern the full-VRAM surface, which now stays at 1x, so they are
    // replaced by one that compares the window scale with the request.
    d.clamp_reason = w < request ? GL_CLAMP_LIMIT : 0;
  }
  return d;
}

// The buffer is emptied before the decision is looked at, so a caller can print it even when 0
// comes back. A null buffer or a zero capacity returns before anything is written.
int gl_scale_message(const GlScaleDecision* d, int request, int limit, uint64_t budget, char* buf, size_t cap) {
  if (!buf || cap == 0) return 0;
  buf[0] = 0;
  if (!d) return 0;
  const unsigned long long mib = (unsigned long long)(budget >> 20);
  int n = 0;
  if (d->hiw) {
    n = snprintf(buf, cap,
                 "tovrik: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, budget "
                 "%llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
                 request, d->full_scale, limit, mib, d->window_scale);
  } else if (d->full_scale != request) {
    const int r = d->clamp_reason;
    n = snprintf(buf, cap,
                 "tovrik: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)\n", request,
                 d->full_scale, (r & GL_CLAMP_LIMIT) ? "texture limit " : "", (r & GL_CLAMP_BUDGET) ? "memory budget " : "",
                 (r & GL_CLAMP_CEILING) ? "ceiling " : "", limit, mib);
  }
  if (n < 0) n = 0;
  // snprintf returns the length the full text would have had, so a truncated line is reported as
  // cap - 1, the characters really in the buffer.
  return n >= (int)cap ? (int)cap - 1 : n;
}

int gl_scale_window_switch(const char* v) {
  if (v && v[0] == '1') return 1;
  if (v && v[0] == '0') return 0;
  return -1;
}

// Example: "512" gives 512 << 20 = 536870912 bytes, while "12x", " 512" and "-1" all give the
// default, because a space or sign is not a digit either.
uint64_t gl_scale_parse_budget(const char* v) {
  if (!v || !*v) return kGlDefaultBudgetBytes;
  uint64_t mib = 0;
  const char* p = v;
  // Digits beyond 16777216 MiB (16 TiB) are not accumulated, so the product below cannot overflow.
  while (*p >= '0' && *p <= '9' && mib <= 16777216u) mib = mib * 10 + (uint64_t)(*p++ - '0');
  // Checks what the first loop left over, whether it stopped at a non-digit or at the size cap.
  // Surplus digits of a huge number pass here without being added; any other character rejects the
  // whole value.
  for (; *p; ++p)
    if (*p < '0' || *p > '9') return kGlDefaultBudgetBytes;
  return mib << 20;
}

int gl_scale_limit(int max_texture, int max_renderbuffer, int max_viewport_w, int max_viewport_h,
                   const char* env_max_dim) {
  int limit = 0;
  const int maxima[4] = {max_texture, max_renderbuffer, max_viewport_w, max_viewport_h};
  // Zero or negative maxima count as unknown and are skipped; otherwise one failed query would
  // pull the limit down to nothing. Maxima of 16384, 0, 32768 and 32768 give 16384.
  for (int v : maxima)
    if (v > 0 && (limit == 0 || v < limit)) limit = v;
  if (env_max_dim && *env_max_dim) {
    char* end = nullptr;
    const long e = strtol(env_max_dim, &end, 10);
    // The text must be consumed to its end, so "4096px" is ignored. The upper bound is tested
    // while the value is still a long, before the cast to int.
    if (end && *end == 0 && e > 0 && e <= 0x7fffffffL && (limit == 0 || e < limit)) limit = (int)e;
  }
  return limit;
}

// With an unknown limit the budget alone decides: 2048 MiB gives 22. With limit 8192 and no budget
// the search finds 8, and the window rule at the end raises that to 8192 >> 9 = 16.
int gl_scale_max_full(int limit, uint64_t budget) {
  int best = 1;
  for (int s = 32; s >= 1; --s) {
    if (fits_full(s, limit, budget)) {
      best = s;
      break;
    }
  }
  // In window mode the displayed area can go further than a full-VRAM surface: report what the limit allows.
  if (limit > 0 && best < limit / 512) best = limit < 16384 ? (limit >> 9) : 32;
  return best;
}

// Scale 1 gives 1024 x 512, scale 2 gives 2048 x 1024, scale 3 gives 2048 x 1536, and larger
// scales stay at 2048 x 2048. From scale 3 on the scratch is narrower than a whole scaled VRAM
// row, so a wider copy does not fit in one piece. Either output may be null.
void gl_scale_scratch_size(int s, int* w, int* h) {
  if (w) *w = s < 3 ? 1024 * s : 2048;
  if (h) *h = (s < 3 || 512 * s <= 1536) ? 512 * s : 2048;
}

// Compares g, the native columns the surface can hold at this scale, with the columns the
// requested aspect needs. The aspect is read as num:den and overwritten only when 1 is returned.
int gl_scale_fit_wide(int limit, int scale, int width, int* num, int* den) {
  if (!num || !den || width <= 0 || limit <= 0) return 0;
  const int s = scale < 1 ? 1 : scale;
  int g = limit < 512 * s ? 1 : limit / s;
  if (g < 1) g = 1;
  const long long n = *num, dd = *den;
  long long need = width;
  // Only aspects wider than 4:3 need extra columns. The extra is split into two equal rounded
  // sides: 16:9 at width 320 gives (36 + 320 x 12) / 72 = 53 per side, so 426 columns.
  if (n > 0 && dd > 0 && 4 * dd < 3 * n) need = width + 2 * ((4 * dd + (long long)width * (3 * n - 4 * dd)) / (8 * dd));
  if (g >= need) return 0;
  // Aims one column below the capacity to leave room for rounding. Limit 5120 at scale 8 gives g =
  // 640; with width 512 the ratio is 2556:1536, reduced by 12 to 213:128, which needs exactly 640
  // columns. When there is no room beyond the native width, the aspect falls back to 4:3.
  if (width < g - 1) {
    int a = 4 * (g - 1), b = 3 * width;
    const int k = gcd(a, b);
    *num = a / k;
    *den = b / k;
  } else {
    *num = 4;
    *den = 3;
  }
  return 1;
}
