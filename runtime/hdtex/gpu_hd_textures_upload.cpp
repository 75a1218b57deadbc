// Uploads of the texture-pack session: the words an upload left in VRAM go to both packs, and a Beetle-style match
// joins the replay list a restage walks. A file of its own so that a renderer test can watch uploads reach the
// render thread with a definition of its own without pulling the session in. Runs on the thread that executes the
// renderer.
#include <vector>

#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_internal.h"

using namespace hdsession;

namespace {

// Joins a matched upload to the replay list and trims the oldest while the list is over either limit.
void remember_upload(Session* s, const UploadRect& r) {
  auto& list = s->replay_uploads;
  for (const UploadRect& e : list)
    if (e == r) return;
  list.push_back(r);
  uint64_t words = 0;
  for (const UploadRect& e : list) words += uint64_t(e.w) * e.h;
  while (list.size() >= 2 && (list.size() > kReplayMaxUploads || words > kReplayMaxWords)) {
    words -= uint64_t(list.front().w) * list.front().h;
    list.erase(list.begin());
  }
}

}  // namespace

extern "C" {

void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t* /*pixels*/) {
  Session* s = g_session.get();
  if (!s || w < 1 || w > 1024 || h < 1 || h > 512 || !g_hd_native_vram) return;
  if (w == 1024 && h == 512) {
    full_reset();
    return;
  }
  x &= 1023;
  y &= 511;
  std::vector<uint16_t> words;
  if (!read_vram_rect(g_hd_native_vram, x, y, w, h, &words)) {
    full_reset();
    return;
  }
  if (s->beetle_pack) {
    uint32_t hash = 0;
    if (hd_texture_pack_track_upload(s->beetle_pack, x, y, uint32_t(w), uint32_t(h), words.data(), words.size(),
                                     &hash) == 1 &&
        hd_texture_pack_has_texture(s->beetle_pack, hash))
      remember_upload(s, UploadRect{uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h)});
  }
  duck_texture_pack_track_upload(s->duck_pack, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), g_hd_native_vram,
                                 kVramWords);
}

}  // extern "C"
