// The renderer's side of a render-pass transaction: availability of the four kinds, the begin that backs up the
// pass rectangle of every surface a pass may draw on (high-resolution colour and stencil, native 16-bit texture,
// the pass rows of the native-wide surface serving it, CPU copy, the coherence records), the end that captures a
// pass image into a generation slot, and the restore that puts everything back and can prove it by reading back.
// Guest thread with the GL context.
#include "present/render_pass_gl.h"
#include "present/stereo.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/psx_devices.h"
#include "gl/gl_backend.h"
#include "gl/gl_coherence.h"
#include "gl/gl_rt.h"
#include "gl/gl_state.h"
#include "gl/gl_wide.h"
#include "gpu/ws_engine.h"
#include "present/blend.h"
#include "present/png_write.h"
#include "present/present_hook_calls.h"
#include "present/present_paths.h"
#include "present/render_pass_internal.h"
#include "psx_contract.h"


namespace {

constexpr int kSitePassFlat = 12501, kSitePassTex = 12502;
constexpr uint64_t kCapBytes = 1ull << 28;

struct Backups {
  int valid, x, y, w, h, scale;
  GLuint hr_fbo, hr_tex, raw_fbo, raw_tex;
  uint16_t* cpu;
  size_t cpu_cap;
  GlDirtyRect cpu_dirty, pack_dirty;
  GlUploadRect up[kGlUploadRects];
  int up_n, gpu_dirty, stencil_valid;
  uint64_t present_dirty[32];
  int32_t force_remaining;
  int last_path;
  // The pass rows of the wide surface serving the rectangle, across its whole width (wide_src 0: none served).
  GLuint wide_src, wide_fbo, wide_tex;
  int wide_w, wide_scale;
  uint32_t wide_epoch;
};

// What an open pass changes of the wide surfaces beyond their pixels: the current target and the stale-stencil box
// of its own surface.
struct WideOpen {
  int slot;
  GLuint cur;
  int cur_base;
  int wst[4];
};


Backups s_bk;
WideOpen s_wo{-1, 0, 0, {0, 0, 0, 0}};
RenderPassBeginDiag s_diag;
int s_local = 0, s_kind = -1;
uint64_t s_allocs_at_begin = 0;
uint64_t s_reused = 0, s_local_commits = 0, s_keeps = 0;
int s_force = 0, s_env_force = -1;
int s_flip_shown = 0;
uint64_t s_serial = 0;
int s_verify_result = 0;
uint8_t* s_verify_hr = nullptr;
uint16_t* s_verify_raw = nullptr;
size_t s_verify_hr_cap = 0, s_verify_raw_cap = 0;
uint8_t* s_verify_wide = nullptr;
size_t s_verify_wide_cap = 0;
uint64_t s_verify_hash = 0;
int s_verify_taken = 0;
RenderPassGlDiag s_gd;
uint64_t s_dump_gen = 0;

void guard(const char* reason) { gl_rth_acquire(reason); }

int env_refuse() {
  if (s_env_force < 0) {
    const char* v = std::getenv("PSX_RENDER_PASS_REFUSE");
    s_env_force = v && v[0] && v[0] != '0';
    if (s_env_force)
      std::printf("tovrik: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
  }
  return s_env_force;
}
bool forced() { return s_force || env_refuse(); }
bool wide_queue() { return s_hq_n > 0; }
bool base_unready() { return !s_ctx || !s_raster_ok; }
bool local_unready() { return base_unready() || !s_hr_fbo || s_depth24_skip_up; }

int fail(const char* resource) {
  s_diag.reason = resource;
  s_diag.resource = resource;
  s_diag.fbo_status = int32_t(s_last_fbo_status);
  s_diag.gl_error = int32_t(glGetError());
  return 0;
}

uint64_t fnv_vram() { return render_pass_fnv_bytes(0xcbf29ce484222325ull, s_vram, 1024u * 512u * 2u); }

// Blits honour the scissor box: a drawing one left on would cut a backup or its restore short.
void pass_blit(GLuint from, GLuint to, int sx, int sy, int sw, int sh, int dx, int dy, GLbitfield mask) {
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
  p_glBlitFramebuffer(sx, sy, sx + sw, sy + sh, dx, dy, dx + sw, dy + sh, mask, GL_NEAREST);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

template <class T>
bool grow(T** buf, size_t* cap, size_t bytes) {
  if (*cap >= bytes) return true;
  void* p = std::realloc(*buf, bytes);
  if (!p) return false;
  *buf = static_cast<T*>(p);
  *cap = bytes;
  return true;
}

size_t wide_verify_bytes() { return size_t(s_bk.wide_scale) * s_bk.wide_w * s_bk.wide_scale * s_pass_h * 4; }

// Reads the rectangle's high-resolution and native contents, and the pass rows of the open pass's wide surface when
// it has one, into the given buffers (grown as needed).
int pass_verify_read(uint8_t** hr, size_t* hr_cap, uint16_t** raw, size_t* raw_cap, uint8_t** wide, size_t* wide_cap) {
  const int s = s_hr_scale, x = s_pass_x, y = s_pass_y, w = s_pass_w, h = s_pass_h;
  const size_t nh = size_t(s) * s * w * h * 4, nr = size_t(w) * h * 2;
  if (!grow(hr, hr_cap, nh) || !grow(raw, raw_cap, nr)) return 0;
  if (s_pass_wide_fbo && !grow(wide, wide_cap, wide_verify_bytes())) return 0;
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  glReadPixels(x * s, y * s, w * s, h * s, GL_RGBA, GL_UNSIGNED_BYTE, *hr);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
  glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, *raw);
  if (s_pass_wide_fbo) {
    const int S = s_bk.wide_scale;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_pass_wide_fbo);
    glReadPixels(0, y * S, s_bk.wide_w * S, h * S, GL_RGBA, GL_UNSIGNED_BYTE, *wide);
  }
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return 1;
}

int pass_gen_reserve(int slot, int images, int w, int h) {
  const int cap = render_pass_gen_cap(w, h);
  if (images > 17 || images > cap) return fail("generation_slot_cap");
  if (s_pgen_tex_w[slot] != w || s_pgen_tex_h[slot] != h) {
    for (int i = 0; i < s_pgen_tex_n[slot]; i++) glDeleteTextures(1, &s_pgen_tex[slot][i]);
    std::memset(s_pgen_tex[slot], 0, sizeof s_pgen_tex[slot]);
    s_pgen_tex_n[slot] = 0;
    s_pgen_tex_w[slot] = w;
    s_pgen_tex_h[slot] = h;
  }
  while (s_pgen_tex_n[slot] < images) {
    GLuint t = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!t) return fail("generation_texture");
    s_pgen_tex[slot][s_pgen_tex_n[slot]++] = t;
    render_pass_gl_allocs++;
  }
  return 1;
}

