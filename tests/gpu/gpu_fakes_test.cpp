// Recording fakes of what the GPU calls in the guest core (interrupts, video timing, fatal stop, packet keys), in
// the HD-texture system, the mod runtime and the precision records, plus the recording back end of the tests.
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cdrom_spu/mdec_device.h"
#include "core/machine_hook_calls.h"
#include "core/machine_hooks.h"
#include "core/psx_devices.h"
#include "core/psx_memory.h"
#include "cpu/gte_api.h"
#include "cpu/interp_api.h"
#include "cpu/pgxp_api.h"
#include "gl/gl_backend.h"
#include "gl/gl_renderer.h"
#include "gpu/sw_renderer.h"
#include "gpu_test_support.h"
#include "hdtex/gpu_hd_textures.h"
#include "host/host_values.h"
#include "input/sio.h"
#include "present/fg_settings.h"
#include "present/present_vulkan.h"
#include "psx_contract.h"
#include "title/text_xlate.h"

namespace gputest {
namespace {
// Holds both the answers the fakes give and what they record, so a test sets a field here before
// sending words and reads others afterwards.
FakeLog s_fakes;
// The back-end calls in the order they were made. Some neighbour fakes write here as well (bank
// selection, precision trailer, plugin vblank, title translation), which lets a test check their
// order against the drawing calls.
std::vector<std::string> s_calls;

// Shared by rec and hd, which differ in the log they pass. Text beyond 255 characters is cut off
// by vsnprintf, which still terminates it.
void append_formatted(std::vector<std::string>* log, const char* fmt, va_list ap) {
  char buf[256];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  log->emplace_back(buf);
}

// Expected strings in the tests must match these formats character for character, so a changed
// format here means changed tests.
void rec(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  append_formatted(&s_calls, fmt, ap);
  va_end(ap);
}
}  // namespace
void hd(const char* fmt, ...);
// Logs into s_fakes instead of s_calls: clearing backend_calls() leaves these entries alone, while
// reset_fakes drops them with the settings.
void hd(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  append_formatted(&s_fakes.hd_calls, fmt, ap);
  va_end(ap);
}
namespace {

// The last area given to r_set_area, handed back by r_get_area. reset_fakes does not touch it.
int s_area[4] = {0, 0, 1023, 511};

// The recording table draws nothing; VRAM reads and writes go to the front end's VRAM so ports still work.
void r_init(uint16_t*) { rec("init"); }
void r_set_scale(int s) { rec("set_scale(%d)", s); }
// Stays 1 whatever r_set_scale was given; the request shows up in the log and has no other effect.
int r_scale(void) { return 1; }
void r_set_texture_filter(int on) { rec("set_texture_filter(%d)", on); }
int r_texture_filter(void) { return 0; }
void r_set_semi(int e, int m) { rec("set_semi_transparency(%d,%d)", e, m); }
void r_set_mask(int s, int c) { rec("set_mask_bits(%d,%d)", s, c); }
void r_set_tw(uint32_t p) { rec("set_texture_window(0x%05x)", p); }
void r_set_mod(int r, int g, int b, int raw) { rec("set_color_modulation(%d,%d,%d,%d)", r, g, b, raw); }
// The first number says whether the precise vertices count, so a test can tell setting from
// clearing by the prefix "set_precise_triangle(1". The others are three x,y pairs in 16.16 fixed
// point, logged as plain integers.
void r_precise(int v, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  rec("set_precise_triangle(%d,%d,%d,%d,%d,%d,%d)", v, a, b, c, d, e, f);
}
// %g drops trailing zeros: 1.0f is logged as 1 and 0.25f as 0.25, and the expected strings are
// written that way.
void r_persp(int v, float a, float b, float c) { rec("set_perspective_triangle(%d,%g,%g,%g)", v, a, b, c); }
void r_dither(int m) { rec("set_dither(%d)", m); }
// Colours reach this call as 15-bit pixels, so a packet colour of 0x0000FF appears as 0x001f.
void r_fill(int x, int y, int w, int h, uint16_t c) { rec("fill_rect(%d,%d,%d,%d,0x%04x)", x, y, w, h, c); }
void r_copy(int a, int b, int c, int d, int w, int h) { rec("copy_rect(%d,%d,%d,%d,%d,%d)", a, b, c, d, w, h); }
void r_flat(int a, int b, int c, int d, int e, int f, uint16_t col) {
  rec("draw_flat_triangle(%d,%d,%d,%d,%d,%d,0x%04x)", a, b, c, d, e, f, col);
}
// Vertex colours are logged with at least six hex digits, unlike the four-digit pixels of the flat
// calls.
void r_gouraud(int a, int b, uint32_t c0, int c, int d, uint32_t c1, int e, int f, uint32_t c2) {
  rec("draw_gouraud_triangle(%d,%d,0x%06x,%d,%d,0x%06x,%d,%d,0x%06x)", a, b, c0, c, d, c1, e, f, c2);
}
// Logged as x, y, u, v for each vertex in turn, then the CLUT position and the texture page.
void r_tex(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2,
           uint16_t cx, uint16_t cy, uint16_t tp) {
  rec("draw_textured_triangle(%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,0x%03x)", x0, y0, u0, v0, x1, y1, u1, v1,
      x2, y2, u2, v2, cx, cy, tp);
}
void r_stex(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1, uint32_t c1, int x2, int y2,
            int u2, int v2, uint32_t c2, uint16_t cx, uint16_t cy, uint16_t tp, int raw) {
  rec("draw_shaded_textured_triangle(%d,%d,%d,%d,0x%06x,%d,%d,%d,%d,0x%06x,%d,%d,%d,%d,0x%06x,%d,%d,0x%03x,%d)",
      x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
}
void r_frect(int x, int y, int w, int h, uint16_t c) { rec("draw_flat_rect(%d,%d,%d,%d,0x%04x)", x, y, w, h, c); }
void r_trect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
  rec("draw_textured_rect(%d,%d,%d,%d,%d,%d,%d,%d,0x%03x)", x, y, w, h, u, v, cx, cy, tp);
}
void r_trect_s(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx, uint16_t cy, uint16_t tp) {
  rec("draw_textured_rect_scaled(%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,0x%03x)", x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
}
void r_line(int a, int b, int c, int d, uint16_t col) { rec("draw_line(%d,%d,%d,%d,0x%04x)", a, b, c, d, col); }
void r_sline(int a, int b, uint16_t c0, int c, int d, uint16_t c1) {
  rec("draw_shaded_line(%d,%d,0x%04x,%d,%d,0x%04x)", a, b, c0, c, d, c1);
}
// Reports w * h pixels without writing to the buffer, so the contents of a frame cannot be checked
// through this table.
int r_display(uint32_t*, int, int, int, int w, int h) { return w * h; }
// Coordinates wrap at the VRAM edges: x 1024 lands in column 0 of the same row and y 512 in row 0.
// Nothing is logged, so single pixel writes add no entries to the lists that tests compare whole.
void r_vwrite(int x, int y, uint16_t p) { gpu_get_vram()[(y & 511) * 1024 + (x & 1023)] = p; }
uint16_t r_vread(int x, int y) { return gpu_get_vram()[(y & 511) * 1024 + (x & 1023)]; }
// Logs the rectangle and ignores the pixels; tests look at the transferred data in VRAM itself.
void r_tin(int x, int y, int w, int h, const uint16_t*) { rec("vram_transfer_in(%d,%d,%d,%d)", x, y, w, h); }
void r_tout(int x, int y, int w, int h, uint16_t*) { rec("vram_transfer_out(%d,%d,%d,%d)", x, y, w, h); }
// Stores the corners before logging them, so that a later r_get_area agrees with the last logged
// call.
void r_set_area(int a, int b, int c, int d) {
  s_area[0] = a;
  s_area[1] = b;
  s_area[2] = c;
  s_area[3] = d;
  rec("set_draw_area(%d,%d,%d,%d)", a, b, c, d);
}
void r_get_area(int* a, int* b, int* c, int* d) {
  *a = s_area[0];
  *b = s_area[1];
  *c = s_area[2];
  *d = s_area[3];
}
void r_set_offset(int x, int y) { rec("set_draw_offset(%d,%d)", x, y); }
void r_note(int k, int x, int y, int w, int h, int a, int b) {
  rec("hd_texture_note(%d,%d,%d,%d,%d,%d,%d)", k, x, y, w, h, a, b);
}
void r_upload_open(int o) { rec("vram_upload_open(%d)", o); }
}  // namespace

// The initialisers are positional and must follow the member order of GpuRenderBackend. Entries of
// the same signature, such as r_set_semi and r_set_mask, would compile when swapped and log under
// the wrong name. r_display fills two members, and the null entries are functions this table does
// not provide.
const GpuRenderBackend RECORDING_BACKEND = {
    "recording", r_init, r_set_scale, r_scale, r_set_texture_filter, r_texture_filter, r_set_semi, r_set_mask,
    r_set_tw, r_set_mod, r_precise, r_persp, r_dither, r_fill, r_copy, r_flat, r_gouraud, r_tex, r_stex, r_frect,
    r_trect, r_trect_s, r_line, r_sline, r_display, r_display, r_vwrite, r_vread, r_tin, r_tout, r_set_area,
    r_get_area, r_set_offset, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    r_note, r_upload_open, nullptr,
};

// Returns the live object. reset_fakes assigns into it, so a reference taken earlier stays valid
// but then sees the default values.
FakeLog& fakes() { return s_fakes; }
// Puts back every setting and empties the logs kept in FakeLog. s_calls is separate and is cleared
// by the reset functions below.
void reset_fakes() { s_fakes = FakeLog(); }
// The log itself, not a copy: tests clear it after their setup so that just the calls under test
// remain.
std::vector<std::string>& backend_calls() { return s_calls; }

// The common start of the tests. The fakes go back to their defaults first, so the resets after
// them do not run with answers set by an earlier test, and the log is emptied last because some of
// these steps may write to it.
void reset_gpu_software() {
  reset_fakes();
  gr_use_table_for_tests(nullptr, 0);
  sw_renderer_set_scale(1);
  sw_wide_configure(0, 0);
  sw_set_faithful_authority(0);
  gpu_reset_state(1);
  // A callback left by an earlier test could refer to that test's state, and a present it had
  // deferred could still run in the next one; both are dropped.
  gpu_set_vblank_callback(nullptr);
  gpu_vblank_clear_deferred_present();
  s_calls.clear();
}

// Does the full software reset first, then swaps the table in. A test that wants the table with 1
// as second argument calls gr_use_table_for_tests after this, or the choice is overwritten.
void reset_gpu_recording() {
  reset_gpu_software();
  gr_use_table_for_tests(&RECORDING_BACKEND, 0);
  // Runs a second time so that the reset state is also set up with the recording table in place;
  // the calls this makes are cleared below.
  gpu_reset_state(1);
  s_calls.clear();
}

// Each word is a separate port write, and a packet may be split over several calls: upload tests
// stop halfway, check the log and send the rest.
void gp0(std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) gpu_write_gp0(w);
}
// Reads VRAM directly and, unlike r_vread, does not wrap. x must be 0-1023 and y 0-511; x 1024
// would give the first pixel of the next row.
uint16_t vram_at(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }
void vram_set(int x, int y, uint16_t p) { gpu_get_vram()[y * 1024 + x] = p; }

// Copies the matching entries in call order, so the result survives a later clear of the log. An
// empty prefix matches every entry.
std::vector<std::string> calls_starting(const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& c : s_calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

}  // namespace gputest

// ---- Fakes of the neighbours ----------------------------------------------------------------------------------
extern "C" {

// Counts raises per line. Numbers outside 0-15 are ignored, which keeps the index inside the
// array.
void psx_irq_raise(int irq, int) {
  if (irq >= 0 && irq < 16) gputest::fakes().irq_raised[irq]++;
}
// Answers 1 when the standard differs from the one last given, then remembers the new one, so
// repeating a call answers 0.
int psx_video_timing_set_pal(int pal) {
  const bool changed = gputest::fakes().last_video_pal != pal;
  gputest::fakes().last_video_pal = pal;
  return changed ? 1 : 0;
}
int psx_get_in_exception(void) { return gputest::fakes().in_exception; }
uint32_t psx_compiled_irq_resume_pc(void) { return 0; }
uint32_t psx_last_irq_check_pc(void) { return 0; }
// Keeps bits 2-22, a word-aligned address within 8 MB: 0x80001006 becomes 0x001004.
uint32_t psx_gpu_packet_key(uint32_t address) { return address & 0x7FFFFC; }

void fake_gpu_hd_textures_set_vram(uint16_t*) {}
int fake_gpu_hd_textures_active(void) { return gputest::fakes().hd_active; }
int fake_gpu_hd_textures_dump_enabled(void) { return gputest::fakes().hd_dump; }
void fake_gpu_hd_textures_invalidate(int x, int y, int w, int h) { gputest::hd("invalidate(%d,%d,%d,%d)", x, y, w, h); }
void fake_gpu_hd_textures_begin_upload(int x, int y, int w, int h) {
  gputest::hd("begin_upload(%d,%d,%d,%d)", x, y, w, h);
}
void fake_gpu_hd_textures_note_resident_upload(int, int, int, int) {}
void fake_gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t*) {
  gputest::hd("track_upload(%d,%d,%d,%d)", x, y, w, h);
}
void fake_gpu_hd_textures_begin_copy(int a, int b, int c, int d, int w, int h) {
  gputest::hd("begin_copy(%d,%d,%d,%d,%d,%d)", a, b, c, d, w, h);
}
void fake_gpu_hd_textures_end_copy(void) { gputest::hd("end_copy"); }
// Logs the four values behind r in full and without interpretation, so the array passed in must
// hold at least four.
void fake_gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t cx, uint16_t cy, const int32_t* r, uint32_t tw,
                                       int semi) {
  gputest::hd("observe(0x%03x,%d,%d,%d,%d,%d,%d,0x%05x,%d)", texpage, cx, cy, r[0], r[1], r[2], r[3], tw, semi);
}

