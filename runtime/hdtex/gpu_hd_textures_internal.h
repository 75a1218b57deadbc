// The texture-pack session shared by the front end's files: the session record, the VRAM binding, the generation
// and the full tracking reset. Guest thread for configuration; the renderer's thread for events and draws.
#pragma once
#include <stdint.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hdtex/duckstation_texture_pack.h"
#include "hdtex/duckstation_texture_pack_compose.h"
#include "hdtex/gpu_hd_textures.h"
#include "hdtex/hd_texture_pack.h"
#include "hdtex/gpu_hd_textures_test_seams.h"

namespace hdsession {

// The renderer's entries as the session calls them: the renderer's own unless a test installed a model of it
// (gpu_hd_textures_set_seams).
extern GpuHdTexturesSeams g_renderer_seams;

struct UploadRect {
  uint16_t x, y, w, h;
  bool operator==(const UploadRect&) const = default;
};

// Replay list limits: uploads and VRAM words (a little over a whole VRAM's worth of recent textures).
constexpr size_t kReplayMaxUploads = 256;
constexpr uint64_t kReplayMaxWords = 524288;
constexpr uint64_t kVramWords = 524288;

struct Session {
  std::string folder;
  HdTexturePack* beetle_pack = nullptr;   // may be null
  DuckTexturePack* duck_pack = nullptr;   // always present in an installed session
  bool replacements = false;
  bool dump = false;
  bool dump_failed = false;
  bool copy_pending = false;
  duckpack::CompositionCache compositions;
  std::string last_error;
  std::deque<std::string> diagnostic_texts;  // handed-out texts, kept so their pointers stay valid
  std::vector<UploadRect> replay_uploads;    // oldest first
  GpuHdTextureDiag counters{};

  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    hd_texture_pack_destroy(beetle_pack);
    duck_texture_pack_destroy(duck_pack);
  }
};

extern std::unique_ptr<Session> g_session;
extern bool g_dumps_suppressed;
extern uint64_t g_generation;

// Clears the renderer's replacement cache, drops every composition and resets both packs' tracking. Nothing
// without a session.
void full_reset();
// Tracks the uploads noted resident (gpu_hd_textures_note_resident_upload) as if they had just landed, from the
// words VRAM holds now: a pack opened while the game runs finds the textures already in VRAM. Guest thread, with
// the renderer's VRAM current.
void track_resident_uploads();
// Copies the w x h words at (x, y) of `vram`, wrapping at 1024 and 512, into `out`. False when `out` cannot grow.
bool read_vram_rect(const uint16_t* vram, int x, int y, int w, int h, std::vector<uint16_t>* out);

}  // namespace hdsession

// The VRAM copy (1024 x 512 words) that HD-texture code reads; null until bound.
extern uint16_t* g_hd_native_vram;