void restore_records() {
  s_cpu_dirty = s_bk.cpu_dirty;
  s_pack_dirty = s_bk.pack_dirty;
  std::memcpy(s_up_rects, s_bk.up, sizeof s_up_rects);
  s_up_nrects = s_bk.up_n;
  s_gpu_dirty = s_bk.gpu_dirty;
  s_stencil_valid = s_bk.stencil_valid;
  std::memcpy(s_present_dirty, s_bk.present_dirty, sizeof s_present_dirty);
  s_force_present_remaining = s_bk.force_remaining;
  s_last_present_path = s_bk.last_path;
}

void save_records() {
  s_bk.cpu_dirty = s_cpu_dirty;
  s_bk.pack_dirty = s_pack_dirty;
  std::memcpy(s_bk.up, s_up_rects, sizeof s_up_rects);
  s_bk.up_n = s_up_nrects;
  s_bk.gpu_dirty = s_gpu_dirty;
  s_bk.stencil_valid = s_stencil_valid;
  std::memcpy(s_bk.present_dirty, s_present_dirty, sizeof s_present_dirty);
  s_bk.force_remaining = s_force_present_remaining;
  s_bk.last_path = s_last_present_path;
}

int kind_unavailable(int kind) {
  switch (kind) {
    case 0:
      return gl_renderer_pass_unavailable();
    case 1:
      return gl_renderer_stereo_unavailable();
    case 2:
      return gl_renderer_local_view_unavailable();
    default:
      return gl_renderer_local_pair_unavailable();
  }
}

void write_dumps(int slot) {
  const RenderPassGeneration& g = s_pgen[slot];
  const int w = g.capture_w, h = g.capture_h;
  uint8_t* rgb = static_cast<uint8_t*>(std::malloc(size_t(w) * h * 3));
  if (!rgb) return;
  for (uint32_t i = 0; i < g.count; i++) {
    if (!pass_read_rgb(s_pgen_tex[slot][i], w, h, rgb)) continue;
    char path[512];
    std::snprintf(path, sizeof path, "%s/g%03llu_%02u_a%05u.png", s_pass_dump_folder, (unsigned long long)s_dump_gen, i,
                  g.phases[i]);
    FILE* f = std::fopen(path, "wb");
    if (!f) continue;
    png_write_rgb(f, rgb, uint32_t(w), uint32_t(h));
    std::fclose(f);
  }
  std::free(rgb);
  s_dump_gen++;
  s_pass_dump_left--;
}

}  // namespace