// The packet is not looked at: whatever bank the test has set applies to every packet until the
// test changes it.
int fake_mod_texture_packet_bank(uint32_t, const uint32_t*, int) { return gputest::fakes().texture_bank; }
// Logs the request before looking for a trailer, so a test sees that it was asked for even when
// there is none. In that case it returns 0 and leaves both arrays untouched.
int fake_mod_texture_packet_precision(uint32_t addr, float weights[3], float positions[6]) {
  const auto& t = gputest::fakes().bank_trailer;
  gputest::rec("bank_precision(0x%x)", addr);
  if (!t.valid) return 0;
  for (int i = 0; i < 3; ++i) weights[i] = t.weights[i];
  for (int i = 0; i < 6; ++i) positions[i] = t.positions[i];
  return 1;
}
// Writes the interrupt 0 count of this moment into the entry, so "irq0=0" shows that the hook ran
// before the interrupt was raised.
void fake_mod_runtime_on_vblank(void) { gputest::rec("mod_vblank(irq0=%d)", gputest::fakes().irq_raised[0]); }
void fake_text_xlate_vram_upload(int x, int y, int w, int h) { gputest::rec("text_xlate(%d,%d,%d,%d)", x, y, w, h); }

bool gte_geometry_correction_enabled(void) { return gputest::fakes().geometry_correction != 0; }
void pgxp_set_enabled(bool on) { gputest::fakes().pgxp_enabled = on ? 1 : 0; }

