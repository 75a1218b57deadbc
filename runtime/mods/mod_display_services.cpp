// Plugins steering HD texture replacement (the pack folder of one of their feature's resources), the widescreen
// engine and reading the displayed picture's size. Everything but the three HD texture functions forwards to the
// GPU's widescreen code unchanged. Main (guest) thread.
#include <cstdio>

#include "gpu/gpu.h"
#include "gpu/ws_cull.h"
#include "gpu/ws_engine.h"
#include "hdtex/gpu_hd_textures.h"
#include "mods/mod_live_options.h"
#include "mods/psx_mod_plugin.h"

// Passes plugin requests on to the HD texture code and the widescreen engine and keeps no state of
// its own between calls. Selecting a pack turns a resource into a folder and hands it to
// open_hd_texture_pack, which reports the outcome on the console and returns 1 or 0. Switching
// dumps needs a configured pack root, so a pack has to be set up first.
int TovrikV4::open_hd_texture_pack(const char* folder, int32_t replacements, int32_t dumping) {
  char error[512] = {};
  if (!gpu_hd_textures_configure(folder, replacements, dumping, error, sizeof error)) {
    std::fprintf(stderr, "tovrik: HD textures: %s\n", error);
    return 0;
  }
  std::printf("tovrik: HD textures: %s (replacements %s, dumping %s)\n", folder, replacements ? "on" : "off",
              dumping ? "on" : "off");
  std::fflush(stdout);
  return 1;
}

extern "C" {

int psx_mod_set_hd_texture_pack(const char* resource, int32_t replacements, int32_t dumping) {
  char folder[4096];
  // The path must resolve for the current plugin's resource; on failure the texture code is not
  // called, so its configuration is left as it was.
  if (!psx_mod_current_resource_path(resource, folder, sizeof folder)) {
    std::fprintf(stderr, "tovrik: HD textures require a selected pack folder\n");
    return 0;
  }
  return TovrikV4::open_hd_texture_pack(folder, replacements, dumping);
}

int psx_mod_set_hd_texture_dump(int32_t on) {
  GpuHdTextureDiag diag{};
  gpu_hd_textures_get_diag(&diag);
  // Without a pack root the switch is refused and nothing changes, even when `on` is 0.
  if (!diag.root || !*diag.root) return 0;
  gpu_hd_textures_set_dump_enabled(on);
  return 1;
}

int psx_mod_reload_hd_texture_pack(void) {
  char error[512] = {};
  const int result = gpu_hd_textures_reload(error, sizeof error);
  // A non-zero result is handed back as it came, not reduced to 1, so callers should test for
  // non-zero.
  if (result) return result;
  std::fprintf(stderr, "tovrik: HD textures: %s\n", error);
  return 0;
}

int32_t psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
int32_t psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
void psx_mod_set_widescreen_view_anchor(int32_t enable, int32_t anchor) { gpu_ws_set_manual_view_anchor(enable, anchor); }
void psx_mod_tag_hud_primitive(uint32_t address, int32_t side) { gpu_ws_tag_hud_primitive(address, side); }
// Easily confused with the call above: this one goes to gpu_ws_tag_hud_prim, the other to
// gpu_ws_tag_hud_primitive.
void psx_mod_anchor_hud_primitive(uint32_t address, int32_t side) { gpu_ws_tag_hud_prim(address, side); }
void psx_mod_anchor_hud_primitive_projected(uint32_t address, int32_t side) {
  gpu_ws_tag_hud_prim_projected(address, side);
}
int32_t psx_mod_set_gte_sxy_tracking(int32_t on) { return gpu_ws_set_gte_sxy_tracking(on); }
// Coordinates are passed as signed ints, and any non-zero answer becomes 1.
int32_t psx_mod_gte_sxy_recent(uint32_t x, uint32_t y) { return gpu_ws_gte_sxy_recent(int(x), int(y)) ? 1 : 0; }
void psx_mod_tag_screen_mask_quad(uint32_t address) { gpu_ws_tag_screen_mask_quad(address); }
void psx_mod_tag_radial_screen_mask_quad(uint32_t address, float radius) {
  gpu_ws_tag_radial_screen_mask_quad(address, radius);
}
void psx_mod_tag_world_primitive(uint32_t address, int32_t on) { gpu_ws_tag_world_primitive(address, on); }
void psx_mod_tag_feedback_rect(uint32_t address) { gpu_ws_tag_feedback_rect(address); }
void psx_mod_set_adaptive_backdrop_preload(int32_t on) { gpu_ws_set_adaptive_backdrop_preload(on); }

int32_t psx_mod_display_width(void) {
  // Zeroed first and filled anew on each call, so nothing is cached between calls.
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info.width;
}

int32_t psx_mod_display_height(void) {
  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  return info.height;
}

}  // extern "C"
