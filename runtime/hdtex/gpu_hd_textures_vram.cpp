// VRAM events of the texture-pack session and its savestate residency block "PHDR": every upload, copy and
// overwrite the GPU reports goes to both packs, anything that cannot be followed exactly becomes a full tracking
// reset, and a restaged VRAM gets its Beetle-style tracking back from the replay list. Runs on the thread that
// executes the renderer; residency save and load on the savestate code's.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_internal.h"

using namespace hdsession;

namespace {

constexpr uint32_t kResidencyVersion = 2;
constexpr size_t kResidencyHeader = 16;

inline int wrap_x(int x) { return x & 1023; }
inline int wrap_y(int y) { return y & 511; }

void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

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

void invalidate_rect(int x, int y, int w, int h) {
  Session* s = g_session.get();
  if (!s || w <= 0 || h <= 0) return;
  if (w > 1024 || h > 512) {
    full_reset();
    return;
  }
  hd_texture_pack_invalidate(s->beetle_pack, uint32_t(wrap_x(x)), uint32_t(wrap_y(y)), uint32_t(w), uint32_t(h));
  duck_texture_pack_invalidate(s->duck_pack, uint16_t(wrap_x(x)), uint16_t(wrap_y(y)), uint16_t(w), uint16_t(h));
}

}  // namespace

extern "C" {

void gpu_hd_textures_set_vram(uint16_t* vram) {
  g_hd_native_vram = vram;
  full_reset();
}

void gpu_hd_textures_invalidate(int x, int y, int w, int h) { invalidate_rect(x, y, w, h); }
void gpu_hd_textures_begin_upload(int x, int y, int w, int h) { invalidate_rect(x, y, w, h); }

void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t* /*pixels*/) {
  Session* s = g_session.get();
  if (!s || w < 1 || w > 1024 || h < 1 || h > 512 || !g_hd_native_vram) return;
  if (w == 1024 && h == 512) {
    full_reset();
    return;
  }
  x = wrap_x(x);
  y = wrap_y(y);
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

void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
  Session* s = g_session.get();
  if (!s || !g_hd_native_vram) return;
  s->copy_pending = false;
  if (w < 1 || w > 1024 || h < 1 || h > 512) {
    full_reset();
    return;
  }
  dst_x = wrap_x(dst_x);
  dst_y = wrap_y(dst_y);
  hd_texture_pack_invalidate(s->beetle_pack, uint32_t(dst_x), uint32_t(dst_y), uint32_t(w), uint32_t(h));
  if (duck_texture_pack_begin_copy(s->duck_pack, uint16_t(wrap_x(src_x)), uint16_t(wrap_y(src_y)), uint16_t(dst_x),
                                   uint16_t(dst_y), uint16_t(w), uint16_t(h), g_hd_native_vram, kVramWords) > 0)
    s->copy_pending = true;
  else
    duck_texture_pack_invalidate(s->duck_pack, uint16_t(dst_x), uint16_t(dst_y), uint16_t(w), uint16_t(h));
}

void gpu_hd_textures_end_copy(void) {
  Session* s = g_session.get();
  if (!s || !s->copy_pending) return;
  s->copy_pending = false;
  if (duck_texture_pack_end_copy(s->duck_pack, g_hd_native_vram, kVramWords) < 0) full_reset();
}

void gpu_hd_textures_restage(void) {
  Session* s = g_session.get();
  if (!s) return;
  full_reset();
  if (!s->beetle_pack || !g_hd_native_vram) return;
  std::vector<uint16_t> words;
  for (const UploadRect& r : s->replay_uploads) {
    if (!read_vram_rect(g_hd_native_vram, r.x, r.y, r.w, r.h, &words)) return;
    const uint32_t hash = hd_texture_crc32_words_le(words.data(), words.size());
    if (hd_texture_pack_has_texture(s->beetle_pack, hash))
      hd_texture_pack_track_upload(s->beetle_pack, r.x, r.y, r.w, r.h, words.data(), words.size(), nullptr);
  }
}

// ---- Residency -------------------------------------------------------------------------------------------------
int gpu_hd_textures_residency_save(uint8_t** block, size_t* length) {
  if (block) *block = nullptr;
  if (length) *length = 0;
  Session* s = g_session.get();
  if (!block || !length || !s || !s->beetle_pack || !g_hd_native_vram) return 0;
  uint8_t* state = nullptr;
  size_t state_size = 0;
  if (hd_texture_pack_tracking_state_save(s->beetle_pack, &state, &state_size) != 1 || !state) return 0;
  uint8_t* out = static_cast<uint8_t*>(malloc(kResidencyHeader + state_size));
  if (!out) {
    free(state);
    return 0;
  }
  memcpy(out, "PHDR", 4);
  put_u32(out + 4, kResidencyVersion);
  put_u32(out + 8, hd_texture_crc32_words_le(g_hd_native_vram, kVramWords));
  put_u32(out + 12, hd_texture_pack_identity(s->beetle_pack));
  memcpy(out + kResidencyHeader, state, state_size);
  free(state);
  *block = out;
  *length = kResidencyHeader + state_size;
  return 1;
}

int gpu_hd_textures_residency_load(const uint8_t* block, size_t length) {
  Session* s = g_session.get();
  if (!block || length < kResidencyHeader || !s || !s->beetle_pack || !g_hd_native_vram) return 0;
  if (memcmp(block, "PHDR", 4) != 0 || get_u32(block + 4) != kResidencyVersion) return 0;
  if (get_u32(block + 12) != hd_texture_pack_identity(s->beetle_pack)) return 0;
  // The state's VRAM must be back before its tracking means anything.
  if (get_u32(block + 8) != hd_texture_crc32_words_le(g_hd_native_vram, kVramWords)) return 0;
  const uint8_t* state = block + kResidencyHeader;
  const size_t state_size = length - kResidencyHeader;
  if (hd_texture_pack_tracking_state_check(state, state_size) != 1) return 0;
  return hd_texture_pack_tracking_state_load(s->beetle_pack, state, state_size);
}

}  // extern "C"
