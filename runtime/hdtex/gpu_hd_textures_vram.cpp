// VRAM events of the texture-pack session: every upload, copy and overwrite the GPU reports goes to both packs,
// anything that cannot be followed exactly becomes a full tracking reset, and a restaged VRAM gets its Beetle-style
// tracking back from the replay list. Runs on the thread that executes the renderer.
#include <vector>

#include "hdtex/gpu_hd_textures.h"
#include "hdtex/gpu_hd_textures_internal.h"

using namespace hdsession;

namespace {

// The mask also brings negative coordinates into range: -1 becomes 1023 and 1030 becomes 6.
inline int wrap_x(int x) { return x & 1023; }
inline int wrap_y(int y) { return y & 511; }

// Joins a matched upload to the replay list and trims the oldest while the list is over either limit.
void remember_upload(Session* s, const UploadRect& r) {
  auto& list = s->replay_uploads;
  // A rectangle already listed keeps its place, so a repeated upload does not become the newest
  // entry.
  for (const UploadRect& e : list)
    if (e == r) return;
  list.push_back(r);
  uint64_t words = 0;
  for (const UploadRect& e : list) words += uint64_t(e.w) * e.h;
  // A 1023 x 512 upload (523776 words) followed by a 256 x 256 one (65536) sums to 589312, over
  // the word limit, so the first is dropped. The loop stops at one entry, which keeps the newest.
  while (list.size() >= 2 && (list.size() > kReplayMaxUploads || words > kReplayMaxWords)) {
    words -= uint64_t(list.front().w) * list.front().h;
    list.erase(list.begin());
  }
}

void invalidate_rect(int x, int y, int w, int h) {
  Session* s = g_session.get();
  if (!s || w <= 0 || h <= 0) return;
  // A rectangle larger than VRAM would overlap itself once wrapped, so everything is forgotten
  // instead.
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
  // What was tracked describes the words of the previous buffer and must not outlive the switch.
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
  // The words come from VRAM, not from the pixels argument, so the upload must have landed before
  // this call. When they cannot be read, what was tracked here may be stale and everything is
  // reset.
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
  // Drops a copy that was begun but never ended, so that a later end cannot complete it.
  s->copy_pending = false;
  if (w < 1 || w > 1024 || h < 1 || h > 512) {
    full_reset();
    return;
  }
  dst_x = wrap_x(dst_x);
  dst_y = wrap_y(dst_y);
  hd_texture_pack_invalidate(s->beetle_pack, uint32_t(dst_x), uint32_t(dst_y), uint32_t(w), uint32_t(h));
  // Must run before the words move, with gpu_hd_textures_end_copy after. A positive result leaves
  // the destination to that call; otherwise it is only forgotten.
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
  // Oldest first, so that later uploads take overlapping words from earlier ones. Each rectangle
  // is hashed again, because VRAM may now hold words the pack has no texture for.
  for (const UploadRect& r : s->replay_uploads) {
    if (!read_vram_rect(g_hd_native_vram, r.x, r.y, r.w, r.h, &words)) return;
    const uint32_t hash = hd_texture_crc32_words_le(words.data(), words.size());
    if (hd_texture_pack_has_texture(s->beetle_pack, hash))
      hd_texture_pack_track_upload(s->beetle_pack, r.x, r.y, r.w, r.h, words.data(), words.size(), nullptr);
  }
}

}  // extern "C"