// Matches on the address alone and ignores the word's value. The position is given as 0,0 because
// these records carry just a depth, and without a match the outputs are not written.
bool gte_precision_load_word(uint32_t addr, uint32_t, int32_t* x, int32_t* y, uint16_t* z) {
  for (const auto& p : gputest::fakes().precision) {
    if (p.addr == addr) {
      *x = 0;
      *y = 0;
      *z = (uint16_t)p.z;
      return true;
    }
  }
  return false;
}

// Precise geometry only where a test put a record: elsewhere every lookup answers "native" so the integer path
// draws.
int pgxp_get_precise_vertex(uint32_t addr, uint32_t, int32_t x, int32_t y, int32_t* out_x, int32_t* out_y,
                            uint16_t* out_z) {
  // The default answer is the integer position in 16.16 fixed point, filled in even when 0 is
  // returned. The shift is done unsigned so that negative coordinates work: -1 becomes -65536.
  // Each output pointer may be null.
  if (out_x) *out_x = (int32_t)((uint32_t)x << 16);
  if (out_y) *out_y = (int32_t)((uint32_t)y << 16);
  if (out_z) *out_z = 0;
  // The first record with this address decides. It supplies the depth and the result code, while x
  // and y stay at the integer position set above.
  for (const auto& v : gputest::fakes().precise_vertices) {
    if (v.addr != addr) continue;
    if (out_z) *out_z = v.z;
    return v.result;
  }
  return 0;
}
int pgxp_probe_precise_vertex(uint32_t, uint32_t, int32_t, int32_t) { return 0; }
// Gives 0 for an address without a record, the same value as a record whose unclamped depth is 0.
uint32_t pgxp_get_unclamped_depth(uint32_t addr, uint32_t) {
  for (const auto& v : gputest::fakes().precise_vertices)
    if (v.addr == addr) return v.unclamped;
  return 0;
}
void pgxp_note_triangle(int) {}
void pgxp_note_rect_bypass(bool) {}