extern "C" {

int render_pass_gen_cap(int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  const uint64_t n = kCapBytes / (uint64_t(w) * uint64_t(h) * 12u);
  return n > 17 ? 17 : int(n);
}

int render_pass_eye_fits(int scale, int w, int h) {
  return uint64_t(scale) * uint64_t(w) * uint64_t(scale) * uint64_t(h) * 16u <= kCapBytes;
}

int pass_read_rgb(GLuint tex, int w, int h, uint8_t* rgb) {
  if (!tex || !rgb || w <= 0 || h <= 0) return 0;
  if (!s_pgen_read_fbo) p_glGenFramebuffers(1, &s_pgen_read_fbo);
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_pgen_read_fbo);
  p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return 1;
}

GLuint pass_wide_fbo_for(int x, int* slot) {
  const int i = wide_slot_for_x(x);
  if (slot) *slot = i;
  return i >= 0 ? s_wide_fbo[i] : 0;
}

int gl_renderer_pass_force_refuse(int flag) {
  guard("pass_force_refuse");
  s_force = flag != 0;
  return s_force;
}

int gl_renderer_pass_unavailable(void) {
  guard("pass_unavailable");
  env_refuse();
  if (base_unready() || !g_render_pass_seams.render_pass_blend_active() ||
      g_render_pass_seams.render_pass_blend_source_hz() <= 0)
    return 1;
  if ((s_cpu_auth_dual && !render_pass_netplay_allowed()) || forced() || wide_queue()) return 2;
  double a, b, c;
  if (!g_render_pass_seams.render_pass_blend_schedule(&a, &b, &c)) return 6;
  return 0;
}
int gl_renderer_pass_ready(void) {
  guard("pass_ready");
  return gl_renderer_pass_unavailable() == 0;
}
int gl_renderer_local_view_unavailable(void) {
  env_refuse();
  if (local_unready()) return 1;
  if (!s_cpu_auth_dual || wide_queue() || forced()) return 2;
  return 0;
}
int gl_renderer_local_pair_unavailable(void) {
  guard("local_pair_unavailable");
  env_refuse();
  if (local_unready()) return 1;
  if (s_hd_native_authority || wide_queue() || forced()) return 2;
  return 0;
}
int gl_renderer_stereo_unavailable(void) {
  guard("stereo_unavailable");
  env_refuse();
  if (base_unready() || !s_hr_fbo || (s_depth24_skip_up && !rt_on_render_thread())) return 1;
  if (s_hd_native_authority || s_cpu_auth_dual || g_wide_w > 0 || wide_queue() || forced()) return 2;
  return 0;
}

void gl_renderer_pass_begin_diag(void* record, uint32_t capacity) {
  guard("pass_begin_diag");
  if (!record) return;
  const uint32_t n = capacity < sizeof s_diag ? capacity : uint32_t(sizeof s_diag);
  std::memcpy(record, &s_diag, n);
}
const char* gl_renderer_pass_begin_reason(void) { return s_diag.reason; }
uint32_t gl_renderer_pass_begin_status(void) { return uint32_t(s_diag.status); }

