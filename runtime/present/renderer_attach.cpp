// The renderer's side of the machine's renderer hooks (core/machine_hooks.h): the GPU reaches the OpenGL and Vulkan
// back ends, frame generation and the HD texture packs through them, the core the render passes' guards and
// savestates the packs' residency. Main thread, before the guest runs.
#include "core/machine_hooks.h"
#include "gl/gl_backend.h"
#include "gl/gl_renderer.h"
#include "hdtex/gpu_hd_textures.h"
#include "present/fg_tick.h"
#include "present/present_hooks.h"
#include "present/present_vulkan.h"
#include "present/render_pass.h"

extern "C" void renderer_attach(void) {
  PsxRendererHooks& h = g_psx_renderer_hooks;
  h.gl_backend_get = gl_backend_get;
  h.vk_backend_get = vk_backend_get;
  h.gl_renderer_draw_projected_triangle = gl_renderer_draw_projected_triangle;
  h.gl_renderer_note_wide_triangle_recovery = gl_renderer_note_wide_triangle_recovery;
  h.gl_renderer_pgxp_render_wanted = gl_renderer_pgxp_render_wanted;
  h.gl_renderer_projective_supported = gl_renderer_projective_supported;
  h.gl_renderer_select_texture_bank = gl_renderer_select_texture_bank;
  h.gl_renderer_select_texture_bank_live_clut = gl_renderer_select_texture_bank_live_clut;
  h.gl_renderer_texture_banks_supported = gl_renderer_texture_banks_supported;
  h.gl_renderer_frame_generation = gl_renderer_frame_generation;
  h.gl_renderer_fg_source = gl_renderer_fg_source;
  h.gpu_hd_textures_active = gpu_hd_textures_active;
  h.gpu_hd_textures_dump_enabled = gpu_hd_textures_dump_enabled;
  h.gpu_hd_textures_set_vram = gpu_hd_textures_set_vram;
  h.gpu_hd_textures_invalidate = gpu_hd_textures_invalidate;
  h.gpu_hd_textures_begin_upload = gpu_hd_textures_begin_upload;
  h.gpu_hd_textures_note_resident_upload = gpu_hd_textures_note_resident_upload;
  h.gpu_hd_textures_track_upload = gpu_hd_textures_track_upload;
  h.gpu_hd_textures_begin_copy = gpu_hd_textures_begin_copy;
  h.gpu_hd_textures_end_copy = gpu_hd_textures_end_copy;
  h.gpu_hd_textures_observe_draw = gpu_hd_textures_observe_draw;
  h.gpu_hd_textures_residency_save = gpu_hd_textures_residency_save;
  h.gpu_hd_textures_residency_load = gpu_hd_textures_residency_load;
  h.render_pass_mmio_read_allowed = render_pass_mmio_read_allowed;
  h.render_pass_store_to = render_pass_store_to;
}