// These programs link no OpenGL renderer: asking for it falls back to software.
const GpuRenderBackend* fake_gl_backend_get(void) { return nullptr; }
const GpuRenderBackend* fake_vk_backend_get(void) { return nullptr; }
// Logs the selection first, so a refused bank still leaves an entry. bank_selectable answers for
// every bank number alike, including the 0 that ends a selection.
int fake_gl_renderer_select_texture_bank(uint32_t bank) {
  gputest::rec("select_texture_bank(%u)", bank);
  return gputest::fakes().bank_selectable;
}
int fake_gl_renderer_select_texture_bank_live_clut(uint32_t) { return 0; }
int fake_gl_renderer_texture_banks_supported(void) { return 0; }
int fake_gl_renderer_pgxp_render_wanted(void) { return gputest::fakes().pgxp_render_wanted; }
int fake_gl_renderer_projective_supported(void) { return 0; }
void fake_gl_renderer_draw_projected_triangle(const GlProjectedVertex*, uint16_t, uint16_t, uint16_t, int32_t, int32_t,
                                         int32_t) {}
void fake_gl_renderer_note_wide_triangle_recovery(int) {}
int fake_gl_renderer_frame_generation(void) { return gputest::fakes().frame_generation; }
// view holds three values per vertex; elements 2, 5 and 8 are the third of each, the depth. The
// remaining arguments are not kept.
void fake_gl_renderer_fg_source(const uint32_t hashes[3], const int32_t view[9], const uint32_t*, const int32_t*,
                           const int32_t*) {
  gputest::fakes().fg_sources.push_back({{hashes[0], hashes[1], hashes[2]}, {view[2], view[5], view[8]}});
}
void gte_fg_source_set(bool on) { gputest::fakes().fg_tracking = on ? 1 : 0; }
// Finds the first entry for this vertex word and returns how many records it wrote. out has room
// for two, so a test may give at most two records per word.
int gte_fg_source_lookup(uint32_t sxy, GteFgSource out[2]) {
  for (const auto& c : gputest::fakes().fg_candidates) {
    if (c.word != sxy) continue;
    int n = 0;
    for (const auto& r : c.records) {
      // Clears the whole output before two of its fields are set, so nothing of the caller's
      // earlier contents remains in the rest.
      out[n] = GteFgSource{};
      out[n].vertex_hash = (uint32_t)r[0];
      out[n].view_z = r[1];
      ++n;
    }
    return n;
  }
  return 0;
}
// No projections are remembered and the mod runtime's counters go nowhere.
bool pgxp_projection_tracking(void) { return false; }
bool pgxp_load_projection(uint32_t, uint32_t, PgxpProjection*) { return false; }
void fake_psx_mod_counter_add(const char*, uint32_t) {}
int sio_hold_present_for_card(void) { return 0; }
int mdec_recently_active(int) { return 0; }  // no movie is playing
uint32_t g_debug_current_func_addr = 0;
int g_exec_phase = 0;
uint64_t s_frame_count = 0;

}  // extern "C"

