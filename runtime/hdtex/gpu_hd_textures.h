// The texture-pack front end: the one texture-pack session (folder, packs, the replace and dump switches), the
// VRAM events the GPU reports to it, the "PHDR" residency block of savestates, the replacement lease of a textured
// draw, and the launcher's install check. Every gpu_hd_textures_ entry is declared here, for the GPU, the OpenGL
// renderer and this subsystem alike. Session calls run on the guest thread; events and draw lookups on the thread
// that executes the renderer (the render thread while it replays); the install check on any thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Session -------------------------------------------------------------------------------------------------

// What diagnostics report, in the order the debug server prints it. Both texts stay readable for the life of the
// session (and are empty texts without one).
typedef struct GpuHdTextureDiag {
  const char* root;
  int32_t active;        // replacements or dumping on
  int32_t replacements;  // replacements on
  int32_t dump;          // dumping on and not failed
  int32_t format;        // 1 Beetle-style pack open, 2 DuckStation-style only, 0 no session
  uint64_t draw_queries;
  uint64_t matched_draws;
  uint64_t ready_draws;
  uint64_t applied_draws;
  uint64_t dumped_textures;
  uint64_t replacement_count;
  const char* diagnostic;
  uint64_t pending_dump_sources;
  uint64_t composition_hits;
  uint64_t composition_builds;
  uint64_t composition_pixels;
  uint64_t gl_uploads;
  uint64_t gl_evictions;
  uint64_t decoded_images;
  uint64_t decode_evictions;
  uint64_t decoded_bytes;
} GpuHdTextureDiag;

// Opens `folder` (UTF-8) as the session with the two switches. 1 done; 0 with the reason in `message` (cut to
// fit, terminated) and the session in place before the call untouched. An empty folder with both switches 0 ends
// the session.
int gpu_hd_textures_configure(const char* folder, int replacements, int dump, char* message, size_t message_size);
void gpu_hd_textures_shutdown(void);
// Opens the session's folder again with its switches, carrying the upload tracking over. 1, or 0 with a message.
int gpu_hd_textures_reload(char* message, size_t message_size);
void gpu_hd_textures_set_dump_enabled(int on);
// Forgets every tracked upload of both packs and every composition; the replay list stays.
void gpu_hd_textures_reset_tracking(void);
int gpu_hd_textures_replacements_enabled(void);
int gpu_hd_textures_dump_enabled(void);
int gpu_hd_textures_active(void);
void gpu_hd_textures_get_diag(GpuHdTextureDiag* out);
// The Beetle-style pack's uploads holding the word at (x, y), as JSON objects; 0 (and "") without one.
int gpu_hd_textures_debug_uploads_at(uint32_t x, uint32_t y, char* out, size_t out_size);
void gpu_hd_textures_note_applied(void);
void gpu_hd_textures_note_gl_cache(int evicted);
// While non-zero, draws are not offered to the dumper (frame generation redrawing recorded frames).
void gpu_hd_textures_suppress_dumps(int on);
// Install and removal count: every leased image carries it, so a renderer never reuses an older session's texture.
uint64_t gpu_hd_textures_generation(void);

// ---- VRAM events (VRAM words and rows; x wraps at 1024, y at 512) -------------------------------------------

// The VRAM copy (1024 x 512 words) the texture packs read; set_vram also resets all tracking.
void gpu_hd_textures_bind_vram(uint16_t* vram);
void gpu_hd_textures_set_vram(uint16_t* vram);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
// Every CPU-to-VRAM upload's rectangle, whether or not a pack is open (the GPU front end, guest thread): a pack that
// opens later tracks the newest 256 of them from the words VRAM then holds, so textures uploaded before it are
// replaced too. A whole-VRAM upload forgets the older ones.
void gpu_hd_textures_note_resident_upload(int x, int y, int w, int h);
// After a CPU-to-VRAM transfer has landed. The words are read from the bound VRAM; `pixels` is not used (the render
// thread's replay passes null).
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t* pixels);
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gpu_hd_textures_end_copy(void);
// After a state load restaged VRAM: resets tracking and re-tracks the replay list's uploads that still hash to a
// replacement.
void gpu_hd_textures_restage(void);
// The "PHDR" block a save slot carries (malloc'd, the caller frees; 1) or none (0, outputs cleared), and its
// restore (non-zero when the tracking was restored; nothing changes otherwise).
int gpu_hd_textures_residency_save(uint8_t** block, size_t* length);
int gpu_hd_textures_residency_load(const uint8_t* block, size_t length);

// ---- Draws ----------------------------------------------------------------------------------------------------

// A leased replacement image for one textured draw.
typedef struct GpuHdTextureImage {
  const uint8_t* pixels;        // RGBA8 rows top to bottom; null when the renderer already holds the texture
  uint32_t width, height;
  int32_t stride;               // bytes per row; only width x 4 is accepted
  uint64_t key, generation;     // the renderer's cache key is (key, generation)
  int32_t origin_u, origin_v;   // page texels of the image's top-left corner
  int32_t texel_width, texel_height;
  int32_t source;               // 0 none, 1 Beetle-style, 2 DuckStation-style, 3 its "ST" kind, 4 composition,
                                // 5 Beetle-style index key
  void* lease;                  // owned by the front end until gpu_hd_textures_release_image
} GpuHdTextureImage;

// Leases a replacement for one textured draw into *out (1) or zeroes it (0). texpage as the GPU's draw commands
// carry it; bounds: u min, v min, u max, v max; texture_window: mask x, mask y, offset x, offset y (5 bits each, in
// units of 8 texels). The GL variant may answer "already held" from the renderer's cache without decoding.
int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t bounds[4],
                                    uint32_t texture_window, int semi_enabled, GpuHdTextureImage* out);
int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t bounds[4],
                                 uint32_t texture_window, int semi_enabled, GpuHdTextureImage* out);
// Releases the lease and zeroes the record; null and an empty lease are fine.
void gpu_hd_textures_release_image(GpuHdTextureImage* image);
// Offers the draw to the dumper only (the GPU dispatch, while dumping is on).
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int32_t* uv_rect,
                                  uint32_t texture_window, int semi);

// ---- Install check --------------------------------------------------------------------------------------------

// 1 when `folder` (UTF-8) is, or holds up to four levels down exactly one, compatible pack for `game_id` whose
// every replacement image parses, fits the limits, decodes and scales evenly: `result` then holds the pack's
// absolute folder. Otherwise 0. `result` starts cleared; one message for the player is always written to
// `message` (cut to fit; nothing when it is null or its size 0). Called by the mod runtime's install check on its
// own thread; it opens its own pack and shares nothing.
int gpu_hd_textures_validate_install(const char* folder, const char* game_id, char* result, size_t result_size,
                                     char* message, size_t message_size);

#ifdef __cplusplus
}
#endif