int transaction_begin(int x, int y, int w, int h, int open_generation, uint32_t period, int reuse, int kind) {
  // 1.
  std::memset(&s_diag, 0, sizeof s_diag);
  s_diag.gl_error_before = int32_t(glGetError());
  s_diag.status = kind_unavailable(kind);
  s_diag.active = s_pass_active;
  s_diag.open_gen = open_generation;
  s_diag.hr_scale = s_hr_scale;
  s_diag.out_scale = s_out_scale;
  s_diag.source_path = s_interp_source_path;
  int icw = 0, ich = 0;
  g_render_pass_seams.render_pass_blend_capture_size(&icw, &ich);
  s_diag.capture_w = icw;
  s_diag.capture_h = ich;
  // 2.
  int slot = s_pgen_write;
  if (kind == 0 && open_generation) {
    uint32_t in_use = 0;
    uint64_t ages[3];
    for (int i = 0; i < 3; i++) {
      if (s_pgen[i].valid) in_use |= 1u << i;
      ages[i] = s_pgen[i].serial;
    }
    slot = render_pass_generation_write(s_pgen_cur, in_use, ages, 3);
  }
  s_diag.generation = slot;
  if (slot >= 0) {
    s_diag.valid = s_pgen[slot].valid;
    s_diag.promoted = s_pgen[slot].sealed;
    std::memcpy(s_diag.generation_rect, &s_pgen[slot].source_x, sizeof s_diag.generation_rect);
  }
  // 3.
  if (s_diag.status) return fail("gl_status");
  if (s_pass_active) return fail("gl_active");
  if (w < 1 || h < 1 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return fail("rect_range");
  // 4.
  s_allocs_at_begin = render_pass_gl_allocs;
  gl_flush_batches(kSitePassFlat, kSitePassTex);
  flush_cpu_upload();
  // Flushing hands wide draws to the queue: they were drawn before the pass and belong in the backups.
  hiw_flush_queue();
  // 5. The picture a pass shows: the wide surface's rows when blending takes its frames from it, else the present
  // crop at the pass origin when one is set (kind 0 only), else the rectangle.
  int wslot = -1;
  const GLuint wfbo = pass_wide_fbo_for(x, &wslot);
  const int ws = wslot >= 0 && s_wide_as[wslot] > 0 ? s_wide_as[wslot] : s_out_scale;
  const int wide = kind == 0 && s_interp_source_path == kPresentWide && wfbo;
  s_diag.wide = wide;
  int sx = x, sy = y, sw = w, sh = h;
  if (wide) {
    sx = 0;
    sw = g_wide_w;
  } else if (kind == 0 && s_present_crop_w > 0 && s_present_crop_h > 0) {
    sx = x + s_present_crop_dx;
    sy = y + s_present_crop_dy;
    sw = s_present_crop_w;
    sh = s_present_crop_h;
    if (s_present_crop_dx < 0 || s_present_crop_dy < 0 || sx + sw > x + w || sy + sh > y + h)
      return fail("present_crop");
  }
  // 6.
  const int s = s_hr_scale;
  const int cs = wide ? ws : s;
  const int cw = cs * sw, ch = cs * sh;
  s_diag.requested_w = cw;
  s_diag.requested_h = ch;
  // 7.
  if (kind == 0) {
    if (open_generation) {
      if (cw != icw || ch != ich) return fail("capture_size");
      if (slot < 0 || !pass_gen_reserve(slot, 1, cw, ch)) return s_diag.reason ? 0 : fail("generation_reserve");
      RenderPassGeneration& g = s_pgen[slot];
      std::memset(&g, 0, sizeof g);
      g.serial = ++s_serial;
      g.guest_cycle = psx_cycle_count;
      g.x = x;
      g.y = y;
      g.w = w;
      g.h = h;
      g.source_x = sx;
      g.source_y = sy;
      g.source_w = sw;
      g.source_h = sh;
      g.capture_w = cw;
      g.capture_h = ch;
      g.wide = wide;
      g.period = period ? int32_t(period) : 1;
      g.flip_shown = s_flip_shown;
      pass_capture_into(s_pgen_tex[slot][0], &g);
      g.count = 1;
      g.phases[0] = 0;
      g.valid = 1;
      s_pgen_write = slot;
    } else if (slot < 0 || !s_pgen[slot].valid || s_pgen[slot].sealed || s_pgen[slot].x != x || s_pgen[slot].y != y ||
               s_pgen[slot].w != w || s_pgen[slot].h != h) {
      return fail("generation_state");
    }
  }
  // 8.
  const bool wide_same = s_bk.wide_src == wfbo && (!wfbo || (s_bk.wide_fbo && s_bk.wide_w == g_wide_w &&
                                                             s_bk.wide_scale == ws && s_bk.wide_epoch == s_wide_epoch));
  if (reuse && s_bk.valid && s_bk.hr_fbo && s_bk.raw_fbo && s_bk.x == x && s_bk.y == y && s_bk.w == w && s_bk.h == h &&
      s_bk.scale == s && wide_same) {
    s_reused++;
    save_records();
  } else {
    // 9.
    s_bk.valid = 0;
    if (!pass_make_color_fbo(&s_bk.hr_fbo, &s_bk.hr_tex, s * w, s * h, GL_RGBA8, 1)) return fail("backup_hr");
    if (!pass_make_color_fbo(&s_bk.raw_fbo, &s_bk.raw_tex, w, h, GL_R16UI, 0)) return fail("backup_raw");
    s_bk.wide_src = 0;
    if (wfbo) {
      if (!pass_make_color_fbo(&s_bk.wide_fbo, &s_bk.wide_tex, ws * g_wide_w, ws * h, GL_RGBA8, 1))
        return fail("backup_wide");
      pass_blit(wfbo, s_bk.wide_fbo, 0, y * ws, ws * g_wide_w, ws * h, 0, 0,
                GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      s_bk.wide_src = wfbo;
      s_bk.wide_w = g_wide_w;
      s_bk.wide_scale = ws;
      s_bk.wide_epoch = s_wide_epoch;
    }
    const size_t need = size_t(w) * h;
    if (s_bk.cpu_cap < need) {
      void* p = std::realloc(s_bk.cpu, need * 2);
      if (!p) return fail("backup_cpu");
      s_bk.cpu = static_cast<uint16_t*>(p);
      s_bk.cpu_cap = need;
    }
    pass_blit(s_hr_fbo, s_bk.hr_fbo, x * s, y * s, s * w, s * h, 0, 0, GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(s_raw_fbo, s_bk.raw_fbo, x, y, w, h, 0, 0, GL_COLOR_BUFFER_BIT);
    for (int r = 0; r < h; r++) std::memcpy(s_bk.cpu + size_t(r) * w, s_vram + size_t(y + r) * 1024 + x, size_t(w) * 2);
    save_records();
    s_bk.x = x;
    s_bk.y = y;
    s_bk.w = w;
    s_bk.h = h;
    s_bk.scale = s;
  }
  // 10.
  s_pass_x = x;
  s_pass_y = y;
  s_pass_w = w;
  s_pass_h = h;
  // Wide drawing of the pass reaches only its own surface; the target in force comes back at the restore.
  s_pass_wide_fbo = wfbo;
  s_wo.slot = wslot;
  s_wo.cur = g_wide_cur;
  s_wo.cur_base = g_wide_cur_base;
  if (g_wide_cur != wfbo) g_wide_cur = 0;
  if (wslot >= 0) {
    s_wo.wst[0] = s_wst_x0[wslot];
    s_wo.wst[1] = s_wst_y0[wslot];
    s_wo.wst[2] = s_wst_x1[wslot];
    s_wo.wst[3] = s_wst_y1[wslot];
  }
  s_verify_taken = 0;
  if (render_pass_verification_enabled()) {
    s_verify_taken =
        pass_verify_read(&s_verify_hr, &s_verify_hr_cap, &s_verify_raw, &s_verify_raw_cap, &s_verify_wide,
                         &s_verify_wide_cap);
    s_verify_hash = fnv_vram();
  }
  // 11.
  s_rp_journal.count = 0;
  s_pass_active = 1;
  s_local = kind == 2 || kind == 3;
  s_kind = kind;
  s_diag.gl_error = int32_t(glGetError());
  return 1;
}

int gl_renderer_pass_begin(int x, int y, int w, int h, int open_generation, uint32_t period, int reuse) {
  guard("pass_begin");
  return transaction_begin(x, y, w, h, open_generation, period, reuse, 0);
}
int gl_renderer_local_view_begin(int x, int y, int w, int h) {
  guard("local_view_begin");
  return transaction_begin(x, y, w, h, 0, 0, 0, 2);
}
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse) {
  guard("local_pair_begin");
  if (!s_pass_active && gl_renderer_local_pair_unavailable() == 0) ensure_cpu();
  if (!transaction_begin(x, y, w, h, 0, 0, reuse, 3)) return 0;
  stereo_stage_rect(x, y, w, h);
  return 1;
}

int transaction_restore_ex(int keep) {
  if (!s_pass_active) return !keep;
  const int s = s_bk.scale, x = s_pass_x, y = s_pass_y, w = s_pass_w, h = s_pass_h;
  // Wide draws of the pass still queued land now, so the restore takes them back.
  hiw_flush_queue();
  // 1. The journalled writes outside the rectangle, newest first.
  for (int i = s_rp_journal.count - 1; i >= 0; i--) {
    const int jx = s_rp_journal.x[i], jy = s_rp_journal.y[i], jw = s_rp_journal.w[i], jh = s_rp_journal.h[i];
    pass_blit(s_rp_hr_fbo[i], s_hr_fbo, 0, 0, jw * s, jh * s, jx * s, jy * s,
              GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pass_blit(s_rp_raw_fbo[i], s_raw_fbo, 0, 0, jw, jh, jx, jy, GL_COLOR_BUFFER_BIT);
  }
  render_pass_journal_rollback(&s_rp_journal, s_vram, 1024);
  // 2. The rectangle.
  pass_blit(s_bk.hr_fbo, s_hr_fbo, 0, 0, w * s, h * s, x * s, y * s,
            keep ? GLbitfield(GL_STENCIL_BUFFER_BIT) : GLbitfield(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
  pass_blit(s_bk.raw_fbo, s_raw_fbo, 0, 0, w, h, x, y, GL_COLOR_BUFFER_BIT);
  const int wslot = s_wo.slot;
  // Only onto the surface the rows came from: one freed and made again in the meantime holds other rows.
  const bool wide_back = s_pass_wide_fbo && wslot >= 0 && s_wide_fbo[wslot] == s_pass_wide_fbo &&
                         s_bk.wide_src == s_pass_wide_fbo && s_bk.wide_epoch == s_wide_epoch &&
                         g_wide_w == s_bk.wide_w && s_wide_as[wslot] == s_bk.wide_scale;
  if (wide_back) {
    const int S = s_bk.wide_scale;
    pass_blit(s_bk.wide_fbo, s_pass_wide_fbo, 0, 0, S * g_wide_w, S * h, 0, y * S,
              keep ? GLbitfield(GL_STENCIL_BUFFER_BIT) : GLbitfield(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    wide_note_rows(wslot, y, y + h);
    if (keep) {
      // The kept colour no longer matches the stencil put back under it.
      wst_add(wslot, 0, y, g_wide_w, y + h);
    } else {
      s_wst_x0[wslot] = s_wo.wst[0];
      s_wst_y0[wslot] = s_wo.wst[1];
      s_wst_x1[wslot] = s_wo.wst[2];
      s_wst_y1[wslot] = s_wo.wst[3];
    }
  }
  for (int r = 0; r < h; r++) std::memcpy(s_vram + size_t(y + r) * 1024 + x, s_bk.cpu + size_t(r) * w, size_t(w) * 2);
  // 3.
  restore_records();
  g_wide_cur = wide_slot_of_fbo(s_wo.cur) >= 0 ? s_wo.cur : 0;
  g_wide_cur_base = s_wo.cur_base;
  const GLuint pass_wide = s_pass_wide_fbo;
  s_pass_wide_fbo = 0;
  s_wo.slot = -1;
  s_pass_active = 0;
  s_local = 0;
  s_kind = -1;
  s_bk.valid = !keep;
  // 4.
  if (keep) {
    present_dirty_mark(x, y, x + w - 1, y + h - 1);
    s_keeps++;
    s_verify_result = 1;
    return 1;
  }
  // 5.
  if (render_pass_verification_enabled()) {
    uint8_t *hr = nullptr, *wide = nullptr;
    uint16_t* raw = nullptr;
    size_t hc = 0, rc = 0, wc = 0;
    // The read-back runs as at begin: over the rectangle and, when the pass had one, its wide surface's rows.
    s_pass_wide_fbo = pass_wide;
    int ok = s_verify_taken && (!pass_wide || wide_back) && pass_verify_read(&hr, &hc, &raw, &rc, &wide, &wc);
    s_pass_wide_fbo = 0;
    ok = ok && std::memcmp(hr, s_verify_hr, size_t(s) * s * w * h * 4) == 0 &&
         std::memcmp(raw, s_verify_raw, size_t(w) * h * 2) == 0 && fnv_vram() == s_verify_hash &&
         (!pass_wide || std::memcmp(wide, s_verify_wide, wide_verify_bytes()) == 0);
    std::free(hr);
    std::free(raw);
    std::free(wide);
    s_verify_result = ok;
  }
  return 1;
}

// While the netplay local viewport splits the frame, the wide surface draws its centre itself and the present
// takes it as it stands; what the pass drew there lives in the high-resolution surface (and the window tiles over
// it). The viewport's columns over rows y .. y + h - 1 are copied from there into their wide place; the copied
// colour's stencil is left behind, so that band turns stale.
static void composite_local_viewport(int slot, int y, int h) {
  const int vp_w = rt_on_render_thread() ? s_rths_vp_w : gpu_ws_netplay_local_viewport_width();
  const int n = g_wide_w - 2 * g_wide_off, base = s_wide_base[slot];
  if (vp_w <= 0 || n <= 0 || h <= 0 || base < 0) return;
  glDisable(GL_SCISSOR_TEST);
  p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_wide_fbo[slot]);
  wide_blit_centre_from_sources(slot, y, h, y);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
  wst_add(slot, g_wide_off, y, g_wide_off + n, y + h);
  wide_note_rows(slot, y, y + h);
}

void pass_capture_into(GLuint tex, const RenderPassGeneration* g) {
  if (!tex || !g) return;
  if (g->wide) {
    int slot = -1;
    if (!pass_wide_fbo_for(g->x, &slot)) return;
    composite_local_viewport(slot, g->source_y, g->source_h);
    if (!s_pgen_read_fbo) p_glGenFramebuffers(1, &s_pgen_read_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_pgen_read_fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    wide_copy_rows(slot, g->source_y, g->source_h, s_pgen_read_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_pgen_read_fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  const int s = s_hr_scale;
  p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
  glBindTexture(GL_TEXTURE_2D, tex);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g->source_x * s, g->source_y * s, g->capture_w, g->capture_h);
  glBindTexture(GL_TEXTURE_2D, 0);
  p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_renderer_pass_end(uint32_t phase, int commit) {
  guard("pass_end");
  if (!s_pass_active) return;
  gl_flush_batches(kSitePassFlat, kSitePassTex);
  hiw_flush_queue();
  const int slot = s_pgen_write;
  if (commit && phase && slot >= 0) {
    RenderPassGeneration& g = s_pgen[slot];
    const int cap = render_pass_gen_cap(g.capture_w, g.capture_h);
    if (g.valid && !g.sealed && g.count < 17 && int(g.count) < cap &&
        pass_gen_reserve(slot, int(g.count) + 1, g.capture_w, g.capture_h)) {
      // The new image takes the texture past the last one; the list is then rotated into phase order.
      uint32_t at = g.count;
      while (at > 1 && g.phases[at - 1] > phase) at--;
      const GLuint t = s_pgen_tex[slot][g.count];
      pass_capture_into(t, &g);
      for (uint32_t i = g.count; i > at; i--) {
        s_pgen_tex[slot][i] = s_pgen_tex[slot][i - 1];
        g.phases[i] = g.phases[i - 1];
      }
      s_pgen_tex[slot][at] = t;
      g.phases[at] = phase;
      g.count++;
    }
  }
  transaction_restore_ex(0);
}

int gl_renderer_local_view_end(int commit) {
  guard("local_view_end");
  if (!s_pass_active || s_kind != 2) return 0;
  gl_flush_batches(kSitePassFlat, kSitePassTex);
  transaction_restore_ex(commit);
  if (commit) s_local_commits++;
  return 1;
}

uint32_t gl_renderer_pass_leaks(void) {
  guard("pass_leaks");
  return uint32_t(s_pass_refused);
}
int gl_renderer_pass_verify_vram(void) {
  guard("pass_verify_vram");
  return s_verify_result;
}
uint64_t gl_renderer_pass_journaled(void) {
  guard("pass_journaled");
  return s_pass_journaled;
}
uint64_t gl_renderer_pass_backups_reused(void) {
  guard("pass_backups_reused");
  return s_reused;
}
int gl_renderer_pass_allocated(void) { return render_pass_gl_allocs != s_allocs_at_begin; }
int gl_renderer_pass_set_flip_shown(int flag) {
  guard("pass_set_flip_shown");
  s_flip_shown = flag != 0;
  return s_flip_shown;
}

int gl_renderer_pass_image_textures(uint64_t* out_bytes) {
  guard("pass_image_textures");
  int n = 0;
  uint64_t bytes = 0;
  for (int i = 0; i < 3; i++) {
    n += s_pgen_tex_n[i];
    bytes += uint64_t(s_pgen_tex_n[i]) * uint64_t(s_pgen_tex_w[i]) * uint64_t(s_pgen_tex_h[i]) * 4u;
  }
  if (out_bytes) *out_bytes = bytes;
  return n;
}

void gl_renderer_pass_diag(RenderPassGlDiag* out) {
  guard("pass_diag");
  if (!out) return;
  s_gd.current_images = s_pgen_cur >= 0 ? s_pgen[s_pgen_cur].count : 0;
  s_gd.rewarms = gl_renderer_pass_rewarms();
  *out = s_gd;
}

// The current generation has not been presented yet.
static int s_pgen_unshown = 0;

int pass_gen_promote(double start, double end) {
  const int slot = s_pgen_promote;
  s_pgen_promote = -1;
  // Nothing chosen is no miss here: a frame that matched no generation was counted as it arrived, and a vblank
  // without a new frame chooses nothing.
  if (slot < 0 || slot > 2 || !s_pgen[slot].valid) return 0;
  if (s_pgen_cur >= 0 && s_pgen_cur != slot) s_pgen[s_pgen_cur].valid = s_pgen[s_pgen_cur].sealed = 0;
  RenderPassGeneration& g = s_pgen[slot];
  g.sealed = 1;
  g.start = start;
  g.duration = double(g.period) * (end - start);
  if (!g.flip_shown) pass_capture_into(s_pgen_tex[slot][0], &g);
  s_pgen_cur = slot;
  s_pgen_unshown = 1;
  if (s_pgen_write == slot) s_pgen_write = -1;
  s_gd.promotions++;
  if (s_pass_dump_left > 0 && s_pass_dump_folder[0]) write_dumps(slot);
  return 1;
}

void pass_gen_forget(void) {
  for (RenderPassGeneration& g : s_pgen) g.valid = g.sealed = 0;
  s_pgen_cur = s_pgen_write = s_pgen_promote = -1;
}

void pass_gen_flip_arrived(int origin_x, int origin_y, int path, int capture_w, int capture_h) {
  // A generation is only worth keeping for the frame it was rendered for; one from the future (a state load
  // rewound the clock) or from more than four of its frame periods back never will be shown.
  uint32_t match = 0;
  uint64_t ages[3];
  for (int i = 0; i < 3; i++) {
    RenderPassGeneration& g = s_pgen[i];
    ages[i] = g.serial;
    if (!g.valid || g.sealed) continue;
    const uint64_t horizon = 4ull * uint64_t(g.period) * g_psx_vblank_cycles;
    if (psx_cycle_count < g.guest_cycle || psx_cycle_count - g.guest_cycle > horizon) {
      g.valid = 0;
      if (s_pgen_write == i) s_pgen_write = -1;
      continue;
    }
    const int g_path = g.wide ? kPresentWide : kPresentVram;
    if (render_pass_gen_flip_matches(g.flip_shown, uint64_t(g.x), uint64_t(g.y), uint64_t(g_path),
                                     uint64_t(g.capture_w), uint64_t(g.capture_h), uint64_t(origin_x),
                                     uint64_t(origin_y), uint64_t(path), uint64_t(capture_w), uint64_t(capture_h)))
      match |= 1u << i;
  }
  s_pgen_promote = render_pass_generation_oldest(match, ages, 3);
  if (s_pgen_promote < 0 && s_pgen_cur >= 0 && s_pgen[s_pgen_cur].valid) {
    s_pgen[s_pgen_cur].valid = s_pgen[s_pgen_cur].sealed = 0;
    s_gd.unmatched++;
  }
}

int pass_gen_present(double now) {
  const int slot = s_pgen_cur;
  if (slot < 0) return 0;
  RenderPassGeneration& g = s_pgen[slot];
  int icw = 0, ich = 0;
  g_render_pass_seams.render_pass_blend_capture_size(&icw, &ich);
  const int g_path = g.wide ? kPresentWide : kPresentVram;
  if (!g.valid || !g.sealed || g.duration <= 0 || g_path != s_interp_source_path || g.capture_w != icw ||
      g.capture_h != ich)
    return 0;
  const double x = (now - g.start) / g.duration;
  if (x > 4) {
    g.valid = 0;
    s_gd.expired++;
    return 0;
  }
  // A generation shows first the frame it opened on, even when that present comes late, so that its passes come
  // after their frame: a late first present would otherwise show the pass of its moment in the frame's place.
  const bool first = s_pgen_unshown != 0;
  s_pgen_unshown = 0;
  uint16_t ph[17];
  for (uint32_t i = 0; i < g.count; i++) ph[i] = uint16_t(g.phases[i] > 65535 ? 65535 : g.phases[i]);
  int lo = 0, hi = 0;
  double f = 0;
  if (!render_pass_gen_select_mode(ph, int(g.count), first ? 0.0 : x, g_render_pass_seams.render_pass_blend_hold(), &lo,
                                   &hi, &f))
    return 0;
  if (!g_render_pass_seams.interp_present_pair(s_pgen_tex[slot][lo], s_pgen_tex[slot][hi], f,
                                               g_render_pass_seams.render_pass_blend_mode()))
    return 0;
  s_gd.presents++;
  if (lo != hi) s_gd.blends++;
  if (x > 1.015625) s_gd.late++;
  return 1;
}

int gl_renderer_pass_service_presents(void) {
  guard("pass_service_presents");
  if (s_pgen_cur < 0) return 0;
  // Between guest frames only the shown generation's own slots are presented. The one at its window's end is the
  // next guest frame's first: taken here, it would show this generation's last pass once more and put the next
  // frame a refresh later. Left alone, the next frame's interval presents it with that frame as soon as it arrives.
  const RenderPassGeneration& g = s_pgen[s_pgen_cur];
  const double window_end = g.start + g.duration;
  int n = 0;
  double now = 0;
  while (!s_pass_active && gl_renderer_pass_ready() && render_pass_blend_present_due(window_end, &now)) {
    latency_ring_mark(2);
    const int shown = pass_gen_present(now);
    latency_ring_mark(3);
    if (!shown) break;
    render_pass_blend_consume();
    s_gd.early++;
    n++;
  }
  return n;
}

}  // extern "C"