// The renderer's, the texture packs' and the title's hooks of the GPU, recorded, and the mod runtime's.
[[maybe_unused]] static const bool s_hooks = [] {
  // The lambda runs while s_hooks is initialised at program start, before the tests. The value of
  // s_hooks has no use of its own. A hook that is not assigned in this list keeps whatever value
  // it already had.
  g_psx_renderer_hooks.gpu_hd_textures_set_vram = fake_gpu_hd_textures_set_vram;
  g_psx_renderer_hooks.gpu_hd_textures_active = fake_gpu_hd_textures_active;
  g_psx_renderer_hooks.gpu_hd_textures_dump_enabled = fake_gpu_hd_textures_dump_enabled;
  g_psx_renderer_hooks.gpu_hd_textures_invalidate = fake_gpu_hd_textures_invalidate;
  g_psx_renderer_hooks.gpu_hd_textures_begin_upload = fake_gpu_hd_textures_begin_upload;
  g_psx_renderer_hooks.gpu_hd_textures_note_resident_upload = fake_gpu_hd_textures_note_resident_upload;
  g_psx_renderer_hooks.gpu_hd_textures_track_upload = fake_gpu_hd_textures_track_upload;
  g_psx_renderer_hooks.gpu_hd_textures_begin_copy = fake_gpu_hd_textures_begin_copy;
  g_psx_renderer_hooks.gpu_hd_textures_end_copy = fake_gpu_hd_textures_end_copy;
  g_psx_renderer_hooks.gpu_hd_textures_observe_draw = fake_gpu_hd_textures_observe_draw;
  g_psx_renderer_hooks.gl_backend_get = fake_gl_backend_get;
  g_psx_renderer_hooks.vk_backend_get = fake_vk_backend_get;
  g_psx_renderer_hooks.gl_renderer_select_texture_bank = fake_gl_renderer_select_texture_bank;
  g_psx_renderer_hooks.gl_renderer_select_texture_bank_live_clut = fake_gl_renderer_select_texture_bank_live_clut;
  g_psx_renderer_hooks.gl_renderer_texture_banks_supported = fake_gl_renderer_texture_banks_supported;
  g_psx_renderer_hooks.gl_renderer_pgxp_render_wanted = fake_gl_renderer_pgxp_render_wanted;
  g_psx_renderer_hooks.gl_renderer_projective_supported = fake_gl_renderer_projective_supported;
  g_psx_renderer_hooks.gl_renderer_draw_projected_triangle = fake_gl_renderer_draw_projected_triangle;
  g_psx_renderer_hooks.gl_renderer_note_wide_triangle_recovery = fake_gl_renderer_note_wide_triangle_recovery;
  g_psx_renderer_hooks.gl_renderer_frame_generation = fake_gl_renderer_frame_generation;
  g_psx_renderer_hooks.gl_renderer_fg_source = fake_gl_renderer_fg_source;
  // Title and mod hooks live in structures of their own, apart from the renderer's, so a new fake
  // has to be assigned in the one its caller reads.
  g_psx_title_hooks.text_xlate_vram_upload = fake_text_xlate_vram_upload;
  g_psx_mod_hooks.mod_texture_packet_bank = fake_mod_texture_packet_bank;
  g_psx_mod_hooks.mod_texture_packet_precision = fake_mod_texture_packet_precision;
  g_psx_mod_hooks.mod_runtime_on_vblank = fake_mod_runtime_on_vblank;
  g_psx_mod_hooks.psx_mod_counter_add = fake_psx_mod_counter_add;
  return true;
}();
